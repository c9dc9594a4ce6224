// p03 send, listen, replay and ports as processes on a socat pair.

#include "capture_format.h"
#include "far_end.h"
#include "p03_process.h"
#include "send_faults.h"
#include "socat_pair.h"
#include "worked_frame.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

// A status of -1 stands for a process that did not exit by itself, so it never equals an exit code
// that a test expects.
struct Result {
    int status = -1;
    std::string out, err;
};

std::unique_ptr<QProcess> start(const QStringList& args)
{
    // A failed start is noted with EXPECT, since ASSERT can only be used in functions that return
    // void. The caller owns the process and gets it back in any case.
    auto p = std::make_unique<QProcess>();
    p->start(P03_EXE, args);
    EXPECT_TRUE(p->waitForStarted(10000));
    return p;
}

// Waits for the process, kills it if the time is up, and collects what it printed. Output that a
// test read before is no longer in the result, so such a test has to add got.out to what it
// already has. A killed process gives status -1.
Result finish(QProcess& p, int ms = 20000)
{
    if (p.state() != QProcess::NotRunning) {
        EXPECT_TRUE(p.waitForFinished(ms)) << "p03 did not end";
    }
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished();
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            p.readAllStandardOutput().toStdString(), p.readAllStandardError().toStdString()};
}

Result run(const QStringList& args)
{
    auto p = start(args);
    return finish(*p);
}

bool holds(const QProcess& p, const QString& link)
{
    return holdsDevice(p.processId(), link);
}

// Only to a process that runs: an ended one's id is 0, which would signal the test's own group.
void signal(QProcess& p, int sig)
{
    if (p.processId() > 0)
        ::kill(static_cast<pid_t>(p.processId()), sig);
}

// What the process prints until it has printed nothing for half a second.
std::string readUntilQuiet(QProcess& p)
{
    std::string out = p.readAllStandardOutput().toStdString();
    QElapsedTimer quiet;
    quiet.start();
    // The clock starts again with each piece of output, so a process that keeps printing is read
    // for as long as it does. Half a second is longer than the 100 ms the standard reader waits
    // before it gives out a frame without checksum.
    while (quiet.elapsed() < 500) {
        p.waitForReadyRead(50);
        const QByteArray more = p.readAllStandardOutput();
        if (!more.isEmpty()) {
            out += more.toStdString();
            quiet.restart();
        }
    }
    return out;
}

int countLinesAll(const std::string& text)
{
    // Counts line breaks, so text after the last one is not a line.
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// The line listen says for a port when it ends: what it read there.
std::string countsLine(const QString& device, int frames, int failed = 0)
{
    // Only the frames and the failed batches vary in these tests. The zeros are part of the
    // expectation: a bad checksum, a skipped byte or a reconnect makes the comparison fail.
    return "p03 listen: " + device.toStdString() + ": frames " + std::to_string(frames) + ", bad checksum 0, failed batches "
           + std::to_string(failed) + ", bytes skipped 0, reconnects 0, stale periods 0\n";
}

class SerialCli : public ::testing::Test {
protected:
    // Every test gets a new pair, because googletest makes a new fixture object for each. A failed
    // ASSERT here keeps the test body from running.
    void SetUp() override { ASSERT_TRUE(pair.isReady()) << qPrintable(pair.error()); }
    SocatPair pair;
};

// The weight loses its comma and is filled up to 012345; display 4 is the factor 0.001, so the
// formatted weight is 12.345.
const QStringList kFrameOptions{"--display", "4", "--negative", "--motion", "--weight", "1,2345",
                                "--tare", "000500"};

}  // namespace

TEST_F(SerialCli, SendIntoListenDecodesEveryFrameAsDecodeDoes)
{
    // What decode makes of three such frames is what listen must print.
    QProcess encode;
    encode.start(P03_EXE, QStringList{"encode"} + kFrameOptions);
    ASSERT_TRUE(encode.waitForFinished(10000));
    const QByteArray frame = encode.readAllStandardOutput();
    // The frame has 17 bytes because no checksum was asked for.
    ASSERT_EQ(frame.size(), 17);
    QProcess decode;
    decode.start(P03_EXE, {"decode", "--decimal", "."});
    decode.write(frame + frame + frame);
    // decode reads to the end of its input, so the channel has to be closed before it can finish.
    decode.closeWriteChannel();
    ASSERT_TRUE(decode.waitForFinished(10000));
    const std::string expected = decode.readAllStandardOutput().toStdString();
    // Makes sure that the expected text is itself right; without this, two outputs that are wrong
    // in the same way would pass as equal.
    ASSERT_NE(expected.find("Peso Formatado = 12.345\n"), std::string::npos) << expected;

    // Frames 50 ms apart, then back to back, where several may arrive in one read. The printed
    // text must be the same.
    for (const char* interval : {"50", "0"}) {
        SCOPED_TRACE(interval);
        auto listen = start({"listen", "--port", pair.b(), "--count", "3", "--decimal", ".",
                             "--timeout", "10"});
        // send starts only when listen is reading the port, so that the first frame cannot go out
        // before there is a reader. Both sides count to three, so each ends by itself.
        ASSERT_TRUE(waitReading(*listen, pair.b()));
        const Result sent = run(QStringList{"send", "--port", pair.a(), "--count", "3", "--interval",
                                            interval, "--verbose"}
                                + kFrameOptions);
        EXPECT_EQ(sent.status, 0) << sent.err;
        // The summary goes to standard error even on success, which keeps standard output free for
        // data.
        EXPECT_EQ(sent.err, "p03 send: 3 frames sent\n");
        const Result got = finish(*listen);
        EXPECT_EQ(got.status, 0) << got.err;
        EXPECT_EQ(got.out, expected);
        EXPECT_EQ(got.err, countsLine(pair.b(), 3));
    }
}

