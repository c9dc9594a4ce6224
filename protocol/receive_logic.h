#pragma once

#include "p03_decoder.h"
#include "p03_dialect.h"
#include "p03_frame.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace p03 {

// What one completed batch decodes to: the reader's panes take `received` and `listing()`.
// Received characters are Windows-1252 bytes wherever they stand alone (received, Peso, Tara, the
// error, which quotes Peso); the listing is UTF-8, because it holds the user's separator too.
struct DecodedBatch {
    std::string received;              // the gathered characters, all of them
    // The frame's bytes exactly as the line brought them: STX through CR, and the checksum byte
    // when the frame had one. Set by the readers that cut frames (the standard logic, and
    // DialectReader's receiveAt for the classic one); empty when the batch was no whole frame or
    // nothing cut it.
    std::string frame;
    std::optional<std::string> error;  // the reading's message when it failed

    std::string SWA, SWB, SWC, Peso, Tara;
    // The three status bytes as received, bit 7 included: the bit texts above, as numbers.
    std::array<std::uint8_t, kStatusCount> status{};
    std::string display, incremento;
    bool swaParidadePar = false;
    bool peso_liquido = false, peso_negativo = false, sobrecarga = false, motion = false,
         auto_zerado = false, swbParidadePar = false;
    bool tecla_imprimir = false, expandido = false, swcParidadePar = false;
    std::optional<std::string> pesoFormatado;

    // How the frame was read. The standard dialect also reads the unit and checks the checksum;
    // its SWB bit 6 (auto_zerado) means that the zero was not captured.
    Dialect dialect = Dialect::Classic;
    std::optional<Unit> unit;              // nothing when SWC holds a code without a unit
    std::optional<std::uint8_t> checksum;  // low 7 bits of the checksum byte, when there was one
    std::uint8_t checksumExpected = 0;
    // True or false when the frame had a checksum byte, nothing when it had none.
    std::optional<bool> checksumOk() const
    {
        return checksum ? std::optional<bool>(*checksum == checksumExpected) : std::nullopt;
    }

    // The listing as the reader's window shows it (appendListing with the received weight and
    // tare as Windows-1252). Written when asked for, not kept: `p03 decode` writes its own,
    // terminal-safe form straight into its output instead.
    std::string listing() const;
};

// The reader's receive logic: cleans every delivery, gathers the characters into batches of a
// payload's length and decodes each batch. Every STX starts a fresh batch, so a reader that joined
// mid-stream, or a checksum byte arriving late, cannot shift the fields of the next frame; a
// frame whose CR comes right after its weight (a blank tare) is a batch of its own; a batch that
// fails is dropped so that the next frame decodes normally.
class ReceiveLogic {
public:
    using BatchSink = std::function<void(const DecodedBatch&)>;

    // The separator is UTF-8, any character the user's locale writes.
    explicit ReceiveLogic(std::string decimalSeparator = ",");

    // One delivery of the serial port, NUL bytes included; sink is called once per batch the
    // delivery completes, in order.
    void receive(const char* DataPtr, std::uint32_t DataSize, const BatchSink& sink);
    std::vector<DecodedBatch> receive(const char* DataPtr, std::uint32_t DataSize);

    const std::string& texto_acumulado() const { return m_texto_acumulado; }
    const std::string& decimalSeparator() const { return m_decimalSeparator; }
    void setDecimalSeparator(std::string separator) { m_decimalSeparator = std::move(separator); }

private:
    void gather(const char* begin, const char* end, const BatchSink& sink);
    void deliver(DecodedBatch& batch, std::size_t payloadLength, const BatchSink& sink);

    std::string m_texto_acumulado;
    bool m_afterStx = false;  // what is gathered began right after an STX
    std::string m_decimalSeparator;
    DecodedBatch m_batch;  // reused, so that a stream of frames does not allocate per frame
    int m_sinkDepth = 0;
};

// The status texts, flags and fields of a payload of at least three characters, as the reader's
// routines read them. Inline: the reader runs this for every frame.
inline void splitPayload(std::string_view payload, DecodedBatch& out)
{
    Trata_Buffer(payload, out.SWA, out.SWB, out.SWC, out.Peso, out.Tara);  // refuses fewer than three
    for (std::size_t i = 0; i < kStatusCount; ++i)
        out.status[i] = static_cast<std::uint8_t>(payload[i]);
    Trata_SWA(out.SWA, out.display, out.incremento, out.swaParidadePar);
    Trata_SWB(out.SWB, out.peso_liquido, out.peso_negativo, out.sobrecarga, out.motion, out.auto_zerado,
              out.swbParidadePar);
    Trata_SWC(out.SWC, out.tecla_imprimir, out.expandido, out.swcParidadePar);
}

// Decodes one batch of at least three characters into `out`; the payload is its first
// `payloadLength` characters (a frame without tare has only the status and the weight).
void decodeBatch(const std::string& batch, const std::string& decimalSeparator, DecodedBatch& out,
                 std::size_t payloadLength = kPayloadLength);

// Appends the listing of a decoded batch to `out`, its lines joined by '\n' (UTF-8): the 21 lines
// (19 when the weight could not be read), and in the standard dialect the unit and the checksum's
// verdict behind them. The received
// weight and tare go in through `appendReceived` (appendCp1252ToUtf8 for the reader's window,
// appendDisplayText for a terminal); everything else in it is ASCII but the separator, which is
// already UTF-8.
using AppendReceived = void (*)(std::string& out, std::string_view bytes);
void appendListing(std::string& out, const DecodedBatch& batch, AppendReceived appendReceived);

}  // namespace p03
