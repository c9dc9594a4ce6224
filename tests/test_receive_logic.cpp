/*
 * Drives the p03 stream reader with byte deliveries cut in many ways and checks which batches come
 * out, then checks the weight arithmetic on its own. A frame here is STX, three status bytes, six
 * weight characters, six tare characters, CR and perhaps a checksum byte. Frames are built by the
 * encoder, passed to receive() piece by piece through feed(), and the returned batches are
 * compared with known listings. A ReceiveLogic keeps unfinished characters between calls, so a
 * test that wants a clean start makes a new one, and the order of deliveries matters.
 */
#include "expect_throw_msg.h"
#include "frame_builder.h"
#include "p03_encoder.h"
#include "p03_errors.h"
#include "receive_logic.h"
#include "weight_format.h"
#include "worked_frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace p03;
using namespace std::string_literals;

namespace {

// With the default arguments and the weight "001234" this gives the worked frame: status bytes
// 0x2c, 0x31 and 0x60, with the net flag as the one flag set. Tests that compare with
// kWorkedListing depend on these fixed choices.
std::string frame(const std::string& peso, const std::string& tara = "000000", int precisao = 3,
                  bool checksum = false)
{
    std::string f;
    Monta_String(Monta_SWA(precisao, 0, false), Monta_SWB(true, false, false, false, false, false),
                 Monta_SWC(false, false, false), peso, tara, checksum, f);
    return f;
}

// Feeds the deliveries in order and collects every batch.
std::vector<DecodedBatch> feed(ReceiveLogic& logic, const std::vector<std::string>& deliveries)
{
    // One delivery may complete no batch, one or several, so the result has no fixed relation to
    // the number of deliveries. Whatever is left unfinished stays in the logic that the caller
    // passed in, which lets a test call feed() again to go on with the same stream.
    std::vector<DecodedBatch> all;
    for (const auto& d : deliveries) {
        for (auto& b : logic.receive(d.data(), static_cast<std::uint32_t>(d.size())))
            all.push_back(std::move(b));
    }
    return all;
}

TEST(ReceiveLogic, WorkedFrameWholeGivesTheListing)
{
    ReceiveLogic logic(",");
    const auto batches = feed(logic, {kWorkedFrame});
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0].received, kWorkedPayload);
    EXPECT_EQ(batches[0].listing(), kWorkedListing);
    EXPECT_FALSE(batches[0].error);
    // A completed frame must leave nothing gathered, or the next one would start in the wrong
    // place.
    EXPECT_EQ(logic.texto_acumulado(), "");
}

TEST(ReceiveLogic, FrameSplitAtEveryOffsetDecodesTheSame)
{
    for (const auto& whole : {kWorkedFrame, kWorkedFrameWithChecksum}) {
        // The cut runs from 1 to one less than the size, so both parts hold at least one byte: 16
        // cuts for the frame of 17 bytes and 17 cuts for the one of 18.
        for (std::size_t cut = 1; cut < whole.size(); ++cut) {
            ReceiveLogic logic(",");
            const auto first = feed(logic, {whole.substr(0, cut)});
            const auto second = feed(logic, {whole.substr(cut)});
            // Either delivery may complete the batch. With a cut at 16 the first one already holds
            // STX and all 15 payload characters, so the batch is out before the CR comes. With a
            // cut at 15 only 14 characters are there and the second delivery completes it.
            const auto& done = first.empty() ? second : first;
            // This has to stop the test before done[0] is read, because both results could be
            // empty.
            ASSERT_EQ(first.size() + second.size(), 1u) << "cut at " << cut;
            EXPECT_EQ(done[0].listing(), kWorkedListing) << "cut at " << cut;
            // The checksum shows with its batch only when it came in the delivery that completed it.
            const bool checksumWithBatch = whole.size() == 18 && cut <= 15;
            // For the 18-byte frame cut at 15, the second delivery brings the last tare digit, the
            // CR and the checksum, so 0xa0 is shown. Cut at 16, the batch has already gone out
            // when the checksum arrives.
            EXPECT_EQ(done[0].received, checksumWithBatch ? kWorkedPayload + "\xa0" : kWorkedPayload)
                << "cut at " << cut;
        }
    }
}