TEST_F(SerialCli, SignalsEndBothSidesCleanlyWithNothingLost)
{
    auto listen = start({"listen", "--port", pair.b(), "--json", "--decimal", ","});
    ASSERT_TRUE(waitReading(*listen, pair.b()));
    // A count of 0 means no end, so this sender runs until the signal below.
    auto send = start(QStringList{"send", "--port", pair.a(), "--count", "0", "--interval", "0",
                                  "--verbose", "--checksum"}
                      + kFrameOptions);
    ASSERT_TRUE(listen->waitForReadyRead(10000)) << "nothing was decoded";
    // Keep reading what listen prints, or its pipe fills, it stops reading the port and the
    // sender rightly gives up.
    const auto drain = [&](int ms) {
        // Waiting moves output from the pipe into the buffer of the QProcess without taking it
        // out, so readUntilQuiet() still finds all of it later. waitForReadyRead() returns early
        // when data comes, hence the loop until the time is up.
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms)
            listen->waitForReadyRead(20);
    };
    drain(500);
    signal(*send, SIGTERM);
    // The pipe must go on being emptied while send finishes, as its last frames may still need
    // listen to read the port. A plain finish() here would wait on send alone.
    while (send->state() != QProcess::NotRunning) {
        drain(20);
        send->waitForFinished(20);
    }
    const Result sent = finish(*send);
    EXPECT_EQ(sent.status, 0) << sent.err;
    int frames = 0;
    // How many frames went out depends on the machine, so the number is taken from the sender's
    // own report and used for every check that follows.
    ASSERT_EQ(std::sscanf(sent.err.c_str(), "p03 send: %d frames sent\n", &frames), 1) << sent.err;
    EXPECT_GT(frames, 10);

    // Every frame sent is decoded, each exactly once and right.
    std::string out = readUntilQuiet(*listen);
    // The interrupt comes only after the output has fallen quiet, so that frames still under way
    // are decoded first. What listen prints after that is added to the text before counting.
    signal(*listen, SIGINT);
    Result got = finish(*listen);
    out += got.out;
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.err, countsLine(pair.b(), frames));
    // With --json each batch is one line, so the lines must be as many as the frames. The search
    // below also counts the right weights, which a lost frame made up for by a wrong one would not
    // satisfy.
    EXPECT_EQ(countLinesAll(out), frames);
    EXPECT_EQ(out.find("\"error\":\"") , std::string::npos) << "a batch failed";
    int right = 0;
    for (std::size_t pos = 0; (pos = out.find("\"weight_formatted\":\"12,345\"", pos)) != std::string::npos; ++pos)
        ++right;
    EXPECT_EQ(right, frames);
}

// A terminal closed or an ssh session dropped under a running listen or simulate hangs up: each
// ends as on SIGTERM, listen with its counts. Under nohup, which ignores the hang-up on purpose,
// listen reads on.
TEST_F(SerialCli, AHangUpEndsListenAndSimulateAsSigtermDoesUnlessIgnoredOnPurpose)
{
    FarEnd scale(pair.a());
    ASSERT_TRUE(scale.isOpen());
    auto listen = start({"listen", "--port", pair.b(), "--decimal", "."});
    ASSERT_TRUE(waitReading(*listen, pair.b()));
    ASSERT_TRUE(scale.write(kWorkedFrameWithChecksum));
    ASSERT_TRUE(listen->waitForReadyRead(10000));
    signal(*listen, SIGHUP);
    const Result heard = finish(*listen);
    EXPECT_EQ(heard.status, 0);
    EXPECT_EQ(heard.err, countsLine(pair.b(), 1));

    QProcess nohup;
    nohup.start("nohup", {P03_EXE, "listen", "--port", pair.b(), "--decimal", "."});
    ASSERT_TRUE(nohup.waitForStarted(10000));
    ASSERT_TRUE(waitReading(nohup, pair.b()));
    signal(nohup, SIGHUP);
    ASSERT_TRUE(scale.write(kWorkedFrameWithChecksum));
    EXPECT_TRUE(nohup.waitForReadyRead(10000));
    ASSERT_EQ(nohup.state(), QProcess::Running) << "the hang-up ended it";
    signal(nohup, SIGTERM);
    const Result kept = finish(nohup);
    EXPECT_EQ(kept.status, 0);
    EXPECT_EQ(kept.err, countsLine(pair.b(), 1));

    QTemporaryDir dir;
    const QString link = dir.filePath("scale");
    auto simulate = start({"simulate", "--pty", link});
    ASSERT_TRUE(simulate->waitForReadyRead(10000));
    signal(*simulate, SIGHUP);
    const Result simulated = finish(*simulate);
    EXPECT_EQ(simulated.status, 0) << simulated.err;
    EXPECT_FALSE(QFileInfo::exists(link)) << "the link was left behind";
}

TEST_F(SerialCli, ListenTimesOutWhenNothingArrives)
{
    QElapsedTimer t;
    t.start();
    const Result r = run({"listen", "--port", pair.b(), "--timeout", "0.5"});
    EXPECT_EQ(r.status, 1);
    // The clock includes the start of the process, so only the lower bound is certain.
    EXPECT_GE(t.elapsed(), 500);
    EXPECT_EQ(r.out, "");
    // Two lines are expected: the reason for the end and then the counts for the port, which are
    // printed even though nothing was read.
    EXPECT_EQ(r.err, "p03 listen: no frame arrived on " + pair.b().toStdString() + " for 0.5 s\n" + countsLine(pair.b(), 0));
}

