/*
 * Prints the serial ports found, one line each with tabs between the fields. runPorts hands the
 * ports to portsListing, which builds the whole text before anything is written, so one write
 * decides the exit status.
 */
#include "ports_command.h"

#include "port_list.h"

#include <cerrno>

namespace p03::cli {

Parsed<PortsOptions> parsePorts(const QStringList& arguments)
{
    QCommandLineParser parser;
    if (auto stop = parseArguments(parser, arguments, "ports",
                                   "Lists the serial ports this system reports, one per line: the device, its "
                                   "description with the adapter's serial number, and the adapter's stable name "
                                   "(its link in /dev/serial/by-id, the same whatever order it was plugged in) when "
                                   "it has one, separated by tabs. Virtual ports (ptys) are not listed."))
        return *stop;
    return PortsOptions{};
}

std::string portsListing(const QList<FoundPort>& ports)
{
    // No ports is still a success: this sentence goes to standard output and the exit status stays
    // 0.
    if (ports.isEmpty())
        return "no serial ports found (ptys of a virtual cable are not listed: give them to --port by path)\n";
    std::string out;
    for (const FoundPort& port : ports) {
        // The second field is never empty. A description "USB UART" with serial number "A1" gives
        // "USB UART, serial number A1".
        QString about = port.description.isEmpty() ? QStringLiteral("(no description)") : port.description;
        if (!port.serialNumber.isEmpty())
            about += QStringLiteral(", serial number ") + port.serialNumber;
        // What a driver or a device's firmware says goes to a terminal: each field shown safely.
        QString line = shown(port.device, kMostShownPath) + QLatin1Char('\t') + shown(about, kMostShownPath);
        // Without a stable name the line has two fields and no tab at its end, so a reader of the
        // output cannot count on a third.
        if (!port.stableName.isEmpty())
            line += QLatin1Char('\t') + shown(port.stableName, kMostShownPath);
        out += line.toStdString();
        out += '\n';
    }
    return out;
}

int runPorts(const PortsOptions&)
{
    if (!writeStdout(portsListing(foundPorts()))) {
        // errno is read straight after the failed write, before another call can change it.
        printWriteError("ports", errno);
        return kExitFailure;
    }
    return kExitOk;
}

}  // namespace p03::cli
