#pragma once

#include <array>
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

    // A pause of the line is a gap when it is this many times the longest of the last few
    // intervals between readings, and longer than it by kGapSlackSeconds (deliveries jitter).
    static constexpr double kGapFactor = 3;
    static constexpr double kGapSlackSeconds = 0.1;
    static constexpr std::size_t kRhythmIntervals = 8;

    // One pixel column: the lowest and highest weight in it, and what else its readings said.
    struct Column {
        double t = 0;  // the column's start
        float min = 0, max = 0;
        bool hasWeight = false;  // min and max hold only then
        bool motion = false;
        bool overload = false;   // a reading of it was an overload, which has no weight
        bool gapBefore = false;  // the line was quiet, clearly longer than its rhythm, before it
    };

    WeightHistory();
    explicit WeightHistory(const Limits& limits);

    // t in seconds, never earlier than the reading before (a later reading with an earlier time is
    // taken at the time of the last).
    void add(double t, double weight, bool motion);
    // A reading without a weight: an overload, or a frame whose weight could not be read.
    void addWithoutWeight(double t, bool overload);
    // Forgets every reading, keeping the memory reserved.
    void clear();

    // The columns of [t0, t1) cut into `columns` equal parts that hold readings, oldest first.
    // From the readings themselves while they are kept and a column is narrower than the
    // summary's resolution, else from the summary.
    void decimate(double t0, double t1, int columns, std::vector<Column>& out) const;

    std::size_t rawCount() const { return m_rawSize; }
    std::size_t bucketCount() const { return m_bucketSize; }
    bool empty() const { return m_bucketSize == 0; }
    double lastTime() const { return m_lastTime; }
    // The longest of the last intervals between readings, in seconds; 0 before there are two.
    double rhythm() const;
    // Bytes the history has reserved for itself: it never grows past this.
    std::size_t capacityBytes() const;

private:
    enum Bits : std::uint8_t { Motion = 1, Overload = 2, HasWeight = 4, GapBefore = 8 };
    struct Sample {
        double t;
        float weight;
        std::uint8_t bits;
    };
    struct Bucket {
        std::int64_t index;  // t / bucketSeconds, rounded down
        float min, max;
        std::uint8_t bits;   // HasWeight, Motion and Overload of any reading; GapBefore of the first
    };
    void addSample(double t, float weight, std::uint8_t bits);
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
    // The last intervals between readings, the line's own rhythm.
    std::array<double, kRhythmIntervals> m_intervals{};
    std::size_t m_intervalCount = 0, m_intervalNext = 0;
};
