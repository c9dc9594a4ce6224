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

void decodeStandardFrame(const std::string& frame, const std::string& decimalSeparator, DecodedBatch& out)
{
    // Status bytes and field characters are never CR: the first one ends the payload.
    std::size_t cr = 1 + kStatusCount;
    while (cr < frame.size() && low7(frame[cr]) != CR)
        ++cr;
    out.received = frame;
    out.error.reset();
    out.pesoFormatado.reset();
    out.dialect = Dialect::Standard;

    // The status bit texts show the bytes as received, bit 7 included (on a 7-bit line read as 8
    // bits it is the parity bit); everything read from them ignores it.
    splitPayload(std::string_view(frame).substr(1, cr - 1), out);
    const auto swa = low7(frame[1]), swb = low7(frame[2]), swc = low7(frame[3]);
    out.display = standardDisplay(swa & 7);
    out.Peso = lowSevenBits(out.Peso);
    out.Tara = lowSevenBits(out.Tara);
    out.unit = unitOf(swb, swc);

    out.checksumExpected = standardChecksum(std::string_view(frame).substr(0, cr + 1));
    if (frame.size() > cr + 1)
        out.checksum = low7(frame[cr + 1]);
    else
        out.checksum.reset();

    try {
        // The sign is a status bit: the digits carry none.
        std::string weight = formatWeight(out.Peso, out.display, decimalSeparator, Notation::Fixed);
        if (out.peso_negativo && weight != "0" && weight.front() != '-')
            weight.insert(0, 1, '-');
        out.pesoFormatado = std::move(weight);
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
    for (std::uint32_t i = 0; i < DataSize; ++i)
        take(DataPtr[i], sink);
}

void StandardReceiveLogic::take(char c, const ReceiveLogic::BatchSink& sink)
{
    const unsigned char b = low7(c);
    switch (m_state) {
    case State::Idle:
        if (b == STX) {
            m_frame.assign(1, c);
            m_state = State::Payload;
        } else {
            ++m_skipped;
        }
        return;
    case State::Payload: {
        const std::size_t payload = m_frame.size() - 1;
        if (b == STX) {
            // The frame was cut short: this STX starts the next one.
            skip();
            m_frame.assign(1, c);
            m_state = State::Payload;
        } else if (b == CR) {
            m_frame.push_back(c);
            if (payload == kPayloadLength || payload == kShortPayloadLength)
                m_state = State::AfterCr;
            else
                skip();
        } else {
            m_frame.push_back(c);
            if (payload + 1 > kPayloadLength)
                skip();
        }
        return;
    }
    case State::AfterCr:
        if (b == STX) {
            m_heldStx = c;
            m_state = State::AfterCrStx;
        } else {
            m_frame.push_back(c);
            deliver(sink);
        }
        return;
    case State::AfterCrStx:
        if (hasStatusBit(static_cast<char>(b))) {
            // The held byte was the next frame's STX and this is its SWA.
            deliver(sink);
            m_frame.assign(1, m_heldStx);
            m_frame.push_back(c);
            m_state = State::Payload;
        } else {
            m_frame.push_back(m_heldStx);
            deliver(sink);
            take(c, sink);
        }
        return;
    }
}

void StandardReceiveLogic::finish(const ReceiveLogic::BatchSink& sink)
{
    if (m_state == State::AfterCrStx)
        m_frame.push_back(m_heldStx);  // a checksum of 2 with nothing behind it
    if (awaitingChecksum())
        deliver(sink);
}

void StandardReceiveLogic::skip()
{
    m_skipped += m_frame.size();
    m_frame.clear();
    m_state = State::Idle;
}

void StandardReceiveLogic::deliver(const ReceiveLogic::BatchSink& sink)
{
    decodeStandardFrame(m_frame, m_decimalSeparator, m_batch);
    // Ready for the next frame before the sink runs.
    m_frame.clear();
    m_state = State::Idle;
    sink(m_batch);
}

}  // namespace p03
