#include "receive_logic.h"

#include "p03_decoder.h"
#include "p03_errors.h"
#include "p03_frame.h"
#include "weight_format.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace p03 {

namespace {

constexpr std::size_t kListingLines = 21;

const char* word(bool flag)
{
    return flag ? "True" : "False";
}

// One lookup per received byte instead of five comparisons.
constexpr auto kRemovedTable = [] {
    std::array<bool, 256> table{};
    for (char c : kRemovedCodes)
        table[static_cast<unsigned char>(c)] = true;
    return table;
}();

bool isRemoved(char c)
{
    return kRemovedTable[static_cast<unsigned char>(c)];
}

}  // namespace

void decodeBatch(const std::string& batch, const std::string& decimalSeparator, DecodedBatch& out)
{
    out.received = batch;
    out.error.reset();
    out.pesoFormatado.reset();
    Trata_Buffer(batch, out.SWA, out.SWB, out.SWC, out.Peso, out.Tara);
    Trata_SWA(out.SWA, out.display, out.incremento, out.swaParidadePar);
    Trata_SWB(out.SWB, out.peso_liquido, out.peso_negativo, out.sobrecarga, out.motion,
              out.auto_zerado, out.swbParidadePar);
    Trata_SWC(out.SWC, out.tecla_imprimir, out.expandido, out.swcParidadePar);

    // Lines are assigned in place so that a stream of batches reuses their storage.
    auto& l = out.listing;
    l.resize(kListingLines);
    std::size_t n = 0;
    const auto line = [&](const char* label, const std::string& value) {
        l[n].assign(label);
        l[n++].append(value);
    };
    const auto flag = [&](const char* label, bool value) {
        l[n].assign(label);
        l[n++].append(word(value));
    };
    line("SWA = ", out.SWA);
    line(" Display = ", out.display);
    line(" Incremento = ", out.incremento);
    flag(" Paridade Par = ", out.swaParidadePar);
    l[n++].clear();
    line("SWB = ", out.SWB);
    flag(" Peso Liquido = ", out.peso_liquido);
    flag(" Peso Negativo = ", out.peso_negativo);
    flag(" Sobre Carga = ", out.sobrecarga);
    flag(" Motion = ", out.motion);
    flag(" Auto Zerado = ", out.auto_zerado);
    flag(" Paridade Par = ", out.swbParidadePar);
    l[n++].clear();
    line("SWC = ", out.SWC);
    flag(" Tecla Imprimir = ", out.tecla_imprimir);
    flag(" Expandido = ", out.expandido);
    flag(" Paridade Par = ", out.swcParidadePar);
    l[n++].clear();
    line("Peso = ", out.Peso);
    try {
        out.pesoFormatado = formatWeight(out.Peso, out.display, decimalSeparator);
    } catch (const ConvertError& e) {
        out.error = e.what();
        l.resize(n);
        return;
    }
    line("Peso Formatado = ", *out.pesoFormatado);
    line("Tara = ", out.Tara);
}

ReceiveLogic::ReceiveLogic(std::string decimalSeparator)
    : m_decimalSeparator(std::move(decimalSeparator))
{
}

void ReceiveLogic::receive(const char* DataPtr, std::uint32_t DataSize, const BatchSink& sink)
{
    // The port's buffer is reused at the next poll: nothing here keeps a pointer into it.
    const char* const end = DataPtr + DataSize;
    const char* begin = DataPtr;
    for (;;) {
        const char* stx = std::find(begin, end, STX);
        gather(begin, stx, sink);
        if (stx == end)
            break;
        // A frame starts here: characters gathered before it never made a batch and would shift
        // every field of this frame.
        m_texto_acumulado.clear();
        begin = stx + 1;
    }
}

std::vector<DecodedBatch> ReceiveLogic::receive(const char* DataPtr, std::uint32_t DataSize)
{
    std::vector<DecodedBatch> batches;
    receive(DataPtr, DataSize, [&](const DecodedBatch& b) { batches.push_back(b); });
    return batches;
}

void ReceiveLogic::gather(const char* begin, const char* end, const BatchSink& sink)
{
    // A piece that cleans to nothing changes nothing.
    for (const char* p = begin; p != end; ++p) {
        if (!isRemoved(*p))
            m_texto_acumulado.push_back(*p);
    }
    if (m_texto_acumulado.size() < kPayloadLength)
        return;
    // A sink that shows a modal box can be re-entered by the next poll; the batch it is still
    // looking at must not be overwritten then.
    DecodedBatch nested;
    DecodedBatch& batch = m_sinkDepth == 0 ? m_batch : nested;
    decodeBatch(m_texto_acumulado, m_decimalSeparator, batch);
    // Emptied before the sink runs, success or failure, so a re-entered call starts clean.
    m_texto_acumulado.clear();
    ++m_sinkDepth;
    try {
        sink(batch);
    } catch (...) {
        --m_sinkDepth;
        throw;
    }
    --m_sinkDepth;
}

}  // namespace p03
