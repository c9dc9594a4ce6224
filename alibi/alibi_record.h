#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One weighing as the alibi log keeps it: enough to show later which weight was taken, when, from
// which scale, from which bytes, and by which program. The log stores every field in a column of
// the same name (alibi_log.h has the table) and chains it; nothing here is computed by the log
// except the number, the hashes and the time's text.
namespace p03::alibi {

// Whether the frames the weight was read from carried a checksum byte, and whether it matched.
enum class Checksum { Ok, Bad, None };

struct Record {
    // When the weighing was taken (the last frame it was read from arrived); kept in UTC to the
    // millisecond, so that records from processes with different TZ sort as they happened.
    std::chrono::system_clock::time_point time;
    // Who took it: the PC or service (a host name, listen's --mqtt-gateway), the port as it was
    // given (/dev/ttyUSB0, tcp://10.0.0.7:4001, COM3) and its stable name where the system has
    // one (/dev/serial/by-id/...), else empty.
    std::string gateway, port, portName;
    // The weights as decimal text with a point and the indicator's digits ("12.340", "-0.50"):
    // text, so that a weight is kept exactly as the scale sent it, never rounded through a
    // binary fraction. Nothing where the scale sent none (no tare field, an overload's gross).
    std::optional<std::string> gross, tare, net;
    std::string unit;  // "kg", "g", "lb", "t"; empty when the indicator names none and none was set
    // The frame's flags that were on, joined by commas, by the names and in the order the JSON
    // record of a reading gives them (reading_record.h): "net,negative,overload,motion,auto_zero"
    // (zero_not_captured in the standard dialect), "print_key", "expanded". Empty when none was.
    std::string flags;
    // The frames the weighing was taken from, each one's bytes exactly as they came, in the
    // column's form (framesColumn below), so that each frame keeps where it begins and ends.
    std::string frames;
    Checksum checksum = Checksum::None;
    // The program that took it: its name, version and the SHA-256 of its files (identification.h).
    std::string program;
};

// A record as the log holds it: its number (1, 2, ... in the order appended), and the chain's two
// hashes, each 64 hex digits: the record before it (zeros before the first) and its own, which
// covers the number, every field and the hash before it.
struct Entry {
    std::int64_t number = 0;
    Record record;
    std::string previousHash, hash;
};

// The frames column: each frame, oldest first, as the count of its bytes in two bytes
// (big-endian) followed by its bytes. A frame's checksum byte can be any byte, a 2 or a CR among
// them, so frames simply put one after another could not be told apart again.
template <class Frames>
std::string framesColumn(const Frames& frames)
{
    std::string out;
    for (const std::string& frame : frames) {
        // A frame is never near this long; one that were would be cut, never let to shift the rest.
        const std::size_t size = std::min<std::size_t>(frame.size(), 0xffff);
        out += static_cast<char>(size >> 8);
        out += static_cast<char>(size & 0xff);
        out.append(frame, 0, size);
    }
    return out;
}
// The frames of a column; nothing when it is not in that form (a record made by hand).
inline std::optional<std::vector<std::string>> framesOfColumn(std::string_view column)
{
    std::vector<std::string> frames;
    while (!column.empty()) {
        if (column.size() < 2)
            return std::nullopt;
        const std::size_t size = static_cast<std::size_t>(static_cast<unsigned char>(column[0])) << 8
                                 | static_cast<unsigned char>(column[1]);
        if (column.size() - 2 < size)
            return std::nullopt;
        frames.emplace_back(column.substr(2, size));
        column.remove_prefix(2 + size);
    }
    return frames;
}

const char* checksumName(Checksum checksum);  // "ok", "bad", "none"
std::optional<Checksum> checksumFromName(const std::string& name);

// The time as the log's time column holds it: "2027-01-03T16:54:50.123Z".
std::string utcText(std::chrono::system_clock::time_point time);
std::optional<std::chrono::system_clock::time_point> fromUtcText(const std::string& text);

}  // namespace p03::alibi
