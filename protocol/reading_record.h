#pragma once

#include "reading.h"
#include "weighing.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The records of a reading, one JSON object and one CSV row, written the same wherever a reading
// is written: decode, listen, the broker, simulate's log, and any window that exports frames. Each
// is written straight into the output from the Reading alone. Pure: the caller gives the time and
// the port as texts.
namespace p03 {

// A time as RFC 3339 with milliseconds and its offset from UTC: 2026-12-15T17:40:01.123-03:00, the
// form of every time a record carries (in the local zone: see cli_support's localRfc3339).
std::string rfc3339(std::chrono::system_clock::time_point time, int utcOffsetSeconds);

// A text as a JSON string, quotes and escapes included, for the JSON a program writes beside the
// records.
std::string jsonText(std::string_view utf8);

// What a record says beyond the frame: the port that read it and when (nothing for a reading
// that no port read, such as a file decoded later), and the broker's run and sequence number.
struct RecordPlace {
    std::optional<std::string_view> port;
    std::optional<std::string_view> time;
    std::optional<std::string_view> run;
    std::optional<std::uint64_t> seq;
};

// The record as one JSON object, without a line end: every field of the reader's listing
// ("received", "swa" and its flags, ..., "weight", "weight_formatted", "tare"; the standard
// frame's "unit" and "checksum_ok"; "error"), then "value" and "tare_value" (numbers with sign and
// decimals; null for a field that is no number, no tare or an overload's value), "stable", the
// classic frame's "unit" and "checksum_ok", and what place gives ("port", "time", "run", "seq").
// Received bytes are decoded from Windows-1252; every text is escaped as JSON wants it.
void appendReadingJson(std::string& out, const Reading& reading, const RecordPlace& place = {});

// A weighing (weighing.h) as one JSON object, without a line end: "weighing" (its number), then
// what place gives ("port", "time": the weighing's own, "run"), "gross", "tare", "net" (numbers
// in their shortest writing, as a reading's "value"), "unit", "net_frame" (the indicator showed the net),
// "stable_seconds", "checksum_ok", and "frames": each frame's bytes as they came, STX to CR and its
// checksum byte, in hex ("02 2c ... 0d"), one string a frame, oldest first.
void appendWeighingJson(std::string& out, const Weighing& weighing, const RecordPlace& place = {});

// A JSON string, quotes and escapes included, of UTF-8 text or of Windows-1252 bytes.
void appendJsonText(std::string& out, std::string_view utf8);
void appendJsonCp1252(std::string& out, std::string_view bytes);

// The columns a CSV row of a reading can have: the time and the port as given, and the time from
// the start of a recording in seconds with six decimals ("29.000000"); the value, unit and tare as
// numbers and names (empty where the frame has none), Value and Tare in their shortest writing
// ("-1.5"), FrameValue and FrameTare (named "value" and "tare" as well) with the decimals the frame
// gave ("-1.500", "0.00"); the flags as true or false; the checksum's verdict (empty when none
// could be told); the error, and the received bytes, in the terminal-safe form of the listing
// (Received and Text, named "received" and "text"); the received bytes in hex.
enum class CsvColumn {
    Time, Port, RecordedTime, Value, FrameValue, Unit, Net, Stable, Overload, Motion, ZeroNotCaptured, AutoZero,
    Print, Expanded, Tare, FrameTare, ChecksumOk, Error, Hex, Received, Text,
};
const char* csvColumnName(CsvColumn column);

// listen's rows.
inline constexpr CsvColumn kListenCsvColumns[] = {CsvColumn::Time,     CsvColumn::Port,       CsvColumn::Value,
                                                  CsvColumn::Unit,     CsvColumn::Net,        CsvColumn::Stable,
                                                  CsvColumn::Overload, CsvColumn::Tare,       CsvColumn::ChecksumOk,
                                                  CsvColumn::Error};
// The monitor's export and its copy.
inline constexpr CsvColumn kMonitorCsvColumns[] = {
    CsvColumn::Time,     CsvColumn::RecordedTime,    CsvColumn::FrameValue, CsvColumn::Unit,  CsvColumn::FrameTare,
    CsvColumn::Net,      CsvColumn::Stable,          CsvColumn::Motion,     CsvColumn::Overload,
    CsvColumn::ZeroNotCaptured, CsvColumn::AutoZero, CsvColumn::Print,      CsvColumn::Expanded,
    CsvColumn::ChecksumOk, CsvColumn::Error,         CsvColumn::Hex,        CsvColumn::Text,
};

// A table of readings: its columns, and how its rows are written.
struct CsvTable {
    std::span<const CsvColumn> columns;
    // A frame that cannot be read gives only where and when it was read, its error and its bytes:
    // what its status bytes and fields seemed to say is not known.
    bool unreadableSaysOnlyItsError = false;
    // ',': CSV as RFC 4180 says (a field with a comma, a quote or a line break goes in quotes, its
    // quotes doubled), lines ending in CR LF. '\t': tab-separated, for a clipboard, unquoted (the
    // texts are in their safe forms, with no tab or line break) and lines ending in LF.
    char separator = ',';
};
inline constexpr CsvTable kListenCsv{kListenCsvColumns};
inline constexpr CsvTable kMonitorCsv{kMonitorCsvColumns, true};
inline constexpr CsvTable kMonitorTsv{kMonitorCsvColumns, true, '\t'};

// Where and when a row's reading was read, as texts, and its time in a recording.
struct CsvPlace {
    std::string_view port;
    std::string_view time;
    std::optional<std::int64_t> recordedMicros;
};

// The header line and one row.
void appendCsvHeader(std::string& out, const CsvTable& table = kListenCsv);
void appendCsvRow(std::string& out, const Reading& reading, const CsvPlace& place, const CsvTable& table = kListenCsv);
// The same of CSV with the columns given.
inline void appendCsvHeader(std::string& out, std::span<const CsvColumn> columns)
{
    appendCsvHeader(out, CsvTable{columns});
}
inline void appendCsvRow(std::string& out, const Reading& reading, std::string_view port, std::string_view time,
                         std::span<const CsvColumn> columns = kListenCsvColumns)
{
    appendCsvRow(out, reading, CsvPlace{port, time, std::nullopt}, CsvTable{columns});
}
void appendCsvField(std::string& out, std::string_view field);

}  // namespace p03