TEST(ReceiveLogic, TenBytesThenSeven)
{
    ReceiveLogic logic(",");
    EXPECT_TRUE(feed(logic, {kWorkedFrame.substr(0, 10)}).empty());
    // Ten bytes are the STX, which is not kept, and nine characters: three status bytes and the
    // whole weight. No batch comes out yet, because neither a CR nor the tare has followed.
    EXPECT_EQ(logic.texto_acumulado().size(), 9u);
    EXPECT_EQ(feed(logic, {kWorkedFrame.substr(10)}).size(), 1u);
    EXPECT_EQ(logic.texto_acumulado(), "");
}

TEST(ReceiveLogic, ChecksumInTheSameDeliveryIsShownNotDecoded)
{
    ReceiveLogic logic(",");
    const auto batches = feed(logic, {kWorkedFrameWithChecksum});
    ASSERT_EQ(batches.size(), 1u);
    // The checksum appears in the received text alone; the listing on the next line is the same as
    // without it, so no field has taken it in.
    EXPECT_EQ(batches[0].received, kWorkedPayload + "\xa0"s);
    EXPECT_EQ(batches[0].listing(), kWorkedListing);
}

TEST(ReceiveLogic, FramesGluedTogetherEachDecodeOnItsOwn)
{
    // Back to back with checksums, delivered in one piece and in pieces that straddle frames:
    // every frame starts its own batch, so no field is read from the wrong place.
    std::string stream;
    const std::vector<std::string> weights = {"001234", "000007", "123456", "000000"};
    for (const auto& w : weights)
        stream += frame(w, "000000", 3, true);
    // Four frames of 18 bytes make 72 bytes. Pieces of 24 end 6 bytes into the second frame and 12
    // bytes into the third, pieces of 7 drift through the frames and leave a last piece of 2, and
    // pieces of 1 bring every checksum in a delivery of its own.
    for (std::size_t chunk : {stream.size(), std::size_t(24), std::size_t(7), std::size_t(1)}) {
        ReceiveLogic logic(",");
        std::vector<std::string> deliveries;
        for (std::size_t i = 0; i < stream.size(); i += chunk)
            deliveries.push_back(stream.substr(i, chunk));
        const auto batches = feed(logic, deliveries);
        // The count must hold before the loop indexes batches by the weights' positions.
        ASSERT_EQ(batches.size(), weights.size()) << "chunk " << chunk;
        for (std::size_t i = 0; i < weights.size(); ++i) {
            EXPECT_EQ(batches[i].Peso, weights[i]) << "chunk " << chunk;
            EXPECT_FALSE(batches[i].error) << "chunk " << chunk;
        }
    }
}

TEST(ReceiveLogic, LateChecksumByteDoesNotShiftTheNextFrame)
{
    // The checksum arrives in a delivery of its own after its frame was decoded.
    ReceiveLogic logic(",");
    const std::string f = frame("001234", "000000", 3, true);
    // The first 17 bytes run from STX to CR and the rest is the checksum alone. Were that byte
    // kept as the first character of the next batch, each status byte and digit of the second
    // frame would be read one place too late.
    auto batches = feed(logic, {f.substr(0, 17), f.substr(17), f.substr(0, 17), f.substr(17)});
    ASSERT_EQ(batches.size(), 2u);
    for (const auto& b : batches) {
        EXPECT_EQ(b.listing(), kWorkedListing);
        EXPECT_FALSE(b.error);
    }
}

