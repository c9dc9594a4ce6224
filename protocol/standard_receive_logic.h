#pragma once

#include "frame_cutter.h"
#include "receive_logic.h"

#include <cstdint>
#include <string>

namespace p03 {

// Reads the standard dialect from a stream of deliveries of any size: the frames FrameCutter
// finds, each decoded with its checksum's verdict. Bytes are read through their low 7 bits. A
// frame is handed over once what follows its CR tells whether it had a checksum byte, or when
// finish() says that the line is quiet or the input at its end.
class StandardReceiveLogic {
public:
    explicit StandardReceiveLogic(std::string decimalSeparator = ",");

    void receive(const char* DataPtr, std::uint32_t DataSize, const ReceiveLogic::BatchSink& sink);
    // Nothing more follows for now (end of input, a quiet line): see FrameCutter::settle.
    void finish(const ReceiveLogic::BatchSink& sink);

    // A frame has come up to its CR and waits to learn whether a checksum byte follows.
    bool awaitingChecksum() const { return m_cutter.awaitingChecksum(); }
    // Bytes of a frame that has not reached its CR yet.
    std::size_t unfinished() const { return awaitingChecksum() ? 0 : m_cutter.frameUnderWay().size(); }
    // Bytes skipped so far because they made no frame.
    std::uint64_t skipped() const { return m_cutter.skipped(); }

private:
    void handOver(const CutFrame& frame, const ReceiveLogic::BatchSink& sink);

    std::string m_decimalSeparator;
    FrameCutter m_cutter{kStandardFraming};
    DecodedBatch m_batch;
};

// Decodes one standard frame (STX .. CR, and the checksum byte when there is one) into out,
// listing included. The payload between STX and CR must be 9 or 15 bytes.
void decodeStandardFrame(std::string_view frame, const std::string& decimalSeparator, DecodedBatch& out);

}  // namespace p03
