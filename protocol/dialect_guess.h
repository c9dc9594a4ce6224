#pragma once

#include "dialect_reader.h"
#include "frame_cutter.h"
#include "p03_dialect.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

// Finding the dialect of a line by itself, for readers told `auto`: an indicator of either
// dialect can be on the other end, and a cable can be moved to another one while the reader runs.
namespace p03 {

// What a frame's checksum byte said, tried against one dialect's formula.
enum class ChecksumEvidence { Absent, Holds, Wrong };

// What one whole frame (STX .. CR and the byte after it) tells about its dialect.
struct FrameEvidence {
    bool classicFixedBits = false;   // SWA bits 5-6 = 1 0, SWB bits 4-5 = 1 1, SWC bits 0-2 = 0, 5-6 = 1 1
    bool standardFixedBits = false;  // SWA bits 5-6 = 1 0, SWB bit 5 = 1, SWC bits 5-6 = 1 0
    ChecksumEvidence classicChecksum = ChecksumEvidence::Absent;
    ChecksumEvidence standardChecksum = ChecksumEvidence::Absent;

    // The dialect the frame speaks, if it says: a checksum that holds for one dialect alone
    // decides, unless the fixed bits are the other's; else fixed bits that fit one dialect alone.
    std::optional<Dialect> dialect() const;
    // Both signals agree: the fixed bits and the checksum of the same dialect, and not the other's.
    bool certain() const;
    bool fits(Dialect d) const;
};

// Why the current choice was made (or dropped), from the frame that settled it. Readers in other
// languages make their own sentence from the fields; text() is the English one.
struct DialectDecision {
    enum class Cause {
        None,          // no frame has said anything yet
        FirstFrame,    // the first frame that spoke one dialect
        Switched,      // a frame certain of the other dialect, or misfits in a row, changed it
        Dropped,       // misfits in a row that speak neither: undecided again
    };
    std::optional<Dialect> dialect;  // nothing: undecided
    Cause cause = Cause::None;
    std::optional<Dialect> former;   // what was chosen before a switch or a drop
    int misfits = 0;                 // frames in a row that did not fit the former choice
    FrameEvidence evidence;          // of the frame that settled it

    std::string text() const;
};

// Decides the dialect from the frames in the bytes it is fed, as they arrive, in deliveries of
// any size. Pure: no clock, no I/O.
//
// The frames are those FrameCutter finds, as the readers of both dialects find them; before the
// dialect is known, a checksum byte of 2 on a quiet line counts as one when it holds in either.
//
// The first frame that speaks one dialect decides. Once decided, a frame certain of the other
// dialect (its fixed bits and its checksum) switches at once; kMisfitsToReconsider frames in a
// row that do not fit the choice switch to the dialect the last of them speaks, or make the line
// undecided again when it speaks neither (a cable moved to another indicator, or to other line
// settings). A frame with the right fixed bits and a wrong checksum still fits: a scale that
// sends the odd bad checksum keeps its dialect.
class DialectGuess {
public:
    static constexpr int kMisfitsToReconsider = 3;

    // Feeds bytes; true when the decision changed (decision() says to what and why).
    bool take(std::string_view bytes);
    // Nothing more follows for now (a quiet line, the end of a file): a frame that came up to
    // its CR is judged without a checksum byte. True when the decision changed.
    bool settle();

    const DialectDecision& decision() const { return m_decision; }
    std::optional<Dialect> dialect() const { return m_decision.dialect; }
    // Frames in a row, up to now, that did not fit the choice (0 when the last one did).
    int misfits() const { return m_misfits; }
    // The frame coming in has status bytes of another dialect than the choice: judged only once
    // whole, it is already a reason not to trust the choice.
    bool pendingMisfit() const;
    // A frame came up to its CR and waits for the byte after it.
    bool awaitingChecksum() const { return m_cutter.awaitingChecksum(); }

    // Forgets everything: a new line.
    void reset();

private:
    bool decide(const FrameEvidence& evidence);