TEST(ReceiveLogic, ChecksumOfTwoOrThirteenIsHarmless)
{
    // Tares chosen so that the checksum byte is STX (2) or CR (13).
    for (const char* tara : {"000098", "000109"}) {
        const std::string f = frame("001234", tara, 3, true);
        ASSERT_EQ(f.size(), 18u);
        ReceiveLogic logic(",");
        // Four frames in five deliveries: two whole, one with its checksum arriving separately,
        // and one more whole. The lone checksum byte is the hard case, since by its value it could
        // be taken for the start or the end of a frame.
        const auto batches = feed(logic, {f, f, f.substr(0, 17), f.substr(17), f});
        ASSERT_EQ(batches.size(), 4u) << tara;
        for (const auto& b : batches) {
            // Unlike the checksum 0xa0, the values 2 and 13 do not show in the received text. The
            // literal is split after \x60 because a hex escape goes on through every hex digit
            // that follows it.
            EXPECT_EQ(b.received, "\x2c\x31\x60" "001234"s + tara) << tara;
            EXPECT_EQ(b.Tara, tara);
            EXPECT_FALSE(b.error);
        }
    }
}

TEST(ReceiveLogic, GarbageBeforeAFrameIsDropped)
{
    // The s suffix makes std::string literals that keep their length, so the third entry really
    // holds four bytes including the NUL. The second one has 20 characters, more than the 15 that
    // fill a payload.
    for (const std::string& garbage : {"xyz"s, "0123456789abcdefghij"s, "\r\n\x11\0"s, "\x7f\xff"s}) {
        ReceiveLogic logic(",");
        const auto batches = feed(logic, {garbage + kWorkedFrame});
        ASSERT_FALSE(batches.empty()) << garbage;
        // Only the last batch is checked and no exact count is asked, which leaves room for
        // garbage long enough to make a batch ahead of the frame.
        EXPECT_EQ(batches.back().listing(), kWorkedListing) << garbage;
        EXPECT_EQ(logic.texto_acumulado(), "");
    }
}

TEST(ReceiveLogic, ReaderJoiningMidFrameRecoversAtTheNextStx)
{
    ReceiveLogic logic(",");
    // From offset 6 the first delivery holds four weight digits, six tare digits and the CR: ten
    // characters, too few for a batch. The next STX must discard them, or they would be joined
    // with the first five characters of the new frame into a wrong payload of 15.
    const auto batches = feed(logic, {kWorkedFrame.substr(6), kWorkedFrame});
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0].listing(), kWorkedListing);
}

TEST(ReceiveLogic, FourteenGatheredAndTenMoreMakeOneBatchOfTwentyFour)
{
    ReceiveLogic logic(",");
    const std::string payload = "\x2c\x31\x60" "001234000000"s;
    EXPECT_TRUE(feed(logic, {payload.substr(0, 14)}).empty());
    // The 15th character completes the payload, and the nine letters behind it in the same
    // delivery go into the same batch: 15 + 9 = 24. The listing is still made from the first 15.
    const auto batches = feed(logic, {payload.substr(14) + "ABCDEFGHI"});
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0].received.size(), 24u);
    EXPECT_EQ(batches[0].received, payload + "ABCDEFGHI");
    EXPECT_EQ(batches[0].listing(), kWorkedListing);
}

TEST(ReceiveLogic, DeliveryThatCleansToNothingChangesNothing)
{
    ReceiveLogic logic(",");
    feed(logic, {kWorkedFrame.substr(0, 8)});
    // A copy is taken, so that the comparison below is with the text as it stood before the two
    // deliveries. The CR comes after seven characters, not after the nine that end a weight, so it
    // must not close a short frame.
    const std::string before = logic.texto_acumulado();
    EXPECT_TRUE(feed(logic, {"\r"s, "\n\x11\0"s}).empty());
    EXPECT_EQ(logic.texto_acumulado(), before);
}

