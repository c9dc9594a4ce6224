#pragma once

#include "frame_builder.h"
#include "reading.h"
#include "scenario.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

// A simulated weighing indicator: the load on its platform as a scenario moves it, its display
// (rounded to its decimals and increment, six digits), its zero and tare, and the frames it sends.
// Time is given by the caller, in microseconds from the indicator's start, so that a run is the
// same whenever its frames are asked for at the same times.
namespace p03 {

struct IndicatorSettings {
    // The display, increment, unit, dialect's fixed flags, checksum and blanks; the weight, tare
    // and the flags the steps set (net, negative, overload, motion, print) are the indicator's.
    FrameChoices frame;
    Dialect dialect = Dialect::Classic;
    // In demand mode a frame goes out only when P asks for one.
    bool demand = false;
    std::uint32_t noiseSeed = 0;
};

// What a command did, in words for the log: "tare 18250 kg", "refused: in motion".
struct CommandEffect {
    bool done = false;
    std::string what;
    bool sendNow = false;  // demand mode's P: one frame, now
};

// The display step and the six digits of an indicator, in millionths of its unit.
struct DisplayScale {
    MicroWeight step = 0;  // one display unit times the increment
    int increment = 1;
    int exponent = 0;      // one display unit is 10^exponent of the unit

    static DisplayScale of(const FrameChoices& frame, Dialect dialect);
    // The weight in display units, a multiple of the increment, rounded half away from zero.
    std::int64_t count(MicroWeight weight) const;
    MicroWeight weightOf(std::int64_t count) const { return count * (step / increment); }
};

// What the six digits of a field hold at most.
inline constexpr std::int64_t kMaxDisplayCount = 999999;

class Indicator {
public:
    Indicator(IndicatorSettings settings, Scenario scenario = {}, bool loop = false);
    // The running step points into this indicator's own scenario: a copy would point into another.
    Indicator(const Indicator&) = delete;
    Indicator& operator=(const Indicator&) = delete;

    // A step that began, for the log; a command among the steps says what it did.
    struct StepStarted {
        Micros at = 0;
        const Step* step = nullptr;
        bool live = false;
        std::int64_t round = 0;  // of a looping scenario, from 0
        std::optional<CommandEffect> effect;
    };
    using StepSink = std::function<void(const StepStarted&)>;

    // Runs the scenario up to t (never backwards); steps that begin are told to sink.
    void advanceTo(Micros t, const StepSink& sink = {});
    // The frame the indicator sends at t (after advanceTo(t)), or nothing while it is silent. A
    // print request is used up by it; the noise takes its next draw.
    std::optional<std::string> frameAt(Micros t);
    // What a reader makes of the frame frameAt gave last, as this indicator knows it: its own
    // numbers and flags, not the frame read back (the formatted weight with a point).
    const Reading& frameReading() const { return m_frameReading; }

    // A command received at t (after advanceTo(t)): T, Z, C or P.
    CommandEffect command(char letter, Micros t);
    // A step given live at t. Live steps run one after another, as a file's do: one waits while a
    // live step with a duration runs, and begins where it ended. The first to take time takes
    // over from the scenario, which ends where it was; one that acts at once leaves it running. A
    // step without a duration lasts until the next one comes. now: it cuts in at once, and the
    // live steps waiting are dropped (one that acts at once just acts).
    void live(const Step& step, Micros t, const StepSink& sink = {}, bool now = false);
    // Starts a scenario at t in place of what runs and waits.
    void run(Scenario scenario, bool loop, Micros t, const StepSink& sink = {});

    bool silent() const;
    // Within an unplug step: the cable is out, and nothing is sent. unplugEnds: when it is back.
    bool unplugged() const;
    std::optional<Micros> unplugBegan() const;
    std::optional<Micros> unplugEnds() const;
    const IndicatorSettings& settings() const { return m_settings; }

private:
    struct Running {
        const Step* step = nullptr;
        Micros start = 0;
        MicroWeight base = 0;  // the load when it began (settle swings about it)
    };

    MicroWeight loadAt(Micros t) const;
    void begin(const Step* step, Micros t, bool live, const StepSink& sink);
    void finish(Micros t);
    void cut(Micros t);  // the running step ends at t, where it was
    bool liveStepHoldsTheQueue() const;
    void feedLive(Micros t, const StepSink& sink);
    std::optional<CommandEffect> applyInstant(const Step& step, Micros t);
    std::int64_t grossCount(Micros t, std::int64_t noise) const;
    std::string unitText() const;

    IndicatorSettings m_settings;
    DisplayScale m_scale;
    Scenario m_scenario;
    bool m_loop = false;
    std::size_t m_nextStep = 0;
    std::int64_t m_round = 0;
    Micros m_cursor = 0;  // where the next step of the scenario begins
    bool m_scenarioTakenOver = false;
    std::optional<Step> m_liveStep;  // the step given live that runs, kept here
    std::deque<Step> m_liveQueue;    // live steps waiting for the one that runs to end
    std::optional<Running> m_running;
    Micros m_now = 0;

    MicroWeight m_load = 0;           // on the platform, between steps
    MicroWeight m_zero = 0;           // the load the display shows as zero
    std::optional<std::int64_t> m_tare;  // in display units
    bool m_motion = false;
    int m_noise = 0;
    bool m_printRequested = false;
    bool m_zeroCaptured = false;
    std::int64_t m_lastNoise = 0;     // the draw of the last frame: T and Z take what was shown
    Reading m_frameReading;
    std::mt19937 m_random;
};

// Bytes from an indicator's line into commands: one letter, then CR LF (a CR or an LF alone ends
// a command too). Everything else is ignored and counted.
class CommandReader {
public:
    struct Input {
        bool known = false;
        char command = 0;
        std::string text;  // what came, for the log (an unknown line, cut to kMaxLine)
    };
    using Sink = std::function<void(const Input&)>;

    void receive(std::string_view bytes, const Sink& sink);
    std::uint64_t unknown() const { return m_unknown; }

    // A line longer than this is unknown, and only its start is kept.
    static constexpr std::size_t kMaxLine = 32;

private:
    void endLine(const Sink& sink);

    std::string m_line;
    std::size_t m_length = 0;
    std::uint64_t m_unknown = 0;
};

}  // namespace p03