TEST_F(SerialCli, PortsThatCannotBeUsedFailWithOneLine)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath("ttyNONE");
    const QString plainFile = dir.filePath("notes.txt");
    {
        QFile f(plainFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    auto holder = start({"listen", "--port", pair.b()});
    ASSERT_TRUE(waitFor([&] { return holds(*holder, pair.b()); }, 10000));

    struct Case {
        QStringList args;
        int status;
        std::string err;
    } const cases[] = {
        {{"send", "--port", missing}, 1, "p03 send: " + missing.toStdString() + ": no such device\n"},
        {{"listen", "--port", missing}, 1,
         "p03 listen: " + missing.toStdString() + ": no such device\n"},
        {{"listen", "--port", plainFile}, 1,
         "p03 listen: " + plainFile.toStdString()
             + ": not a serial device (Inappropriate ioctl for device)\n"},
        {{"listen", "--port", pair.b()}, 1,
         "p03 listen: " + pair.b().toStdString() + ": device is busy (another program has it open)\n"},
        {{"send", "--port", pair.b()}, 1,
         "p03 send: " + pair.b().toStdString() + ": device is busy (another program has it open)\n"},
        {{"send"}, 2, "p03 send: --port DEVICE is needed (see: p03 send --help)\n"},
        {{"listen"}, 2, "p03 listen: --port DEVICE is needed (see: p03 listen --help)\n"},
        {{"send", "--port", pair.a(), "--count", "-1"}, 2,
         "p03 send: --count must be a whole number from 0 to 2147483647, not '-1'\n"},
        {{"send", "--port", pair.a(), "--interval", "soon"}, 2,
         "p03 send: --interval must be a whole number from 0 to 86400000, not 'soon'\n"},
        {{"listen", "--port", pair.a(), "--timeout", "0"}, 2,
         "p03 listen: --timeout must be a number of seconds above 0, not '0'\n"},
        {{"send", "--port", pair.a(), "--checksum", "--tare", "      "}, 1,
         "p03 send: '' is not a valid integer value: --checksum needs digits in --tare (a blank tare goes "
         "without --checksum)\n"},
    };
    for (const auto& c : cases) {
        const Result r = run(c.args);
        EXPECT_EQ(r.status, c.status) << qPrintable(c.args.join(' '));
        EXPECT_EQ(r.err, c.err) << qPrintable(c.args.join(' '));
        EXPECT_EQ(r.out, "");
    }
    // The holder was not disturbed.
    EXPECT_EQ(holder->state(), QProcess::Running);
    signal(*holder, SIGTERM);
    EXPECT_EQ(finish(*holder).status, 0);
}

TEST_F(SerialCli, BothEndWhenThePortGoesAway)
{
    // listen on one end, send writing back to back into the other, then the cable is pulled.
    auto listen = start({"listen", "--port", pair.b()});
    ASSERT_TRUE(waitReading(*listen, pair.b()));
    auto send = start({"send", "--port", pair.a(), "--count", "0", "--interval", "0"});
    // Output from listen proves that data is flowing, so both programs are in the middle of their
    // work when the pair is stopped.
    ASSERT_TRUE(listen->waitForReadyRead(10000)) << "nothing was decoded";
    pair.stop();
    const struct {
        QProcess* process;
        QString device;
        const char* command;
    } cases[] = {{listen.get(), pair.b(), "listen"}, {send.get(), pair.a(), "send"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const Result r = finish(*c.process, 10000);
        EXPECT_EQ(r.status, 1);
        // listen also says what it read before.
        EXPECT_EQ(countLinesAll(r.err), c.command == std::string("listen") ? 2 : 1) << r.err;
        // rfind with position 0 can match only at the start, so this tests the beginning of the
        // message and leaves open what follows it.
        EXPECT_EQ(r.err.rfind("p03 " + std::string(c.command) + ": " + c.device.toStdString()
                                  + ": the device went away",
                              0),
                  0u)
            << r.err;
    }
}

// Needs no socat pair. The result depends on the ports of the machine, so both a list and the
// sentence that there are none are accepted, each with status 0.
TEST(SerialCliPorts, ListsOrSaysNoneFound)
{
    const Result r = run({"ports"});
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_FALSE(r.out.empty());
    if (r.out.rfind("no serial ports found", 0) != 0) {
        // One device path and its description per line.
        std::size_t start = 0;
        // Goes from line break to line break. A last line without one fails the test instead of
        // being passed over, and start moves past the break so that the loop ends.
        while (start < r.out.size()) {
            const std::size_t end = r.out.find('\n', start);
            ASSERT_NE(end, std::string::npos);
            const std::string line = r.out.substr(start, end - start);
            EXPECT_EQ(line.rfind("/dev/", 0), 0u) << line;
            EXPECT_NE(line.find('\t'), std::string::npos) << line;
            start = end + 1;
        }
    }
}

namespace {

// Gives the raw bytes of a frame as the program itself builds it, so that tests of the wire
// compare with the same encoder that send uses.
std::string encoded(const QStringList& options)
{
    QProcess encode;
    encode.start(P03_EXE, QStringList{"encode"} + options);
    EXPECT_TRUE(encode.waitForFinished(10000));
    return encode.readAllStandardOutput().toStdString();
}

// What the pty keeps of a termios request is the kernel's choice (a pty carries whole bytes and
// has no parity bit): asked directly, so that the tests state what this machine holds.
struct PtyKeeps {
    bool sevenBits = false, parity = false, oddParity = false;
};

PtyKeeps probePty(const QString& path)
{
    PtyKeeps keeps;
    // O_NONBLOCK keeps the open from waiting for a carrier, and O_NOCTTY keeps the device from
    // becoming the controlling terminal of the test. If the open fails, all three answers stay
    // false.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    EXPECT_GE(fd, 0);
    termios before{};
    if (fd >= 0 && ::tcgetattr(fd, &before) == 0) {
        termios t = before;
        // CSIZE is a mask over several bits and must be cleared before CS7 is set, or bits of the
        // old size could remain.
        t.c_cflag = (t.c_cflag & ~CSIZE) | CS7 | PARENB | PARODD;
        termios back{};
        // tcsetattr() reports success even when only some of the changes were made, so the
        // settings are read back to see what was really kept. The old ones are restored
        // afterwards, as the tests go on to use this device.
        if (::tcsetattr(fd, TCSANOW, &t) == 0 && ::tcgetattr(fd, &back) == 0)
            keeps = {(back.c_cflag & CSIZE) == CS7, (back.c_cflag & PARENB) != 0, (back.c_cflag & PARODD) != 0};
        ::tcsetattr(fd, TCSANOW, &before);
    }
    if (fd >= 0)
        ::close(fd);
    return keeps;
}

}  // namespace

TEST_F(SerialCli, LineSettingsReachThePort)
{
    const PtyKeeps keeps = probePty(pair.a());
    QTemporaryDir dir;
    const QString capture = dir.filePath("capture");
    {
        QFile f(capture);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(4000, 'x'));  // ten seconds at 4800 8E2: still going when looked at
    }
    struct Case {
        QStringList args;
        speed_t speed;
        int dataBits;
        bool parity, odd, twoStop;
    } const cases[] = {
        {{"listen"}, B4800, 8, true, false, true},
        {{"listen", "--baud", "9600", "--line", "7E1"}, B9600, 7, true, false, false},
        {{"listen", "--baud", "1200", "--line", "7O1"}, B1200, 7, true, true, false},
        {{"listen", "--baud", "115200", "--line", "8N2"}, B115200, 8, false, false, true},
        {{"listen", "--line", "8n1"}, B4800, 8, false, false, false},
        {{"send", "--count", "0", "--interval", "60000", "--baud", "2400", "--line", "7E2"}, B2400, 7, true, false, true},
        {{"replay", capture, "--baud", "19200", "--line", "8E1", "--speed", "0.01"}, B19200, 8, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        auto p = start(c.args + QStringList{"--port", pair.a()});
        ASSERT_TRUE(waitFor([&] { return holds(*p, pair.a()); }, 10000)) << finish(*p, 1000).err;
        // Termios belong to the device, not to a descriptor: a second one reads what p03 set. p03
        // sets them one by one after the open, so they are read until all are as asked or time is
        // up; the checks below then say which one is not.
        termios t{};
        const auto asAsked = [&] {
            return cfgetospeed(&t) == c.speed && cfgetispeed(&t) == c.speed
                   && ((t.c_cflag & CSIZE) == CS7) == (c.dataBits == 7 && keeps.sevenBits)
                   && ((t.c_cflag & PARENB) != 0) == (c.parity && keeps.parity)
                   && (!c.parity || ((t.c_cflag & PARODD) != 0) == (c.odd && keeps.oddParity))
                   && ((t.c_cflag & CSTOPB) != 0) == c.twoStop;
        };
        waitFor([&] {
            const int fd = ::open(QFile::encodeName(pair.a()).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            const bool read = fd >= 0 && ::tcgetattr(fd, &t) == 0;
            if (fd >= 0)
                ::close(fd);
            return read && asAsked();
        }, 3000);
        EXPECT_EQ(cfgetospeed(&t), c.speed);
        EXPECT_EQ(cfgetispeed(&t), c.speed);
        EXPECT_EQ((t.c_cflag & CSIZE) == CS7, c.dataBits == 7 && keeps.sevenBits);
        EXPECT_EQ((t.c_cflag & PARENB) != 0, c.parity && keeps.parity);
        // Without parity the odd bit means nothing, and is left as it was.
        EXPECT_TRUE(!c.parity || ((t.c_cflag & PARODD) != 0) == (c.odd && keeps.oddParity));
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.twoStop);
        signal(*p, SIGTERM);
        EXPECT_EQ(finish(*p).status, 0);
    }
}

TEST_F(SerialCli, LineOptionsOutsideTheOfferedAreUsageErrors)
{
    const QString device = pair.a();
    struct Case {
        QStringList args;
        std::string err;
    } const cases[] = {
        {{"listen", "--baud", "9000"},
         "p03 listen: --baud must be one of 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, not '9000'\n"},
        {{"send", "--baud", "300"},
         "p03 send: --baud must be one of 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, not '300'\n"},
        {{"replay", "--line", "7N1", "file"},
         "p03 replay: --line must be 8E2, 8E1, 8N1, 8N2, 7E1, 7E2 or 7O1, not '7N1'\n"},
        {{"listen", "--dialect", "indicator"}, "p03 listen: --dialect must be classic, standard or auto, not 'indicator'\n"},
        {{"replay"}, "p03 replay: a FILE to replay is needed (see: p03 replay --help)\n"},
        {{"replay", "--speed", "fast", "file"}, "p03 replay: --speed must be a number from 0 to 1000, not 'fast'\n"},
        {{"send", "--fault", "noise,jitter"},
         "p03 send: --fault takes one or more of checksum, truncate, noise, no-stx, split, parity, not 'jitter'\n"},
        {{"send", "--fault", "checksum"},
         "p03 send: --fault checksum needs --checksum: the frame has no checksum byte to spoil\n"},
        {{"send", "--fault-every", "2"}, "p03 send: --fault-every needs --fault\n"},
        // A wrong parity bit needs a line with parity, and a device that keeps it, which a pty is not.
        {{"send", "--fault", "parity", "--line", "8N1"},
         "p03 send: --fault parity: the line has no parity bit (--line 8N1): give one that has (8E2, 7E1)\n"},
        {{"send", "--fault", "parity"},
         "p03 send: --fault parity: " + device.toStdString() + " is a pseudo-terminal, which keeps no parity bit to get "
         "wrong: a wrong parity bit needs a real serial port\n"},
        {{"send", "--fault", "split", "--fault-every", "0"},
         "p03 send: --fault-every must be a whole number from 1 to 2147483647, not '0'\n"},
        // A 7-bit line cannot carry bit 7: refused, naming the option that set it.
        {{"send", "--line", "7E1", "--swb-parity"},
         "p03 send: --swb-parity sets bit 7 of SWB, which a 7-bit line (--line 7E1) cannot carry\n"},
        {{"send", "--line", "7O1", "--net", "--weight", "012,34", "--checksum"},
         "p03 send: --checksum: the classic checksum of this frame is 160, above 127, which a 7-bit line "
         "(--line 7O1) cannot carry (the standard dialect's checksum has 7 bits)\n"},
    };
    for (const auto& c : cases) {
        const Result r = run(c.args + QStringList{"--port", device});
        EXPECT_EQ(r.status, 2) << qPrintable(c.args.join(' '));
        EXPECT_EQ(r.err, c.err) << qPrintable(c.args.join(' '));
        EXPECT_EQ(r.out, "");
    }
    QTemporaryDir dir;
    const QString high = dir.filePath("high");
    {
        QFile f(high);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("\x02,1`\xa0");
    }
    const Result r = run({"replay", "--port", device, "--line", "7E1", high});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "p03 replay: " + high.toStdString()
                         + " holds a byte above 127 (160 at offset 4), which a 7-bit line (--line 7E1) cannot carry\n");
    // What a 7-bit line can carry goes: the standard frame, its checksum included.
    FarEnd far(pair.b());
    const Result sent = run({"send", "--port", device, "--line", "7E1", "--dialect", "standard", "--checksum",
                             "--weight", "012,34"});
    EXPECT_EQ(sent.status, 0) << sent.err;
    EXPECT_EQ(far.readAtLeast(18).toStdString(), encoded({"--dialect", "standard", "--checksum", "--weight", "012,34"}));
}

namespace {

struct Delivery {
    // Time in microseconds as stored in the capture.
    std::uint64_t micros;
    std::string bytes;
};

std::vector<Delivery> deliveriesIn(const QString& capture)
{
    QFile f(capture);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    std::vector<Delivery> got;
    p03::CaptureReader reader;
    // The view owns no bytes, so each delivery is copied into a string before the reader goes on.
    // If the reader stops at a record it cannot read, its error is shown.
    EXPECT_TRUE(reader.take(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                            [&](std::uint64_t t, std::string_view b) { got.push_back({t, std::string(b)}); }))
        << reader.error();
    // An empty text here means that the capture did not end in the middle of a record, even though
    // listen was ended by a signal.
    EXPECT_EQ(reader.cut(), "");
    return got;
}

// What send writes with these options and faults, as EachFaultPutsItsBytesOnTheWire checks it.
std::string wireBytes(const std::string& frame, const char* faults, int count, bool checksum)
{
    std::string wire;
    std::string badName;
    const auto set = p03::FaultSet::parse(faults, badName);
    // When the list of faults is empty, parsing may give no set; an empty one then takes its place
    // and is never applied, because the loop tests set first.
    p03::FaultInjector injector(set ? *set : p03::FaultSet{}, 1234, false);
    for (int n = 1; n <= count; ++n) {
        // Frames 2 and 4 are altered, as with --fault-every 2. The injector must be called for
        // exactly those frames and in that order, since its choices follow from the seed and would
        // differ after an additional call.
        if (set && n % 2 == 0) {
            // A fault may turn one frame into several writes. Joined together they are what the
            // far end sees, whatever the pauses between them.
            for (const auto& w : injector.apply(frame, checksum).writes)
                wire += w;
        } else {
            wire += frame;
        }
    }
    return wire;
}

}  // namespace

// The classic reader's batches depend on how the bytes came in deliveries, the standard reader's
// wait for a checksum byte on when: decode of a capture prints what listen printed, faults and all.
// Longer than the others: one table, and the one scenario every row runs (listen with a capture,
// send, then decode of the capture), which split up would read as three unrelated steps.
TEST_F(SerialCli, CaptureThenDecodeGivesWhatListenPrinted)
{
    QTemporaryDir dir;
    // The interval decides what a fault can touch. At 250 ms a frame without checksum has already
    // been given out, 100 ms after its CR, when noise arrives; at 60 ms the noise still falls
    // within the wait, so those rows leave the number of batches open.
    struct Case {
        const char* dialect;
        QStringList frame;
        const char* faults;  // on every second frame
        const char* interval;
        int batches;  // that listen prints, when the faults leave it certain
    } const cases[] = {
        {"classic", {"--net", "--weight", "012,34", "--checksum"}, "", "0", 4},
        // Without a checksum the last frame waits for the line to fall quiet.
        {"standard", {"--net", "--weight", "012,34", "--blank-zeros", "--unit", "lb"}, "", "0", 4},
        {"standard", {"--weight", "8987,99", "--tare", "000100", "--checksum"}, "", "0", 4},  // checksum 2
        // A frame without its STX is a batch of its own when it comes in a delivery of its own.
        {"classic", {"--net", "--weight", "012,34", "--checksum"}, "no-stx", "250", 4},
        // Noise long after a frame without checksum is no checksum of it.
        {"standard", {"--net", "--weight", "012,34"}, "noise", "250", 4},
        {"classic", {"--weight", "001,50", "--tare", "000100"}, "truncate,noise,split", "60", 0},
        {"standard", {"--weight", "001,50", "--checksum"}, "truncate,noise,split", "60", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dialect + (" " + c.frame.join(' ').toStdString()) + " " + c.faults);
        // The same path serves every row, so listen has to begin the file anew each time: bytes
        // from the row before would make the comparison with the wire fail.
        const QString capture = dir.filePath("capture");
        const QStringList dialect{"--dialect", c.dialect};
        auto listen = start(QStringList{"listen", "--port", pair.b(), "--capture", capture, "--decimal", ","} + dialect);
        ASSERT_TRUE(waitReading(*listen, pair.b()));
        QStringList faults;
        // Tests for an empty string. Without faults none of the fault options are passed, since
        // --fault-every is refused when --fault is missing.
        if (*c.faults)
            faults << "--fault" << c.faults << "--fault-every" << "2" << "--seed" << "1234";
        const Result sent = run(QStringList{"send", "--port", pair.a(), "--count", "4", "--interval", c.interval}
                                + dialect + c.frame + faults);
        EXPECT_EQ(sent.status, 0) << sent.err;
        // Everything read and printed (a frame without checksum 100 ms after its CR), then Ctrl-C.
        std::string printed = readUntilQuiet(*listen);
        signal(*listen, SIGINT);
        const Result got = finish(*listen);
        printed += got.out;
        // The received text, the 21 lines (and the unit and the verdict), an empty line.
        if (c.batches != 0) {
            // For four batches that is 4 times 23, or 92 lines, in the classic dialect and 4 times
            // 25, or 100, in the standard one.
            EXPECT_EQ(countLinesAll(printed), c.batches * (dialect[1] == "classic" ? 23 : 25)) << printed;
        }
        EXPECT_NE(printed, "");

        const auto deliveries = deliveriesIn(capture);
        std::string carried;
        // The records are joined because how the bytes were divided among deliveries depends on
        // timing, while their order and content do not. This proves that the capture holds
        // everything that was sent before its decoding is compared.
        for (const auto& d : deliveries)
            carried += d.bytes;
        EXPECT_EQ(carried, wireBytes(encoded(dialect + c.frame), c.faults, 4, c.frame.contains("--checksum")));
        QProcess decode;
        // decode gets the capture on standard input with no option to say so, and has to tell it
        // from plain frames by its content.
        decode.setStandardInputFile(capture);
        decode.start(P03_EXE, QStringList{"decode", "--decimal", ","} + dialect);
        ASSERT_TRUE(decode.waitForFinished(10000));
        // A batch that failed in listen must fail here too, so the exit status is compared as well
        // as the text.
        EXPECT_EQ(decode.exitCode(), got.status);
        EXPECT_EQ(decode.readAllStandardOutput().toStdString(), printed);
    }
}

TEST_F(SerialCli, ListenSaysAFailedBatchOnStandardErrorToo)
{
    auto listen = start({"listen", "--port", pair.b(), "--count", "2", "--decimal", ","});
    ASSERT_TRUE(waitReading(*listen, pair.b()));
    FarEnd far(pair.a());
    // The weight field is 0, ESC, [, 2, J and 0: six characters with an escape sequence that
    // clears a terminal. Of the seven zeros after the J, the first ends the weight and six are the
    // tare. A good frame follows in the same write.
    ASSERT_TRUE(far.write("\x02,1`0\x1b[2J0000000\r" + encoded({"--net", "--weight", "012,34"})));
    const Result got = finish(*listen);
    // Both frames count towards --count 2, so listen ends by itself, but the failed one turns its
    // status to 1. The good frame is still printed in full.
    EXPECT_EQ(got.status, 1);
    // The control byte must come out as the text <ESC>, so that printing the message cannot carry
    // out the sequence. The same form is expected on standard error.
    EXPECT_NE(got.out.find("error: '0<ESC>[2J0' is not a valid floating point value\n\n"), std::string::npos) << got.out;
    EXPECT_NE(got.out.find("Peso Formatado = 12,34\n"), std::string::npos) << got.out;
    EXPECT_EQ(got.err, "p03 listen: '0<ESC>[2J0' is not a valid floating point value\n" + countsLine(pair.b(), 2, 1));
}

TEST_F(SerialCli, LeadingBlanksGoFromSendToListenInBothDialects)
{
    for (const char* dialect : {"classic", "standard"}) {
        SCOPED_TRACE(dialect);
        auto listen = start({"listen", "--port", pair.b(), "--count", "1", "--dialect", dialect, "--json",
                             "--decimal", ",", "--timeout", "20"});
        ASSERT_TRUE(waitReading(*listen, pair.b()));
        // The weight becomes 000007 and then five blanks and a 7, the tare becomes two blanks and
        // 1000. The reader must keep the blanks in the raw fields and still compute 7 times 0.01
        // as 0,07.
        const Result sent = run({"send", "--port", pair.a(), "--dialect", dialect, "--blank-zeros", "--weight",
                                 "000,07", "--tare", "001000", "--checksum"});
        EXPECT_EQ(sent.status, 0) << sent.err;
        const Result got = finish(*listen);
        EXPECT_EQ(got.status, 0) << got.err;
        EXPECT_NE(got.out.find("\"weight\":\"     7\",\"weight_formatted\":\"0,07\",\"tare\":\"  1000\""),
                  std::string::npos)
            << got.out;
    }
}

TEST_F(SerialCli, FramesWithoutTareGoFromSendToListen)
{
    auto listen = start({"listen", "--port", pair.b(), "--count", "3", "--decimal", ",", "--timeout", "20"});
    ASSERT_TRUE(waitReading(*listen, pair.b()));
    // Six blanks as the tare leave it out of the frame, so each frame is only 11 bytes long. Sent
    // back to back, the frames can share a delivery, and the reader must find the end of each by
    // its CR.
    const Result sent = run({"send", "--port", pair.a(), "--net", "--weight", "012,34", "--tare", "      ",
                             "--count", "3", "--interval", "0"});
    EXPECT_EQ(sent.status, 0) << sent.err;
    const Result got = finish(*listen);
    EXPECT_EQ(got.status, 0) << got.err;
    // The empty line that closes a batch is part of the pattern, so a tare wrongly taken from the
    // next frame would not match.
    const std::string batch = "Peso = 001234\nPeso Formatado = 12,34\nTara = \n\n";
    std::size_t found = 0;
    for (std::size_t at = got.out.find(batch); at != std::string::npos; at = got.out.find(batch, at + 1))
        ++found;
    EXPECT_EQ(found, 3u) << got.out;
}

TEST_F(SerialCli, EachFaultPutsItsBytesOnTheWire)
{
    // What send writes is what the fault logic makes of the frame with the same seed, frame by frame.
    const QStringList frameOptions{"--dialect", "standard", "--net", "--weight", "012,34", "--checksum"};
    const std::string frame = encoded(frameOptions);
    ASSERT_EQ(frame.size(), 18u);
    for (const char* kinds : {"checksum", "truncate", "noise", "no-stx", "split", "checksum,no-stx,noise,split"}) {
        SCOPED_TRACE(kinds);
        std::string badName;
        const auto faults = p03::FaultSet::parse(kinds, badName);
        ASSERT_TRUE(faults);
        // This injector and the one inside send start from the same seed. Comparing the two works
        // only if both see the same frame, the same faults and the same number of calls.
        p03::FaultInjector expected(*faults, 1234, false);
        std::string wire;
        std::string report = "p03 send: faults seeded with 1234 (--seed to repeat)\n";
        for (int n = 1; n <= 4; ++n) {
            // send numbers its frames from 1 and alters those divisible by 2, so the report has
            // two lines "as built" and two with a description.
            if (n % 2 == 0) {
                const p03::FaultedFrame f = expected.apply(frame, true);
                for (const auto& w : f.writes)
                    wire += w;
                report += "p03 send: frame " + std::to_string(n) + ": " + f.description + "\n";
            } else {
                wire += frame;
                report += "p03 send: frame " + std::to_string(n) + ": as built\n";
            }
        }
        // The far end is opened before send starts, so that it is there from the first byte on.
        FarEnd far(pair.b());
        const Result sent = run(QStringList{"send", "--port", pair.a(), "--count", "4", "--interval", "0",
                                            "--fault", kinds, "--fault-every", "2", "--seed", "1234", "--verbose"}
                                + frameOptions);
        EXPECT_EQ(sent.status, 0) << sent.err;
        EXPECT_EQ(sent.err, report + "p03 send: 4 frames sent\n");
        // Compared as hex text, so that a difference can be read in the message although the bytes
        // include control codes.
        EXPECT_EQ(far.readAtLeast(static_cast<int>(wire.size())).toHex(' ').toStdString(),
                  QByteArray::fromStdString(wire).toHex(' ').toStdString());
        // Nothing may follow the expected bytes. The read above stops once it has enough and could
        // not show a surplus that comes later.
        EXPECT_EQ(far.readUntilQuiet(200).size(), 0);
    }
}

TEST_F(SerialCli, ReplayTakesTheTimeOfTheLine)
{
    // 100 frames of 18 bytes at 4800 8E2: 12 bits a byte, 2.5 ms; the last byte goes 1799 byte
    // times after the first. Measured from the first byte to arrive to the last.
    QTemporaryDir dir;
    const QString capture = dir.filePath("capture");
    const std::string frame = encoded({"--net", "--weight", "012,34", "--checksum"});
    std::string all;
    for (int i = 0; i < 100; ++i)
        all += frame;
    {
        QFile f(capture);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(all.data(), static_cast<qint64>(all.size()));
    }
    FarEnd far(pair.b());
    ASSERT_TRUE(far.isOpen());
    auto replay = start({"replay", "--port", pair.a(), capture});
    QByteArray got;
    QElapsedTimer clock;
    qint64 first = -1, last = -1;
    const QDeadlineTimer limit(30000);
    // The bytes are read while replay is still running, because the pty holds only a limited
    // amount and a full one would hold up the writer and spoil the measurement.
    while (got.size() < static_cast<qsizetype>(all.size()) && !limit.hasExpired()) {
        char buffer[512];
        const ssize_t n = ::read(far.fd(), buffer, sizeof buffer);
        if (n > 0) {
            // first serves only as a mark: -1 until the first read brings data, then 0. The clock
            // starts at that moment, so the start of the process is not measured.
            if (first < 0)
                clock.start();
            last = clock.nsecsElapsed();
            first = 0;
            got.append(buffer, n);
        } else {
            // Half a millisecond is a fifth of a byte time at this speed, so the pause adds little
            // to the measured time.
            QThread::usleep(500);
        }
    }
    const Result r = finish(*replay);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(got.toStdString(), all);
    // 1799 times 12 is 21588 bits, which at 4800 a second take 4.4975 s. The product is a whole
    // number and the division is not, thanks to 4800.0.
    const double line = 1799 * 12 / 4800.0;
    const double took = last / 1e9;
    // Never faster than the line; how close it keeps to it is measured by ./run bench.
    EXPECT_GT(took, 0.9 * line) << took << " s for a line time of " << line << " s";
}

TEST_F(SerialCli, ReplayLoopsUntilInterruptedAndSpeedZeroGoesAtOnce)
{
    QTemporaryDir dir;
    const QString capture = dir.filePath("capture");
    const std::string frame = encoded({"--weight", "001,00"});
    {
        QFile f(capture);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(frame.data(), static_cast<qint64>(frame.size()));
    }
    FarEnd far(pair.b());
    // The file holds a bare frame without a capture header, so replay has to accept plain bytes
    // too. With speed 0 it sends them without keeping to the time of the line.
    const Result once = run({"replay", "--port", pair.a(), "--speed", "0", capture});
    EXPECT_EQ(once.status, 0) << once.err;
    EXPECT_EQ(far.readAtLeast(static_cast<int>(frame.size())).toStdString(), frame);
    far.forget();

    auto loop = start({"replay", "--port", pair.a(), "--loop", "--speed", "4", "--baud", "9600", capture});
    const QByteArray got = far.readAtLeast(static_cast<int>(5 * frame.size()), 20000);
    signal(*loop, SIGINT);
    const Result r = finish(*loop);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The read returns at least five frames and perhaps more, so the size is a lower bound.
    ASSERT_GE(got.size(), static_cast<qsizetype>(5 * frame.size()));
    // The index is taken modulo the frame length, which lets the comparison run over however many
    // rounds arrived and end in the middle of one. It begins at frame[0], so the first byte
    // gathered must be the loop's first.
    for (qsizetype i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], frame[static_cast<std::size_t>(i) % frame.size()]) << "byte " << i;
}


