#pragma once

#include "p03_dialect.h"
#include "p03_frame.h"
#include "p03_text.h"
#include "receive_logic.h"
#include "regular_file.h"

#include <QCommandLineParser>
#include <QFile>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>
#include <string>
#include <variant>

namespace p03::cli {

// Exit statuses of every command.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// What a command's parser gives instead of its options when the command must not run: the help
// that was asked for, or what is wrong with the arguments. Nothing is printed while parsing:
// report() says it.
struct Stop {
    int status = kExitUsage;
    QString help;        // for standard output
    QStringList errors;  // one line each on standard error, after "p03 COMMAND: "
};
Stop usageError(const QString& message);
Stop usageError(const QStringList& messages);

// A command's options, or why it stops before it runs.
template <typename Options>
using Parsed = std::variant<Options, Stop>;

// Prints what stop holds and gives its exit status.
int report(const QString& command, const Stop& stop);

// A command as main runs it: the arguments after its name parsed, then run, or the stop reported.
template <auto parse, auto run>
int parseAndRun(const QString& command, const QStringList& arguments)
{
    const auto parsed = parse(arguments);
    if (const Stop* stop = std::get_if<Stop>(&parsed))
        return report(command, *stop);
    return run(std::get<0>(parsed));
}

// Parses the arguments after the command's name, with --help added; a Stop when the command must
// not go on (help asked for, an unknown option, more than maxPositional arguments besides the
// options).
std::optional<Stop> parseArguments(QCommandLineParser& parser, const QStringList& arguments,
                                   const QString& command, const QString& synopsis, int maxPositional = 0);

// One line on standard error, "p03 COMMAND: message". Whatever outside text reached the message
// unquoted still cannot act on the terminal there (see outsideText), nor cut it at a NUL.
void printError(const QString& command, const QString& message);

// Outside text (a value given, a file's name, a line read) in a message: shown so that it cannot
// act on the terminal, cut after `most` characters (see outsideText). Names of files are cut
// later than values: a message that names a file should name it whole.
QString shown(const QString& text, std::size_t most = kMostShown);
inline constexpr std::size_t kMostShownPath = 512;
inline QString shownPath(const QString& path)
{
    return shown(path, kMostShownPath);
}
// The same in single quotes: 'xml'.
QString quoted(const QString& text);

// The message of a batch whose weight could not be read, as one line: its received characters in
// the form that cannot act on a terminal, as the listing shows them.
void printBatchError(const QString& command, const DecodedBatch& batch);

// A time as every record p03 writes carries it: this process's local time (TZ) with its offset,
// RFC 3339 with milliseconds (rfc3339 of reading_record.h).
std::string localRfc3339(std::chrono::system_clock::time_point time);

// Bytes to stdout exactly as they are (no newline translation anywhere). False when they did not
// all get there (a full disk, say); errno says why.
[[nodiscard]] bool writeStdout(const std::string& bytes);
// Reports a failed write to standard output, with errno's reason.
void printWriteError(const QString& command, int error);

// The readers below that take errors add their message to it when the value is bad, so that a
// command can say every bad option of a group at once.

// --decimal SEP, or the decimal separator of the user's locale.
void addDecimalOption(QCommandLineParser& parser);
std::optional<std::string> decimalSeparator(const QCommandLineParser& parser, QStringList& errors);

// "a, b or c" of a list of names.
template <typename Names>
QString oneOf(const Names& names)
{
    QStringList list;
    for (const auto& name : names)
        list << QString::fromStdString(std::string(name));
    return list.mid(0, list.size() - 1).join(", ") + " or " + list.last();
}

// --dialect classic|standard.
void addDialectOption(QCommandLineParser& parser);
std::optional<Dialect> readDialect(const QCommandLineParser& parser, QString& error);

// --unit NAME of the commands that read frames: what a classic indicator, whose frames name no
// unit, is set to (its records carry it). False, with the error added, for a name that is no
// unit or a dialect whose frames carry their own; dialect: nothing when it is found by itself.
void addReaderUnitOption(QCommandLineParser& parser, const QString& carriedBy);
bool readReaderUnit(const QCommandLineParser& parser, const std::optional<Dialect>& dialect,
                    std::optional<Unit>& unit, QStringList& errors);

// --port DEVICE, --baud N and --line 8E2, for the commands that open a port.
void addPortOption(QCommandLineParser& parser);
std::optional<QString> readPort(const QCommandLineParser& parser, const QString& command, QStringList& errors);
void addLineOptions(QCommandLineParser& parser);
std::optional<LineSettings> readLine(const QCommandLineParser& parser, QString& error);
// What a command's help says about the line it opens.
QString lineHelp();

// --NAME as a whole number from min to max, fallback when it is not given: the one reader of the
// options that take one, so that each says its range the same way.
std::optional<qint64> wholeNumber(const QCommandLineParser& parser, const QString& name, qint64 fallback,
                                  qint64 min, qint64 max, QStringList& errors);
// --NAME as a number, fractions allowed, that accept() takes; mustBe says which for the error.
std::optional<double> numberOption(const QCommandLineParser& parser, const QString& name, double fallback,
                                   bool (*accept)(double), const QString& mustBe, QStringList& errors);

}  // namespace p03::cli
