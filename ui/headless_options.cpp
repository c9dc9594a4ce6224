/*
 * Compares each raw argument after the program name with a few exact spellings and stops at the
 * first match, using no Qt.
 */
#include "headless_options.h"

#include <cstring>
#include <initializer_list>

namespace p03 {

bool asksForHelpOrVersion(int argc, const char* const* argv)
{
    for (int i = 1; i < argc; ++i) {
        for (const char* option : {"-h", "--help", "--help-all", "-v", "--version"}) {
            if (std::strcmp(argv[i], option) == 0)
                return true;
        }
    }
    return false;
}

}  // namespace p03