    FrameCutter m_cutter{kEitherFraming};
    DialectDecision m_decision;
    int m_misfits = 0;
};

// The evidence of one whole frame: `stxToCr` from STX to CR inclusive, and its checksum byte.
FrameEvidence frameEvidence(std::string_view stxToCr, std::optional<char> checksum);

// A reader for either dialect that chooses by itself (DialectGuess) and hands over batches in
// the chosen dialect. Both dialects' readers read every byte; while the choice is open (no
// decision yet, or frames that do not fit it) their batches are held, at most holdLimit of each,
// and those of the dialect finally chosen are handed over then, so that the frames before a
// decision or after a cable swap are shown in the right dialect. Same face as DialectReader.
class AutoDialectReader {
public:
    explicit AutoDialectReader(std::string decimalSeparator, std::size_t holdLimit = 256);

    void receiveAt(std::uint64_t micros, const char* DataPtr, std::uint32_t DataSize,
                   const ReceiveLogic::BatchSink& sink);
    void quietUntil(std::uint64_t micros, const ReceiveLogic::BatchSink& sink);
    // Nothing more follows: what waits is judged and handed over as it stands. Batches still
    // held then go in the dialect their frames' fixed bits suggest, or without a vote in the one
    // decided before them; on a line that never decided and gives no vote they are dropped.
    void finish(const ReceiveLogic::BatchSink& sink);
    std::optional<std::uint64_t> settlesAt() const;

    // During a sink call: the time of the delivery that held the batch's last byte (see
    // DialectReader::batchMicros), also for a batch that was held back for a while.
    std::uint64_t batchMicros() const { return m_batchMicros; }
    // Bytes that made no frame for the reader of the dialect chosen (the standard one's while
    // undecided).
    std::uint64_t skipped() const;

    const DialectDecision& decision() const { return m_guess.decision(); }
    // Counts the changes of decision: a caller compares it with the count it saw to know when to
    // say what was chosen and why.
    std::uint64_t decisionChanges() const { return m_changes; }
    // Batches held back while the choice is open.
    std::size_t held() const { return m_heldClassic.size() + m_heldStandard.size(); }

private:
    // A batch and the time of its last byte.
    struct Timed {
        DecodedBatch batch;
        std::uint64_t micros = 0;
    };
    void route(const ReceiveLogic::BatchSink& sink);
    void hold(std::deque<Timed>& queue, const Timed& batch);
    void handOver(const Timed& batch, const ReceiveLogic::BatchSink& sink);

    DialectGuess m_guess;
    DialectReader m_classic, m_standard;
    std::size_t m_holdLimit;
    std::deque<Timed> m_heldClassic, m_heldStandard;
    std::deque<Timed> m_newClassic, m_newStandard;  // of the step in progress
    const ReceiveLogic::BatchSink m_keepClassic, m_keepStandard;
    std::uint64_t m_lastDelivery = 0;
    std::uint64_t m_changes = 0;
    std::uint64_t m_batchMicros = 0;
};

// The reader of a dialect the user named, or with none the one that finds it by itself, behind
// one face: for the tools that let the user choose. countSkipped: the fixed reader counts the
// bytes its classic logic drops too (see DialectReader::skipped), at the cost of a pass over
// every delivery.
class ChosenDialectReader {
public:
    ChosenDialectReader(std::optional<Dialect> dialect, std::string decimalSeparator, bool countSkipped = false);

    void receiveAt(std::uint64_t micros, const char* DataPtr, std::uint32_t DataSize,
                   const ReceiveLogic::BatchSink& sink);
    void quietUntil(std::uint64_t micros, const ReceiveLogic::BatchSink& sink);
    void finish(const ReceiveLogic::BatchSink& sink);
    std::optional<std::uint64_t> settlesAt() const;
    // During a sink call: the time of the delivery that held the batch's last byte.
    std::uint64_t batchMicros() const;
    std::uint64_t skipped() const;
    // The reader that finds the dialect, when none was named.
    const AutoDialectReader* chooser() const { return m_auto ? &*m_auto : nullptr; }

private:
    std::optional<DialectReader> m_one;
    std::optional<AutoDialectReader> m_auto;
};

}  // namespace p03
