// The capture format of `p03 listen --capture`, and deliveries read at their recorded times.
#include "capture_format.h"
#include "dialect_reader.h"
#include "worked_frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace p03;
using namespace std::string_literals;

namespace {

// One delivery as the tests compare it: its time in microseconds and its bytes. The defaulted
// operator== is what lets EXPECT_EQ compare whole vectors of records.
struct Record {
    std::uint64_t micros;
    std::string bytes;
    bool operator==(const Record&) const = default;
};

std::string captureOf(const std::vector<Record>& records)
{
    std::string out = captureHeader();
    for (const auto& r : records)
        appendCaptureRecord(out, r.micros, r.bytes);
    return out;
}

// Reads a capture handed over in pieces of `piece` bytes.
std::vector<Record> readBack(const std::string& capture, std::size_t piece, CaptureReader& reader)
{
    std::vector<Record> got;
    for (std::size_t pos = 0; pos < capture.size(); pos += piece) {
        const bool ok = reader.take(std::string_view(capture).substr(pos, piece), [&](std::uint64_t t, std::string_view b) {
            // The callback gets only a view, so the bytes are copied into a string that does not
            // depend on the reader's or the capture's storage.
            got.push_back({t, std::string(b)});
        });
        EXPECT_TRUE(ok) << reader.error();
    }
    return got;
}

// Every byte value, a delivery of none, times past 32 bits.
const std::vector<Record> kRecords = {
    {0, kWorkedFrameWithChecksum},
    {1, ""},
    {100000, "\x00\x02\r\xff"s},
    {0x1'2345'6789ull, std::string(300, '\x80')},
};

TEST(CaptureFormat, TheLayoutByteForByte)
{
    EXPECT_EQ(captureOf({{0x0102030405060708ull, "\x02" "AB"}}),
              "\x89P03CAP\n" "\x01\x00\x00\x00"                 // magic, version 1
              "\x08\x07\x06\x05\x04\x03\x02\x01" "\x03\x00\x00\x00"  // time, size
              "\x02" "AB"s);
    EXPECT_TRUE(isCapture(captureHeader()));
    EXPECT_FALSE(isCapture(kWorkedFrameWithChecksum));
    // Version 2 says when the capture started: 2027-01-03T12:00:00.250Z, and one before 1970.
    EXPECT_EQ(captureHeader(1798977600250000),
              "\x89P03CAP\n" "\x02\x00\x00\x00" "\x90\x60\xd2\x1c\x29\x64\x06\x00"s);
    EXPECT_EQ(captureHeader(-1), "\x89P03CAP\n" "\x02\x00\x00\x00" "\xff\xff\xff\xff\xff\xff\xff\xff"s);
}

TEST(CaptureFormat, TheStartOfAVersion2CaptureAndNoneOfVersion1)
{
    for (const std::optional<std::int64_t> start : {std::optional<std::int64_t>(), std::optional<std::int64_t>(1798977600250000),
                                                     std::optional<std::int64_t>(-5)}) {
        std::string capture = captureHeader(start);
        for (const auto& r : kRecords)
            appendCaptureRecord(capture, r.micros, r.bytes);
        for (std::size_t piece : {std::size_t(1), std::size_t(13), capture.size()}) {
            CaptureReader reader;
            EXPECT_EQ(readBack(capture, piece, reader), kRecords) << "pieces of " << piece;
            EXPECT_EQ(reader.startUnixMicros(), start);
            EXPECT_EQ(reader.headerSize(), start ? 20u : 12u);
        }
        // A header cut short says how long it would have been.
        CaptureReader cut;
        EXPECT_TRUE(cut.take(std::string_view(capture).substr(0, 15), [](std::uint64_t, std::string_view) {}));
        EXPECT_EQ(cut.cut(), start ? "its header (15 of its 20 bytes)" : "record 1 (3 bytes)");
    }
}

TEST(CaptureFormat, RecordsComeBackWhateverPiecesTheFileIsReadIn)
{
    const std::string capture = captureOf(kRecords);
    // The capture is 12 + 4 * 12 + 322 = 382 bytes. Pieces of 1 and 5 split the file header, and
    // 13 ends the first piece one byte into record 1, so the reader must keep partial headers
    // between calls.
    for (std::size_t piece : {std::size_t(1), std::size_t(5), std::size_t(13), capture.size()}) {
        CaptureReader reader;
        EXPECT_EQ(readBack(capture, piece, reader), kRecords) << "pieces of " << piece;
        EXPECT_EQ(reader.cut(), "");
        EXPECT_EQ(reader.records(), kRecords.size());
        // Only the payloads count, 18 + 0 + 4 + 300 = 322; the empty delivery adds a record but no
        // bytes.
        EXPECT_EQ(reader.deliveredBytes(), 18u + 4 + 300);
    }
}

TEST(CaptureFormat, ACutFileIsReadUpToItsLastWholeRecord)
{
    const std::string capture = captureOf(kRecords);
    // 12 bytes of file header, 12 of record header and 18 of frame: record 1 ends at byte 42.
    const std::size_t firstEnds = kCaptureHeaderSize + kCaptureRecordHeaderSize + 18;
    // After 7 bytes of a record header the record's size is not known yet, so the text gives no
    // total; from 12 bytes on it is, 12 + 18 = 30. A length that ends exactly on a boundary leaves
    // the text empty.
    struct {
        std::size_t length;
        std::size_t whole;  // records read
        const char* cut;
    } const cases[] = {
        {8, 0, "its header (8 of its 12 bytes)"},
        {kCaptureHeaderSize, 0, ""},
        {kCaptureHeaderSize + 7, 0, "record 1 (7 bytes)"},
        {kCaptureHeaderSize + kCaptureRecordHeaderSize, 0, "record 1 (12 of its 30 bytes)"},
        {firstEnds - 1, 0, "record 1 (29 of its 30 bytes)"},
        {firstEnds, 1, ""},
        {capture.size() - 1, 3, "record 4 (311 of its 312 bytes)"},
    };
    for (const auto& c : cases) {
        CaptureReader reader;
        const auto got = readBack(capture.substr(0, c.length), 3, reader);
        EXPECT_EQ(got, std::vector<Record>(kRecords.begin(), kRecords.begin() + static_cast<long>(c.whole)))
            << c.length;
        EXPECT_EQ(reader.cut(), c.cut) << c.length;
        EXPECT_EQ(reader.headerRead(), c.length >= kCaptureHeaderSize);
    }
}

TEST(CaptureFormat, ABadHeaderIsRefusedWithItsReason)
{
    struct {
        std::string header;
        const char* error;
    } const cases[] = {
        {"\x89P03CAP\n" "\x03\x00\x00\x00"s, "a capture of version 3, which this p03 does not read (it reads versions 1 and 2)"},
        {"\x89P03CAP\n" "\x00\x00\x00\x01"s, "a capture of version 16777216, which this p03 does not read (it reads versions 1 and 2)"},
        {"\x89P03CAP\r\n" "\x01\x00\x00"s, "not a capture: it does not start with the capture's magic"},
    };
    for (const auto& c : cases) {
        CaptureReader reader;
        int records = 0;
        const auto count = [&](std::uint64_t, std::string_view) { ++records; };
        EXPECT_FALSE(reader.take(c.header + "\x00\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00" "A"s, count));
        EXPECT_EQ(reader.error(), c.error);
        EXPECT_FALSE(reader.take(captureOf(kRecords), count)) << "it stays refused";
        EXPECT_EQ(records, 0);
    }
}

// Times and sizes no capture has are refused as soon as the record's header is there: the
// records before it were handed over, the bytes of a huge one are not waited for, and no reckoning
// of times can overflow.
TEST(CaptureFormat, ARecordBeyondAnyCaptureIsRefused)
{
    const auto recordHeader = [](std::uint64_t micros, std::uint32_t size) {
        std::string out;
        appendCaptureRecord(out, micros, std::string(size > 4 ? 4 : size, 'x'));
        for (int i = 0; i < 4; ++i)
            out[8 + static_cast<std::size_t>(i)] = static_cast<char>((size >> (8 * i)) & 0xFF);
        return out.substr(0, kCaptureRecordHeaderSize);
    };
    const std::string late = "not a capture p03 can read: record 2 says it came ";
    struct {
        std::uint64_t micros;
        std::uint32_t size;
        std::string error;  // empty: taken
    } const cases[] = {
        {kMaxCaptureMicros, 4, ""},
        {kMaxCaptureMicros + 1, 4, late + "9007199254740993 microseconds after the start, beyond any capture (at most "
                                          "9007199254740992, 285 years)"},
        {(std::uint64_t{1} << 63) - 1, 4, late + "9223372036854775807 microseconds after the start, beyond any capture "
                                                 "(at most 9007199254740992, 285 years)"},
        {~std::uint64_t{0}, 4, late + "18446744073709551615 microseconds after the start, beyond any capture (at most "
                                      "9007199254740992, 285 years)"},
        {0, kMaxCaptureDelivery + 1, "not a capture p03 can read: record 2 says it holds 16777217 bytes, more than "
                                     "any delivery (at most 16777216)"},
        {0, 0xFFFFFFFF, "not a capture p03 can read: record 2 says it holds 4294967295 bytes, more than any delivery "
                        "(at most 16777216)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.micros);
        CaptureReader reader;
        std::vector<Record> got;
        const bool ok = reader.take(captureOf({kRecords[0]}) + recordHeader(c.micros, c.size),
                                    [&](std::uint64_t t, std::string_view b) { got.push_back({t, std::string(b)}); });
        EXPECT_EQ(ok, c.error.empty());
        EXPECT_EQ(reader.error(), c.error);
        EXPECT_EQ(got, std::vector<Record>{kRecords[0]});
    }
}

// A delivery larger than a reader takes is written as several records of its time, so that every
// capture written can be read back.
TEST(CaptureFormat, ADeliveryTooLargeForOneRecordGoesAsSeveral)
{
    std::string bytes(std::size_t{kMaxCaptureDelivery} * 2 + 5, 'a');
    bytes.back() = 'z';
    CaptureReader reader;
    std::vector<Record> got;
    EXPECT_TRUE(reader.take(captureOf({{7, bytes}}), [&](std::uint64_t t, std::string_view b) { got.push_back({t, std::string(b)}); }))
        << reader.error();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].bytes.size(), kMaxCaptureDelivery);
    EXPECT_EQ(got[2].bytes, "aaaaz");
    EXPECT_TRUE(got[0].micros == 7 && got[1].micros == 7 && got[2].micros == 7);
    EXPECT_EQ(got[0].bytes + got[1].bytes + got[2].bytes, bytes);
}

