// A module that says it comes from another version of p03: p03 must refuse it, not run it (its
// table ends with the header, where the port commands' goes on).
#include "module_header.h"

namespace {

const p03::cli::ModuleHeader kOther = {"0.0-other"};

}  // namespace

P03_MODULE_ENTRY const p03::cli::ModuleHeader* p03_port_module()
{
    return &kOther;
}
