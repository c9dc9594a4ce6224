/*
 * Turns a reading or a weighing into one JSON object, and a reading into a comma- or tab-separated
 * row. Each JSON record goes through one template twice: RoomCounter adds up the most it can take,
 * the output is enlarged by that, JsonWriter fills it through a bare pointer, and the output is
 * cut to what was written. Both passes need the same unchanged arguments, since the writer checks
 * no bounds. Rows are appended piece by piece in the order of the table's columns, and header and
 * row must be given the same table to line up.
 */
#include "reading_record.h"

#include "p03_text.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <vector>

namespace p03 {

// ---- times ----

std::string rfc3339(std::chrono::system_clock::time_point time, int utcOffsetSeconds)
{
    using namespace std::chrono;
    // The offset is added before the time is split, so the date is the local one: 23:30 UTC with
    // 3600 seconds gives 00:30 of the next day. floor rounds towards the past, also before 1970,
    // where a plain cast would round towards zero.
    const auto local = floor<milliseconds>(time) + seconds(utcOffsetSeconds);
    const auto day = floor<days>(local);
    const year_month_day date{day};
    // The day was floored too, so this difference lies between zero and 24 hours and no clock
    // field is negative.
    const hh_mm_ss clock{local - day};
    // The sign is printed on its own, so hours and minutes come from the magnitude: -12600 gives
    // 12600, then 3 and 210 % 60 = 30, written "-03:30".
    const int offset = utcOffsetSeconds < 0 ? -utcOffsetSeconds : utcOffsetSeconds;
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03d%c%02d:%02d", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()),
                  utcOffsetSeconds < 0 ? '-' : '+', offset / 3600, offset / 60 % 60);
    return text;
}

