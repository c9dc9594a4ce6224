#pragma once

#include "reading.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

// Which of a port's frames `p03 listen` prints: only stable ones (--stable), only changes
// (--changes, with --deadband), at most one per period (--every). A scale sends tens of frames a
// second; a database wants the ones that say something. Pure: times are given by the caller.
namespace p03 {

struct FilterSettings {
    bool stableOnly = false;
    bool changesOnly = false;
    Decimal deadband;               // with changesOnly: a change of the weight smaller than this is none
    std::uint64_t everyMicros = 0;  // at most one record in so long; 0: no limit

    bool any() const { return stableOnly || changesOnly || everyMicros != 0; }
};

// A number as --deadband takes it: digits with at most one '.' or ',' and up to six decimals,
// never negative; nothing for anything else.
std::optional<Decimal> parseDeadband(std::string_view text);

// For --changes: `reading` says something `last` did not: a weight that differs by the deadband or
// more (or is there where the other is not), other status flags, another unit or tare, an error
// where there was none or another one.
bool isChange(const Reading& reading, const Reading& last, const Decimal& deadband);

// The filters of one port over its records, each of which carries its Reading as `reading`.
// --stable drops a frame in motion; --changes drops a frame that is no change from the last one
// printed; --every prints a frame at once when the period since the last one printed is over,
// and otherwise holds it (the latest held wins) until the period ends. A frame that is no change
// also drops the one held: the latest state is then the one printed.
template <class Record>
class RecordFilter {
public:
    explicit RecordFilter(FilterSettings settings) : m_settings(settings) {}

    // A record that arrived at `micros`: print is called with it now, or it is held, or dropped.
    template <class Print>
    void offer(Record&& record, std::uint64_t micros, Print&& print)
    {
        const Reading& r = record.reading;
        if (m_settings.stableOnly && !r.stable())
            return;
        if (m_settings.changesOnly && m_last && !isChange(r, *m_last, m_settings.deadband)) {
            m_held.reset();
            return;
        }
        if (m_settings.everyMicros != 0 && m_lastPrinted && micros < *m_lastPrinted + m_settings.everyMicros) {
            m_held = std::move(record);
            return;
        }
        m_held.reset();
        printNow(record, micros, print);
    }

    // When the record held is due, if one is.
    std::optional<std::uint64_t> dueAt() const
    {
        if (!m_held || !m_lastPrinted)
            return std::nullopt;
        return *m_lastPrinted + m_settings.everyMicros;
    }

    // Prints the record held once its time has come.
    template <class Print>
    void poll(std::uint64_t micros, Print&& print)
    {
        const auto due = dueAt();
        if (!due || micros < *due)
            return;
        Record record = std::move(*m_held);
        m_held.reset();
        printNow(record, micros, print);
    }

    // Prints the record held now, due or not: the port is about to say that it fell silent or
    // went away, and the last reading it had must come before that, never after.
    template <class Print>
    void flush(std::uint64_t micros, Print&& print)
    {
        if (!m_held)
            return;
        Record record = std::move(*m_held);
        m_held.reset();
        printNow(record, micros, print);
    }

private:
    template <class Print>
    void printNow(const Record& record, std::uint64_t micros, Print& print)
    {
        if (m_settings.changesOnly)
            m_last = record.reading;
        m_lastPrinted = micros;
        print(record);
    }

    FilterSettings m_settings;
    std::optional<Reading> m_last;  // of the last record printed, for --changes
    std::optional<std::uint64_t> m_lastPrinted;
    std::optional<Record> m_held;
};

}  // namespace p03
