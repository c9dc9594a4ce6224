#include "receive_logic.h"

#include "p03_decoder.h"
#include "p03_errors.h"
#include "p03_frame.h"
#include "p03_text.h"
#include "weight_format.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

namespace p03 {

namespace {

// Writes the listing into room made for it beforehand: every label is a copy of a length known
// when compiling, and nothing is checked or grown line by line.
class ListingWriter {
public:
    explicit ListingWriter(char* to) : m_p(to) {}

    template <std::size_t N>
    void line(const char (&label)[N], std::string_view value)
    {
        put(label);
        std::memcpy(m_p, value.data(), value.size());
        m_p += value.size();
        *m_p++ = '\n';
    }
    template <std::size_t N>
    void line(const char (&label)[N], bool flag)
    {
        put(label);
        // Five bytes either way ("True" with its terminating zero), then only as far as the word
        // goes: the flags of a stream change too often for a branch to guess them.
        std::memcpy(m_p, flag ? "True" : "False", 5);
        m_p += flag ? 4 : 5;
        *m_p++ = '\n';
    }
    void emptyLine() { *m_p++ = '\n'; }
    // Where the text ends: the last line has no line break of its own.
    char* end() const { return m_p - 1; }

private:
    template <std::size_t N>
    void put(const char (&text)[N])
    {
        std::memcpy(m_p, text, N - 1);
        m_p += N - 1;
    }

    char* m_p;
};

// Goes through the same lines as ListingWriter and counts what they take, flags at their longer
// word: run when compiling, it sizes the room the writer gets.
class ListingCounter {
public:
    template <std::size_t N>
    constexpr void line(const char (&)[N], std::string_view value)
    {
        size += N - 1 + value.size() + 1;
    }
    template <std::size_t N>
    constexpr void line(const char (&)[N], bool)
    {
        size += N - 1 + 5 + 1;
    }
    constexpr void emptyLine() { ++size; }