namespace {

// ---- JSON ----

// What a byte becomes in a JSON string: itself, an escape ("\n", "\u001b"), or the UTF-8 of its
// Windows-1252 character. Eight bytes, so that one copy of a whole entry writes any of them.
struct JsonByte {
    // Not zero-terminated: size alone says how many of these bytes count.
    char text[7] = {};
    std::uint8_t size = 0;
};
// The writer copies an entry as one fixed block and kOverwrite is reckoned from this size, so
// padding or a longer text would change both.
static_assert(sizeof(JsonByte) == 8);
using JsonTable = std::array<JsonByte, 256>;
// A byte takes at most six; its entry is written whole, two more, which the room allows for.
constexpr std::size_t kMostPerByte = 6;
// 8 - 6 = 2. In a text of n bytes the last entry starts at most 1 + 6(n - 1) bytes in and its copy
// ends at 6n + 3, one past the 6n + 2 that are counted.
constexpr std::size_t kOverwrite = sizeof(JsonByte) - kMostPerByte;

// Works out one table entry when compiling. Without cp1252 a byte from 0x80 up stands for itself,
// so a UTF-8 sequence passes through byte by byte, unchanged and unchecked.
constexpr JsonByte jsonByte(unsigned b, bool cp1252)
{
    constexpr char hex[] = "0123456789abcdef";
    JsonByte t;
    const auto put = [&t](char c) { t.text[t.size++] = c; };
    const auto escaped = [&](char c) {
        put('\\');
        put(c);
    };
    switch (b) {
    case '"': escaped('"'); return t;
    case '\\': escaped('\\'); return t;
    case '\n': escaped('n'); return t;
    case '\r': escaped('r'); return t;
    case '\t': escaped('t'); return t;
    default: break;
    }
    if (b < 0x20 || b == 0x7F) {
        for (char c : {'\\', 'u', '0', '0'})
            put(c);
        put(hex[b >> 4]);
        put(hex[b & 0xF]);
        return t;
    }
    const char16_t code = cp1252 ? windows1252(static_cast<unsigned char>(b)) : char16_t(b);
    if (!cp1252 || code < 0x80) {
        put(static_cast<char>(b));
    } else if (code < 0x800) {
        // Two bytes of UTF-8: 0xE9 is U+00E9, giving 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
        put(static_cast<char>(0xC0 | (code >> 6)));
        put(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        // Three bytes: 0x80 is the euro sign, U+20AC, giving E2 82 AC. A char16_t never needs a
        // fourth.
        put(static_cast<char>(0xE0 | (code >> 12)));
        put(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        put(static_cast<char>(0x80 | (code & 0x3F)));
    }
    return t;
}

constexpr JsonTable jsonTable(bool cp1252)
{
    JsonTable table{};
    for (unsigned b = 0; b < 256; ++b)
        table[b] = jsonByte(b, cp1252);
    return table;
}

// For text that is UTF-8 already. Sent through the other table, its bytes above 0x7F would be
// encoded a second time.
constexpr JsonTable kJsonUtf8 = jsonTable(false);
constexpr JsonTable kJsonCp1252 = jsonTable(true);

// A status byte as the listing shows it: its eight bits, the highest first.
constexpr auto kBitTexts = [] {
    std::array<std::array<char, 8>, 256> texts{};
    for (unsigned b = 0; b < 256; ++b) {
        // Bit 0 lands at index 7, so 0x05 reads "00000101". There is no terminating zero; the
        // writer copies exactly eight characters.
        for (int bit = 0; bit < 8; ++bit)
            texts[b][7 - bit] = static_cast<char>('0' + ((b >> bit) & 1));
    }
    return texts;
}();

// The longest a number is written beside its decimals: a sign, 20 digits, a zero and a point.
constexpr std::size_t kMostNumber = 23;

// Writes a record into room made for it beforehand, so that nothing is checked or grown value by
// value. RoomCounter goes through the same steps first and counts the most each can take.
class JsonWriter {
public:
    // The pointer goes into the output string's own buffer, so that string must not be resized
    // while the writer is still writing.
    explicit JsonWriter(char* to) : m_p(to) {}

    // For literals that are JSON already: nothing is quoted or escaped, and N - 1 leaves out the
    // terminating zero.
    template <std::size_t N>
    void raw(const char (&text)[N])
    {
        std::memcpy(m_p, text, N - 1);
        m_p += N - 1;
    }
    // Every byte through its table entry, written whole: no branch on what the byte is.
    void text(std::string_view s, const JsonTable& table)
    {
        *m_p++ = '"';
        for (const char c : s) {
            // char may be signed, and without the cast a byte from 0x80 up would index before the
            // table.
            const JsonByte& t = table[static_cast<unsigned char>(c)];
            std::memcpy(m_p, &t, sizeof t);
            // Only the bytes that count are stepped over. The rest of the copy is overwritten by
            // the next entry or the closing quote, or cut off by the caller's last resize.
            m_p += t.size;
        }
        *m_p++ = '"';
    }
    void flag(bool on)
    {
        // Five bytes either way, then only as far as the word goes: no branch to guess.
        std::memcpy(m_p, on ? "true" : "false", 5);
        // After "true" the copied zero lies just past the pointer, where the next write covers it.
        m_p += on ? 4 : 5;
    }
    void bits(std::uint8_t byte)
    {
        *m_p++ = '"';
        std::memcpy(m_p, kBitTexts[byte].data(), 8);
        m_p += 8;
        *m_p++ = '"';
    }
    void quotedNumber(unsigned n)
    {
        *m_p++ = '"';
        unsignedNumber(n);
        *m_p++ = '"';
    }
    void unsignedNumber(std::uint64_t n)
    {
        // The largest 64-bit value, 18446744073709551615, has 20 digits. They come out lowest
        // first and are written back to front; the do loop gives zero its one digit.
        char digits[20];
        int count = 0;
        do {
            digits[count++] = static_cast<char>('0' + n % 10);
            n /= 10;
        } while (n != 0);
        while (count > 0)
            *m_p++ = digits[--count];
    }
    // The shortest writing of the number, as Decimal::shortest gives it.
    void number(const Decimal& d)
    {
        std::int64_t units = d.units;
        int decimals = d.decimals;
        // Trailing zeros go only while there are decimals to drop: 1500 with 3 decimals becomes 15
        // with 1, written "1.5", while 1500 with none stays whole. Zero loses all its decimals and
        // is written "0".
        while (decimals > 0 && units % 10 == 0) {
            units /= 10;
            --decimals;
        }
        // The magnitude of the most negative value does not fit its own type.
        std::uint64_t magnitude = units < 0 ? 0 - static_cast<std::uint64_t>(units) : static_cast<std::uint64_t>(units);
        char digits[20];
        int count = 0;
        do {
            digits[count++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        if (units < 0)
            *m_p++ = '-';
        // Below one, the zeros between the point and the first digit must be filled in: 5 with 3
        // decimals has one digit, so "0.", two zeros and the 5 give "0.005".
        if (count <= decimals) {
            *m_p++ = '0';
            *m_p++ = '.';
            for (int k = count; k < decimals; ++k)
                *m_p++ = '0';
            while (count > 0)
                *m_p++ = digits[--count];
            return;
        }
        while (count > 0) {
            // The point goes in when as many digits are left as there are decimals: 1234 with 2
            // gives "12.34". With no decimals count never equals 0 inside the loop, so no point is
            // written.
            if (count == decimals)
                *m_p++ = '.';
            *m_p++ = digits[--count];
        }
    }
    char* end() const { return m_p; }

private:
    char* m_p;
};

// Stands in for JsonWriter in the templates below, so it must offer the same methods, and each
// must count at least what its counterpart can write. A change to a JsonWriter method has to be
// matched here, or the writer can run past its room.
class RoomCounter {
public:
    template <std::size_t N>
    void raw(const char (&)[N])
    {
        room += N - 1;
    }
    void text(std::string_view s, const JsonTable&) { room += 2 + kMostPerByte * s.size(); }
    void flag(bool) { room += 5; }
    // Eight bits and two quotes.
    void bits(std::uint8_t) { room += 10; }
    void quotedNumber(unsigned) { room += 22; }
    void unsignedNumber(std::uint64_t) { room += 20; }
    // The decimals are added because a small value is padded with zeros up to that many places.
    void number(const Decimal& d) { room += kMostNumber + (d.decimals > 0 ? static_cast<std::size_t>(d.decimals) : 0); }

    std::size_t room = 0;
};

template <class Writer>
void nullOr(Writer& w, const std::optional<Decimal>& d)
{
    if (d)
        w.number(*d);
    else
        w.raw("null");
}

// Keeps three answers apart: a verdict that could not be told is null, not false.
template <class Writer>
void verdict(Writer& w, const std::optional<bool>& ok)
{
    if (ok)
        w.flag(*ok);
    else
        w.raw("null");
}

template <class Writer>
void unitOrNull(Writer& w, const std::optional<Unit>& unit)
{
    if (unit)
        w.text(unitName(*unit), kJsonUtf8);
    else
        w.raw("null");
}

// Where a record comes from, as a reading's and a weighing's records both say it.
template <class Writer>
void placeFields(Writer& w, const RecordPlace& place)
{
    // What place does not give is left out, key and all, rather than written as null. Each key
    // brings its own leading comma, so a field must already stand before these.
    if (place.port) {
        w.raw(",\"port\":");
        w.text(*place.port, kJsonUtf8);
    }
    if (place.time) {
        w.raw(",\"time\":");
        w.text(*place.time, kJsonUtf8);
    }
    if (place.run) {
        w.raw(",\"run\":");
        w.text(*place.run, kJsonUtf8);
    }
}

// Run once to count and once to write, so every branch must depend only on the arguments and come
// out the same both times. The first key is unconditional and has no comma; every later one starts
// with its own.
template <class Writer>
void writeRecord(Writer& w, const Reading& r, const RecordPlace& place)
{
    const bool standard = r.dialect == Dialect::Standard;
    w.raw("{\"received\":");
    w.text(r.received, kJsonCp1252);
    w.raw(",\"swa\":");
    w.bits(r.status[0]);
    w.raw(",\"display\":");
    w.text(r.display, kJsonCp1252);
    w.raw(",\"increment\":");
    // Written as a string, in quotes, though it is a number.
    w.quotedNumber(static_cast<unsigned>(r.increment));
    // Bit 7 of each status byte, as the listing shows it in both dialects.
    w.raw(",\"swa_parity\":");
    w.flag(r.status[0] & 0x80);
    w.raw(",\"swb\":");
    w.bits(r.status[1]);
    w.raw(",\"net\":");
    w.flag(r.net);
    w.raw(",\"negative\":");
    w.flag(r.negative);
    w.raw(",\"overload\":");
    w.flag(r.overload);
    w.raw(",\"motion\":");
    w.flag(r.motion);
    // The same bit means something else in the standard dialect.
    if (standard) {
        w.raw(",\"zero_not_captured\":");
        w.flag(r.zeroNotCaptured);
    } else {
        w.raw(",\"auto_zero\":");
        w.flag(r.autoZeroed);
    }
    w.raw(",\"swb_parity\":");
    w.flag(r.status[1] & 0x80);
    w.raw(",\"swc\":");
    w.bits(r.status[2]);
    w.raw(",\"print_key\":");
    w.flag(r.printKey);
    w.raw(",\"expanded\":");
    w.flag(r.expanded);
    w.raw(",\"swc_parity\":");
    w.flag(r.status[2] & 0x80);
    w.raw(",\"weight\":");
    w.text(r.weightField, kJsonCp1252);
    w.raw(",\"weight_formatted\":");
    // The separator is the user's, in UTF-8 already; the digits are ASCII.
    if (r.weightFormatted)
        w.text(*r.weightFormatted, kJsonUtf8);
    else
        w.raw("null");
    w.raw(",\"tare\":");
    w.text(r.tareField, kJsonCp1252);
    // The standard frame names its unit and checks its checksum among the frame's own fields; a
    // classic one's unit is the indicator's, and its verdict reckoned, so they follow the numbers.
    if (standard) {
        w.raw(",\"unit\":");
        unitOrNull(w, r.unit);
        w.raw(",\"checksum_ok\":");
        verdict(w, r.checksumOk);
    }
    w.raw(",\"error\":");
    if (r.error)
        w.text(*r.error, kJsonCp1252);  // it quotes the received weight
    else
        w.raw("null");
    w.raw(",\"value\":");
    nullOr(w, r.value());
    w.raw(",\"tare_value\":");
    nullOr(w, r.tare);
    w.raw(",\"stable\":");
    w.flag(r.stable());
    // The counterpart of the standard branch above: each record has "unit" and "checksum_ok"
    // exactly once, only their place differs.
    if (!standard) {
        w.raw(",\"unit\":");
        unitOrNull(w, r.unit);
        w.raw(",\"checksum_ok\":");
        verdict(w, r.checksumOk);
    }
    placeFields(w, place);
    // Only a reading's record carries the sequence number; writeWeighing does not write it even
    // when place has one.
    if (place.seq) {
        w.raw(",\"seq\":");
        w.unsignedNumber(*place.seq);
    }
    w.raw("}");
}

// Takes the frames already in hex, so that the conversion is done once and both passes see the
// same strings.
template <class Writer>
void writeWeighing(Writer& w, const Weighing& g, const RecordPlace& place, const std::vector<std::string>& frames)
{
    w.raw("{\"weighing\":");
    w.unsignedNumber(g.number);
    placeFields(w, place);
    w.raw(",\"gross\":");
    w.number(g.gross);
    w.raw(",\"tare\":");
    w.number(g.tare);
    w.raw(",\"net\":");
    w.number(g.net);
    w.raw(",\"unit\":");
    unitOrNull(w, g.unit);
    w.raw(",\"net_frame\":");
    w.flag(g.netFrame);
    w.raw(",\"stable_seconds\":");
    // Kept to the millisecond: adding 0.5 makes the truncating cast round to the nearest for times
    // from zero up. 1.2346 gives 1235.1, then 1235 with 3 decimals, written "1.235".
    w.number(Decimal{static_cast<std::int64_t>(g.stableSeconds * 1000 + 0.5), 3});
    w.raw(",\"checksum_ok\":");
    verdict(w, g.checksumOk);
    w.raw(",\"frames\":[");
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (i > 0)
            w.raw(",");
        w.text(frames[i], kJsonUtf8);
    }
    w.raw("]}");
}

// Needs no counting pass, as the length bounds the result: "abc" gets 2 + 18 + 2 = 22 bytes and is
// cut to 5. What out held before stays in front. s must not view out itself, whose buffer may move
// when it is resized.
void appendJson(std::string& out, std::string_view s, const JsonTable& table)
{
    const std::size_t start = out.size();
    out.resize(start + 2 + kMostPerByte * s.size() + kOverwrite);
    JsonWriter w(out.data() + start);
    w.text(s, table);
    out.resize(static_cast<std::size_t>(w.end() - out.data()));
}

}  // namespace

// Appends behind what out already holds. The start is kept as an offset because the resize may
// move the buffer, and the last resize drops both the overcounted room and the overwrite margin.
void appendReadingJson(std::string& out, const Reading& reading, const RecordPlace& place)
{
    RoomCounter counter;
    writeRecord(counter, reading, place);
    const std::size_t start = out.size();
    out.resize(start + counter.room + kOverwrite);
    JsonWriter w(out.data() + start);
    writeRecord(w, reading, place);
    out.resize(static_cast<std::size_t>(w.end() - out.data()));
}

void appendWeighingJson(std::string& out, const Weighing& weighing, const RecordPlace& place)
{
    std::vector<std::string> frames;
    frames.reserve(weighing.frames.size());
    for (const std::string& f : weighing.frames)
        frames.push_back(hexBytes(f));
    RoomCounter counter;
    writeWeighing(counter, weighing, place, frames);
    const std::size_t start = out.size();
    out.resize(start + counter.room + kOverwrite);
    JsonWriter w(out.data() + start);
    writeWeighing(w, weighing, place, frames);
    out.resize(static_cast<std::size_t>(w.end() - out.data()));
}

void appendJsonText(std::string& out, std::string_view utf8)
{
    appendJson(out, utf8, kJsonUtf8);
}

void appendJsonCp1252(std::string& out, std::string_view bytes)
{
    appendJson(out, bytes, kJsonCp1252);
}

std::string jsonText(std::string_view utf8)
{
    std::string quoted;
    appendJsonText(quoted, utf8);
    return quoted;
}

// ---- CSV ----

const char* csvColumnName(CsvColumn column)
{
    // Value and FrameValue share a name, as do Tare and FrameTare: they differ only in how the
    // number is written, so a table with both would have two columns of the same name.
    switch (column) {
    case CsvColumn::Time: return "time";
    case CsvColumn::Port: return "port";
    case CsvColumn::RecordedTime: return "recorded_time";
    case CsvColumn::Value:
    case CsvColumn::FrameValue: return "value";
    case CsvColumn::Unit: return "unit";
    case CsvColumn::Net: return "net";
    case CsvColumn::Stable: return "stable";
    case CsvColumn::Overload: return "overload";
    case CsvColumn::Motion: return "motion";
    case CsvColumn::ZeroNotCaptured: return "zero_not_captured";
    case CsvColumn::AutoZero: return "auto_zero";
    case CsvColumn::Print: return "print";
    case CsvColumn::Expanded: return "expanded";
    case CsvColumn::Tare:
    case CsvColumn::FrameTare: return "tare";
    case CsvColumn::ChecksumOk: return "checksum_ok";
    case CsvColumn::Error: return "error";
    case CsvColumn::Hex: return "hex";
    case CsvColumn::Received: return "received";
    case CsvColumn::Text: return "text";
    }
    return "";
}

void appendCsvHeader(std::string& out, const CsvTable& table)
{
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
        if (i > 0)
            out += table.separator;
        out += csvColumnName(table.columns[i]);
    }
    // The separator alone decides the line end, here and in appendCsvRow: CR LF for a comma, LF
    // for anything else.
    out += table.separator == ',' ? "\r\n" : "\n";
}

void appendCsvField(std::string& out, std::string_view field)
{
    // Most fields need no quotes and go out as they are, an empty one included. Otherwise a"b
    // becomes "a""b".
    if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
        out += field;
        return;
    }
    out += '"';
    for (char c : field) {
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
}

namespace {

// What a frame that cannot be read says nothing of.
bool saysWhatTheFrameSaid(CsvColumn column)
{
    switch (column) {
    case CsvColumn::Time:
    case CsvColumn::Port:
    case CsvColumn::RecordedTime:
    case CsvColumn::Error:
    case CsvColumn::Hex:
    case CsvColumn::Received:
    case CsvColumn::Text:
        return false;
    // A column added to the enum counts as the frame's own word, and is left empty for unreadable
    // frames, unless it is listed above.
    default:
        return true;
    }
}

}  // namespace

void appendCsvRow(std::string& out, const Reading& r, const CsvPlace& place, const CsvTable& table)
{
    const bool quoting = table.separator == ',';
    // For free texts only. Numbers, flags, unit names and hex are appended directly, without the
    // check for quoting.
    const auto text = [&](std::string_view field) {
        if (quoting)
            appendCsvField(out, field);
        else
            out += field;
    };
    const auto truth = [&out](bool value) { out += value ? "true" : "false"; };
    // Takes both: a table that asks for it and a reading with an error. Without the table's flag,
    // a failed reading still shows its flags and unit.
    const bool blank = table.unreadableSaysOnlyItsError && r.error.has_value();
    for (std::size_t i = 0; i < table.columns.size(); ++i) {
        if (i > 0)
            out += table.separator;
        const CsvColumn column = table.columns[i];
        // Comes after the separator is written, so a skipped column still leaves its empty cell
        // and the later ones stay under their headers.
        if (blank && saysWhatTheFrameSaid(column))
            continue;
        switch (column) {
        case CsvColumn::Time: text(place.time); break;
        case CsvColumn::Port: text(place.port); break;
        case CsvColumn::RecordedTime:
            // Whole seconds and a six-digit remainder: 1500 microseconds give "0.001500". Without
            // a recorded time the cell stays empty.
            if (place.recordedMicros) {
                char seconds[32];
                std::snprintf(seconds, sizeof seconds, "%lld.%06lld", static_cast<long long>(*place.recordedMicros / 1000000),
                              static_cast<long long>(*place.recordedMicros % 1000000));
                out += seconds;
            }
            break;
        case CsvColumn::Value:
            if (const auto value = r.value())
                out += value->shortest();
            break;
        case CsvColumn::FrameValue:
            // Keeps the decimals of the frame, where Value drops trailing zeros. The point is
            // fixed, since a decimal comma would split an unquoted cell.
            if (const auto value = r.value())
                out += value->text('.');
            break;
        case CsvColumn::Unit:
            if (r.unit)
                out += unitName(*r.unit);
            break;
        case CsvColumn::Net: truth(r.net); break;
        case CsvColumn::Stable: truth(r.stable()); break;
        case CsvColumn::Overload: truth(r.overload); break;
        case CsvColumn::Motion: truth(r.motion); break;
        case CsvColumn::ZeroNotCaptured: truth(r.zeroNotCaptured); break;
        case CsvColumn::AutoZero: truth(r.autoZeroed); break;
        case CsvColumn::Print: truth(r.printKey); break;
        case CsvColumn::Expanded: truth(r.expanded); break;
        case CsvColumn::Tare:
            if (r.tare)
                out += r.tare->shortest();
            break;
        case CsvColumn::FrameTare:
            if (r.tare)
                out += r.tare->text('.');
            break;
        case CsvColumn::ChecksumOk:
            // No verdict leaves the cell empty, which a reader can tell from "false".
            if (r.checksumOk)
                truth(*r.checksumOk);
            break;
        case CsvColumn::Error:
            if (r.error)
                text(displayText(*r.error));
            break;
        case CsvColumn::Hex: out += hexBytes(r.received); break;
        // Both columns give the same text and differ only in the header's name.
        case CsvColumn::Received:
        case CsvColumn::Text: text(displayText(r.received)); break;
        }
    }
    out += quoting ? "\r\n" : "\n";
}

}  // namespace p03
