#pragma once

#include "receive_logic.h"

#include <cstdint>
#include <string>

namespace p03 {

// Reads the standard dialect from a stream of deliveries of any size: a frame is STX, the three
// status bytes, six characters of weight and (but for the short frame) six of tare, CR, and an
// optional checksum byte. Bytes are read through their low 7 bits. Anything else (bytes outside a
// frame, a frame cut short by the next STX, one too long or of another length at its CR) is skipped.
//
// After a CR, the next byte is the checksum unless it starts the next frame: a byte of 2 is that
// frame's STX only when a status byte (bit 5 set) follows it, since a checksum of 2 is followed by
// an STX. So a frame is handed over when the byte after its CR (or the one after that) has
// arrived, or when finish() says that nothing more is coming.
class StandardReceiveLogic {
public:
    explicit StandardReceiveLogic(std::string decimalSeparator = ",");

    void receive(const char* DataPtr, std::uint32_t DataSize, const ReceiveLogic::BatchSink& sink);
    // Nothing more follows what was received (end of input, a quiet line): a frame whose CR has
    // come is handed over as it stands.
    void finish(const ReceiveLogic::BatchSink& sink);

    // A frame has come up to its CR and waits to learn whether a checksum byte follows.
    bool awaitingChecksum() const { return m_state == State::AfterCr || m_state == State::AfterCrStx; }
    // Bytes of a frame that has not reached its CR yet.
    std::size_t unfinished() const { return m_state == State::Payload ? m_frame.size() : 0; }
    // Bytes skipped so far because they made no frame.
    std::uint64_t skipped() const { return m_skipped; }

private:
    enum class State { Idle, Payload, AfterCr, AfterCrStx };
    void take(char c, const ReceiveLogic::BatchSink& sink);
    void deliver(const ReceiveLogic::BatchSink& sink);
    void skip();

    std::string m_decimalSeparator;
    State m_state = State::Idle;
    std::string m_frame;  // from STX on, as received
    char m_heldStx = 0;   // after a CR: a byte of 2, checksum or next STX
    std::uint64_t m_skipped = 0;
    DecodedBatch m_batch;
};

// Decodes one standard frame (STX .. CR, and the checksum byte when there is one) into out,
// listing included. The payload between STX and CR must be 9 or 15 bytes.
void decodeStandardFrame(const std::string& frame, const std::string& decimalSeparator, DecodedBatch& out);

}  // namespace p03
