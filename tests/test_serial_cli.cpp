// p03 send, listen and ports as processes on a socat pair.

#include "socat_pair.h"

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

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

namespace {

struct Result {
    int status = -1;
    std::string out, err;
};

std::unique_ptr<QProcess> start(const QStringList& args)
{
    auto p = std::make_unique<QProcess>();
    p->start(P03_EXE, args);
    EXPECT_TRUE(p->waitForStarted(10000));
    return p;
}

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

bool waitUntil(const std::function<bool()>& cond, int ms = 10000)
{
    const QDeadlineTimer deadline(ms);
    while (!cond()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(10);
    }
    return true;
}

// True once the process holds the pty behind link open: from then on nothing sent is lost.
bool holds(const QProcess& p, const QString& link)
{
    const QString target = QFileInfo(link).canonicalFilePath();
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(p.processId()));
    for (const QString& name : fds.entryList(QDir::Files | QDir::System))
        if (QFileInfo(fds.filePath(name)).symLinkTarget() == target)
            return true;
    return false;
}

void signal(QProcess& p, int sig)
{
    ::kill(static_cast<pid_t>(p.processId()), sig);
}

int countLinesAll(const std::string& text)
{
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

class SerialCli : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(pair.isReady()) << qPrintable(pair.error()); }
    SocatPair pair;
};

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
    ASSERT_EQ(frame.size(), 17);
    QProcess decode;
    decode.start(P03_EXE, {"decode", "--decimal", "."});
    decode.write(frame + frame + frame);
    decode.closeWriteChannel();
    ASSERT_TRUE(decode.waitForFinished(10000));
    const std::string expected = decode.readAllStandardOutput().toStdString();
    ASSERT_NE(expected.find("Peso Formatado = 12.345\n"), std::string::npos) << expected;

    for (const char* interval : {"50", "0"}) {
        SCOPED_TRACE(interval);
        auto listen = start({"listen", "--port", pair.b(), "--count", "3", "--decimal", ".",
                             "--timeout", "10"});
        ASSERT_TRUE(waitUntil([&] { return holds(*listen, pair.b()); }));
        const Result sent = run(QStringList{"send", "--port", pair.a(), "--count", "3", "--interval",
                                            interval, "--verbose"}
                                + kFrameOptions);
        EXPECT_EQ(sent.status, 0) << sent.err;
        EXPECT_EQ(sent.err, "p03 send: 3 frames sent\n");
        const Result got = finish(*listen);
        EXPECT_EQ(got.status, 0) << got.err;
        EXPECT_EQ(got.out, expected);
        EXPECT_EQ(got.err, "");
    }
}

TEST_F(SerialCli, SignalsEndBothSidesCleanlyWithNothingLost)
{
    auto listen = start({"listen", "--port", pair.b(), "--json", "--decimal", ","});
    ASSERT_TRUE(waitUntil([&] { return holds(*listen, pair.b()); }));
    auto send = start(QStringList{"send", "--port", pair.a(), "--count", "0", "--interval", "0",
                                  "--verbose", "--checksum"}
                      + kFrameOptions);
    ASSERT_TRUE(listen->waitForReadyRead(10000)) << "nothing was decoded";
    // Keep reading what listen prints, or its pipe fills, it stops reading the port and the
    // sender rightly gives up.
    const auto drain = [&](int ms) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms)
            listen->waitForReadyRead(20);
    };
    drain(500);
    signal(*send, SIGTERM);
    while (send->state() != QProcess::NotRunning) {
        drain(20);
        send->waitForFinished(20);
    }
    const Result sent = finish(*send);
    EXPECT_EQ(sent.status, 0) << sent.err;
    int frames = 0;
    ASSERT_EQ(std::sscanf(sent.err.c_str(), "p03 send: %d frames sent\n", &frames), 1) << sent.err;
    EXPECT_GT(frames, 10);

    // Every frame sent is decoded, each exactly once and right.
    std::string out = listen->readAllStandardOutput().toStdString();
    QElapsedTimer quiet;
    quiet.start();
    while (quiet.elapsed() < 500) {
        listen->waitForReadyRead(50);
        const QByteArray more = listen->readAllStandardOutput();
        if (!more.isEmpty()) {
            out += more.toStdString();
            quiet.restart();
        }
    }
    signal(*listen, SIGINT);
    Result got = finish(*listen);
    out += got.out;
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(countLinesAll(out), frames);
    EXPECT_EQ(out.find("\"error\":\"") , std::string::npos) << "a batch failed";
    int right = 0;
    for (std::size_t pos = 0; (pos = out.find("\"weight_formatted\":\"12,345\"", pos)) != std::string::npos; ++pos)
        ++right;
    EXPECT_EQ(right, frames);
}

TEST_F(SerialCli, ListenTimesOutWhenNothingArrives)
{
    QElapsedTimer t;
    t.start();
    const Result r = run({"listen", "--port", pair.b(), "--timeout", "0.5"});
    EXPECT_EQ(r.status, 1);
    EXPECT_GE(t.elapsed(), 500);
    EXPECT_LT(t.elapsed(), 8000);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "p03 listen: no frame arrived on " + pair.b().toStdString() + " for 0.5 s\n");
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
    ASSERT_TRUE(waitUntil([&] { return holds(*holder, pair.b()); }));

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
         "p03 send: '' is not a valid integer value\n"},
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
    ASSERT_TRUE(waitUntil([&] { return holds(*listen, pair.b()); }));
    auto send = start({"send", "--port", pair.a(), "--count", "0", "--interval", "0"});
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
        EXPECT_EQ(countLinesAll(r.err), 1) << r.err;
        EXPECT_EQ(r.err.rfind("p03 " + std::string(c.command) + ": " + c.device.toStdString()
                                  + ": the device went away",
                              0),
                  0u)
            << r.err;
    }
}

TEST(SerialCliPorts, ListsOrSaysNoneFound)
{
    const Result r = run({"ports"});
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_FALSE(r.out.empty());
    if (r.out.rfind("no serial ports found", 0) != 0) {
        // One device path and its description per line.
        std::size_t start = 0;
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
