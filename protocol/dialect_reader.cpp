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
    // The logic reads the frames itself: the cutter says how far they may go, and which bytes
    // each frame came as.
    auto frame = [this](const CutFrame& f) { keep(f); };
    m_cutter.take(bytes, frame);
    // What the cutter holds ends the stream taken; the start of a frame may have gone already,
    // handed over as the last frame's checksum or at a quiet line.
    const std::size_t go = m_held.size() - std::min(m_cutter.held(), m_held.size());
    out.append(m_held, 0, go);
    m_held.erase(0, go);
}

void ClassicFrameGate::keep(const CutFrame& f)
{
    if (m_cut.size() == kMostCut)
        m_cut.pop_front();
    m_cut.push_back(Cut{std::string(f.bytes), f.withChecksum});
}

void ClassicFrameGate::claimFrame(const DecodedBatch& batch, std::string& out)
{
    out.clear();
    // The logic's batch begins with the payload as its cleaning leaves it: the frame whose
    // payload cleans to the same characters is the one it was read from.
    const std::size_t length = batch.Tara.empty() ? kShortPayloadLength : kPayloadLength;
    if (batch.received.size() < length)
        return;
    const std::string_view payload = std::string_view(batch.received).substr(0, length);
    for (auto it = m_cut.begin(); it != m_cut.end(); ++it) {
        const std::string_view stxToCr =
            std::string_view(it->bytes).substr(0, it->bytes.size() - (it->withChecksum ? 1 : 0));
        if (stxToCr.size() < 2)
            continue;
        m_payload.clear();
        for (char c : stxToCr.substr(1, stxToCr.size() - 2)) {
            if (!isRemovedCode(c))
                m_payload += c;
        }
        if (m_payload != payload)
            continue;
        out.swap(it->bytes);
        m_cut.erase(m_cut.begin(), it + 1);
        return;
    }
}

void ClassicFrameGate::release(std::string& out)
{
    auto frame = [this](const CutFrame& f) { keep(f); };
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
    // Each batch goes on with the bytes of the frame it was read from.
    const auto framed = [&](const DecodedBatch& batch) {
        const auto pass = [&](DecodedBatch& copy) {
            copy = batch;
            m_gate.claimFrame(batch, copy.frame);
            ++m_framedDepth;
            try {
                sink(copy);
            } catch (...) {
                --m_framedDepth;
                throw;
            }
            --m_framedDepth;
        };
        if (m_framedDepth == 0) {
            pass(m_framed);
        } else {
            DecodedBatch nested;
            pass(nested);
        }
    };
    const ReceiveLogic::BatchSink withFrame(std::ref(framed));
    if (m_countClassicDrops)
        receiveClassicCounting(bytes.data(), static_cast<std::uint32_t>(bytes.size()), withFrame);
    else
        m_classic.receive(bytes.data(), static_cast<std::uint32_t>(bytes.size()), withFrame);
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
