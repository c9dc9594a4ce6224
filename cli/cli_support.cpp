/*
 * Holds what the commands share between their arguments and their output: option declarations,
 * readers that check the values, and the printing of errors and bytes. A command declares its
 * options with the add functions, has parseArguments parse them, and then calls the readers on the
 * same parser. Readers print nothing: they hand back a value or leave a message, which usageError
 * packs into a Stop and report writes out. Text typed by the user goes through shown or quoted on
 * its way into a message.
 */
#include "cli_support.h"

#include "p03_text.h"
#include "reading_record.h"

#include <QLocale>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace p03::cli {

void printError(const QString& command, const QString& message)
{
    const QByteArray text = message.toUtf8();
    const std::string line = "p03 " + command.toStdString() + ": "
                             + outsideText(std::string_view(text.constData(), static_cast<std::size_t>(text.size())),
                                           std::string::npos)
                             + "\n";
    // The length is passed explicitly, so the write does not depend on a terminating NUL. The
    // closing newline was added after outsideText had treated the message.
    std::fwrite(line.data(), 1, line.size(), stderr);
}

QString shown(const QString& text, std::size_t most)
{
    const QByteArray bytes = text.toUtf8();
    return QString::fromStdString(
        outsideText(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), most));
}

QString quoted(const QString& text)
{
    // The quotes are added after shown has cut the text, so the closing one is there even for a
    // shortened value.
    return "'" + shown(text) + "'";
}

void printBatchError(const QString& command, const DecodedBatch& batch)
{
    // A batch without an error prints an empty message after the command's name.
    std::fprintf(stderr, "p03 %s: %s\n", qPrintable(command), displayText(batch.error.value_or("")).c_str());
}

Stop usageError(const QString& message)
{
    return usageError(QStringList{message});
}

Stop usageError(const QStringList& messages)
{
    return Stop{kExitUsage, QString(), messages};
}

int report(const QString& command, const Stop& stop)
{
    // Help goes to standard output, where it can be piped, and errors to standard error. A Stop
    // with neither prints nothing and still gives its status.
    if (!stop.help.isEmpty())
        std::fputs(qPrintable(stop.help), stdout);
    for (const QString& error : stop.errors)
        printError(command, error);
    return stop.status;
}

namespace {

// Qt names the program in the usage line by its path (or a placeholder where there is no
// application object); the help names the command as it is typed.
QString commandHelp(const QCommandLineParser& parser, const QString& command)
{
    QString text = parser.helpText();
    const QString usage = QStringLiteral("Usage: ");
    const qsizetype end = text.indexOf(QLatin1String(" [options]"));
    // Only the program's name between the two markers is replaced: "Usage: /usr/bin/p03 [options]"
    // becomes "Usage: p03 decode [options]" for decode. Text of another shape, or with no name
    // there, is left as it is.
    if (text.startsWith(usage) && end > usage.size())
        text.replace(usage.size(), end - usage.size(), "p03 " + command);
    return text;
}

}  // namespace

// Parsing happens here, so a command must add its own options first or they count as unknown. An
// empty result means the parser is filled and the readers may be called.
std::optional<Stop> parseArguments(QCommandLineParser& parser, const QStringList& arguments,
                                   const QString& command, const QString& synopsis, int maxPositional)
{
    parser.setApplicationDescription(synopsis);
    const QCommandLineOption help({"h", "help"}, "Show this help.");
    parser.addOption(help);
    // The parser skips the first argument, the program's name.
    if (!parser.parse(QStringList{QStringLiteral("p03")} + arguments))
        return usageError(shown(parser.errorText(), kMostShownPath) + " (see: p03 " + command + " --help)");
    // Help is looked at after parse errors but before the count of arguments: an unknown option
    // wins over --help, while --help wins over a surplus argument.
    if (parser.isSet(help))
        return Stop{kExitOk, commandHelp(parser, command), {}};
    // More than maxPositional arguments means index maxPositional exists, and it is the first
    // surplus one: with a limit of 0, the argument at 0 is quoted.
    if (parser.positionalArguments().size() > maxPositional)
        return usageError("unexpected argument " + quoted(parser.positionalArguments().at(maxPositional))
                          + " (see: p03 " + command + " --help)");
    return std::nullopt;
}