// The standard reader waits 100 ms after a frame's CR for a checksum byte. Given the deliveries'
// times, the wait is decided from them alone, so a capture reads as the line was read.
TEST(DeliveriesAtTheirTimes, AFrameWaitsForItsChecksumByTheRecordedTimesOnly)
{
    // The bytes add up to 0x2D5, and 0xD5 + 0x2B = 0x100: that is the 2B expected below.
    const std::string bare("\x02\x2c\x30\x20" "001234" "000000" "\r", 17);
    struct {
        std::uint64_t strayAt;  // a byte after the frame, at this time
        const char* verdict;
    } const cases[] = {
        {99999, "Checksum = Errado (recebido 79, esperado 2B)"},  // in time: taken for the checksum
        {100000, "Checksum = Ausente"},                          // too late: the frame had none
    };
    for (const auto& c : cases) {
        DialectReader reader(Dialect::Standard, ",");
        std::vector<std::string> listings;
        const auto sink = [&](const DecodedBatch& b) { listings.push_back(b.listing()); };
        // The frame comes in two deliveries, split after the weight. The wait runs from the one
        // that brought the CR, so it ends at 20000 + 100000 = 120000, not at 105000.
        reader.receiveAt(5000, bare.data(), 10, sink);
        reader.receiveAt(20000, bare.data() + 10, 7, sink);
        EXPECT_EQ(reader.settlesAt(), 120000u);
        // 119999 is the last microsecond inside the wait.
        reader.quietUntil(20000 + 99999, sink);
        EXPECT_TRUE(listings.empty()) << "no decision before the wait is over";
        reader.receiveAt(c.strayAt + 20000, "y", 1, sink);
        reader.finish(sink);
        // There is one listing in both cases: the late y makes no batch of its own, even after
        // finish.
        ASSERT_EQ(listings.size(), 1u) << c.strayAt;
        EXPECT_EQ(listings[0].substr(listings[0].rfind('\n') + 1), c.verdict);
        EXPECT_FALSE(reader.settlesAt());
    }
    // A quiet line hands the frame over once the wait is over.
    DialectReader reader(Dialect::Standard, ",");
    int batches = 0;
    const auto count = [&](const DecodedBatch&) { ++batches; };
    reader.receiveAt(0, bare.data(), 17, count);
    // The limit itself counts as over: at exactly 100000 the batch comes out, with no further byte
    // and no finish.
    reader.quietUntil(100000, count);
    EXPECT_EQ(batches, 1);
}

}  // namespace
