// p03 listen --http against real processes: p03 simulate as the scale, the service's answers read
// as a program reads them (its status codes, headers and JSON, its event stream and WebSocket),
// and clients that misbehave.
#include "mqtt_broker.h"
#include "p03_process.h"
#include "wait_for.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QWebSocket>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using P03 = P03Process;

// One HTTP answer, split into its head and its body. A default Answer has status 0, which is also
// what a failed connection or an unreadable answer gives, so a check on the status fails instead
// of the test crashing. object() and array() are empty when the body is no JSON of that kind.
struct Answer {
    int status = 0;
    QByteArray head, body;
    QJsonObject object() const { return QJsonDocument::fromJson(body).object(); }
    QJsonArray array() const { return QJsonDocument::fromJson(body).array(); }
    QByteArray header(const QByteArray& name) const
    {
        for (const QByteArray& line : head.split('\n')) {
            // Header names are compared without regard to case, and the colon is part of the
            // comparison, so a longer name that begins the same does not match. Splitting at the
            // newline leaves a carriage return at the end of the line, which trimmed() takes off.
            // The first match wins, and an absent header gives an empty array.
            if (line.toLower().startsWith(name.toLower() + ':'))
                return line.mid(name.size() + 1).trimmed();
        }
        return {};
    }
};

// The head ends at the first empty line. For "HTTP/1.1 404 Not Found" the second word of the head
// is 404. Without an empty line, end is -1, so left() gives an empty head, there is no second word
// and the status stays 0: an answer cut off within its headers does not pass for a complete one.
Answer parse(const QByteArray& raw)
{
    Answer a;
    const qsizetype end = raw.indexOf("\r\n\r\n");
    a.head = raw.left(end);
    a.body = end < 0 ? QByteArray() : raw.mid(end + 4);
    const QList<QByteArray> first = a.head.split(' ');
    a.status = first.size() > 1 ? first[1].toInt() : 0;
    return a;
}

// Reads what the service sends until it closes the connection.
QByteArray readAll(QAbstractSocket& socket, int ms)
{
    QByteArray raw;
    // The end of the answer is the closing of the connection, not a Content-Length. A service that
    // keeps the connection open costs the caller the whole of ms, after which whatever has come is
    // returned.
    waitFor([&] {
        raw += socket.readAll();
        return socket.state() == QAbstractSocket::UnconnectedState;
    }, ms);
    // Bytes can arrive between the last read in the loop and the check that saw the connection
    // closed; this second read keeps them.
    return raw + socket.readAll();
}

// One request, as given, on a connection of its own.
Answer request(quint16 port, const QByteArray& raw, int ms = 10000)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    // No connection within five seconds gives the default Answer with status 0, which equals none
    // of the codes the tests expect.
    if (!socket.waitForConnected(5000))
        return {};
    socket.write(raw);
    return parse(readAll(socket, ms));
}

// Builds a request around two rules. Each line in headers must end with its own CRLF, since the
// closing empty line is added straight after them. "Connection: close" is needed because readAll()
// waits for the service to hang up; without it a kept connection would make each call last its
// full time limit.
Answer call(quint16 port, const QByteArray& method, const QByteArray& path, const QByteArray& headers = {},
            const QByteArray& body = {})
{
    QByteArray raw = method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + headers;
    // A request without a body carries no Content-Length at all, so a POST with an empty body
    // cannot be made through here; request() takes such text as it is.
    if (!body.isEmpty())
        raw += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n";
    return request(port, raw + "\r\n" + body);
}

Answer get(quint16 port, const QByteArray& path, const QByteArray& headers = {})
{
    return call(port, "GET", path, headers);
}

// An event stream followed as a browser's EventSource does: its events, by name and data.
class Events {
public:
    Events(quint16 port, const QByteArray& path, const QByteArray& headers = {})
    {
        // The connection's success is not checked here. If it fails, no events come and the first
        // waitFor() of the test runs out.
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        m_socket.waitForConnected(5000);
        m_socket.write("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n" + headers + "\r\n");
    }
    struct Event {
        QByteArray name;
        QJsonObject data;
    };
    // Takes in what has arrived and cuts it into blocks at each empty line. An unfinished block
    // stays in m_raw until a later call completes it. The returned list grows with later calls and
    // keeps its order, so a count of it can be compared with a later count.
    const std::vector<Event>& events()
    {
        m_raw += m_socket.readAll();
        qsizetype end;
        // The HTTP head ends in CRLF CRLF, which holds no two newlines side by side, so the head
        // stays joined to the first event and both come out as one block. That is why the status
        // line is looked for among the event's lines, and why status() is 0 until the first event
        // is complete.
        while ((end = m_raw.indexOf("\n\n")) >= 0) {
            const QByteArray block = m_raw.left(end);
            m_raw.remove(0, end + 2);
            Event e;
            for (const QByteArray& line : block.split('\n')) {
                if (line.startsWith("event: "))
                    e.name = line.mid(7);
                else if (line.startsWith("data: "))
                    e.data = QJsonDocument::fromJson(line.mid(6)).object();
                else if (line.startsWith("HTTP/1.1 "))
                    m_status = line.mid(9, 3).toInt();
            }
            // A block without an event name, such as a comment sent to keep the stream alive, is
            // dropped and is not counted as an event.
            if (!e.name.isEmpty())
                m_events.push_back(e);
        }
        return m_events;
    }
    // Looks for a matching event after the last one matched. A match at index 4 sets m_seen to 5,
    // so the events before it are passed over for later calls too, and successive calls also check
    // the order of the events. A wait that runs out leaves m_seen where it was.
    bool waitFor(const std::function<bool(const Event&)>& what, int ms = 10000)
    {
        // The leading :: is needed: inside the class the plain name finds this method, not the
        // free function.
        return ::waitFor([&] {
            for (std::size_t i = m_seen; i < events().size(); ++i) {
                if (what(m_events[i])) {
                    m_seen = i + 1;
                    return true;
                }
            }
            return false;
        }, ms);
    }
    int status() const { return m_status; }
    bool connected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }

private:
    QTcpSocket m_socket;
    QByteArray m_raw;
    std::vector<Event> m_events;
    std::size_t m_seen = 0;
    int m_status = 0;
};

