// p03 run as a process: exit statuses and the exact bytes on its outputs.
#include "batch_output.h"
#include "capture_format.h"
#include "receive_logic.h"
#include "worked_frame.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

using namespace std::string_literals;

namespace {

// What one run of p03 left behind. The two outputs are raw bytes, so frames that hold control
// codes or bytes above 127 compare exactly. A status of -1 means the process did not end normally,
// and since the tests expect 0, 1 or 2, a crash can't pass for an ordinary failure.
struct Result {
    int status = -1;
    std::string out, err;
};

// Runs the built executable once with the given input as its whole standard input, and returns
// when it has ended. The checks inside are EXPECT and not ASSERT because a fatal assertion can
// stand only in a function that returns void; after a failed start or a timeout the caller still
// gets a Result.
Result p03(const QStringList& args, const std::string& input = {})
{
    QProcess process;
    process.start(P03_EXE, args);
    EXPECT_TRUE(process.waitForStarted(10000));
    process.write(input.data(), static_cast<qint64>(input.size()));
    // Closes standard input once the pending bytes are written. decode reads to the end of its
    // input, so without this it would keep waiting and the wait below would run out.
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(20000));
    // QProcess gives a meaningful exit code only after a normal exit, so the exit status is looked
    // at first.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput().toStdString(),
            process.readAllStandardError().toStdString()};
}

// The received text first: UTF-8, the checksum byte 0xA0 as its Windows-1252 character.
const std::string kWorkedOutput = ",1`001234000000\u00A0\n" + kWorkedListing + "\n\n";

// The first two runs must give the same bytes: values may follow an option as the next argument or
// after '=', and the second run spells out --display=3 and --increment 0, which shows that these
// are the defaults.
TEST(P03Encode, WorkedExampleInBothOptionForms)
{
    for (const QStringList& args :
         {QStringList{"encode", "--net", "--checksum", "--weight", "012,34"},
          QStringList{"encode", "--net", "--checksum", "--weight=012,34", "--display=3", "--increment", "0"}}) {
        const Result r = p03(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, kWorkedFrameWithChecksum);
    }
    // With --hex the same 18 bytes come as lower-case pairs and a line end. The weight 012,34 is
    // sent as the five digits 01234 filled to six, 30 30 31 32 33 34, the tare defaults to six
    // zeros, and the checksum a0 follows the CR.
    const Result hex = p03({"encode", "--net", "--checksum", "--weight", "012,34", "--hex"});
    EXPECT_EQ(hex.out, "02 2c 31 60 30 30 31 32 33 34 30 30 30 30 30 30 0d a0\n");
}

