#pragma once

#include "alibi_record.h"
#include "module_loader.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>

// p03 alibi lives in a module of its own that p03 loads for it alone: SQLite comes with it, which
// no other command needs. A command that takes weighings (weigh, listen --alibi) loads the same module only when
// it is given a log, through its second entry point, so that SQLite stays out of its start too.
namespace p03::cli {

struct CommandModule {
    ModuleHeader header;
    // Runs the command (its name as typed, the arguments after it) and gives its exit status.
    int (*run)(const QString& command, const QStringList& arguments);
};

inline constexpr char kAlibiModuleEntry[] = "p03_alibi_module";

// What a log gave a record appended to it.
struct AlibiAppended {
    std::int64_t number = 0;
    std::string hash;  // 64 hex digits
};

struct AlibiAppender {
    ModuleHeader header;
    // Whether append() could append to the log at path with the key in keyPath: the key read and
    // the log opened (made when missing), so that a log that cannot be used is said before the
    // weighing is waited for. False, with why in error as append() says it.
    bool (*check)(const QString& path, const QString& keyPath, QString& error);
    // Opens the log at path (made when missing; keyed with the key in keyPath, none when empty),
    // appends the record and closes it: on disk when it returns true. False, with why in error as
    // one line that names the file, when anything of that failed: then nothing was appended.
    bool (*append)(const QString& path, const QString& keyPath, const alibi::Record& record, AlibiAppended& appended,
                   QString& error);
    // The log's last record (number 0 and no hash when it has none) and how many it holds, as the
    // file holds them now. False, with why in error as one line that names the file.
    bool (*last)(const QString& path, AlibiAppended& last, std::int64_t& records, QString& error);
};

inline constexpr char kAlibiAppenderEntry[] = "p03_alibi_appender";

}  // namespace p03::cli