TEST(ReceiveLogic, FailedBatchShowsNineteenLinesAndTheNextFrameDecodes)
{
    ReceiveLogic logic(",");
    // A scale that sends letters in the weight field.
    const std::string bad = "\x02\x2c\x31\x60" "00A234000000\r"s;
    const auto batches = feed(logic, {bad, kWorkedFrame});
    ASSERT_EQ(batches.size(), 2u);
    ASSERT_TRUE(batches[0].error);
    EXPECT_EQ(*batches[0].error, "'00A234' is not a valid floating point value");
    // The listing stops at the field that failed: 18 status lines and the raw weight, without the
    // two lines for the formatted weight and the tare that a complete listing of 21 lines ends
    // with.
    EXPECT_EQ(batches[0].listing(), kWorkedStatusLines + "Peso = 00A234");  // 19 lines
    EXPECT_FALSE(batches[0].pesoFormatado);
    EXPECT_EQ(batches[1].listing(), kWorkedListing);
    EXPECT_EQ(logic.texto_acumulado(), "");
}

TEST(ReceiveLogic, StreamWithoutStxStillGathersByLength)
{
    // Payloads without framing: batches are cut by length alone, extra characters shown with them.
    ReceiveLogic logic(",");
    // The first delivery has 20 characters, and the five extra ones leave with its batch. If they
    // were kept for the next one, the second payload would begin with "XYZAB" and its fields would
    // be read five places off.
    const auto batches = feed(logic, {kWorkedPayload + "XYZAB", kWorkedPayload});
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(batches[0].received, kWorkedPayload + "XYZAB");
    EXPECT_EQ(batches[0].listing(), kWorkedListing);
    EXPECT_EQ(batches[1].listing(), kWorkedListing);
}

