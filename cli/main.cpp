#include "alibi_module.h"
#include "decode_command.h"
#include "encode_command.h"
#include "identification.h"
#include "p03_version.h"
#include "module_loader.h"
#include "port_module.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

using namespace p03::cli;

// Every command: its name, its line in the usage, and how it runs. A new command is a file of
// its own (a parser and a runner) and a row here; one that opens ports is also a row of the port
// commands' module (port_commands.cpp), which p03 loads only for them.
// A command from its module, loaded for it alone. The module's table begins with its header.
template <typename Module>
int runModuleCommand(const char* file, const char* entry, const char* what, const QString& name,
                     const QStringList& arguments)
{
    QString error;
    const auto* module = reinterpret_cast<const Module*>(
        loadModule(modulePath(QString::fromUtf8(file)), entry, QString::fromUtf8(what), error));
    if (!module) {
        printError(name, error);
        return kExitFailure;
    }
    return module->run(name, arguments);
}

// The commands that open ports.
int runPortCommand(const QString& name, const QStringList& arguments)
{
    return runModuleCommand<PortModule>(P03_PORT_MODULE, kPortModuleEntry, "the port commands' module", name, arguments);
}

// p03 alibi, with SQLite.
int runAlibiCommand(const QString& name, const QStringList& arguments)
{
    return runModuleCommand<CommandModule>(P03_ALIBI_MODULE, kAlibiModuleEntry, "the alibi module", name, arguments);
}

// Every command: its name, its line in the usage, and how it runs. A new command is a file of
// its own (a parser and a runner) and a row here.
struct Command {
    const char* name;
    const char* summary;
    // A plain function pointer, so every row needs a parseAndRun instance with this one signature;
    // the options type stays inside the template.
    int (*run)(const QString& name, const QStringList& arguments);
};

const Command kCommands[] = {
    {"encode", "write one frame to standard output (--hex for hex text)", &parseAndRun<parseEncode, runEncode>},
    {"decode", "decode a capture or raw bytes from standard input as the reader does",
     &parseAndRun<parseDecode, runDecode>},
    {"send", "write frames to a serial port (--port DEVICE)", &runPortCommand},
    {"listen", "print every frame that arrives on serial ports or TCP sources (--port DEVICE)", &runPortCommand},
    {"replay", "write a capture to a serial port at the pace it came (--port DEVICE FILE)", &runPortCommand},
    {"ports", "list the serial ports this system reports", &runPortCommand},
    {"simulate", "run indicators without a display: frames, a moving weight, commands (--pty LINK)",
     &runPortCommand},
    {"weigh", "wait for a stable weight and print that one weighing as JSON (--port DEVICE; --alibi FILE keeps it)",
     &runPortCommand},
    {"alibi", "verify the alibi log of weighings or show its records (verify FILE, show FILE)", &runAlibiCommand},
};

void printUsage()
{
    std::fputs("Usage: p03 COMMAND [options]\n"
               "\n"
               "Builds, decodes, sends and receives P03 scale frames.\n"
               "\n"
               "Commands:\n",
               stdout);
    std::size_t width = 0;
    for (const Command& command : kCommands)
        width = std::max(width, std::strlen(command.name));
    for (const Command& command : kCommands)
        std::printf("  %-*s%s\n", static_cast<int>(width + 3), command.name, command.summary);
    std::fputs("\n"
               "Options take '--opt VALUE' or '--opt=VALUE'. 'p03 COMMAND --help' lists a command's options.\n"
               "'p03 --version' prints the version and the SHA-256 of p03 and of its modules.\n"
               "Exit status: 0 success, 1 failure at run time, 2 bad arguments.\n",
               stdout);
}

}  // namespace

int main(int argc, char* argv[])
{
#ifdef _WIN32
    // Windows' C library buffers standard error when it is a file or a pipe: a listen that runs
    // for days would hold back what it says (a connection lost, tried again) until its end.
    std::setvbuf(stderr, nullptr, _IONBF, 0);
#endif
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("p03");
    QCoreApplication::setApplicationVersion(P03_VERSION);

    const QStringList args = QCoreApplication::arguments();
    const QString name = args.value(1);
    if (name == "-h" || name == "--help" || name == "help") {
        printUsage();
        return kExitOk;
    }
    if (name == "-v" || name == "--version") {
        // The software's identification: p03 and every module it may load, which is all the code
        // of ours it runs (the Qt and system libraries are the system's, identified by its packages).
        std::fputs(qUtf8Printable(p03::versionText("p03", P03_VERSION, p03Files())), stdout);
        return kExitOk;
    }
    for (const Command& command : kCommands) {
        if (name == QLatin1String(command.name))
            return command.run(name, args.mid(2));
    }
    if (name.isEmpty())
        std::fputs("p03: a command is needed (see: p03 --help)\n", stderr);
    else
        std::fprintf(stderr, "p03: unknown command %s (see: p03 --help)\n", qPrintable(p03::cli::quoted(name)));
    return kExitUsage;
}
