#include "standard_receive_logic.h"

#include "p03_errors.h"
#include "p03_frame.h"
#include "p03_text.h"
#include "weight_format.h"

namespace p03 {

namespace {

unsigned char low7(char c)
{
    return static_cast<unsigned char>(c) & kSevenBits;
}

std::string lowSevenBits(std::string_view bytes)
{
    std::string out(bytes);
    for (char& c : out)
        c = static_cast<char>(low7(c));
    return out;
}

}  // namespace

void decodeStandardFrame(std::string_view frame, const std::string& decimalSeparator, DecodedBatch& out)
{
    // Status bytes and field characters are never CR: the first one ends the payload.
    std::size_t cr = 1 + kStatusCount;
    while (cr < frame.size() && low7(frame[cr]) != CR)
        ++cr;
    out.received = frame;
    out.frame = frame;
    out.error.reset();
    out.pesoFormatado.reset();
    out.dialect = Dialect::Standard;

    // The status bit texts show the bytes as received, bit 7 included (on a 7-bit line read as 8
    // bits it is the parity bit); everything read from them ignores it.
    splitPayload(frame.substr(1, cr - 1), out);
    const auto swa = low7(frame[1]), swb = low7(frame[2]), swc = low7(frame[3]);
    out.display = standardDisplay(swa & 7);
    out.Peso = lowSevenBits(out.Peso);
    out.Tara = lowSevenBits(out.Tara);
    out.unit = unitOf(swb, swc);

    out.checksumExpected = standardChecksum(frame.substr(0, cr + 1));
    if (frame.size() > cr + 1)
        out.checksum = low7(frame[cr + 1]);
    else
        out.checksum.reset();

    try {
        out.pesoFormatado = formattedWeight(Dialect::Standard, out.Peso, out.display, out.peso_negativo, decimalSeparator);
    } catch (const ConvertError& e) {
        out.error = e.what();
    }
}

StandardReceiveLogic::StandardReceiveLogic(std::string decimalSeparator)
    : m_decimalSeparator(std::move(decimalSeparator))
{
}

void StandardReceiveLogic::receive(const char* DataPtr, std::uint32_t DataSize, const ReceiveLogic::BatchSink& sink)
{
    auto decode = [&](const CutFrame& frame) { handOver(frame, sink); };
    m_cutter.take(std::string_view(DataPtr, DataSize), decode);
}

void StandardReceiveLogic::finish(const ReceiveLogic::BatchSink& sink)
{
    auto decode = [&](const CutFrame& frame) { handOver(frame, sink); };
    m_cutter.settle(decode);
}

void StandardReceiveLogic::handOver(const CutFrame& frame, const ReceiveLogic::BatchSink& sink)
{
    decodeStandardFrame(frame.bytes, m_decimalSeparator, m_batch);
    sink(m_batch);
}

}  // namespace p03