// Resident memory of a process, from a line such as "VmRSS:   12345 kB", which gives 12345. The
// result is -1 when the process is gone or the line is missing, so a difference of two results
// means something only while the process lives.
qint64 rssKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// Each test starts its simulated scales first and then the service, which opens their ptys by
// path. m_port belongs to the service that listen() started last, and the requests of the tests go
// there. The members outlive the locals of a test body, so the processes held there are gone
// before the folder with their ptys and logs is removed.
class ListenHttp : public ::testing::Test {
protected:
    // An indicator on a pty of the test's folder, taking live steps on its standard input.
    std::unique_ptr<P03> simulate(const QString& name, const QStringList& options = {})
    {
        // The test's own options come after the fixed ones, so a test can give one again, as the
        // fast line does with --rate. The wait for the first printed line keeps the service from
        // being started before the simulator is up.
        auto sim = std::make_unique<P03>(QStringList{"simulate", "--pty", path(name), "--rate", "20", "--checksum",
                                                     "--control", "stdin"} + options);
        EXPECT_TRUE(sim->waitLines(1)) << sim->err();
        return sim;
    }
    // listen with the service on a free port, once it serves.
    std::unique_ptr<P03> listen(const QStringList& args)
    {
        // Port 0 lets the system choose a free port, so tests can run side by side. The chosen one
        // is known only from the "serving" line on standard error, which therefore has to be
        // awaited before it is read.
        auto listen = std::make_unique<P03>(QStringList{"listen"} + args + QStringList{"--http", ":0"});
        EXPECT_TRUE(listen->waitErr("serving ")) << listen->err();
        const std::string err = listen->err();
        const auto at = err.find("serving http://127.0.0.1:");
        EXPECT_NE(at, std::string::npos) << err;
        // The text searched for is 25 characters long: 8 for "serving ", 7 for the scheme and 10
        // for the address with its colon. stoi() reads the digits from there and stops at the
        // first character that is none.
        if (at != std::string::npos)
            m_port = static_cast<quint16>(std::stoi(err.substr(at + 25)));
        return listen;
    }
    QString path(const QString& name) const { return m_dir.filePath(name); }
    QString file(const QString& name, const QByteArray& text, QFile::Permissions mode)
    {
        QFile f(path(name));
        // Opening for writing empties an existing file and keeps it the same file on disk. The
        // alibi test relies on this to spoil a log that the service has in use.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(text) == text.size());
        f.close();
        // The mode is set explicitly because the one a new file gets depends on the umask of
        // whoever runs the tests, while the service's verdict on a token file depends on it.
        f.setPermissions(mode);
        return f.fileName();
    }
    // Until the scale's latest reading shows this value.
    bool waitValue(const QByteArray& id, double value)
    {
        return waitFor([&] {
            const Answer a = get(m_port, "/api/scales/" + id);
            // The status has to be checked with the value: an answer without a value, such as an
            // error, reads as 0 and would otherwise satisfy a wait for 0.
            return a.status == 200 && a.object()["value"].toDouble() == value;
        }, 10000);
    }

    QTemporaryDir m_dir;
    quint16 m_port = 0;
};

// Read and write for the owner alone, the mode in which a token file is accepted; the refused
// token file below differs from it only by a read bit for others.
constexpr QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner;

TEST_F(ListenHttp, EveryScaleItsLatestReadingAndItsStatus)
{
    auto one = simulate("one", {"--scenario", file("five", "hold 5 kg\n", kOwnerOnly)});
    auto two = simulate("two", {"--dialect", "standard", "--unit", "lb"});
    // --reconnect matters at the end of the test, where the first scale has to be read again after
    // its cable was out.
    auto l = listen({"--port", path("one") + "=one", "--port", path("two") + "=two", "--dialect", "auto", "--json",
                     "--reconnect"});
    ASSERT_TRUE(l->waitLines(4)) << l->err();
    ASSERT_TRUE(waitValue("one", 5));

    const Answer all = get(m_port, "/api/scales");
    ASSERT_EQ(all.status, 200) << all.body.toStdString();
    EXPECT_EQ(all.header("Content-Type"), "application/json; charset=utf-8");
    ASSERT_EQ(all.array().size(), 2);
    const QJsonObject first = all.array()[0].toObject(), second = all.array()[1].toObject();
    EXPECT_EQ(first["id"].toString(), "one");
    EXPECT_EQ(first["device"].toString(), path("one"));
    EXPECT_EQ(first["status"].toString(), "online");
    EXPECT_EQ(first["dialect"].toString(), "classic");
    EXPECT_EQ(second["dialect"].toString(), "standard");
    EXPECT_EQ(second["reading"].toObject()["unit"].toString(), "lb");

    // The record of the other outputs, field for field: what listen --json printed has the same keys.
    const QJsonObject printed = QJsonDocument::fromJson(QByteArray::fromStdString(l->lines().front())).object();
    // The first printed line may come from either scale, so only its keys are compared, not its
    // values. keys() returns them sorted, so the order in which they were written plays no part.
    const Answer latest = get(m_port, "/api/scales/one");
    ASSERT_EQ(latest.status, 200);
    EXPECT_EQ(latest.object().keys(), printed.keys());
    EXPECT_EQ(latest.object()["port"].toString(), "one");
    EXPECT_EQ(latest.object()["value"].toDouble(), 5);

    const struct {
        const char* name;
        QByteArray method, path;
        int status;
    } errors[] = {
        {"no such scale", "GET", "/api/scales/three", 404},
        {"no such address", "GET", "/api/other", 404},
        {"below a scale", "GET", "/api/scales/one/other", 404},
        {"a method the address has not", "DELETE", "/api/scales/one", 405},
        {"no alibi log without --alibi", "GET", "/api/alibi/last", 404},
    };
    // An error has to be readable by a program as well: besides its status, each has to carry a
    // JSON object with a text under "error".
    for (const auto& e : errors) {
        const Answer a = call(m_port, e.method, e.path);
        EXPECT_EQ(a.status, e.status) << e.name;
        EXPECT_FALSE(a.object()["error"].toString().isEmpty()) << e.name << ": " << a.body.toStdString();
    }

    // A scale that falls silent is stale, and its old weight is never served as now's; one whose
    // cable is pulled is lost; both read again once they talk.
    two->write("now silent\n");
    ASSERT_TRUE(waitFor([&] { return get(m_port, "/api/scales/two").status == 503; }, 10000));
    Answer stale = get(m_port, "/api/scales/two");
    EXPECT_EQ(stale.object()["status"].toString(), "stale");
    EXPECT_EQ(stale.header("Retry-After"), "1");
    // The cable is out for three seconds, and the checks for "lost" have to fall within them. The
    // weighing asked for below has a longer limit of five, so a service that waited instead of
    // refusing at once would see the scale come back.
    one->write("now unplug 3s\n");
    ASSERT_TRUE(waitFor([&] { return get(m_port, "/api/scales/one").object()["status"].toString() == "lost"; }, 10000));
    EXPECT_EQ(get(m_port, "/api/scales/one").status, 503);
    // Nor is a weighing waited for on a scale that is away.
    EXPECT_EQ(get(m_port, "/api/scales/one/weighing?timeout=5").status, 503);
    two->write("now hold 2 lb\n");
    EXPECT_TRUE(waitValue("two", 2));
    EXPECT_TRUE(waitValue("one", 5));
}

