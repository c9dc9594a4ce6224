#pragma once

#include "p03_dialect.h"
#include "reading.h"
#include "receive_logic.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

// What `p03 listen --mqtt` sends a broker, made without the broker: the name a port's topics
// carry, the record with its sequence number, Home Assistant's discovery configuration, the file
// of --mqtt-auth, and the bounded queue of readings that wait for the broker. Pure.
namespace p03 {

// The level of the topics that names a port: the device's file name (ttyUSB0, or the name of a
// /dev/serial/by-id/ link, which stays the adapter's), HOST:PORT of tcp://HOST:PORT. The two
// characters a topic cannot carry (+ and #) become _. Empty when nothing is left.
std::string brokerPortName(std::string_view deviceOrAddress);

// A record as --json writes it, with "seq" before its closing brace, without the line's end.
void appendBrokerJson(std::string& out, const DecodedBatch& batch, const Reading& reading, std::string_view port,
                      std::string_view time, std::uint64_t seq);

// The unit a dashboard shows for a port's readings: the standard frame's own, kg for a frame that
// names none (the classic frame).
Unit announcedUnit(const Reading& reading);

// The two entities Home Assistant makes of a port, each a retained message on its discovery topic:
// a weight sensor and a binary sensor "stable", both read from the retained latest reading and
// available while the port's status says online.
struct DiscoveryMessage {
    std::string topic;
    std::string payload;
};
struct DiscoveryNames {
    std::string discoveryPrefix;  // homeassistant
    std::string nodeId;           // the client's id, in the characters discovery allows
    std::string portTopic;        // PREFIX/<port name>
    std::string portName;
    std::string version;
};
std::array<DiscoveryMessage, 2> discoveryMessages(const DiscoveryNames& names, Unit unit);
// An id in the characters a discovery topic and a unique_id allow: A-Z, a-z, 0-9, _ and -.
std::string discoveryId(std::string_view text);

// The file of --mqtt-auth: the user name on its first line, the password on the second (a user
// without a password has one line). Line ends of either kind; nothing else may follow.
struct BrokerAuth {
    std::string user;
    std::string password;
    bool hasPassword = false;
};
std::variant<BrokerAuth, std::string> parseBrokerAuth(std::string_view text);

// The readings of one port that wait for the broker, oldest first, at most `capacity`: a reading
// beyond it drops the oldest, so that the latest state is the one that reaches the broker when it
// is back. Each reading keeps its sequence number, so a drop shows as a gap to the subscriber too.
class PublishQueue {
public:
    explicit PublishQueue(std::size_t capacity) : m_capacity(capacity) {}

    // False when the oldest reading had to go to make room.
    bool push(std::string payload);
    bool empty() const { return m_items.empty(); }
    std::size_t size() const { return m_items.size(); }
    std::size_t capacity() const { return m_capacity; }
    const std::string& front() const { return m_items.front(); }
    void pop() { m_items.pop_front(); }
    std::uint64_t dropped() const { return m_dropped; }

private:
    std::size_t m_capacity;
    std::deque<std::string> m_items;
    std::uint64_t m_dropped = 0;
};

}  // namespace p03
