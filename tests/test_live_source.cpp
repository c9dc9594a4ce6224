// The live source p03 listen and the monitor read, in-process on real ptys (and a local TCP
// server): each frame's time, the wait for a checksum byte, the dialect's notices, a port lost and
// found again, what a port that is not there comes to, and the capture's times.
#include "capture_format.h"
#include "far_end.h"
#include "live_source.h"
#include "socat_pair.h"
#include "wait_for.h"
#include "worked_frame.h"

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

using p03::LiveSource;
using State = p03::LiveSource::State;
using namespace std::chrono;

namespace {

// What the source said, in order.
struct Heard {
    struct Frame {
        p03::Reading reading;
        std::uint64_t micros;
    };
    std::vector<Frame> frames;
    std::vector<State> states;
    std::vector<std::string> decisions;
    QByteArray delivered;

    explicit Heard(LiveSource& source)
    {
        QObject::connect(&source, &LiveSource::frameRead, &source,
                         [this](const p03::DecodedBatch&, const p03::Reading& r, std::uint64_t micros) {
                             frames.push_back({r, micros});
                         });
        QObject::connect(&source, &LiveSource::stateChanged, &source, [this](State s) { states.push_back(s); });
        QObject::connect(&source, &LiveSource::dialectDecided, &source,
                         [this](const p03::DialectDecision& d) { decisions.push_back(d.text()); });
        QObject::connect(&source, &LiveSource::delivered, &source,
                         [this](system_clock::time_point, const char* p, quint32 n) { delivered.append(p, qsizetype(n)); });
    }
    bool framesRead(std::size_t n) { return waitFor([&] { return frames.size() >= n; }); }
};

p03::LiveSettings serialSettings(const QString& port)
{
    p03::LiveSettings s;
    s.port = port;
    s.reconnect = true;
    s.lookMs = 20;
    return s;
}

qint64 msOf(system_clock::time_point t)
{
    return duration_cast<milliseconds>(t.time_since_epoch()).count();
}

class LiveSourceTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(pair.isReady()) << qPrintable(pair.error()); }
    SocatPair pair;
};

}  // namespace

// A frame is stamped with the time its last byte came, also one that waited for a checksum byte
// that never came: handed over once the wait is over, with the time of its CR, not of the wait's end.
// The reader that finds the dialect says when it decided.
TEST_F(LiveSourceTest, FramesHaveTheTimeOfTheirLastByteAndAFrameWithoutChecksumIsHandedOver)
{
    LiveSource source;
    Heard heard(source);
    ASSERT_TRUE(source.open(serialSettings(pair.b())));
    EXPECT_EQ(heard.states, std::vector<State>{State::Open});
    FarEnd scale(pair.a());
    const std::string withoutChecksum = kNetMinus1500.substr(0, 17);
    const qint64 sent = msOf(system_clock::now());
    ASSERT_TRUE(scale.write(withoutChecksum));
    ASSERT_TRUE(heard.framesRead(1));
    const qint64 handedOver = msOf(system_clock::now());
    const p03::Reading& r = heard.frames[0].reading;
    EXPECT_EQ(r.received, withoutChecksum);
    EXPECT_FALSE(r.checksumOk);
    ASSERT_TRUE(r.time);
    EXPECT_GE(msOf(*r.time), sent);
    EXPECT_LE(msOf(*r.time), sent + 50) << "stamped at the end of the wait, not at its CR";
    EXPECT_GE(handedOver - sent, static_cast<qint64>(p03::kChecksumWaitMicros / 1000) - 5);
    EXPECT_EQ(heard.delivered.toStdString(), withoutChecksum);
    ASSERT_EQ(heard.decisions.size(), 1u);
    EXPECT_EQ(heard.decisions[0].rfind("standard", 0), 0u) << heard.decisions[0];

    // The clock's time of a frame and the source's own agree: the one reckoned from the other.
    ASSERT_TRUE(scale.write(kGross1234));
    ASSERT_TRUE(heard.framesRead(2));
    EXPECT_TRUE(heard.frames[1].reading.checksumOk.value_or(false));
    const auto sinceStart = microseconds(source.micros() - heard.frames[1].micros);
    EXPECT_LE(std::abs(msOf(system_clock::now() - sinceStart) - msOf(*heard.frames[1].reading.time)), 2);
}

// A pulled cable: what waited is handed over, the source waits and reads again when the device is
// back, with a fresh reader (a frame cut by the loss is not glued to the next, and the dialect is
// found again).
TEST_F(LiveSourceTest, APortLostIsReadAgainWhenItIsBack)
{
    LiveSource source;
    Heard heard(source);
    p03::LiveSettings settings = serialSettings(pair.b());
    settings.frames.countSkipped = true;
    ASSERT_TRUE(source.open(settings));
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        const std::size_t before = heard.frames.size();
        {
            FarEnd scale(pair.a());
            // Noise before a frame, and one cut by the loss.
            ASSERT_TRUE(scale.write("junk" + kGross1234 + kNetMinus1500.substr(0, 9)));
            ASSERT_TRUE(heard.framesRead(before + 1));
            pair.stop();
        }
        ASSERT_TRUE(waitFor([&] { return source.state() == State::Waiting; }));
        EXPECT_EQ(source.failure().error, CommPortDriver::DeviceLostError);
        ASSERT_TRUE(pair.start());
        ASSERT_TRUE(waitFor([&] { return source.state() == State::Open; }));
        EXPECT_EQ(source.reconnects(), round);
        FarEnd scale(pair.a());
        ASSERT_TRUE(scale.write(kNetMinus1500));
        ASSERT_TRUE(heard.framesRead(before + 2));
        EXPECT_EQ(heard.frames.back().reading.received, kNetMinus1500);
        EXPECT_EQ(heard.frames.size(), before + 2) << "the cut frame made no frame";
    }
    EXPECT_EQ(heard.decisions.size(), 3u);  // the first frame, and the first after each return
    EXPECT_EQ(heard.states, (std::vector<State>{State::Open, State::Waiting, State::Open, State::Waiting, State::Open}));
    EXPECT_EQ(source.skipped(), 8u) << "the noise of every connection";
}

