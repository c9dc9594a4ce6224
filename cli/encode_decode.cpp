#include "batch_output.h"
#include "capture_format.h"
#include "cli_support.h"
#include "commands.h"
#include "dialect_reader.h"
#include "encode_options.h"
#include "p03_errors.h"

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

std::string hexText(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0)
            out += ' ';
        const auto b = static_cast<unsigned char>(bytes[i]);
        out += digits[b >> 4];
        out += digits[b & 0xF];
    }
    out += '\n';
    return out;
}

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

}  // namespace

int runEncode(const QStringList& args)
{
    QCommandLineParser parser;
    addEncodeOptions(parser);
    parser.addOption({"hex", "Write the bytes as lowercase hex pairs separated by blanks."});
    if (auto status = parseArguments(parser, args, "encode",
                                     "Writes one P03 frame built from the options to standard output."))
        return *status;
    EncodeOptions options;
    QString error;
    if (!readEncodeOptions(parser, options, error)) {
        printError("encode", error);
        return kExitUsage;
    }
    std::string frame;
    try {
        frame = buildFrame(options);
    } catch (const ConvertError& e) {
        printError("encode", QString::fromLatin1(e.what()));
        return kExitFailure;
    }
    if (!writeStdout(parser.isSet("hex") ? hexText(frame) : frame)) {
        printWriteError("encode", errno);
        return kExitFailure;
    }
    return kExitOk;
}