TEST_F(ListenHttp, AWeighingIsTakenOnceTheWeightIsStableAndOnlyOnce)
{
    auto sim = simulate("scale", {"--events", "frames"});
    auto l = listen({"--port", path("scale") + "=scale", "--quiet", "--unit", "kg"});
    ASSERT_TRUE(waitValue("scale", 0));

    // Asked while the weight moves: answered once it has stayed for the time asked.
    sim->write("now ramp 0 -> 5 kg 1s\n");
    QElapsedTimer clock;
    clock.start();
    const Answer taken = get(m_port, "/api/scales/scale/weighing?stable=0.5&timeout=10");
    ASSERT_EQ(taken.status, 200) << taken.body.toStdString();
    // The ramp lasts 1 s and the weight then has to stay for 0.5 s, 1.5 s in all. The clock starts
    // just after the command is written, so 100 ms are allowed for the ramp having begun before
    // it.
    EXPECT_GE(clock.elapsed(), 1400);
    const QJsonObject w = taken.object();
    EXPECT_EQ(w["gross"].toDouble(), 5);
    EXPECT_EQ(w["net"].toDouble(), 5);
    EXPECT_EQ(w["tare"].toDouble(), 0);
    EXPECT_EQ(w["unit"].toString(), "kg");
    EXPECT_EQ(w["checksum_ok"].toBool(), true);
    EXPECT_GE(w["stable_seconds"].toDouble(), 0.5);
    EXPECT_FALSE(w["run"].toString().isEmpty());
    // Its frames are frames the indicator sent, byte for byte and one after another.
    const QJsonArray frames = w["frames"].toArray();
    ASSERT_FALSE(frames.isEmpty());
    // Collects the hex text of the frames the simulator has reported so far. It is evaluated anew
    // on each call because the reports arrive on another process's output, independently of the
    // HTTP answer.
    const auto sent = [&] {
        QStringList hex;
        for (const std::string& line : sim->lines()) {
            const QJsonObject event = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
            if (event["event"].toString() == "frame")
                hex << event["hex"].toString();
        }
        return hex;
    };
    // Waiting for the last frame of the weighing is enough: the simulator reports in the order it
    // sends, so once that one is there the earlier ones are too.
    ASSERT_TRUE(waitFor([&] { return sent().contains(frames.last().toString()); })) << taken.body.toStdString();
    const QStringList wire = sent();
    for (const QJsonValue& frame : frames)
        EXPECT_TRUE(wire.contains(frame.toString())) << frame.toString().toStdString();

    // The same stable weight asked again: the same weighing, not a second one.
    const Answer again = get(m_port, "/api/scales/scale/weighing?stable=0.2");
    EXPECT_EQ(again.object()["weighing"], w["weighing"]);
    EXPECT_EQ(again.object()["time"], w["time"]);

    sim->write("now hold 7 kg\n");
    // Without this wait the request could be met by the 5 kg that were still the latest stable
    // weight.
    ASSERT_TRUE(waitValue("scale", 7));
    const Answer next = get(m_port, "/api/scales/scale/weighing?stable=0.5");
    ASSERT_EQ(next.status, 200);
    EXPECT_EQ(next.object()["gross"].toDouble(), 7);
    // The number of a weighing grows from one to the next, by which a client tells a new weighing
    // from a repeated answer.
    EXPECT_GT(next.object()["weighing"].toInteger(), w["weighing"].toInteger());

    // Never an overload: the time runs out, and the answer says what the scale shows.
    sim->write("now overload\n");
    ASSERT_TRUE(waitFor([&] { return get(m_port, "/api/scales/scale").object()["overload"].toBool(); }, 5000));
    // With stable=0 no time of rest is asked for, so only the overload itself can keep the
    // weighing from being taken. The request ends after its one second with 504, and the state of
    // the scale is nested under "scale".
    const Answer over = get(m_port, "/api/scales/scale/weighing?stable=0&timeout=1");
    EXPECT_EQ(over.status, 504);
    EXPECT_TRUE(over.object()["scale"].toObject()["reading"].toObject()["overload"].toBool()) << over.body.toStdString();

    // A value out of range or no number is refused with 400 rather than cut to the nearest limit.
    // The requests above show the other side: stable=0 and timeout=10 are accepted.
    for (const char* bad : {"stable=-1", "stable=61", "timeout=x", "timeout=301"})
        EXPECT_EQ(get(m_port, QByteArray("/api/scales/scale/weighing?") + bad).status, 400) << bad;
}

