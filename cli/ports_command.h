#pragma once

#include "cli_support.h"

// p03 ports: the serial ports this system reports.
namespace p03::cli {

struct PortsOptions {};

Parsed<PortsOptions> parsePorts(const QStringList& arguments);
int runPorts(const PortsOptions& options);

}  // namespace p03::cli
