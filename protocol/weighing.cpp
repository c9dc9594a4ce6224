/*
 * Turns a run of equal, weighable readings into one weighing. A reading offered either extends the
 * run or ends it and, if weighable itself, starts the next. take() in the header gets the run's
 * length from stableFor() and calls made() once per run, keeping that result until interrupt()
 * clears it.
 */
#include "weighing.h"

#include <algorithm>

namespace p03 {

namespace {

// The same weight as the stable one: value, net or gross, tare and unit alike. A tare taken while
// the weight stays is a new weighing.
bool sameWeight(const Reading& a, const Reading& b)
{
    const auto tareOf = [](const Reading& r) { return r.tare.value_or(Decimal{}); };
    return a.value()->sameValue(*b.value()) && a.net == b.net && tareOf(a).sameValue(tareOf(b)) && a.unit == b.unit
           && a.dialect == b.dialect;
}

Decimal difference(const Decimal& a, const Decimal& b)
{
    // Both go to the finer scale first, so no digit is lost: 12.5 less 0.25 becomes 1250 - 25 =
    // 1225 with two decimals, 12.25.
    int decimals = std::max(a.decimals, b.decimals);
    const auto scaled = [decimals](const Decimal& d) {
        std::int64_t units = d.units;
        for (int i = d.decimals; i < decimals; ++i)
            units *= 10;
        return units;
    };
    return Decimal{scaled(a) - scaled(b), decimals};
}

Decimal sum(const Decimal& a, const Decimal& b)
{
    return difference(a, Decimal{-b.units, b.decimals});
}

}  // namespace

bool weighable(const Reading& reading)
{
    // A reading without a checksum passes, since an empty optional differs from false.
    return reading.stable() && !reading.error && reading.checksumOk != false && !reading.frame.empty();
}

void Weigher::offer(const Reading& reading, std::uint64_t micros)
{
    if (!weighable(reading)) {
        interrupt();
        return;
    }
    if (!m_stable || !sameWeight(reading, *m_stable)) {
        interrupt();
        m_since = micros;
    }
    m_stable = reading;
    m_last = micros;
    m_frames.push_back(Frame{reading.frame, reading.checksumOk});
    if (m_frames.size() > kMostFrames)
        m_frames.pop_front();
}

void Weigher::interrupt()
{
    m_stable.reset();
    m_frames.clear();
    m_taken.reset();
}

std::optional<double> Weigher::stableFor() const
{
    if (!m_stable)
        return std::nullopt;
    // Measured from the first frame to the latest, so a single frame gives 0.
    return static_cast<double>(m_last - m_since) / 1e6;
}

Weighing Weigher::made(std::uint64_t number, double held) const
{
    // Needs a stable reading: take() gets here only after stableFor() gave a value.
    const Reading& r = *m_stable;
    Weighing w;
    w.number = number;
    w.time = r.time.value_or(std::chrono::system_clock::time_point{});
    const Decimal shown = *r.value();
    w.tare = r.tare.value_or(Decimal{0, shown.decimals});
    w.netFrame = r.net;
    if (r.net) {
        w.net = shown;
        w.gross = sum(shown, w.tare);
    } else {
        w.gross = shown;
        w.net = difference(shown, w.tare);
    }
    w.unit = r.unit;
    bool allRight = true;
    for (const Frame& f : m_frames) {
        w.frames.push_back(f.bytes);
        // A frame without a checksum leaves the result empty, not false.
        allRight = allRight && f.checksumOk == true;
    }
    if (allRight)
        w.checksumOk = true;
    w.stableSeconds = held;
    return w;
}

}  // namespace p03