TEST_F(SerialCli, ReplayPlaysACaptureAtItsRecordedPace)
{
    // Three deliveries 300 ms apart, the first 7 s after the capture began: they arrive whole,
    // the first at once and the others not before their time (no upper bound: a loaded machine
    // may be late), twice as soon with --speed 2.
    QTemporaryDir dir;
    const QString capture = dir.filePath("capture");
    // Three different weights, so that a frame repeated, lost or out of order shows in the
    // comparison. They have the same length, which the byte counts below depend on.
    const std::string frames[] = {encoded({"--weight", "001,00"}), encoded({"--weight", "002,00"}),
                                  encoded({"--weight", "003,00"})};
    {
        std::string bytes = p03::captureHeader();
        // The records are stamped 7.0, 7.3 and 7.6 s in microseconds. Only the distances should
        // matter to replay, not the 7 s before the first.
        for (int i = 0; i < 3; ++i)
            p03::appendCaptureRecord(bytes, 7000000 + 300000 * static_cast<std::uint64_t>(i), frames[i]);
        QFile f(capture);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }
    FarEnd far(pair.b());
    ASSERT_TRUE(far.isOpen());
    for (const char* speed : {"1", "2"}) {
        SCOPED_TRACE(speed);
        auto replay = start({"replay", "--port", pair.a(), "--speed", speed, capture});
        QElapsedTimer clock;
        std::vector<qint64> arrived;  // ms from the first
        std::string got;
        const QDeadlineTimer limit(20000);
        while (got.size() < 3 * frames[0].size() && !limit.hasExpired()) {
            char buffer[256];
            const ssize_t n = ::read(far.fd(), buffer, sizeof buffer);
            if (n > 0) {
                if (!clock.isValid())
                    clock.start();
                // Each frame holds the value 2 once, as its STX, so noting the time at that byte
                // gives one entry per frame even when a read brings part of a frame or more than
                // one.
                for (ssize_t i = 0; i < n; ++i)
                    if (buffer[i] == '\x02')
                        arrived.push_back(clock.elapsed());
                got.append(buffer, static_cast<std::size_t>(n));
            } else {
                QThread::usleep(500);
            }
        }
        const Result r = finish(*replay);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(got, frames[0] + frames[1] + frames[2]);
        // Stops the test before arrived is indexed if a frame is missing.
        ASSERT_EQ(arrived.size(), 3u);
        // The far end's own delays differ from byte to byte: the bound leaves them room.
        const qint64 gap = std::string(speed) == "1" ? 300 : 150;
        // Four fifths of the nominal gap is asked for: 240 ms and 480 ms after the first frame at
        // speed 1, and 120 ms and 240 ms at speed 2.
        EXPECT_GE(arrived[1] - arrived[0], gap * 8 / 10);
        EXPECT_GE(arrived[2] - arrived[0], 2 * gap * 8 / 10);
    }
    // A loop goes round and round until Ctrl-C.
    auto loop = start({"replay", "--port", pair.a(), "--loop", "--speed", "20", capture});
    far.forget();
    // Six frames are two full rounds of the capture, enough to see it start again from its first
    // record. More may have arrived by then, so only that many bytes are compared.
    const QByteArray twice = far.readAtLeast(static_cast<int>(6 * frames[0].size()), 20000);
    signal(*loop, SIGINT);
    const Result r = finish(*loop);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(twice.left(static_cast<qsizetype>(6 * frames[0].size())).toStdString(),
              frames[0] + frames[1] + frames[2] + frames[0] + frames[1] + frames[2]);
}

