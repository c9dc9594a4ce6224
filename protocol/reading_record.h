#pragma once

#include "reading.h"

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

// A JSON string, quotes and escapes included, of UTF-8 text or of Windows-1252 bytes.
void appendJsonText(std::string& out, std::string_view utf8);
void appendJsonCp1252(std::string& out, std::string_view bytes);

// The columns a CSV row of a reading can have: the time and the port as given; the value, unit and
// tare as numbers and names (empty where the frame has none); the flags as true or false; the
// checksum's verdict (empty when none could be told); the error, and the received bytes, in the
// terminal-safe form of the listing; the received bytes in hex.
enum class CsvColumn { Time, Port, Value, Unit, Net, Stable, Overload, Motion, Tare, ChecksumOk, Error, Hex, Received };
const char* csvColumnName(CsvColumn column);

// listen's rows.
inline constexpr CsvColumn kListenCsvColumns[] = {CsvColumn::Time,     CsvColumn::Port,       CsvColumn::Value,
                                                  CsvColumn::Unit,     CsvColumn::Net,        CsvColumn::Stable,
                                                  CsvColumn::Overload, CsvColumn::Tare,       CsvColumn::ChecksumOk,
                                                  CsvColumn::Error};

// The header line and one row, quoted as RFC 4180 says (a field with a comma, a quote or a line
// break goes in quotes, its quotes doubled); lines end in CR LF.
void appendCsvHeader(std::string& out, std::span<const CsvColumn> columns = kListenCsvColumns);
void appendCsvRow(std::string& out, const Reading& reading, std::string_view port, std::string_view time,
                  std::span<const CsvColumn> columns = kListenCsvColumns);
void appendCsvField(std::string& out, std::string_view field);

}  // namespace p03
