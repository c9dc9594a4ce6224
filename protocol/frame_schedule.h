#pragma once

#include <chrono>
#include <cstdint>

namespace p03 {

// When the frames of a steady stream go out: frame n at n x period from the start. Each time is
// reckoned from the start, never from the frame before, so that late wake-ups never add up to a
// drift. A slot whose whole period has passed unused (the process was held up) is skipped rather
// than sent late in a burst.
class FrameSchedule {
public:
    explicit FrameSchedule(std::chrono::nanoseconds period)
        : m_period(period)
    {
    }

    struct Slot {
        std::int64_t index = 0;         // from 0
        std::chrono::nanoseconds time;  // index x period
        std::int64_t skipped = 0;       // slots passed over before it
    };

    // The next frame's time from the start: the moment to wake at.
    std::chrono::nanoseconds nextTime() const { return m_period * m_next; }
    bool due(std::chrono::nanoseconds elapsed) const { return elapsed >= nextTime(); }
    // The slot to send in now (call when due): the next one, or the latest one that has begun
    // when whole periods went by.
    Slot take(std::chrono::nanoseconds elapsed)
    {
        const std::int64_t current = elapsed.count() / m_period.count();
        const std::int64_t index = current > m_next ? current : m_next;
        Slot slot{index, m_period * index, index - m_next};
        m_next = index + 1;
        return slot;
    }
    std::chrono::nanoseconds period() const { return m_period; }

private:
    std::chrono::nanoseconds m_period;
    std::int64_t m_next = 0;
};

// Frames of `bytes` bytes on a line of bitsPerByte bits a byte at baud: how many a second it can
// carry at most.
inline double maxFrameRate(std::size_t bytes, int bitsPerByte, int baud)
{
    return static_cast<double>(baud) / (static_cast<double>(bytes) * bitsPerByte);
}

}  // namespace p03