std::string localRfc3339(std::chrono::system_clock::time_point time)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    // The offset is the zone's at that moment (summer time included); it changes at most twice a
    // year, so it is worked out once per second of the clock.
    static thread_local std::time_t cachedSecond = -1;
    // Each thread has its own pair of cached values, so no lock is needed.
    static thread_local int cachedOffset = 0;
    if (seconds != cachedSecond) {
        std::tm local{};
#ifdef _WIN32
        localtime_s(&local, &seconds);
        std::tm utc{};
        gmtime_s(&utc, &seconds);
        // mktime reads both times as local, so they must carry the same summer time flag. At 12:00
        // UTC in a zone one hour ahead with summer time, local is 14:00 and the difference is 7200
        // seconds; with utc left at the flag 0 of gmtime_s it would be 3600.
        utc.tm_isdst = local.tm_isdst;
        cachedOffset = static_cast<int>(std::difftime(std::mktime(&local), std::mktime(&utc)));
#else
        localtime_r(&seconds, &local);
        // tm_gmtoff counts seconds east of UTC and already includes summer time.
        cachedOffset = static_cast<int>(local.tm_gmtoff);
#endif
        cachedSecond = seconds;
    }
    return rfc3339(time, cachedOffset);
}

bool writeStdout(const std::string& bytes)
{
#ifdef _WIN32
    // The static initializer switches the mode once, at the first call; in text mode each \n would
    // go out as \r\n.
    static const int binary = _setmode(_fileno(stdout), _O_BINARY);
    (void)binary;
#endif
    // Cleared first, so that a value left by some earlier call is not reported as the reason of
    // this write.
    errno = 0;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size();
    // fwrite may only have filled the buffer, so a full disk can first show at the flush. The
    // flush runs even after a short write.
    if (std::fflush(stdout) == 0 && written)
        return true;
    // The C library need not set errno on failure; EIO keeps the caller from reporting "success"
    // as the reason.
    if (errno == 0)
        errno = EIO;
    return false;
}

void printWriteError(const QString& command, int error)
{
    // The error number comes in as a value because calls made on the way to the message may change
    // errno.
    printError(command, "cannot write standard output: " + QString::fromLocal8Bit(std::strerror(error)));
}

void addDecimalOption(QCommandLineParser& parser)
{
    parser.addOption({"decimal", "Decimal separator of the formatted weight (default: the locale's).", "SEP"});
}

