// What p03 listen writes beside the records of its readings (test_reading_record): the records of
// a silent port, the plain output's header, counts, and what it sends a broker. Its filters are
// in test_listen_filters.
#include "broker_messages.h"
#include "listen_records.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

using namespace p03;
using namespace std::chrono;
using namespace std::string_literals;

namespace {


// Builds a UTC instant from calendar fields: sys_days counts from the epoch with no time zone, and
// the clock fields are added as durations. Nothing is range-checked, so an hh of 25 would run into
// the next day.
system_clock::time_point at(int y, unsigned m, unsigned d, int hh, int mm, int ss, int ms)
{
    return sys_days{year{y} / month{m} / day{d}} + hours{hh} + minutes{mm} + seconds{ss} + milliseconds{ms};
}

}  // namespace

TEST(ListenRecords, StaleRecords)
{
    // One string takes both records, so the comparison also shows that a call adds to what is
    // there and ends its record with a line feed.
    std::string out;
    appendStaleJson(out, "tcp://10.0.0.7:4001", "2026-12-15T17:40:01.123-03:00", true);
    appendStaleJson(out, "/dev/ttyUSB0", "2026-12-15T17:40:09.000-03:00", false);
    EXPECT_EQ(out, R"({"port":"tcp://10.0.0.7:4001","time":"2026-12-15T17:40:01.123-03:00","stale":true})"
                   "\n"
                   R"({"port":"/dev/ttyUSB0","time":"2026-12-15T17:40:09.000-03:00","stale":false})"
                   "\n");
}

TEST(ListenRecords, PlainHeaderAndCounts)
{
    // Either argument may be empty. The space stands between time and port only when both are
    // given, so a lone value has no stray blank.
    std::string out;
    appendPlainHeader(out, "2026-12-15T17:40:01.123-03:00", "");
    appendPlainHeader(out, "", "/dev/ttyUSB1");
    appendPlainHeader(out, "2026-12-15T17:40:01.123-03:00", "/dev/ttyUSB1");
    EXPECT_EQ(out, "2026-12-15T17:40:01.123-03:00\n/dev/ttyUSB1\n2026-12-15T17:40:01.123-03:00 /dev/ttyUSB1\n");
    // The six counts are given by position and are all different, so two fields swapped in the
    // text would fail here.
    EXPECT_EQ(countsText({120, 1, 2, 37, 3, 4}),
              "frames 120, bad checksum 1, failed batches 2, bytes skipped 37, reconnects 3, stale periods 4");
}

