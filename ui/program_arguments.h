#pragma once

#include <QString>
#include <QStringList>

class QCommandLineParser;

namespace p03 {

// What a window program's command line chose: only the port can be chosen.
struct ProgramArguments {
    QString port;
    int exitCode = -1;  // set when the program should end at once (help, version, bad arguments)
};

// The command line of Pondrel and Kestavo: --port DEVICE, --help, --version. Help and the version
// (QCoreApplication's) go to standard output; a bad argument is said on standard error with the
// program's name, followed by the help. exitCode is then 0, 0 or 2.
// Read before the application object exists, so that help, the version and a bad argument need no
// display: Qt's own options (-platform, -qwindowgeometry, ...) and `othersOptions` (options of a
// library the program links, each with one value) are let through for the application object.
ProgramArguments parseProgramArguments(const QString& program, const QString& description,
                                       const QStringList& arguments, const QStringList& othersOptions = {});

// Qt's options and the libraries' (`othersOptions`, each with one value) are taken and left for the
// application object, hidden from the summary, which shows only the program's own.
void letThrough(QCommandLineParser& parser, const QStringList& othersOptions = {});
// Qt's parser offers --help-all in its summary but leaves it to the program: what it adds to the
// summary, the options of Qt's own that the window lets through to Qt.
QString qtOptionsHelp();

// Whether the window can be shown at all. Without a display to reach (no DISPLAY or
// WAYLAND_DISPLAY, and no platform chosen with QT_QPA_PLATFORM or -platform) Qt would abort with a
// core dump; instead the program says so on standard error and ends with status 1.
bool requireDisplay(const QString& program, const QStringList& arguments);

// argv as a list, before any application object exists.
QStringList argumentList(int argc, char* argv[]);

}  // namespace p03
