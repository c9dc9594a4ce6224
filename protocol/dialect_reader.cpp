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
    m_held.append(bytes);
    // The logic reads the frames itself: the cutter only says how far they may go.
    auto frame = [](const CutFrame&) {};
    m_cutter.take(bytes, frame);
    // What the cutter holds ends the stream taken; the start of a frame may have gone already,
    // handed over as the last frame's checksum or at a quiet line.
    const std::size_t go = m_held.size() - std::min(m_cutter.held(), m_held.size());
    out.append(m_held, 0, go);
    m_held.erase(0, go);
}

void ClassicFrameGate::release(std::string& out)
{
    auto frame = [](const CutFrame&) {};
    m_cutter.settle(frame);
    out += m_held;
    m_held.clear();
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
