#pragma once

namespace p03 {

// True when the command line asks for help or the version. Those answers need no display, and a
// QApplication aborts where it finds none (a shell over ssh, a package check), so the windows'
// main() serves them from a QCoreApplication first.
bool asksForHelpOrVersion(int argc, const char* const* argv);

}  // namespace p03
