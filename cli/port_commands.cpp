// The module of the commands that open ports (see port_module.h): p03 loads it and runs one of
// them through the entry point, the only symbol it exports.
#include "listen_command.h"
#include "p03_version.h"
#include "port_module.h"
#include "ports_command.h"
#include "replay_command.h"
#include "send_command.h"
#include "simulate_command.h"
#include "weigh_command.h"

namespace {

using namespace p03::cli;

struct PortCommand {
    const char* name;
    int (*run)(const QString& name, const QStringList& arguments);
};

const PortCommand kPortCommands[] = {
    {"send", &parseAndRun<parseSend, runSend>},
    {"listen", &parseAndRun<parseListen, runListen>},
    {"replay", &parseAndRun<parseReplay, runReplay>},
    {"ports", &parseAndRun<parsePorts, runPorts>},
    {"simulate", &parseAndRun<parseSimulate, runSimulate>},
    {"weigh", &parseAndRun<parseWeigh, runWeigh>},
};

int runPortCommand(const QString& command, const QStringList& arguments)
{
    for (const PortCommand& entry : kPortCommands) {
        if (command == QLatin1String(entry.name))
            return entry.run(command, arguments);
    }
    // p03's table and this one are built together; a name only one of them has is a bug of ours.
    printError(command, QStringLiteral("the port commands' module has no such command"));
    return kExitFailure;
}

const PortModule kModule = {{P03_VERSION}, &runPortCommand};

}  // namespace

P03_MODULE_ENTRY const ModuleHeader* p03_port_module()
{
    return &kModule.header;
}
