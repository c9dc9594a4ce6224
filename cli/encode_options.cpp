#include "encode_options.h"

#include "cli_support.h"

namespace p03 {

namespace {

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
    if (!parser.isSet(name))
        return true;
    bool ok = false;
    const int v = parser.value(name).toInt(&ok);
    if (!ok || v < 0 || v >= count) {
        error = QStringLiteral("--%1 must be a whole number from 0 to %2, not '%3'")
                    .arg(name)
                    .arg(count - 1)
                    .arg(parser.value(name));
        return false;
    }
    value = v;
    return true;
}

}  // namespace

void addEncodeOptions(QCommandLineParser& parser)
{
    cli::addDialectOption(parser);
    parser.addOption({"display",
                      "Decimal position: 0 DISPLAY x 10, 1 x 1, 2 x 0.1, 3 x 0.01 (default), 4 x 0.001, "
                      "5 x 0.0001; in the standard dialect also 6 x 0.00001 and 7 x 100.",
                      "N"});
    parser.addOption({"increment", "Increment: 0 for 1 (default), 1 for 2, 2 for 5.", "N"});
    parser.addOption({"weight",
                      "Weight as typed in the simulator, e.g. 012,34; its digits are sent, "
                      "zero-filled to six (default 000,00).",
                      "TEXT"});
    parser.addOption({"tare", "Tare, six characters (default 000000); blank sends no tare.", "TEXT"});
    parser.addOption({"unit", "Unit, in the standard dialect only: " + cli::oneOf(kUnitNames) + " (default kg).", "NAME"});
    for (const auto& f : kFlags)
        parser.addOption({f.name, f.help});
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
            error = "--unit must be " + cli::oneOf(kUnitNames) + ", not '" + parser.value("unit") + "'";
            return false;
        }
        if (!standard) {
            error = QStringLiteral("--unit needs --dialect standard: the classic frame has no unit");
            return false;
        }
        frame.unit = *unit;
    }
    // Only digits reach the frame; characters outside Latin-1 cannot be digits anyway.
    if (parser.isSet("weight"))
        frame.weight = parser.value("weight").toLatin1().toStdString();
    if (parser.isSet("tare"))
        frame.tare = parser.value("tare").toLatin1().toStdString();
    for (const auto& f : kFlags)
        frame.*f.member = parser.isSet(f.name);
    return true;
}

std::string buildFrame(const EncodeOptions& options)
{
    return p03::buildFrame(options.frame, options.dialect);
}

}  // namespace p03
