#include "batch_output.h"
#include "cli_support.h"
#include "commands.h"
#include "encode_options.h"
#include "p03_errors.h"
#include "receive_logic.h"

#include <cstdio>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

namespace p03::cli {

namespace {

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

std::string readAllStdin()
{
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    std::string data;
    char block[65536];
    std::size_t n;
    while ((n = std::fread(block, 1, sizeof block, stdin)) > 0)
        data.append(block, n);
    return data;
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
    writeStdout(parser.isSet("hex") ? hexText(frame) : frame);
    return kExitOk;
}

int runDecode(const QStringList& args)
{
    QCommandLineParser parser;
    parser.addOption({"chunk", "Hand the input over in deliveries of N bytes (default: all at once).",
                      "N"});
    parser.addOption({"json", "One JSON object per batch and line."});
    parser.addOption({"decimal", "Decimal separator of the formatted weight (default: the locale's).",
                      "SEP"});
    if (auto status = parseArguments(
            parser, args, "decode",
            "Reads raw bytes from standard input as the reader receives them and prints every batch: "
            "the received characters, the decoded listing and an empty line."))
        return *status;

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
    ReceiveLogic logic(*separator);
    const auto print = [&](const DecodedBatch& batch) {
        anyFailed = anyFailed || batch.error.has_value();
        writeStdout(json ? formatBatchJson(batch) : formatBatchPlain(batch));
    };

    const std::string input = readAllStdin();
    const std::size_t step = chunk == 0 ? input.size() : chunk;
    for (std::size_t pos = 0; pos < input.size(); pos += step) {
        const std::size_t n = std::min(step, input.size() - pos);
        logic.receive(input.data() + pos, static_cast<std::uint32_t>(n), print);
    }
    if (!logic.texto_acumulado().empty())
        printError("decode", QString("%1 characters at the end did not complete a batch")
                                 .arg(logic.texto_acumulado().size()));
    return anyFailed ? kExitFailure : kExitOk;
}

}  // namespace p03::cli
