/*
 * Reads and runs the two subcommands that work on an alibi log, one checking its chain and one
 * writing out its records. runAlibi picks the subcommand from the first argument and hands the
 * rest to parseAndRun with a pair of functions: the parser yields options or a reason to stop, and
 * the runner turns those options into output and an exit status. Both runners open the log for
 * reading themselves, put results on standard output and report failures under the subcommand's
 * name. Showing a record does not check it, so a row or object written here says nothing about
 * whether the chain holds.
 */
#include "alibi_command.h"

#include "alibi_key.h"
#include "alibi_verify.h"
#include "p03_text.h"
#include "reading_record.h"

#include <QDateTime>
#include <QTimeZone>

#include <cerrno>
#include <vector>

namespace p03::cli {

namespace {

const char kVerify[] = "alibi verify";
const char kShow[] = "alibi show";

// A time the user gives: RFC 3339 / ISO 8601 with its offset or Z, or without one in this
// process's local time (TZ); a date alone is its midnight.
std::optional<std::chrono::system_clock::time_point> userTime(const QString& text)
{
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!t.isValid()) {
        const QDate date = QDate::fromString(text, Qt::ISODate);
        if (!date.isValid())
            return std::nullopt;
        // startOfDay gives the first moment that exists on that date, so a day whose midnight is
        // skipped by a clock change still has a start.
        t = date.startOfDay();
    }
    // The count is taken in UTC, so any offset is already applied: 2027-01-03T08:00:00+01:00 and
    // 2027-01-03T07:00:00Z give the same time point.
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(t.toMSecsSinceEpoch()));
}

}  // namespace

Parsed<AlibiVerifyOptions> parseAlibiVerify(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.addPositionalArgument("FILE", "The alibi log.");
    parser.addOption({"alibi-key", "The key of a keyed log (a file only its owner can read).", "FILE"});
    // A value here means the parse is over, and it is passed on as this function's own result.
    if (auto stop = parseArguments(parser, arguments, kVerify,
                                   "Walks the chain of the alibi log FILE from its first record: each record's hash "
                                   "taken again and its place checked. Says how many records hold and the last one's "
                                   "number and hash (exit 0), or the first record that does not hold and why: changed, "
                                   "removed, inserted or reordered (exit 1). A removal of the last records cannot show "
                                   "in a chain: compare the last number and hash with those kept elsewhere (a ticket, "
                                   "the ERP).",
                                   1))
        return *stop;
    const QStringList positional = parser.positionalArguments();
    // QCommandLineParser uses declared positional arguments only for its help text and does not
    // insist on them, so a missing FILE has to be caught here.
    if (positional.isEmpty())
        return usageError("the alibi log is needed: p03 alibi verify FILE");
    // Without --alibi-key the value is an empty string, which runAlibiVerify takes to mean that no
    // key file is to be read.
    return AlibiVerifyOptions{positional.first(), parser.value("alibi-key")};
}

// Tells two kinds of failure apart: a check that could not be carried out (key, open or read
// error) gives only an error, while a check that found a fault also gives the count of records
// that hold before it. Both end in kExitFailure.
int runAlibiVerify(const AlibiVerifyOptions& options)
{
    const QString name = shownPath(options.path);
    QByteArray key;
    QString error;
    if (!options.keyPath.isEmpty() && !alibi::readKeyFile(options.keyPath, shownPath(options.keyPath), key, error)) {
        printError(kVerify, error);
        return kExitFailure;
    }
    const auto log = alibi::Log::openForReading(options.path, error);
    if (!log) {
        printError(kVerify, name + ": " + error);
        return kExitFailure;
    }
    // An empty verdict means the check itself failed and error says why; a fault in the chain
    // comes back inside a verdict.
    const auto verdict = alibi::verify(*log, key, error);
    if (!verdict) {
        printError(kVerify, name + ": " + error);
        return kExitFailure;
    }
    QString holding;
    // Zero holding records has two meanings, told apart by the fault: the first record is already
    // bad, or the log is empty, which counts as success. Otherwise the verb follows the count: "1
    // record holds", "3 records hold".
    if (verdict->holding == 0)
        holding = verdict->fault ? QStringLiteral("no record holds") : QStringLiteral("no records yet");
    else
        holding = QStringLiteral("%1 record%2 hold%3; the last: number %4, hash %5")
                      .arg(verdict->holding)
                      .arg(verdict->holding == 1 ? "" : "s")
                      .arg(verdict->holding == 1 ? "s" : "")
                      .arg(verdict->lastNumber)
                      .arg(QString::fromStdString(verdict->lastHash));
    // Tested before anything is written, so a wrong key leaves no count of holding records on
    // standard output.
    if (verdict->fault == alibi::Fault::WrongKey) {
        printError(kVerify, name + ": " + verdict->why);
        return kExitFailure;
    }
    if (!writeStdout((name + ": " + holding + "\n").toStdString())) {
        printWriteError(kVerify, errno);
        return kExitFailure;
    }
    // The count is already written by now, so a broken log shows both how far it holds and why it
    // stops holding.
    if (verdict->fault) {
        printError(kVerify, name + ": " + verdict->why);
        return kExitFailure;
    }
    return kExitOk;
}

