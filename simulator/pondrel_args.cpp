/*
 * Turns the argument list into a port name or an exit code, printing help, the version or an error
 * on the way. The checks run in a fixed order and the first that applies returns, so exitCode
 * keeps its -1 only when the program should go on.
 */
#include "pondrel_args.h"

#include "p03_version.h"

#include <QCommandLineParser>

#include <cstdio>

namespace {

void print(FILE* stream, const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    // Flushed at once, as the caller may end the program right after.
    std::fflush(stream);
}

}  // namespace

// Expects the program name as the first element, which QCommandLineParser skips.
PondrelArguments parsePondrelArguments(const QStringList& arguments)
{
    PondrelArguments result;
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Pondrel: simulates a scale speaking P03. Each press of \"Enviar\" writes one frame\n"
        "(STX, SWA, SWB, SWC, six weight digits, six tare digits, CR, optional checksum)\n"
        "to the serial port at 4800 baud, 8 data bits, even parity, 2 stop bits."));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    const QCommandLineOption portOption(
        QStringLiteral("port"),
        QStringLiteral("Serial device to use (default \\\\.\\COM1, which is /dev/ttyS0 here), "
                       "e.g. /dev/ttyUSB0 or one end of a socat pty pair."),
        QStringLiteral("DEVICE"));
    parser.addOption(portOption);

    // parse() only reports, whereas process() would end the program itself. An unknown option
    // therefore wins over --help and gives 2.
    if (!parser.parse(arguments)) {
        print(stderr, QStringLiteral("Pondrel: %1\n").arg(parser.errorText()));
        result.exitCode = 2;
        return result;
    }
    // Tested before stray arguments, so "--help extra" still prints the help and gives 0.
    if (parser.isSet(helpOption)) {
        print(stdout, parser.helpText());
        result.exitCode = 0;
        return result;
    }
    if (parser.isSet(versionOption)) {
        print(stdout, QStringLiteral("Pondrel " P03_VERSION "\n"));
        result.exitCode = 0;
        return result;
    }
    if (!parser.positionalArguments().isEmpty()) {
        print(stderr, QStringLiteral("Pondrel: unexpected argument '%1' (only --port DEVICE is taken)\n")
                          .arg(parser.positionalArguments().first()));
        result.exitCode = 2;
        return result;
    }
    if (parser.isSet(portOption)) {
        const QStringList ports = parser.values(portOption);
        // A repeated --port is refused rather than letting the last one win. Trimming serves only
        // this test; the name is stored as given.
        if (ports.size() > 1 || ports.first().trimmed().isEmpty()) {
            print(stderr, QStringLiteral("Pondrel: --port takes one device name\n"));
            result.exitCode = 2;
            return result;
        }
        result.port = ports.first();
    }
    return result;
}
