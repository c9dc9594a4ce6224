// Every reader cuts frames with one FrameCutter: the classic reader, the standard reader and the one
// that finds the dialect by itself must agree on every stream the writers make, however the line
// splits it and wherever it pauses.
#include "dialect_guess.h"
#include "dialect_reader.h"
#include "frame_builder.h"
#include "frame_cutter.h"
#include "p03_frame.h"
#include "p03_text.h"
#include "reading.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace p03;

namespace {

// What a reader made of a stream: each frame's weight and tare fields with its checksum's
// verdict, each frame's bytes as the batch says they came, and the bytes it skipped.
struct Seen {
    std::vector<std::string> frames;
    std::vector<std::string> bytes;
    std::uint64_t skipped = 0;
    bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Seen& s)
{
    for (const auto& f : s.frames)
        os << "[" << f << "] ";
    for (const auto& b : s.bytes)
        os << "<" << hexBytes(b) << "> ";
    return os << "skipped " << s.skipped;
}

std::string verdictName(std::optional<bool> ok)
{
    return !ok ? "none" : *ok ? "ok" : "wrong";
}

// A pause long enough for every reader to take the line for quiet.
constexpr std::uint64_t kPause = 2 * kChecksumWaitMicros;

// The stream in deliveries cut at `cuts`, each `gaps[i]` microseconds after the one before; at the
// end the line is quiet.
template <class Reader>
Seen read(Reader& reader, const std::string& stream, const std::vector<std::size_t>& cuts,
          const std::vector<std::uint64_t>& gaps)
{
    Seen seen;
    const ReceiveLogic::BatchSink sink = [&](const DecodedBatch& b) {
        seen.frames.push_back(b.Peso + "|" + b.Tara + "|" + verdictName(makeReading(b).checksumOk));
        seen.bytes.push_back(b.frame);
    };
    std::uint64_t t = 1000000;
    std::size_t from = 0;
    for (std::size_t i = 0; i <= cuts.size(); ++i) {
        const std::size_t to = i < cuts.size() ? cuts[i] : stream.size();
        if (i > 0)
            t += gaps[i - 1];
        reader.receiveAt(t, stream.data() + from, static_cast<std::uint32_t>(to - from), sink);
        from = to;
    }
    reader.quietUntil(t + 10 * kChecksumWaitMicros, sink);
    seen.skipped = reader.skipped();
    return seen;
}

// The readers as the tools build them: a named dialect (counting the classic logic's drops, as
// listen does), the other dialect's reader, and the one that finds the dialect.
struct Readers {
    explicit Readers(Dialect d)
        : own(d, ","), other(d == Dialect::Classic ? Dialect::Standard : Dialect::Classic, ","), chooser(",")
    {
        own.setCountClassicDrops(true);
        other.setCountClassicDrops(true);
    }
    DialectReader own, other;
    AutoDialectReader chooser;
};

// Only the fields: what the reader of the other dialect must find too.
std::vector<std::string> fieldsOnly(const Seen& s)
{
    std::vector<std::string> out;
    for (const auto& f : s.frames)
        out.push_back(f.substr(0, f.rfind('|')));
    return out;
}

struct Kind {
    const char* name;
    Dialect dialect;
    std::function<void(FrameChoices&)> choose;
    // Three frames of the kind, each with weight and tare of its own so that a frame lost,
    // doubled or read from the wrong place shows.
    std::vector<std::pair<const char*, const char*>> fields;
};

const std::vector<std::pair<const char*, const char*>> kThree = {{"012,34", "000000"}, {"000,05", "001,00"}, {"987,65", "000,50"}};

std::vector<Kind> kinds()
{
    auto all = [](FrameChoices& c) {
        c.swaParity = c.net = c.negative = c.overload = c.motion = c.autoZero = c.swbParity = true;
        c.printKey = c.expanded = c.swcParity = true;
        c.display = 5, c.increment = 2;
    };
    return {
        {"classic, start values", Dialect::Classic, [](FrameChoices&) {}, kThree},
        {"classic, checksum", Dialect::Classic, [](FrameChoices& c) { c.checksum = true; }, kThree},
        {"classic, every flag, checksum", Dialect::Classic, [&](FrameChoices& c) { all(c), c.checksum = true; }, kThree},
        {"classic, blank tare", Dialect::Classic, [](FrameChoices& c) { c.tare = "      "; },
         {{"012,34", "      "}, {"000,05", "      "}, {"987,65", "      "}}},
        {"classic, blank zeros", Dialect::Classic, [](FrameChoices& c) { c.blankZeros = true; }, kThree},
        {"classic, blank zeros, checksum", Dialect::Classic, [](FrameChoices& c) { c.blankZeros = c.checksum = true; }, kThree},
        // The classic checksum of these is 2, then 13, then an ordinary byte.
        {"classic, checksums 2 and 13", Dialect::Classic, [](FrameChoices& c) { c.net = c.checksum = true; },
         {{"012,34", "000098"}, {"012,34", "000109"}, {"012,34", "000000"}}},
        {"standard, no checksum", Dialect::Standard, [](FrameChoices&) {}, kThree},
        {"standard, checksum", Dialect::Standard, [](FrameChoices& c) { c.checksum = true; }, kThree},
        {"standard, every flag, checksum", Dialect::Standard, [&](FrameChoices& c) { all(c), c.checksum = true; }, kThree},
        {"standard, short frame, checksum", Dialect::Standard, [](FrameChoices& c) { c.checksum = true; },
         {{"012,34", ""}, {"000,05", ""}, {"987,65", ""}}},
        {"standard, short frame", Dialect::Standard, [](FrameChoices&) {}, {{"012,34", ""}, {"000,05", ""}, {"987,65", ""}}},
        {"standard, blank zeros, checksum", Dialect::Standard, [](FrameChoices& c) { c.blankZeros = c.checksum = true; },
         kThree},
        {"standard, lb, x 100", Dialect::Standard, [](FrameChoices& c) { c.unit = Unit::Lb, c.display = 7; }, kThree},
        // The standard checksum of these is 2, then 13, then an ordinary byte.
        {"standard, checksums 2 and 13", Dialect::Standard, [](FrameChoices& c) { c.checksum = true; },
         {{"8987,99", "000100"}, {"5654,98", "000100"}, {"012,34", "000000"}}},
    };
}

}  // namespace

