// The frame cutter every reader shares, fed random bytes in deliveries of random sizes with the
// line falling quiet at random moments, under the rules of each dialect; and the classic reader's
// gate over it, which must pass on every byte once, in order.
#include "dialect_reader.h"
#include "frame_cutter.h"
#include "fuzz_support.h"

#include <string>
#include <vector>

using namespace p03fuzz;

namespace {

std::uint32_t nextRandom(std::uint32_t& state)
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

unsigned low7(char c)
{
    return static_cast<unsigned char>(c) & 0x7Fu;
}

// What holds for every frame handed over, whatever bytes made it: an STX, a payload of a frame's
// length under the dialect's count with no framing byte in it, a CR, and at most one byte more.
void checkFrame(const p03::CutFrame& f, bool classicCount)
{
    const std::string bytes(f.bytes);
    P03_CHECK(bytes.size() >= 11, hex(bytes));
    P03_CHECK(low7(bytes.front()) == 2, hex(bytes));
    const std::size_t crAt = bytes.size() - (f.withChecksum ? 2 : 1);
    P03_CHECK(low7(bytes[crAt]) == 13, hex(bytes));
    std::size_t payload = 0;
    for (std::size_t i = 1; i < crAt; ++i) {
        P03_CHECK(low7(bytes[i]) != 2 && low7(bytes[i]) != 13, hex(bytes));
        payload += classicCount && isRemovedCode(bytes[i]) ? 0 : 1;
    }
    P03_CHECK(payload == 9 || payload == 15, hex(bytes));
    P03_CHECK(bytes.size() <= p03::FrameCutter::kMaxFrameBytes + 2, hex(bytes));
}

}  // namespace

// Input: mode (bits 0-1: the rules, classic / standard / either; bits 2-4: how often the line
// falls quiet, never to after every delivery), four bytes of chunking seed, then the stream.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Input in(data, size);
    const std::uint8_t mode = in.byte();
    std::uint32_t state = in.u32() | 1u;
    const std::string stream = in.rest();
    const p03::FramingRules* rules[] = {&p03::kClassicFraming, &p03::kStandardFraming, &p03::kEitherFraming,
                                        &p03::kStandardFraming};
    const bool classicCount = (mode & 3) == 0;
    const unsigned quietEvery = (mode >> 2) & 7;

    p03::FrameCutter cutter(*rules[mode & 3]);
    p03::ClassicFrameGate gate;
    std::string passed;
    std::size_t frameBytes = 0, frames = 0;
    auto sink = [&](const p03::CutFrame& f) {
        checkFrame(f, classicCount);
        frameBytes += f.bytes.size();
        ++frames;
    };
    for (std::size_t pos = 0; pos < stream.size();) {
        const std::size_t n = std::min<std::size_t>(stream.size() - pos, 1 + nextRandom(state) % 32);
        const std::string_view delivery(stream.data() + pos, n);
        cutter.take(delivery, sink);
        gate.take(delivery, passed);
        pos += n;
        if (quietEvery != 0 && nextRandom(state) % quietEvery == 0) {
            cutter.settle(sink);
            gate.release(passed);
        }
        // Nothing piles up, whatever the line sends.
        P03_CHECK(cutter.held() <= p03::FrameCutter::kMaxFrameBytes + 2, std::to_string(cutter.held()));
        // Every byte taken is in a frame, skipped or held; a byte of 2 may be both a frame's
        // checksum and the next frame's STX.
        const std::uint64_t accounted = cutter.skipped() + frameBytes + cutter.held();
        P03_CHECK(accounted >= pos && accounted <= pos + frames, hex(stream.substr(0, pos)));
    }
    gate.release(passed);
    P03_CHECK(passed == stream, hex(stream) + " passed as " + hex(passed));
    return 0;
}
