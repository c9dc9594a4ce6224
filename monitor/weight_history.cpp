/*
 * Keeps each weight reading twice, in a ring of single readings and in a ring of min/max buckets,
 * and turns either into columns for drawing. Both rings get their full size at construction, so
 * adding overwrites or drops the oldest entries instead of allocating. Adding keeps times from
 * falling, and decimation relies on that order for its binary searches and for merging neighbours
 * into columns.
 */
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

void WeightHistory::add(double t, double weight, bool motion)
{
    if (!empty() && t < m_lastTime)
        t = m_lastTime;
    m_lastTime = t;
    const auto w = static_cast<float>(weight);
    // Tested before the push: a ring already full is about to lose its oldest reading, while one
    // that this push fills has lost none.
    m_rawDropped = m_rawDropped || m_rawSize == m_raw.size();
    push(m_raw, m_rawHead, m_rawSize, Sample{t, w, motion});

    const auto index = static_cast<std::int64_t>(std::floor(t / m_limits.bucketSeconds));
    if (m_bucketSize > 0) {
        Bucket& last = m_buckets[(m_bucketHead + m_bucketSize - 1) % m_buckets.size()];
        // Times never fall, so only the newest bucket can match.
        if (last.index == index) {
            last.min = std::min(last.min, w);
            last.max = std::max(last.max, w);
            last.motion = last.motion || motion;
            return;
        }
    }
    push(m_buckets, m_bucketHead, m_bucketSize, Bucket{index, w, w, motion});
    // Older than the summary's reach: gone, whatever room is left.
    const auto oldest = index - static_cast<std::int64_t>(m_buckets.size()) + 1;
    // Buckets exist only for times with readings, so after a gap old ones can outlast the reach
    // while slots are free. With 36001 slots and index 40000, those below 4000 go.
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
    // Written as a negation so that a NaN bound is refused too.
    if (empty() || columns <= 0 || !(t1 > t0))
        return;
    const double width = (t1 - t0) / columns;
    std::int64_t current = -1;
    const auto put = [&](double t, float lo, float hi, bool motion) {
        if (t < t0 || t >= t1)
            return;
        // Rounding in the division could give an index equal to columns just below t1; the cap
        // keeps it in the last column.
        const auto col = std::min<std::int64_t>(columns - 1, static_cast<std::int64_t>((t - t0) / width));
        // Points arrive in time order, so a column's points are consecutive and comparing with the
        // last column is enough.
        if (col != current) {
            out.push_back({t0 + static_cast<double>(col) * width, lo, hi, motion});
            current = col;
            return;
        }
        Column& c = out.back();
        c.min = std::min(c.min, lo);
        c.max = std::max(c.max, hi);
        c.motion = c.motion || motion;
    };

    // The readings serve as long as none from t0 on has been dropped.
    const bool rawCovers = m_rawSize > 0 && (!m_rawDropped || raw(0).t <= t0);
    // Over 800 columns, 60 s gives 0.075 s each and uses the readings; 3600 s gives 4.5 s and uses
    // the buckets.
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
            put(raw(i).t, raw(i).weight, raw(i).weight, raw(i).motion);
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
        // The first bucket may begin before t0; without the clamp it would be rejected along with
        // its readings after t0.
        put(std::max(t, t0), b.min, b.max, b.motion);
    }
}
