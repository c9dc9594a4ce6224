#pragma once

#include "alibi_log.h"
#include "cli_support.h"

#include <QString>
#include <QStringList>

#include <optional>

// p03 alibi verify FILE [--alibi-key FILE]: walks the log's chain and says how many records hold
// and the last one's number and hash, or the first that does not hold and why (exit 1).
// p03 alibi show FILE [--number N | --from TIME --to TIME] [--format csv|json]: its records.
namespace p03::cli {

struct AlibiVerifyOptions {
    QString path;
    QString keyPath;  // empty: none
};

enum class AlibiFormat { Csv, Json };

struct AlibiShowOptions {
    QString path;
    alibi::Selection selection;
    AlibiFormat format = AlibiFormat::Csv;
};

Parsed<AlibiVerifyOptions> parseAlibiVerify(const QStringList& arguments);
int runAlibiVerify(const AlibiVerifyOptions& options);
Parsed<AlibiShowOptions> parseAlibiShow(const QStringList& arguments);
int runAlibiShow(const AlibiShowOptions& options);

// p03 alibi SUBCOMMAND ...: the one the first argument names.
int runAlibi(const QString& command, const QStringList& arguments);

// A record of the log as show writes it.
void appendAlibiCsvHeader(std::string& out);
void appendAlibiCsvRow(std::string& out, const alibi::Entry& entry);
void appendAlibiJson(std::string& out, const alibi::Entry& entry);

}  // namespace p03::cli
