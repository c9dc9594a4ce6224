// The reader's receive logic fed random deliveries: random bytes mixed with frames the encoder
// built, cut into deliveries of random sizes.
#include "frame_inputs.h"
#include "fuzz_support.h"
#include "p03_encoder.h"
#include "p03_text.h"
#include "receive_logic.h"

#include <algorithm>
#include <memory>
#include <vector>

using namespace p03fuzz;

namespace {

constexpr std::size_t kPayload = 15;
constexpr std::size_t kShortPayload = 9;  // a frame sent with a blank tare: status and weight

struct BuiltFrame {
    std::size_t stx;  // position of its STX in the stream
    FrameInputs in;
    std::string peso, tara;
};

std::uint32_t nextRandom(std::uint32_t& state)
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

std::string cleaned(const std::string& s)
{
    std::string out;
    for (char c : s) {
        if (!isRemovedCode(c))
            out += c;
    }
    return out;
}

// What holds for every batch, whatever bytes made it.
void checkBatch(const p03::DecodedBatch& b, const std::string& sep)
{
    const std::string& r = b.received;
    // A batch without tare is the short frame; every other batch has the whole payload.
    const bool isShort = b.Tara.empty();
    P03_CHECK(r.size() >= (isShort ? kShortPayload : kPayload), hex(r));
    for (char c : r)
        P03_CHECK(!isRemovedCode(c), hex(r));
    const std::string peso = r.substr(3, 6);
    const std::string tara = isShort ? std::string() : r.substr(9, 6);
    // The listing is UTF-8: received characters decoded from Windows-1252, the separator as given.
    const std::string listing = b.listing();
    const auto lines = splitLines(listing);
    if (b.error) {
        P03_CHECK(lines.size() == 19, listing);
        P03_CHECK(*b.error == "'" + peso + "' is not a valid floating point value", *b.error);
        // Six digits are always a number: a failure there would hide a good weight.
        P03_CHECK(!allDigits(peso), hex(r));
    } else {
        P03_CHECK(lines.size() == 21, listing);
        P03_CHECK(lines[20] == "Tara = " + utf8FromWindows1252(tara), listing);
    }
    P03_CHECK(lines[0] == "SWA = " + bits8(static_cast<unsigned char>(r[0])), lines[0]);
    P03_CHECK(lines[5] == "SWB = " + bits8(static_cast<unsigned char>(r[1])), lines[5]);
    P03_CHECK(lines[13] == "SWC = " + bits8(static_cast<unsigned char>(r[2])), lines[13]);
    P03_CHECK(lines[18] == "Peso = " + utf8FromWindows1252(peso), lines[18]);
    if (allDigits(peso)) {
        const Factor f = factorForCode(static_cast<unsigned char>(r[0]));
        P03_CHECK(lines[1] == std::string(" Display = ") + f.text, lines[1]);
        P03_CHECK(lines[19] == "Peso Formatado = " + formattedWeight(peso, f.exponent, sep),
                  std::string(lines[19]) + " for " + hex(r));
    }

    // As p03 prints it on a terminal: the same lines, each received character in its safe form.
    const std::string shownReceived = p03::displayText(r);
    P03_CHECK(shownReceived == terminalText(r), shownReceived + " for " + hex(r));
    P03_CHECK(safeOnTerminal(shownReceived, false), shownReceived);
    std::string shown;
    p03::appendListing(shown, b, p03::appendDisplayText);
    P03_CHECK(safeOnTerminal(shown, true), shown);
    const auto shownLines = splitLines(shown);
    P03_CHECK(shownLines.size() == lines.size(), shown);
    P03_CHECK(shownLines[18] == "Peso = " + terminalText(peso), shownLines[18]);
    if (!b.error)
        P03_CHECK(shownLines[20] == "Tara = " + terminalText(tara), shownLines[20]);
}

// A frame the encoder builds from the next bytes of the input, whose STX goes at stx.
BuiltFrame buildFrame(Input& input, std::size_t stx, std::string& frame)
{
    const std::uint8_t a = input.byte(), b = input.byte(), c = input.byte();
    BuiltFrame f{stx, FrameInputs::fromBytes(a, b, c), {}, {}};
    for (int i = 0; i < 6; ++i)
        f.peso += static_cast<char>('0' + input.byte() % 10);
    for (int i = 0; i < 6; ++i)
        f.tara += static_cast<char>('0' + input.byte() % 10);
    // Now and then a blank tare, which the simulator sends as no tare field at all (its
    // checksum would need a number there).
    if ((c & 8) && !f.in.checksum)
        f.tara.clear();
    const FrameInputs& in = f.in;
    p03::Monta_String(p03::Monta_SWA(in.idxPrecisao, in.idxIncremento, in.swaParidadePar),
                      p03::Monta_SWB(in.pesoLiquido, in.pesoNegativo, in.sobrecarga,
                                     in.motion, in.autoZerado, in.swbParidadePar),
                      p03::Monta_SWC(in.teclaImprimir, in.expandido, in.swcParidadePar), f.peso,
                      f.tara.empty() ? "      " : f.tara, in.checksum, frame);
    return f;
}

// The stream: records of either one encoder-built frame or a run of raw bytes.
std::string buildStream(Input& input, std::vector<BuiltFrame>& frames)
{
    std::string stream;
    while (!input.empty()) {
        const std::uint8_t tag = input.byte();
        if (tag % 4 == 0) {
            std::string frame;
            frames.push_back(buildFrame(input, stream.size(), frame));
            stream += frame;
        } else {
            stream += input.bytes(tag >> 2);
        }
    }
    return stream;
}

// Where each delivery ends. Their sizes are drawn first, so that the batch each frame must give
// is known before the deliveries are made.
std::vector<std::size_t> deliveryEnds(std::size_t size, std::uint32_t chunkLimit, std::uint32_t& random)
{
    std::vector<std::size_t> ends;
    for (std::size_t pos = 0; pos < size;) {
        std::size_t n = size - pos;
        if (chunkLimit != 0)
            n = std::min<std::size_t>(n, 1 + nextRandom(random) % chunkLimit);
        pos += n;
        ends.push_back(pos);
    }
    return ends;
}

struct Expected {
    const BuiltFrame* frame;
    std::string received;
    bool seen = false;
};

// Every whole frame decodes to what it was built from, whatever came before it: its batch
// completes in the delivery holding its last payload character (a short frame's: its CR), and
// holds the payload followed by the cleaned characters up to the next STX or the end of that
// delivery. The batches each delivery must give.
std::vector<std::vector<Expected>> expectedBatches(const std::string& stream, const std::vector<BuiltFrame>& frames,
                                                   const std::vector<std::size_t>& deliveryEnd)
{
    std::vector<std::vector<Expected>> expectedIn(deliveryEnd.size());
    for (const BuiltFrame& f : frames) {
        const std::size_t payload = f.tara.empty() ? kShortPayload : kPayload;
        const std::size_t last = f.stx + payload + (f.tara.empty() ? 1 : 0);
        std::size_t delivery = 0;
        while (deliveryEnd[delivery] <= last)
            ++delivery;
        std::size_t end = stream.find('\x02', last + 1);
        if (end == std::string::npos || end > deliveryEnd[delivery])
            end = deliveryEnd[delivery];
        expectedIn[delivery].push_back(
            {&f, stream.substr(f.stx + 1, payload) + cleaned(stream.substr(last + 1, end - last - 1))});
    }
    return expectedIn;
}

// A batch that one of the delivery's frames must give shows exactly what that frame was built from.
void checkBuiltFrame(const p03::DecodedBatch& b, std::vector<Expected>& expected, const std::string& sep)
{
    for (Expected& e : expected) {
        if (e.seen || b.received != e.received)
            continue;
        e.seen = true;
        const BuiltFrame& f = *e.frame;
        const auto& p = e.received;
        const auto want = expectedListing(f.in, static_cast<unsigned char>(p[0]), static_cast<unsigned char>(p[1]),
                                          static_cast<unsigned char>(p[2]), f.peso, f.tara, sep);
        P03_CHECK(!b.error && b.listing() == want, b.listing() + "\ninstead of\n" + want);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Input input(data, size);
    const std::uint8_t mode = input.byte();
    std::uint32_t random = input.u32() | 1u;
    const std::string sep = (mode & 1) ? "." : ",";
    static const std::uint32_t kChunkLimits[] = {0, 4, 20, 64};
    const std::uint32_t chunkLimit = kChunkLimits[(mode >> 1) & 3];

    std::vector<BuiltFrame> frames;
    const std::string stream = buildStream(input, frames);
    const std::vector<std::size_t> deliveryEnd = deliveryEnds(stream.size(), chunkLimit, random);
    std::vector<std::vector<Expected>> expectedIn = expectedBatches(stream, frames, deliveryEnd);

    // Each delivery in a buffer of exactly its size, so that a read past DataSize is caught by the
    // address sanitizer.
    p03::ReceiveLogic logic(sep);
    std::size_t pos = 0;
    for (std::size_t delivery = 0; delivery < deliveryEnd.size(); ++delivery) {
        const std::size_t n = deliveryEnd[delivery] - pos;
        auto buffer = std::make_unique<char[]>(n);
        stream.copy(buffer.get(), n, pos);
        logic.receive(buffer.get(), static_cast<std::uint32_t>(n), [&](const p03::DecodedBatch& b) {
            checkBatch(b, sep);
            checkBuiltFrame(b, expectedIn[delivery], sep);
        });
        pos = deliveryEnd[delivery];
        P03_CHECK(logic.texto_acumulado().size() < kPayload, hex(logic.texto_acumulado()));
        for (const Expected& e : expectedIn[delivery])
            P03_CHECK(e.seen, "no batch " + hex(e.received) + " for the frame at "
                                  + std::to_string(e.frame->stx) + " in " + hex(stream));
    }
    return 0;
}