TEST_F(ListenHttp, EventsAndTheWebSocketFollowTheScale)
{
    auto sim = simulate("scale");
    auto l = listen({"--port", path("scale") + "=scale", "--quiet", "--changes"});
    ASSERT_TRUE(waitValue("scale", 0));

    Events events(m_port, "/api/scales/scale/events");
    // The first state is awaited before anything is changed, so the subscription is known to be in
    // place and no later event can be missed.
    ASSERT_TRUE(events.waitFor([](const auto& e) { return e.name == "state" && e.data["status"] == "online"; }));
    QWebSocket ws;
    std::vector<QJsonObject> messages;
    QObject::connect(&ws, &QWebSocket::textMessageReceived,
                     [&](const QString& text) { messages.push_back(QJsonDocument::fromJson(text.toUtf8()).object()); });
    ws.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/api/ws").arg(m_port)));
    ASSERT_TRUE(waitFor([&] { return !messages.empty(); }));
    // A new WebSocket client is told the state of the scale first, without asking, so it has
    // something to show before the next reading comes.
    EXPECT_EQ(messages[0]["event"].toString(), "state");
    EXPECT_EQ(messages[0]["data"].toObject()["port"].toString(), "scale");

    sim->write("now hold 3 kg\n");
    ASSERT_TRUE(events.waitFor([](const auto& e) { return e.name == "reading" && e.data["value"].toDouble() == 3; }));
    ASSERT_TRUE(waitFor([&] {
        for (const auto& m : messages) {
            if (m["event"] == "reading" && m["data"].toObject()["value"].toDouble() == 3)
                return true;
        }
        return false;
    }));
    // --changes holds for the events too: ten more frames of the same weight add none. The service
    // writes an event before it answers the request that follows it, so what it sent is here once
    // the events that came are read.
    const std::size_t readings = events.events().size();
    std::set<QString> frameTimes;
    ASSERT_TRUE(waitFor([&] {
        frameTimes.insert(get(m_port, "/api/scales/scale").object()["time"].toString());
        // Distinct times stand for distinct frames, however often one is fetched. The first may
        // belong to a frame that was already counted, so eleven different times prove ten new
        // frames.
        return frameTimes.size() > 10;
    }, 10000));
    // The event socket receives only when Qt's events are processed. Without this, an event that
    // had come but was still unread would go unnoticed and the comparison would pass for the wrong
    // reason.
    QCoreApplication::processEvents();
    EXPECT_EQ(events.events().size(), readings);

    sim->write("now silent\n");
    EXPECT_TRUE(events.waitFor([](const auto& e) { return e.name == "state" && e.data["status"] == "stale"; }));
    sim->write("now hold 4 kg\n");
    // These two waits also fix an order: the search for "online" begins after the reading of 4, so
    // the service has to send the new reading before the state that follows from it.
    EXPECT_TRUE(events.waitFor([](const auto& e) { return e.name == "reading" && e.data["value"].toDouble() == 4; }));
    EXPECT_TRUE(events.waitFor([](const auto& e) { return e.name == "state" && e.data["status"] == "online"; }));

    // Commands are off unless asked for, by either way in.
    const Answer post = call(m_port, "POST", "/api/scales/scale/commands", {}, R"({"command":"tare"})");
    EXPECT_EQ(post.status, 403) << post.body.toStdString();
    // What came before is dropped, so the first command event found is the answer to the message
    // sent next.
    messages.clear();
    ws.sendTextMessage(R"({"command":"tare","scale":"scale"})");
    ASSERT_TRUE(waitFor([&] {
        for (const auto& m : messages) {
            if (m["event"] == "command")
                return m["data"].toObject()["status"] == "refused" && m["data"].toObject()["reason"] == "disabled";
        }
        return false;
    }));
    // A command that does not exist is a bad request even while commands are off: 400 here,
    // against 403 for the well-formed tare above.
    EXPECT_EQ(call(m_port, "POST", "/api/scales/scale/commands", {}, R"({"command":"fly"})").status, 400);

    // A WebSocket anywhere else is closed with a reason.
    QWebSocket elsewhere;
    bool closed = false;
    QObject::connect(&elsewhere, &QWebSocket::disconnected, [&] { closed = true; });
    elsewhere.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/other").arg(m_port)));
    ASSERT_TRUE(waitFor([&] { return closed; }));
    // The close code comes from the service's closing frame, so the connection was first accepted
    // and then ended on purpose; a handshake that merely failed would not bring this code.
    EXPECT_EQ(elsewhere.closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);
}

TEST_F(ListenHttp, CommandsWithCommandsOnAreWrittenAndTheirVerdictFollows)
{
    auto sim = simulate("scale", {"--scenario", file("six", "hold 6 kg\n", kOwnerOnly)});
    auto l = listen({"--port", path("scale") + "=scale", "--json", "--commands", "--reconnect"});
    ASSERT_TRUE(waitValue("scale", 6));
    // Subscribed before the command is sent, since its verdict is an event of its own and could
    // otherwise pass before anyone listens.
    Events events(m_port, "/api/scales/scale/events");

    const Answer tare = call(m_port, "POST", "/api/scales/scale/commands", {}, R"({"command":"tare"})");
    // 202 and "sent" say only that the command was written to the line. Whether the scale obeyed
    // is known from later frames, so the outcome comes separately.
    EXPECT_EQ(tare.status, 202) << tare.body.toStdString();
    EXPECT_EQ(tare.object()["status"].toString(), "sent");
    EXPECT_EQ(tare.object()["origin"].toString(), "http");
    // What the frames showed comes as an event, and the reading shows the tare.
    EXPECT_TRUE(events.waitFor([](const auto& e) {
        return e.name == "command" && e.data["command"] == "tare" && e.data["status"] == "done";
    }));
    EXPECT_TRUE(waitFor([&] { return get(m_port, "/api/scales/scale").object()["tare_value"].toDouble() == 6; }, 5000));

    QWebSocket ws;
    std::vector<QJsonObject> answers;
    QObject::connect(&ws, &QWebSocket::textMessageReceived, [&](const QString& text) {
        const QJsonObject m = QJsonDocument::fromJson(text.toUtf8()).object();
        if (m["event"] == "command")
            answers.push_back(m["data"].toObject());
    });
    bool open = false;
    QObject::connect(&ws, &QWebSocket::connected, [&] { open = true; });
    ws.open(QUrl(QStringLiteral("ws://127.0.0.1:%1/api/ws").arg(m_port)));
    // A message sent before the handshake is over would be lost, so the connection is awaited
    // first.
    ASSERT_TRUE(waitFor([&] { return open; }));
    ws.sendTextMessage(R"({"command":"clear","scale":"scale"})");
    ASSERT_TRUE(waitFor([&] {
        for (const auto& a : answers) {
            if (a["command"] == "clear" && a["status"] == "done")
                return true;
        }
        return false;
    }));
    // The tare's verdict was awaited before this client connected, so the first command answer it
    // sees belongs to its own "clear".
    EXPECT_EQ(answers.front()["origin"].toString(), "websocket");

    // The cable pulled: nothing can be written, which the answer says.
    sim->write("now unplug 3s\n");
    ASSERT_TRUE(waitFor([&] { return get(m_port, "/api/scales/scale").object()["status"].toString() == "lost"; }, 10000));
    // A command that could not be written gets 409 and "not_sent", distinct from the 403 for one
    // that is not allowed. The check has to fall within the three seconds without a cable.
    const Answer lost = call(m_port, "POST", "/api/scales/scale/commands", {}, R"({"command":"zero"})");
    EXPECT_EQ(lost.status, 409) << lost.body.toStdString();
    EXPECT_EQ(lost.object()["status"].toString(), "not_sent");
}

