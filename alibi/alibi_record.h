#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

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
    std::string frames;  // the bytes of the frames the weighing was taken from, exactly as they came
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

const char* checksumName(Checksum checksum);  // "ok", "bad", "none"
std::optional<Checksum> checksumFromName(const std::string& name);

// The time as the log's time column holds it: "2027-01-03T16:54:50.123Z".
std::string utcText(std::chrono::system_clock::time_point time);
std::optional<std::chrono::system_clock::time_point> fromUtcText(const std::string& text);

}  // namespace p03::alibi
