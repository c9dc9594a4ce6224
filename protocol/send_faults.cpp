/*
 * Damages a copy of a frame in the ways a FaultSet names, and describes in words what was done.
 * FaultSet::parse builds the set from a comma-separated list; apply works through the faults in a
 * fixed order, each on the bytes the one before left. Checksum and STX come first, while they are
 * still the last and first bytes. Parity and split come last, because they mark and divide the
 * finished bytes.
 */
#include "send_faults.h"

#include "p03_frame.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace p03 {

namespace {

std::string hexByte(unsigned char b)
{
    char text[3];
    std::snprintf(text, sizeof text, "%02x", b);
    return text;
}

void append(std::string& description, const std::string& what)
{
    if (!description.empty())
        description += "; ";
    description += what;
}

}  // namespace

// Names must match exactly, with no spaces around the commas. A name's index in kFaultNames
// becomes its FaultKind, so the two must keep the same order.
std::optional<FaultSet> FaultSet::parse(std::string_view list, std::string& badName)
{
    FaultSet set;
    for (;;) {
        const std::size_t comma = list.find(',');
        const std::string_view name = list.substr(0, comma);
        const auto kind = std::find(std::begin(kFaultNames), std::end(kFaultNames), name);
        if (kind == std::end(kFaultNames)) {
            badName = name;
            return std::nullopt;
        }
        set.add(static_cast<FaultKind>(kind - std::begin(kFaultNames)));
        if (comma == std::string_view::npos)
            return set;
        list.remove_prefix(comma + 1);
    }
}

FaultInjector::FaultInjector(FaultSet faults, std::uint32_t seed, bool sevenBitLine)
    : m_faults(faults)
    , m_random(seed)
    , m_sevenBit(sevenBitLine)
{
}

FaultedFrame FaultInjector::apply(const std::string& frame, bool hasChecksum)
{
    std::string bytes = frame;
    std::string description;

    if (m_faults.has(FaultKind::Checksum) && hasChecksum && !bytes.empty()) {
        // Flipping some of the low 7 bits always changes the byte and never sets bit 7.
        const auto right = static_cast<unsigned char>(bytes.back());
        const auto wrong = static_cast<unsigned char>(right ^ (1 + below(127)));
        bytes.back() = static_cast<char>(wrong);
        append(description, "wrong checksum " + hexByte(wrong) + " (right: " + hexByte(right) + ")");
    }
    if (m_faults.has(FaultKind::NoStx) && !bytes.empty() && bytes.front() == STX) {
        bytes.erase(0, 1);
        append(description, "no STX");
    }
    if (m_faults.has(FaultKind::Truncate) && bytes.size() >= 2) {
        // Keeps 1 to size - 1 bytes, so something stays and something goes: of 17 bytes, 1 to 16.
        const std::size_t keep = 1 + below(static_cast<std::uint32_t>(bytes.size() - 1));
        append(description, "cut after byte " + std::to_string(keep) + " of " + std::to_string(bytes.size()));
        bytes.resize(keep);
    }
    if (m_faults.has(FaultKind::Noise)) {
        const int count = 1 + static_cast<int>(below(kMaxNoiseBytes));
        const std::uint32_t values = m_sevenBit ? 128 : 256;
        std::string noise;
        std::string shown;
        while (static_cast<int>(noise.size()) < count) {
            const auto b = static_cast<unsigned char>(below(values));
            // Draws again for a byte whose low seven bits are STX, such as 0x82, since an STX
            // starts a new batch in the reader. The count is still met, because the loop goes by
            // noise.size().
            if ((b & 0x7F) == STX)
                continue;
            noise.push_back(static_cast<char>(b));
            shown += (shown.empty() ? "" : " ") + hexByte(b);
        }
        bytes.insert(0, noise);
        append(description, std::to_string(count) + " noise byte" + (count == 1 ? "" : "s") + " before it (" + shown + ")");
    }

    FaultedFrame out;
    std::optional<std::size_t> wrongParity;
    if (m_faults.has(FaultKind::Parity) && !bytes.empty()) {
        // Chosen after the noise went in, so a noise byte can be hit too. The byte itself stays as
        // it is; only its place is passed on, counted from 0 here and from 1 in the description.
        wrongParity = below(static_cast<std::uint32_t>(bytes.size()));
        append(description, "wrong parity bit on byte " + std::to_string(*wrongParity + 1) + " of "
                                + std::to_string(bytes.size()) + " ("
                                + hexByte(static_cast<unsigned char>(bytes[*wrongParity])) + ")");
    }
    if (m_faults.has(FaultKind::Split) && bytes.size() >= 2) {
        const std::size_t first = 1 + below(static_cast<std::uint32_t>(bytes.size() - 1));
        append(description, "split after byte " + std::to_string(first) + " of " + std::to_string(bytes.size()) + ", "
                                + std::to_string(kSplitGapMs) + " ms apart");
        out.writes = {bytes.substr(0, first), bytes.substr(first)};
        // Turns the place in the whole into a write and an offset within it: with a split after 7
        // bytes, index 9 becomes write 1, offset 2.
        if (wrongParity)
            out.wrongParity = *wrongParity < first ? FaultedFrame::Place{0, *wrongParity}
                                                   : FaultedFrame::Place{1, *wrongParity - first};
    } else {
        out.writes = {bytes};
        if (wrongParity)
            out.wrongParity = FaultedFrame::Place{0, *wrongParity};
    }
    out.description = std::move(description);
    return out;
}

}  // namespace p03