TEST_F(ListenHttp, ATokenForOtherAddressesOriginsAndTheLoopbacksOwnNames)
{
    const struct {
        const char* name;
        QStringList args;
        int status;
        std::string error;
    } refused[] = {
        {"another address without a token", {"--http", "0.0.0.0:0"}, 2,
         "--http 0.0.0.0:0: an address other than the loopback needs --http-token FILE"},
        {"a token others can read", {"--http", ":0", "--http-token", file("open", "s3cret\n", kOwnerOnly | QFile::ReadOther)}, 1,
         "can be read by other users than its owner: the token is refused"},
        {"no address", {"--http", "a:b"}, 2, "--http must be [ADDRESS:]PORT"},
        {"an origin that is none", {"--http", ":0", "--http-origin", "pos.example.com"}, 2, "--http-origin must be"},
    };
    for (const auto& r : refused) {
        // The port named here does not exist, yet the expected errors speak of the HTTP options:
        // these are checked before the port matters. Status 2 stands for a wrong command line, 1
        // for a token file that is refused.
        P03 l(QStringList{"listen", "--port", path("none")} + r.args);
        EXPECT_EQ(l.finish(), r.status) << r.name;
        EXPECT_NE(l.err().find(r.error), std::string::npos) << r.name << ": " << l.err();
    }

    auto sim = simulate("scale");
    auto l = listen({"--port", path("scale") + "=scale", "--quiet", "--http-token", file("token", "s3cret\n", kOwnerOnly),
                     "--http-origin", "https://pos.example.com"});
    EXPECT_EQ(get(m_port, "/api/scales").status, 401);
    EXPECT_EQ(get(m_port, "/api/scales", "Authorization: Bearer wrong\r\n").status, 401);
    // The token file ends in a newline and the header's token does not, so the newline is not part
    // of the token.
    EXPECT_EQ(get(m_port, "/api/scales", "Authorization: Bearer s3cret\r\n").status, 200);
    // The token is also taken from the query because a browser's EventSource and WebSocket cannot
    // set an Authorization header.
    EXPECT_EQ(get(m_port, "/api/scales?token=s3cret").status, 200);
    const QByteArray pos = "Authorization: Bearer s3cret\r\nOrigin: https://pos.example.com\r\n";
    EXPECT_EQ(get(m_port, "/api/scales", pos).header("Access-Control-Allow-Origin"), "https://pos.example.com");
    // A browser sends its preflight without the token, so this one has to be answered without it;
    // demanding the token here would bar the permitted page from sending commands.
    const Answer preflight = call(m_port, "OPTIONS", "/api/scales/scale/commands",
                                  "Origin: https://pos.example.com\r\nAccess-Control-Request-Method: POST\r\n");
    EXPECT_EQ(preflight.status, 204);
    EXPECT_TRUE(preflight.header("Access-Control-Allow-Headers").contains("Authorization"));
    // A page of another site may not read the weight, nor send a command from a visitor's browser.
    const QByteArray evil = "Authorization: Bearer s3cret\r\nOrigin: https://evil.example\r\n";
    // The token is right, so the request itself may be answered. It is the absent header that
    // makes the browser withhold the answer from the page.
    EXPECT_TRUE(get(m_port, "/api/scales", evil).header("Access-Control-Allow-Origin").isEmpty());
    EXPECT_EQ(call(m_port, "POST", "/api/scales/scale/commands", evil, R"({"command":"tare"})").status, 403);

    // Without a token, a name that resolves to the loopback from outside (DNS rebinding) is not served.
    auto other = simulate("other");
    // A second service beside the first, with a scale of its own. listen() sets m_port anew, so
    // the requests from here on go to the service without a token.
    auto open = listen({"--port", path("other") + "=other", "--quiet"});
    EXPECT_EQ(get(m_port, "/api/scales", "Host: attacker.example:8080\r\n").status, 421);
    // Written out by hand because call() puts its own Host line into each request.
    EXPECT_EQ(request(m_port, "GET /api/scales HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n").status, 200);
}