// Longer than the others: one table of every kind of frame, and the one set of checks every split
// and pause of it gets, kept together.
TEST(FrameCutting, EveryReaderAgreesOnEveryStreamTheWritersMakeWhereverItIsCutOrPauses)
{
    for (const Kind& kind : kinds()) {
        SCOPED_TRACE(kind.name);
        std::string stream;
        std::vector<std::string> frames;
        for (const auto& [weight, tare] : kind.fields) {
            FrameChoices c;
            kind.choose(c);
            c.weight = weight;
            c.tare = tare;
            frames.push_back(buildFrame(c, kind.dialect));
            stream += frames.back();
        }
        const FramingRules& rules = kind.dialect == Dialect::Classic ? kClassicFraming : kStandardFraming;
        // Where each frame's CR ends, and whether a checksum byte follows it.
        std::vector<std::size_t> crEnds;
        std::vector<bool> summed;
        std::size_t at = 0;
        for (const auto& f : frames) {
            const std::size_t cr = f.find('\r', 4);
            ASSERT_NE(cr, std::string::npos);
            summed.push_back(f.size() == cr + 2);
            // A frame without a checksum whose checksum would be 2 cannot be told, at a pause
            // behind the next STX, from one with it: these frames are chosen so that none is.
            if (!summed.back()) {
                ASSERT_FALSE(rules.checksumHolds(f, STX)) << f;
            }
            crEnds.push_back(at + cr + 1);
            at += f.size();
        }

        Readers whole(kind.dialect);
        const Seen expectedWhole = read(whole.own, stream, {}, {});
        ASSERT_EQ(expectedWhole.frames.size(), 3u) << expectedWhole;
        EXPECT_EQ(expectedWhole.bytes, frames) << expectedWhole;  // each frame whole, as written
        EXPECT_EQ(expectedWhole.skipped, 0u);
        EXPECT_EQ(read(whole.chooser, stream, {}, {}), expectedWhole);
        const auto fields = fieldsOnly(expectedWhole);
        EXPECT_EQ(fieldsOnly(read(whole.other, stream, {}, {})), fields);

        for (std::size_t cut = 1; cut < stream.size(); ++cut) {
            for (bool pause : {false, true}) {
                SCOPED_TRACE("cut at " + std::to_string(cut) + (pause ? ", a pause there" : ""));
                // A pause between a CR and its checksum byte makes it a frame without one, and
                // the checksum, late, is skipped. The classic logic strips a byte of 2 or 13
                // wherever it stands, without counting it, and drops what it gathered only at
                // the next STX: the last frame's late checksum is still gathered at the end.
                // Anywhere else a pause changes nothing.
                Seen expected = expectedWhole;
                for (std::size_t i = 0; i < frames.size(); ++i) {
                    if (!pause || cut != crEnds[i] || !summed[i])
                        continue;
                    auto& f = expected.frames[i];
                    f = f.substr(0, f.rfind('|')) + "|none";
                    expected.bytes[i] = frames[i].substr(0, frames[i].size() - 1);
                    const bool classic = kind.dialect == Dialect::Classic;
                    const bool uncounted = classic && (isRemovedCode(frames[i].back()) || i + 1 == frames.size());
                    expected.skipped += uncounted ? 0 : 1;
                }
                Readers readers(kind.dialect);
                const std::vector<std::uint64_t> gap = {pause ? kPause : 0};
                EXPECT_EQ(read(readers.own, stream, {cut}, gap), expected);
                EXPECT_EQ(read(readers.chooser, stream, {cut}, gap), expected);
                EXPECT_EQ(fieldsOnly(read(readers.other, stream, {cut}, gap)), fields);
            }
        }

        // Byte by byte, a millisecond apart, as a slow line is read.
        std::vector<std::size_t> cuts;
        for (std::size_t i = 1; i < stream.size(); ++i)
            cuts.push_back(i);
        const std::vector<std::uint64_t> gaps(cuts.size(), 1000);
        Readers bytes(kind.dialect);
        EXPECT_EQ(read(bytes.own, stream, cuts, gaps), expectedWhole);
        EXPECT_EQ(read(bytes.chooser, stream, cuts, gaps), expectedWhole);
        EXPECT_EQ(fieldsOnly(read(bytes.other, stream, cuts, gaps)), fields);
    }
}

