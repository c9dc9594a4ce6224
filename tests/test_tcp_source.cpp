// The TCP byte source against a real server on the loopback: bytes in whatever segments, failures
// with their kind, keepalive on the socket, and the connection made again with growing waits.
#include "dialect_reader.h"
#include "tcp_source.h"
#include "wait_for.h"
#include "worked_frame.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <vector>

namespace {

// Records what the source says.
struct Recorder {
    QByteArray bytes;
    int deliveries = 0;
    std::vector<TcpSource::SourceError> failures;
    std::vector<TcpSource::State> states;
    QObject context;  // the connections end with the recorder

    explicit Recorder(TcpSource& source)
    {
        QObject::connect(&source, &TcpSource::ReceiveData, &context, [this](const char* p, quint32 n) {
            bytes.append(p, n);
            ++deliveries;
        });
        QObject::connect(&source, &TcpSource::failed, &context,
                         [this](TcpSource::SourceError e) { failures.push_back(e); });
        QObject::connect(&source, &TcpSource::stateChanged, &context,
                         [this](TcpSource::State s) { states.push_back(s); });
    }
};

QString addressOf(const QTcpServer& server)
{
    return QStringLiteral("tcp://127.0.0.1:%1").arg(server.serverPort());
}

// The server's side of the one connection it takes.
QTcpSocket* acceptOne(QTcpServer& server)
{
    if (!waitFor([&] { return server.hasPendingConnections(); }))
        return nullptr;
    return server.nextPendingConnection();
}

// The keepalive timer of the loopback connection whose local port is `port`, as the kernel lists
// it: "02" in the timer column is the keepalive timer.
QString timerOfConnection(quint16 port)
{
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return {};
    const QString local = QStringLiteral(":%1").arg(port, 4, 16, QLatin1Char('0')).toUpper();
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 5 && QString::fromLatin1(fields[1]).endsWith(local))
            return QString::fromLatin1(fields[5]);
    }
    return {};
}

}  // namespace

TEST(TcpSource, Addresses)
{
    const struct {
        const char* text;
        const char* host;
        int port;
    } cases[] = {
        {"tcp://127.0.0.1:4001", "127.0.0.1", 4001},
        {"tcp://scale-7.plant.example:10001", "scale-7.plant.example", 10001},
        {"tcp://[::1]:23", "::1", 23},
        {"tcp://127.0.0.1", nullptr, 0},          // no port
        {"tcp://:4001", nullptr, 0},              // no host
        {"tcp://127.0.0.1:0", nullptr, 0},        // no port either
        {"tcp://127.0.0.1:65536", nullptr, 0},    // past the last port
        {"tcp://127.0.0.1:4001/x", nullptr, 0},   // a path means something else
        {"udp://127.0.0.1:4001", nullptr, 0},
        {"/dev/ttyUSB0", nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto address = TcpSource::parseAddress(QString::fromLatin1(c.text));
        ASSERT_EQ(address.has_value(), c.host != nullptr);
        if (address) {
            EXPECT_EQ(address->host, QLatin1String(c.host));
            EXPECT_EQ(address->port, c.port);
        }
    }
    TcpSource source;
    EXPECT_FALSE(source.open(QStringLiteral("tcp://nowhere")));
    EXPECT_EQ(source.error(), TcpSource::AddressError);
    EXPECT_EQ(source.state(), TcpSource::State::Closed);
}

TEST(TcpSource, FramesCutIntoAnySegmentsReadWhole)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    TcpSource source;
    Recorder seen(source);
    ASSERT_TRUE(source.open(addressOf(server)));
    std::unique_ptr<QTcpSocket> peer(acceptOne(server));
    ASSERT_TRUE(peer);
    ASSERT_TRUE(waitFor([&] { return source.isConnected(); }));

    // Three frames and noise, written a few bytes at a time with a pause between writes, so
    // that they arrive in many segments cut inside the frames.
    const std::string stream = "\x7f\x13" + kWorkedFrameWithChecksum + kWorkedFrame + "xyz" + kWorkedFrameWithChecksum;
    for (std::size_t at = 0; at < stream.size(); at += 5) {
        peer->write(stream.data() + at, static_cast<qint64>(std::min<std::size_t>(5, stream.size() - at)));
        peer->flush();
        waitFor([] { return false; }, 5);
    }
    ASSERT_TRUE(waitFor([&] { return seen.bytes.size() == static_cast<int>(stream.size()); }));
    EXPECT_EQ(seen.bytes.toStdString(), stream);
    EXPECT_GT(seen.deliveries, 1);

    p03::DialectReader reader(p03::Dialect::Classic, ",");
    std::vector<std::string> weights;
    reader.receive(seen.bytes.constData(), static_cast<std::uint32_t>(seen.bytes.size()),
                   [&](const p03::DecodedBatch& b) { weights.push_back(b.pesoFormatado.value_or("?")); });
    EXPECT_EQ(weights, (std::vector<std::string>{"12,34", "12,34", "12,34"}));
    EXPECT_TRUE(seen.failures.empty());
}

