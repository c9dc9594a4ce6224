// p03 listen publishing to a broker, as processes against a real mosquitto of the test's own
// (started on a free port of 127.0.0.1 and stopped), fed by p03 simulate: the records, their run
// and seq and the retained latest, the status of a live, silent and unplugged scale and its last
// will, two gateways on one broker, Home Assistant's discovery, the filters, a broker restarted
// five times while a scale sends, the bounded queue, readings the broker refuses, a broker of
// MQTT 3.1.1 only, passwords and TLS.
#include "mqtt_broker.h"
#include "p03_process.h"
#include "wait_for.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using P03 = P03Process;

// Text that does not parse, or whose top level is no object, gives an empty object. Looking up a
// key then gives an empty string or 0, so a bad payload fails the comparison that reads it and
// does not stop the test program.
QJsonObject json(const std::string& text)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
}

// Keeps the order of the messages given and any repeats. A payload without a seq counts as 0,
// which matches nothing the tests expect, as they number from 1.
std::vector<qint64> seqs(const std::vector<MqttSubscriber::Message>& messages)
{
    std::vector<qint64> out;
    for (const auto& m : messages)
        out.push_back(json(m.payload)["seq"].toInteger());
    return out;
}

int count(const std::string& text, const std::string& part)
{
    int n = 0;
    // The search goes on one character after the last hit, so overlapping hits count too: "aa" is
    // found twice in "aaa". The messages counted here cannot overlap themselves.
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// The topic level of this machine's host name: the gateway when --mqtt-gateway is not given.
std::string hostLevel()
{
    std::string host = QSysInfo::machineHostName().toStdString();
    for (char& c : host) {
        if (c == '+' || c == '#' || c == '/')
            c = '_';
    }
    return host;
}

std::vector<std::string> payloads(const std::vector<MqttSubscriber::Message>& messages)
{
    std::vector<std::string> out;
    for (const auto& m : messages)
        out.push_back(m.payload);
    return out;
}

// The lines of standard error, each without its end.
std::vector<std::string> errLines(const std::string& err)
{
    std::vector<std::string> out;
    std::size_t start = 0, end;
    // Only text closed by a newline becomes an entry: "a\nb" gives just "a". An empty line gives
    // an empty entry, so it shows in a comparison of the whole list.
    while ((end = err.find('\n', start)) != std::string::npos) {
        out.push_back(err.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

class ListenMqtt : public ::testing::Test {
protected:
    // simulate on a pty of its own in the test's folder, once it is ready.
    std::unique_ptr<P03> simulate(const QString& name, const QStringList& options = {"--checksum"})
    {
        auto sim = std::make_unique<P03>(QStringList{"simulate", "--pty", path(name), "--rate", "20"} + options);
        EXPECT_TRUE(sim->waitLines(1)) << sim->err();
        return sim;
    }
    QString path(const QString& name) const { return m_dir.filePath(name); }
    // A scenario file of simulate's.
    QString scenario(const QString& name, const QByteArray& steps)
    {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(steps) == steps.size());
        return file.fileName();
    }
    QString authFile(const QString& name, const QByteArray& text, QFile::Permissions mode)
    {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.close();
        file.setPermissions(mode);
        return file.fileName();
    }

    QTemporaryDir m_dir;
};

// Mode 600, the one the refusal of a more open file tells the user to set.
constexpr QFile::Permissions kOwnerOnly = QFile::ReadOwner | QFile::WriteOwner;

// For the tests that stop the broker and start it again: the subscriber's session, and what is
// queued for it, has to outlive the broker's process.
MqttBroker::Options withPersistence()
{
    MqttBroker::Options o;
    o.persistence = true;
    return o;
}

}  // namespace

TEST_F(ListenMqtt, EachRecordGoesWithItsRunAndSeqBesideStandardOutputAndTheLatestStaysRetained)
{
    MqttBroker broker;
    ASSERT_TRUE(broker.running()) << broker.error().toStdString();
    MqttSubscriber live(broker, {"-t", "plant/#"});
    ASSERT_TRUE(live.waitSubscribed()) << live.err().toStdString();
    auto sim = simulate("scale");
    // The gateway, by default, is this machine's host name.
    const std::string topic = "plant/" + hostLevel() + "/scale/";

    P03 listen({"listen", "--port", path("scale"), "--json", "--count", "5", "--mqtt", broker.url("plant")});
    ASSERT_EQ(listen.finish(), 0) << listen.err();
    ASSERT_EQ(listen.lines().size(), 5u);
    ASSERT_TRUE(live.waitFor([&](const auto&) {
        const auto status = live.on(topic + "status");
        return live.on(topic + "reading").size() >= 5 && !status.empty() && status.back().payload == "offline";
    })) << live.err().toStdString();

    // The object --json prints, with this start's run and seq from 1 before its closing brace, in order.
    const auto readings = live.on(topic + "reading");
    ASSERT_EQ(readings.size(), 5u);
    const std::string run = json(readings[0].payload)["run"].toString().toStdString();
    EXPECT_FALSE(run.empty()) << readings[0].payload;
    for (std::size_t i = 0; i < readings.size(); ++i) {
        const std::string& printed = listen.lines()[i];
        EXPECT_EQ(readings[i].payload, printed.substr(0, printed.size() - 1) + ",\"run\":\"" + run + "\",\"seq\":"
                                           + std::to_string(i + 1) + "}");
    }
    EXPECT_EQ(payloads(live.on(topic + "status")), (std::vector<std::string>{"online", "offline"}));
    EXPECT_NE(listen.err().find("broker: readings 5, sent 5, dropped 0, refused 0"), std::string::npos) << listen.err();

    // A dashboard that comes later: the latest reading and the status, retained.
    MqttSubscriber late(broker, {"-t", "plant/#"});
    ASSERT_TRUE(late.waitFor([&](const auto&) {
        return !late.on(topic + "reading").empty() && !late.on(topic + "status").empty();
    }));
    EXPECT_TRUE(late.on(topic + "reading").front().retained);
    EXPECT_EQ(late.on(topic + "reading").front().payload, readings.back().payload);
    EXPECT_TRUE(late.on(topic + "status").front().retained);
    EXPECT_EQ(late.on(topic + "status").front().payload, "offline");

    // --quiet: the broker alone. A start of its own: seq from 1 again, in another run, so that
    // (run, seq) tells the readings of two starts apart.
    P03 quiet({"listen", "--port", path("scale"), "--json", "--count", "3", "--mqtt", broker.url("plant"), "--quiet"});
    EXPECT_EQ(quiet.finish(), 0) << quiet.err();
    EXPECT_TRUE(quiet.lines().empty());
    EXPECT_TRUE(live.waitFor([&](const auto&) { return live.on(topic + "reading").size() == 8; }));
    const auto again = live.on(topic + "reading");
    EXPECT_EQ(seqs(std::vector<MqttSubscriber::Message>(again.begin() + 5, again.end())),
              (std::vector<qint64>{1, 2, 3}));
    const std::string secondRun = json(again.back().payload)["run"].toString().toStdString();
    EXPECT_FALSE(secondRun.empty());
    EXPECT_NE(secondRun, run);
}

TEST_F(ListenMqtt, TheFiltersApplyToWhatIsPublished)
{
    MqttBroker broker;
    ASSERT_TRUE(broker.running()) << broker.error().toStdString();
    MqttSubscriber live(broker, {"-t", "plant/+/+/reading"});
    ASSERT_TRUE(live.waitSubscribed()) << live.err().toStdString();
    auto sim = simulate("scale");  // the same weight in every frame

    P03 listen({"listen", "--port", path("scale"), "--json", "--changes", "--mqtt", broker.url("plant"),
                "--mqtt-gateway", "pc1", "--quiet"});
    ASSERT_TRUE(live.waitFor([&](const auto&) { return !live.on("plant/pc1/scale/reading").empty(); }));
    // Twenty frames later the weight has not changed: still one record, on the broker as on stdout.
    const auto framesRead = [&] {
        const QRegularExpression frames("frames ([0-9]+)");
        int most = 0;
        for (auto it = frames.globalMatch(QString::fromStdString(listen.err())); it.hasNext();)
            most = std::max(most, it.next().captured(1).toInt());
        return most;
    };
    ASSERT_TRUE(waitFor([&] {
        listen.signal(SIGUSR1);  // the counts, now
        waitFor([] { return false; }, 200);
        return framesRead() >= 20;
    }, 15000)) << listen.err();
    listen.signal(SIGINT);
    EXPECT_EQ(listen.finish(), 0);
    live.messages();
    EXPECT_EQ(seqs(live.on("plant/pc1/scale/reading")), (std::vector<qint64>{1}));
    EXPECT_NE(listen.err().find("broker: readings 1, sent 1, dropped 0"), std::string::npos) << listen.err();
}

// The retained status says whether the retained reading is live: a scale that falls silent is
// stale, one unplugged is lost while --reconnect waits for it, and with --changes a steady scale
// publishes nothing, so that the status is what tells it from a dead one. Meanwhile the retained
// reading stays the last one read, with the time it was read.
TEST_F(ListenMqtt, TheStatusSaysWhetherTheScaleIsLiveSilentOrUnplugged)
{
    MqttBroker broker;
    ASSERT_TRUE(broker.running()) << broker.error().toStdString();
    const std::string topic = "plant/pc1/scale/";
    MqttSubscriber live(broker, {"-t", "plant/#"});
    ASSERT_TRUE(live.waitSubscribed()) << live.err().toStdString();
    const QString steps = scenario("steps", "hold 5 kg 3s\nsilent 3s\nhold 6 kg\n");
    auto sim = simulate("scale", {"--checksum", "--scenario", steps});

    P03 listen({"listen", "--port", path("scale"), "--mqtt", broker.url("plant"), "--mqtt-gateway", "pc1", "--changes",
                "--stale", "1", "--reconnect", "--quiet"});
    const auto statuses = [&] { return payloads(live.on(topic + "status")); };
    const auto values = [&] {
        std::vector<double> out;
        for (const auto& m : live.on(topic + "reading"))
            out.push_back(json(m.payload)["value"].toDouble());
        return out;
    };
    ASSERT_TRUE(live.waitFor([&](const auto&) { return statuses().size() >= 2; }, 15000)) << listen.err();
    EXPECT_EQ(statuses(), (std::vector<std::string>{"online", "stale"}));
    EXPECT_EQ(values(), std::vector<double>{5});
    {
        // Someone who looks now: the last reading, and that it is no longer live.
        MqttSubscriber late(broker, {"-t", QString::fromStdString(topic + "#")});
        ASSERT_TRUE(late.waitFor([&](const auto&) {
            return !late.on(topic + "reading").empty() && !late.on(topic + "status").empty();
        }));
        EXPECT_EQ(json(late.on(topic + "reading").front().payload)["value"].toDouble(), 5);
        EXPECT_EQ(late.on(topic + "status").front().payload, "stale");
    }
    // Talking again: the reading that shows it first, then the status.
    ASSERT_TRUE(live.waitFor([&](const auto&) { return statuses().size() >= 3; }, 15000)) << listen.err();
    EXPECT_EQ(statuses().back(), "online");
    EXPECT_EQ(values(), (std::vector<double>{5, 6}));

    // The cable pulled, and put back.
    sim->signal(SIGTERM);
    sim->finish();
    ASSERT_TRUE(live.waitFor([&](const auto&) { return statuses().size() >= 4; })) << listen.err();
    EXPECT_EQ(statuses().back(), "lost");
    sim = simulate("scale", {"--checksum", "--scenario", scenario("back", "hold 7 kg\n")});
    ASSERT_TRUE(live.waitFor([&](const auto&) { return values().size() >= 3 && statuses().back() == "online"; }))
        << listen.err();
    EXPECT_EQ(values(), (std::vector<double>{5, 6, 7}));

    listen.signal(SIGINT);
    EXPECT_EQ(listen.finish(), 0) << listen.err();
    ASSERT_TRUE(live.waitFor([&](const auto&) { return statuses().back() == "offline"; }));
    // Back in the port may come before or after a second without frames.
    std::vector<std::string> seen = statuses();
    if (seen.size() > 4 && seen[4] == "stale")
        seen.erase(seen.begin() + 4);
    EXPECT_EQ(seen, (std::vector<std::string>{"online", "stale", "online", "lost", "online", "offline"}));
}

// A reading that --every holds for the end of its period goes out before the status that says the
// scale went away, never after it, where a consumer would take it for the scale being back.
TEST_F(ListenMqtt, AHeldReadingGoesBeforeTheStatusThatEndsIt)
{
    MqttBroker broker;
    ASSERT_TRUE(broker.running()) << broker.error().toStdString();
    const std::string topic = "plant/pc1/scale/";
    MqttSubscriber live(broker, {"-t", "plant/#"});
    ASSERT_TRUE(live.waitSubscribed()) << live.err().toStdString();
    const QString log = path("log.jsonl");
    auto sim = simulate("scale", {"--checksum", "--log", log, "--scenario", scenario("steps", "hold 5 kg 0.5s\nhold 6 kg\n")});
    P03 listen({"listen", "--port", path("scale"), "--mqtt", broker.url("plant"), "--mqtt-gateway", "pc1", "--every",
                "30", "--reconnect", "--quiet"});
    const auto kinds = [&] {
        std::vector<std::string> out;
        for (const auto& m : live.messages()) {
            if (m.topic == topic + "status")
                out.push_back(m.payload);
            else if (m.topic == topic + "reading")
                out.push_back(QString::number(json(m.payload)["value"].toDouble()).toStdString());
        }
        return out;
    };
    // The first reading goes at once; the 6 kg that follows waits for the period's end.
    ASSERT_TRUE(live.waitFor([&](const auto&) { return kinds().size() >= 2; })) << listen.err();
    // The scale has sent 6 kg for a while: a few frames of it are in its log.
    ASSERT_TRUE(waitFor([&] {
        QFile file(log);
        const QByteArray text = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        const qsizetype step = text.indexOf("\"step\":\"hold 6 kg\"");
        return step >= 0 && text.mid(step).count('\n') > 4;
    }, 10000));
    sim->signal(SIGTERM);
    sim->finish();
    ASSERT_TRUE(live.waitFor([&](const auto&) { return kinds().size() >= 4; })) << listen.err();
    EXPECT_EQ(kinds(), (std::vector<std::string>{"online", "5", "6", "lost"}));
    listen.signal(SIGINT);
    EXPECT_EQ(listen.finish(), 0) << listen.err();
}

// Two PCs with the same setup, each reading its own /dev/ttyUSB0 into one broker: each has its own
// topics (the gateway after the prefix), its own seq, its own status and its own Home Assistant
// device; one that stops says offline for itself alone.
TEST_F(ListenMqtt, TwoGatewaysNeverWriteIntoEachOther)
{
    MqttBroker broker;
    ASSERT_TRUE(broker.running()) << broker.error().toStdString();
    MqttSubscriber live(broker, {"-t", "plant/#", "-t", "homeassistant/#"});
    ASSERT_TRUE(live.waitSubscribed()) << live.err().toStdString();
    ASSERT_TRUE(QDir(m_dir.path()).mkpath("pc1") && QDir(m_dir.path()).mkpath("pc2/by-id"));
    const QString link1 = "pc1/ttyUSB0", link2 = "pc2/by-id/usb-USB_Serial_A50285BI-if00-port0";
    auto sim1 = simulate(link1, {"--checksum", "--scenario", scenario("heavy", "hold 100 kg\n")});
    auto sim2 = simulate(link2, {"--checksum", "--scenario", scenario("light", "hold 5 kg\n")});

    // The second names its by-id link as the port is known on the plant.
    const QStringList common{"--mqtt", broker.url("plant"), "--mqtt-discovery", "homeassistant", "--every", "0.2",
                             "--quiet"};
    P03 pc1(QStringList{"listen", "--port", path(link1), "--mqtt-gateway", "pc1"} + common);
    P03 pc2(QStringList{"listen", "--port", path(link2) + "=ttyUSB0", "--mqtt-gateway", "pc2"} + common);
    ASSERT_TRUE(live.waitFor([&](const auto&) {
        return live.on("plant/pc1/ttyUSB0/reading").size() >= 5 && live.on("plant/pc2/ttyUSB0/reading").size() >= 5;
    })) << pc1.err() << pc2.err();
    pc1.signal(SIGINT);
    EXPECT_EQ(pc1.finish(), 0) << pc1.err();
    ASSERT_TRUE(live.waitFor([&](const auto&) {
        const auto status = live.on("plant/pc1/ttyUSB0/status");
        return !status.empty() && status.back().payload == "offline";
    }));

    const struct {
        const char* gateway;
        double value;
        std::string port;
    } gateways[] = {{"pc1", 100, path(link1).toStdString()}, {"pc2", 5, "ttyUSB0"}};
    std::set<QString> runs, uniqueIds;
    for (const auto& g : gateways) {
        SCOPED_TRACE(g.gateway);
        const std::string topic = "plant/" + std::string(g.gateway) + "/ttyUSB0/";
        const auto readings = live.on(topic + "reading");
        std::vector<qint64> expected(readings.size());
        for (std::size_t i = 0; i < expected.size(); ++i)
            expected[i] = static_cast<qint64>(i) + 1;
        EXPECT_EQ(seqs(readings), expected);
        for (const auto& m : readings) {
            const QJsonObject record = json(m.payload);
            EXPECT_EQ(record["value"].toDouble(), g.value) << m.payload;
            EXPECT_EQ(record["port"].toString().toStdString(), g.port) << m.payload;
            runs.insert(record["run"].toString());
        }
        const std::string node = "p03-" + std::string(g.gateway) + "-ttyUSB0";
        const auto config = live.on("homeassistant/sensor/" + node + "/weight/config");
        ASSERT_FALSE(config.empty());
        const QJsonObject weight = json(config.back().payload);
        EXPECT_EQ(weight["state_topic"].toString().toStdString(), topic + "reading");
        EXPECT_EQ(weight["availability_topic"].toString().toStdString(), topic + "status");
        EXPECT_EQ(weight["device"].toObject()["identifiers"].toArray().at(0).toString().toStdString(), node);
        uniqueIds.insert(weight["unique_id"].toString());
    }
    EXPECT_EQ(runs.size(), 2u);
    EXPECT_EQ(uniqueIds.size(), 2u);
    // One listen's end says offline for its own port only.
    MqttSubscriber late(broker, {"-t", "plant/+/+/status"});
    ASSERT_TRUE(late.waitFor([&](const auto& all) { return all.size() >= 2; }));
    EXPECT_EQ(late.on("plant/pc1/ttyUSB0/status").back().payload, "offline");
    EXPECT_EQ(late.on("plant/pc2/ttyUSB0/status").back().payload, "online");
    pc2.signal(SIGINT);
    EXPECT_EQ(pc2.finish(), 0) << pc2.err();
}

TEST_F(ListenMqtt, DiscoveryConfiguresAWeightAndAStableSensorAndTheLastWillSaysOffline)
{
    MqttBroker broker;
    ASSERT_TRUE(broker.running()) << broker.error().toStdString();
    MqttSubscriber live(broker, {"-t", "homeassistant/#", "-t", "plant/+/+/#"});
    ASSERT_TRUE(live.waitSubscribed()) << live.err().toStdString();
    auto classic = simulate("classic");
    auto standard = simulate("standard", {"--dialect", "standard", "--unit", "lb", "--checksum"});
    auto overload = simulate("overload", {"--checksum", "--scenario", scenario("over", "overload\n")});

    const QStringList ports{"--port", path("classic"), "--port", path("standard"), "--port", path("overload")};
    P03 listen(QStringList{"listen", "--dialect", "auto", "--mqtt", broker.url("plant"), "--mqtt-gateway", "bench1",
                           "--mqtt-discovery", "homeassistant", "--quiet"} + ports);
    // The classic frame names no unit, and none is announced for it.
    const std::map<std::string, std::string> units{{"classic", ""}, {"standard", "lb"}, {"overload", ""}};
    const auto topic = [](const std::string& kind, const std::string& port, const std::string& object) {
        return "homeassistant/" + kind + "/p03-bench1-" + port + "/" + object + "/config";
    };
    ASSERT_TRUE(live.waitFor([&](const auto&) {
        for (const auto& [port, unit] : units) {
            if (live.on(topic("sensor", port, "weight")).empty() || live.on(topic("binary_sensor", port, "stable")).empty()
                || live.on("plant/bench1/" + port + "/status").empty() || live.on("plant/bench1/" + port + "/reading").empty())
                return false;
        }
        return true;
    })) << listen.err();

    std::set<QString> uniqueIds;
    for (const auto& [port, unit] : units) {
        SCOPED_TRACE(port);
        const QString state = QString::fromStdString("plant/bench1/" + port + "/reading");
        const QString availability = QString::fromStdString("plant/bench1/" + port + "/status");
        const QJsonObject weight = json(live.on(topic("sensor", port, "weight")).back().payload);
        EXPECT_EQ(weight["state_topic"].toString(), state);
        EXPECT_EQ(weight["value_template"].toString(), "{{ value_json.value }}");
        EXPECT_EQ(weight["unit_of_measurement"].toString(), QString::fromStdString(unit));
        EXPECT_EQ(weight["device_class"].toString(), unit.empty() ? "" : "weight");
        EXPECT_EQ(weight["state_class"].toString(), "measurement");
        const QJsonObject stable = json(live.on(topic("binary_sensor", port, "stable")).back().payload);
        EXPECT_EQ(stable["state_topic"].toString(), state);
        EXPECT_EQ(stable["value_template"].toString(), "{{ 'ON' if value_json.stable else 'OFF' }}");
        EXPECT_EQ(stable["payload_on"].toString(), "ON");
        EXPECT_EQ(stable["payload_off"].toString(), "OFF");
        for (const QJsonObject& entity : {weight, stable}) {
            EXPECT_EQ(entity["availability_topic"].toString(), availability);
            EXPECT_EQ(entity["availability_template"].toString(), "{{ 'online' if value == 'online' else 'offline' }}");
            EXPECT_EQ(entity["payload_available"].toString(), "online");
            EXPECT_EQ(entity["payload_not_available"].toString(), "offline");
            EXPECT_EQ(entity["device"].toObject()["identifiers"].toArray().at(0).toString(),
                      QString::fromStdString("p03-bench1-" + port));
            uniqueIds.insert(entity["unique_id"].toString());
        }
        EXPECT_EQ(live.on("plant/bench1/" + port + "/status").back().payload, "online");
    }
    EXPECT_EQ(uniqueIds.size(), 6u);
    // An overload has no value, which the weight's template makes no number of, is never stable,
    // and says it is an overload.
    const QJsonObject over = json(live.on("plant/bench1/overload/reading").back().payload);
    EXPECT_TRUE(over["value"].isNull()) << live.on("plant/bench1/overload/reading").back().payload;
    EXPECT_EQ(over["stable"], false);
    EXPECT_EQ(over["overload"], true);
    EXPECT_EQ(json(live.on("plant/bench1/classic/reading").back().payload)["value"], 0);

    // listen dies: the broker says offline for it, retained as online was, so that nothing sticks.
    listen.signal(SIGKILL);
    listen.finish();
    ASSERT_TRUE(live.waitFor([&](const auto&) {
        for (const auto& [port, unit] : units) {
            if (live.on("plant/bench1/" + port + "/status").back().payload != "offline")
                return false;
        }
        return true;
    })) << live.err().toStdString();
    MqttSubscriber late(broker, {"-t", "homeassistant/#", "-t", "plant/+/+/status"});
    ASSERT_TRUE(late.waitFor([&](const auto& all) { return all.size() >= 9; }));
    for (const auto& m : late.messages()) {
        EXPECT_TRUE(m.retained) << m.topic;
        if (m.topic.ends_with("/status")) {
            EXPECT_EQ(m.payload, "offline") << m.topic;
        }
    }

    // What the classic indicator is set to, given: its records and its sensor carry it.
    P03 inKg({"listen", "--port", path("classic"), "--unit", "kg", "--mqtt", broker.url("plant"), "--mqtt-gateway",
              "bench1", "--mqtt-discovery", "homeassistant", "--count", "2", "--quiet"});
    EXPECT_EQ(inKg.finish(), 0) << inKg.err();
    ASSERT_TRUE(live.waitFor([&](const auto&) {
        return json(live.on(topic("sensor", "classic", "weight")).back().payload)["unit_of_measurement"] == "kg";
    })) << inKg.err();
    EXPECT_EQ(json(live.on(topic("sensor", "classic", "weight")).back().payload)["device_class"], "weight");
    EXPECT_EQ(json(live.on("plant/bench1/classic/reading").back().payload)["unit"], "kg");
}

// A scale at 20 Hz for a minute, the broker stopped and started again five times: a subscriber
// with a persistent session gets every seq; duplicates (QoS 1 sends again what the broker may
// have had) are counted and reported.
TEST_F(ListenMqtt, NothingIsLostAcrossFiveRestartsOfTheBroker)
{
    MqttBroker broker(withPersistence());
    ASSERT_TRUE(broker.running()) << broker.error().toStdString();
    MqttSubscriber subscriber(broker, {"-c", "-i", "p03-test-subscriber", "-t", "plant/+/+/reading"});
    ASSERT_TRUE(subscriber.waitSubscribed()) << subscriber.err().toStdString();
    auto sim = simulate("scale");
    P03 listen({"listen", "--port", path("scale"), "--mqtt", broker.url("plant"), "--mqtt-gateway", "pc1", "--quiet"});
    const auto received = [&] { return subscriber.on("plant/pc1/scale/reading").size(); };

    for (int restart = 1; restart <= 5; ++restart) {
        SCOPED_TRACE(restart);
        // Ten seconds of readings, then the broker goes for a second and a half.
        const std::size_t before = received();
        ASSERT_TRUE(subscriber.waitFor([&](const auto&) { return received() >= before + 200; }, 60000))
            << listen.err();
        broker.stop(SIGTERM);
        waitFor([] { return false; }, 1500);
        ASSERT_TRUE(broker.start()) << broker.error().toStdString();
    }
    const std::size_t before = received();
    ASSERT_TRUE(subscriber.waitFor([&](const auto&) { return received() >= before + 200; }, 60000)) << listen.err();
    listen.signal(SIGINT);
    ASSERT_EQ(listen.finish(), 0) << listen.err();

    const QRegularExpression readings("broker: readings ([0-9]+), sent ([0-9]+), dropped 0, refused 0");
    const auto match = readings.match(QString::fromStdString(listen.err()));
    ASSERT_TRUE(match.hasMatch()) << listen.err();
    const qint64 total = match.captured(1).toLongLong();
    EXPECT_EQ(match.captured(2).toLongLong(), total);
    ASSERT_TRUE(subscriber.waitFor([&](const auto&) {
        const auto got = seqs(subscriber.on("plant/pc1/scale/reading"));
        return std::set<qint64>(got.begin(), got.end()).size() >= static_cast<std::size_t>(total);
    }, 30000));

    const auto got = seqs(subscriber.on("plant/pc1/scale/reading"));
    std::set<qint64> unique;
    std::vector<qint64> firsts;  // each seq where it first came
    for (qint64 s : got) {
        if (unique.insert(s).second)
            firsts.push_back(s);
    }
    std::vector<qint64> all(static_cast<std::size_t>(total));
    for (qint64 i = 0; i < total; ++i)
        all[static_cast<std::size_t>(i)] = i + 1;
    EXPECT_EQ(firsts, all) << "every seq from 1, each first seen in order";
    const std::size_t duplicates = got.size() - unique.size();
    RecordProperty("readings", static_cast<int>(total));
    RecordProperty("duplicates", static_cast<int>(duplicates));
    std::printf("%lld readings over five restarts of the broker, all received; %zu duplicates\n",
                static_cast<long long>(total), duplicates);
    EXPECT_EQ(count(listen.err(), "the connection was lost; connecting again"), 5) << listen.err();
    EXPECT_EQ(count(listen.err(), ": connected again"), 5) << listen.err();
}

TEST_F(ListenMqtt, AFullQueueDropsTheOldestSaysSoAndTheLatestReachTheBroker)
{
    MqttBroker broker(withPersistence());
    ASSERT_TRUE(broker.running()) << broker.error().toStdString();
    MqttSubscriber subscriber(broker, {"-c", "-i", "p03-test-queue", "-t", "plant/+/+/reading"});
    ASSERT_TRUE(subscriber.waitSubscribed()) << subscriber.err().toStdString();
    broker.stop(SIGTERM);
    auto sim = simulate("scale");

    P03 listen({"listen", "--port", path("scale"), "--mqtt", broker.url("plant"), "--mqtt-gateway", "pc1",
                "--mqtt-queue", "5", "--quiet"});
    ASSERT_TRUE(listen.waitErr("cannot connect to " + broker.url("plant").toStdString() + " (connection refused)"));
    ASSERT_TRUE(listen.waitErr("/scale: the broker's queue is full (5 readings): the oldest are dropped"))
        << listen.err();
    waitFor([] { return false; }, 1000);  // twenty readings more, of which the latest five wait
    ASSERT_TRUE(broker.start()) << broker.error().toStdString();
    ASSERT_TRUE(listen.waitErr(" readings were dropped while the broker's queue was full")) << listen.err();
    ASSERT_TRUE(subscriber.waitFor([&](const auto&) { return subscriber.on("plant/pc1/scale/reading").size() >= 10; }));
    listen.signal(SIGINT);
    ASSERT_EQ(listen.finish(), 0) << listen.err();

    const QRegularExpression dropped("scale: ([0-9]+) readings were dropped while");
    const auto said = dropped.match(QString::fromStdString(listen.err()));
    ASSERT_TRUE(said.hasMatch());
    const qint64 lost = said.captured(1).toLongLong();
    EXPECT_GE(lost, 15);
    const auto got = seqs(subscriber.on("plant/pc1/scale/reading"));
    // What came first is what followed the readings dropped; nothing after is missing.
    EXPECT_EQ(got.front(), lost + 1);
    for (std::size_t i = 1; i < got.size(); ++i)
        EXPECT_EQ(got[i], got[i - 1] + 1) << "at " << i;
    EXPECT_NE(listen.err().find("dropped " + std::to_string(lost)), std::string::npos) << listen.err();
}

// MQTT 5's acknowledgements say what the broker did not take: an access rule that denies the
// readings' topic is said once for the topic, counted, and fails listen, where MQTT 3.1.1 counted
// them as sent. The status, which the rules allow, goes on being published.
TEST_F(ListenMqtt, ReadingsTheBrokerRefusesAreSaidOncePerTopicCountedAndFailListen)
{
    MqttBroker::Options options;
    options.acl = "topic read plant/#\ntopic write plant/+/+/status\ntopic readwrite probe/#\n";
    MqttBroker broker(options);
    ASSERT_TRUE(broker.running()) << broker.error().toStdString();
    MqttSubscriber live(broker, {"-t", "plant/#"});
    ASSERT_TRUE(live.waitSubscribed()) << live.err().toStdString();
    auto sim = simulate("scale");

    P03 listen({"listen", "--port", path("scale"), "--mqtt", broker.url("plant"), "--mqtt-gateway", "pc1", "--count",
                "4", "--quiet"});
    EXPECT_EQ(listen.finish(), 1) << listen.err();
    const auto lines = errLines(listen.err());
    ASSERT_EQ(lines.size(), 3u) << listen.err();
    EXPECT_EQ(lines[0], "p03 listen: " + broker.url("plant").toStdString()
                            + ": the broker refused what was published to plant/pc1/scale/reading: not authorised (the "
                              "broker's access rules do not let this client publish there)");
    EXPECT_EQ(lines[2], "p03 listen: " + path("scale").toStdString()
                            + ": broker: readings 4, sent 4, dropped 0, refused 4");
    ASSERT_TRUE(live.waitFor([&](const auto&) {
        const auto status = live.on("plant/pc1/scale/status");
        return !status.empty() && status.back().payload == "offline";
    }));
    EXPECT_EQ(payloads(live.on("plant/pc1/scale/status")), (std::vector<std::string>{"online", "offline"}));
    EXPECT_TRUE(live.on("plant/pc1/scale/reading").empty());
}

// A broker of MQTT 3.1.1 only answers MQTT 5 with a refusal: listen says so once and speaks 3.1.1.
TEST_F(ListenMqtt, ABrokerOfMqtt311OnlyIsSpokenToInItsOwnWords)
{
    MqttBroker broker;
    ASSERT_TRUE(broker.running()) << broker.error().toStdString();
    Mqtt311Front old(broker.port());
    ASSERT_NE(old.port(), 0);
    MqttSubscriber live(broker, {"-t", "plant/#"});
    ASSERT_TRUE(live.waitSubscribed()) << live.err().toStdString();
    auto sim = simulate("scale");

    const QString url = QStringLiteral("mqtt://127.0.0.1:%1/plant").arg(old.port());
    P03 listen({"listen", "--port", path("scale"), "--mqtt", url, "--mqtt-gateway", "pc1", "--count", "3", "--quiet"});
    EXPECT_EQ(listen.finish(), 0) << listen.err();
    EXPECT_EQ(errLines(listen.err()).front(),
              "p03 listen: " + url.toStdString()
                  + ": the broker does not speak MQTT 5: speaking MQTT 3.1.1, in which a reading the broker refuses "
                    "looks taken");
    EXPECT_EQ(old.refusedV5(), 1);
    EXPECT_TRUE(live.waitFor([&](const auto&) { return live.on("plant/pc1/scale/reading").size() == 3; }));
    EXPECT_EQ(seqs(live.on("plant/pc1/scale/reading")), (std::vector<qint64>{1, 2, 3}));
}

TEST_F(ListenMqtt, APasswordFromAFileOnlyItsOwnerReadsAndARefusalIsOneLineAndExit1)
{
    MqttBroker::Options options;
    options.user = "scales";
    options.password = "s3cret line";
    MqttBroker broker(options);
    ASSERT_TRUE(broker.running()) << broker.error().toStdString();
    auto sim = simulate("scale");
    const QString right = authFile("right", "scales\ns3cret line\n", kOwnerOnly);
    const QString wrong = authFile("wrong", "scales\nguess\n", kOwnerOnly);
    const QString open = authFile("open", "scales\ns3cret line\n", kOwnerOnly | QFile::ReadGroup | QFile::ReadOther);

    MqttSubscriber live(broker, {"-t", "plant/#"});
    ASSERT_TRUE(live.waitSubscribed()) << live.err().toStdString();
    P03 good({"listen", "--port", path("scale"), "--mqtt", broker.url("plant"), "--mqtt-gateway", "pc1", "--mqtt-auth",
              right, "--count", "2", "--quiet"});
    EXPECT_EQ(good.finish(), 0) << good.err();
    EXPECT_TRUE(live.waitFor([&](const auto&) { return live.on("plant/pc1/scale/reading").size() == 2; }));

    const std::string url = broker.url("plant").toStdString();
    const struct {
        const char* name;
        QStringList args;
        std::string line;
    } cases[] = {
        {"wrong password", {"--mqtt-auth", wrong},
         "p03 listen: " + url + ": the broker refused the connection: not authorised (the user and password of "
             "--mqtt-auth " + wrong.toStdString() + ")"},
        {"no user", {},
         "p03 listen: " + url + ": the broker refused the connection: not authorised (it wants a user and password: "
             "--mqtt-auth FILE)"},
        {"a file others read", {"--mqtt-auth", open},
         "p03 listen: --mqtt-auth " + open.toStdString() + " can be read by other users than its owner: the password "
             "is refused (chmod 600 " + open.toStdString() + ")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        P03 listen(QStringList{"listen", "--port", path("scale"), "--mqtt", broker.url("plant"), "--json"} + c.args);
        EXPECT_EQ(listen.finish(), 1);
        EXPECT_EQ(errLines(listen.err()), std::vector<std::string>{c.line});
        EXPECT_TRUE(listen.lines().empty());
    }
}

TEST_F(ListenMqtt, OverTlsTheBrokerIsTrustedThroughTheAuthorityOfMqttCafile)
{
    MqttBroker::Options options;
    options.tls = true;
    MqttBroker broker(options);
    ASSERT_TRUE(broker.running()) << broker.error().toStdString();
    MqttSubscriber live(broker, {"-t", "plant/#"});
    ASSERT_TRUE(live.waitSubscribed()) << live.err().toStdString();
    auto sim = simulate("scale");
    ASSERT_TRUE(broker.url("plant").startsWith("mqtts://"));

    P03 trusted({"listen", "--port", path("scale"), "--mqtt", broker.url("plant"), "--mqtt-gateway", "pc1",
                 "--mqtt-cafile", broker.caFile(), "--count", "2", "--quiet"});
    EXPECT_EQ(trusted.finish(), 0) << trusted.err();
    EXPECT_TRUE(live.waitFor([&](const auto&) { return live.on("plant/pc1/scale/reading").size() == 2; }));

    const QString other = broker.otherCaFile();
    P03 untrusted({"listen", "--port", path("scale"), "--mqtt", broker.url("plant"), "--mqtt-cafile", other});
    EXPECT_EQ(untrusted.finish(), 1);
    EXPECT_EQ(errLines(untrusted.err()),
              std::vector<std::string>{"p03 listen: " + broker.url("plant").toStdString()
                                       + ": TLS: certificate verify failed (the broker's certificate is not signed by "
                                         "--mqtt-cafile " + other.toStdString() + " for this host)"});
}

namespace {

// A command as a program publishes it: QoS 1, retained when asked.
void publish(const MqttBroker& broker, const std::string& topic, const QString& payload, bool retain = false)
{
    QStringList args = broker.clientArgs() + QStringList{"-q", "1", "-t", QString::fromStdString(topic), "-m", payload};
    if (retain)
        args << "-r";
    EXPECT_EQ(QProcess::execute("mosquitto_pub", args), 0);
}

// The commands simulate received, as its events say them: "T", "Z".
std::vector<std::string> lettersReceived(P03Process& sim)
{
    std::vector<std::string> letters;
    for (const std::string& line : sim.lines()) {
        const QJsonObject e = json(line);
        if (e["event"] == "command" && e["command"].isString())
            letters.push_back(e["command"].toString().toStdString());
    }
    return letters;
}

// The command events listen wrote on standard output, as a script reads them.
std::vector<QJsonObject> commandEvents(P03Process& listen)
{
    std::vector<QJsonObject> events;
    for (const std::string& line : listen.lines()) {
        const QJsonObject e = json(line);
        if (e["event"] == "command")
            events.push_back(e);
    }
    return events;
}

}  // namespace

// With --commands, the command topic of each port takes tare, zero, clear and print (a name, or
// JSON): each is written to its scale, and its outcome goes to .../command/result and into the
// records. A still scale takes its tare; a moving one refuses its zero. A command the broker kept
// retained from before is no command of now. Discovery adds the four buttons.
TEST_F(ListenMqtt, CommandsFromTheTopicReachTheScaleAndTheirResultsComeBack)
{
    MqttBroker broker;
    ASSERT_TRUE(broker.running()) << broker.error().toStdString();
    MqttSubscriber live(broker, {"-t", "plant/#", "-t", "homeassistant/button/#"});
    ASSERT_TRUE(live.waitSubscribed()) << live.err().toStdString();
    auto still = simulate("still", {"--dialect", "standard", "--events", "--scenario", scenario("s", "hold 2 kg\n")});
    auto moving = simulate("moving", {"--dialect", "standard", "--events", "--scenario",
                                      scenario("m", "ramp 0 -> 80 kg 120s\n")});
    // Kept by the broker from before listen starts, for whoever subscribes: no command of now.
    publish(broker, "plant/bench1/still/command", "zero", true);
    P03 listen({"listen", "--port", path("still") + "=still", "--port", path("moving") + "=moving", "--dialect",
                "standard", "--json", "--commands", "--mqtt", broker.url("plant"), "--mqtt-gateway", "bench1",
                "--mqtt-discovery", "homeassistant"});
    // The status goes out after the subscription: once it is there, a command is heard.
    ASSERT_TRUE(live.waitFor([&](const auto&) {
        return !live.on("plant/bench1/still/status").empty() && !live.on("plant/bench1/moving/status").empty()
               && live.on("homeassistant/button/p03-bench1-moving/print/config").size() == 1;
    })) << listen.err();
    ASSERT_TRUE(live.waitFor([&](const auto&) { return !live.on("plant/bench1/still/command/result").empty(); }));
    const QJsonObject kept = json(live.on("plant/bench1/still/command/result").back().payload);
    EXPECT_EQ(kept["command"], "zero");
    EXPECT_EQ(kept["status"], "refused");
    EXPECT_EQ(kept["reason"], "retained");
    publish(broker, "plant/bench1/still/command", "", true);

    publish(broker, "plant/bench1/still/command", "tare");
    publish(broker, "plant/bench1/moving/command", R"({"command":"zero"})");
    ASSERT_TRUE(live.waitFor([&](const auto&) {
        return live.on("plant/bench1/still/command/result").size() >= 2
               && !live.on("plant/bench1/moving/command/result").empty();
    })) << listen.err();
    const QJsonObject tare = json(live.on("plant/bench1/still/command/result").back().payload);
    EXPECT_EQ(tare["command"], "tare");
    EXPECT_EQ(tare["status"], "done") << live.on("plant/bench1/still/command/result").back().payload;
    EXPECT_EQ(tare["detail"], "tare taken: 2.00 kg");
    EXPECT_EQ(tare["tare_value"], 2);
    EXPECT_EQ(tare["origin"], "mqtt");
    EXPECT_EQ(tare["port"], "still");
    const QJsonObject zero = json(live.on("plant/bench1/moving/command/result").back().payload);
    EXPECT_EQ(zero["status"], "refused");
    EXPECT_EQ(zero["reason"], "in_motion");
    EXPECT_EQ(zero["motion"], true);
    EXPECT_FALSE(live.on("plant/bench1/still/command/result").back().retained);
    EXPECT_EQ(lettersReceived(*still), std::vector<std::string>{"T"});
    EXPECT_EQ(lettersReceived(*moving), std::vector<std::string>{"Z"});

    // Standard output says each step, sent before judged, beside the records.
    ASSERT_TRUE(waitFor([&] { return commandEvents(listen).size() >= 5; }));
    std::map<std::string, std::vector<std::string>> steps;
    for (const QJsonObject& e : commandEvents(listen))
        steps[e["port"].toString().toStdString()].push_back(e["status"].toString().toStdString());
    EXPECT_EQ(steps["still"], (std::vector<std::string>{"refused", "sent", "done"}));
    EXPECT_EQ(steps["moving"], (std::vector<std::string>{"sent", "refused"}));

    // Four buttons a port, pressing each publishes its name on the port's command topic.
    for (const std::string& name : {"tare", "zero", "clear", "print"}) {
        const auto config = live.on("homeassistant/button/p03-bench1-still/" + name + "/config");
        ASSERT_EQ(config.size(), 1u) << name;
        const QJsonObject button = json(config.back().payload);
        EXPECT_EQ(button["command_topic"], "plant/bench1/still/command");
        EXPECT_EQ(button["payload_press"], QString::fromStdString(name));
        EXPECT_EQ(button["availability_topic"], "plant/bench1/still/status");
        EXPECT_FALSE(button.contains("state_topic"));
    }
    EXPECT_EQ(lettersReceived(*still), std::vector<std::string>{"T"});
}

// Without --commands a command on the topic reaches no scale: it is refused, on the result topic
// and in the records, and discovery takes away the buttons an earlier run announced.
TEST_F(ListenMqtt, WithoutCommandsACommandIsRefusedAndSaid)
{
    MqttBroker broker;
    ASSERT_TRUE(broker.running()) << broker.error().toStdString();
    MqttSubscriber live(broker, {"-t", "plant/#"});
    ASSERT_TRUE(live.waitSubscribed()) << live.err().toStdString();
    auto sim = simulate("scale", {"--dialect", "standard", "--events"});
    const std::string button = "homeassistant/button/p03-bench1-scale/tare/config";
    publish(broker, button, "{\"name\":\"Tare\"}", true);
    P03 listen({"listen", "--port", path("scale") + "=scale", "--dialect", "standard", "--mqtt", broker.url("plant"),
                "--mqtt-gateway", "bench1", "--mqtt-discovery", "homeassistant"});
    ASSERT_TRUE(live.waitFor([&](const auto&) { return !live.on("plant/bench1/scale/reading").empty(); }))
        << listen.err();
    publish(broker, "plant/bench1/scale/command", "tara");
    ASSERT_TRUE(live.waitFor([&](const auto&) { return !live.on("plant/bench1/scale/command/result").empty(); }))
        << listen.err();
    const QJsonObject refused = json(live.on("plant/bench1/scale/command/result").back().payload);
    EXPECT_EQ(refused["command"], "tare");
    EXPECT_EQ(refused["status"], "refused");
    EXPECT_EQ(refused["reason"], "disabled");
    // The plain listing says it in a line of its own.
    ASSERT_TRUE(waitFor([&] {
        for (const std::string& line : listen.lines())
            if (line.find("tare (mqtt): refused: commands are off") != std::string::npos)
                return true;
        return false;
    })) << listen.err();
    EXPECT_TRUE(lettersReceived(*sim).empty());
    MqttSubscriber late(broker, {"-t", "homeassistant/button/#"});
    ASSERT_TRUE(late.waitSubscribed());
    EXPECT_TRUE(late.on(button).empty()) << late.on(button).front().payload;
}
