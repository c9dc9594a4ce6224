#include "dialect_reader.h"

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

void DialectReader::finish(const ReceiveLogic::BatchSink& sink)
{
    if (m_dialect == Dialect::Standard)
        m_standard.finish(sink);
}

void DialectReader::receiveAt(std::uint64_t micros, const char* DataPtr, std::uint32_t DataSize,
                              const ReceiveLogic::BatchSink& sink)
{
    quietUntil(micros, sink);
    receive(DataPtr, DataSize, sink);
    m_lastDelivery = micros;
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
    return m_dialect == Dialect::Standard && m_standard.awaitingChecksum();
}

std::size_t DialectReader::unfinished() const
{
    return m_dialect == Dialect::Classic ? m_classic.texto_acumulado().size() : m_standard.unfinished();
}

std::uint64_t DialectReader::skipped() const
{
    return m_dialect == Dialect::Classic ? 0 : m_standard.skipped();
}

}  // namespace p03