TEST(TcpSource, KeepaliveIsOnTheConnection)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    TcpSource source;
    ASSERT_TRUE(source.open(addressOf(server)));
    std::unique_ptr<QTcpSocket> peer(acceptOne(server));
    ASSERT_TRUE(peer);
    ASSERT_TRUE(waitFor([&] { return source.isConnected(); }));
    // The source's end of the connection is the peer's peer.
    EXPECT_TRUE(timerOfConnection(peer->peerPort()).startsWith(QLatin1String("02:")))
        << qPrintable(timerOfConnection(peer->peerPort()));
}

TEST(TcpSource, FailuresSayTheirKind)
{
    // A port nobody listens on: take one, then let it go.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const QString refused = addressOf(probe);
    probe.close();

    TcpSource source;
    Recorder seen(source);
    ASSERT_TRUE(source.open(refused));
    ASSERT_TRUE(waitFor([&] { return !seen.failures.empty(); }));
    EXPECT_EQ(seen.failures.front(), TcpSource::RefusedError);
    EXPECT_FALSE(source.errorString().isEmpty());
    EXPECT_EQ(source.state(), TcpSource::State::Closed);  // no reconnect asked for

    // A connection the peer ends.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    seen.failures.clear();
    ASSERT_TRUE(source.open(addressOf(server)));
    std::unique_ptr<QTcpSocket> peer(acceptOne(server));
    ASSERT_TRUE(peer);
    ASSERT_TRUE(waitFor([&] { return source.isConnected(); }));
    peer->write(kWorkedFrame.data(), static_cast<qint64>(kWorkedFrame.size()));
    peer->flush();
    peer->disconnectFromHost();
    ASSERT_TRUE(waitFor([&] { return !seen.failures.empty(); }));
    EXPECT_EQ(seen.failures, std::vector<TcpSource::SourceError>{TcpSource::LostError});
    EXPECT_EQ(seen.bytes.toStdString(), kWorkedFrame);  // what came before the end is kept
    EXPECT_EQ(source.state(), TcpSource::State::Closed);
}

// Qt may know a try's outcome before connectToHost returns (a multicast address, which TCP cannot
// reach, here; a refused local port on Windows): the failure still comes from the event loop, never
// from inside open(), whose caller does not know yet that the source is started. A source closed
// meanwhile hears nothing of it; with reconnect, the tries go on.
TEST(TcpSource, AFailureKnownAtOnceIsToldAfterOpenReturns)
{
    const QString unreachable = QStringLiteral("tcp://224.0.0.1:9");
    enum class Then { Wait, Close, Reconnect };
    for (const Then then : {Then::Wait, Then::Close, Then::Reconnect}) {
        SCOPED_TRACE(static_cast<int>(then));
        TcpSource source;
        source.setReconnect(then == Then::Reconnect);
        source.setRetryWaits(20, 20);
        Recorder seen(source);
        ASSERT_TRUE(source.open(unreachable));
        EXPECT_TRUE(seen.failures.empty());
        EXPECT_EQ(source.state(), TcpSource::State::Connecting);
        switch (then) {
        case Then::Wait:
            ASSERT_TRUE(waitFor([&] { return !seen.failures.empty(); }));
            EXPECT_EQ(seen.failures, std::vector<TcpSource::SourceError>{TcpSource::OtherError});
            EXPECT_FALSE(source.errorString().isEmpty());
            EXPECT_EQ(source.state(), TcpSource::State::Closed);
            break;
        case Then::Close:
            source.close();
            waitFor([] { return false; }, 100);
            EXPECT_TRUE(seen.failures.empty());
            EXPECT_EQ(source.state(), TcpSource::State::Closed);
            break;
        case Then::Reconnect:
            ASSERT_TRUE(waitFor([&] { return seen.failures.size() >= 3; }));
            EXPECT_NE(source.state(), TcpSource::State::Closed);
            break;
        }
    }
}

