#include "commands.h"
#include "p03_version.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

const char kUsage[] =
    "Usage: p03 COMMAND [options]\n"
    "\n"
    "Builds, decodes, sends and receives P03 scale frames.\n"
    "\n"
    "Commands:\n"
    "  encode   write one frame to standard output (--hex for hex text)\n"
    "  decode   decode a capture or raw bytes from standard input as the reader does\n"
    "  send     write frames to a serial port (--port DEVICE)\n"
    "  listen   print every frame that arrives on a serial port (--port DEVICE)\n"
    "  replay   write a capture to a serial port at the pace it came (--port DEVICE FILE)\n"
    "  ports    list the serial ports this system reports\n"
    "\n"
    "Options take '--opt VALUE' or '--opt=VALUE'. 'p03 COMMAND --help' lists a command's options.\n"
    "'p03 --version' prints the version.\n"
    "Exit status: 0 success, 1 failure at run time, 2 bad arguments.\n";

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("p03");
    QCoreApplication::setApplicationVersion(P03_VERSION);

    const QStringList args = QCoreApplication::arguments();
    const QString command = args.value(1);
    if (command == "-h" || command == "--help" || command == "help") {
        std::fputs(kUsage, stdout);
        return p03::cli::kExitOk;
    }
    if (command == "-v" || command == "--version") {
        std::fputs("p03 " P03_VERSION "\n", stdout);
        return p03::cli::kExitOk;
    }
    QStringList rest = args.mid(2);
    rest.prepend(args.value(0));
    if (command == "encode")
        return p03::cli::runEncode(rest);
    if (command == "decode")
        return p03::cli::runDecode(rest);
    if (command == "send")
        return p03::cli::runSend(rest);
    if (command == "listen")
        return p03::cli::runListen(rest);
    if (command == "replay")
        return p03::cli::runReplay(rest);
    if (command == "ports")
        return p03::cli::runPorts(rest);
    if (command.isEmpty())
        std::fputs("p03: a command is needed (see: p03 --help)\n", stderr);
    else
        std::fprintf(stderr, "p03: unknown command '%s' (see: p03 --help)\n", qPrintable(command));
    return p03::cli::kExitUsage;
}
