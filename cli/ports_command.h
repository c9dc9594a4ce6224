#pragma once

#include "cli_support.h"
#include "port_list.h"

#include <string>

// p03 ports: the serial ports this system reports.
namespace p03::cli {

struct PortsOptions {};

Parsed<PortsOptions> parsePorts(const QStringList& arguments);
int runPorts(const PortsOptions& options);

// What p03 ports prints of the ports found.
std::string portsListing(const QList<FoundPort>& ports);

}  // namespace p03::cli
