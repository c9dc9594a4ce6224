#pragma once

#include "reading_record.h"

#include <cstdint>
#include <string>
#include <string_view>

// What `p03 listen` writes beside the records of its readings (reading_record.h): the records of a
// port that fell silent, the line in front of a plain batch, and a port's counts. Pure: the
// caller gives the time and the port as texts.
namespace p03 {

// A port that fell silent (stale) or talks again: {"port":…,"time":…,"stale":true}.
void appendStaleJson(std::string& out, std::string_view port, std::string_view time, bool stale);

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
