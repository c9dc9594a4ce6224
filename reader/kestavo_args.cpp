/*
 * Turns the command line into a port name and an exit code, where -1 lets the program go on. The
 * checks run in order and the first that applies decides, so --help beside a stray argument still
 * prints the help and gives 0.
 */
#include "kestavo_args.h"

#include "p03_version.h"

#include <QCommandLineParser>

#include <cstdio>

KestavoArguments parseKestavoArguments(const QStringList& arguments)
{
    KestavoArguments result;
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Reads P03 scale frames from a serial port (4800 baud, 8 data bits, even "
                       "parity, 2 stop bits) and shows them raw and decoded."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption port(
        QStringLiteral("port"),
        QStringLiteral("Serial device to open with \"Conectar\" (\\\\.\\COMn is /dev/ttyS(n-1)); "
                       "for example /dev/ttyUSB0 or one end of a socat pty pair."),
        QStringLiteral("DEVICE"), result.port);
    parser.addOption(port);

    // Returns a copy of result with code 2, so each caller can return it directly.
    const auto usageError = [&](const QString& message) {
        std::fprintf(stderr, "Kestavo: %s\n%s", qPrintable(message), qPrintable(parser.helpText()));
        result.exitCode = 2;
        return result;
    };
    // parse() only reports an error, whereas process() would print it and end the program itself.
    if (!parser.parse(arguments))
        return usageError(parser.errorText());
    if (parser.isSet(help)) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        result.exitCode = 0;
        return result;
    }
    if (parser.isSet(version)) {
        std::printf("Kestavo %s\n", P03_VERSION);
        result.exitCode = 0;
        return result;
    }
    if (!parser.positionalArguments().isEmpty())
        return usageError(QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first()));
    // value() would silently take the last of several.
    if (parser.values(port).size() > 1)
        return usageError(QStringLiteral("--port given more than once"));
    // Without --port this is the option's default, result.port's initial value, which passes the
    // blank check.
    result.port = parser.value(port);
    if (result.port.trimmed().isEmpty())
        return usageError(QStringLiteral("--port needs a device name"));
    return result;
}
