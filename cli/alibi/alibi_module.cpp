// The module of p03 alibi (see alibi_module.h): SQLite comes with it, and with nothing else p03 runs.
#include "alibi_command.h"
#include "alibi_module.h"
#include "p03_version.h"

namespace {

const p03::cli::CommandModule kModule = {{P03_VERSION}, &p03::cli::runAlibi};

}  // namespace

P03_MODULE_ENTRY const p03::cli::ModuleHeader* p03_alibi_module()
{
    return &kModule.header;
}
