#include "encode_options.h"

#include "cli_support.h"
#include "p03_errors.h"
#include "p03_frame.h"

#include <optional>
#include <utility>

namespace p03 {

namespace {

using cli::quoted;

struct FlagOption {
    const char* name;
    const char* help;
    bool FrameChoices::*member;
};

const FlagOption kFlags[] = {
    {"swa-parity", "SWA \"Paridade Par\" flag (bit 7).", &FrameChoices::swaParity},
    {"net", "Net weight (\"Peso Liquido\").", &FrameChoices::net},
    {"negative", "Negative weight.", &FrameChoices::negative},
    {"overload", "Overload (\"Sobre Carga\").", &FrameChoices::overload},
    {"motion", "Weight in motion.", &FrameChoices::motion},
    {"auto-zero", "Auto-zeroed (\"Auto Zerado\"), SWB bit 6; in the standard dialect that bit says "
                  "the zero was not captured.", &FrameChoices::autoZero},
    {"swb-parity", "SWB \"Paridade Par\" flag (bit 7).", &FrameChoices::swbParity},
    {"print-key", "Print key pressed (\"Tecla Imprimir\").", &FrameChoices::printKey},
    {"expanded", "Expanded display (\"Expandido\").", &FrameChoices::expanded},
    {"swc-parity", "SWC \"Paridade Par\" flag (bit 7).", &FrameChoices::swcParity},
    {"checksum", "Append the checksum byte after CR (the dialect's own).", &FrameChoices::checksum},
    {"blank-zeros", "Send the leading zeros of weight and tare as blanks, as some indicators do "
                    "(000120 as \"   120\").", &FrameChoices::blankZeros},
};

bool readIndex(const QCommandLineParser& parser, const QString& name, int count, int& value,
               QString& error)
{
    QStringList errors;
    const auto index = cli::wholeNumber(parser, name, value, 0, count - 1, errors);
    if (!index) {
        error = errors.value(0);
        return false;
    }
    value = static_cast<int>(*index);
    return true;
}

// The digits of a weight or tare text that reach the frame, or an error when the text would be
// sent as another number: a sign the frame cannot carry, digits that are not 0-9 (dropped), or
// more digits than the field holds (cut). What the simulator's field shows (a comma, blanks)
// stays as it is: only its digits count.
std::optional<std::string> fieldDigits(const QString& option, const QString& text, QString& error)
{
    std::string digits;
    for (const QChar c : text) {
        if (c == u'-' || c == u'+' || c == QChar(0x2212)) {
            error = QStringLiteral("--%1 %2 has a sign, which the frame's digits cannot carry: give the "
                                   "digits alone%3")
                        .arg(option, quoted(text),
                             option == "weight" ? QStringLiteral(", and --negative for a weight below zero")
                                                : QString());
            return std::nullopt;
        }
        if (c >= u'0' && c <= u'9')
            digits += static_cast<char>(c.unicode());
        else if (c.isDigit()) {
            error = QStringLiteral("--%1 %2 has a digit other than 0-9 ('%3'), which the frame would leave "
                                   "out: type the digits as 0-9")
                        .arg(option, quoted(text), c);
            return std::nullopt;
        }
    }
    if (digits.size() > kFieldWidth) {
        error = QStringLiteral("--%1 %2 has %3 digits and the frame's field holds six: it would go out as "
                               "%4; give at most six digits")
                    .arg(option, quoted(text))
                    .arg(digits.size())
                    .arg(QString::fromLatin1(digits.substr(0, kFieldWidth)));
        return std::nullopt;
    }
    return digits;
}

}  // namespace

void addEncodeOptions(QCommandLineParser& parser, const QStringList& leftOut)
{
    const auto add = [&](const QCommandLineOption& option) {
        if (!leftOut.contains(option.names().first()))
            parser.addOption(option);
    };
    cli::addDialectOption(parser);
    add({"display",
         "Decimal position: 0 DISPLAY x 10, 1 x 1, 2 x 0.1, 3 x 0.01 (default), 4 x 0.001, "
         "5 x 0.0001; in the standard dialect also 6 x 0.00001 and 7 x 100.",
         "N"});
    add({"increment", "Increment: 0 for 1 (default), 1 for 2, 2 for 5.", "N"});
    add({"weight",
         "Weight as typed in the simulator, e.g. 012,34; its digits are sent, "
         "zero-filled to six (default 000,00).",
         "TEXT"});
    add({"tare", "Tare, six characters (default 000000); blank sends no tare.", "TEXT"});
    add({"unit", "Unit, in the standard dialect only: " + cli::oneOf(kUnitNames) + " (default kg).", "NAME"});
    for (const auto& f : kFlags)
        add({f.name, f.help});
}

bool readEncodeOptions(const QCommandLineParser& parser, EncodeOptions& options, QString& error)
{
    const auto dialect = cli::readDialect(parser, error);
    if (!dialect)
        return false;
    options.dialect = *dialect;
    FrameChoices& frame = options.frame;
    const bool standard = options.dialect == Dialect::Standard;
    if (!readIndex(parser, "display", standard ? kStandardDisplayIndexes : kClassicDisplayIndexes,
                   frame.display, error)
        || !readIndex(parser, "increment", kIncrementIndexes, frame.increment, error))
        return false;
    if (parser.isSet("unit")) {
        const auto unit = unitNamed(parser.value("unit").toStdString());
        if (!unit) {
            error = "--unit must be " + cli::oneOf(kUnitNames) + ", not " + cli::quoted(parser.value("unit"));
            return false;
        }
        if (!standard) {
            error = QStringLiteral("--unit needs --dialect standard: the classic frame has no unit");
            return false;
        }
        frame.unit = *unit;
    }
    // Only the digits reach the frame, so they are what the encoder gets: its limit of 255
    // characters can then never cut a long text's digits away.
    for (const auto& [name, field] : {std::pair{QStringLiteral("weight"), &frame.weight},
                                      std::pair{QStringLiteral("tare"), &frame.tare}}) {
        if (!parser.isSet(name))
            continue;
        const auto digits = fieldDigits(name, parser.value(name), error);
        if (!digits)
            return false;
        *field = *digits;
    }
    // A frame without its weight field puts the tare where the weight goes: every reader would
    // take the tare for the weight. Both fields blank leave a frame that no reader takes for one.
    if (frame.weight.empty() && !frame.tare.empty()) {
        error = QStringLiteral("--weight %1 has no digit: the frame would go without a weight field and its "
                               "tare would be read as the weight; give the weight's digits (000,00 for zero)")
                    .arg(quoted(parser.value("weight")));
        return false;
    }
    for (const auto& f : kFlags)
        frame.*f.member = parser.isSet(f.name);
    return true;
}

std::string buildFrame(const EncodeOptions& options)
{
    // The classic checksum sums the fields' values: a blank field has none, and the simulator fails
    // on it. The standard frame could carry it, but one rule for both dialects is what users are
    // told.
    const FrameChoices& c = options.frame;
    if (c.checksum && (c.weight.empty() || c.tare.empty()))
        throw ConvertError(notValidInteger("") + ": --checksum needs digits in "
                           + (c.weight.empty() ? "--weight and --tare" : "--tare")
                           + " (a blank tare goes without --checksum)");
    return p03::buildFrame(c, options.dialect);
}

}  // namespace p03
