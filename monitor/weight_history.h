#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The weights of the last hour for the curve, in bounded memory: every reading of the last
// minutes as it came, and a min/max summary per tenth of a second for the whole hour. Drawing
// asks for one min/max pair per pixel column, so a repaint costs the width of the plot whatever
// the rate of the scale. No Qt: the window and the benchmarks share it.
class WeightHistory {
public:
    struct Limits {
        std::size_t rawCapacity = 400000;  // readings kept as they came: 10 min at 640 frames/s
        double keepSeconds = 3600;         // the summary's reach
        double bucketSeconds = 0.1;        // the summary's resolution
    };

    // One pixel column: the lowest and highest weight in it, and whether the scale was in motion
    // at any of them.
    struct Column {
        double t = 0;  // the column's start
        float min = 0, max = 0;
        bool motion = false;
    };

    WeightHistory();
    explicit WeightHistory(const Limits& limits);

    // t in seconds, never earlier than the reading before (a later reading with an earlier time is
    // taken at the time of the last).
    void add(double t, double weight, bool motion);

    // The columns of [t0, t1) cut into `columns` equal parts that hold readings, oldest first.
    // From the readings themselves while they are kept and a column is narrower than the
    // summary's resolution, else from the summary.
    void decimate(double t0, double t1, int columns, std::vector<Column>& out) const;

    std::size_t rawCount() const { return m_rawSize; }
    std::size_t bucketCount() const { return m_bucketSize; }
    bool empty() const { return m_bucketSize == 0; }
    double lastTime() const { return m_lastTime; }
    // Bytes the history has reserved for itself: it never grows past this.
    std::size_t capacityBytes() const;

private:
    struct Sample {
        double t;
        float weight;
        bool motion;
    };
    struct Bucket {
        std::int64_t index;  // t / bucketSeconds, rounded down
        float min, max;
        bool motion;
    };
    const Sample& raw(std::size_t i) const { return m_raw[(m_rawHead + i) % m_raw.size()]; }
    const Bucket& bucket(std::size_t i) const { return m_buckets[(m_bucketHead + i) % m_buckets.size()]; }
    template <typename Ring, typename Item>
    static void push(Ring& ring, std::size_t& head, std::size_t& size, const Item& item);

    Limits m_limits;
    std::vector<Sample> m_raw;
    std::size_t m_rawHead = 0, m_rawSize = 0;
    bool m_rawDropped = false;  // the ring has let readings go
    std::vector<Bucket> m_buckets;
    std::size_t m_bucketHead = 0, m_bucketSize = 0;
    double m_lastTime = 0;
};