int runDecode(const QStringList& args)
{
    QCommandLineParser parser;
    parser.addOption({"chunk", "Hand raw input over in deliveries of N bytes (default: all at once); a "
                               "capture goes as its deliveries came.",
                      "N"});
    parser.addOption({"json", "One JSON object per batch and line."});
    parser.addOption({"decimal", "Decimal separator of the formatted weight (default: the locale's).",
                      "SEP"});
    addDialectOption(parser);
    if (auto status = parseArguments(
            parser, args, "decode",
            "Reads a capture of 'p03 listen --capture', or raw bytes, from standard input as the reader "
            "receives them and prints every batch: the received characters, the decoded listing and an "
            "empty line."))
        return *status;
    QString error;
    const auto dialect = readDialect(parser, error);
    if (!dialect) {
        printError("decode", error);
        return kExitUsage;
    }

    std::size_t chunk = 0;
    if (parser.isSet("chunk")) {
        bool ok = false;
        const qlonglong n = parser.value("chunk").toLongLong(&ok);
        if (!ok || n < 1 || n > 0x7FFFFFFF) {
            printError("decode", "--chunk must be a whole number of at least 1, not '"
                                     + parser.value("chunk") + "'");
            return kExitUsage;
        }
        chunk = static_cast<std::size_t>(n);
    }
    const auto separator = decimalSeparator(parser, "decode");
    if (!separator)
        return kExitUsage;

    const bool json = parser.isSet("json");
    bool anyFailed = false;
    std::uint64_t batches = 0;
    DialectReader logic(*dialect, *separator);
    // The output goes out in large blocks, and whenever decode is about to wait for input, so that
    // a pipe still shows every batch as soon as the bytes that complete it were read.
    std::string out;
    int writeError = 0;  // of the first failed write: the rest of the input is not worth decoding then
    const auto flush = [&] {
        if (writeError == 0 && !writeStdout(out))
            writeError = errno;
        out.clear();
    };
    // Made once: a lambda handed over as it is would be wrapped anew, on the heap, every delivery.
    const ReceiveLogic::BatchSink print = [&](const DecodedBatch& batch) {
        ++batches;
        if (json)
            appendBatchJson(out, batch);
        else
            appendBatchPlain(out, batch);
        if (batch.error) {
            anyFailed = true;
            // Said where scripts look too, after the listing it belongs to.
            flush();
            printBatchError("decode", batch);
        }
        if (out.size() >= kOutputBlock)
            flush();
    };

    // The input is a capture when it starts with the capture's magic, and raw bytes otherwise.
    enum class Input { Unknown, Raw, Capture } kind = Input::Unknown;
    CaptureReader capture;
    const CaptureReader::RecordSink replay = [&](std::uint64_t micros, std::string_view bytes) {
        logic.receiveAt(micros, bytes.data(), static_cast<std::uint32_t>(bytes.size()), print);
    };
    // Raw deliveries are cut from what was read whatever the reads returned, so that the batches
    // depend on --chunk alone. Without it the input is one delivery: it can only be handed over
    // at the end (in pieces of the most a delivery can carry).
    const std::size_t step = chunk == 0 ? kLargestDelivery : chunk;
    std::string input;  // read and not handed over yet
    std::uint64_t rawBytes = 0;
    const auto handOver = [&](bool atEnd) {
        std::size_t pos = 0;
        while (input.size() - pos >= step || (atEnd && pos < input.size())) {
            const std::size_t n = std::min(step, input.size() - pos);
            logic.receive(input.data() + pos, static_cast<std::uint32_t>(n), print);
            pos += n;
        }
        rawBytes += pos;
        input.erase(0, pos);
    };
    // A capture says how its bytes came; --chunk would say otherwise.
    const auto readCapture = [&]() -> std::optional<int> {
        if (chunk != 0) {
            printError("decode", "--chunk does not go with a capture, whose deliveries are recorded: leave it out");
            return kExitUsage;
        }
        if (!capture.take(input, replay)) {
            flush();
            printError("decode", QString::fromStdString("standard input is " + capture.error()));
            return kExitFailure;
        }
        input.clear();
        return std::nullopt;
    };
    std::string block(kInputBlock, '\0');
    for (;;) {
        flush();
        if (writeError != 0)
            break;
        const long long n = readStdin(block.data(), block.size());
        if (n == 0)
            break;
        if (n < 0) {
            printError("decode", QStringLiteral("cannot read standard input: %1")
                                     .arg(QString::fromLocal8Bit(std::strerror(errno))));
            return kExitFailure;
        }
        input.append(block.data(), static_cast<std::size_t>(n));
        if (kind == Input::Unknown && input.size() >= kCaptureMagic.size())
            kind = isCapture(input) ? Input::Capture : Input::Raw;
        if (kind == Input::Capture) {
            if (const auto status = readCapture())
                return *status;
        } else if (kind == Input::Raw && chunk != 0) {
            handOver(false);
        }
    }
    if (writeError == 0) {
        if (kind != Input::Capture)
            handOver(true);
        logic.finish(print);
        flush();
    }
    if (writeError != 0) {
        printWriteError("decode", writeError);
        return kExitFailure;
    }
    // What the end of the input left over: a capture cut short, characters of no whole batch.
    if (kind == Input::Capture && !capture.headerRead()) {
        printError("decode", QString::fromStdString("standard input is a capture cut short in " + capture.cut()));
        return kExitFailure;
    }
    const QString cut = kind == Input::Capture && !capture.cut().empty()
                            ? QString::fromStdString("the capture ends in the middle of " + capture.cut()
                                                     + ", which was left out")
                            : QString();
    if (batches == 0) {
        const auto counted = [](std::uint64_t n, const char* one, const char* more) {
            return QStringLiteral("%1 %2").arg(n).arg(n == 1 ? one : more);
        };
        QString none;
        if (kind == Input::Capture)
            none = capture.records() == 0 ? QStringLiteral("no frame found: the capture holds no delivery")
                                          : QStringLiteral("no frame found in the capture (%1, %2)")
                                                .arg(counted(capture.records(), "delivery", "deliveries"),
                                                     counted(capture.deliveredBytes(), "byte", "bytes"));
        else
            none = rawBytes == 0 ? QStringLiteral("no frame found: the input is empty")
                                 : QStringLiteral("no frame found in the input (%1)").arg(counted(rawBytes, "byte", "bytes"));
        printError("decode", cut.isEmpty() ? none : none + "; " + cut);
        return kExitFailure;
    }
    if (!cut.isEmpty())
        printError("decode", cut);
    if (logic.unfinished() != 0)
        printError("decode", QString(*dialect == Dialect::Classic ? "%1 characters at the end did not complete a batch"
                                                                  : "%1 bytes at the end did not complete a frame")
                                 .arg(logic.unfinished()));
    if (logic.skipped() != 0)
        printError("decode", QString("%1 bytes outside a frame were skipped").arg(logic.skipped()));
    return anyFailed ? kExitFailure : kExitOk;
}

}  // namespace p03::cli
