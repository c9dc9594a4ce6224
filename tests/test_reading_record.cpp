// The records of a reading, as every output writes them: the JSON object and the CSV row, their
// times, their escaping, their numbers, and a reading reused from one batch to the next.
#include "reading.h"
#include "reading_record.h"
#include "receive_logic.h"
#include "p03_text.h"
#include "decode_one.h"
#include "worked_frame.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <limits>
#include <string>

using namespace p03;
using namespace std::chrono;
using namespace std::string_literals;

namespace {

system_clock::time_point at(int y, unsigned m, unsigned d, int hh, int mm, int ss, int ms)
{
    return sys_days{year{y} / month{m} / day{d}} + hours{hh} + minutes{mm} + seconds{ss} + milliseconds{ms};
}

std::string json(const Reading& r, const RecordPlace& place = {})
{
    std::string out;
    appendReadingJson(out, r, place);
    return out;
}

// What JSON makes of received bytes, written out here byte by byte without the writer's tables.
std::string escapedAsJson(const std::string& bytes, bool cp1252)
{
    std::string out = "\"";
    for (unsigned char b : bytes) {
        if (b == '"' || b == '\\')
            out += {'\\', static_cast<char>(b)};
        else if (b == '\n')
            out += "\\n";
        else if (b == '\r')
            out += "\\r";
        else if (b == '\t')
            out += "\\t";
        else if (b < 0x20 || b == 0x7F) {
            char code[8];
            std::snprintf(code, sizeof code, "\\u%04x", b);
            out += code;
        } else {
            out += cp1252 ? cp1252ToUtf8(std::string(1, static_cast<char>(b))) : std::string(1, static_cast<char>(b));
        }
    }
    return out + "\"";
}

const char* const kWorkedFields =
    R"({"received":",1`001234000000)" "\u00a0"
    R"(","swa":"00101100","display":"0,01","increment":"1","swa_parity":false,"swb":"00110001","net":true,)"
    R"("negative":false,"overload":false,"motion":false,"auto_zero":false,"swb_parity":false,"swc":"01100000",)"
    R"("print_key":false,"expanded":false,"swc_parity":false,"weight":"001234","weight_formatted":"12,34",)"
    R"("tare":"000000","error":null)";

}  // namespace

TEST(RecordTimes, Rfc3339WithMillisecondsAndTheOffset)
{
    struct {
        system_clock::time_point utc;
        int offset;
        const char* text;
    } const cases[] = {
        {at(2026, 12, 15, 20, 40, 1, 123), -3 * 3600, "2026-12-15T17:40:01.123-03:00"},
        {at(2026, 12, 15, 20, 40, 1, 123) + microseconds(999), 0, "2026-12-15T20:40:01.123+00:00"},  // cut, not rounded
        {at(2026, 12, 16, 1, 5, 0, 7), -3 * 3600, "2026-12-15T22:05:00.007-03:00"},   // the day before, there
        {at(2028, 2, 28, 23, 59, 59, 999), 5 * 3600 + 1800, "2028-02-29T05:29:59.999+05:30"},  // a leap day
        {at(2026, 12, 31, 10, 0, 0, 0), -9 * 3600 - 1800, "2026-12-31T00:30:00.000-09:30"},
        {at(2026, 12, 31, 23, 30, 0, 0), 14 * 3600, "2027-01-01T13:30:00.000+14:00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rfc3339(c.utc, c.offset), c.text);
}

// The whole record of the worked frame, where each output writes it: decode (no port), listen
// (port and time), the broker (run and seq too); and the standard frame's, whose unit and verdict
// are among the frame's fields.
TEST(ReadingRecords, TheWorkedFramesWholeWhereverTheyAreWritten)
{
    const Reading classic = makeReading(decodeOne(kWorkedFrameWithChecksum, Dialect::Classic));
    const std::string numbers = R"(,"value":12.34,"tare_value":0,"stable":true,"unit":null,"checksum_ok":true)";
    EXPECT_EQ(json(classic), kWorkedFields + numbers + "}");
    EXPECT_EQ(json(classic, {"/dev/ttyUSB0", "2026-12-15T17:40:01.123-03:00", std::nullopt, std::nullopt}),
              kWorkedFields + numbers + R"(,"port":"/dev/ttyUSB0","time":"2026-12-15T17:40:01.123-03:00"})");
    EXPECT_EQ(json(classic, {"scale1", "T", "2026-12-15T21:04:10.117Z-4242", 18446744073709551615u}),
              kWorkedFields + numbers
                  + R"(,"port":"scale1","time":"T","run":"2026-12-15T21:04:10.117Z-4242","seq":18446744073709551615})");

    const Reading standard = makeReading(decodeOne(kNetMinus1500, Dialect::Standard));
    EXPECT_EQ(json(standard),
              R"({"received":"\u0002-; 001500002000\r!","swa":"00101101","display":"0,001","increment":"1",)"
              R"("swa_parity":false,"swb":"00111011","net":true,"negative":true,"overload":false,"motion":true,)"
              R"("zero_not_captured":false,"swb_parity":false,"swc":"00100000","print_key":false,"expanded":false,)"
              R"("swc_parity":false,"weight":"001500","weight_formatted":"-1,5","tare":"002000","unit":"kg",)"
              R"("checksum_ok":true,"error":null,"value":-1.5,"tare_value":2,"stable":false})");
    // Bit 7 of a standard status byte is no flag of the frame, but the record shows it as it came,
    // as the listing does (a 7-bit line read as 8 bits: the parity bit).
    std::string parity = kNetMinus1500;
    parity[1] = '\xad';
    parity[3] = '\xa0';
    const std::string record = json(makeReading(decodeOne(parity, Dialect::Standard)));
    EXPECT_NE(record.find(R"("swa":"10101101","display":"0,001","increment":"1","swa_parity":true,)"), std::string::npos);
    EXPECT_NE(record.find(R"("swb_parity":false,"swc":"10100000","print_key":false,"expanded":false,"swc_parity":true,)"),
              std::string::npos)
        << record;
}

TEST(ReadingRecords, TheNumbersAndVerdictsAfterTheFramesFields)
{
    struct Case {
        const char* name;
        std::string bytes;
        Dialect dialect;
        const char* added;  // what follows the frame's fields
    } const cases[] = {
        {"classic with its checksum", kWorkedFrameWithChecksum, Dialect::Classic,
         R"("value":12.34,"tare_value":0,"stable":true,"unit":null,"checksum_ok":true)"},
        {"classic with a wrong checksum", kWorkedFrame + '\xa1', Dialect::Classic,
         R"("value":12.34,"tare_value":0,"stable":true,"unit":null,"checksum_ok":false)"},
        {"classic without checksum", kWorkedFrame, Dialect::Classic,
         R"("value":12.34,"tare_value":0,"stable":true,"unit":null,"checksum_ok":null)"},
        {"classic without tare", "\x02\x2c\x39\x60" "001234\r"s, Dialect::Classic,
         R"("value":12.34,"tare_value":null,"stable":false,"unit":null,"checksum_ok":null)"},
        {"classic weight that is no number", "\x02\x2c\x31\x60" "00A234" "000000\r"s, Dialect::Classic,
         R"("value":null,"tare_value":0,"stable":false,"unit":null,"checksum_ok":null)"},
        // The digits of an overload say nothing of the load: no value, never stable.
        {"classic overload", "\x02\x2c\x35\x60" "999999" "000000\r"s, Dialect::Classic,
         R"("value":null,"tare_value":0,"stable":false,"unit":null,"checksum_ok":null)"},
        // The standard frame has its verdict among the frame's fields.
        {"standard gross", kGross1234, Dialect::Standard, R"("value":12.34,"tare_value":0,"stable":true)"},
        {"standard net, negative, in motion", kNetMinus1500, Dialect::Standard,
         R"("value":-1.5,"tare_value":2,"stable":false)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string record = json(makeReading(decodeOne(c.bytes, c.dialect)));
        const std::string tail = ","s + c.added + "}";
        ASSERT_GE(record.size(), tail.size());
        EXPECT_EQ(record.substr(record.size() - tail.size()), tail) << record;
        EXPECT_NE(record.find(R"(,"error":)"), std::string::npos);
    }
    // The unit an indicator is set to, for a classic frame, which names none.
    Reading inPounds = makeReading(decodeOne(kWorkedFrame, Dialect::Classic));
    inPounds.unit = Unit::Lb;
    EXPECT_NE(json(inPounds).find(R"("stable":true,"unit":"lb","checksum_ok":null})"), std::string::npos);
}

TEST(ReadingRecords, EveryByteEscapedAsJsonWantsIt)
{
    std::string every;
    for (int b = 0; b < 256; ++b)
        every += static_cast<char>(b);
    // Received bytes are Windows-1252; a port's name and the formatted weight are UTF-8 already.
    Reading r = makeReading(decodeOne(kWorkedFrame, Dialect::Classic));
    r.received = every;
    r.weightFormatted = "12\u066b34";  // a separator of the user's locale
    const std::string record = json(r, {every, "t", std::nullopt, std::nullopt});
    EXPECT_EQ(record.substr(0, record.find(",\"swa\":")), "{\"received\":" + escapedAsJson(every, true));
    EXPECT_NE(record.find(",\"weight_formatted\":\"12\u066b34\","), std::string::npos);
    EXPECT_NE(record.find(",\"port\":" + escapedAsJson(every, false) + ",\"time\":\"t\"}"), std::string::npos);

    std::string text;
    appendJsonCp1252(text, "a\"\x80\x1b");
    appendJsonText(text, "\\\xc3\xa9");
    EXPECT_EQ(text, "\"a\\\"\u20ac\\u001b\"\"\\\\\u00e9\"");
}

TEST(ReadingRecords, NumbersAsTheirShortestWriting)
{
    const Decimal cases[] = {
        {1234, 2}, {-1500, 3}, {0, 3}, {-5, 3}, {7, 5}, {100, 1}, {12340, 0}, {-0, 0}, {999999, 0},
        {std::numeric_limits<std::int64_t>::min(), 0}, {std::numeric_limits<std::int64_t>::max(), 4}, {120, 6},
    };
    Reading r = makeReading(decodeOne(kWorkedFrame, Dialect::Classic));
    for (const Decimal& d : cases) {
        SCOPED_TRACE(d.text());
        r.weight = d;
        r.tare = d;
        const std::string record = json(r);
        EXPECT_NE(record.find(",\"value\":" + d.shortest() + ",\"tare_value\":" + d.shortest() + ","),
                  std::string::npos)
            << record;
    }
}

// decode reuses one reading for every batch: nothing of one batch may stay for the next.
TEST(ReadingRecords, AReadingReusedForTheNextBatchKeepsNothingOfTheOneBefore)
{
    const struct {
        std::string bytes;
        Dialect dialect;
    } stream[] = {
        {"\x02\x2c\x31\x60" "00A234" "000000\r"s, Dialect::Classic},  // an error, no value
        {kNetMinus1500, Dialect::Standard},                          // a unit, a verdict
        {kWorkedFrame, Dialect::Classic},                            // none of them
        {"\x02\x2c\x39\x60" "001234\r"s, Dialect::Classic},           // no tare
        {"\x02\x2c\x20\x24" "001234" "000000\r"s, Dialect::Standard},  // a unit code without a unit
        {kWorkedFrameWithChecksum, Dialect::Classic},
        {"\x02\x2c\x31\x60" "00B234" "000000\r"s, Dialect::Classic},  // an error again
    };
    Reading reused;
    reused.time = system_clock::now();
    for (const auto& frame : stream) {
        const DecodedBatch batch = decodeOne(frame.bytes, frame.dialect);
        makeReading(batch, reused);
        EXPECT_EQ(json(reused), json(makeReading(batch)));
        EXPECT_FALSE(reused.time);
    }
}

TEST(ReadingRecords, CsvRowsQuotedAsRfc4180)
{
    std::string header;
    appendCsvHeader(header);
    EXPECT_EQ(header, "time,port,value,unit,net,stable,overload,tare,checksum_ok,error\r\n");
    struct Case {
        const char* name;
        std::string bytes;
        Dialect dialect;
        const char* port;
        const char* row;
    } const cases[] = {
        {"classic with its checksum", kWorkedFrameWithChecksum, Dialect::Classic, "/dev/ttyUSB0",
         "T,/dev/ttyUSB0,12.34,,true,true,false,0,true,\r\n"},
        {"standard, negative", kNetMinus1500, Dialect::Standard, "tcp://h:1", "T,tcp://h:1,-1.5,kg,true,false,false,2,true,\r\n"},
        {"standard without checksum, lb", "\x02\x2c\x20\x20" "001234\r"s, Dialect::Standard, "p",
         "T,p,12.34,lb,false,true,false,,,\r\n"},
        // The error quotes the received weight: a comma in it, and a control code shown safely.
        {"a weight with a comma and ESC", "\x02\x2c\x31\x60" "0,\x1b" "234" "000000\r"s, Dialect::Classic, "p",
         "T,p,,,true,false,false,0,,\"'0,<ESC>234' is not a valid floating point value\"\r\n"},
        {"a port with a comma and quotes", kWorkedFrame, Dialect::Classic, "a,\"b\"",
         "T,\"a,\"\"b\"\"\",12.34,,true,true,false,0,,\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out;
        appendCsvRow(out, makeReading(decodeOne(c.bytes, c.dialect)), c.port, "T");
        EXPECT_EQ(out, c.row);
    }
    std::string field;
    appendCsvField(field, "line\nbreak");
    EXPECT_EQ(field, "\"line\nbreak\"");

    // Columns of one's own choosing: motion, and the received bytes in hex and in the safe form.
    const CsvColumn columns[] = {CsvColumn::Value, CsvColumn::Motion, CsvColumn::Hex, CsvColumn::Received};
    std::string own;
    appendCsvHeader(own, columns);
    appendCsvRow(own, makeReading(decodeOne(kNetMinus1500, Dialect::Standard)), "p", "T", columns);
    EXPECT_EQ(own, "value,motion,hex,received\r\n"
                   "-1.5,true,02 2d 3b 20 30 30 31 35 30 30 30 30 32 30 30 30 0d 21,<STX>-; 001500002000<CR>!\r\n");
}

// The monitor's export and copy: its own columns from the same writer. The decimals the frame
// gave, the time in a recording, and of a frame that cannot be read only its error and bytes;
// tab-separated, nothing is quoted.
TEST(ReadingRecords, TheMonitorsTablesFromTheSameWriter)
{
    std::string header;
    appendCsvHeader(header, kMonitorCsv);
    EXPECT_EQ(header, "time,recorded_time,value,unit,tare,net,stable,motion,overload,zero_not_captured,auto_zero,print,"
                      "expanded,checksum_ok,error,hex,text\r\n");
    const std::string unreadable = "\x02\x2c\x31\x60" "0,\x1b" "234" "000000\r"s;
    struct Case {
        const char* name;
        std::string bytes;
        Dialect dialect;
        CsvPlace place;
        const CsvTable& table;
        const char* row;
    } const cases[] = {
        {"standard net, its decimals kept, read live", kNetMinus1500, Dialect::Standard, {"", "T", std::nullopt}, kMonitorCsv,
         "T,,-1.500,kg,2.000,true,false,true,false,false,false,false,false,true,,"
         "02 2d 3b 20 30 30 31 35 30 30 30 30 32 30 30 30 0d 21,<STX>-; 001500002000<CR>!\r\n"},
        {"classic, played 29 s into a recording", kWorkedFrame, Dialect::Classic, {"", "", 29000001}, kMonitorCsv,
         ",29.000001,12.34,,0.00,true,true,false,false,false,false,false,false,,,"
         "2c 31 60 30 30 31 32 33 34 30 30 30 30 30 30,\",1`001234000000\"\r\n"},
        {"unreadable: its error and its bytes", unreadable, Dialect::Classic, {"", "T", 5}, kMonitorCsv,
         "T,0.000005,,,,,,,,,,,,,\"'0,<ESC>234' is not a valid floating point value\","
         "2c 31 60 30 2c 1b 32 33 34 30 30 30 30 30 30,\",1`0,<ESC>234000000\"\r\n"},
        {"tab-separated: nothing quoted", unreadable, Dialect::Classic, {"", "T", std::nullopt}, kMonitorTsv,
         "T\t\t\t\t\t\t\t\t\t\t\t\t\t\t'0,<ESC>234' is not a valid floating point value\t"
         "2c 31 60 30 2c 1b 32 33 34 30 30 30 30 30 30\t,1`0,<ESC>234000000\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out;
        appendCsvRow(out, makeReading(decodeOne(c.bytes, c.dialect)), c.place, c.table);
        EXPECT_EQ(out, c.row);
    }
}
