#pragma once

#include "cli_support.h"
#include "encode_options.h"
#include "scenario.h"
#include "send_faults.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// p03 simulate: indicators without a display, for the programs people write against scales. Each
// sends frames at its rate (or when asked), moves its weight as a scenario says, answers the
// commands of its line, and logs what it said and when.
namespace p03::cli {

// Where one indicator talks, and its name in the log and in live control.
struct IndicatorPlace {
    enum class Kind { Port, Pty, Tcp };
    Kind kind = Kind::Pty;
    QString name;  // NAME of NAME=..., else what was given
    bool named = false;
    QString where;      // the device, the link, or the TCP server's host
    quint16 port = 0;   // the TCP server's; 0 picks a free one
};

struct SimulateOptions {
    std::vector<IndicatorPlace> places;
    std::vector<Scenario> scenarios;  // one per place, in the same order
    LineSettings line;
    EncodeOptions encode;
    double rate = 10;
    bool demand = false;
    bool loop = false;
    std::optional<std::uint32_t> seed;  // of noise and faults; none: a new one each run
    bool controlStdin = false;
    bool reconnect = false;  // a serial port that goes away is waited for, as listen does
    QString log;
    FaultSet faults;
    qint64 faultEvery = 1;
};

// A scenario file that cannot be read stops with status 1; a bad line of one with status 2.
Parsed<SimulateOptions> parseSimulate(const QStringList& arguments);
int runSimulate(const SimulateOptions& options);

}  // namespace p03::cli
