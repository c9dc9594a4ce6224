#pragma once

#include "frame_cutter.h"
#include "receive_logic.h"
#include "standard_receive_logic.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace p03 {

// How long a standard frame that came up to its CR waits for a checksum byte: far longer than any
// adapter holds a byte, and longer than the gap of a frame sent split on purpose.
inline constexpr std::uint64_t kChecksumWaitMicros = 100000;

// Holds a classic frame back, from its STX, until FrameCutter has handed it over (its checksum
// byte, or the next frame's STX, or a quiet line told where it ends), so that a frame reaches the
// reader's logic with its checksum byte in one piece whatever pieces the line brought it in: the
// logic keeps a checksum byte only with the batch of its own delivery, and a port read as bytes
// arrive cuts frames anywhere. Everything else goes at once.
class ClassicFrameGate {
public:
    // A delivery: what may go to the logic now is appended to out.
    void take(std::string_view bytes, std::string& out);
    // Nothing more follows for now: everything held goes.
    void release(std::string& out);
    // A frame came up to its CR and waits for the byte after it.
    bool awaitingByteAfterCr() const { return m_cutter.awaitingChecksum(); }
    // Characters held that the logic will keep (all but the codes it strips).
    std::size_t heldKept() const;
    // The bytes, as they came, of the frame the logic read `batch` from, taken out of those the
    // cutter handed over (the frames before it that made no batch go too); empty when the batch
    // was read from no frame the cutter found (bytes behind a batch, with no STX before them).
    void claimFrame(const DecodedBatch& batch, std::string& out);

private:
    struct Cut {
        std::string bytes;
        bool withChecksum = false;
    };
    // Frames handed over that the logic has not made a batch of yet: a few at most, since what
    // the cutter hands over goes to the logic in the same call.
    static constexpr std::size_t kMostCut = 16;
    void keep(const CutFrame& f);

    FrameCutter m_cutter{kClassicFraming};
    std::string m_held;  // the last bytes taken, that the cutter has not handed over yet
    std::deque<Cut> m_cut;
    std::string m_payload;  // reused
};

// The receive logic of either dialect behind one face, for the tools that read both. The classic
// dialect is the reader's own receive logic, unchanged; with the times of deliveries (receiveAt)
// its frames go through a ClassicFrameGate first.
class DialectReader {
public:
    DialectReader(Dialect dialect, std::string decimalSeparator);

    void receive(const char* DataPtr, std::uint32_t DataSize, const ReceiveLogic::BatchSink& sink);
    // Nothing more follows (end of input, a quiet line): see StandardReceiveLogic::finish. The
    // classic logic cuts batches by length: what its gate holds goes to it.
    void finish(const ReceiveLogic::BatchSink& sink);
    bool awaitingChecksum() const;

    // The same with the time of each delivery (microseconds from any fixed start), for a live line
    // and for a capture alike: a frame that came up to its CR is taken as having no checksum once
    // kChecksumWaitMicros pass after the last delivery with nothing more arriving. The decision
    // depends on the times given alone, never on when the call is made, so that a capture decodes
    // as the line was read.
    void receiveAt(std::uint64_t micros, const char* DataPtr, std::uint32_t DataSize,
                   const ReceiveLogic::BatchSink& sink);
    // Nothing has arrived up to micros.
    void quietUntil(std::uint64_t micros, const ReceiveLogic::BatchSink& sink);
    // When a frame waiting for its checksum byte will be taken as having none, if one waits.
    std::optional<std::uint64_t> settlesAt() const;
    // During a sink call of receiveAt, quietUntil or finish: the time of the delivery that held
    // the batch's last byte (a frame handed over without a checksum byte ended at its CR, which
    // may have come a delivery before), for readers that stamp each frame with its time.
    std::uint64_t batchMicros() const { return m_batchMicros; }
    // Received characters that have not made a batch (classic) or a frame (standard) yet.
    std::size_t unfinished() const;
    // Bytes that made no frame. The classic logic drops what it gathered when an STX comes before
    // a batch was made; that is counted only when asked for, by receiveAt, since it costs a pass
    // over every delivery.
    std::uint64_t skipped() const;
    void setCountClassicDrops(bool on) { m_countClassicDrops = on; }

private:
    void feedClassic(const std::string& bytes, const ReceiveLogic::BatchSink& sink);
    void receiveClassicCounting(const char* DataPtr, std::uint32_t DataSize, const ReceiveLogic::BatchSink& sink);

    Dialect m_dialect;
    ReceiveLogic m_classic;
    StandardReceiveLogic m_standard;
    std::uint64_t m_lastDelivery = 0;
    std::uint64_t m_batchMicros = 0;
    bool m_countClassicDrops = false;
    std::uint64_t m_classicDropped = 0;
    ClassicFrameGate m_gate;
    std::string m_gated;  // what the gate lets through, reused
    DecodedBatch m_framed;  // a classic batch with its frame, reused
    int m_framedDepth = 0;  // a sink that shows a modal box can be re-entered
};

}  // namespace p03