// Every kind of frame the simulator and `p03 encode`/`send` write in the classic dialect, read back
// by the reader: each alone split at every offset, and three glued together in deliveries of every
// size. The expectations come from the choices, not from the reader.
// Longer than the others: its table of frames and the one check every split of each gets stay
// together, so that a case is read beside what is checked of it.
TEST(ReceiveLogic, EveryFrameTheWritersMakeIsReadBackInEverySplit)
{
    struct Case {
        const char* name;
        FrameChoices choices;
    };
    // Each case starts from the default choices and the weight "012,34", then applies its own
    // change. The change runs last, so a case can replace the weight too, as the two cases with a
    // chosen checksum do.
    auto with = [](auto change) {
        FrameChoices c;
        c.weight = "012,34";
        change(c);
        return c;
    };
    const std::vector<Case> cases = {
        {"start values", FrameChoices{}},
        {"net, checksum", with([](FrameChoices& c) { c.net = true; c.checksum = true; })},
        {"every flag, x 0.0001, increment 5",
         with([](FrameChoices& c) {
             c.display = 5, c.increment = 2, c.swaParity = c.net = c.negative = c.overload = c.motion = true;
             c.autoZero = c.swbParity = c.printKey = c.expanded = c.swcParity = c.checksum = true;
         })},
        {"x 10, increment 2", with([](FrameChoices& c) { c.display = 0, c.increment = 1; })},
        {"x 1", with([](FrameChoices& c) { c.display = 1; })},
        {"x 0.1", with([](FrameChoices& c) { c.display = 2; })},
        {"x 0.001", with([](FrameChoices& c) { c.display = 4; })},
        {"blank tare", with([](FrameChoices& c) { c.tare = "      "; })},
        {"blank tare, every flag",
         with([](FrameChoices& c) {
             c.display = 5, c.swaParity = c.net = c.negative = c.overload = c.motion = c.autoZero = true;
             c.swbParity = c.printKey = c.expanded = c.swcParity = true;
         })},
        {"blank tare, blank zeros", with([](FrameChoices& c) { c.tare = "      ", c.blankZeros = true; })},
        {"tare with no digit", with([](FrameChoices& c) { c.tare = "abcdef"; })},
        {"checksum 2", with([](FrameChoices& c) { c.net = true, c.tare = "000098", c.weight = "001234", c.checksum = true; })},
        {"checksum 13", with([](FrameChoices& c) { c.net = true, c.tare = "000109", c.weight = "001234", c.checksum = true; })},
        {"blank zeros", with([](FrameChoices& c) { c.weight = "000,07", c.blankZeros = true; })},
        {"blank zeros, zero weight, checksum", with([](FrameChoices& c) { c.weight = "000,00", c.blankZeros = c.checksum = true; })},
    };
    // Indexed by the display and increment choices. The reader names its factors with a comma,
    // whatever separator it was given for the formatted weight.
    const char* displays[] = {"10", "1", "0,1", "0,01", "0,001", "0,0001"};
    const char* increments[] = {"1", "2", "5"};

    for (const Case& c : cases) {
        const std::string f = buildFrame(c.choices, Dialect::Classic);
        // What the frame carries, as sent: the fields between the status bytes and the CR.
        const std::size_t cr = f.find('\r', 4);
        ASSERT_NE(cr, std::string::npos) << c.name;
        const std::string peso = f.substr(4, 6);
        const std::string tara = f.substr(10, cr - 10);
        // A full frame has its CR at offset 16 and so a tare of six characters; a frame without
        // tare has it at offset 10, which leaves an empty string.
        ASSERT_TRUE(tara.empty() || tara.size() == 6) << c.name;
        // The name is a plain pointer, so one side is made a std::string to compare the text and
        // not the addresses.
        if (c.name == std::string("checksum 2")) {
            ASSERT_EQ(f.back(), '\x02');
        } else if (c.name == std::string("checksum 13")) {
            ASSERT_EQ(f.back(), '\r');
        }

        auto check = [&](const DecodedBatch& b, const std::string& where) {
            const FrameChoices& ch = c.choices;
            EXPECT_FALSE(b.error) << c.name << where;
            EXPECT_EQ(b.Peso, peso) << c.name << where;
            EXPECT_EQ(b.Tara, tara) << c.name << where;
            EXPECT_EQ(b.display, displays[ch.display]) << c.name << where;
            EXPECT_EQ(b.incremento, increments[ch.increment]) << c.name << where;
            // Both lists must keep the same order of flags, since the vectors are compared
            // position by position.
            EXPECT_EQ(std::vector<bool>({b.swaParidadePar, b.peso_liquido, b.peso_negativo, b.sobrecarga,
                                         b.motion, b.auto_zerado, b.swbParidadePar, b.tecla_imprimir,
                                         b.expandido, b.swcParidadePar}),
                      std::vector<bool>({ch.swaParity, ch.net, ch.negative, ch.overload, ch.motion,
                                         ch.autoZero, ch.swbParity, ch.printKey, ch.expanded, ch.swcParity}))
                << c.name << where;
            const std::string listing = b.listing();
            // The tare is the last line of a complete listing and has no line break behind it. It
            // is there even when the frame had no tare, as "Tara = " with nothing following.
            EXPECT_EQ(listing.substr(listing.rfind('\n') + 1), "Tara = " + tara) << c.name << where;
        };

        for (std::size_t cut = 1; cut < f.size(); ++cut) {
            ReceiveLogic logic(",");
            const auto batches = feed(logic, {f.substr(0, cut), f.substr(cut)});
            ASSERT_EQ(batches.size(), 1u) << c.name << ", cut at " << cut;
            check(batches[0], ", cut at " + std::to_string(cut));
        }
        const std::string three = f + f + f;
        // Chunk sizes run from single bytes to all three frames at once: 54 sizes for frames of 18
        // bytes, 33 for short ones of 11. Each size gets a new reader, so nothing is left over
        // from the size before.
        for (std::size_t chunk = 1; chunk <= three.size(); ++chunk) {
            ReceiveLogic logic(",");
            std::vector<std::string> deliveries;
            for (std::size_t i = 0; i < three.size(); i += chunk)
                deliveries.push_back(three.substr(i, chunk));
            const auto batches = feed(logic, deliveries);
            ASSERT_EQ(batches.size(), 3u) << c.name << ", chunk " << chunk;
            for (const auto& b : batches)
                check(b, ", chunk " + std::to_string(chunk));
        }
    }
}

