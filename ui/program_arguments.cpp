/*
 * Handles what a window program must settle before its application object exists: whether a
 * display can be reached, and what the command line asks for. The parser first learns Qt's own
 * options and those of linked libraries, so that they pass without error and stay in the list for
 * the application object to read. Help, version and error texts are printed here; the caller
 * learns of them through exitCode, where -1 means carry on with the chosen port. Nothing here ends
 * the process.
 */
#include "program_arguments.h"

#include "identification.h"
#include "p03_frame.h"
#include "p03_text.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

namespace p03 {

namespace {

// Converts to the locale's 8-bit encoding, as a terminal expects. The converted bytes are a
// temporary that lives until fputs returns, so the pointer must not be kept. Flushing puts the
// text out at once, even if the program ends right after.
void print(FILE* stream, const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

// The options QGuiApplication and QApplication take out of the command line for themselves.
const char* const kQtOptionsWithValue[] = {"platform", "platformpluginpath", "platformtheme", "plugin",
                                           "qmljsdebugger", "qwindowgeometry", "qwindowicon", "qwindowtitle",
                                           "session", "display", "geometry", "style", "stylesheet", "title",
                                           "name"};
// These take no value. The split between the two tables matters: a flag listed above would swallow
// the argument after it, and an option with a value listed here would leave that value as a
// positional argument, which parseProgramArguments refuses.
const char* const kQtFlags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

}  // namespace

bool requireDisplay(const QString& program, const QStringList& arguments)
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    const bool chosen = !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || arguments.contains(QStringLiteral("-platform"))
                        || arguments.contains(QStringLiteral("--platform"));
    // A variable set to the empty string counts as not set. A platform chosen by hand skips the
    // test altogether, since some platforms, such as offscreen, need no display.
    if (!chosen && qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        print(stderr, QStringLiteral("%1: no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is "
                                     "set); start it from a desktop session, or use p03 on the command line\n")
                          .arg(program));
        return false;
    }
#else
    Q_UNUSED(program);
    Q_UNUSED(arguments);
#endif
    return true;
}

// Keeps argv[0] in the list: QCommandLineParser::parse takes the first item as the program's name
// and skips it.
QStringList argumentList(int argc, char* argv[])
{
    QStringList list;
    for (int i = 0; i < argc; ++i)
        list << QString::fromLocal8Bit(argv[i]);
    return list;
}

void letThrough(QCommandLineParser& parser, const QStringList& othersOptions)
{
    // Qt's options have one dash and a long name.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // A non-empty value name is what makes the parser expect a value; with an empty one the option
    // is a plain flag.
    const auto hidden = [&](const QString& name, bool takesValue) {
        QCommandLineOption option(name, QString(), takesValue ? QStringLiteral("value") : QString());
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    };
    for (const char* name : kQtOptionsWithValue)
        hidden(QString::fromLatin1(name), true);
    for (const char* name : kQtFlags)
        hidden(QString::fromLatin1(name), false);
    for (const QString& name : othersOptions)
        hidden(name, true);
}

// Walks the same two tables as letThrough, so an option added to either is accepted and listed
// together. The libraries' options are not listed.
QString qtOptionsHelp()
{
    QString qtOptions = QStringLiteral("\nQt's options, taken as Qt documents them:\n");
    for (const char* name : kQtOptionsWithValue)
        qtOptions += QStringLiteral("  -%1 <value>\n").arg(QString::fromLatin1(name));
    for (const char* name : kQtFlags)
        qtOptions += QStringLiteral("  -%1\n").arg(QString::fromLatin1(name));
    return qtOptions;
}

ProgramArguments parseProgramArguments(const QString& program, const QString& description,
                                       const QStringList& arguments, const QStringList& othersOptions)
{
    ProgramArguments result;
    // Set before parsing, so the port is usable when --port is absent, and the help below can
    // quote it as the default.
    result.port = QString::fromLatin1(kDefaultPortName);
    QCommandLineParser parser;
    letThrough(parser, othersOptions);
    parser.setApplicationDescription(
        QStringLiteral("%1\nThe line: %2, no flow control.")
            .arg(description, QString::fromStdString(lineSettingsText())));
    // In Qt versions that have it, this call also adds the help-all option tested further down.
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption port(
        QStringLiteral("port"),
        QStringLiteral("Serial device to open with \"Conectar\" (default %1, which is /dev/ttyS0 here; "
                       "\\\\.\\COMn is /dev/ttyS(n-1)), for example /dev/ttyUSB0 or one end of a socat "
                       "pty pair.")
            .arg(result.port),
        QStringLiteral("DEVICE"));
    parser.addOption(port);
    // Before the application object exists Qt does not know the program's name for the usage line.
    const auto helpText = [&] {
        return parser.helpText().replace(QLatin1String("<executable_name>"), program);
    };
    // Prints, records the exit code and hands back a copy of result; the early returns below all
    // pass through here, so a text printed comes with an exit code.
    const auto end = [&](FILE* stream, const QString& text, int exitCode) {
        print(stream, text);
        result.exitCode = exitCode;
        return result;
    };
    // The three values are filled in by one arg call, so a "%3" inside a typed argument is shown
    // as it is and not replaced by the help.
    const auto usageError = [&](const QString& message) {
        return end(stderr, QStringLiteral("%1: %2\n%3").arg(program, message, helpText()), 2);
    };

    // What was typed is shown as p03 shows outside text: it cannot act on the terminal.
    const auto safe = [](const QString& text, std::size_t most) {
        return QString::fromStdString(outsideText(text.toStdString(), most));
    };
    // parse only reports failure, whereas process would print and exit by itself. A parse error
    // comes before help: "--help --bogus" ends with 2, not 0.
    if (!parser.parse(arguments))
        return usageError(safe(parser.errorText(), 512));
    // The order of these tests decides what wins: "--version --help" prints the help, and either
    // one hides a stray positional argument or a repeated --port.
    if (parser.isSet(help))
        return end(stdout, helpText(), 0);
    if (parser.isSet(QStringLiteral("help-all")))
        return end(stdout, helpText() + qtOptionsHelp(), 0);
    if (parser.isSet(version))
        return end(stdout, versionText(program, QCoreApplication::applicationVersion(), {programFile()}), 0);
    if (!parser.positionalArguments().isEmpty())
        return usageError(QStringLiteral("unexpected argument '%1' (only --port DEVICE is taken)")
                              .arg(safe(parser.positionalArguments().first(), kMostShown)));
    // A set option has at least one value, because parse fails when the value is missing.
    // "--port=" does parse, with an empty value, and is refused here. Two --port options are
    // refused even when they name the same device. The name is stored as typed; trimming serves
    // the test alone.
    if (parser.isSet(port)) {
        const QStringList ports = parser.values(port);
        if (ports.size() > 1)
            return usageError(QStringLiteral("--port given more than once"));
        if (ports.first().trimmed().isEmpty())
            return usageError(QStringLiteral("--port needs a device name"));
        result.port = ports.first();
    }
    return result;
}

}  // namespace p03
