#include "listen_records.h"

#include "batch_output.h"
#include "p03_text.h"

#include <cstdio>
#include <ctime>

namespace p03 {

namespace {

void appendNumber(std::string& out, const std::optional<Decimal>& number)
{
    out += number ? number->shortest() : "null";
}

void appendVerdict(std::string& out, const std::optional<bool>& ok)
{
    out += !ok ? "null" : *ok ? "true" : "false";
}

const char* truth(bool value)
{
    return value ? "true" : "false";
}

}  // namespace

std::string rfc3339(std::chrono::system_clock::time_point time, int utcOffsetSeconds)
{
    using namespace std::chrono;
    const auto local = floor<milliseconds>(time) + seconds(utcOffsetSeconds);
    const auto day = floor<days>(local);
    const year_month_day date{day};
    const hh_mm_ss clock{local - day};
    const int offset = utcOffsetSeconds < 0 ? -utcOffsetSeconds : utcOffsetSeconds;
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03d%c%02d:%02d", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()),
                  utcOffsetSeconds < 0 ? '-' : '+', offset / 3600, offset / 60 % 60);
    return text;
}

std::string localRfc3339(std::chrono::system_clock::time_point time)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    // The offset is the zone's at that moment (summer time included); it changes at most twice a
    // year, so it is worked out once per second of the clock.
    static thread_local std::time_t cachedSecond = -1;
    static thread_local int cachedOffset = 0;
    if (seconds != cachedSecond) {
        std::tm local{};
#ifdef _WIN32
        localtime_s(&local, &seconds);
        std::tm utc{};
        gmtime_s(&utc, &seconds);
        utc.tm_isdst = local.tm_isdst;
        cachedOffset = static_cast<int>(std::difftime(std::mktime(&local), std::mktime(&utc)));
#else
        localtime_r(&seconds, &local);
        cachedOffset = static_cast<int>(local.tm_gmtoff);
#endif
        cachedSecond = seconds;
    }
    return rfc3339(time, cachedOffset);
}

void appendListenJson(std::string& out, const DecodedBatch& batch, const Reading& reading, std::string_view port,
                      std::string_view time)
{
    // decode's object, every field as it writes it; listen's own go before its closing brace.
    const std::size_t start = out.size();
    appendBatchJson(out, batch);
    if (out.size() >= start + 2 && out.compare(out.size() - 2, 2, "}\n") == 0)
        out.resize(out.size() - 2);
    out += ",\"value\":";
    appendNumber(out, reading.value());
    out += ",\"tare_value\":";
    appendNumber(out, reading.tare);
    out += ",\"stable\":";
    out += truth(reading.stable());
    if (reading.dialect == Dialect::Classic) {
        // The standard frame names its unit among decode's fields; a classic one's is --unit's.
        out += ",\"unit\":";
        out += reading.unit ? jsonString(unitName(*reading.unit)) : "null";
        out += ",\"checksum_ok\":";
        appendVerdict(out, reading.checksumOk);
    }
    out += ",\"port\":";
    out += jsonString(std::string(port));
    out += ",\"time\":";
    out += jsonString(std::string(time));
    out += "}\n";
}

void appendStaleJson(std::string& out, std::string_view port, std::string_view time, bool stale)
{
    out += "{\"port\":";
    out += jsonString(std::string(port));
    out += ",\"time\":";
    out += jsonString(std::string(time));
    out += ",\"stale\":";
    out += truth(stale);
    out += "}\n";
}

void appendCsvField(std::string& out, std::string_view field)
{
    if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
        out += field;
        return;
    }
    out += '"';
    for (char c : field) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

void appendCsvRow(std::string& out, const Reading& r, std::string_view port, std::string_view time)
{
    appendCsvField(out, time);
    out += ',';
    appendCsvField(out, port);
    out += ',';
    if (const auto value = r.value())
        out += value->shortest();
    out += ',';
    if (r.unit)
        out += unitName(*r.unit);
    out += ',';
    out += truth(r.net);
    out += ',';
    out += truth(r.stable());
    out += ',';
    out += truth(r.overload);
    out += ',';
    if (r.tare)
        out += r.tare->shortest();
    out += ',';
    if (r.checksumOk)
        out += truth(*r.checksumOk);
    out += ',';
    if (r.error)
        appendCsvField(out, displayText(*r.error));
    out += "\r\n";
}

void appendPlainHeader(std::string& out, std::string_view time, std::string_view port)
{
    out += time;
    if (!time.empty() && !port.empty())
        out += ' ';
    out += port;
    out += '\n';
}

std::string countsText(const PortCounts& c)
{
    return "frames " + std::to_string(c.frames) + ", bad checksum " + std::to_string(c.badChecksums)
           + ", failed batches " + std::to_string(c.failed) + ", bytes skipped " + std::to_string(c.skipped)
           + ", reconnects " + std::to_string(c.reconnects) + ", stale periods " + std::to_string(c.stalePeriods);
}

}  // namespace p03
