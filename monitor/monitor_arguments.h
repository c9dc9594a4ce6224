#pragma once

#include <QString>
#include <QStringList>

namespace monitor {

// What the monitor's command line chose.
struct MonitorArguments {
    QString port;        // --port DEVICE or tcp://HOST:PORT; empty: the last one used
    int exitCode = -1;   // set when the program should end at once (help, version, bad arguments)
};

// --port, --help, --version; Qt's own options (-platform, -qwindowgeometry, ...) are let
// through for the application object. Help and the version go to standard output, a bad
// argument to standard error followed by the help (exitCode 0, 0 or 2). Texts in the language
// of the translations installed.
MonitorArguments parseMonitorArguments(const QStringList& arguments);

}  // namespace monitor
