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

// One --scenario: FILE, for every indicator without one of its own, or NAME=FILE for one.
struct ScenarioFile {
    QString indicator;  // empty: for all
    QString path;
    // NAME=FILE where NAME names no indicator: the whole is the file's name, if such a file is there.
    QString unknownIndicator;
};

struct SimulateOptions {
    std::vector<IndicatorPlace> places;
    std::vector<ScenarioFile> scenarioFiles;  // in the order given: what the runner reads
    std::vector<Scenario> scenarios;  // one per place, in the same order, once they are read
    LineSettings line;
    EncodeOptions encode;
    double rate = 10;
    bool demand = false;
    bool loop = false;
    std::optional<std::uint32_t> seed;  // of noise and faults; none: a new one each run
    bool controlStdin = false;
    bool events = false;       // the log's records on standard output after READY
    bool eventFrames = false;  // frames among them too
    bool reconnect = false;  // a serial port that goes away is waited for, as listen does
    QString log;
    FaultSet faults;
    qint64 faultEvery = 1;
};

// The options as the arguments give them; the scenario files they name are read by the runner.
Parsed<SimulateOptions> parseSimulate(const QStringList& arguments);
// What the runner does first: every scenario file read into its indicators' scenarios, and the
// places looked at. A Stop when a file cannot be read (status 1), has a bad line, names no
// indicator, unplugs a serial port, or --fault parity names a port that is a pty (status 2).
std::optional<Stop> readSimulateFiles(SimulateOptions& options);
int runSimulate(const SimulateOptions& options);

}  // namespace p03::cli
