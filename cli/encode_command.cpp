/*
 * Makes one frame from command-line options in two stages. parseEncode settles every usage
 * question before anything is built, and ends early with what parseArguments or usageError
 * returned; runEncode then builds the frame, writes it and turns both kinds of failure into a
 * message and kExitFailure.
 */
#include "encode_command.h"

#include "p03_errors.h"
#include "p03_text.h"

#include <cerrno>

namespace p03::cli {

namespace {

std::string hexText(const std::string& bytes)
{
    return p03::hexBytes(bytes) + '\n';
}

}  // namespace

Parsed<EncodeCommandOptions> parseEncode(const QStringList& arguments)
{
    QCommandLineParser parser;
    addEncodeOptions(parser);
    parser.addOption({"hex", "Write the bytes as lowercase hex pairs separated by blanks."});
    if (auto stop = parseArguments(parser, arguments, "encode",
                                   "Writes one P03 frame built from the options to standard output."))
        return *stop;
    EncodeCommandOptions options;
    QString error;
    if (!readEncodeOptions(parser, options.encode, error))
        return usageError(error);
    options.hex = parser.isSet("hex");
    return options;
}

int runEncode(const EncodeCommandOptions& options)
{
    std::string frame;
    // A blank tare with --checksum passes readEncodeOptions and is refused only here, by
    // buildFrame's ConvertError.
    try {
        frame = buildFrame(options.encode);
    } catch (const ConvertError& e) {
        printError("encode", QString::fromLatin1(e.what()));
        return kExitFailure;
    }
    if (!writeStdout(options.hex ? hexText(frame) : frame)) {
        printWriteError("encode", errno);
        return kExitFailure;
    }
    return kExitOk;
}

}  // namespace p03::cli
