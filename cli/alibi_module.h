#pragma once

#include "module_loader.h"

#include <QString>
#include <QStringList>

// p03 alibi lives in a module of its own that p03 loads for it alone: SQLite comes with it, which
// no other command needs.
namespace p03::cli {

struct CommandModule {
    ModuleHeader header;
    // Runs the command (its name as typed, the arguments after it) and gives its exit status.
    int (*run)(const QString& command, const QStringList& arguments);
};

inline constexpr char kAlibiModuleEntry[] = "p03_alibi_module";

}  // namespace p03::cli
