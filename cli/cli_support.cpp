#include "cli_support.h"

#include "commands.h"
#include "p03_text.h"

#include <QLocale>

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace p03::cli {

void printError(const QString& command, const QString& message)
{
    std::fprintf(stderr, "p03 %s: %s\n", qPrintable(command), qPrintable(message));
}

void printBatchError(const QString& command, const DecodedBatch& batch)
{
    std::fprintf(stderr, "p03 %s: %s\n", qPrintable(command), displayText(batch.error.value_or("")).c_str());
}

std::optional<int> parseArguments(QCommandLineParser& parser, const QStringList& args,
                                  const QString& command, const QString& synopsis, int maxPositional)
{
    parser.setApplicationDescription(synopsis);
    const QCommandLineOption help({"h", "help"}, "Show this help.");
    parser.addOption(help);
    if (!parser.parse(args)) {
        printError(command, parser.errorText() + " (see: p03 " + command + " --help)");
        return kExitUsage;
    }
    if (parser.isSet(help)) {
        std::fputs(qPrintable(parser.helpText().replace(args.value(0), "p03 " + command)), stdout);
        return kExitOk;
    }
    if (parser.positionalArguments().size() > maxPositional) {
        printError(command, "unexpected argument '" + parser.positionalArguments().at(maxPositional)
                                + "' (see: p03 " + command + " --help)");
        return kExitUsage;
    }
    return std::nullopt;
}

bool writeStdout(const std::string& bytes)
{
#ifdef _WIN32
    static const int binary = _setmode(_fileno(stdout), _O_BINARY);
    (void)binary;
#endif
    errno = 0;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
    if (std::fflush(stdout) == 0 && written)
        return true;
    if (errno == 0)
        errno = EIO;
    return false;
}

void printWriteError(const QString& command, int error)
{
    printError(command, "cannot write standard output: " + QString::fromLocal8Bit(std::strerror(error)));
}

std::optional<std::string> decimalSeparator(const QCommandLineParser& parser, const QString& command)
{
    if (!parser.isSet("decimal"))
        return QLocale::system().decimalPoint().toUtf8().toStdString();
    const QString sep = parser.value("decimal");
    // It goes into the plain output as it is: a control code there would act on the terminal.
    if (sep.size() != 1 || sep.at(0).isDigit() || sep.at(0).isSpace() || !sep.at(0).isPrint()) {
        printError(command, "--decimal takes one printable character that is not a digit or a "
                            "blank, not '" + sep + "'");
        return std::nullopt;
    }
    return sep.toUtf8().toStdString();
}

void addDialectOption(QCommandLineParser& parser)
{
    parser.addOption({"dialect",
                      "How status words and checksum are written and read. classic (default): the "
                      "frames Pondrel writes and Kestavo reads; standard: as indicators document them.",
                      "NAME"});
}

std::optional<Dialect> readDialect(const QCommandLineParser& parser, QString& error)
{
    if (!parser.isSet("dialect"))
        return Dialect::Classic;
    const auto dialect = dialectNamed(parser.value("dialect").toStdString());
    if (!dialect)
        error = "--dialect must be " + oneOf(kDialectNames) + ", not '" + parser.value("dialect") + "'";
    return dialect;
}

namespace {

QString baudRates()
{
    QStringList rates;
    for (int baud : kBaudRates)
        rates << QString::number(baud);
    return rates.join(", ");
}

}  // namespace

void addLineOptions(QCommandLineParser& parser)
{
    parser.addOption({"baud", QStringLiteral("Baud rate: %1 (default %2).").arg(baudRates()).arg(kBaudRate), "N"});
    parser.addOption({"line",
                      QStringLiteral("Data bits, parity (None, Even, Odd) and stop bits: %1 (default %2).")
                          .arg(oneOf(kFramingNames), QString::fromStdString(LineSettings{}.framingName())),
                      "FRAMING"});
}

std::optional<LineSettings> readLine(const QCommandLineParser& parser, QString& error)
{
    LineSettings line;
    if (parser.isSet("baud")) {
        bool ok = false;
        line.baudRate = parser.value("baud").toInt(&ok);
        if (!ok || !isOfferedBaudRate(line.baudRate)) {
            error = "--baud must be one of " + baudRates() + ", not '" + parser.value("baud") + "'";
            return std::nullopt;
        }
    }
    if (!parser.isSet("line"))
        return line;
    const auto framed = withFraming(line, parser.value("line").toStdString());
    if (!framed)
        error = "--line must be " + oneOf(kFramingNames) + ", not '" + parser.value("line") + "'";
    return framed;
}

}  // namespace p03::cli
