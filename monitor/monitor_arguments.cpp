/*
 * Turns the command line into a MonitorArguments: a port to show, or an exit code that tells the
 * caller to end at once. The parser is asked in a fixed order: mistakes first, then help, then the
 * version, then stray words and the port. Each early answer prints its text here and sets
 * exitCode; a run that passes all the checks returns with exitCode still -1. Texts go through
 * translated(), so a translator has to be installed before the call to have an effect.
 */
#include "monitor_arguments.h"

#include "identification.h"
#include "program_arguments.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

namespace monitor {

namespace {

void print(FILE* stream, const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

QString translated(const char* text)
{
    return QCoreApplication::translate("MonitorArguments", text);
}

}  // namespace

MonitorArguments parseMonitorArguments(const QStringList& arguments)
{
    MonitorArguments result;
    QCommandLineParser parser;
    p03::letThrough(parser);
    QCommandLineOption helpAll(QStringLiteral("help-all"));
    helpAll.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(helpAll);
    parser.setApplicationDescription(translated(QT_TRANSLATE_NOOP(
        "MonitorArguments", "P03 Monitor: the weight a scale sends in P03 frames, its curve and every frame with its "
                            "time.")));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, translated(QT_TRANSLATE_NOOP("MonitorArguments", "Shows this help.")));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     translated(QT_TRANSLATE_NOOP("MonitorArguments", "Shows the version.")));
    const QCommandLineOption port(
        QStringLiteral("port"),
        translated(QT_TRANSLATE_NOOP("MonitorArguments",
                             "The port shown at the start: a serial device (/dev/ttyUSB0, a link in "
                             "/dev/serial/by-id, one end of a socat pty pair) or tcp://HOST:PORT. Without it, the "
                             "last one used.")),
        translated(QT_TRANSLATE_NOOP("MonitorArguments", "PORT")));
    parser.addOption(help);
    parser.addOption(version);
    parser.addOption(port);
    const QString program = QStringLiteral("p03-monitor");
    // Qt writes this placeholder in the usage line when no application object exists yet; the
    // program's name takes its place.
    const auto helpText = [&] { return parser.helpText().replace(QLatin1String("<executable_name>"), program); };
    const auto usageError = [&](const QString& message) {
        print(stderr, QStringLiteral("%1: %2\n%3").arg(program, message, helpText()));
        result.exitCode = 2;
        return result;
    };
    // parse() reports a mistake and leaves the ending to the caller, where process() would print
    // it and exit by itself.
    if (!parser.parse(arguments))
        return usageError(parser.errorText());
    if (parser.isSet(help)) {
        print(stdout, helpText());
        result.exitCode = 0;
        return result;
    }
    if (parser.isSet(helpAll)) {
        print(stdout, helpText() + p03::qtOptionsHelp());
        result.exitCode = 0;
        return result;
    }
    if (parser.isSet(version)) {
        print(stdout, p03::versionText(program, QCoreApplication::applicationVersion(), {p03::programFile()}));
        result.exitCode = 0;
        return result;
    }
    if (!parser.positionalArguments().isEmpty())
        return usageError(translated(QT_TRANSLATE_NOOP("MonitorArguments", "unexpected argument '%1' (only --port PORT is taken)"))
                              .arg(parser.positionalArguments().first()));
    // values() gives each PORT in the order given, so "--port A --port B" yields two and is
    // refused rather than one winning silently.
    const QStringList ports = parser.values(port);
    if (ports.size() > 1)
        return usageError(translated(QT_TRANSLATE_NOOP("MonitorArguments", "--port given more than once")));
    if (!ports.isEmpty()) {
        // A blank value is an error here, because an empty port in the result means the last one
        // used.
        if (ports.first().trimmed().isEmpty())
            return usageError(translated(QT_TRANSLATE_NOOP("MonitorArguments", "--port needs a port")));
        result.port = ports.first().trimmed();
    }
    return result;
}

}  // namespace monitor
