/*
 * Turns a decoded batch into text, either a plain listing or one line of JSON. Both appenders add
 * to the end of the caller's string, so several batches can gather in one buffer, and the format
 * functions wrap them around a fresh string. Plain output sends received characters through
 * appendDisplayText, while JSON output converts them with cp1252ToUtf8 before jsonString quotes
 * them. The order of the calls in the JSON appender is the order of the keys.
 */
#include "batch_output.h"

#include "p03_text.h"

#include <cstdio>

namespace p03 {

// Expects UTF-8 and does not check it: bytes from 0x80 up are copied unchanged, so multi-byte
// characters stay whole.
std::string jsonString(const std::string& utf8)
{
    std::string out = "\"";
    for (char c : utf8) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    out += '"';
    return out;
}

void appendBatchPlain(std::string& out, const DecodedBatch& batch)
{
    appendDisplayText(out, batch.received);
    out += '\n';
    appendListing(out, batch, appendDisplayText);
    out += '\n';
    if (batch.error) {
        out += "error: ";
        appendDisplayText(out, *batch.error);  // it quotes the received weight
        out += '\n';
    }
    out += '\n';
}

std::string formatBatchPlain(const DecodedBatch& batch)
{
    std::string out;
    appendBatchPlain(out, batch);
    return out;
}

void appendBatchJson(std::string& out, const DecodedBatch& b)
{
    out += '{';
    bool first = true;
    // Writes the comma before each key but the first, so optional keys can be left out without a
    // stray comma. The name is not escaped and must need no escaping.
    const auto key = [&](const char* name) {
        if (!first)
            out += ',';
        first = false;
        out += '"';
        out += name;
        out += "\":";
    };
    const auto text = [&](const char* name, const std::string& value) {
        key(name);
        out += jsonString(cp1252ToUtf8(value));
    };
    const auto flag = [&](const char* name, bool value) {
        key(name);
        out += value ? "true" : "false";
    };
    text("received", b.received);
    text("swa", b.SWA);
    text("display", b.display);
    text("increment", b.incremento);
    flag("swa_parity", b.swaParidadePar);
    text("swb", b.SWB);
    flag("net", b.peso_liquido);
    flag("negative", b.peso_negativo);
    flag("overload", b.sobrecarga);
    flag("motion", b.motion);
    // The same bit means something else in the standard dialect.
    flag(b.dialect == Dialect::Standard ? "zero_not_captured" : "auto_zero", b.auto_zerado);
    flag("swb_parity", b.swbParidadePar);
    text("swc", b.SWC);
    flag("print_key", b.tecla_imprimir);
    flag("expanded", b.expandido);
    flag("swc_parity", b.swcParidadePar);
    text("weight", b.Peso);
    key("weight_formatted");
    // The separator may come from the locale in UTF-8 already; the digits are ASCII.
    out += b.pesoFormatado ? jsonString(*b.pesoFormatado) : "null";
    text("tare", b.Tara);
    if (b.dialect == Dialect::Standard) {
        key("unit");
        out += b.unit ? jsonString(unitName(*b.unit)) : "null";
        key("checksum_ok");
        // Three outcomes: no value gives null, and only then is the value itself looked at for
        // true or false.
        const auto ok = b.checksumOk();
        out += !ok ? "null" : *ok ? "true" : "false";
    }
    key("error");
    out += b.error ? jsonString(cp1252ToUtf8(*b.error)) : "null";
    out += "}\n";
}

std::string formatBatchJson(const DecodedBatch& batch)
{
    std::string out;
    appendBatchJson(out, batch);
    return out;
}

}  // namespace p03
