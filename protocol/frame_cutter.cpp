#include "frame_cutter.h"

#include "p03_dialect.h"
#include "p03_frame.h"
#include "reading.h"

namespace p03 {

namespace {

unsigned char low7(char c)
{
    return static_cast<unsigned char>(c) & kSevenBits;
}

bool everyCharacter(char)
{
    return true;
}

bool keptByTheClassicReader(char c)
{
    return !isRemovedCode(c);
}

bool eitherChecksumHolds(std::string_view stxToCr, char byte)
{
    return classicChecksumHolds(stxToCr, byte) || standardChecksumHolds(stxToCr, byte);
}

}  // namespace

bool classicChecksumHolds(std::string_view stxToCr, char byte)
{
    // Only a whole frame whose fields are numbers has a classic checksum.
    if (stxToCr.size() != kFrameLength || low7(stxToCr.front()) != STX || low7(stxToCr.back()) != CR)
        return false;
    const auto at = [&](std::size_t i) { return static_cast<std::uint8_t>(stxToCr[i]); };
    const auto expected = classicChecksumOfFields(at(1), at(2), at(3), stxToCr.substr(1 + kStatusCount, kFieldWidth),
                                                  stxToCr.substr(1 + kStatusCount + kFieldWidth, kFieldWidth));
    return expected && *expected == static_cast<std::uint8_t>(byte);
}

bool standardChecksumHolds(std::string_view stxToCr, char byte)
{
    return low7(byte) == standardChecksum(stxToCr);
}

const FramingRules kClassicFraming{keptByTheClassicReader, classicChecksumHolds};
const FramingRules kStandardFraming{everyCharacter, standardChecksumHolds};
const FramingRules kEitherFraming{everyCharacter, eitherChecksumHolds};

void FrameCutter::take(std::string_view bytes, FrameSink sink)
{
    for (char c : bytes)
        takeByte(c, sink);
    // A line that sends no checksum is not waited on.
    if (m_checksums)
        return;
    if (m_state == State::AfterCr) {
        hand(sink, false);
        m_state = State::AfterSent;
    } else if (m_state == State::AfterCrStx) {
        hand(sink, false);
        begin(m_heldTwo, false);
        m_afterSent = true;
    }
}

void FrameCutter::settle(FrameSink sink)
{
    if (m_state == State::AfterCr) {
        m_checksums = false;
        hand(sink, false);
        m_state = State::AfterSent;
    } else if (m_state == State::AfterCrStx) {
        if (m_rules->checksumHolds(m_frame, m_heldTwo)) {
            m_checksums = true;
            m_frame.push_back(m_heldTwo);
            hand(sink, true);
            m_state = State::AfterTwo;
        } else {
            m_checksums = false;
            hand(sink, false);
            begin(m_heldTwo, false);
            m_afterSent = true;
        }
    }
}

void FrameCutter::takeByte(char c, FrameSink& sink)
{
    const unsigned char b = low7(c);
    switch (m_state) {
    case State::Idle:
        if (b == STX)
            begin(c, false);
        else
            ++m_skipped;
        return;
    case State::Payload:
        if (b == STX) {
            // A 2 right behind a frame that went at its CR, and an STX behind that: the 2 was
            // that frame's checksum, come late.
            if (m_afterSent && m_frame.size() == 1)
                m_checksums = true;
            // Cut short: this STX begins the next frame.
            skipFrame();
            begin(c, false);
        } else if (b == CR) {
            m_frame.push_back(c);
            if (m_payload == kPayloadLength || m_payload == kShortPayloadLength)
                m_state = State::AfterCr;
            else
                skipFrame();
        } else {
            m_frame.push_back(c);
            // Codes the classic reader strips do not count, but they are not held without end
            // either: a line in break reads as NUL bytes for as long as it lasts.
            if ((m_rules->countsInPayload(c) && ++m_payload > kPayloadLength) || m_frame.size() > kMaxFrameBytes)
                skipFrame();
        }
        return;
    case State::AfterCr:
        if (b == STX) {
            m_heldTwo = c;
            m_state = State::AfterCrStx;
        } else {
            m_checksums = true;
            m_frame.push_back(c);
            hand(sink, true);
        }
        return;
    case State::AfterCrStx:
        if (hasStatusBit(c)) {
            // The 2 began the next frame, and this is its SWA.
            m_checksums = false;
            hand(sink, false);
            begin(m_heldTwo, false);
        } else {
            m_checksums = true;
            m_frame.push_back(m_heldTwo);
            hand(sink, true);
        }
        takeByte(c, sink);
        return;
    case State::AfterSent:
        if (b == STX) {
            begin(c, false);
            m_afterSent = true;
        } else {
            // The checksum of the frame that went, come late: this line has them after all.
            ++m_skipped;
            m_checksums = true;
            m_state = State::Idle;
        }
        return;
    case State::AfterTwo:
        if (hasStatusBit(c)) {
            begin(m_heldTwo, true);
        } else {
            m_state = State::Idle;
        }
        takeByte(c, sink);
        return;
    }
}

void FrameCutter::begin(char stx, bool stxHandedOver)
{
    m_frame.assign(1, stx);
    m_payload = 0;
    m_stxHandedOver = stxHandedOver;
    m_afterSent = false;
    m_state = State::Payload;
}

void FrameCutter::hand(FrameSink& sink, bool withChecksum)
{
    // The cutter is ready for the next frame before the sink runs.
    m_handed.swap(m_frame);
    m_frame.clear();
    m_state = State::Idle;
    m_stxHandedOver = false;
    sink(CutFrame{m_handed, withChecksum});
}

void FrameCutter::skipFrame()
{
    m_skipped += ownBytes();
    m_frame.clear();
    m_stxHandedOver = false;
    m_state = State::Idle;
}

std::size_t FrameCutter::held() const
{
    switch (m_state) {
    case State::Payload:
    case State::AfterCr:
        return ownBytes();
    case State::AfterCrStx:
        return ownBytes() + 1;
    default:
        return 0;
    }
}

}  // namespace p03