std::optional<std::string> decimalSeparator(const QCommandLineParser& parser, QStringList& errors)
{
    // The locale's own separator is returned as it is; the checks below apply only to a typed one.
    if (!parser.isSet("decimal"))
        return QLocale::system().decimalPoint().toUtf8().toStdString();
    // The size is tested first, so at(0) is never reached for an empty value. It counts UTF-16
    // units, so a character that needs two is refused, while one that takes several bytes in UTF-8
    // passes.
    const QString sep = parser.value("decimal");
    // It goes into the plain output as it is: a control code there would act on the terminal.
    if (sep.size() != 1 || sep.at(0).isDigit() || sep.at(0).isSpace() || !sep.at(0).isPrint()) {
        errors << "--decimal takes one printable character that is not a digit or a blank, not " + quoted(sep);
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
    // Without the option the result is Classic, so an empty result always means a bad name, with
    // error set.
    if (!parser.isSet("dialect"))
        return Dialect::Classic;
    const auto dialect = dialectNamed(parser.value("dialect").toStdString());
    if (!dialect)
        error = "--dialect must be " + oneOf(kDialectNames) + ", not " + quoted(parser.value("dialect"));
    return dialect;
}

void addReaderUnitOption(QCommandLineParser& parser, const QString& carriedBy)
{
    parser.addOption({"unit", "What a classic indicator, whose frames name no unit, is set to: " + oneOf(kUnitNames)
                                  + "; " + carriedBy + " carry it.",
                      "NAME"});
}

bool readReaderUnit(const QCommandLineParser& parser, const std::optional<Dialect>& dialect,
                    std::optional<Unit>& unit, QStringList& errors)
{
    // Cleared at the start, so the caller's unit holds a value only when one was given and
    // accepted.
    unit.reset();
    if (!parser.isSet("unit"))
        return true;
    unit = unitNamed(parser.value("unit").toStdString());
    if (!unit) {
        errors << "--unit must be " + oneOf(kUnitNames) + ", not " + quoted(parser.value("unit"));
        return false;
    }
    // An empty dialect does not equal Standard, so a unit is accepted while the dialect is still
    // open. The name was checked before this, so a bad name is reported alone.
    if (dialect == Dialect::Standard) {
        errors << QStringLiteral("--unit is for classic frames, which name no unit: a standard frame carries its own");
        unit.reset();
        return false;
    }
    return true;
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

void addPortOption(QCommandLineParser& parser)
{
    parser.addOption({"port",
                      "Serial device: a path such as /dev/ttyUSB0 or a pty of a virtual cable; "
                      "\\\\.\\COMn means /dev/ttyS(n-1).",
                      "DEVICE"});
}

// --port is required: the programs' default port is the console on many Linux machines, and
// a command-line tool should not write frames there by surprise.
std::optional<QString> readPort(const QCommandLineParser& parser, const QString& command, QStringList& errors)
{
    // value() is empty for an option not given, so a missing --port and an empty one get the same
    // message.
    const QString port = parser.value("port");
    if (port.isEmpty()) {
        errors << "--port DEVICE is needed (see: p03 " + command + " --help)";
        return std::nullopt;
    }
    return port;
}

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
        // A failed conversion gives 0, so ok is tested as well as the list of offered rates.
        line.baudRate = parser.value("baud").toInt(&ok);
        if (!ok || !isOfferedBaudRate(line.baudRate)) {
            error = "--baud must be one of " + baudRates() + ", not " + quoted(parser.value("baud"));
            return std::nullopt;
        }
    }
    if (!parser.isSet("line"))
        return line;
    // The framing is applied to the line that already has the baud rate, so both options take
    // effect together. A bad baud rate has returned before this, so error holds one message at
    // most.
    const auto framed = withFraming(line, parser.value("line").toStdString());
    if (!framed)
        error = "--line must be " + oneOf(kFramingNames) + ", not " + quoted(parser.value("line"));
    return framed;
}

QString lineHelp()
{
    return QStringLiteral("By default the line is %1; --baud and --line set another.")
        .arg(QString::fromStdString(lineSettingsText()));
}

std::optional<qint64> wholeNumber(const QCommandLineParser& parser, const QString& name, qint64 fallback,
                                  qint64 min, qint64 max, QStringList& errors)
{
    if (!parser.isSet(name))
        return fallback;
    bool ok = false;
    const qint64 n = parser.value(name).toLongLong(&ok);
    // Both ends are allowed: with 1 to 10, "10" passes and "11" does not. Fractions and numbers
    // too large for qint64 clear ok. The fallback is not held to the range.
    if (!ok || n < min || n > max) {
        // The typed value is filled in last, because each chained arg() searches the text made so
        // far: a "%3" typed by the user and put in earlier would be taken for a placeholder.
        errors << QStringLiteral("--%1 must be a whole number from %2 to %3, not %4")
                      .arg(name)
                      .arg(min)
                      .arg(max)
                      .arg(quoted(parser.value(name)));
        return std::nullopt;
    }
    return n;
}

std::optional<double> numberOption(const QCommandLineParser& parser, const QString& name, double fallback,
                                   bool (*accept)(double), const QString& mustBe, QStringList& errors)
{
    if (!parser.isSet(name))
        return fallback;
    bool ok = false;
    const double n = parser.value(name).toDouble(&ok);
    if (!ok || !std::isfinite(n) || !accept(n)) {
        errors << QStringLiteral("--%1 must be %2, not %3").arg(name, mustBe, quoted(parser.value(name)));
        return std::nullopt;
    }
    return n;
}

}  // namespace p03::cli
