#pragma once

#include "reading.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

// One weighing out of a scale's readings: the weight it showed once it had stayed the same, still,
// readable and within range for a while. A point-of-sale driver that reads "the weight" at every
// poll books one item twice when the clerk asks twice; here a stable weight is taken once, and
// every request during the same stable weight gets that same weighing back. Pure: the caller gives
// each reading with the time it arrived on a steady clock, and the weighings' numbers.
namespace p03 {

struct Weighing {
    std::uint64_t number = 0;  // never repeated by the one that numbers them
    std::chrono::system_clock::time_point time{};  // of the frame it was taken from
    Decimal gross, tare, net;  // the net is the gross less the tare; with a gross frame, the gross
    bool netFrame = false;     // the indicator showed the net weight
    std::optional<Unit> unit;
    // The frames of the stable weight, each one's bytes exactly as they came (STX through CR, and
    // its checksum byte when it had one), oldest first (at most kMostFrames: the latest of them).
    std::deque<std::string> frames;
    // True when every frame of it carried a right checksum; nothing when one did not carry one (a
    // wrong one ends a stable weight).
    std::optional<bool> checksumOk;
    double stableSeconds = 0;  // how long the weight had stayed when it was taken
};

class Weigher {
public:
    static constexpr std::size_t kMostFrames = 64;

    // A reading of the scale, at `micros` on the caller's steady clock. A reading that shows
    // another weight, motion, an overload, a field that is no number or a wrong checksum ends the
    // stable weight there was.
    void offer(const Reading& reading, std::uint64_t micros);
    // The scale can no longer be trusted to show what it weighs (lost, silent): whatever was stable
    // is over.
    void interrupt();

    // How long the frames have shown the weight stable: nothing when it is not. Only what the
    // frames showed counts: a scale whose frames stop has shown nothing since.
    std::optional<double> stableFor() const;
    // The weighing of the present stable weight once it has been stable for `seconds`; nothing
    // before that. The first call that finds it so takes it, with the number `nextNumber` gives
    // (called once), and every later call during the same stable weight gets the same weighing.
    template <class Next>
    std::optional<Weighing> take(double seconds, Next&& nextNumber)
    {
        const auto held = stableFor();
        if (!held || *held + 1e-9 < seconds)
            return std::nullopt;
        if (!m_taken)
            m_taken = made(nextNumber(), *held);
        return m_taken;
    }
    // The weighing taken of the present stable weight, if one was.
    const std::optional<Weighing>& taken() const { return m_taken; }

private:
    struct Frame {
        std::string bytes;
        std::optional<bool> checksumOk;
    };
    Weighing made(std::uint64_t number, double held) const;

    std::optional<Reading> m_stable;  // the latest reading of the stable weight
    std::uint64_t m_since = 0, m_last = 0;  // its first and latest frame's micros
    std::deque<Frame> m_frames;
    std::optional<Weighing> m_taken;
};

// Whether a reading may be part of a stable weight at all: still, within range, a number, no
// checksum that was read wrong, and the bytes of its frame known (a weighing proves itself by them).
bool weighable(const Reading& reading);

}  // namespace p03
