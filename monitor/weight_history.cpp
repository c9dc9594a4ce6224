#include "weight_history.h"

#include <algorithm>
#include <cmath>

WeightHistory::WeightHistory()
    : WeightHistory(Limits{})
{
}

WeightHistory::WeightHistory(const Limits& limits)
    : m_limits(limits)
    , m_raw(std::max<std::size_t>(1, limits.rawCapacity))
    , m_buckets(static_cast<std::size_t>(std::ceil(limits.keepSeconds / limits.bucketSeconds)) + 1)
{
}

template <typename Ring, typename Item>
void WeightHistory::push(Ring& ring, std::size_t& head, std::size_t& size, const Item& item)
{
    if (size < ring.size()) {
        ring[(head + size) % ring.size()] = item;
        ++size;
    } else {
        ring[head] = item;  // the oldest goes
        head = (head + 1) % ring.size();
    }
}

void WeightHistory::clear()
{
    m_rawHead = m_rawSize = 0;
    m_rawDropped = false;
    m_bucketHead = m_bucketSize = 0;
    m_lastTime = 0;
    m_intervalCount = m_intervalNext = 0;
}

double WeightHistory::rhythm() const
{
    if (m_intervalCount == 0)
        return 0;
    return *std::max_element(m_intervals.begin(), m_intervals.begin() + static_cast<std::ptrdiff_t>(m_intervalCount));
}

void WeightHistory::add(double t, double weight, bool motion)
{
    addSample(t, static_cast<float>(weight), static_cast<std::uint8_t>(HasWeight | (motion ? Motion : 0)));
}

void WeightHistory::addWithoutWeight(double t, bool overload)
{
    addSample(t, 0, overload ? Overload : 0);
}

void WeightHistory::addSample(double t, float w, std::uint8_t bits)
{
    if (!empty()) {
        t = std::max(t, m_lastTime);
        // The longest recent interval is the rhythm, so that frames that come in bunches (a device
        // server's segments) or a scale that slows down are not taken for pauses; a pause itself
        // counts too, so that a slower rhythm is learnt at once.
        const double interval = t - m_lastTime;
        const double rhythm = this->rhythm();
        // Judged once the rhythm is known: frames that all came at once (a source's backlog) tell none.
        if (m_intervalCount == m_intervals.size() && rhythm > 0 && interval > kGapFactor * rhythm
            && interval > rhythm + kGapSlackSeconds)
            bits |= GapBefore;
        m_intervals[m_intervalNext] = interval;
        m_intervalNext = (m_intervalNext + 1) % m_intervals.size();
        m_intervalCount = std::min(m_intervalCount + 1, m_intervals.size());
    }
    m_lastTime = t;
    m_rawDropped = m_rawDropped || m_rawSize == m_raw.size();
    push(m_raw, m_rawHead, m_rawSize, Sample{t, w, bits});

    const auto index = static_cast<std::int64_t>(std::floor(t / m_limits.bucketSeconds));
    if (m_bucketSize > 0) {
        Bucket& last = m_buckets[(m_bucketHead + m_bucketSize - 1) % m_buckets.size()];
        if (last.index == index) {
            if (bits & HasWeight) {
                last.min = (last.bits & HasWeight) ? std::min(last.min, w) : w;
                last.max = (last.bits & HasWeight) ? std::max(last.max, w) : w;
            }
            last.bits |= bits & (HasWeight | Motion | Overload);
            return;
        }
    }
    push(m_buckets, m_bucketHead, m_bucketSize, Bucket{index, w, w, bits});
    // Older than the summary's reach: gone, whatever room is left.
    const auto oldest = index - static_cast<std::int64_t>(m_buckets.size()) + 1;
    while (m_bucketSize > 1 && bucket(0).index < oldest) {
        m_bucketHead = (m_bucketHead + 1) % m_buckets.size();
        --m_bucketSize;
    }
}

std::size_t WeightHistory::capacityBytes() const
{
    return m_raw.size() * sizeof(Sample) + m_buckets.size() * sizeof(Bucket);
}

void WeightHistory::decimate(double t0, double t1, int columns, std::vector<Column>& out) const
{
    out.clear();
    if (empty() || columns <= 0 || !(t1 > t0))
        return;
    const double width = (t1 - t0) / columns;
    std::int64_t current = -1;
    const auto put = [&](double t, float lo, float hi, std::uint8_t bits) {
        if (t < t0 || t >= t1)
            return;
        const bool weighed = bits & HasWeight;
        const auto col = std::min<std::int64_t>(columns - 1, static_cast<std::int64_t>((t - t0) / width));
        if (col != current) {
            // A gap within a column cannot be seen; one before a column's first reading can.
            out.push_back({t0 + static_cast<double>(col) * width, lo, hi, weighed, (bits & Motion) != 0,
                           (bits & Overload) != 0, (bits & GapBefore) != 0});
            current = col;
            return;
        }
        Column& c = out.back();
        if (weighed) {
            c.min = c.hasWeight ? std::min(c.min, lo) : lo;
            c.max = c.hasWeight ? std::max(c.max, hi) : hi;
            c.hasWeight = true;
        }
        c.motion = c.motion || (bits & Motion);
        c.overload = c.overload || (bits & Overload);
    };

    // The readings serve as long as none from t0 on has been dropped.
    const bool rawCovers = m_rawSize > 0 && (!m_rawDropped || raw(0).t <= t0);
    if (width < m_limits.bucketSeconds && rawCovers) {
        // The first reading at or after t0: times only grow along the ring.
        std::size_t lo = 0, hi = m_rawSize;
        while (lo < hi) {
            const std::size_t mid = (lo + hi) / 2;
            if (raw(mid).t < t0)
                lo = mid + 1;
            else
                hi = mid;
        }
        for (std::size_t i = lo; i < m_rawSize && raw(i).t < t1; ++i)
            put(raw(i).t, raw(i).weight, raw(i).weight, raw(i).bits);
        return;
    }
    const auto first = static_cast<std::int64_t>(std::floor(t0 / m_limits.bucketSeconds));
    std::size_t lo = 0, hi = m_bucketSize;
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (bucket(mid).index < first)
            lo = mid + 1;
        else
            hi = mid;
    }
    for (std::size_t i = lo; i < m_bucketSize; ++i) {
        const Bucket& b = bucket(i);
        const double t = static_cast<double>(b.index) * m_limits.bucketSeconds;
        if (t >= t1)
            break;
        put(std::max(t, t0), b.min, b.max, b.bits);
    }
}
