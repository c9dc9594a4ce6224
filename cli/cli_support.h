#pragma once

#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <optional>
#include <string>

namespace p03::cli {

// Parses args with --help added; returns an exit status when the command must stop here
// (help printed, or a usage error reported on stderr), nothing when it should go on.
std::optional<int> parseArguments(QCommandLineParser& parser, const QStringList& args,
                                  const QString& command, const QString& synopsis);

void printError(const QString& command, const QString& message);

// Bytes to stdout exactly as they are (no newline translation anywhere).
void writeStdout(const std::string& bytes);

// --decimal SEP, or the decimal separator of the user's locale.
std::optional<std::string> decimalSeparator(const QCommandLineParser& parser, const QString& command);

}  // namespace p03::cli