namespace {

// The most memory process pid has held at once, in KiB.
qint64 peakMemoryKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// The bytes process pid has written so far, to files and devices alike.
qint64 bytesWritten(qint64 pid)
{
    QFile io(QStringLiteral("/proc/%1/io").arg(pid));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n')) {
        if (line.startsWith("wchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return -1;
}

// A program that reads all the far end gets, as fast as it comes.
class Drain {
public:
    explicit Drain(const QString& device)
    {
        m_cat.setStandardOutputFile(QProcess::nullDevice());
        m_cat.start("cat", {device});
        EXPECT_TRUE(m_cat.waitForStarted(10000));
    }
    ~Drain()
    {
        m_cat.kill();
        m_cat.waitForFinished(5000);
    }

private:
    QProcess m_cat;
};

void writeFile(const QString& path, const std::string& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes.data(), static_cast<qint64>(bytes.size())), static_cast<qint64>(bytes.size()));
}

}  // namespace

// A file is read a block at a time, whatever its size: half a gigabyte plays with a few megabytes.
TEST_F(SerialCli, ReplayStreamsItsFileWithItsMemoryBounded)
{
    QTemporaryDir dir;
    const QString big = dir.filePath("zeros");
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(qint64{512} << 20));  // sparse: it takes no room on the disk
    }
    Drain far(pair.b());
    auto replay = start({"replay", "--port", pair.a(), "--speed", "0", big});
    ASSERT_TRUE(waitFor([&] { return bytesWritten(replay->processId()) > (qint64{16} << 20); }, 60000))
        << "it does not play";
    const qint64 peak = peakMemoryKiB(replay->processId());
    signal(*replay, SIGTERM);
    const Result r = finish(*replay);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_GT(peak, 0);
    EXPECT_LT(peak, 64 * 1024) << "KiB at most, for a file of 512 MiB";
}