TEST(P03Encode, EveryFlag)
{
    // In the first status byte, display 5 goes out as 6 in the three low bits (110) and increment
    // 2 as 3 in the next two (11); with the constant 0x20 and the parity bit 0x80 that makes be.
    // The seven flags for the second byte fill it to ff. In the third, the last three flags add 98
    // to the plain 60, giving f8. The weight 9,9999 has five digits, so one zero goes in front.
    const Result r = p03({"encode", "--display", "5", "--increment", "2", "--swa-parity", "--net",
                       "--negative", "--overload", "--motion", "--auto-zero", "--swb-parity",
                       "--print-key", "--expanded", "--swc-parity", "--weight", "9,9999", "--hex"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "02 be ff f8 30 39 39 39 39 39 30 30 30 30 30 30 0d\n");
}

TEST(P03Encode, BadArgumentsAndConversionErrors)
{
    // Status 2 stands for a command line that can't be accepted, status 1 for a value that was
    // accepted as an option but can't be encoded, as with the blank tare under --checksum. The
    // text is looked for anywhere in the message, so the prefix before it is left open here.
    struct {
        QStringList args;
        int status;
        const char* errorContains;
    } cases[] = {
        {{"encode", "--display", "6"}, 2, "--display must be a whole number from 0 to 5, not '6'"},
        {{"encode", "--display=-1"}, 2, "--display must be a whole number from 0 to 5"},
        {{"encode", "--increment", "3"}, 2, "--increment must be a whole number from 0 to 2, not '3'"},
        {{"encode", "--increment", "x"}, 2, "--increment must be a whole number"},
        {{"encode", "--bogus"}, 2, "Unknown option 'bogus'"},
        {{"encode", "extra"}, 2, "unexpected argument 'extra'"},
        {{"encode", "--display"}, 2, "Missing value after '--display'"},
        {{"frobnicate"}, 2, "unknown command 'frobnicate'"},
        {{}, 2, "a command is needed"},
        {{"encode", "--checksum", "--tare", "      "}, 1, "'' is not a valid integer value"},
        {{"decode", "--chunk", "0"}, 2, "--chunk must be a whole number from 1 to 2147483647, not '0'"},
        {{"decode", "--decimal", "ab"}, 2, "--decimal takes one printable character"},
        {{"decode", "--decimal", "\x1b"}, 2, "--decimal takes one printable character"},
        {{"encode", "--dialect", "field"}, 2, "--dialect must be classic or standard, not 'field'"},
        {{"decode", "--dialect=Standard"}, 2, "--dialect must be classic or standard, not 'Standard'"},
        {{"encode", "--display", "6"}, 2, "--display must be a whole number from 0 to 5, not '6'"},
        {{"encode", "--dialect", "standard", "--display", "8"}, 2,
         "--display must be a whole number from 0 to 7, not '8'"},
        {{"encode", "--unit", "lb"}, 2, "--unit needs --dialect standard: the classic frame has no unit"},
        {{"encode", "--dialect", "standard", "--unit", "st"}, 2, "--unit must be kg, lb, g, t or oz, not 'st'"},
    };
    for (const auto& c : cases) {
        const Result r = p03(c.args);
        EXPECT_EQ(r.status, c.status) << c.args.join(' ').toStdString();
        EXPECT_EQ(r.out, "") << c.args.join(' ').toStdString();
        EXPECT_NE(r.err.find(c.errorContains), std::string::npos)
            << c.args.join(' ').toStdString() << ": " << r.err;
        // The first line end must be the last character, which means exactly one line. An empty
        // message would also satisfy this, as both sides would then be the largest size_t, but the
        // search above has already ruled that out.
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    }
}

// A weight or tare is the text typed in the simulator's field: its digits go out, zero-filled to
// six. What would then go out as another number is refused instead, naming the option.
// Longer than the others: the texts refused and the texts that still go out are two tables side by
// side, so that the line between them can be read in one place.
// A file that an option names, or that replay plays, is read only when it is a regular file: a
// FIFO nobody writes to would hold p03 for good, a device may never end. Each is refused at once.
TEST(P03Files, WhatIsNotARegularFileIsRefusedAtOnce)
{
    // The FIFO and the path given to --pty lie in this directory, which is removed with its
    // contents when the test ends.
    QTemporaryDir dir;
    const QString fifo = dir.filePath("fifo");
    // Opening a FIFO for reading blocks until some process opens it for writing, and nothing here
    // does. The test is pointless without the FIFO, hence ASSERT.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const std::string isFifo = fifo.toStdString() + ": it is a FIFO (a named pipe), not a regular file\n";
    const QString scale = dir.filePath("scale");
    // The port, the broker and the pty path are only there to complete each command line. Since
    // `err` is the whole of standard error, the file must be refused before a failure to open the
    // port or reach the broker gets reported.
    struct {
        QStringList args;
        std::string err;
    } const cases[] = {
        {{"listen", "--port", "p", "--mqtt", "mqtt://h/x", "--mqtt-auth", fifo}, "p03 listen: cannot read --mqtt-auth " + isFifo},
        {{"listen", "--port", "p", "--mqtt", "mqtts://h/x", "--mqtt-cafile", fifo}, "p03 listen: cannot read --mqtt-cafile " + isFifo},
        {{"simulate", "--pty", scale, "--scenario", fifo}, "p03 simulate: cannot read the scenario " + isFifo},
        {{"replay", "--port", "p", fifo}, "p03 replay: cannot read " + isFifo},
        {{"listen", "--port", "p", "--mqtt", "mqtt://h/x", "--mqtt-auth", "/dev/zero"},
         "p03 listen: cannot read --mqtt-auth /dev/zero: it is a character device, not a regular file\n"},
        {{"replay", "--port", "p", "/dev/zero"}, "p03 replay: cannot read /dev/zero: it is a character device, not a regular file\n"},
        {{"simulate", "--pty", scale, "--scenario", dir.path()},
         "p03 simulate: cannot read the scenario " + dir.path().toStdString() + ": it is a directory, not a regular file\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        QElapsedTimer took;
        took.start();
        const Result r = p03(c.args);
        // The helper itself would wait 20 seconds for a process that hangs; this tighter limit,
        // which includes the start of the process, checks that the refusal comes without waiting
        // on the file.
        EXPECT_LT(took.elapsed(), 5000);
        // The command line is well formed and the failure lies in the file it names, so the status
        // is 1 and not 2.
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
    }
}

// Goes through the refused texts first, each with its full message, then through the texts that
// are still accepted, each with the bytes it becomes.
TEST(P03Encode, RefusesWhatWouldBeSentAsAnotherWeight)
{
    // The tare's digits directly follow the weight's, so in a frame without a weight they would
    // stand where a reader expects the weight. That is why a weight with no digit is refused while
    // a tare is still to be sent.
    const std::string noWeight = "has no digit: the frame would go without a weight field and its tare would be "
                                 "read as the weight; give the weight's digits (000,00 for zero)\n";
    // `args` follows the command name and `err` follows the prefix 'p03 encode: '. A long value is
    // quoted by its first 64 characters and an ellipsis, so 100000 nines still give a short
    // message, with the true count in it. The typographic minus U+2212 counts as a sign just like
    // the ASCII one.
    struct {
        QStringList args;
        int status;
        std::string err;
    } const cases[] = {
        {{"--weight", "1234567"}, 2,
         "--weight '1234567' has 7 digits and the frame's field holds six: it would go out as 123456; give at "
         "most six digits\n"},
        {{"--tare", "0001000"}, 2,
         "--tare '0001000' has 7 digits and the frame's field holds six: it would go out as 000100; give at "
         "most six digits\n"},
        {{"--weight", QString(100000, '9')}, 2,
         "--weight '" + std::string(64, '9') + "\u2026' has 100000 digits and the frame's field holds six: it would "
         "go out as 999999; give at most six digits\n"},
        {{"--weight", "-12,5"}, 2,
         "--weight '-12,5' has a sign, which the frame's digits cannot carry: give the digits alone, and "
         "--negative for a weight below zero\n"},
        {{"--weight", "+012,34"}, 2,
         "--weight '+012,34' has a sign, which the frame's digits cannot carry: give the digits alone, and "
         "--negative for a weight below zero\n"},
        {{"--tare", "\u2212" "1,000"}, 2,
         "--tare '\u2212" "1,000' has a sign, which the frame's digits cannot carry: give the digits alone\n"},
        {{"--weight", "\u0661\u0662"}, 2,
         "--weight '\u0661\u0662' has a digit other than 0-9 ('\u0661'), which the frame would leave out: type "
         "the digits as 0-9\n"},
        {{"--weight", ""}, 2, "--weight '' " + noWeight},
        {{"--weight", ",,"}, 2, "--weight ',,' " + noWeight},
        {{"--dialect", "standard", "--weight", "", "--tare", "002,000"}, 2, "--weight '' " + noWeight},
        // A blank field cannot go with the checksum, in either dialect.
        {{"--checksum", "--tare", "      "}, 1,
         "'' is not a valid integer value: --checksum needs digits in --tare (a blank tare goes without "
         "--checksum)\n"},
        {{"--dialect", "standard", "--checksum", "--tare", ""}, 1,
         "'' is not a valid integer value: --checksum needs digits in --tare (a blank tare goes without "
         "--checksum)\n"},
        {{"--dialect", "standard", "--checksum", "--weight", "", "--tare", ""}, 1,
         "'' is not a valid integer value: --checksum needs digits in --weight and --tare (a blank tare goes "
         "without --checksum)\n"},
    };
    for (const auto& c : cases) {
        const Result r = p03(QStringList{"encode"} + c.args);
        // Shortens the label, since one case has an argument of 100000 characters.
        EXPECT_EQ(r.status, c.status) << c.args.join(' ').left(80).toStdString();
        EXPECT_EQ(r.err, "p03 encode: " + c.err);
        EXPECT_EQ(r.out, "");
    }
    // send reads the same options, and refuses before it opens the port.
    const Result sent = p03({"send", "--port", "/nonexistent/tty", "--weight", "-1"});
    // The port named does not exist, so a run that opened it first would fail with another message
    // instead of the one about the sign.
    EXPECT_EQ(sent.status, 2);
    // rfind with position 0 can match only at the very start, so this is a prefix test that leaves
    // the rest of the message open.
    EXPECT_EQ(sent.err.rfind("p03 send: --weight '-1' has a sign", 0), 0u) << sent.err;

    // What the simulator's fields can hold still goes out as it always did: other characters are
    // left out, a blank tare (or one with no digit) leaves the tare out (the 11-byte short frame).
    struct {
        // 12,5 gives the digits 125 and goes out as 000125; 1a2b3c gives 123 and goes out as
        // 000123. An empty weight is accepted here because the tare is empty too: with no digits
        // that could be mistaken for a weight, the frame shrinks to STX, three status bytes and
        // CR.
        QStringList args;
        const char* hex;
    } const accepted[] = {
        {{"--weight", "12,5"}, "02 2c 30 60 30 30 30 31 32 35 30 30 30 30 30 30 0d\n"},
        {{"--weight", "1a2b3c", "--tare", " 1 "}, "02 2c 30 60 30 30 30 31 32 33 30 30 30 30 30 31 0d\n"},
        {{"--weight", "012,34", "--tare", "      "}, "02 2c 30 60 30 30 31 32 33 34 0d\n"},
        {{"--weight", "012,34", "--tare", "abc"}, "02 2c 30 60 30 30 31 32 33 34 0d\n"},
        {{"--dialect", "standard", "--weight", "012,34", "--tare", ""}, "02 2c 30 20 30 30 31 32 33 34 0d\n"},
        {{"--weight", "", "--tare", ""}, "02 2c 30 60 0d\n"},
        // Past the encoder's 255 characters: the digits still count.
        {{"--weight", QString(300, ' ') + "12"}, "02 2c 30 60 30 30 30 30 31 32 30 30 30 30 30 30 0d\n"},
    };
    for (const auto& c : accepted) {
        const Result r = p03(QStringList{"encode", "--hex"} + c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.hex) << c.args.join(' ').toStdString();
    }
}

TEST(P03Decode, WorkedFrameWholeAndByteByByte)
{
    // Without --chunk the whole frame arrives in one delivery; with --chunk 1 each byte is a
    // delivery of its own.
    for (const QStringList& args : {QStringList{"decode", "--decimal", ","},
                                    QStringList{"decode", "--decimal=,", "--chunk", "1"}}) {
        const Result r = p03(args, kWorkedFrameWithChecksum);
        EXPECT_EQ(r.status, 0) << r.err;
        // Byte by byte, the frame is decoded at its CR, before the checksum arrives, so the
        // received text goes without it. In the expected output the three status characters and
        // twelve digits take bytes 0 to 14 and U+00A0 takes two bytes of UTF-8, 15 and 16; leaving
        // those two out gives the expected text.
        if (args.contains("--chunk"))
            EXPECT_EQ(r.out, kWorkedOutput.substr(0, 15) + kWorkedOutput.substr(17));  // late checksum
        else
            EXPECT_EQ(r.out, kWorkedOutput);
    }
}

// Three short frames of 11 bytes each must decode alike however the 33 bytes are divided,
// including cuts inside a frame and deliveries that hold the end of one and the start of the next.
TEST(P03Decode, FramesWithoutTareAreReadInEveryDeliverySize)
{
    const Result frame = p03({"encode", "--net", "--weight", "012,34", "--tare", "      "});
    // The literal is split after \x60 because a hex escape takes in every hex digit that follows
    // it, so the zeros of the weight would otherwise become part of it.
    ASSERT_EQ(frame.out, "\x02\x2c\x31\x60" "001234\r"s);
    const std::string batch = ",1`001234\n" + kWorkedStatusLines + "Peso = 001234\nPeso Formatado = 12,34\nTara = \n\n";
    const std::string three = frame.out + frame.out + frame.out;
    // Sizes 1 to 33 go from single bytes to the whole input in one delivery; the extra round, 34,
    // runs without --chunk.
    for (int chunk = 1; chunk <= 34; ++chunk) {
        QStringList args{"decode", "--decimal", ","};
        if (chunk <= 33)
            args << "--chunk" << QString::number(chunk);
        const Result r = p03(args, three);
        EXPECT_EQ(r.status, 0) << chunk << r.err;
        // There is no checksum here, so the byte after a CR is the next frame's STX. It must start
        // the next batch and not be taken for a checksum, which would show in the received text.
        EXPECT_EQ(r.out, batch + batch + batch) << "chunk " << chunk;
    }
}

TEST(P03Decode, FailedBatchPrintsTheErrorOnBothOutputsAndExitsOne)
{
    // The listing keeps its error line; standard error has one line for each failed batch, where
    // a script looks for failures, its received characters in their safe form.
    const std::string bad = "\x02\x2c\x31\x60" "00A234000000\r"s;
    // The six weight characters are 0, ESC, [, 2, J and 0, and the six zeros after them are the
    // tare.
    const std::string escape = "\x02\x2c\x31\x60" "0\x1b[2J0000000\r"s;
    // A sound frame stands between the two failing ones. It must still be decoded, while the exit
    // status and the two lines on standard error are the same in both output forms.
    for (const char* form : {"--decimal=.", "--json"}) {
        const Result r = p03({"decode", form}, bad + kWorkedFrameWithChecksum + escape);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "p03 decode: '00A234' is not a valid floating point value\n"
                         "p03 decode: '0<ESC>[2J0' is not a valid floating point value\n");
        // The s suffix makes this a comparison of text; two plain char pointers would be compared
        // by address.
        if (form == "--json"s)
            continue;
        // The listing of a failed batch stops after the raw weight: the error line takes the place
        // of the formatted weight and the tare, and a blank line still ends the batch.
        const auto errorLine = r.out.find("Peso = 00A234\nerror: '00A234' is not a valid floating point value\n\n");
        EXPECT_NE(errorLine, std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Peso Formatado = 12.34\n"), std::string::npos) << r.out;
    }
}

TEST(P03Decode, InputWithNoWholeFrameIsAFailure)
{
    // The inputs stop before a CR, have a CR with no frame before it, or, in the last case, hold
    // seven digits between the status bytes and the CR, which is neither a weight alone (six) nor
    // a weight and tare (twelve).
    struct {
        QStringList args;
        std::string input;
        const char* err;
    } const cases[] = {
        {{}, "", "no frame found: the input is empty"},
        {{}, kWorkedFrame.substr(0, 12), "no frame found in the input (12 bytes)"},
        {{"--chunk", "1"}, "noise\r\n", "no frame found in the input (7 bytes)"},
        {{}, "\x02", "no frame found in the input (1 byte)"},
        {{"--dialect", "standard"}, "xyz" + kWorkedFrame.substr(0, 9), "no frame found in the input (12 bytes)"},
        {{"--dialect", "standard"}, "\x02\x2c\x30\x20" "0012345\r"s, "no frame found in the input (12 bytes)"},
    };
    for (const auto& c : cases) {
        const Result r = p03(QStringList{"decode"} + c.args, c.input);
        EXPECT_EQ(r.status, 1) << c.input;
        EXPECT_EQ(r.out, "");
        // The count covers the whole input, stray bytes included: xyz and nine bytes of a frame
        // make 12. As standard error is compared whole, no further line about skipped bytes may
        // come with it.
        EXPECT_EQ(r.err, "p03 decode: "s + c.err + "\n");
    }
}

// A capture keeps each delivery and its time: decode hands the bytes over as they came, where a
// file of the bytes alone would join what came apart.
TEST(P03Decode, ACaptureIsReadDeliveryByDeliveryAtItsTimes)
{
    // Builds a capture of version 1, which has no start time, from pairs of a time in microseconds
    // since the start and the bytes delivered then.
    const auto capture = [](const std::vector<std::pair<std::uint64_t, std::string>>& deliveries) {
        std::string out = p03::captureHeader();
        for (const auto& [micros, bytes] : deliveries)
            p03::appendCaptureRecord(out, micros, bytes);
        return out;
    };
    // Classic: a frame that lost its STX makes a batch of its own only in a delivery of its own.
    const std::string noStx = kWorkedFrameWithChecksum.substr(1);
    // The sizes matter further down: a 12-byte header, then a record of 12 + 18 bytes and one of
    // 12 + 17, 71 bytes in all.
    const std::string classic = capture({{0, kWorkedFrameWithChecksum}, {50000, noStx}});
    const Result r = p03({"decode", "--decimal", ","}, classic);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Both batches print alike, because the classic listing shows the received text without its
    // STX.
    EXPECT_EQ(r.out, kWorkedOutput + kWorkedOutput);

    // Standard: a byte 100 ms or more after a frame's CR is no checksum of it.
    const std::string bare("\x02\x2c\x30\x20" "001234" "000000" "\r", 17);
    // The two times lie on either side of the limit. At 99999 microseconds after the frame the
    // stray y (hex 79) is still taken for the checksum and found wrong; at 100000 the frame has
    // already been settled as having none.
    for (const std::uint64_t strayAt : {99999, 100000}) {
        const Result s = p03({"decode", "--dialect", "standard", "--decimal", ","},
                             capture({{2000, bare}, {2000 + strayAt, "y"}, {300000, bare + "\x2b"}}));
        // A wrong or absent checksum is a verdict in the listing and does not make the run fail.
        EXPECT_EQ(s.status, 0) << s.err;
        const std::string verdicts = strayAt < 100000 ? "Errado (recebido 79, esperado 2B)\n\n" : "Ausente\n\n";
        // The first 'Checksum = ' belongs to the frame before the stray byte; adding 11, the
        // length of that label, leads to the verdict itself.
        EXPECT_EQ(s.out.substr(s.out.find("Checksum = ") + 11, verdicts.size()), verdicts) << strayAt;
        // The third delivery ends with its proper checksum 2b, so the stray byte must not have
        // disturbed the frame after it.
        EXPECT_NE(s.out.find("Checksum = OK\n\n"), std::string::npos);
    }

    // A capture cut short gives what its whole records hold, and says what was cut.
    const Result cut = p03({"decode", "--decimal", ","}, classic.substr(0, classic.size() - 3));
    // Three bytes short of 71, the second record has 26 of its 29 bytes. The first record still
    // gave a batch, so the run counts as a success with a note on standard error.
    EXPECT_EQ(cut.status, 0);
    EXPECT_EQ(cut.out, kWorkedOutput);
    EXPECT_EQ(cut.err, "p03 decode: the capture ends in the middle of record 2 (26 of its 29 bytes), which was left out\n");

    // A capture that yields no batch fails with status 1, whether its header is refused, its
    // header is cut, it holds no delivery or its delivery holds no whole frame. --chunk is a
    // matter of the command line and gives status 2, although it conflicts only once the input
    // turns out to be a capture.
    struct {
        QStringList args;
        std::string input;
        int status;
        const char* err;
    } const refused[] = {
        {{}, "\x89P03CAP\n" "\x03\x00\x00\x00"s + classic.substr(12), 1,
         "standard input is a capture of version 3, which this p03 does not read (it reads versions 1 and 2)"},
        {{}, classic.substr(0, 10), 1, "standard input is a capture cut short in its header (10 of its 12 bytes)"},
        {{}, classic.substr(0, 12), 1, "no frame found: the capture holds no delivery"},
        {{}, capture({{0, "\x02,1`00"}}), 1, "no frame found in the capture (1 delivery, 6 bytes)"},
        {{"--chunk", "4"}, classic, 2, "--chunk does not go with a capture, whose deliveries are recorded: leave it out"},
    };
    for (const auto& c : refused) {
        const Result f = p03(QStringList{"decode"} + c.args, c.input);
        EXPECT_EQ(f.status, c.status) << c.err;
        EXPECT_EQ(f.out, "");
        EXPECT_EQ(f.err, "p03 decode: "s + c.err + "\n");
    }
}

TEST(P03Decode, PlainOutputShowsWhatADeviceSentAsTextThatCannotActOnTheTerminal)
{
    // An escape sequence in the weight, control codes and bytes above 127 in the tare, a byte
    // Windows-1252 leaves undefined: each received character in its safe form, on every line
    // that shows one, and the user's separator as it is.
    const std::string goodFrame = "\x02\x2c\x31\x60" "001234" "\x7f\x81\xe9\x07" "00\r\xa0"s;
    // ESC [2J is the terminal sequence that clears the screen; written out raw, it would act on
    // the terminal of whoever runs decode.
    const std::string badFrame = "\x02\x2c\x31\x60" "0\x1b[2J0" "000000\r"s;
    // The separator U+066B is itself outside ASCII, which shows that the safe form is applied to
    // the device's characters and not to the user's choice.
    const Result r = p03({"decode", "--decimal", "\u066B"}, goodFrame + badFrame);
    EXPECT_EQ(r.status, 1);
    // The byte e9 is a letter in Windows-1252 and comes out as that letter in UTF-8; 81 has no
    // character there and is shown as its hex value; control codes are shown by name. The error
    // line repeats the weight in the same safe form.
    EXPECT_EQ(r.out, ",1`001234<DEL><81>\u00E9<BEL>00\u00A0\n" + kWorkedStatusLines
                         + "Peso = 001234\nPeso Formatado = 12\u066B34\nTara = <DEL><81>\u00E9<BEL>00\n\n"
                         ",1`0<ESC>[2J0000000\n" + kWorkedStatusLines
                         + "Peso = 0<ESC>[2J0\n"
                           "error: '0<ESC>[2J0' is not a valid floating point value\n\n");
}

TEST(P03Decode, LargeInputGivesTheSameBatchesAsTheReceiveLogicAtEveryDeliverySize)
{
    // More than one read of input, and more than one block of output: frames with and without
    // checksum, some with bytes that need naming, one with a weight that is no number.
    std::string input;
    // The number 100000 + i keeps six digits over the whole loop, and each seventh tare has an ESC
    // and an 81 among its six bytes, so all these frames have the same length. Odd rounds add a
    // checksum byte from 81 to ff, which can't be mistaken for an STX or a CR.
    for (int i = 0; i < 8000; ++i) {
        input += "\x02\x2c\x31\x60" + std::to_string(100000 + i) + (i % 7 == 0 ? "00\x1b\x81" "00" : "000000") + "\r";
        if (i % 2)
            input += static_cast<char>(0x80 + i % 128);
        // Adds a failing frame after every thousandth round, eight in all; these are why the
        // expected status is 1.
        if (i % 1000 == 999)
            input += "\x02\x2c\x31\x60" "00A234000000\r";
    }
    // Guards the premise of the test: the 8008 frames of 17 bytes and 4000 checksum bytes make
    // 140136 bytes, above the 131072 required.
    ASSERT_GT(input.size(), 65536u * 2);
    // 0 stands for a run without --chunk, as the option itself refuses 0. Neither 24 nor 1000
    // divides 65536, so deliveries of those sizes would straddle reads of that size and have to be
    // pieced together to match the expected batches.
    for (std::size_t chunk : {std::size_t(0), std::size_t(24), std::size_t(1000)}) {
        p03::ReceiveLogic logic(",");
        std::string expected;
        // The library's receive logic is fed the same pieces in this process, and its batches are
        // written by the same plain formatter; the last piece may be shorter.
        const std::size_t step = chunk == 0 ? input.size() : chunk;
        for (std::size_t pos = 0; pos < input.size(); pos += step)
            logic.receive(input.data() + pos, static_cast<std::uint32_t>(std::min(step, input.size() - pos)),
                          [&](const p03::DecodedBatch& b) { p03::appendBatchPlain(expected, b); });
        QStringList args{"decode", "--decimal", ","};
        if (chunk != 0)
            args << "--chunk" << QString::number(chunk);
        const Result r = p03(args, input);
        EXPECT_EQ(r.status, 1) << chunk;
        // Compares with == inside EXPECT_TRUE, so a mismatch prints the two sizes and not the full
        // texts.
        EXPECT_TRUE(r.out == expected) << "chunk " << chunk << ": " << r.out.size() << " bytes instead of "
                                       << expected.size();
    }
}

TEST(P03Decode, APipeShowsEachBatchOnceItsBytesAreThere)
{
    QProcess process;
    // 18 is the length of the worked frame with its checksum, so each write below completes
    // exactly one delivery.
    process.start(P03_EXE, {"decode", "--decimal", ",", "--chunk", "18"});
    ASSERT_TRUE(process.waitForStarted(10000));
    std::string out;
    // Gathers output until the text turns up or ten seconds have passed, looking in steps of 100
    // ms. The output read so far is kept in `out`, so a later call can look for both batches in a
    // row.
    const auto waitFor = [&](const std::string& text) {
        QDeadlineTimer deadline(10000);
        while (out.find(text) == std::string::npos && !deadline.hasExpired()) {
            process.waitForReadyRead(100);
            out += process.readAllStandardOutput().toStdString();
        }
        return out.find(text) != std::string::npos;
    };
    process.write(kWorkedFrameWithChecksum.data(), static_cast<qint64>(kWorkedFrameWithChecksum.size()));
    // Standard input is still open at this point, so the batch has to be written out without
    // waiting for the end of the input.
    EXPECT_TRUE(waitFor(kWorkedOutput)) << out;
    process.write(kWorkedFrameWithChecksum.data(), static_cast<qint64>(kWorkedFrameWithChecksum.size()));
    EXPECT_TRUE(waitFor(kWorkedOutput + kWorkedOutput)) << out;
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(10000));
    EXPECT_EQ(process.exitCode(), 0);
}

// A full disk is a failure said on standard error, never a success with the output lost.
TEST(P03Output, AWriteThatFailsIsReportedWithStatusOne)
{
    // encode has a frame to write from its options alone; decode needs the frame written to its
    // input below to have anything to output.
    for (const QStringList& args : {QStringList{"encode", "--weight", "1"}, QStringList{"decode", "--decimal", ","}}) {
        QProcess process;
        QProcessEnvironment english = QProcessEnvironment::systemEnvironment();
        english.insert("LC_ALL", "C");  // the reason as the C library gives it untranslated
        process.setProcessEnvironment(english);
        // Linux's /dev/full accepts being opened but fails each write with 'no space left on
        // device', so the error appears when the output is written and not when the process
        // starts.
        process.setStandardOutputFile("/dev/full");
        process.start(P03_EXE, args);
        ASSERT_TRUE(process.waitForStarted(10000));
        process.write(kWorkedFrameWithChecksum.data(), static_cast<qint64>(kWorkedFrameWithChecksum.size()));
        process.closeWriteChannel();
        ASSERT_TRUE(process.waitForFinished(10000));
        EXPECT_EQ(process.exitCode(), 1) << args.first().toStdString();
        EXPECT_EQ(process.readAllStandardError().toStdString(),
                  "p03 " + args.first().toStdString() + ": cannot write standard output: No space left on device\n");
    }
}

TEST(P03Decode, Json)
{
    // The second frame's weight holds a quotation mark and the byte e9: the first must be escaped
    // in JSON, the second written as UTF-8. It has no checksum, so its checksum_ok is null and not
    // false.
    const Result r = p03({"decode", "--json", "--decimal", ","}, kWorkedFrameWithChecksum + "\x02\x2c\x31\x60" "0\"\xe9" "234000000\r"s);
    EXPECT_EQ(r.status, 1);
    // Each batch is one line. weight_formatted follows --decimal and has a comma, while value is a
    // JSON number with a point. The failed batch keeps its keys, with null for both of these, and
    // is not stable although its motion flag is off.
    EXPECT_EQ(r.out,
              "{\"received\":\",1`001234000000\u00a0\",\"swa\":\"00101100\",\"display\":\"0,01\","
              "\"increment\":\"1\",\"swa_parity\":false,\"swb\":\"00110001\",\"net\":true,"
              "\"negative\":false,\"overload\":false,\"motion\":false,\"auto_zero\":false,"
              "\"swb_parity\":false,\"swc\":\"01100000\",\"print_key\":false,\"expanded\":false,"
              "\"swc_parity\":false,\"weight\":\"001234\",\"weight_formatted\":\"12,34\","
              "\"tare\":\"000000\",\"error\":null,"
              "\"value\":12.34,\"tare_value\":0,\"stable\":true,\"unit\":null,\"checksum_ok\":true}\n"
              "{\"received\":\",1`0\\\"\u00e9234000000\",\"swa\":\"00101100\",\"display\":\"0,01\","
              "\"increment\":\"1\",\"swa_parity\":false,\"swb\":\"00110001\",\"net\":true,"
              "\"negative\":false,\"overload\":false,\"motion\":false,\"auto_zero\":false,"
              "\"swb_parity\":false,\"swc\":\"01100000\",\"print_key\":false,\"expanded\":false,"
              "\"swc_parity\":false,\"weight\":\"0\\\"\u00e9234\",\"weight_formatted\":null,"
              "\"tare\":\"000000\",\"error\":\"'0\\\"\u00e9234' is not a valid floating point value\","
              "\"value\":null,\"tare_value\":0,\"stable\":false,\"unit\":null,\"checksum_ok\":null}\n");
    // The unit the indicator is set to, as listen --unit gives it.
    const Result inPounds = p03({"decode", "--json", "--unit", "lb"}, kWorkedFrameWithChecksum);
    // The classic frame carries no unit, so the unit is null above and is taken from --unit here.
    EXPECT_EQ(inPounds.status, 0) << inPounds.err;
    EXPECT_NE(inPounds.out.find("\"stable\":true,\"unit\":\"lb\",\"checksum_ok\":true}\n"), std::string::npos)
        << inPounds.out;
}

TEST(P03Decode, EncodeAndDecodeAgree)
{
    // Takes the raw bytes and not the --hex form, so the control codes and the checksum above 127
    // pass through both processes unchanged.
    const Result frame = p03({"encode", "--net", "--checksum", "--weight", "012,34"});
    const Result r = p03({"decode", "--decimal", ","}, frame.out);
    EXPECT_EQ(r.out, kWorkedOutput);
}

// The indicators' documented examples, from the command lines a user would type.
TEST(P03Encode, StandardDialectGivesTheDocumentedFramesByteForByte)
{
    // The checksum brings the sum of all bytes to a multiple of 128. In the first case the bytes
    // up to the CR add up to 2d5, whose low seven bits are 55, and 80 - 55 = 2b. In the last case
    // display 7 goes out as 0 in the three low bits, and the blanked zeros turn 000012 into four
    // spaces and 12.
    struct {
        QStringList args;
        const char* hex;
    } const cases[] = {
        {{"--weight", "012,34", "--checksum"}, "02 2c 30 20 30 30 31 32 33 34 30 30 30 30 30 30 0d 2b\n"},
        {{"--display", "4", "--net", "--negative", "--motion", "--weight", "001,500", "--tare", "002,000", "--checksum"},
         "02 2d 3b 20 30 30 31 35 30 30 30 30 32 30 30 30 0d 21\n"},
        {{"--unit", "oz", "--display", "7", "--auto-zero", "--weight", "12", "--tare", "", "--blank-zeros"},
         "02 28 60 23 20 20 20 20 31 32 0d\n"},
    };
    for (const auto& c : cases) {
        const Result r = p03(QStringList{"encode", "--dialect", "standard", "--hex"} + c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.hex) << c.args.join(' ').toStdString();
    }
}

TEST(P03Decode, StandardDialectShowsUnitAndChecksumVerdictAfterTheListing)
{
    // The length is given explicitly: STX, three status bytes, six digits of weight, six of tare,
    // CR and the checksum make 18.
    const std::string good("\x02\x2d\x3b\x20" "001500" "002000" "\r\x21", 18);
    std::string corrupted = good;
    // Index 7 is the fourth weight digit, so 001500 becomes 001600. The sum of the bytes grows by
    // one, so the checksum expected falls from 21 to 20 while the one received stays 21.
    corrupted[7] = '6';
    const std::string noChecksum("\x02\x2c\x20\x23" "001234" "000000" "\r", 17);  // oz
    const std::string input = good + corrupted + noChecksum;

    const Result plain = p03({"decode", "--dialect", "standard", "--decimal", ","}, input);
    // The wrong checksum in the second frame neither fails the run nor puts a line on standard
    // error.
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.err, "");
    const std::string statusLines =
        "SWA = 00101101\n Display = 0,001\n Incremento = 1\n Paridade Par = False\n\n"
        "SWB = 00111011\n Peso Liquido = True\n Peso Negativo = True\n Sobre Carga = False\n"
        " Motion = True\n Zero Nao Capturado = False\n Paridade Par = False\n\n"
        "SWC = 00100000\n Tecla Imprimir = False\n Expandido = False\n Paridade Par = False\n\n";
    // With three decimals 001500 reads as 1,5, and the negative flag gives the minus sign. Unlike
    // the classic listing, the received text shows the STX, the CR and the checksum.
    const std::string expected =
        "<STX>-; 001500002000<CR>!\n" + statusLines
        + "Peso = 001500\nPeso Formatado = -1,5\nTara = 002000\nUnidade = kg\nChecksum = OK\n\n"
          "<STX>-; 001600002000<CR>!\n" + statusLines
        + "Peso = 001600\nPeso Formatado = -1,6\nTara = 002000\nUnidade = kg\n"
          "Checksum = Errado (recebido 21, esperado 20)\n\n";
    EXPECT_EQ(plain.out.substr(0, expected.size()), expected);
    // The last frame ends with the input, so no checksum can follow and it is settled as absent.
    EXPECT_NE(plain.out.find("Peso Formatado = 12,34\nTara = 000000\nUnidade = oz\nChecksum = Ausente\n\n"),
              std::string::npos)
        << plain.out;

    const Result json = p03({"decode", "--dialect", "standard", "--json", "--decimal", "."}, input);
    EXPECT_EQ(json.status, 0) << json.err;
    // Compares the first line alone. The keys differ from the classic ones: zero_not_captured
    // stands where auto_zero does, and unit and checksum_ok come before error. The tare 002000
    // with three decimals gives the number 2.
    EXPECT_EQ(json.out.substr(0, json.out.find('\n') + 1),
              "{\"received\":\"\\u0002-; 001500002000\\r!\",\"swa\":\"00101101\",\"display\":\"0,001\","
              "\"increment\":\"1\",\"swa_parity\":false,\"swb\":\"00111011\",\"net\":true,"
              "\"negative\":true,\"overload\":false,\"motion\":true,\"zero_not_captured\":false,"
              "\"swb_parity\":false,\"swc\":\"00100000\",\"print_key\":false,\"expanded\":false,"
              "\"swc_parity\":false,\"weight\":\"001500\",\"weight_formatted\":\"-1.5\","
              "\"tare\":\"002000\",\"unit\":\"kg\",\"checksum_ok\":true,\"error\":null,"
              "\"value\":-1.5,\"tare_value\":2,\"stable\":false}\n");
    // checksum_ok has three states: true above, false for the corrupted frame and null for the one
    // without a checksum.
    for (const char* verdict : {"\"unit\":\"kg\",\"checksum_ok\":false,\"error\":null,",
                                "\"unit\":\"oz\",\"checksum_ok\":null,\"error\":null,"})
        EXPECT_NE(json.out.find(verdict), std::string::npos) << verdict << " in " << json.out;

    // What made no frame is said on standard error, and spoils nothing.
    const Result skipped = p03({"decode", "--dialect", "standard"}, "xyz" + good + good.substr(0, 5));
    // Around one sound frame, the three bytes before it and the five after it are counted
    // separately. A batch was decoded, so the status stays 0.
    EXPECT_EQ(skipped.status, 0);
    EXPECT_EQ(skipped.err, "p03 decode: 5 bytes at the end did not complete a frame\n"
                           "p03 decode: 3 bytes outside a frame were skipped\n");
}

TEST(P03Decode, LeadingBlanksAreReadInBothDialects)
{
    for (const char* dialect : {"classic", "standard"}) {
        SCOPED_TRACE(dialect);
        const Result frame = p03({"encode", "--dialect", dialect, "--blank-zeros", "--weight", "012,34",
                                  "--tare", "000100", "--checksum"});
        ASSERT_EQ(frame.status, 0) << frame.err;
        // Skips the STX and the three status bytes. The weight 001234 has two leading zeros
        // blanked and the tare 000100 three, yet both fields keep their six places.
        EXPECT_EQ(frame.out.substr(4, 12), "  1234   100");
        const Result r = p03({"decode", "--dialect", dialect, "--decimal", ","}, frame.out);
        EXPECT_EQ(r.status, 0) << r.err;
        // The raw fields keep their blanks, after the one space that belongs to the label, while
        // the formatted weight is the same 12,34 that zeros would give.
        EXPECT_NE(r.out.find("Peso =   1234\nPeso Formatado = 12,34\nTara =    100\n"), std::string::npos) << r.out;
    }
}

}  // namespace
