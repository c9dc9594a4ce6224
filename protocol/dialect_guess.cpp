/*
 * Finds out from the frames themselves which of two dialects a line speaks, and reads it
 * accordingly. Each frame's status bytes and checksum are tested against both dialects, and
 * DialectGuess turns that evidence into a decision that one doubtful frame cannot overturn.
 * AutoDialectReader feeds the same bytes to a reader of each dialect and to the guess, then
 * route() passes on the batches of the chosen one, or holds those of both while the choice is open
 * or in doubt. ChosenDialectReader puts a fixed dialect and the automatic choice behind the same
 * calls.
 */
#include "dialect_guess.h"

#include <algorithm>
#include <utility>

#include "p03_frame.h"
#include "reading.h"

namespace p03 {

namespace {

unsigned char low7(char c)
{
    return static_cast<unsigned char>(c) & kSevenBits;
}

// The classic frame's fixed bits: bit 7 of each status byte is a flag of its own.
bool classicFixed(std::uint8_t swa, std::uint8_t swb, std::uint8_t swc)
{
    // The first byte is compared in bits 5 and 6, the third in bits 0 to 2, 5 and 6. The second
    // need only have its fixed bits set, whatever the others are.
    return (swa & 0x60) == kSwaFixedBits && (swb & kSwbFixedBits) == kSwbFixedBits
           && (swc & 0x67) == kSwcFixedBits;
}

bool standardFixed(std::uint8_t swa, std::uint8_t swb, std::uint8_t swc)
{
    return (swa & 0x60) == kStandardFixedBit && (swb & kStandardFixedBit) != 0
           && (swc & 0x60) == kStandardFixedBit;
}

// Absent and Wrong weigh the same in dialect(), certain() and fits(), which ask only for Holds;
// text() tells them apart.
ChecksumEvidence classicEvidence(std::string_view stxToCr, std::optional<char> checksum)
{
    if (!checksum)
        return ChecksumEvidence::Absent;
    return classicChecksumHolds(stxToCr, *checksum) ? ChecksumEvidence::Holds : ChecksumEvidence::Wrong;
}

ChecksumEvidence standardEvidence(std::string_view stxToCr, std::optional<char> checksum)
{
    if (!checksum)
        return ChecksumEvidence::Absent;
    return standardChecksumHolds(stxToCr, *checksum) ? ChecksumEvidence::Holds : ChecksumEvidence::Wrong;
}

// The enumerator is the index, so kDialectNames must keep the order of Dialect.
const char* nameOf(Dialect d)
{
    return kDialectNames[static_cast<int>(d)];
}

Dialect other(Dialect d)
{
    return d == Dialect::Classic ? Dialect::Standard : Dialect::Classic;
}

// A batch whose status bytes have the fixed bits of the other dialect only.
bool ofOtherDialect(const DecodedBatch& b, Dialect d)
{
    const std::size_t at = b.dialect == Dialect::Standard ? 1 : 0;  // the classic batch lost its STX
    // Too short to show its status bytes, a batch does not count as the other dialect's, so
    // route() still hands it over.
    if (b.received.size() < at + kStatusCount)
        return false;
    const auto swa = low7(b.received[at]), swb = low7(b.received[at + 1]), swc = low7(b.received[at + 2]);
    const bool classic = classicFixed(swa, swb, swc), standard = standardFixed(swa, swb, swc);
    return d == Dialect::Classic ? standard && !classic : classic && !standard;
}

}  // namespace

FrameEvidence frameEvidence(std::string_view stxToCr, std::optional<char> checksum)
{
    FrameEvidence e;
    // The status bytes are read only when the STX before them and one byte after them are there
    // too; a shorter frame gives the evidence as constructed.
    if (stxToCr.size() < 1 + kStatusCount + 1)
        return e;
    const auto swa = low7(stxToCr[1]), swb = low7(stxToCr[2]), swc = low7(stxToCr[3]);
    e.classicFixedBits = classicFixed(swa, swb, swc);
    e.standardFixedBits = standardFixed(swa, swb, swc);
    e.classicChecksum = classicEvidence(stxToCr, checksum);
    e.standardChecksum = standardEvidence(stxToCr, checksum);
    return e;
}

std::optional<Dialect> FrameEvidence::dialect() const
{
    const bool classicHolds = classicChecksum == ChecksumEvidence::Holds;
    const bool standardHolds = standardChecksum == ChecksumEvidence::Holds;
    // A checksum can hold by chance (1 in 128 for the standard one): against the other dialect's
    // fixed bits it decides nothing.
    if (classicHolds != standardHolds) {
        // One checksum holds and the other does not. If Standard's holds but only Classic's fixed
        // bits are there, the two signs contradict each other and the frame names no dialect.
        const Dialect d = classicHolds ? Dialect::Classic : Dialect::Standard;
        const bool fixedOfOther = d == Dialect::Classic ? standardFixedBits && !classicFixedBits
                                                        : classicFixedBits && !standardFixedBits;
        return fixedOfOther ? std::nullopt : std::optional<Dialect>(d);
    }
    // Both checksums hold or neither does, so the fixed bits decide, provided they fit just one
    // dialect.
    if (classicFixedBits != standardFixedBits)
        return classicFixedBits ? Dialect::Classic : Dialect::Standard;
    return std::nullopt;
}

// Stricter than dialect(): the fixed bits and the checksum must both speak for the dialect.
// decide() switches on a single frame only with this much proof.
bool FrameEvidence::certain() const
{
    const auto d = dialect();
    if (!d)
        return false;
    return *d == Dialect::Classic ? classicFixedBits && classicChecksum == ChecksumEvidence::Holds
                                  : standardFixedBits && standardChecksum == ChecksumEvidence::Holds;
}

// Looser than dialect(): either sign is enough, so a frame may fit both dialects at once.
bool FrameEvidence::fits(Dialect d) const
{
    return d == Dialect::Classic ? classicFixedBits || classicChecksum == ChecksumEvidence::Holds
                                 : standardFixedBits || standardChecksum == ChecksumEvidence::Holds;
}

std::string DialectDecision::text() const
{
    if (cause == Cause::None)
        return "no frame has shown its dialect yet";
    // Without a dialect but with a cause, the decision was a drop, and decide() has then set
    // former, which is dereferenced here.
    if (!dialect) {
        return std::to_string(misfits) + " frames in a row fit neither dialect: no longer " + nameOf(*former)
               + ", undecided";
    }
    const Dialect d = *dialect;
    const bool fixed = d == Dialect::Classic ? evidence.classicFixedBits : evidence.standardFixedBits;
    const ChecksumEvidence sum = d == Dialect::Classic ? evidence.classicChecksum : evidence.standardChecksum;
    std::string why;
    // If the chosen dialect's bits are missing, its checksum decided; dialect() would have refused
    // it had the other's bits been there, hence "neither" below.
    if (fixed)
        why = std::string("its status words have the ") + nameOf(d) + " fixed bits";
    else
        why = std::string("its status words have the fixed bits of neither dialect");
    switch (sum) {
    case ChecksumEvidence::Holds:
        why += std::string(" and its ") + nameOf(d) + " checksum holds";
        break;
    // "Both" holds because a checksum right in the other dialect alone would have kept dialect()
    // from naming this one.
    case ChecksumEvidence::Wrong:
        why += ", its checksum byte is wrong in both dialects";
        break;
    case ChecksumEvidence::Absent:
        why += ", no checksum byte";
        break;
    }
    if (cause == Cause::FirstFrame)
        return nameOf(d) + std::string(": the first frame that showed its dialect: ") + why;
    if (misfits >= DialectGuess::kMisfitsToReconsider)
        return nameOf(d) + std::string(" instead of ") + nameOf(other(d)) + ": " + std::to_string(misfits)
               + " frames in a row did not fit " + nameOf(other(d)) + "; the last: " + why;
    return nameOf(d) + std::string(" instead of ") + nameOf(other(d)) + ": a frame of the other dialect: " + why;
}

bool DialectGuess::take(std::string_view bytes)
{
    bool changed = false;
    // decide() stands to the left of || so that it runs for each frame. The other way round,
    // frames after the first change would not be judged.
    auto judge = [&](const CutFrame& f) { changed = decide(frameEvidence(f.stxToCr(), f.checksum())) || changed; };
    m_cutter.take(bytes, judge);
    return changed;
}

bool DialectGuess::settle()
{
    bool changed = false;
    auto judge = [&](const CutFrame& f) { changed = decide(frameEvidence(f.stxToCr(), f.checksum())) || changed; };
    m_cutter.settle(judge);
    return changed;
}

// Weighs one frame and tells whether the decision changed. Undecided, the first frame that names a
// dialect settles it. Once decided, frames that fit reset the misfit count, and the decision moves
// only on one certain frame of the other dialect or on kMisfitsToReconsider misfits in a row.
bool DialectGuess::decide(const FrameEvidence& evidence)
{
    const auto spoken = evidence.dialect();
    if (!m_decision.dialect) {
        if (!spoken)
            return false;
        // Read before m_decision is cleared below, which would lose both the cause and the former
        // dialect.
        const bool wasDropped = m_decision.cause == DialectDecision::Cause::Dropped;
        const auto former = m_decision.former;
        m_decision = {};
        m_decision.dialect = spoken;
        m_decision.cause = wasDropped ? DialectDecision::Cause::Switched : DialectDecision::Cause::FirstFrame;
        m_decision.former = wasDropped ? former : std::nullopt;
        m_decision.evidence = evidence;
        m_misfits = 0;
        return true;
    }
    const Dialect chosen = *m_decision.dialect;
    // Fitting is not enough if the frame names the other dialect. With Classic chosen, a frame
    // that has both sets of fixed bits but only Standard's checksum fits Classic, yet names
    // Standard and counts as a misfit.
    if (evidence.fits(chosen) && spoken != other(chosen)) {
        m_misfits = 0;
        return false;
    }
    ++m_misfits;
    const bool certainOfOther = spoken == other(chosen) && evidence.certain();
    if (!certainOfOther && m_misfits < kMisfitsToReconsider)
        return false;
    DialectDecision next;
    next.former = chosen;
    next.misfits = m_misfits;
    next.evidence = evidence;
    // The last misfit settles where to go: to the other dialect if it names that one, else back to
    // undecided, with former telling what was given up.
    if (spoken == other(chosen)) {
        next.dialect = spoken;
        next.cause = DialectDecision::Cause::Switched;
    } else {
        next.cause = DialectDecision::Cause::Dropped;
    }
    m_decision = next;
    m_misfits = 0;
    return true;
}

// Looks at the frame still being cut, as soon as its status bytes are there, so that route() can
// hold batches before the frame is judged. Only the fixed bits can be asked this early.
bool DialectGuess::pendingMisfit() const
{
    const std::string_view frame = m_cutter.frameUnderWay();
    if (!m_decision.dialect || frame.size() < 1 + kStatusCount)
        return false;
    const auto swa = low7(frame[1]), swb = low7(frame[2]), swc = low7(frame[3]);
    return *m_decision.dialect == Dialect::Classic ? !classicFixed(swa, swb, swc) : !standardFixed(swa, swb, swc);
}

void DialectGuess::reset()
{
    *this = DialectGuess();
}

// Both sinks capture this, so they are tied to this object's address: those of a plain copy would
// still fill the original's lists. They note batchMicros() while the reader hands the batch over,
// as route() runs only later.
AutoDialectReader::AutoDialectReader(std::string decimalSeparator, std::size_t holdLimit)
    : m_classic(Dialect::Classic, decimalSeparator)
    , m_standard(Dialect::Standard, decimalSeparator)
    , m_holdLimit(holdLimit)
    , m_keepClassic([this](const DecodedBatch& b) { m_newClassic.push_back({b, m_classic.batchMicros()}); })
    , m_keepStandard([this](const DecodedBatch& b) { m_newStandard.push_back({b, m_standard.batchMicros()}); })
{
    m_classic.setCountClassicDrops(true);
}

// Past the limit the oldest batch is lost: with a limit of 3, the fourth pushes out the first.
void AutoDialectReader::hold(std::deque<Timed>& queue, const Timed& batch)
{
    queue.push_back(batch);
    if (queue.size() > m_holdLimit)
        queue.pop_front();
}

void AutoDialectReader::handOver(const Timed& batch, const ReceiveLogic::BatchSink& sink)
{
    // Set before the sink runs, so that a held batch is seen with its own time, not that of the
    // delivery that released it.
    m_batchMicros = batch.micros;
    sink(batch.batch);
}

void AutoDialectReader::receiveAt(std::uint64_t micros, const char* DataPtr, std::uint32_t DataSize,
                                  const ReceiveLogic::BatchSink& sink)
{
    // Waits that ran out before this delivery are settled first, or its bytes could be taken for
    // the late end of an earlier frame.
    quietUntil(micros, sink);
    // In pieces that each end at the byte after an STX: a frame is judged, and its batch routed,
    // when the next one begins, before that one's status bytes can make the choice look doubtful.
    const char* const end = DataPtr + DataSize;
    const char* piece = DataPtr;
    while (piece != end) {
        const char* cut = piece;
        while (cut != end && low7(*cut) != STX)
            ++cut;
        // With STX as the third of six bytes, the piece is the first four and the next starts at
        // the fifth. If at most one byte follows the STX, or none was found, the piece takes all
        // that is left. It is never empty, so the loop ends.
        cut = end - cut > 2 ? cut + 2 : end;
        const auto size = static_cast<std::uint32_t>(cut - piece);
        m_classic.receiveAt(micros, piece, size, m_keepClassic);
        m_standard.receiveAt(micros, piece, size, m_keepStandard);
        if (m_guess.take(std::string_view(piece, size)))
            ++m_changes;
        m_lastDelivery = micros;
        // Comes after both readers and the guess took the piece, so that the new batches are
        // judged by a choice that already knows these bytes.
        route(sink);
        piece = cut;
    }
}

void AutoDialectReader::quietUntil(std::uint64_t micros, const ReceiveLogic::BatchSink& sink)
{
    m_classic.quietUntil(micros, m_keepClassic);
    m_standard.quietUntil(micros, m_keepStandard);
    // settle() changes the guess, so it stands last and runs only when the wait is over. The bound
    // is inclusive: a caller that wakes exactly at settlesAt() gets the frame settled.
    if (m_guess.awaitingChecksum() && micros >= m_lastDelivery + kChecksumWaitMicros && m_guess.settle())
        ++m_changes;
    route(sink);
}

void AutoDialectReader::finish(const ReceiveLogic::BatchSink& sink)
{
    // Readers and guess must all settle before route(), which may then release everything. Only a
    // line still undecided or in doubt leaves batches for the vote below.
    m_classic.finish(m_keepClassic);
    m_standard.finish(m_keepStandard);
    if (m_guess.settle())
        ++m_changes;
    route(sink);
    if (held() == 0)
        return;
    // The fixed bits of the frames held, in the majority, choose; with no vote (frames that fit
    // neither, as noise leaves them) the dialect decided before they came stands, and a line that
    // never decided shows nothing.
    std::size_t classicVotes = 0, standardVotes = 0;
    // The votes come from the standard reader's batches because they keep the STX, which
    // frameEvidence() expects in front of the status bytes.
    for (const Timed& t : m_heldStandard) {
        const std::string& received = t.batch.received;
        // Without a CR, npos + 1 wraps to 0 and the piece is empty, too short to be looked at. No
        // checksum is passed, so only fixed bits can vote.
        const auto e = frameEvidence(std::string_view(received).substr(0, received.find('\r') + 1), std::nullopt);
        classicVotes += e.classicFixedBits && !e.standardFixedBits;
        standardVotes += e.standardFixedBits && !e.classicFixedBits;
    }
    std::optional<Dialect> chosen = m_guess.dialect();
    // A majority overrules even the guess: 3 to 1 for Standard wins over a decided Classic. A tie
    // of 2 to 2 keeps the decided dialect, and goes to Classic if there was none.
    if (standardVotes > classicVotes)
        chosen = Dialect::Standard;
    else if (classicVotes > standardVotes || (!chosen && classicVotes > 0))
        chosen = Dialect::Classic;
    if (chosen) {
        // One queue only: both hold readings of the same bytes, and handing over both would show
        // frames twice.
        for (const Timed& t : *chosen == Dialect::Standard ? m_heldStandard : m_heldClassic)
            handOver(t, sink);
    }
    m_heldClassic.clear();
    m_heldStandard.clear();
}

// When to call quietUntil() if nothing more comes. A checksum the guess waits for goes first;
// otherwise it is the earlier of the readers' times, the only one there is, or nothing.
std::optional<std::uint64_t> AutoDialectReader::settlesAt() const
{
    if (m_guess.awaitingChecksum())
        return m_lastDelivery + kChecksumWaitMicros;
    const auto classic = m_classic.settlesAt(), standard = m_standard.settlesAt();
    if (classic && standard)
        return std::min(*classic, *standard);
    return classic ? classic : standard;
}

std::uint64_t AutoDialectReader::skipped() const
{
    // An undecided line gives the standard reader's count. The readers count separately, so the
    // number may jump either way when the choice changes.
    return m_guess.dialect() == Dialect::Classic ? m_classic.skipped() : m_standard.skipped();
}

void AutoDialectReader::route(const ReceiveLogic::BatchSink& sink)
{
    const auto chosen = m_guess.dialect();
    // One misfit, or a frame under way that looks like one, is enough to hold batches. Both queues
    // fill side by side, so whichever dialect wins has its own readings ready.
    if (!chosen || m_guess.misfits() > 0 || m_guess.pendingMisfit()) {
        for (const Timed& t : m_newClassic)
            hold(m_heldClassic, t);
        for (const Timed& t : m_newStandard)
            hold(m_heldStandard, t);
    } else {
        // Held batches go before the fresh ones to keep the order of arrival; the other dialect's
        // are discarded.
        auto& held = *chosen == Dialect::Classic ? m_heldClassic : m_heldStandard;
        auto& fresh = *chosen == Dialect::Classic ? m_newClassic : m_newStandard;
        // The readers finish a frame a byte or two apart from the guess: frames of the other
        // dialect that came before a switch may be among those held.
        for (const Timed& t : held) {
            if (!ofOtherDialect(t.batch, *chosen))
                handOver(t, sink);
        }
        for (const Timed& t : fresh)
            handOver(t, sink);
        m_heldClassic.clear();
        m_heldStandard.clear();
    }
    // Emptied on both paths, since the batches were held, handed over or given up; left here, they
    // would be routed again with the next piece.
    m_newClassic.clear();
    m_newStandard.clear();
}

// Fills exactly one of m_one and m_auto, for good. The methods below rely on it: they test m_one
// and otherwise use m_auto unchecked.
ChosenDialectReader::ChosenDialectReader(std::optional<Dialect> dialect, std::string decimalSeparator,
                                         bool countSkipped)
{
    if (dialect) {
        m_one.emplace(*dialect, std::move(decimalSeparator));
        m_one->setCountClassicDrops(countSkipped);
    } else {
        // Built in place, as its sinks keep its address. countSkipped has no effect here: the
        // automatic reader turns on the counting itself.
        m_auto.emplace(std::move(decimalSeparator));
    }
}

void ChosenDialectReader::receiveAt(std::uint64_t micros, const char* DataPtr, std::uint32_t DataSize,
                                    const ReceiveLogic::BatchSink& sink)
{
    if (m_one)
        m_one->receiveAt(micros, DataPtr, DataSize, sink);
    else
        m_auto->receiveAt(micros, DataPtr, DataSize, sink);
}

void ChosenDialectReader::quietUntil(std::uint64_t micros, const ReceiveLogic::BatchSink& sink)
{
    if (m_one)
        m_one->quietUntil(micros, sink);
    else
        m_auto->quietUntil(micros, sink);
}

void ChosenDialectReader::finish(const ReceiveLogic::BatchSink& sink)
{
    if (m_one)
        m_one->finish(sink);
    else
        m_auto->finish(sink);
}

std::optional<std::uint64_t> ChosenDialectReader::settlesAt() const
{
    return m_one ? m_one->settlesAt() : m_auto->settlesAt();
}

std::uint64_t ChosenDialectReader::batchMicros() const
{
    // To be asked from within the sink, while the batch it belongs to is being handed over.
    return m_one ? m_one->batchMicros() : m_auto->batchMicros();
}

std::uint64_t ChosenDialectReader::skipped() const
{
    return m_one ? m_one->skipped() : m_auto->skipped();
}

}  // namespace p03
