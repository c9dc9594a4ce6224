/*
 * Turns the command line into empty options and prints each serial port Qt reports as one line of
 * path, tab and description.
 */
#include "ports_command.h"

#include <QSerialPortInfo>

#include <cstdio>

namespace p03::cli {

Parsed<PortsOptions> parsePorts(const QStringList& arguments)
{
    QCommandLineParser parser;
    if (auto stop = parseArguments(parser, arguments, "ports",
                                   "Lists the serial ports this system reports, one per line with "
                                   "its description. Virtual ports (ptys) are not listed."))
        return *stop;
    return PortsOptions{};
}

int runPorts(const PortsOptions&)
{
    const auto ports = QSerialPortInfo::availablePorts();
    // Finding no port is a result, not a failure: the message goes to standard output and the
    // status is success.
    if (ports.isEmpty()) {
        std::fputs("no serial ports found (ptys of a virtual cable are not listed: give them to "
                   "--port by path)\n",
                   stdout);
        return kExitOk;
    }
    for (const QSerialPortInfo& info : ports) {
        const QString description = info.description().isEmpty() ? QStringLiteral("(no description)")
                                                                 : info.description();
        // systemLocation() is the full path, such as /dev/ttyUSB0 where the port name is just
        // ttyUSB0.
        std::printf("%s\t%s\n", qPrintable(info.systemLocation()), qPrintable(description));
    }
    std::fflush(stdout);
    return kExitOk;
}

}  // namespace p03::cli
