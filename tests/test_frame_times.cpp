// When each frame's last byte came, as the readers tell a caller that stamps frames with their
// time, and the bytes the classic reader drops, counted without changing its batches.
#include "dialect_guess.h"
#include "dialect_reader.h"
#include "reading.h"
#include "worked_frame.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

using namespace p03;
using namespace std::string_literals;

namespace {

// The indicators' documented frame without its checksum byte.
const std::string kNoChecksum = kNetMinus1500.substr(0, 17);

struct Delivery {
    std::uint64_t micros;
    std::string bytes;
};

// The time each batch is stamped with, and its weight, in order.
struct Stamped {
    std::uint64_t micros;
    std::string weight;
    bool operator==(const Stamped&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Stamped& s)
{
    return os << s.weight << " @" << s.micros;
}

template <class Reader>
std::vector<Stamped> stamps(Reader& reader, const std::vector<Delivery>& deliveries, std::uint64_t quietUntil)
{
    std::vector<Stamped> got;
    const ReceiveLogic::BatchSink sink = [&](const DecodedBatch& b) {
        got.push_back({reader.batchMicros(), b.pesoFormatado.value_or("?")});
    };
    for (const Delivery& d : deliveries)
        reader.receiveAt(d.micros, d.bytes.data(), static_cast<std::uint32_t>(d.bytes.size()), sink);
    reader.quietUntil(quietUntil, sink);
    return got;
}

}  // namespace

TEST(FrameTimes, EachFrameHasTheTimeOfTheDeliveryThatHeldItsLastByte)
{
    struct Case {
        const char* name;
        Dialect dialect;
        std::vector<Delivery> deliveries;
        std::uint64_t quietUntil;
        std::vector<Stamped> expected;
    } const cases[] = {
        {"a whole frame", Dialect::Standard, {{1000, kNetMinus1500}}, 1000, {{1000, "-1,5"}}},
        {"split, its checksum in the second", Dialect::Standard,
         {{1000, kNetMinus1500.substr(0, 9)}, {2000, kNetMinus1500.substr(9)}}, 2000, {{2000, "-1,5"}}},
        {"the checksum byte alone", Dialect::Standard, {{1000, kNoChecksum}, {2000, "\x21"}}, 2000, {{2000, "-1,5"}}},
        // Without a checksum byte a frame ends at its CR, whatever tells the reader so later.
        {"no checksum, the line falls quiet", Dialect::Standard, {{1000, kNoChecksum}}, 200000, {{1000, "-1,5"}}},
        {"no checksum, the next frame soon", Dialect::Standard, {{1000, kNoChecksum}, {60000, kNoChecksum}}, 300000,
         {{1000, "-1,5"}, {60000, "-1,5"}}},
        {"no checksum, the next frame late", Dialect::Standard, {{1000, kNoChecksum}, {500000, kNoChecksum}}, 900000,
         {{1000, "-1,5"}, {500000, "-1,5"}}},
        {"no checksum, two frames in one delivery", Dialect::Standard, {{1000, kNoChecksum + kNoChecksum}}, 300000,
         {{1000, "-1,5"}, {1000, "-1,5"}}},
        {"classic, whole", Dialect::Classic, {{1000, kWorkedFrameWithChecksum}}, 1000, {{1000, "12,34"}}},
        // A classic frame waits for the byte after its CR too, so that its checksum byte goes with it.
        {"classic, split, no checksum", Dialect::Classic,
         {{1000, kWorkedFrame.substr(0, 5)}, {3000, kWorkedFrame.substr(5)}}, 200000, {{3000, "12,34"}}},
        {"classic, its checksum byte alone", Dialect::Classic, {{1000, kWorkedFrame}, {3000, "\xa0"}}, 3000,
         {{3000, "12,34"}}},
        {"classic, no checksum, the next frame late", Dialect::Classic,
         {{1000, kWorkedFrame}, {500000, kWorkedFrame}}, 900000, {{1000, "12,34"}, {500000, "12,34"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DialectReader reader(c.dialect, ",");
        EXPECT_EQ(stamps(reader, c.deliveries, c.quietUntil), c.expected);
    }
}

TEST(FrameTimes, ClassicFramesKeepTheirChecksumByteWhereverTheLineCutsThem)
{
    // The reader keeps a checksum byte only with the batch of its delivery: cut anywhere, the
    // frame still reaches it whole, and its verdict can be told.
    for (const std::string& checksum : {"\xa0"s, "\xa1"s}) {
        const std::string stream = kWorkedFrame + checksum + kWorkedFrame + checksum;
        for (std::size_t cut = 1; cut < stream.size(); ++cut) {
            SCOPED_TRACE(cut);
            DialectReader reader(Dialect::Classic, ",");
            std::vector<std::optional<bool>> verdicts;
            const ReceiveLogic::BatchSink sink = [&](const DecodedBatch& b) { verdicts.push_back(makeReading(b).checksumOk); };
            reader.receiveAt(1000, stream.data(), static_cast<std::uint32_t>(cut), sink);
            reader.receiveAt(2000, stream.data() + cut, static_cast<std::uint32_t>(stream.size() - cut), sink);
            reader.quietUntil(2000 + kChecksumWaitMicros, sink);
            EXPECT_EQ(verdicts, (std::vector<std::optional<bool>>(2, checksum == "\xa0")));
        }
    }
    // Once a frame has shown that the line sends none, the next ones go at their CR.
    DialectReader reader(Dialect::Classic, ",");
    EXPECT_EQ(stamps(reader, {{1000, kWorkedFrame}, {2000, kWorkedFrame}, {3000, kWorkedFrame}}, 3000),
              (std::vector<Stamped>{{1000, "12,34"}, {2000, "12,34"}, {3000, "12,34"}}));
}

TEST(FrameTimes, FramesHeldWhileTheDialectIsOpenKeepTheirOwnTimes)
{
    // Frames without checksum decide nothing until the byte after them: each is held, then handed
    // over later, with the time it came.
    AutoDialectReader reader(",");
    const auto got = stamps(reader, {{1000, kNoChecksum}, {60000, kNoChecksum}, {120000, kNetMinus1500}}, 400000);
    EXPECT_EQ(got, (std::vector<Stamped>{{1000, "-1,5"}, {60000, "-1,5"}, {120000, "-1,5"}}));
}

TEST(FrameTimes, TheClassicReadersDropsAreCountedAndItsBatchesStayTheSame)
{
    // Noise before a frame, a frame cut short by the next STX, a frame without its STX: every
    // delivery size gives the same batches counted or not. Every character the reader keeps (all
    // but the codes it strips) is in a batch, still gathered, or counted as dropped.
    const std::string cut = kWorkedFrame.substr(0, 6);
    const std::string stream = "xyz"s + kWorkedFrame + cut + kWorkedFrameWithChecksum + kWorkedFrame.substr(1) + "ab"
                               + kWorkedFrame;
    const auto kept = static_cast<std::uint64_t>(std::count_if(stream.begin(), stream.end(), [](char c) { return !isRemovedCode(c); }));
    for (std::size_t size = 1; size <= stream.size(); ++size) {
        SCOPED_TRACE(size);
        DialectReader plain(Dialect::Classic, ","), counting(Dialect::Classic, ",");
        counting.setCountClassicDrops(true);
        std::vector<std::string> plainBatches, countedBatches;
        std::uint64_t inBatches = 0;
        for (std::size_t at = 0; at < stream.size(); at += size) {
            const std::string d = stream.substr(at, size);
            const auto n = static_cast<std::uint32_t>(d.size());
            plain.receiveAt(at, d.data(), n, [&](const DecodedBatch& b) { plainBatches.push_back(b.received); });
            counting.receiveAt(at, d.data(), n, [&](const DecodedBatch& b) {
                countedBatches.push_back(b.received);
                inBatches += b.received.size();
            });
        }
        EXPECT_EQ(countedBatches, plainBatches);
        EXPECT_EQ(plain.skipped(), 0u);
        EXPECT_EQ(counting.skipped(), kept - inBatches - counting.unfinished());
        if (size == stream.size()) {
            // At once: "xyz" and the five characters of the cut frame; the frame without its STX
            // goes with the batch before it.
            EXPECT_EQ(counting.skipped(), 8u);
        }
    }
}