    std::size_t size = 0;
};

// What the listing shows of a batch, its received fields already in the form they are shown.
struct ListingValues {
    std::string_view SWA, display, incremento, SWB, SWC, peso, formatted, tara, unit, verdict;
    bool readable = true;  // the weight could be read: the formatted weight and the tare follow it
};

// The listing's lines, for both dialects: the standard one names SWB bit 6 differently and adds
// the unit and the checksum's verdict, also when the weight failed (the verdict says whether the
// line garbled it).
template <Dialect dialect, class Writer>
constexpr void writeLines(Writer& w, const ListingValues& v, const DecodedBatch* b)
{
    // The counter runs without a batch: flags are then counted at their longer word.
    auto flag = [b](bool DecodedBatch::*member) { return b ? b->*member : false; };
    w.line("SWA = ", v.SWA);
    w.line(" Display = ", v.display);
    w.line(" Incremento = ", v.incremento);
    w.line(" Paridade Par = ", flag(&DecodedBatch::swaParidadePar));
    w.emptyLine();
    w.line("SWB = ", v.SWB);
    w.line(" Peso Liquido = ", flag(&DecodedBatch::peso_liquido));
    w.line(" Peso Negativo = ", flag(&DecodedBatch::peso_negativo));
    w.line(" Sobre Carga = ", flag(&DecodedBatch::sobrecarga));
    w.line(" Motion = ", flag(&DecodedBatch::motion));
    if constexpr (dialect == Dialect::Standard)
        w.line(" Zero Nao Capturado = ", flag(&DecodedBatch::auto_zerado));
    else
        w.line(" Auto Zerado = ", flag(&DecodedBatch::auto_zerado));
    w.line(" Paridade Par = ", flag(&DecodedBatch::swbParidadePar));
    w.emptyLine();
    w.line("SWC = ", v.SWC);
    w.line(" Tecla Imprimir = ", flag(&DecodedBatch::tecla_imprimir));
    w.line(" Expandido = ", flag(&DecodedBatch::expandido));
    w.line(" Paridade Par = ", flag(&DecodedBatch::swcParidadePar));
    w.emptyLine();
    w.line("Peso = ", v.peso);
    // A weight that could not be read ends the listing.
    if (v.readable) {
        w.line("Peso Formatado = ", v.formatted);
        w.line("Tara = ", v.tara);
    }
    if constexpr (dialect == Dialect::Standard) {
        w.line("Unidade = ", v.unit);
        w.line("Checksum = ", v.verdict);
    }
}

// The labels, line breaks and flag words of a listing: everything in it but the values.
template <Dialect dialect>
constexpr std::size_t kListingFixedRoom = [] {
    ListingCounter counter;
    writeLines<dialect>(counter, ListingValues{}, nullptr);
    return counter.size;
}();

// A received field as appendReceived writes it. Every form writes printable ASCII as it is, so
// such a field, the usual one, is taken as it stands.
std::string_view receivedText(const std::string& field, AppendReceived appendReceived, std::string& converted)
{
    if (isPlainAscii(field))
        return field;
    appendReceived(converted, field);
    return converted;
}

// One listing for both dialects; each gets its own copy of the code, so that the reader's, run for
// every frame, is not slowed by what only the standard dialect writes.
template <Dialect dialect>
void writeListing(std::string& out, const DecodedBatch& b, AppendReceived appendReceived)
{
    std::string pesoConverted, taraConverted;
    ListingValues v;
    v.SWA = b.SWA;
    v.display = b.display;
    v.incremento = b.incremento;
    v.SWB = b.SWB;
    v.SWC = b.SWC;
    v.peso = receivedText(b.Peso, appendReceived, pesoConverted);
    v.tara = receivedText(b.Tara, appendReceived, taraConverted);
    v.readable = b.pesoFormatado.has_value();
    if (v.readable)
        v.formatted = *b.pesoFormatado;
    char verdict[48] = "Ausente";
    if constexpr (dialect == Dialect::Standard) {
        v.unit = b.unit ? unitName(*b.unit) : "desconhecida";
        const std::optional<bool> ok = b.checksumOk();
        if (ok && *ok)
            std::memcpy(verdict, "OK", 3);
        else if (ok)
            std::snprintf(verdict, sizeof verdict, "Errado (recebido %02X, esperado %02X)", *b.checksum,
                          b.checksumExpected);
        v.verdict = verdict;
    }

    const std::size_t start = out.size();
    out.resize(start + kListingFixedRoom<dialect> + v.SWA.size() + v.display.size() + v.incremento.size()
               + v.SWB.size() + v.SWC.size() + v.peso.size() + v.formatted.size() + v.tara.size() + v.unit.size()
               + v.verdict.size());
    ListingWriter w(out.data() + start);
    writeLines<dialect>(w, v, &b);
    out.resize(static_cast<std::size_t>(w.end() - out.data()));
}

}  // namespace

void appendListing(std::string& out, const DecodedBatch& b, AppendReceived appendReceived)
{
    if (b.dialect == Dialect::Standard)
        writeListing<Dialect::Standard>(out, b, appendReceived);
    else
        writeListing<Dialect::Classic>(out, b, appendReceived);
}

void decodeBatch(const std::string& batch, const std::string& decimalSeparator, DecodedBatch& out,
                 std::size_t payloadLength)
{
    out.received = batch;
    out.error.reset();
    out.pesoFormatado.reset();
    splitPayload(std::string_view(batch).substr(0, payloadLength), out);
    try {
        out.pesoFormatado = formatWeight(out.Peso, out.display, decimalSeparator);
    } catch (const ConvertError& e) {
        out.error = e.what();
    }
}

std::string DecodedBatch::listing() const
{
    std::string out;
    appendListing(out, *this, appendCp1252ToUtf8);
    return out;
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
        // memchr looks at many bytes at a time; most deliveries hold one STX or none.
        const void* found = std::memchr(begin, STX, static_cast<std::size_t>(end - begin));
        const char* stx = found ? static_cast<const char*>(found) : end;
        gather(begin, stx, sink);
        if (stx == end)
            break;
        // A frame starts here: characters gathered before it never made a batch and would shift
        // every field of this frame.
        m_texto_acumulado.clear();
        m_afterStx = true;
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
    // The removed codes are few: what lies between them is appended a run at a time. A piece
    // that cleans to nothing changes nothing.
    std::size_t payloadLength = kPayloadLength;
    while (begin != end) {
        const char* removed = std::find_if(begin, end, isRemovedCode);
        m_texto_acumulado.append(begin, removed);
        // A frame sent with a blank tare ends with its CR right behind the weight. Only a frame
        // whose start was seen can be known to be one; otherwise the next frame's STX would
        // throw it away unread.
        if (removed != end && *removed == CR && m_afterStx && m_texto_acumulado.size() == kShortPayloadLength)
            payloadLength = kShortPayloadLength;
        begin = removed == end ? end : removed + 1;
    }
    if (m_texto_acumulado.size() < payloadLength)
        return;
    // A sink that shows a modal box can be re-entered by the next poll; the batch it is still
    // looking at must not be overwritten then.
    if (m_sinkDepth == 0) {
        deliver(m_batch, payloadLength, sink);
    } else {
        DecodedBatch nested;
        deliver(nested, payloadLength, sink);
    }
}

void ReceiveLogic::deliver(DecodedBatch& batch, std::size_t payloadLength, const BatchSink& sink)
{
    decodeBatch(m_texto_acumulado, m_decimalSeparator, batch, payloadLength);
    // Emptied before the sink runs, success or failure, so a re-entered call starts clean. What
    // follows a batch has no known start until the next STX.
    m_texto_acumulado.clear();
    m_afterStx = false;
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
