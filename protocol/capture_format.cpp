/*
 * Builds captures as byte strings and reads them back from pieces cut anywhere. The reader keeps
 * what is not yet whole in m_pending: take() appends the new piece, reads the header once, then
 * hands over whole records from the front until the rest is too short. An error is kept for good
 * and stops further reading. Bytes still pending at the end of the input are what cut() describes.
 */
#include "capture_format.h"

namespace p03 {

namespace {

template <typename Number>
void appendLittleEndian(std::string& out, Number n)
{
    for (std::size_t i = 0; i < sizeof n; ++i)
        out.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
}

// Needs at least sizeof n bytes and ignores those after them, so callers pass everything from the
// field on. Without the cast to unsigned char, a byte such as 0x89 would widen to a negative
// number where char is signed, and its ones would spoil the higher bytes.
template <typename Number>
Number readLittleEndian(std::string_view bytes)
{
    Number n = 0;
    for (std::size_t i = sizeof n; i-- > 0;)
        n = static_cast<Number>((n << 8) | static_cast<unsigned char>(bytes[i]));
    return n;
}

}  // namespace

std::string captureHeader(std::optional<std::int64_t> startUnixMicros)
{
    std::string header(kCaptureMagic);
    appendLittleEndian(header, startUnixMicros ? kCaptureVersion : std::uint32_t{1});
    if (startUnixMicros)
        appendLittleEndian(header, static_cast<std::uint64_t>(*startUnixMicros));
    return header;
}

void appendCaptureRecord(std::string& out, std::uint64_t micros, std::string_view bytes)
{
    // The body runs once even for an empty delivery, which gives a record of size 0. A delivery of
    // 40 MiB goes as 16, 16 and 8 MiB.
    do {
        const std::string_view part = bytes.substr(0, kMaxCaptureDelivery);
        appendLittleEndian(out, micros);
        appendLittleEndian(out, static_cast<std::uint32_t>(part.size()));
        out.append(part);
        bytes.remove_prefix(part.size());
    } while (!bytes.empty());
}

bool CaptureReader::take(std::string_view piece, const RecordSink& sink)
{
    if (!m_error.empty())
        return false;
    m_pending.append(piece);
    std::string_view rest = m_pending;
    if (!m_headerRead) {
        if (rest.size() < kCaptureHeaderSize)
            return true;
        if (!isCapture(rest)) {
            m_error = "not a capture: it does not start with the capture's magic";
            return false;
        }
        const auto version = readLittleEndian<std::uint32_t>(rest.substr(kCaptureMagic.size()));
        if (version != 1 && version != kCaptureVersion) {
            m_error = "a capture of version " + std::to_string(version) + ", which this p03 does not read (it "
                      "reads versions 1 and " + std::to_string(kCaptureVersion) + ")";
            return false;
        }
        const std::size_t size = version == 1 ? kCaptureHeaderSize : kCaptureHeaderWithStartSize;
        // Nothing is consumed yet, so the next piece finds the magic and version still there and
        // checks them again.
        if (rest.size() < size)
            return true;
        if (version != 1)
            m_start = static_cast<std::int64_t>(readLittleEndian<std::uint64_t>(rest.substr(kCaptureHeaderSize)));
        m_headerRead = true;
        m_headerSize = size;
        rest.remove_prefix(size);
    }
    while (rest.size() >= kCaptureRecordHeaderSize) {
        const auto size = readLittleEndian<std::uint32_t>(rest.substr(8));
        const auto micros = readLittleEndian<std::uint64_t>(rest);
        if (micros > kMaxCaptureMicros || size > kMaxCaptureDelivery) {
            // Said at once: the bytes of a record this large would only be waited for.
            const std::string record = "not a capture p03 can read: record " + std::to_string(m_records + 1);
            m_error = micros > kMaxCaptureMicros
                          ? record + " says it came " + std::to_string(micros)
                                + " microseconds after the start, beyond any capture (at most "
                                + std::to_string(kMaxCaptureMicros) + ", 285 years)"
                          : record + " says it holds " + std::to_string(size)
                                + " bytes, more than any delivery (at most " + std::to_string(kMaxCaptureDelivery) + ")";
            m_pending.clear();
            return false;
        }
        // The subtraction cannot wrap, since the loop condition made sure of the 12 header bytes.
        // With 20 bytes here and a size of 30, 8 < 30: the record waits for more.
        if (rest.size() - kCaptureRecordHeaderSize < size)
            break;
        ++m_records;
        m_deliveredBytes += size;
        sink(micros, rest.substr(kCaptureRecordHeaderSize, size));
        rest.remove_prefix(kCaptureRecordHeaderSize + size);
    }
    // Only now may m_pending change, since rest and the bytes given to the sink point into it. Of
    // 50 bytes with 8 left in rest, the first 42 go.
    m_pending.erase(0, m_pending.size() - rest.size());
    return true;
}

std::string CaptureReader::cut() const
{
    if (!m_error.empty() || m_pending.empty())
        return {};
    if (!m_headerRead) {
        // Its version tells how long it is, once that much came.
        const bool withStart = m_pending.size() >= kCaptureHeaderSize
                               && readLittleEndian<std::uint32_t>(std::string_view(m_pending).substr(kCaptureMagic.size())) != 1;
        return "its header (" + std::to_string(m_pending.size()) + " of its "
               + std::to_string(withStart ? kCaptureHeaderWithStartSize : kCaptureHeaderSize) + " bytes)";
    }
    std::string what = "record " + std::to_string(m_records + 1) + " (" + std::to_string(m_pending.size());
    // The size is known only once the 12 header bytes came: 12 + 30 gives "of its 42". Before
    // that, only the bytes received are told.
    if (m_pending.size() >= kCaptureRecordHeaderSize)
        what += " of its " + std::to_string(kCaptureRecordHeaderSize + readLittleEndian<std::uint32_t>(
                                                                           std::string_view(m_pending).substr(8)));
    return what + " bytes)";
}

}  // namespace p03
