// The module of p03 alibi (see alibi_module.h): SQLite comes with it, and with nothing else p03 runs.
#include "alibi_command.h"
#include "alibi_key.h"
#include "alibi_log.h"
#include "alibi_module.h"
#include "p03_version.h"

namespace {

using namespace p03;

std::unique_ptr<alibi::Log> openLog(const QString& path, const QString& keyPath, QString& error)
{
    alibi::Log::Options options;
    // The key is read before the log is opened, so a key that cannot be read returns null without
    // the log being touched. An empty keyPath leaves options.key as Options made it.
    if (!keyPath.isEmpty() && !alibi::readKeyFile(keyPath, cli::shownPath(keyPath), options.key, error))
        return nullptr;
    auto log = alibi::Log::openForAppend(path, options, error);
    if (!log)
        error = cli::shownPath(path) + ": " + error;
    return log;
}

// The log opened here is closed again as the temporary pointer goes, so nothing stays open between
// this check and a later appendRecord, which opens the log anew.
bool checkLog(const QString& path, const QString& keyPath, QString& error)
{
    return openLog(path, keyPath, error) != nullptr;
}

bool appendRecord(const QString& path, const QString& keyPath, const alibi::Record& record,
                  cli::AlibiAppended& appended, QString& error)
{
    const QString name = cli::shownPath(path);
    const auto log = openLog(path, keyPath, error);
    if (!log)
        return false;
    // Errors from openLog come back complete; the file's name is put only before what append
    // itself reports, so it is not named twice.
    const auto entry = log->append(record, error);
    if (!entry) {
        error = name + ": " + error;
        return false;
    }
    appended.number = entry->number;
    appended.hash = entry->hash;
    return true;
}

bool lastRecord(const QString& path, cli::AlibiAppended& last, std::int64_t& records, QString& error)
{
    const auto log = alibi::Log::openForReading(path, error);
    // A log that did not open gives an empty summary, so one branch names the file for both
    // failures, and last and records stay untouched.
    const auto summary = log ? log->summary(error) : std::nullopt;
    if (!summary) {
        error = cli::shownPath(path) + ": " + error;
        return false;
    }
    last.number = summary->lastNumber;
    last.hash = summary->lastHash;
    records = summary->records;
    return true;
}

const cli::CommandModule kModule = {{P03_VERSION}, &cli::runAlibi};
const cli::AlibiAppender kAppender = {{P03_VERSION}, &checkLog, &appendRecord, &lastRecord};

}  // namespace

P03_MODULE_ENTRY const p03::cli::ModuleHeader* p03_alibi_module()
{
    return &kModule.header;
}

P03_MODULE_ENTRY const p03::cli::ModuleHeader* p03_alibi_appender()
{
    return &kAppender.header;
}