TEST(ReceiveLogic, ShortFrameNeedsItsStartAndItsCrRightBehindTheWeight)
{
    const std::string shortFrame = "\x02\x2c\x31\x60" "001234\r"s;
    // Without its STX the frame's start is not known: its characters wait for more, as always.
    {
        ReceiveLogic logic(",");
        EXPECT_TRUE(feed(logic, {shortFrame.substr(1)}).empty());
        EXPECT_EQ(logic.texto_acumulado(), "\x2c\x31\x60" "001234");
    }
    // A CR earlier or later than right behind the weight makes no short frame.
    for (const std::string& cut : {"\x02\x2c\x31\x60" "00123\r"s, "\x02\x2c\x31\x60" "0012345\r"s}) {
        ReceiveLogic logic(",");
        EXPECT_TRUE(feed(logic, {cut}).empty()) << cut;
    }
    // What follows the CR before the next STX is shown with the batch, never read as its tare.
    ReceiveLogic logic(",");
    // The byte 0xa0 and six zeros bring the text to 16 characters, enough for a tare if it were
    // cut by length. The 10th to 15th characters would then give 0xa0 and five zeros as the tare,
    // which the empty Tara below rules out.
    const auto batches = feed(logic, {shortFrame + "\xa0" "000000", kWorkedFrame});
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(batches[0].received, "\x2c\x31\x60" "001234\xa0" "000000"s);
    EXPECT_EQ(batches[0].Tara, "");
    EXPECT_EQ(batches[0].listing(), kWorkedStatusLines + "Peso = 001234\nPeso Formatado = 12,34\nTara = ");
    EXPECT_EQ(batches[1].listing(), kWorkedListing);
}

TEST(ReceiveLogic, PointSeparatorDecodesEveryFactor)
{
    for (int precisao = 0; precisao <= 5; ++precisao) {
        ReceiveLogic logic(".");
        const auto batches = feed(logic, {frame("001234", "000000", precisao)});
        ASSERT_EQ(batches.size(), 1u);
        // The weight 1234 times 10, 1, 0.1, 0.01, 0.001 and 0.0001, in the order of the precision
        // index. Whole results carry no separator.
        const char* expected[] = {"12340", "1234", "123.4", "12.34", "1.234", "0.1234"};
        ASSERT_TRUE(batches[0].pesoFormatado) << precisao;
        EXPECT_EQ(*batches[0].pesoFormatado, expected[precisao]);
    }
}

TEST(ReceiveLogic, ListingIsUtf8WithReceivedCharactersAndTheSeparatorEachConvertedOnce)
{
    // A separator that is no ASCII character (U+066B, the Arabic one of Persian locales) beside
    // received bytes above 127 in the tare; the fields themselves keep the bytes as received.
    const std::string tara = "0\xe9\x80\x81" "00"s;  // é, the euro sign, a byte with no character
    // The separator is two bytes in UTF-8. Converting the finished listing as a whole would treat
    // each of them as a received character and garble it, so received bytes and separator must be
    // converted separately.
    ReceiveLogic logic("\u066B");
    const auto batches = feed(logic, {"\x02\x2c\x31\x60" "001234"s + tara + "\r"});
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0].Tara, tara);
    EXPECT_EQ(batches[0].listing(), kWorkedStatusLines + "Peso = 001234\n"
                                  "Peso Formatado = 12\u066B34\n"
                                  "Tara = 0\u00E9\u20AC\u0081" "00");

    // A weight field the reader cannot read: the error quotes it as received.
    const auto failed = feed(logic, {"\x02\x2c\x31\x60" "0\xe9" "1234000000\r"s});
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].listing(), kWorkedStatusLines + "Peso = 0\u00E9" "1234");
    // The error keeps the raw byte 0xe9, while the listing of the same batch shows it as the two
    // UTF-8 bytes of U+00E9.
    EXPECT_EQ(*failed[0].error, "'0\xe9" "1234' is not a valid floating point value");
}

