#pragma once

#include "receive_logic.h"
#include "standard_receive_logic.h"

#include <cstdint>
#include <string>

namespace p03 {

// The receive logic of either dialect behind one face, for the tools that read both. The classic
// dialect is the reader's own receive logic, unchanged.
class DialectReader {
public:
    DialectReader(Dialect dialect, std::string decimalSeparator);

    void receive(const char* DataPtr, std::uint32_t DataSize, const ReceiveLogic::BatchSink& sink);
    // Nothing more follows (end of input, a quiet line): see StandardReceiveLogic::finish. The
    // classic logic cuts batches by length and has nothing to finish.
    void finish(const ReceiveLogic::BatchSink& sink);
    bool awaitingChecksum() const;
    // Received characters that have not made a batch (classic) or a frame (standard) yet.
    std::size_t unfinished() const;
    std::uint64_t skipped() const;

private:
    Dialect m_dialect;
    ReceiveLogic m_classic;
    StandardReceiveLogic m_standard;
};

}  // namespace p03