// A byte of 2 behind a CR on a quiet line: the frame's checksum when it holds, the next frame's
// STX when it does not, and an STX all the same should a status byte follow one that held.
TEST(FrameCutting, ATwoBehindACrOnAQuietLine)
{
    FrameChoices c;
    c.checksum = true;
    c.weight = "8987,99";
    c.tare = "000100";
    const std::string withTwo = buildFrame(c, Dialect::Standard);
    ASSERT_EQ(withTwo.back(), STX);
    c.checksum = false;
    c.weight = "012,34";
    c.tare = "000000";
    const std::string next = buildFrame(c, Dialect::Standard);

    struct Case {
        const char* name;
        std::vector<std::string> deliveries;  // each after a pause
        std::vector<std::string> frames;      // as handed over, from STX on
        std::uint64_t skipped;
    } const cases[] = {
        {"the checksum, then quiet", {withTwo}, {withTwo}, 0},
        {"the checksum, quiet, the next frame", {withTwo, next}, {withTwo, next}, 0},
        {"the next STX, quiet, its frame", {next + "\x02", next.substr(1)}, {next, next}, 0},
        // What holds is taken for the checksum; the status byte behind it shows it began a frame.
        {"a 2 that holds, quiet, a frame's status bytes", {withTwo, next.substr(1)}, {withTwo, next}, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        FrameCutter cutter(kStandardFraming);
        std::vector<std::string> got;
        auto sink = [&](const CutFrame& f) { got.emplace_back(f.bytes); };
        for (const auto& d : k.deliveries) {
            cutter.take(d, sink);
            cutter.settle(sink);
        }
        EXPECT_EQ(got, k.frames);
        EXPECT_EQ(cutter.skipped(), k.skipped);
        EXPECT_EQ(cutter.held(), 0u);
    }
}

// A line without checksums is read at each CR, not at the next frame; one that then switches to
// checksums is waited on again from its second frame on.
TEST(FrameCutting, ALineWithoutChecksumsIsNotWaitedOn)
{
    FrameChoices c;
    c.weight = "012,34";
    const std::string bare = buildFrame(c, Dialect::Standard);
    c.checksum = true;
    const std::string summed = buildFrame(c, Dialect::Standard);

    FrameCutter cutter(kStandardFraming);
    std::vector<std::string> got;
    auto sink = [&](const CutFrame& f) { got.emplace_back(f.bytes); };
    cutter.take(bare + bare, sink);
    // The first frame told that this line has no checksum: the second went at its CR.
    EXPECT_EQ(got, std::vector<std::string>({bare, bare}));
    EXPECT_FALSE(cutter.awaitingChecksum());
    // The line switches: the checksum of the frame whose CR ended a delivery comes too late, and
    // is skipped; the next frame waits for its own.
    cutter.take(summed.substr(0, summed.size() - 1), sink);
    cutter.take(summed.substr(summed.size() - 1), sink);
    cutter.take(summed.substr(0, summed.size() - 1), sink);
    EXPECT_TRUE(cutter.awaitingChecksum());
    cutter.take(summed.substr(summed.size() - 1), sink);
    EXPECT_EQ(got, std::vector<std::string>({bare, bare, bare, summed}));
    EXPECT_EQ(cutter.skipped(), 1u);
}

// A line in break reads as NUL bytes for as long as it lasts; the classic reader strips them, but
// a frame full of them is not held without end: the gate lets them go to its logic.
TEST(FrameCutting, AFrameOfStrippedCodesIsNotHeldWithoutEnd)
{
    ClassicFrameGate gate;
    std::string passed;
    const std::string flood = "\x02\x2c" + std::string(1000, '\0');
    gate.take(flood, passed);
    EXPECT_GE(passed.size(), flood.size() - FrameCutter::kMaxFrameBytes);
    EXPECT_LE(gate.heldKept(), 2u);
}

// The classic logic makes a batch of any 15 characters it gathers, from a frame or not: only a
// batch read from a frame the cutter found carries bytes, and those are its frame's alone, never
// those of a frame cut short before it.
TEST(FrameCutting, AClassicBatchCarriesTheBytesOfItsOwnFrameOnly)
{
    FrameChoices c;
    c.checksum = true;
    const std::string frame = buildFrame(c, Dialect::Classic);
    const std::string stream = std::string(19, '0') + frame.substr(0, 8) + frame + frame;
    for (bool byteByByte : {false, true}) {
        SCOPED_TRACE(byteByByte ? "byte by byte" : "at once");
        std::vector<std::size_t> cuts;
        for (std::size_t i = 1; byteByByte && i < stream.size(); ++i)
            cuts.push_back(i);
        DialectReader reader(Dialect::Classic, ",");
        const Seen seen = read(reader, stream, cuts, std::vector<std::uint64_t>(cuts.size(), 1000));
        EXPECT_EQ(seen.bytes, std::vector<std::string>({"", frame, frame})) << seen;
    }
}
