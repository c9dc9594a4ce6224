#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// How a simulated indicator's weight moves: a small text format, one step a line.
//
//     # truck arrives, settles, leaves
//     hold 0 kg 2s
//     ramp 0 -> 18250 kg 4s        # motion on while it moves
//     settle 1.5s                  # motion on, small swings, then still
//     noise 2                      # +- 2 increments from here on
//     overload 1s
//     silent 3s                    # sends nothing, as a scale that hangs
//     unplug 2s                    # its cable pulled out, and plugged back 2 s later
//     motion on
//     T                            # a command, as if it came on the line
//
// Weights are decimal numbers (a point, at most six decimals) in the indicator's unit, which may
// be written after them. Durations are a number and s, ms or min.
namespace p03 {

// A weight in millionths of the unit: exact for every number the format takes, and for the
// arithmetic of ramps and display steps without a binary fraction in between.
using MicroWeight = std::int64_t;
inline constexpr MicroWeight kMicroPerUnit = 1000000;
// Steps and the indicator reckon time in microseconds from the indicator's start.
using Micros = std::int64_t;

enum class StepKind { Hold, Ramp, Settle, Noise, Overload, Silent, Unplug, Motion, Command };

struct Step {
    StepKind kind = StepKind::Hold;
    int line = 0;                    // in its file, from 1; 0 for a step given live
    std::optional<Micros> duration;  // none: until another step takes over
    MicroWeight from = 0;            // ramp
    MicroWeight to = 0;              // hold, ramp
    int noise = 0;                   // increments either side
    bool motion = false;             // motion on|off
    char command = 0;                // T, Z, C or P
    std::string text;                // as written, without its comment

    // Steps that act at once and never hold the scenario up.
    bool isInstant() const
    {
        return kind == StepKind::Noise || kind == StepKind::Motion || kind == StepKind::Command;
    }
};

struct Scenario {
    std::vector<Step> steps;
    // The time one round takes (a step without duration counts as none).
    Micros length() const;
};

struct ScenarioError {
    int line = 0;  // 0: the scenario as a whole
    std::string message;
};

// The commands an indicator answers on its line (one letter, then CR LF): tare, zero, clear the
// tare, print.
inline constexpr char kIndicatorCommands[] = {'T', 'Z', 'C', 'P'};
bool isIndicatorCommand(std::string_view text);

// One step; unit is the indicator's, which a weight may name and no other. A step of a file needs
// its duration except the last (without one, it lasts for good); a step given live may leave it
// out (hold, overload and silent then last until the next one).
std::variant<Step, std::string> parseStep(std::string_view line, std::string_view unit);

// Every line of a file; the first bad one is refused with its number. With loop, the scenario
// must take some time and every step must end, or its rounds would never come.
std::variant<Scenario, ScenarioError> parseScenario(std::string_view text, std::string_view unit, bool loop);

// A line of live control: a step, queued after the live steps before it unless written "now STEP"
// (it then cuts in at once), or "run FILE", a scenario started now in place of everything else.
struct LiveLine {
    enum class Kind { Step, Run };
    Kind kind = Kind::Step;
    bool now = false;
    Step step;
    std::string file;  // run's, as written
};
std::variant<LiveLine, std::string> parseLiveLine(std::string_view line, std::string_view unit);

// A weight as the format writes it ("18250", "-1.5"), for messages and the log.
std::string weightText(MicroWeight weight);

}  // namespace p03