TEST(ReceiveLogic, ReenteredSinkSeesItsOwnBatch)
{
    // A window showing a modal box from the sink is re-entered by the next poll.
    ReceiveLogic logic(",");
    const std::string second = frame("000007");
    std::vector<std::string> seen;
    // The inner call runs to its end before the outer sink goes on, so "000007" is noted first.
    // The outer weight is read only after that, which shows that the nested call has not
    // overwritten the batch the outer reference stands for.
    logic.receive(kWorkedFrame.data(), kWorkedFrame.size(), [&](const DecodedBatch& outer) {
        logic.receive(second.data(), second.size(),
                      [&](const DecodedBatch& inner) { seen.push_back(inner.Peso); });
        seen.push_back(outer.Peso);
    });
    EXPECT_EQ(seen, (std::vector<std::string>{"000007", "001234"}));
}

TEST(FormatWeight, EveryFactorAndTheGeneralFormat)
{
    // The display factor is written with a comma in every row, even where the result uses a point;
    // the separator passed to formatWeight applies to the weight and the result. Rows such as
    // 001200 times 0,01 giving 12 show that trailing zeros are dropped.
    struct {
        const char* peso;
        const char* display;
        const char* comma;
        const char* point;
    } cases[] = {
        {"001234", "10", "12340", "12340"},
        {"001234", "1", "1234", "1234"},
        {"001234", "0,1", "123,4", "123.4"},
        {"001234", "0,01", "12,34", "12.34"},
        {"001234", "0,001", "1,234", "1.234"},
        {"001234", "0,0001", "0,1234", "0.1234"},
        {"001200", "0,01", "12", "12"},
        {"000000", "0,0001", "0", "0"},
        {"000007", "0,0001", "0,0007", "0.0007"},
        {"000001", "0,0001", "0,0001", "0.0001"},
        {"123456", "10", "1234560", "1234560"},
        {"999999", "10", "9999990", "9999990"},
        {"000010", "0,001", "0,01", "0.01"},
        {" 12345", "0,01", "123,45", "123.45"},
        {"-00012", "1", "-12", "-12"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(formatWeight(c.peso, c.display, ","), c.comma) << c.peso << " x " << c.display;
        EXPECT_EQ(formatWeight(c.peso, c.display, "."), c.point) << c.peso << " x " << c.display;
    }
    // A separator inside the weight is read with the user's separator only.
    EXPECT_EQ(formatWeight("12,345", "1", ","), "12,345");
    // Very small and very large results turn to exponent form: 1E-9 times 0.0001 is 1E-13, and
    // 9E20 times 10 is 9E21, written without a plus sign or leading zeros in the exponent.
    EXPECT_EQ(formatWeight("1,0E-9", "0,0001", ","), "1E-13");
    EXPECT_EQ(formatWeight("9E+020", "10", "."), "9E21");
    EXPECT_THROW_MSG(formatWeight("12,345", "1", "."), ConvertError,
                     "'12,345' is not a valid floating point value");
    // The last entry is what the weight field of the worked frame would hold if it were read one
    // place too early: the third status byte 0x60 and the first five digits.
    for (const char* bad : {"", "      ", "00A234", "1E", "--1", "12.3.4", "\x60" "00123"})
        EXPECT_THROW_MSG(formatWeight(bad, "0,01", "."), ConvertError,
                         "'"s + bad + "' is not a valid floating point value");
}

}  // namespace
