#include "decode_command.h"

#include "batch_output.h"
#include "capture_format.h"
#include "dialect_reader.h"
#include "reading_record.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

namespace p03::cli {

namespace {

// Output is written when this much has gathered (and before every wait for input).
constexpr std::size_t kOutputBlock = 1 << 18;
constexpr std::size_t kInputBlock = 1 << 16;
// DataSize is 32 bits wide.
constexpr std::size_t kLargestDelivery = 0xFFFFFFFF;

// Reads what standard input has, up to size bytes, waiting only when it has nothing: 0 at its
// end, -1 on a failure (errno says which).
long long readStdin(char* to, std::size_t size)
{
#ifdef _WIN32
    static const int binary = _setmode(_fileno(stdin), _O_BINARY);
    (void)binary;
    return _read(_fileno(stdin), to, static_cast<unsigned>(size));
#else
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, to, size);
        if (n >= 0 || errno != EINTR)
            return n;
    }
#endif
}

QString counted(std::uint64_t n, const char* one, const char* more)
{
    return QStringLiteral("%1 %2").arg(n).arg(n == 1 ? one : more);
}

// Standard input read to its end as the reader receives it: a capture delivery by delivery at its
// times, raw bytes in deliveries of --chunk; every batch printed once the delivery that completes
// it has been read.
class Decoder {
public:
    explicit Decoder(const DecodeOptions& options);
    // Nothing once the input has been read to its end or the output failed; else the exit status,
    // the failure said.
    std::optional<int> readInput();
    // The exit status, after saying what the end of the input left over.
    int finish();

private:
    // The input is a capture when it starts with the capture's magic, and raw bytes otherwise.
    enum class Input { Unknown, Raw, Capture };

    void print(const DecodedBatch& batch);
    void flush();
    void handOver(bool atEnd);
    std::optional<int> takeCapture();
    int reportEnd() const;

    const DecodeOptions& m_options;
    DialectReader m_logic;
    // Made once: a lambda handed over as it is would be wrapped anew, on the heap, every delivery.
    const ReceiveLogic::BatchSink m_print;
    const CaptureReader::RecordSink m_replay;
    CaptureReader m_capture;
    Input m_kind = Input::Unknown;
    // Raw deliveries are cut from what was read whatever the reads returned, so that the batches
    // depend on --chunk alone. Without it the input is one delivery: it can only be handed over
    // at the end (in pieces of the most a delivery can carry).
    const std::size_t m_step;
    std::string m_input;  // read and not handed over yet
    std::uint64_t m_rawBytes = 0;
    Reading m_reading;  // of the batch being printed as JSON, its texts reused for the next
    // The output goes out in large blocks, and whenever decode is about to wait for input, so that
    // a pipe still shows every batch as soon as the bytes that complete it were read.
    std::string m_out;
    int m_writeError = 0;  // of the first failed write: the rest of the input is not worth decoding then
    bool m_anyFailed = false;
    std::uint64_t m_batches = 0;
};

Decoder::Decoder(const DecodeOptions& options)
    : m_options(options)
    , m_logic(options.dialect, options.separator)
    , m_print([this](const DecodedBatch& batch) { print(batch); })
    , m_replay([this](std::uint64_t micros, std::string_view bytes) {
        m_logic.receiveAt(micros, bytes.data(), static_cast<std::uint32_t>(bytes.size()), m_print);
    })
    , m_step(options.chunk == 0 ? kLargestDelivery : options.chunk)
{
}

void Decoder::flush()
{
    if (m_writeError == 0 && !writeStdout(m_out))
        m_writeError = errno;
    m_out.clear();
}

void Decoder::print(const DecodedBatch& batch)
{
    ++m_batches;
    if (m_options.json) {
        makeReading(batch, m_reading);
        if (m_reading.dialect == Dialect::Classic)
            m_reading.unit = m_options.unit;
        // A capture that says when it started gives each frame the time listen gave it: when its
        // last byte came.
        RecordPlace place;
        std::string time;
        if (const auto start = m_capture.startUnixMicros(); start && m_kind == Input::Capture) {
            const std::int64_t at = *start + static_cast<std::int64_t>(m_logic.batchMicros());
            time = localRfc3339(std::chrono::system_clock::time_point(std::chrono::microseconds(at)));
            place.time = time;
        }
        appendReadingJson(m_out, m_reading, place);
        m_out += '\n';
    } else {
        appendBatchPlain(m_out, batch);
    }
    if (batch.error) {
        m_anyFailed = true;
        // Said where scripts look too, after the listing it belongs to.
        flush();
        printBatchError("decode", batch);
    }
    if (m_out.size() >= kOutputBlock)
        flush();
}

void Decoder::handOver(bool atEnd)
{
    std::size_t pos = 0;
    while (m_input.size() - pos >= m_step || (atEnd && pos < m_input.size())) {
        const std::size_t n = std::min(m_step, m_input.size() - pos);
        m_logic.receive(m_input.data() + pos, static_cast<std::uint32_t>(n), m_print);
        pos += n;
    }
    m_rawBytes += pos;
    m_input.erase(0, pos);
}