Parsed<AlibiShowOptions> parseAlibiShow(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.addPositionalArgument("FILE", "The alibi log.");
    parser.addOption({"number", "Only the record of this number.", "N"});
    parser.addOption({"from", "Only records taken at or after TIME (2027-01-03T08:00:00+01:00, or a date; "
                              "without an offset, local time).",
                      "TIME"});
    parser.addOption({"to", "Only records taken before TIME.", "TIME"});
    parser.addOption({"format", "csv (a header row, then a row per record; the default) or json (a JSON object "
                                "per line).",
                      "csv|json"});
    if (auto stop = parseArguments(parser, arguments, kShow,
                                   "Writes the records of the alibi log FILE to standard output, in the order of "
                                   "their numbers: every field, the frames' bytes in hex, the two hashes. It does not "
                                   "verify them: p03 alibi verify does.",
                                   1))
        return *stop;
    const QStringList positional = parser.positionalArguments();
    // Errors are gathered rather than returned one by one, so a user with several wrong options
    // sees them together.
    QStringList errors;
    if (positional.isEmpty())
        errors << "the alibi log is needed: p03 alibi show FILE";
    AlibiShowOptions options;
    // value(0) gives an empty string when FILE is missing; that path is never used, since errors
    // is then not empty.
    options.path = positional.value(0);
    if (parser.isSet("number") && (parser.isSet("from") || parser.isSet("to")))
        errors << "--number is one record: it goes without --from and --to";
    else if (parser.isSet("number")) {
        if (const auto n = wholeNumber(parser, "number", 1, 1, std::numeric_limits<qint64>::max(), errors))
            options.selection.number = *n;
    }
    // Each bound may stand alone. As from is inclusive and to exclusive, --from 2027-01-03 --to
    // 2027-01-04 takes the whole local day of the 3rd and nothing of the 4th.
    for (const char* bound : {"from", "to"}) {
        if (!parser.isSet(bound))
            continue;
        const auto time = userTime(parser.value(bound));
        if (!time)
            errors << QStringLiteral("--%1 %2 is no time (2027-01-03T08:00:00Z, 2027-01-03T08:00:00+01:00, 2027-01-03)")
                          .arg(bound, quoted(parser.value(bound)));
        else if (QLatin1String(bound) == QLatin1String("from"))
            options.selection.from = time;
        else
            options.selection.to = time;
    }
    // An absent option reads as empty and leaves options.format at its initial value.
    const QString format = parser.value("format");
    if (format == "json")
        options.format = AlibiFormat::Json;
    else if (!format.isEmpty() && format != "csv")
        errors << "--format " + quoted(format) + " is neither csv nor json";
    if (!errors.isEmpty())
        return usageError(errors);
    return options;
}

// The 15 names must stay in the order in which appendAlibiCsvRow writes its fields; a column added
// to one has to be added to the other.
void appendAlibiCsvHeader(std::string& out)
{
    out += "number,time,gateway,port,port_name,gross,tare,net,unit,flags,checksum,program,frames,previous_hash,hash\r\n";
}

// Each frame of a record in hex; a column not in the form of frames (a record made by hand) as
// one piece, its bytes all shown.
std::vector<std::string> hexFrames(const std::string& column)
{
    std::vector<std::string> hex;
    if (const auto frames = alibi::framesOfColumn(column)) {
        for (const std::string& frame : *frames)
            hex.push_back(hexBytes(frame));
    } else {
        hex.push_back(hexBytes(column));
    }
    return hex;
}

// The frames in one CSV field: each in hex, joined by " | ".
std::string framesText(const std::string& column)
{
    std::string out;
    for (const std::string& frame : hexFrames(column)) {
        if (!out.empty())
            out += " | ";
        out += frame;
    }
    return out;
}

// The number is digits only and goes in directly; the other 14 fields pass through appendCsvField.
// A weight the record lacks becomes an empty field, which CSV cannot tell from an empty text;
// appendAlibiJson keeps the two apart.
void appendAlibiCsvRow(std::string& out, const alibi::Entry& e)
{
    const alibi::Record& r = e.record;
    out += std::to_string(e.number);
    for (const std::string& field :
         {alibi::utcText(r.time), r.gateway, r.port, r.portName, r.gross.value_or(""), r.tare.value_or(""),
          r.net.value_or(""), r.unit, r.flags, std::string(alibi::checksumName(r.checksum)), r.program,
          framesText(r.frames), e.previousHash, e.hash}) {
        out += ',';
        appendCsvField(out, field);
    }
    out += "\r\n";
}

