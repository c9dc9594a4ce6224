#include "dialect_reader.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace p03 {

DialectReader::DialectReader(Dialect dialect, std::string decimalSeparator)
    : m_dialect(dialect)
    , m_classic(decimalSeparator)
    , m_standard(decimalSeparator)
{
}

void DialectReader::receive(const char* DataPtr, std::uint32_t DataSize, const ReceiveLogic::BatchSink& sink)
{
    if (m_dialect == Dialect::Classic)
        m_classic.receive(DataPtr, DataSize, sink);
    else
        m_standard.receive(DataPtr, DataSize, sink);
}

void ClassicFrameGate::take(std::string_view bytes, std::string& out)
{
    for (char c : bytes)
        takeByte(c, out);
    // A line that sends no checksum is not waited on.
    if (m_checksums)
        return;
    if (m_state == State::AfterCr) {
        pass(out);
    } else if (m_state == State::AfterCrStx) {
        out.append(m_held, 0, m_held.size() - 1);
        m_held.assign(1, STX);
        m_payload = 0;
        m_state = State::Frame;
    }
}

void ClassicFrameGate::takeByte(char c, std::string& out)
{
    switch (m_state) {
    case State::Free:
        if (c == STX) {
            m_held.assign(1, c);
            m_payload = 0;
            m_state = State::Frame;
        } else {
            out += c;
        }
        return;
    case State::Frame:
        if (c == STX) {
            // Cut short: what was held goes, the next frame is held.
            out += m_held;
            m_held.assign(1, c);
            m_payload = 0;
            return;
        }
        m_held += c;
        if (c == CR) {
            if (m_payload == kPayloadLength || m_payload == kShortPayloadLength)
                m_state = State::AfterCr;
            else
                pass(out);
        } else if (!isRemovedCode(c) && ++m_payload > kPayloadLength) {
            pass(out);
        }
        return;
    case State::AfterCr:
        m_held += c;
        if (c == STX) {
            m_state = State::AfterCrStx;  // its checksum, or the next frame's STX
            return;
        }
        m_checksums = true;
        pass(out);
        return;
    case State::AfterCrStx:
        // Only a status byte behind it tells that the 2 was the next frame's STX.
        if (hasStatusBit(c)) {
            m_checksums = false;
            out.append(m_held, 0, m_held.size() - 1);
            m_held.assign(1, STX);
            m_held += c;
            m_payload = 1;
            m_state = State::Frame;
            return;
        }
        m_checksums = true;
        pass(out);
        takeByte(c, out);
        return;
    }
}

void ClassicFrameGate::pass(std::string& out)
{
    out += m_held;
    m_held.clear();
    m_state = State::Free;
}

void ClassicFrameGate::release(std::string& out)
{
    if (m_state == State::AfterCr)
        m_checksums = false;
    pass(out);
}

std::size_t ClassicFrameGate::heldKept() const
{
    return static_cast<std::size_t>(std::count_if(m_held.begin(), m_held.end(), [](char c) { return !isRemovedCode(c); }));
}

void DialectReader::finish(const ReceiveLogic::BatchSink& sink)
{
    m_batchMicros = m_lastDelivery;
    if (m_dialect == Dialect::Standard) {
        m_standard.finish(sink);
        return;
    }
    m_gated.clear();
    m_gate.release(m_gated);
    feedClassic(m_gated, sink);
}

void DialectReader::feedClassic(const std::string& bytes, const ReceiveLogic::BatchSink& sink)
{
    if (bytes.empty())
        return;
    if (m_countClassicDrops)
        receiveClassicCounting(bytes.data(), static_cast<std::uint32_t>(bytes.size()), sink);
    else
        m_classic.receive(bytes.data(), static_cast<std::uint32_t>(bytes.size()), sink);
}

namespace {

// Stamps each batch of a delivery with its time before the caller's sink sees it. Handed over by
// reference, so that no sink is made on the heap for every delivery.
struct TimedSink {
    const ReceiveLogic::BatchSink& sink;
    std::uint64_t& stamp;
    std::uint64_t now, before;
    // A frame that waited for its checksum byte when the delivery began is the first handed over;
    // without a checksum byte, its last byte came with the delivery before.
    bool pending;

    void operator()(const DecodedBatch& batch)
    {
        // A classic batch shows a checksum byte as a character behind its payload.
        const bool noChecksum = batch.dialect == Dialect::Standard
                                    ? !batch.checksum
                                    : batch.received.size() <= (batch.Tara.empty() ? kShortPayloadLength : kPayloadLength);
        stamp = pending && noChecksum ? before : now;
        pending = false;
        sink(batch);
    }
};

}  // namespace

void DialectReader::receiveAt(std::uint64_t micros, const char* DataPtr, std::uint32_t DataSize,
                              const ReceiveLogic::BatchSink& sink)
{
    quietUntil(micros, sink);
    TimedSink timed{sink, m_batchMicros, micros, m_lastDelivery, awaitingChecksum()};
    const ReceiveLogic::BatchSink stamped(std::ref(timed));
    if (m_dialect == Dialect::Classic) {
        m_gated.clear();
        m_gate.take(std::string_view(DataPtr, DataSize), m_gated);
        feedClassic(m_gated, stamped);
    } else {
        m_standard.receive(DataPtr, DataSize, stamped);
    }
    m_lastDelivery = micros;
}

// The delivery in pieces that each begin at an STX: what the logic has gathered when one begins
// is what that STX drops. The batches are those of the whole delivery at once.
void DialectReader::receiveClassicCounting(const char* DataPtr, std::uint32_t DataSize,
                                           const ReceiveLogic::BatchSink& sink)
{
    const char* const end = DataPtr + DataSize;
    const char* piece = DataPtr;
    while (piece != end) {
        const void* found = std::memchr(piece + 1, STX, static_cast<std::size_t>(end - piece - 1));
        const char* next = found ? static_cast<const char*>(found) : end;
        if (*piece == STX)
            m_classicDropped += m_classic.texto_acumulado().size();
        m_classic.receive(piece, static_cast<std::uint32_t>(next - piece), sink);
        piece = next;
    }
}

void DialectReader::quietUntil(std::uint64_t micros, const ReceiveLogic::BatchSink& sink)
{
    const auto due = settlesAt();
    if (due && micros >= *due)
        finish(sink);
}

std::optional<std::uint64_t> DialectReader::settlesAt() const
{
    if (!awaitingChecksum())
        return std::nullopt;
    return m_lastDelivery + kChecksumWaitMicros;
}

bool DialectReader::awaitingChecksum() const
{
    return m_dialect == Dialect::Standard ? m_standard.awaitingChecksum() : m_gate.awaitingByteAfterCr();
}

std::size_t DialectReader::unfinished() const
{
    return m_dialect == Dialect::Classic ? m_classic.texto_acumulado().size() + m_gate.heldKept() : m_standard.unfinished();
}

std::uint64_t DialectReader::skipped() const
{
    return m_dialect == Dialect::Classic ? m_classicDropped : m_standard.skipped();
}

}  // namespace p03
