/*
 * Formats text for output without writing it anywhere: the two append functions add one line,
 * newline included, to the caller's string, while countsText returns a new string without a
 * newline.
 */
#include "listen_records.h"

namespace p03 {

void appendStaleJson(std::string& out, std::string_view port, std::string_view time, bool stale)
{
    out += "{\"port\":";
    appendJsonText(out, port);
    out += ",\"time\":";
    appendJsonText(out, time);
    out += stale ? ",\"stale\":true}\n" : ",\"stale\":false}\n";
}

void appendPlainHeader(std::string& out, std::string_view time, std::string_view port)
{
    out += time;
    // The space only parts two texts; with both empty, a bare newline is still appended.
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