// A capture says how its bytes came; --chunk would say otherwise.
std::optional<int> Decoder::takeCapture()
{
    if (m_options.chunk != 0) {
        printError("decode", "--chunk does not go with a capture, whose deliveries are recorded: leave it out");
        return kExitUsage;
    }
    if (!m_capture.take(m_input, m_replay)) {
        flush();
        printError("decode", QString::fromStdString("standard input is " + m_capture.error()));
        return kExitFailure;
    }
    m_input.clear();
    return std::nullopt;
}

std::optional<int> Decoder::readInput()
{
    std::string block(kInputBlock, '\0');
    for (;;) {
        flush();
        if (m_writeError != 0)
            return std::nullopt;
        const long long n = readStdin(block.data(), block.size());
        if (n == 0)
            return std::nullopt;
        if (n < 0) {
            printError("decode", QStringLiteral("cannot read standard input: %1")
                                     .arg(QString::fromLocal8Bit(std::strerror(errno))));
            return kExitFailure;
        }
        m_input.append(block.data(), static_cast<std::size_t>(n));
        if (m_kind == Input::Unknown && m_input.size() >= kCaptureMagic.size())
            m_kind = isCapture(m_input) ? Input::Capture : Input::Raw;
        if (m_kind == Input::Capture) {
            if (const auto status = takeCapture())
                return status;
        } else if (m_kind == Input::Raw && m_options.chunk != 0) {
            handOver(false);
        }
    }
}

int Decoder::finish()
{
    if (m_writeError == 0) {
        if (m_kind != Input::Capture)
            handOver(true);
        m_logic.finish(m_print);
        flush();
    }
    if (m_writeError != 0) {
        printWriteError("decode", m_writeError);
        return kExitFailure;
    }
    return reportEnd();
}

// What the end of the input left over: a capture cut short, characters of no whole batch.
int Decoder::reportEnd() const
{
    const bool capture = m_kind == Input::Capture;
    if (capture && !m_capture.headerRead()) {
        printError("decode", QString::fromStdString("standard input is a capture cut short in " + m_capture.cut()));
        return kExitFailure;
    }
    const QString cut = capture && !m_capture.cut().empty()
                            ? QString::fromStdString("the capture ends in the middle of " + m_capture.cut()
                                                     + ", which was left out")
                            : QString();
    if (m_batches == 0) {
        QString none;
        if (capture)
            none = m_capture.records() == 0 ? QStringLiteral("no frame found: the capture holds no delivery")
                                            : QStringLiteral("no frame found in the capture (%1, %2)")
                                                  .arg(counted(m_capture.records(), "delivery", "deliveries"),
                                                       counted(m_capture.deliveredBytes(), "byte", "bytes"));
        else
            none = m_rawBytes == 0 ? QStringLiteral("no frame found: the input is empty")
                                   : QStringLiteral("no frame found in the input (%1)").arg(counted(m_rawBytes, "byte", "bytes"));
        printError("decode", cut.isEmpty() ? none : none + "; " + cut);
        return kExitFailure;
    }
    if (!cut.isEmpty())
        printError("decode", cut);
    if (m_logic.unfinished() != 0)
        printError("decode", QString(m_options.dialect == Dialect::Classic ? "%1 characters at the end did not complete a batch"
                                                                           : "%1 bytes at the end did not complete a frame")
                                 .arg(m_logic.unfinished()));
    if (m_logic.skipped() != 0)
        printError("decode", QString("%1 bytes outside a frame were skipped").arg(m_logic.skipped()));
    return m_anyFailed ? kExitFailure : kExitOk;
}

}  // namespace

Parsed<DecodeOptions> parseDecode(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.addOption({"chunk", "Hand raw input over in deliveries of N bytes (default: all at once); a "
                               "capture goes as its deliveries came.",
                      "N"});
    parser.addOption({"json", "One JSON object per batch and line: the record of each reading, as listen writes it."});
    addDecimalOption(parser);
    addDialectOption(parser);
    addReaderUnitOption(parser, QStringLiteral("its JSON records"));
    if (auto stop = parseArguments(
            parser, arguments, "decode",
            "Reads a capture of 'p03 listen --capture', or raw bytes, from standard input as the reader "
            "receives them and prints every batch: the received characters, the decoded listing and an "
            "empty line."))
        return *stop;
    DecodeOptions options;
    QString error;
    const auto dialect = readDialect(parser, error);
    if (!dialect)
        return usageError(error);
    options.dialect = *dialect;
    QStringList errors;
    // Deliveries are counted in 32 bits, and a port hands over far less at a time anyway.
    const auto chunk = wholeNumber(parser, "chunk", 0, 1, 0x7FFFFFFF, errors);
    const auto separator = decimalSeparator(parser, errors);
    readReaderUnit(parser, options.dialect, options.unit, errors);
    if (!errors.isEmpty())
        return usageError(errors);
    options.chunk = static_cast<std::size_t>(*chunk);
    options.separator = *separator;
    options.json = parser.isSet("json");
    return options;
}

int runDecode(const DecodeOptions& options)
{
    Decoder decoder(options);
    if (const auto status = decoder.readInput())
        return *status;
    return decoder.finish();
}

}  // namespace p03::cli