TEST_F(ListenHttp, BadRequestsGetAClearStatusAndTheOthersAreServed)
{
    // A fast line, so that a stalled reader's queue fills within seconds.
    auto sim = simulate("scale", {"--baud", "38400", "--rate", "150"});
    auto l = listen({"--port", path("scale") + "=scale", "--quiet", "--baud", "38400"});
    ASSERT_TRUE(waitValue("scale", 0));
    // Measured once the service is reading, so that its start is not counted as growth.
    const qint64 rssBefore = rssKiB(l->pid());

    const struct {
        const char* name;
        QByteArray raw;
        int status;
    } bad[] = {
        {"not HTTP", "HELLO THERE\r\n\r\n", 400},
        {"binary", QByteArray("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\n\r\n", 14), 400},
        {"another version", "GET / HTTP/2.0\r\n\r\n", 505},
        {"a first line without end", "GET /" + QByteArray(10000, 'a'), 414},
        {"huge headers", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Big: " + QByteArray(100000, 'b') + "\r\n\r\n", 431},
        {"a huge body", "POST /api/scales/scale/commands HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100000\r\n\r\n"
                            + QByteArray(40000, '{'), 413},
        {"a command that is no JSON", "POST /api/scales/scale/commands HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 3\r\n\r\n{{{", 400},
    };
    for (const auto& b : bad) {
        const Answer a = request(m_port, b.raw);
        EXPECT_EQ(a.status, b.status) << b.name << ": " << a.head.toStdString();
    }

    // A thousand clients that connect and say nothing, one that never finishes its request, one
    // that follows the events and never reads them: the others are served all the same.
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (int i = 0; i < 1000; ++i) {
        // Held by pointer because a QTcpSocket can be neither copied nor moved. They stay open on
        // this side until the test ends.
        idle.push_back(std::make_unique<QTcpSocket>());
        idle.back()->connectToHost(QHostAddress::LocalHost, m_port);
    }
    ASSERT_TRUE(waitFor([&] {
        for (const auto& s : idle) {
            if (s->state() != QAbstractSocket::ConnectedState)
                return false;
        }
        return true;
    }));
    QTcpSocket slow;
    slow.connectToHost(QHostAddress::LocalHost, m_port);
    ASSERT_TRUE(slow.waitForConnected(5000));
    slow.write("GET /api/scales HTTP/1.1\r\nHost: 127");
    // The stalled reader takes in almost nothing: its receive buffer is made small before it
    // connects, and it never reads.
    const int stalled = ::socket(AF_INET, SOCK_STREAM, 0);
    const int small = 4096;
    ::setsockopt(stalled, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(m_port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(stalled, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    const char subscribe[] = "GET /api/scales/scale/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    // One byte less than the array, whose last is the terminating zero and no part of the request.
    ASSERT_EQ(::send(stalled, subscribe, sizeof subscribe - 1, 0), static_cast<ssize_t>(sizeof subscribe - 1));
    Events reader(m_port, "/api/scales/scale/events");
    sim->write("now ramp 0 -> 100 kg 60s\n");

    EXPECT_EQ(get(m_port, "/api/scales/scale").status, 200);
    QElapsedTimer clock;
    clock.start();
    const Answer timedOut = parse(readAll(slow, 20000));
    EXPECT_EQ(timedOut.status, 408);
    // The clock starts after the partial request was written, so the service has really allowed at
    // least this long. The answer comes with a close, which is what ends readAll() well before its
    // 20 s.
    EXPECT_GE(clock.elapsed(), 5000);
    // Each reading event is about 700 bytes and comes 150 times a second: the service lets the
    // stalled reader go once it holds 256 KiB for it (its connection is reset), and the one who
    // reads goes on.
    ASSERT_TRUE(waitFor([&] {
        tcp_info info{};
        socklen_t size = sizeof info;
        return ::getsockopt(stalled, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 && info.tcpi_state == TCP_CLOSE;
    }, 60000));
    ::close(stalled);
    const std::size_t seen = reader.events().size();
    // Counts from now on, so it shows events still arriving after the stalled reader was let go,
    // not just those received earlier.
    EXPECT_TRUE(waitFor([&] { return reader.events().size() > seen + 10; }));
    EXPECT_EQ(get(m_port, "/api/scales/scale").status, 200);
    // The thousand connections and the queue let go hold little memory.
    EXPECT_LT(rssKiB(l->pid()) - rssBefore, 40 * 1024);
}

TEST_F(ListenHttp, OverTlsWithTheCertificateGiven)
{
    QProcess openssl;
    // The certificate signs itself and names the loopback address as a subject alternative name,
    // against which the client below checks the host it connected to.
    openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
                              "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", path("key.pem"), "-out", path("cert.pem")});
    ASSERT_TRUE(openssl.waitForFinished(30000) && openssl.exitCode() == 0) << openssl.readAllStandardError().toStdString();
    QFile::setPermissions(path("key.pem"), kOwnerOnly);
    auto sim = simulate("scale");
    // Started directly because listen() waits for a plain HTTP address. m_port stays unset, so
    // get() and call() cannot be used here and the request is written out below.
    P03 l({"listen", "--port", path("scale") + "=scale", "--quiet", "--http", ":0", "--http-cert", path("cert.pem"),
           "--http-key", path("key.pem")});
    ASSERT_TRUE(l.waitErr("serving https://127.0.0.1:")) << l.err();
    const std::string err = l.err();
    // One more than the 25 in listen(), for the "s" of the scheme.
    const auto port = static_cast<quint16>(std::stoi(err.substr(err.find("serving https://127.0.0.1:") + 26)));

    QSslSocket socket;
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    // The certificate itself is the only authority given. The connection is then encrypted without
    // ignoring any error, which shows that the service presents this very certificate.
    config.setCaCertificates(QSslCertificate::fromPath(path("cert.pem")));
    socket.setSslConfiguration(config);
    socket.connectToHostEncrypted("127.0.0.1", port);
    ASSERT_TRUE(socket.waitForEncrypted(10000)) << socket.errorString().toStdString();
    socket.write("GET /api/scales HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    const Answer a = parse(readAll(socket, 10000));
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.array()[0].toObject()["id"].toString(), "scale");
}

// Debian's chromium, headless, driven through its DevTools protocol as a test drives a window:
// what the page shows read from its elements, a button pressed with the mouse.
class Browser {
public:
    // Starts the browser, finds its page and connects to it, in that order, each step needing what
    // the one before found. A failure is kept in m_error, since a constructor cannot report it
    // otherwise, so a test has to check error() before it uses the page.
    Browser(const QString& url, const QString& language, const QString& profile)
    {
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start("chromium", {"--headless", "--no-sandbox", "--disable-gpu", "--remote-debugging-port=0",
                                     "--user-data-dir=" + profile, "--lang=" + language, "--accept-lang=" + language,
                                     "--window-size=900,500", url});
        QByteArray err;
        if (!waitFor([&] {
                err += m_process.readAllStandardError();
                // The end of the line is awaited as well, since output arrives in pieces and the
                // port could be cut off in the middle.
                return err.contains("DevTools listening on ws://127.0.0.1:") && err.indexOf('\n', err.indexOf("DevTools")) > 0;
            }, 30000)) {
            m_error = "chromium did not start: " + err.toStdString();
            return;
        }
        // 15 is the length of the text searched for. From there to the next slash stands the port,
        // which the browser chose itself because it was started with port 0.
        const qsizetype at = err.indexOf("ws://127.0.0.1:") + 15;
        const quint16 port = static_cast<quint16>(err.mid(at, err.indexOf('/', at) - at).toUInt());
        QString target;
        waitFor([&] {
            for (const QJsonValue& t : get(port, "/json/list").array()) {
                // The browser may list targets that are no pages, so the type is checked as well
                // as the address. The page can appear some time after the DevTools port opens,
                // hence the repeated question.
                if (t["type"] == "page" && t["url"].toString().startsWith(url))
                    target = QStringLiteral("ws://127.0.0.1:%1/devtools/page/%2").arg(port).arg(t["id"].toString());
            }
            return !target.isEmpty();
        }, 20000);
        if (target.isEmpty()) {
            m_error = "chromium has no page of " + url.toStdString();
            return;
        }
        QObject::connect(&m_ws, &QWebSocket::textMessageReceived, [this](const QString& text) {
            const QJsonObject m = QJsonDocument::fromJson(text.toUtf8()).object();
            // Only answers carry the id of a call; the protocol's own notifications have none and
            // are dropped.
            if (m.contains("id"))
                m_answers[m["id"].toInt()] = m;
        });
        bool open = false;
        QObject::connect(&m_ws, &QWebSocket::connected, [&open] { open = true; });
        m_ws.open(QUrl(target));
        if (!waitFor([&] { return open; }, 10000))
            m_error = "no DevTools connection to " + target.toStdString();
    }
    ~Browser()
    {
        m_ws.close();
        // The browser is asked to end and killed after five seconds, so it no longer writes to its
        // profile when the test's folder is removed.
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    const std::string& error() const { return m_error; }

    // One call of the protocol, paired with its answer by a number that goes up with each call.
    // With no answer in ten seconds, looking the number up adds an empty object, so callers get
    // empty values rather than an error.
    QJsonObject send(const QString& method, const QJsonObject& params)
    {
        const int id = ++m_next;
        m_ws.sendTextMessage(QString::fromUtf8(
            QJsonDocument(QJsonObject{{"id", id}, {"method", method}, {"params", params}}).toJson(QJsonDocument::Compact)));
        waitFor([&] { return m_answers.count(id) > 0; }, 10000);
        return m_answers[id];
    }
    // The value of a script's expression on the page.
    QJsonValue eval(const QString& expression)
    {
        const QJsonObject answer = send("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}});
        // The first "result" is the answer to the call, the second the value the script produced.
        // A script that throws yields no value there, which reads as an empty text or false.
        return answer["result"].toObject()["result"].toObject()["value"];
    }
    QString text(const QString& selector)
    {
        // An element that is missing gives an empty text, so waitText() can also await one the
        // page has yet to create. The selector stands within single quotes in the script and so
        // must contain none.
        return eval(QStringLiteral("(document.querySelector('%1') || {}).textContent || ''").arg(selector)).toString();
    }
    bool waitText(const QString& selector, const QString& text, int ms = 15000)
    {
        return waitFor([&] { return this->text(selector) == text; }, ms);
    }
    // A press and a release of the left button at the middle of the element.
    void click(const QString& selector)
    {
        // The box is in coordinates of the visible page, as mouse events are: a left edge at 100
        // with a width of 80 gives x = 140. The element has to exist and lie within the window, or
        // the press lands elsewhere.
        const QJsonObject box = QJsonDocument::fromJson(
            eval(QStringLiteral("JSON.stringify(document.querySelector('%1').getBoundingClientRect())").arg(selector))
                .toString().toUtf8()).object();
        const double x = box["x"].toDouble() + box["width"].toDouble() / 2;
        const double y = box["y"].toDouble() + box["height"].toDouble() / 2;
        send("Input.dispatchMouseEvent", {{"type", "mouseMoved"}, {"x", x}, {"y", y}});
        for (const char* type : {"mousePressed", "mouseReleased"})
            send("Input.dispatchMouseEvent", {{"type", type}, {"x", x}, {"y", y}, {"button", "left"}, {"clickCount", 1}});
    }

private:
    QProcess m_process;
    QWebSocket m_ws;
    std::map<int, QJsonObject> m_answers;
    int m_next = 0;
    std::string m_error;
};

TEST_F(ListenHttp, TheStatusPageInABrowserFollowsTheScaleAndItsButtonTares)
{
    auto sim = simulate("counter", {"--scenario", file("start", "hold 12.34 kg\n", kOwnerOnly)});
    // --commands is needed for the page's button, whose tare is a command like those sent by a
    // program.
    auto l = listen({"--port", path("counter") + "=counter", "--quiet", "--unit", "kg", "--commands"});
    ASSERT_TRUE(waitValue("counter", 12.34));
    const QString url = QStringLiteral("http://127.0.0.1:%1/").arg(m_port);
    {
        Browser browser(url, "en-US", path("profile-en"));
        ASSERT_EQ(browser.error(), "");
        EXPECT_TRUE(browser.waitText(".figure", "12.34")) << browser.text(".figure").toStdString();
        EXPECT_EQ(browser.text(".unit"), "kg");
        EXPECT_EQ(browser.text(".status"), "online");
        EXPECT_EQ(browser.text(".flag.stable"), "stable");
        // The page follows the scale by itself.
        sim->write("now hold 7.5 kg\n");
        EXPECT_TRUE(browser.waitText(".figure", "7.50")) << browser.text(".figure").toStdString();
        // Its Tare button tares the scale: the indicator takes it, and the page shows it.
        browser.click("button.tare");
        // The figure shown is the net weight: 7.50 on the scale less the tare of 7.50 just taken.
        EXPECT_TRUE(browser.waitText(".figure", "0.00")) << browser.text(".figure").toStdString();
        EXPECT_TRUE(browser.waitText(".flags .flag:nth-child(3)", "tare 7.50"));
        EXPECT_EQ(browser.text(".flags .flag:nth-child(2)"), "net");
        EXPECT_EQ(get(m_port, "/api/scales/counter").object()["tare_value"].toDouble(), 7.5);
        // Silent, the weight shown is no longer taken for now's.
        sim->write("now silent\n");
        EXPECT_TRUE(browser.waitText(".status", "no frames"));
        // The weight stays on the page but is marked with a class, so the text alone would not
        // show that it is out of date.
        EXPECT_EQ(browser.eval("document.querySelector('.weight').classList.contains('old')").toBool(), true);
        sim->write("now hold 7.5 kg\n");
        EXPECT_TRUE(browser.waitText(".status", "online"));
    }
    Browser browser(url, "pt-BR", path("profile-pt"));
    ASSERT_EQ(browser.error(), "");
    // The tare from the first browser still holds at the scale, so the 7.5 kg show as zero net,
    // now with a decimal comma.
    EXPECT_TRUE(browser.waitText(".figure", "0,00")) << browser.text(".figure").toStdString();
    EXPECT_EQ(browser.text("header"), "Balanças");
    EXPECT_EQ(browser.text("button.tare"), "Tara");
    EXPECT_EQ(browser.text(".flag.stable"), "estável");
    EXPECT_EQ(browser.text(".flags .flag:nth-child(3)"), "tara 7,50");
}

// Until the broker has delivered the alibi log's last record (mosquitto_sub's probe comes too).
bool lastRecordCame(const std::vector<MqttSubscriber::Message>& messages)
{
    // The topic is made of the prefix given to broker.url(), "plant", and the gateway name "pc".
    // Only the topic is checked here; the tests compare the payload themselves.
    return std::any_of(messages.begin(), messages.end(), [](const auto& m) { return m.topic == "plant/pc/alibi/last"; });
}

// listen --alibi: each weighing the service takes is in the log before it is answered, once
// however often it is asked for; what the service publishes of the log's last record (its answer,
// the retained topic, the status page) is what verify finds; a log spoiled meanwhile answers 500.
TEST_F(ListenHttp, EveryWeighingTakenIsInTheAlibiLogOnceBeforeItIsAnswered)
{
    const QString log = path("log.db");
    // A file that is no log is refused at once, before any port is read.
    {
        P03 refused({"listen", "--port", path("none"), "--http", ":0", "--alibi", file("text.db", "no log\n", kOwnerOnly)});
        EXPECT_EQ(refused.finish(), 1);
        EXPECT_EQ(refused.err(), "p03 listen: " + path("text.db").toStdString()
                                     + ": not an alibi log (it is no SQLite database)\n");
    }
    MqttBroker broker;
    ASSERT_TRUE(broker.start()) << qPrintable(broker.error());
    auto sim = simulate("scale", {"--scenario", file("five", "hold 5 kg\n", kOwnerOnly)});
    auto l = listen({"--port", path("scale") + "=scale", "--quiet", "--unit", "kg", "--alibi", log, "--mqtt",
                     broker.url("plant"), "--mqtt-gateway", "pc"});
    ASSERT_TRUE(waitValue("scale", 5));
    // An empty log is answered with 200 and number 0, and the hash is present as null, so a client
    // need not treat the first start as an error.
    EXPECT_EQ(get(m_port, "/api/alibi/last").object(), (QJsonObject{{"number", 0}, {"hash", QJsonValue()}, {"records", 0}}));
    // Subscribed before the first weighing, since the records announced are counted further down.
    Events events(m_port, "/api/scales/scale/events");

    const auto weigh = [&](const char* stable) {
        const Answer a = get(m_port, QByteArray("/api/scales/scale/weighing?timeout=10&stable=") + stable);
        // EXPECT and not ASSERT, because the latter returns without a value, which a lambda that
        // gives back an object cannot do.
        EXPECT_EQ(a.status, 200) << a.body.toStdString();
        return a.object();
    };
    const QJsonObject first = weigh("0.5");
    const QJsonObject alibi = first["alibi"].toObject();
    EXPECT_EQ(alibi["number"].toInt(), 1) << first["alibi"].toString().toStdString();
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{64}$").match(alibi["hash"].toString()).hasMatch());
    // Asked again during the same stable weight: the same weighing and the same record.
    EXPECT_EQ(weigh("0.2")["alibi"].toObject(), alibi);
    sim->write("now hold 7 kg\n");
    ASSERT_TRUE(waitValue("scale", 7));
    const QJsonObject second = weigh("0.5");
    ASSERT_EQ(second["gross"].toDouble(), 7);
    const QJsonObject last = second["alibi"].toObject();
    EXPECT_EQ(last["number"].toInt(), 2);
    const QString hash = last["hash"].toString();

    // A separate process reads the log while the service still has it in use, so the check does
    // not depend on the service's own view of its records.
    P03 verify({"alibi", "verify", log});
    EXPECT_EQ(verify.finish(), 0) << verify.err();
    EXPECT_EQ(verify.lines(), std::vector<std::string>{(log + ": 2 records hold; the last: number 2, hash " + hash).toStdString()});
    EXPECT_EQ(get(m_port, "/api/alibi/last").object(), (QJsonObject{{"number", 2}, {"hash", hash}, {"records", 2}}));
    // Each record is said once on the scale's events, as it is made.
    ASSERT_TRUE(events.waitFor([&](const auto& e) { return e.name == "alibi" && e.data["alibi"].toObject() == last; }));
    int said = 0;
    // The event of the second record has been awaited above, so the count is complete: one for
    // each record, and none for the weighing that was asked for twice.
    for (const auto& e : events.events())
        said += e.name == "alibi";
    EXPECT_EQ(said, 2);
    // The broker keeps the last record appended for whoever comes later.
    MqttSubscriber subscriber(broker, {"-t", "plant/pc/alibi/last"});
    ASSERT_TRUE(subscriber.waitSubscribed()) << qPrintable(subscriber.err());
    ASSERT_TRUE(subscriber.waitFor(lastRecordCame));
    const auto retained = subscriber.on("plant/pc/alibi/last");
    ASSERT_FALSE(retained.empty());
    // This subscriber came after both weighings, so the message can only be the one the broker
    // kept, and the broker marks it as such.
    EXPECT_TRUE(retained.front().retained);
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(retained.front().payload)).object(), last);
    // What a ticket prints: the number and the first 16 digits of the hash.
    {
        Browser browser(QStringLiteral("http://127.0.0.1:%1/").arg(m_port), "pt-BR", path("profile"));
        ASSERT_EQ(browser.error(), "");
        EXPECT_TRUE(browser.waitText("#alibi .number", "nº 2")) << browser.text("#alibi").toStdString();
        EXPECT_EQ(browser.text("#alibi .hash"), hash.left(16));
        EXPECT_EQ(browser.text("#alibi"), "Última pesagem no log alibi: nº 2 · " + hash.left(16));
    }

    // The log spoiled while the service runs: the next weighing is refused, with why, never
    // answered as taken; the broker still says the last record that was appended.
    for (const char* extra : {"-wal", "-shm"})
        QFile::remove(log + extra);
    file("log.db", "not a log of weighings, but long enough to be read as something else entirely\n", kOwnerOnly);
    sim->write("now hold 9 kg\n");
    ASSERT_TRUE(waitValue("scale", 9));
    const Answer refused = get(m_port, "/api/scales/scale/weighing?stable=0.5&timeout=10");
    EXPECT_EQ(refused.status, 500);
    // The answer holds nothing but the error: no weight is given that a client could take for a
    // recorded weighing.
    EXPECT_EQ(refused.object().keys(), QStringList{"error"}) << refused.body.toStdString();
    EXPECT_TRUE(refused.object()["error"].toString().startsWith(
        "the weighing could not be recorded in the alibi log: " + log + ": not an alibi log"))
        << refused.body.toStdString();
    EXPECT_NE(l->err().find("p03 listen: a weighing could not be recorded in the alibi log: "), std::string::npos)
        << l->err();
    EXPECT_EQ(get(m_port, "/api/alibi/last").status, 500);
    MqttSubscriber later(broker, {"-t", "plant/pc/alibi/last"});
    ASSERT_TRUE(later.waitSubscribed());
    ASSERT_TRUE(later.waitFor(lastRecordCame));
    // The weighing that failed must not have replaced or cleared the retained message, so a new
    // subscriber still gets record 2.
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(later.on("plant/pc/alibi/last").front().payload)).object(),
              last);
}

// A weighing appended while the broker is away: the broker learns the last record once it is back,
// even one that kept nothing of before.
TEST_F(ListenHttp, TheLastRecordReachesABrokerThatWasAway)
{
    MqttBroker broker;
    ASSERT_TRUE(broker.start()) << qPrintable(broker.error());
    auto sim = simulate("scale", {"--scenario", file("five", "hold 5 kg\n", kOwnerOnly)});
    auto l = listen({"--port", path("scale") + "=scale", "--quiet", "--alibi", path("log.db"), "--mqtt",
                     broker.url("plant"), "--mqtt-gateway", "pc"});
    ASSERT_TRUE(waitValue("scale", 5));
    // Stopped only after the service is reading, so the weighing is made with the broker gone.
    // That it is answered with 200 shows that taking and recording it does not depend on the
    // broker.
    broker.stop();
    const Answer taken = get(m_port, "/api/scales/scale/weighing?stable=0.5");
    ASSERT_EQ(taken.status, 200) << taken.body.toStdString();
    // The service was given the broker's address once, at its start, so the restarted broker has
    // to be reachable at the same one.
    ASSERT_TRUE(broker.start()) << qPrintable(broker.error());
    MqttSubscriber subscriber(broker, {"-t", "plant/pc/alibi/last"});
    ASSERT_TRUE(subscriber.waitSubscribed()) << qPrintable(subscriber.err());
    // The subscriber may be there before the service has connected again, so the message may come
    // live or retained and its flag is not checked. The longer limit leaves time for the service
    // to try again.
    ASSERT_TRUE(subscriber.waitFor(lastRecordCame, 30000));
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(subscriber.on("plant/pc/alibi/last").front().payload))
                  .object(),
              taken.object()["alibi"].toObject());
}

}  // namespace
