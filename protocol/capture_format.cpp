#include "capture_format.h"

namespace p03 {

namespace {

template <typename Number>
void appendLittleEndian(std::string& out, Number n)
{
    for (std::size_t i = 0; i < sizeof n; ++i)
        out.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
}

template <typename Number>
Number readLittleEndian(std::string_view bytes)
{
    Number n = 0;
    for (std::size_t i = sizeof n; i-- > 0;)
        n = static_cast<Number>((n << 8) | static_cast<unsigned char>(bytes[i]));
    return n;
}

}  // namespace

std::string captureHeader()
{
    std::string header(kCaptureMagic);
    appendLittleEndian(header, kCaptureVersion);
    return header;
}

void appendCaptureRecord(std::string& out, std::uint64_t micros, std::string_view bytes)
{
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
        if (version != kCaptureVersion) {
            m_error = "a capture of version " + std::to_string(version) + ", which this p03 does not read (it "
                      "reads version " + std::to_string(kCaptureVersion) + ")";
            return false;
        }
        m_headerRead = true;
        rest.remove_prefix(kCaptureHeaderSize);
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
        if (rest.size() - kCaptureRecordHeaderSize < size)
            break;
        ++m_records;
        m_deliveredBytes += size;
        sink(micros, rest.substr(kCaptureRecordHeaderSize, size));
        rest.remove_prefix(kCaptureRecordHeaderSize + size);
    }
    m_pending.erase(0, m_pending.size() - rest.size());
    return true;
}

std::string CaptureReader::cut() const
{
    if (!m_error.empty() || m_pending.empty())
        return {};
    if (!m_headerRead)
        return "its header (" + std::to_string(m_pending.size()) + " of its " + std::to_string(kCaptureHeaderSize)
               + " bytes)";
    std::string what = "record " + std::to_string(m_records + 1) + " (" + std::to_string(m_pending.size());
    if (m_pending.size() >= kCaptureRecordHeaderSize)
        what += " of its " + std::to_string(kCaptureRecordHeaderSize + readLittleEndian<std::uint32_t>(
                                                                           std::string_view(m_pending).substr(8)));
    return what + " bytes)";
}

}  // namespace p03
