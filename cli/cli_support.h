#pragma once

#include "p03_dialect.h"
#include "p03_frame.h"
#include "receive_logic.h"

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <optional>
#include <string>

namespace p03::cli {

// Parses args with --help added; returns an exit status when the command must stop here
// (help printed, or a usage error reported on stderr), nothing when it should go on. More than
// maxPositional arguments besides the options is a usage error.
std::optional<int> parseArguments(QCommandLineParser& parser, const QStringList& args,
                                  const QString& command, const QString& synopsis, int maxPositional = 0);

void printError(const QString& command, const QString& message);

// The message of a batch whose weight could not be read, as one line: its received characters in
// the form that cannot act on a terminal, as the listing shows them.
void printBatchError(const QString& command, const DecodedBatch& batch);

// Bytes to stdout exactly as they are (no newline translation anywhere). False when they did not
// all get there (a full disk, say); errno says why.
[[nodiscard]] bool writeStdout(const std::string& bytes);
// Reports a failed write to standard output, with errno's reason.
void printWriteError(const QString& command, int error);

// --decimal SEP, or the decimal separator of the user's locale.
std::optional<std::string> decimalSeparator(const QCommandLineParser& parser, const QString& command);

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

// --baud N and --line 8E2 for the commands that open a port.
void addLineOptions(QCommandLineParser& parser);
std::optional<LineSettings> readLine(const QCommandLineParser& parser, QString& error);

}  // namespace p03::cli
