// Names as the GNU C++ runtime gives them, for the platforms whose programs GCC builds (Linux, and
// Windows with MinGW): the same runtime, so one copy.

#include "crash_platform.h"

#include <cstdlib>
#include <cxxabi.h>
#include <typeinfo>

namespace p03crash::platform {

QString demangledName(const char* mangled)
{
    int status = 0;
    char* plain = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    QString result = QString::fromUtf8(status == 0 && plain ? plain : mangled);
    std::free(plain);
    return result;
}

QString currentExceptionTypeName()
{
    const std::type_info* type = abi::__cxa_current_exception_type();
    return type ? demangledName(type->name()) : QString();
}

}  // namespace p03crash::platform
