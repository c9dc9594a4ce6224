#include "encode_options.h"

#include "p03_encoder.h"

namespace p03 {

namespace {

struct FlagOption {
    const char* name;
    const char* help;
    bool EncodeOptions::*member;
};

const FlagOption kFlags[] = {
    {"swa-parity", "SWA \"Paridade Par\" flag.", &EncodeOptions::swaParity},
    {"net", "Net weight (\"Peso Liquido\").", &EncodeOptions::net},
    {"negative", "Negative weight.", &EncodeOptions::negative},
    {"overload", "Overload (\"Sobre Carga\").", &EncodeOptions::overload},
    {"motion", "Weight in motion.", &EncodeOptions::motion},
    {"auto-zero", "Auto-zeroed (\"Auto Zerado\").", &EncodeOptions::autoZero},
    {"swb-parity", "SWB \"Paridade Par\" flag.", &EncodeOptions::swbParity},
    {"print-key", "Print key pressed (\"Tecla Imprimir\").", &EncodeOptions::printKey},
    {"expanded", "Expanded display (\"Expandido\").", &EncodeOptions::expanded},
    {"swc-parity", "SWC \"Paridade Par\" flag.", &EncodeOptions::swcParity},
    {"checksum", "Append the checksum byte after CR.", &EncodeOptions::checksum},
};

bool readIndex(const QCommandLineParser& parser, const QString& name, int max, int& value,
               QString& error)
{
    if (!parser.isSet(name))
        return true;
    bool ok = false;
    const int v = parser.value(name).toInt(&ok);
    if (!ok || v < 0 || v > max) {
        error = QStringLiteral("--%1 must be a whole number from 0 to %2, not '%3'")
                    .arg(name)
                    .arg(max)
                    .arg(parser.value(name));
        return false;
    }
    value = v;
    return true;
}

}  // namespace

void addEncodeOptions(QCommandLineParser& parser)
{
    parser.addOption({"display",
                      "Decimal position: 0 DISPLAY x 10, 1 x 1, 2 x 0.1, 3 x 0.01 (default), 4 x 0.001, "
                      "5 x 0.0001.",
                      "N"});
    parser.addOption({"increment", "Increment: 0 for 1 (default), 1 for 2, 2 for 5.", "N"});
    parser.addOption({"weight",
                      "Weight as typed in the simulator, e.g. 012,34; its digits are sent, "
                      "zero-filled to six (default 000,00).",
                      "TEXT"});
    parser.addOption({"tare", "Tare, six characters (default 000000); blank sends no tare.", "TEXT"});
    for (const auto& f : kFlags)
        parser.addOption({f.name, f.help});
}

bool readEncodeOptions(const QCommandLineParser& parser, EncodeOptions& options, QString& error)
{
    if (!readIndex(parser, "display", 5, options.display, error)
        || !readIndex(parser, "increment", 2, options.increment, error))
        return false;
    // Only digits reach the frame; characters outside Latin-1 cannot be digits anyway.
    if (parser.isSet("weight"))
        options.weight = parser.value("weight").toLatin1().toStdString();
    if (parser.isSet("tare"))
        options.tare = parser.value("tare").toLatin1().toStdString();
    for (const auto& f : kFlags)
        options.*f.member = parser.isSet(f.name);
    return true;
}

std::string buildFrame(const EncodeOptions& o)
{
    const auto swa = Monta_SWA(static_cast<std::uint8_t>(o.display),
                               static_cast<std::uint8_t>(o.increment), o.swaParity);
    const auto swb = Monta_SWB(o.net, o.negative, o.overload, o.motion, o.autoZero, o.swbParity);
    const auto swc = Monta_SWC(o.printKey, o.expanded, o.swcParity);
    std::string frame;
    Monta_String(swa, swb, swc, o.weight, o.tare, o.checksum, frame);
    return frame;
}

}  // namespace p03
