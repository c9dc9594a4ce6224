#pragma once

#include "module_loader.h"

#include <QString>
#include <QStringList>

// The commands that open ports (send, listen, replay, ports, simulate) live in a module of their
// own that p03 loads when one of them is asked for: with it come Qt SerialPort and Qt Network,
// whose loading would otherwise be most of every start-up, and which encode and decode, called
// once per frame by scripts, never use.
namespace p03::cli {

struct PortModule {
    ModuleHeader header;
    // Runs the command (its name as typed, the arguments after it) and gives its exit status.
    int (*run)(const QString& command, const QStringList& arguments);
};

inline constexpr char kPortModuleEntry[] = "p03_port_module";

}  // namespace p03::cli