// Times no capture has would overflow the reckoning of when a delivery is due (and of a loop's
// rounds): the capture is refused before a byte is sent. One that changes while it is played (a
// new capture written over it) ends the replay with a failure.
TEST_F(SerialCli, ReplayRefusesTimesNoCaptureHasAndSaysWhenItsFileChanges)
{
    QTemporaryDir dir;
    const std::string frame = encoded({"--weight", "001,00"});
    const QString far_ = dir.filePath("far");
    {
        std::string bytes = p03::captureHeader();
        p03::appendCaptureRecord(bytes, 0, frame);
        p03::appendCaptureRecord(bytes, (std::uint64_t{1} << 63) - 1, frame);
        ASSERT_NO_FATAL_FAILURE(writeFile(far_, bytes));
    }
    FarEnd far(pair.b());
    const Result refused = run({"replay", "--port", pair.a(), "--loop", far_});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, "p03 replay: " + far_.toStdString()
                               + " is not a capture p03 can read: record 2 says it came 9223372036854775807 "
                                 "microseconds after the start, beyond any capture (at most 9007199254740992, 285 "
                                 "years)\n");
    EXPECT_EQ(far.readUntilQuiet(200).size(), 0) << "a byte was sent";

    // A thousand deliveries of a kilobyte 10 ms apart: ten seconds, a block of the file read every
    // 0.6 s. It is written over once replay has checked it and opened the port.
    const QString changing = dir.filePath("changing");
    std::string bytes = p03::captureHeader();
    for (std::uint64_t i = 0; i < 1000; ++i)
        p03::appendCaptureRecord(bytes, 10000 * i, std::string(1000, static_cast<char>('a' + i % 26)));
    ASSERT_NO_FATAL_FAILURE(writeFile(changing, bytes));
    Drain drain(pair.b());
    auto replay = start({"replay", "--port", pair.a(), changing});
    ASSERT_TRUE(waitFor([&] { return holds(*replay, pair.a()); }, 30000)) << "it never opened the port";
    ASSERT_NO_FATAL_FAILURE(writeFile(changing, p03::captureHeader()));
    const Result cut = finish(*replay);
    EXPECT_EQ(cut.status, 1);
    EXPECT_EQ(cut.err, "p03 replay: " + changing.toStdString() + " changed while it was played: it was left there\n");
}