// Builds one object on one line. Each member after the number brings its own leading comma, so the
// number must come first, with the opening brace. Keys are written as they are and must need no
// escaping; text values go through appendJsonText.
void appendAlibiJson(std::string& out, const alibi::Entry& e)
{
    const alibi::Record& r = e.record;
    const auto text = [&](const char* key, const std::string& value, bool first = false) {
        out += first ? "{\"" : ",\"";
        out += key;
        out += "\":";
        appendJsonText(out, value);
    };
    // A missing weight is written as null, so every object has the same keys.
    const auto optional = [&](const char* key, const std::optional<std::string>& value) {
        if (value) {
            text(key, *value);
        } else {
            out += ",\"";
            out += key;
            out += "\":null";
        }
    };
    out += "{\"number\":" + std::to_string(e.number);
    text("time", alibi::utcText(r.time));
    text("gateway", r.gateway);
    text("port", r.port);
    text("port_name", r.portName);
    // Weights as JSON strings: the scale's digits exactly, which a JSON number need not keep.
    optional("gross", r.gross);
    optional("tare", r.tare);
    optional("net", r.net);
    text("unit", r.unit);
    text("flags", r.flags);
    text("checksum", alibi::checksumName(r.checksum));
    text("program", r.program);
    out += ",\"frames\":[";
    const std::vector<std::string> frames = hexFrames(r.frames);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (i > 0)
            out += ',';
        appendJsonText(out, frames[i]);
    }
    out += ']';
    text("previous_hash", e.previousHash);
    text("hash", e.hash);
    out += "}\n";
}

// Streams the selected records through one buffer, which is written whenever it fills and once
// more at the end.
int runAlibiShow(const AlibiShowOptions& options)
{
    const QString name = shownPath(options.path);
    QString error;
    const auto log = alibi::Log::openForReading(options.path, error);
    if (!log) {
        printError(kShow, name + ": " + error);
        return kExitFailure;
    }
    std::string out;
    if (options.format == AlibiFormat::Csv)
        appendAlibiCsvHeader(out);
    bool written = true;
    std::int64_t shownCount = 0;
    // The callback's result tells the log whether to go on, so a failed write ends the reading
    // early.
    const bool read = log->read(options.selection, [&](const alibi::Entry& e) {
        ++shownCount;
        if (options.format == AlibiFormat::Csv)
            appendAlibiCsvRow(out, e);
        else
            appendAlibiJson(out, e);
        // Written in pieces, not flushed per record: a million records need not sit in memory.
        if (out.size() >= 1 << 16) {
            // The limit is 65536 bytes, tested after each record, so the buffer holds at most
            // 65535 bytes plus one record.
            written = writeStdout(out);
            out.clear();
        }
        return written;
    }, error);
    // Writes what is left in the buffer, even after a read error, so the records before the error
    // still come out. It is skipped if a write has already failed.
    if (written)
        written = writeStdout(out);
    if (!written) {
        printWriteError(kShow, errno);
        return kExitFailure;
    }
    if (!read) {
        printError(kShow, name + ": " + error);
        return kExitFailure;
    }
    // A number that is not there is a failure, while a time range that matches nothing is an
    // ordinary empty result. In CSV the header has been written by this point.
    if (options.selection.number && shownCount == 0) {
        const auto [first, last] = log->numberRange(error);
        printError(kShow, QStringLiteral("%1: no record number %2 (%3)")
                              .arg(name)
                              .arg(*options.selection.number)
                              .arg(last == 0 ? QStringLiteral("the log holds none yet")
                                             : QStringLiteral("the log holds %1 to %2").arg(first).arg(last)));
        return kExitFailure;
    }
    return kExitOk;
}

int runAlibi(const QString& command, const QStringList& arguments)
{
    // value(0) is empty when no argument was given, which the last return uses to tell a missing
    // subcommand from an unknown one.
    const QString sub = arguments.value(0);
    if (sub == "verify")
        return parseAndRun<parseAlibiVerify, runAlibiVerify>(kVerify, arguments.mid(1));
    if (sub == "show")
        return parseAndRun<parseAlibiShow, runAlibiShow>(kShow, arguments.mid(1));
    // Help at this level is written by hand, since the parsers exist only once a subcommand is
    // chosen.
    if (sub == "-h" || sub == "--help") {
        const bool written = writeStdout("Usage: p03 alibi verify FILE [--alibi-key FILE]\n"
                    "       p03 alibi show FILE [--number N | --from TIME --to TIME] [--format csv|json]\n"
                    "\n"
                    "The alibi log of weighings: verify walks its chain and says whether every record holds;\n"
                    "show writes its records. 'p03 alibi verify --help' and 'p03 alibi show --help' say more.\n");
        if (!written)
            printWriteError(command, errno);
        return written ? kExitOk : kExitFailure;
    }
    return report(command, usageError(sub.isEmpty() ? QStringLiteral("verify or show is needed (see: p03 alibi --help)")
                                                    : "unknown subcommand " + quoted(sub) + ": verify or show (see: p03 alibi --help)"));
}

}  // namespace p03::cli
