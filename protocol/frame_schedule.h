#pragma once

#include <chrono>
#include <cstdint>

namespace p03 {

// When the frames of a steady stream go out: frame n at n x period from the start. Each time is
// reckoned from the start, never from the frame before, so that late wake-ups never add up to a
// drift. A frame a little late (a busy machine) still goes, late, and the ones after it keep their
// times: every run then has the same frames. Only when the process was held up for longer than
// maxLate are the slots that passed skipped, rather than sent in a burst.
class FrameSchedule {
public:
    explicit FrameSchedule(std::chrono::nanoseconds period,
                           std::chrono::nanoseconds maxLate = std::chrono::seconds(1))
        : m_period(period)
        , m_maxLate(maxLate)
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
    // when the next one is more than maxLate behind.
    Slot take(std::chrono::nanoseconds elapsed)
    {
        std::int64_t index = m_next;
        if (elapsed - nextTime() > m_maxLate)
            index = elapsed.count() / m_period.count();
        Slot slot{index, m_period * index, index - m_next};
        m_next = index + 1;
        return slot;
    }

private:
    std::chrono::nanoseconds m_period;
    std::chrono::nanoseconds m_maxLate;
    std::int64_t m_next = 0;
};

// Frames of `bytes` bytes on a line of bitsPerByte bits a byte at baud: how many a second it can
// carry at most.
inline double maxFrameRate(std::size_t bytes, int bitsPerByte, int baud)
{
    return static_cast<double>(baud) / (static_cast<double>(bytes) * bitsPerByte);
}

}  // namespace p03