TEST(BrokerMessages, APortsNameInItsTopics)
{
    const struct {
        const char* given;
        const char* name;
    } cases[] = {
        {"/dev/ttyUSB0", "ttyUSB0"},
        {"/dev/serial/by-id/usb-USB_Serial_A50285BI-if00-port0", "usb-USB_Serial_A50285BI-if00-port0"},
        {"tcp://10.0.0.7:4001", "10.0.0.7:4001"},
        {"tcp://[::1]:4002", "[::1]:4002"},
        {"/tmp/scale+1#b", "scale_1_b"},  // what a topic cannot carry
        {"relative", "relative"},
        {"/dev/", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(brokerPortName(c.given), c.name) << c.given;
    // Replacement is one for one: the plus, the slash and the hash each become an underscore, so
    // the result keeps the length of the input.
    EXPECT_EQ(topicLevel("pc+1/#"), "pc_1__");

    // What --port DEVICE=NAME and --mqtt-gateway take as a name.
    for (const char* name : {"scale1", "Line-3.in_A", "a", "0123456789012345678901234567890123456789012345678901234567890123"})
        EXPECT_TRUE(isGivenName(name)) << name;
    // The accepted list ends with a name of 64 characters and this one with 65, which fixes the
    // limit. The literal with \xc3\xa7 is split because a hex escape would otherwise take the
    // following "a" as another digit.
    for (const char* name : {"", "scale 1", "a/b", "a+b", "#", "balan\xc3\xa7" "a", "x=y", "a\tb",
                             "01234567890123456789012345678901234567890123456789012345678901234"})
        EXPECT_FALSE(isGivenName(name)) << name;
}

// The record itself is the one every output writes (test_reading_record); its run is listen's.
TEST(BrokerMessages, TheRunOfAStartOfListen)
{
    // The start in UTC to the millisecond, and the process: two starts never share it.
    EXPECT_EQ(brokerRunId(at(2026, 12, 15, 21, 4, 10, 117) + microseconds(900), 4242), "2026-12-15T21:04:10.117Z-4242");
    // Both runs start at the same millisecond, so only the process number can tell them apart. In
    // the check before, the extra 900 microseconds are cut and not rounded: 117.9 ms stays .117.
    EXPECT_NE(brokerRunId(at(2026, 12, 15, 21, 4, 10, 117), 4242), brokerRunId(at(2026, 12, 15, 21, 4, 10, 117), 4243));
}

TEST(BrokerMessages, DiscoveryOfAWeightAndAStableSensor)
{
    // By position: the first topic level, the id used in the config topics and unique ids, the
    // root of the state and availability topics, the two halves of the device name, and the
    // software version.
    const DiscoveryNames names{"homeassistant", "p03-pc1-ttyUSB0", "plant/pc1/ttyUSB0", "pc1", "ttyUSB0", "1.0"};
    const std::optional<Unit> units[] = {Unit::Kg, Unit::Lb, Unit::G, Unit::Oz, Unit::T, std::nullopt};
    for (const std::optional<Unit> unit : units) {
        SCOPED_TRACE(unit ? unitName(*unit) : "no unit");
        // The order is fixed: the weight sensor comes first, the stable sensor second.
        const auto messages = discoveryMessages(names, unit);
        EXPECT_EQ(messages[0].topic, "homeassistant/sensor/p03-pc1-ttyUSB0/weight/config");
        EXPECT_EQ(messages[1].topic, "homeassistant/binary_sensor/p03-pc1-ttyUSB0/stable/config");
        QJsonParseError error{};
        // Parsing bad JSON yields an empty object, so the error is asserted before any key is
        // read; otherwise the failures would look like missing keys.
        const QJsonObject weight = QJsonDocument::fromJson(QByteArray::fromStdString(messages[0].payload), &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError) << messages[0].payload;
        const QJsonObject stable = QJsonDocument::fromJson(QByteArray::fromStdString(messages[1].payload), &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError) << messages[1].payload;
        // No unit is announced as none: no kg for frames that never said kg.
        EXPECT_EQ(weight.contains("unit_of_measurement"), unit.has_value());
        // A missing key reads as an empty string, the same as a key holding one. That is why
        // contains is checked as well.
        EXPECT_EQ(weight["unit_of_measurement"].toString().toStdString(), unit ? unitName(*unit) : "");
        // Home Assistant's weight class has no tonnes, and wants a unit.
        EXPECT_EQ(weight["device_class"].toString(), unit && unit != Unit::T ? "weight" : "");
        EXPECT_EQ(weight["state_class"].toString(), "measurement");
        EXPECT_EQ(weight["unique_id"].toString(), "p03-pc1-ttyUSB0_weight");
        EXPECT_EQ(stable["unique_id"].toString(), "p03-pc1-ttyUSB0_stable");
        for (const QJsonObject& entity : {weight, stable}) {
            EXPECT_EQ(entity["state_topic"].toString(), "plant/pc1/ttyUSB0/reading");
            EXPECT_EQ(entity["availability_topic"].toString(), "plant/pc1/ttyUSB0/status");
            // Available only while online: stale and lost are as unavailable as offline.
            EXPECT_EQ(entity["availability_template"].toString(), "{{ 'online' if value == 'online' else 'offline' }}");
            EXPECT_EQ(entity["device"].toObject()["name"].toString(), "Scale pc1/ttyUSB0");
            EXPECT_EQ(entity["device"].toObject()["sw_version"].toString(), "1.0");
        }
    }
    // The hyphen is kept, while space, dot, slash and colon each become an underscore. A dot is
    // fine in a given name but not here.
    EXPECT_EQ(discoveryId("p03-pc 1.plant/tty:USB0"), "p03-pc_1_plant_tty_USB0");
}

TEST(BrokerMessages, TheFileOfMqttAuth)
{
    const struct {
        const char* name;
        std::string text;
        const char* user;
        const char* password;  // nullptr: none
        // nullptr: the text parses, and user and password are compared.
        const char* error;
    } cases[] = {
        {"two lines", "scales\ns3cret\n", "scales", "s3cret", nullptr},
        {"no final line end", "scales\ns3cret", "scales", "s3cret", nullptr},
        {"CR LF", "scales\r\ns3 cret:x\r\n", "scales", "s3 cret:x", nullptr},
        {"an empty password", "scales\n\n", "scales", "", nullptr},
        {"a user alone", "scales\n", "scales", nullptr, nullptr},
        {"empty lines after", "scales\npw\n\n\n", "scales", "pw", nullptr},
        {"empty", "", nullptr, nullptr, "no user name on its first line"},
        {"no user", "\npw\n", nullptr, nullptr, "no user name on its first line"},
        {"a third line", "scales\npw\nmore\n", nullptr, nullptr,
         "more than two lines: the user name on the first, the password on the second"},
        {"a line after an empty one", "scales\npw\n\nmore\n", nullptr, nullptr,
         "more than two lines: the user name on the first, the password on the second"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = parseBrokerAuth(c.text);
        if (c.error) {
            ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
            EXPECT_EQ(std::get<std::string>(parsed), c.error);
            // The variant holds the message here, and std::get for BrokerAuth would throw.
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<BrokerAuth>(parsed));
        const BrokerAuth& auth = std::get<BrokerAuth>(parsed);
        EXPECT_EQ(auth.user, c.user);
        // Tells an empty password from none: "scales\n\n" has one of zero length, "scales\n" has
        // no password at all.
        EXPECT_EQ(auth.hasPassword, c.password != nullptr);
        // Without this guard a null pointer would be compared with a string, which is undefined
        // behaviour.
        if (c.password) {
            EXPECT_EQ(auth.password, c.password);
        }
    }
}

TEST(BrokerMessages, AFullQueueDropsTheOldest)
{
    PublishQueue queue(3);
    for (const char* reading : {"1", "2", "3"})
        EXPECT_TRUE(queue.push(reading));
    // False does not mean refused: the new reading goes in and the oldest goes out. With room for
    // three, "4" pushes out "1" and "5" pushes out "2", hence two dropped and 3, 4, 5 left.
    EXPECT_FALSE(queue.push("4"));
    EXPECT_FALSE(queue.push("5"));
    EXPECT_EQ(queue.dropped(), 2u);
    std::vector<std::string> left;
    // front is copied into the vector before pop removes it, so the order of the list is the order
    // of sending.
    for (; !queue.empty(); queue.pop())
        left.push_back(queue.front());
    EXPECT_EQ(left, (std::vector<std::string>{"3", "4", "5"}));
    // Once drained, the queue has room again and push reports no loss.
    EXPECT_TRUE(queue.push("6"));
}