TEST(TcpSource, ReconnectsWithGrowingWaitsWhenTheServerComesBack)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const quint16 port = server.serverPort();
    TcpSource source;
    source.setReconnect(true);
    source.setRetryWaits(50, 200);
    Recorder seen(source);
    ASSERT_TRUE(source.open(addressOf(server)));
    std::unique_ptr<QTcpSocket> peer(acceptOne(server));
    ASSERT_TRUE(peer);
    ASSERT_TRUE(waitFor([&] { return source.isConnected(); }));

    // The server goes away: the connection is lost, and every try is refused while it is gone.
    server.close();
    peer->abort();
    std::vector<int> waits;
    std::vector<qint64> gaps;
    QElapsedTimer sinceFailure;
    QObject context;
    QObject::connect(&source, &TcpSource::failed, &context, [&] {
        waits.push_back(source.retryIn());
        sinceFailure.start();
    });
    QObject::connect(&source, &TcpSource::stateChanged, &context, [&](TcpSource::State s) {
        if (s == TcpSource::State::Connecting && sinceFailure.isValid())
            gaps.push_back(sinceFailure.elapsed());
    });
    ASSERT_TRUE(waitFor([&] { return waits.size() >= 5; }));
    EXPECT_EQ(seen.failures.front(), TcpSource::LostError);
    EXPECT_EQ(seen.failures.back(), TcpSource::RefusedError);
    EXPECT_EQ(std::vector<int>(waits.begin(), waits.begin() + 5), (std::vector<int>{50, 100, 200, 200, 200}));
    // Each try came no sooner than its wait.
    for (std::size_t i = 0; i < gaps.size() && i < waits.size(); ++i)
        EXPECT_GE(gaps[i], waits[i] - 1) << i;

    // Back on the same port: connected again, the waits start afresh, and bytes flow.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, port));
    peer.reset(acceptOne(server));
    ASSERT_TRUE(peer);
    ASSERT_TRUE(waitFor([&] { return source.isConnected(); }));
    EXPECT_EQ(source.connections(), 2);
    EXPECT_EQ(source.retryIn(), 50);
    seen.bytes.clear();
    peer->write(kWorkedFrameWithChecksum.data(), static_cast<qint64>(kWorkedFrameWithChecksum.size()));
    ASSERT_TRUE(waitFor([&] { return seen.bytes.size() == static_cast<int>(kWorkedFrameWithChecksum.size()); }));

    source.close();
    EXPECT_EQ(source.state(), TcpSource::State::Closed);
    const std::size_t failuresAtClose = seen.failures.size();
    waitFor([] { return false; }, 300);
    EXPECT_EQ(seen.failures.size(), failuresAtClose);  // no retry after close
}

// A try that timed out is over: when its connection is made later after all (the server's backlog
// was full, and the kernel's second SYN got through), it is not taken, and nothing comes from it.
TEST(TcpSource, AConnectionMadeAfterItsTimeoutIsNotTaken)
{
    // A listener whose backlog one waiting connection fills: a further SYN is dropped until it
    // is accepted, and the kernel sends it again a second later.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    const int filler = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    TcpSource source;
    source.setConnectTimeout(300);
    Recorder seen(source);
    ASSERT_TRUE(source.open(QStringLiteral("tcp://127.0.0.1:%1").arg(ntohs(address.sin_port))));
    ASSERT_TRUE(waitFor([&] { return !seen.failures.empty(); }, 2000));
    EXPECT_EQ(seen.failures.front(), TcpSource::TimeoutError);

    // Room in the backlog: the SYN sent again completes; the server writes on what it accepts.
    const int first = ::accept(listener, nullptr, nullptr);
    waitFor([] { return false; }, 1500);
    const int late = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK);
    if (late >= 0) {
        [[maybe_unused]] const auto written = ::write(late, kWorkedFrame.data(), kWorkedFrame.size());
    }
    waitFor([] { return false; }, 300);
    EXPECT_EQ(source.state(), TcpSource::State::Closed);
    EXPECT_EQ(source.connections(), 0);
    EXPECT_TRUE(seen.bytes.isEmpty());
    EXPECT_EQ(std::count(seen.states.begin(), seen.states.end(), TcpSource::State::Connected), 0);
    for (int fd : {late, first, filler, listener})
        if (fd >= 0)
            ::close(fd);
}
