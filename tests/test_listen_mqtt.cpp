// p03 listen publishing to a broker, as processes against a real mosquitto of the test's own
// (started on a free port of 127.0.0.1 and stopped), fed by p03 simulate: the records, their seq
// and the retained latest, the status and its last will, Home Assistant's discovery, the filters,
// a broker restarted five times while a scale sends, the bounded queue, passwords and TLS.
#include "mqtt_broker.h"
#include "p03_process.h"
#include "wait_for.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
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

// GoogleTest builds a new fixture for each test, so every test has a folder of its own and names
// such as "scale" can be used again. The processes are locals of the test body and are destroyed
// before the folder is.
class ListenMqtt : public ::testing::Test {
protected:
    // simulate on a pty of its own in the test's folder, once it is ready.
    std::unique_ptr<P03> simulate(const QString& name, const QStringList& options = {"--checksum"})
    {
        // The options follow the fixed arguments and replace the default list, so a caller with
        // options of its own must repeat --checksum if it wants it. The rate of 20 a second is
        // what the waits and counts in the tests are reckoned from: 200 readings are about ten
        // seconds.
        auto sim = std::make_unique<P03>(QStringList{"simulate", "--pty", path(name), "--rate", "20"} + options);
        // The first line of output is taken as the sign that the pty is there to open. This is
        // EXPECT since ASSERT returns without a value, which a function returning a pointer cannot
        // do.
        EXPECT_TRUE(sim->waitLines(1)) << sim->err();
        return sim;
    }
    QString path(const QString& name) const { return m_dir.filePath(name); }
    QString authFile(const QString& name, const QByteArray& text, QFile::Permissions mode)
    {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        // Closing writes out what is buffered, so a listen started next reads the whole file.
        file.close();
        // The mode a new file gets depends on the umask, so it is set outright: the password test
        // turns on whether the group and others can read the file.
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

TEST_F(ListenMqtt, EachRecordGoesWithItsSeqBesideStandardOutputAndTheLatestStaysRetained)
{
    MqttBroker broker;
    ASSERT_TRUE(broker.running()) << broker.error().toStdString();
    // Subscribed before listen starts: a subscriber that came later would get only the retained
    // latest reading, not all five.
    MqttSubscriber live(broker, {"-t", "plant/#"});
    ASSERT_TRUE(live.waitSubscribed()) << live.err().toStdString();
    auto sim = simulate("scale");

    P03 listen({"listen", "--port", path("scale"), "--json", "--count", "5", "--mqtt", broker.url("plant")});
    ASSERT_EQ(listen.finish(), 0) << listen.err();
    ASSERT_EQ(listen.lines().size(), 5u);
    // Waits for the closing "offline" as well as the fifth reading, as they come on different
    // topics. Only then is the list of statuses complete enough for its size to be checked below.
    ASSERT_TRUE(live.waitFor([&](const auto&) {
        const auto status = live.on("plant/scale/status");
        return live.on("plant/scale/reading").size() >= 5 && !status.empty() && status.back().payload == "offline";
    })) << live.err().toStdString();

    // The object --json prints, with seq from 1 before its closing brace, in order.
    const auto readings = live.on("plant/scale/reading");
    ASSERT_EQ(readings.size(), 5u);
    for (std::size_t i = 0; i < readings.size(); ++i) {
        const std::string& printed = listen.lines()[i];
        // The printed line loses its last character, the closing brace, and gets the seq and a new
        // brace: {"a":1} as the first record is expected as {"a":1,"seq":1}. Index 0 is seq 1.
        EXPECT_EQ(readings[i].payload, printed.substr(0, printed.size() - 1) + ",\"seq\":" + std::to_string(i + 1) + "}");
    }
    const auto status = live.on("plant/scale/status");
    ASSERT_EQ(status.size(), 2u);
    EXPECT_EQ(status.front().payload, "online");
    EXPECT_NE(listen.err().find("broker: readings 5, sent 5, dropped 0"), std::string::npos) << listen.err();

    // A dashboard that comes later: the latest reading and the status, retained.
    MqttSubscriber late(broker, {"-t", "plant/#"});
    // listen has already exited, so whatever arrives here was kept by the broker. A broker keeps
    // one retained message per topic, which is why front() is the latest.
    ASSERT_TRUE(late.waitFor([&](const auto&) {
        return !late.on("plant/scale/reading").empty() && !late.on("plant/scale/status").empty();
    }));
    EXPECT_TRUE(late.on("plant/scale/reading").front().retained);
    EXPECT_EQ(late.on("plant/scale/reading").front().payload, readings.back().payload);
    EXPECT_TRUE(late.on("plant/scale/status").front().retained);
    EXPECT_EQ(late.on("plant/scale/status").front().payload, "offline");

    // --quiet: the broker alone.
    P03 quiet({"listen", "--port", path("scale"), "--json", "--count", "3", "--mqtt", broker.url("plant/quiet"), "--quiet"});
    // A second run of listen numbers its records from 1 again. Its longer prefix still falls under
    // the plant/# of the first subscriber, but on a topic apart from the five readings before.
    EXPECT_EQ(quiet.finish(), 0) << quiet.err();
    EXPECT_TRUE(quiet.lines().empty());
    EXPECT_TRUE(live.waitFor([&](const auto&) { return live.on("plant/quiet/scale/reading").size() == 3; }));
    EXPECT_EQ(seqs(live.on("plant/quiet/scale/reading")), (std::vector<qint64>{1, 2, 3}));
}

TEST_F(ListenMqtt, TheFiltersApplyToWhatIsPublished)
{
    MqttBroker broker;
    ASSERT_TRUE(broker.running()) << broker.error().toStdString();
    MqttSubscriber live(broker, {"-t", "plant/+/reading"});
    ASSERT_TRUE(live.waitSubscribed()) << live.err().toStdString();
    auto sim = simulate("scale");  // the same weight in every frame

    // No --count here: with --changes only one record is expected, so listen runs until the SIGINT
    // below.
    P03 listen({"listen", "--port", path("scale"), "--json", "--changes", "--mqtt", broker.url("plant"), "--quiet"});
    ASSERT_TRUE(live.waitFor([&](const auto&) { return !live.on("plant/scale/reading").empty(); }));
    // Twenty frames later the weight has not changed: still one record, on the broker as on stdout.
    const auto framesRead = [&] {
        // Standard error gathers one count for each signal sent, so the highest number is the
        // current one: after "frames 8" and "frames 13" this gives 13. With no count printed yet
        // it gives 0, and the wait goes on.
        const QRegularExpression frames("frames ([0-9]+)");
        int most = 0;
        for (auto it = frames.globalMatch(QString::fromStdString(listen.err())); it.hasNext();)
            most = std::max(most, it.next().captured(1).toInt());
        return most;
    };
    // Each try asks for the counts, pauses and then reads them. The inner waitFor has a condition
    // that is never true, so it is simply a pause of 200 ms, which gives listen time to answer.
    // Twenty frames take about a second at this rate; the 15 seconds are room for a slow machine.
    ASSERT_TRUE(waitFor([&] {
        listen.signal(SIGUSR1);  // the counts, now
        waitFor([] { return false; }, 200);
        return framesRead() >= 20;
    }, 15000)) << listen.err();
    listen.signal(SIGINT);
    EXPECT_EQ(listen.finish(), 0);
    live.messages();
    // The list must be exactly one 1: the frames held back by the filter are not published.
    EXPECT_EQ(seqs(live.on("plant/scale/reading")), (std::vector<qint64>{1}));
    EXPECT_NE(listen.err().find("broker: readings 1, sent 1, dropped 0"), std::string::npos) << listen.err();
}

TEST_F(ListenMqtt, DiscoveryConfiguresAWeightAndAStableSensorAndTheLastWillSaysOffline)
{
    MqttBroker broker;
    ASSERT_TRUE(broker.running()) << broker.error().toStdString();
    // Only the statuses are asked for under plant/, not the readings, so that the messages a later
    // subscriber gets can be counted.
    MqttSubscriber live(broker, {"-t", "homeassistant/#", "-t", "plant/+/status"});
    ASSERT_TRUE(live.waitSubscribed()) << live.err().toStdString();
    auto classic = simulate("classic");
    // Pounds here against the default of the other scale, so that a unit taken from the wrong
    // port, or a fixed one, would show.
    auto standard = simulate("standard", {"--dialect", "standard", "--unit", "lb", "--checksum"});

    P03 listen({"listen", "--port", path("classic"), "--port", path("standard"), "--dialect", "auto", "--mqtt",
                broker.url("plant"), "--mqtt-id", "bench1", "--mqtt-discovery", "homeassistant", "--quiet"});
    // The key is the name of the pty, which is also the port's level in the topics:
    // plant/classic/status, or homeassistant/sensor/bench1-classic/weight/config.
    const std::map<std::string, std::string> units{{"classic", "kg"}, {"standard", "lb"}};
    const auto topic = [](const std::string& kind, const std::string& port, const std::string& object) {
        return "homeassistant/" + kind + "/bench1-" + port + "/" + object + "/config";
    };
    // All six topics must have something before the checks below, which call back() on each list:
    // on an empty one that is undefined.
    ASSERT_TRUE(live.waitFor([&](const auto&) {
        for (const auto& [port, unit] : units) {
            if (live.on(topic("sensor", port, "weight")).empty() || live.on(topic("binary_sensor", port, "stable")).empty()
                || live.on("plant/" + port + "/status").empty())
                return false;
        }
        return true;
    })) << listen.err();

    std::set<QString> uniqueIds;
    for (const auto& [port, unit] : units) {
        SCOPED_TRACE(port);
        const QString state = QString::fromStdString("plant/" + port + "/reading");
        const QString availability = QString::fromStdString("plant/" + port + "/status");
        const QJsonObject weight = json(live.on(topic("sensor", port, "weight")).back().payload);
        EXPECT_EQ(weight["state_topic"].toString(), state);
        EXPECT_EQ(weight["value_template"].toString(), "{{ value_json.value }}");
        EXPECT_EQ(weight["unit_of_measurement"].toString(), QString::fromStdString(unit));
        EXPECT_EQ(weight["device_class"].toString(), "weight");
        EXPECT_EQ(weight["state_class"].toString(), "measurement");
        const QJsonObject stable = json(live.on(topic("binary_sensor", port, "stable")).back().payload);
        EXPECT_EQ(stable["state_topic"].toString(), state);
        // The template has to give exactly the texts of payload_on and payload_off. A JSON true
        // put out as it is would be rendered as True, which matches neither.
        EXPECT_EQ(stable["value_template"].toString(), "{{ 'ON' if value_json.stable else 'OFF' }}");
        EXPECT_EQ(stable["payload_on"].toString(), "ON");
        EXPECT_EQ(stable["payload_off"].toString(), "OFF");
        for (const QJsonObject& entity : {weight, stable}) {
            EXPECT_EQ(entity["availability_topic"].toString(), availability);
            EXPECT_EQ(entity["payload_available"].toString(), "online");
            EXPECT_EQ(entity["payload_not_available"].toString(), "offline");
            // Both entities of a port name the same device, which is how Home Assistant puts them
            // together; the other port is a device of its own.
            EXPECT_EQ(entity["device"].toObject()["identifiers"].toArray().at(0).toString(),
                      QString::fromStdString("bench1-" + port));
            uniqueIds.insert(entity["unique_id"].toString());
        }
        EXPECT_EQ(live.on("plant/" + port + "/status").back().payload, "online");
    }
    // Two ports with two entities each. A unique_id used twice would fall together in the set and
    // leave fewer than four.
    EXPECT_EQ(uniqueIds.size(), 4u);

    // listen dies: the broker says offline for it, retained as online was, so that nothing sticks.
    listen.signal(SIGKILL);
    // SIGKILL cannot be caught, so listen has no chance to publish anything itself: the offline
    // must be the will the broker holds. The exit status is not checked, as a killed process has
    // no good one.
    listen.finish();
    ASSERT_TRUE(live.waitFor([&](const auto&) {
        return live.on("plant/classic/status").back().payload == "offline"
               && live.on("plant/standard/status").back().payload == "offline";
    })) << live.err().toStdString();
    MqttSubscriber late(broker, {"-t", "homeassistant/#", "-t", "plant/+/status"});
    // Six are the two configurations and one status for each of the two ports. The configurations
    // stay retained after listen is gone; only the statuses have changed.
    ASSERT_TRUE(late.waitFor([&](const auto& all) { return all.size() >= 6; }));
    for (const auto& m : late.messages()) {
        EXPECT_TRUE(m.retained) << m.topic;
        if (m.topic.ends_with("/status")) {
            EXPECT_EQ(m.payload, "offline") << m.topic;
        }
    }
}

// A scale at 20 Hz for a minute, the broker stopped and started again five times: a subscriber
// with a persistent session gets every seq; duplicates (QoS 1 sends again what the broker may
// have had) are counted and reported.
TEST_F(ListenMqtt, NothingIsLostAcrossFiveRestartsOfTheBroker)
{
    MqttBroker broker(withPersistence());
    ASSERT_TRUE(broker.running()) << broker.error().toStdString();
    // -c asks for a session that is kept and -i gives the fixed client id the broker knows it by.
    // With a new id at each connection, what was published while the subscriber was away would not
    // reach it.
    MqttSubscriber subscriber(broker, {"-c", "-i", "p03-test-subscriber", "-t", "plant/+/reading"});
    ASSERT_TRUE(subscriber.waitSubscribed()) << subscriber.err().toStdString();
    auto sim = simulate("scale");
    P03 listen({"listen", "--port", path("scale"), "--mqtt", broker.url("plant"), "--quiet"});
    const auto received = [&] { return subscriber.on("plant/scale/reading").size(); };

    for (int restart = 1; restart <= 5; ++restart) {
        SCOPED_TRACE(restart);
        // Ten seconds of readings, then the broker goes for a second and a half.
        const std::size_t before = received();
        // received() counts duplicates too, which is good enough to pace the rounds; the check on
        // seq comes at the end. The start is taken anew in each round, so every restart falls in
        // the middle of running traffic.
        ASSERT_TRUE(subscriber.waitFor([&](const auto&) { return received() >= before + 200; }, 60000))
            << listen.err();
        // SIGTERM lets mosquitto end in order and write its persistent state to disk, which the
        // next start reads.
        broker.stop(SIGTERM);
        // A pause, as the condition is never true. The scale goes on sending, so about thirty
        // readings have to wait in listen in each round.
        waitFor([] { return false; }, 1500);
        ASSERT_TRUE(broker.start()) << broker.error().toStdString();
    }
    const std::size_t before = received();
    // Ten seconds more after the last restart, so that the fifth reconnection is shown to carry
    // readings too before listen is stopped.
    ASSERT_TRUE(subscriber.waitFor([&](const auto&) { return received() >= before + 200; }, 60000)) << listen.err();
    listen.signal(SIGINT);
    ASSERT_EQ(listen.finish(), 0) << listen.err();

    // The "dropped 0" is part of the pattern: a run that dropped anything does not match and fails
    // just below.
    const QRegularExpression readings("broker: readings ([0-9]+), sent ([0-9]+), dropped 0");
    const auto match = readings.match(QString::fromStdString(listen.err()));
    ASSERT_TRUE(match.hasMatch()) << listen.err();
    const qint64 total = match.captured(1).toLongLong();
    EXPECT_EQ(match.captured(2).toLongLong(), total);
    // Waits on distinct seqs, not on messages: with duplicates the number of messages could reach
    // the total while some seq was still on its way.
    ASSERT_TRUE(subscriber.waitFor([&](const auto&) {
        const auto got = seqs(subscriber.on("plant/scale/reading"));
        return std::set<qint64>(got.begin(), got.end()).size() >= static_cast<std::size_t>(total);
    }, 30000));

    const auto got = seqs(subscriber.on("plant/scale/reading"));
    std::set<qint64> unique;
    std::vector<qint64> firsts;  // each seq where it first came
    // insert() says whether the seq is new. From 1, 2, 3, 2, 3, 4 the firsts are 1, 2, 3, 4 and
    // the duplicates 6 - 4 = 2. A seq that first came after a later one would stand out of order
    // in firsts and fail the comparison.
    for (qint64 s : got) {
        if (unique.insert(s).second)
            firsts.push_back(s);
    }
    std::vector<qint64> all(static_cast<std::size_t>(total));
    for (qint64 i = 0; i < total; ++i)
        all[static_cast<std::size_t>(i)] = i + 1;
    EXPECT_EQ(firsts, all) << "every seq from 1, each first seen in order";
    const std::size_t duplicates = got.size() - unique.size();
    // Goes into GoogleTest's XML report; the duplicates are recorded without a limit, since QoS 1
    // allows them.
    RecordProperty("readings", static_cast<int>(total));
    RecordProperty("duplicates", static_cast<int>(duplicates));
    std::printf("%lld readings over five restarts of the broker, all received; %zu duplicates\n",
                static_cast<long long>(total), duplicates);
    // Exactly one loss and one reconnection for each restart: listen must not repeat the message
    // for every failed attempt, nor lose the connection at other times.
    EXPECT_EQ(count(listen.err(), "the connection was lost; connecting again"), 5) << listen.err();
    EXPECT_EQ(count(listen.err(), ": connected again"), 5) << listen.err();
}

TEST_F(ListenMqtt, AFullQueueDropsTheOldestSaysSoAndTheLatestReachTheBroker)
{
    MqttBroker broker(withPersistence());
    ASSERT_TRUE(broker.running()) << broker.error().toStdString();
    MqttSubscriber subscriber(broker, {"-c", "-i", "p03-test-queue", "-t", "plant/+/reading"});
    ASSERT_TRUE(subscriber.waitSubscribed()) << subscriber.err().toStdString();
    // The order matters: the session is made while the broker runs, so that it keeps the readings
    // for this subscriber after the restart, and the broker is gone before listen first tries to
    // connect.
    broker.stop(SIGTERM);
    auto sim = simulate("scale");

    P03 listen({"listen", "--port", path("scale"), "--mqtt", broker.url("plant"), "--mqtt-queue", "5", "--quiet"});
    // A broker that is not there at the start does not end listen; it says so and goes on reading
    // the scale.
    ASSERT_TRUE(listen.waitErr("cannot connect to " + broker.url("plant").toStdString() + " (connection refused)"));
    // Five places fill in about a quarter of a second at 20 readings a second.
    ASSERT_TRUE(listen.waitErr("/scale: the broker's queue is full (5 readings): the oldest are dropped"))
        << listen.err();
    waitFor([] { return false; }, 1000);  // twenty readings more, of which the latest five wait
    ASSERT_TRUE(broker.start()) << broker.error().toStdString();
    ASSERT_TRUE(listen.waitErr(" readings were dropped while the broker's queue was full")) << listen.err();
    // Ten is more than the queue holds, so the five that waited and some published live afterwards
    // are both in the list, and the seam between them is checked.
    ASSERT_TRUE(subscriber.waitFor([&](const auto&) { return subscriber.on("plant/scale/reading").size() >= 10; }));
    listen.signal(SIGINT);
    ASSERT_EQ(listen.finish(), 0) << listen.err();

    const QRegularExpression dropped("scale: ([0-9]+) readings were dropped while");
    const auto said = dropped.match(QString::fromStdString(listen.err()));
    ASSERT_TRUE(said.hasMatch());
    const qint64 lost = said.captured(1).toLongLong();
    // The second of pause alone brings about twenty readings to a full queue, each pushing out an
    // older one; fifteen leaves room for the timing.
    EXPECT_GE(lost, 15);
    const auto got = seqs(subscriber.on("plant/scale/reading"));
    // What came first is what followed the readings dropped; nothing after is missing.
    EXPECT_EQ(got.front(), lost + 1);
    // With 22 dropped, the list must run 23, 24, 25 and so on. A step of exactly one allows
    // neither a gap nor a duplicate.
    for (std::size_t i = 1; i < got.size(); ++i)
        EXPECT_EQ(got[i], got[i - 1] + 1) << "at " << i;
    EXPECT_NE(listen.err().find("dropped " + std::to_string(lost)), std::string::npos) << listen.err();
}

TEST_F(ListenMqtt, APasswordFromAFileOnlyItsOwnerReadsAndARefusalIsOneLineAndExit1)
{
    MqttBroker::Options options;
    options.user = "scales";
    options.password = "s3cret line";
    MqttBroker broker(options);
    ASSERT_TRUE(broker.running()) << broker.error().toStdString();
    auto sim = simulate("scale");
    // The user is on the first line and the password on the second. The space in the password
    // shows that the line is taken whole.
    const QString right = authFile("right", "scales\ns3cret line\n", kOwnerOnly);
    const QString wrong = authFile("wrong", "scales\nguess\n", kOwnerOnly);
    // The same contents as the right file, so that only its mode can be the reason for the
    // refusal.
    const QString open = authFile("open", "scales\ns3cret line\n", kOwnerOnly | QFile::ReadGroup | QFile::ReadOther);

    MqttSubscriber live(broker, {"-t", "plant/#"});
    ASSERT_TRUE(live.waitSubscribed()) << live.err().toStdString();
    P03 good({"listen", "--port", path("scale"), "--mqtt", broker.url("plant"), "--mqtt-auth", right, "--count", "2",
              "--quiet"});
    EXPECT_EQ(good.finish(), 0) << good.err();
    EXPECT_TRUE(live.waitFor([&](const auto&) { return live.on("plant/scale/reading").size() == 2; }));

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
        // There is no --count, so listen can end only by giving up: one that kept trying after the
        // refusal would not exit with 1.
        P03 listen(QStringList{"listen", "--port", path("scale"), "--mqtt", broker.url("plant"), "--json"} + c.args);
        EXPECT_EQ(listen.finish(), 1);
        // The whole list is compared, so a second line, such as a retry or a warning, fails the
        // case as much as a wrong text does.
        EXPECT_EQ(errLines(listen.err()), std::vector<std::string>{c.line});
        // With --json and without --quiet a reading would be printed, so an empty output shows
        // that none was before the refusal.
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
    // Makes sure the url asks for TLS; otherwise the first run below could pass over a plain
    // connection.
    ASSERT_TRUE(broker.url("plant").startsWith("mqtts://"));

    P03 trusted({"listen", "--port", path("scale"), "--mqtt", broker.url("plant"), "--mqtt-cafile", broker.caFile(),
                 "--count", "2", "--quiet"});
    EXPECT_EQ(trusted.finish(), 0) << trusted.err();
    EXPECT_TRUE(live.waitFor([&](const auto&) { return live.on("plant/scale/reading").size() == 2; }));

    const QString other = broker.otherCaFile();
    P03 untrusted({"listen", "--port", path("scale"), "--mqtt", broker.url("plant"), "--mqtt-cafile", other});
    // A certificate that does not verify ends listen at once, unlike a refused connection, after
    // which it goes on trying.
    EXPECT_EQ(untrusted.finish(), 1);
    EXPECT_EQ(errLines(untrusted.err()),
              std::vector<std::string>{"p03 listen: " + broker.url("plant").toStdString()
                                       + ": TLS: certificate verify failed (the broker's certificate is not signed by "
                                         "--mqtt-cafile " + other.toStdString() + " for this host)"});
}
