#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// The capture `p03 listen --capture` writes: every delivery of the port as it came, with its time.
// The classic reader's batches depend on how the bytes were cut into deliveries, and the standard
// reader's wait for a checksum byte on when they came; a file of the bytes alone keeps neither.
//
// A header, then one record per delivery, every number little-endian:
//   header  8 bytes  magic 89 50 30 33 43 41 50 0a ("\x89P03CAP\n")
//           4 bytes  version: 2, or 1 for a capture that does not say when it started
//           8 bytes  (version 2) when the capture started, the time 0 of its records: signed
//                    microseconds since 1970-01-01 00:00 UTC, as the recorder's clock read it
//   record  8 bytes  microseconds from the start of the capture to the delivery
//           4 bytes  how many bytes the delivery held
//           N bytes  those bytes
// Each record goes to the file in one write, flushed at once; a file cut short all the same (a full
// disk, a killed process) is read up to its last whole record, and the cut one is reported.
namespace p03 {

inline constexpr std::string_view kCaptureMagic{"\x89P03CAP\n", 8};
inline constexpr std::uint32_t kCaptureVersion = 2;
// The header of version 1, and of version 2 with its start.
inline constexpr std::size_t kCaptureHeaderSize = kCaptureMagic.size() + 4;
inline constexpr std::size_t kCaptureHeaderWithStartSize = kCaptureHeaderSize + 8;
inline constexpr std::size_t kCaptureRecordHeaderSize = 8 + 4;
// What a reader takes, so that a damaged or made-up file can neither hold it up for ever nor
// overflow its reckoning of times: a delivery's time at most 2^53 microseconds (285 years, exact
// in a double), and at most 16 MiB in one delivery (a port gives kilobytes between two reads).
inline constexpr std::uint64_t kMaxCaptureMicros = std::uint64_t{1} << 53;
inline constexpr std::uint32_t kMaxCaptureDelivery = 16u << 20;

// Whether bytes that are at least as long as the magic start with it.
inline bool isCapture(std::string_view firstBytes)
{
    return firstBytes.substr(0, kCaptureMagic.size()) == kCaptureMagic;
}

// With the start (microseconds since the Unix epoch), the header of version 2; without, that of
// version 1, whose times say nothing of the clock.
std::string captureHeader(std::optional<std::int64_t> startUnixMicros = std::nullopt);
// The record of one delivery; one larger than a reader takes goes as several of the same time.
void appendCaptureRecord(std::string& out, std::uint64_t micros, std::string_view bytes);

// Reads a capture from pieces of any size, as a pipe or a file gives them, and hands over each
// record as soon as it is whole.
class CaptureReader {
public:
    // micros: from the start of the capture; bytes stay valid during the call only.
    using RecordSink = std::function<void(std::uint64_t micros, std::string_view bytes)>;

    // Takes the next piece of the capture and hands over the records it completes. False once the
    // capture cannot be read (error() says why); the records before that were handed over.
    bool take(std::string_view piece, const RecordSink& sink);

    // Why the capture cannot be read, to follow "<file> is": not a capture, a version this reader
    // does not know, or a record no capture holds (a time or a size beyond what a reader takes).
    const std::string& error() const { return m_error; }
    // At the end of the input: empty when it ended on a whole record, else what was cut ("its
    // header (9 of its 12 bytes)", "record 4 (20 of its 42 bytes)").
    std::string cut() const;
    bool headerRead() const { return m_headerRead; }
    // How long the header was (12 or 20 bytes), once read.
    std::size_t headerSize() const { return m_headerSize; }
    // When the capture started, in microseconds since the Unix epoch: a record's clock time is
    // this plus its own. Nothing for a capture of version 1.
    std::optional<std::int64_t> startUnixMicros() const { return m_start; }
    std::uint64_t records() const { return m_records; }
    // Bytes the whole records delivered.
    std::uint64_t deliveredBytes() const { return m_deliveredBytes; }

private:
    std::string m_pending;  // read and not yet a whole header or record
    bool m_headerRead = false;
    std::size_t m_headerSize = 0;
    std::optional<std::int64_t> m_start;
    std::string m_error;
    std::uint64_t m_records = 0;
    std::uint64_t m_deliveredBytes = 0;
};

}  // namespace p03