// A device that is not there at the start: p03 listen --reconnect waits for it, the monitor leaves
// the choice to its user; without reconnect it is a failure for good.
TEST_F(LiveSourceTest, APortThatIsNotThereIsWaitedForOrAFailure)
{
    const struct {
        const char* name;
        bool reconnect, waitForDevice;
        bool opened;
        State state;
    } cases[] = {
        {"listen --reconnect", true, true, true, State::Waiting},
        {"the monitor", true, false, false, State::Failed},
        {"listen", false, false, false, State::Failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pair.stop();
        LiveSource source;
        p03::LiveSettings settings = serialSettings(pair.b());
        settings.reconnect = c.reconnect;
        settings.waitForDevice = c.waitForDevice;
        EXPECT_EQ(source.open(settings), c.opened);
        EXPECT_EQ(source.state(), c.state);
        EXPECT_EQ(source.failure().error, CommPortDriver::DeviceNotFoundError);
        EXPECT_EQ(p03::failureReason(source.failure(), p03::Language::English), "no such device");
        ASSERT_TRUE(pair.start());
        if (c.state == State::Waiting) {
            ASSERT_TRUE(waitFor([&] { return source.state() == State::Open; }));
            EXPECT_EQ(source.reconnects(), 0);  // found, not back
        } else {
            EXPECT_FALSE(waitFor([&] { return source.state() != c.state; }, 200));
        }
    }
}

// A TCP source: a server that is not there yet is tried again, one that goes is waited for, and
// its bytes come however the network cut them.
TEST(LiveSourceTcp, AConnectionIsMadeAgainAfterEachLoss)
{
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();  // nothing listens there yet
    LiveSource source;
    Heard heard(source);
    p03::LiveSettings settings;
    settings.port = QStringLiteral("tcp://127.0.0.1:%1").arg(port);
    settings.reconnect = true;
    settings.firstRetryMs = 20;
    settings.maxRetryMs = 40;
    ASSERT_TRUE(source.open(settings));
    ASSERT_TRUE(waitFor([&] { return source.state() == State::Waiting; }));
    EXPECT_EQ(p03::failureReason(source.failure(), p03::Language::English, p03::Detail::Detailed), "connection refused");
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, port));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(waitFor([&] { return server.hasPendingConnections(); }));
        std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());
        ASSERT_TRUE(waitFor([&] { return source.state() == State::Open; }));
        EXPECT_EQ(source.reconnects(), round);
        peer->write(kGross1234.substr(0, 5).c_str(), 5);
        peer->flush();
        ASSERT_TRUE(waitFor([&] { return heard.delivered.size() == 18 * round + 5; }));
        peer->write(kGross1234.substr(5).c_str(), 13);
        ASSERT_TRUE(heard.framesRead(static_cast<std::size_t>(round) + 1));
        EXPECT_EQ(heard.frames.back().reading.received, kGross1234);
        peer->abort();
        ASSERT_TRUE(waitFor([&] { return source.state() == State::Waiting; }));
        EXPECT_EQ(source.failure().error, TcpSource::LostError);
    }
}

// The capture says when it started: its start and a record's time give the time the frame was
// stamped with, as decode reckons it later. A capture that cannot be written says why.
TEST_F(LiveSourceTest, TheCaptureGivesEachFrameItsTime)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("scale.cap"));
    LiveSource source;
    Heard heard(source);
    ASSERT_TRUE(source.open(serialSettings(pair.b())));
    EXPECT_FALSE(source.startCapture(QStringLiteral("/dev/full")));
    EXPECT_EQ(source.captureError(), QStringLiteral("No space left on device"));
    EXPECT_FALSE(source.capturing());
    ASSERT_TRUE(source.startCapture(path));
    FarEnd scale(pair.a());
    for (const std::string& frame : {kGross1234, kNetMinus1500}) {
        ASSERT_TRUE(scale.write(frame));
        ASSERT_TRUE(heard.framesRead(heard.frames.size() + 1));
    }
    source.stopCapture();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    p03::CaptureReader reader;
    std::vector<std::uint64_t> times;
    std::string carried;
    ASSERT_TRUE(reader.take(file.readAll().toStdString(), [&](std::uint64_t t, std::string_view b) {
        times.push_back(t);
        carried += b;
    }));
    ASSERT_TRUE(reader.startUnixMicros());
    EXPECT_EQ(carried, kGross1234 + kNetMinus1500);
    ASSERT_EQ(times.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const qint64 recorded = (*reader.startUnixMicros() + static_cast<qint64>(times[i])) / 1000;
        EXPECT_LE(std::abs(recorded - msOf(*heard.frames[i].reading.time)), 1) << i;
    }
}
