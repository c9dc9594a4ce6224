#pragma once

#include "reading.h"
#include "receive_logic.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

// What `p03 listen` writes beyond the listing decode prints, each made from a Reading: the time of
// a frame, JSON records with the frame's numbers, CSV rows, the records of a port that fell
// silent, and a port's counts. Pure: the caller gives the time and the port as texts.
namespace p03 {

// A time as RFC 3339 with milliseconds and its offset from UTC: 2026-12-15T17:40:01.123-03:00.
std::string rfc3339(std::chrono::system_clock::time_point time, int utcOffsetSeconds);
// The same in this process's local time (TZ).
std::string localRfc3339(std::chrono::system_clock::time_point time);

// --json: the batch exactly as decode writes it, then what listen adds: "value" and "tare_value"
// as JSON numbers (sign and decimals applied; null when the field is no number, or there is no
// tare), "stable", the classic frame's "unit" and "checksum_ok" (the standard frame has them
// already; the unit null when none is known, the verdict null when no checksum byte could be
// told), "port" and "time".
void appendListenJson(std::string& out, const DecodedBatch& batch, const Reading& reading, std::string_view port,
                      std::string_view time);

// A port that fell silent (stale) or talks again: {"port":…,"time":…,"stale":true}.
void appendStaleJson(std::string& out, std::string_view port, std::string_view time, bool stale);

// --format csv: one header line, then one row per frame, quoted as RFC 4180 says (a field with a
// comma, a quote or a line break goes in quotes, its quotes doubled; lines end in CR LF). Empty
// fields for what a frame does not have; the error in the terminal-safe form of the listing.
inline constexpr std::string_view kCsvHeader = "time,port,value,unit,net,stable,overload,tare,checksum_ok,error\r\n";
void appendCsvRow(std::string& out, const Reading& reading, std::string_view port, std::string_view time);
void appendCsvField(std::string& out, std::string_view field);

// The line in front of a batch of the plain output: the time (--timestamps) and the port (when
// several are read), as many of them as are not empty.
void appendPlainHeader(std::string& out, std::string_view time, std::string_view port);

// What one port met while it was read.
struct PortCounts {
    std::uint64_t frames = 0;       // batches read, failed ones included
    std::uint64_t badChecksums = 0; // frames whose checksum byte was wrong
    std::uint64_t failed = 0;       // batches whose weight could not be read
    std::uint64_t skipped = 0;      // bytes that made no frame
    std::uint64_t reconnects = 0;
    std::uint64_t stalePeriods = 0;
};
// "frames 120, bad checksum 1, failed batches 0, bytes skipped 7, reconnects 2, stale periods 1"
std::string countsText(const PortCounts& counts);

}  // namespace p03
