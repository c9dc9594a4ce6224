#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

// Frames broken on purpose, to see how a reader copes: what `p03 send --fault` does to a frame.
namespace p03 {

enum class FaultKind { Checksum, Truncate, Noise, NoStx, Split, Parity };
inline constexpr const char* kFaultNames[] = {"checksum", "truncate", "noise", "no-stx", "split", "parity"};

// The two writes of a split frame are this far apart: long enough for any reader to see two reads.
inline constexpr int kSplitGapMs = 30;
// Noise is one to this many bytes in front of the frame.
inline constexpr int kMaxNoiseBytes = 8;

class FaultSet {
public:
    // "noise,split"; nothing when a name is no kind, with the offending name in badName.
    static std::optional<FaultSet> parse(std::string_view list, std::string& badName);
    bool has(FaultKind kind) const { return (m_bits & bit(kind)) != 0; }
    bool empty() const { return m_bits == 0; }
    void add(FaultKind kind) { m_bits |= bit(kind); }

private:
    static unsigned bit(FaultKind kind) { return 1u << static_cast<unsigned>(kind); }
    unsigned m_bits = 0;
};

struct FaultedFrame {
    std::vector<std::string> writes;  // in order, kSplitGapMs apart
    std::string description;          // what was done, "wrong checksum 2c (right: 2b); no STX"
    // The byte to go with its parity bit wrong, which only a serial port can do: which write, and
    // where in it.
    struct Place {
        std::size_t write = 0;
        std::size_t byte = 0;
        bool operator==(const Place&) const = default;
    };
    std::optional<Place> wrongParity;
};

// Applies the faults to frames, in this order: a wrong checksum byte, no STX, the frame cut after
// a random byte, random noise in front, a random byte to go with a wrong parity bit, the bytes
// split in two writes at a random place. The same
// seed gives the same choices. On a 7-bit line no byte it makes has bit 7 set, and no noise byte
// is an STX, whatever bit 7 holds (a reader that ignores bit 7 would take it for one).
class FaultInjector {
public:
    FaultInjector(FaultSet faults, std::uint32_t seed, bool sevenBitLine);

    // hasChecksum: the frame's last byte is its checksum (the checksum fault needs one).
    FaultedFrame apply(const std::string& frame, bool hasChecksum);

private:
    std::uint32_t below(std::uint32_t n) { return m_random() % n; }

    FaultSet m_faults;
    std::mt19937 m_random;  // the same sequence for a seed on every system
    bool m_sevenBit;
};

}  // namespace p03
