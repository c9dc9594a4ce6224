#pragma once

#include "p03_dialect.h"
#include "reading.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

// What `p03 listen --mqtt` sends a broker, made without the broker: the names a port's topics
// carry, the port's status, Home Assistant's
// discovery configuration, the file of --mqtt-auth, and the bounded queue of readings that wait
// for the broker. Pure.
namespace p03 {

// The level of the topics that names a port nobody named: the device's file name (ttyUSB0, or the
// name of a /dev/serial/by-id/ link, which stays the adapter's), HOST:PORT of tcp://HOST:PORT. The
// characters a topic level cannot carry (+, # and /) become _, as they do in the host name that
// names the gateway by default. Empty when nothing is left.
std::string brokerPortName(std::string_view deviceOrAddress);
// Text made one topic level: +, # and / become _.
std::string topicLevel(std::string_view text);

// A name given to a port (--port DEVICE=NAME) or to the gateway (--mqtt-gateway): 1 to 64 ASCII
// letters, digits, '.', '_' or '-', so that it is one topic level, a JSON and CSV field and a line
// of the plain output as it stands.
inline constexpr std::size_t kMostNameCharacters = 64;
bool isGivenName(std::string_view name);

// What makes (run, seq) unique across starts of listen: the UTC time it started, to the
// millisecond, and its process id ("2026-12-15T21:04:10.117Z-4242").
std::string brokerRunId(std::chrono::system_clock::time_point start, long long processId);

// What a port's retained status topic says: online while frames come; stale once none came for
// --stale S; lost while the port is away and --reconnect waits for it; offline once listen reads it
// no more (its end, the broker's last will, a port that failed for good).
enum class PortState { Online, Stale, Lost, Offline };
const char* portStateName(PortState state);

// The two entities Home Assistant makes of a port, each a retained message on its discovery topic:
// a weight sensor and a binary sensor "stable", both read from the retained latest reading and
// available only while the port's status says online.
struct DiscoveryMessage {
    std::string topic;
    std::string payload;
};
struct DiscoveryNames {
    std::string discoveryPrefix;  // homeassistant
    std::string nodeId;           // p03-<gateway>-<port>, in the characters discovery allows
    std::string portTopic;        // PREFIX/<gateway>/<port>
    std::string gateway;
    std::string portName;
    std::string version;
};
// unit: the readings' unit; nothing when the frames name none, which is then announced as none.
std::array<DiscoveryMessage, 2> discoveryMessages(const DiscoveryNames& names, std::optional<Unit> unit);
// The four buttons Home Assistant makes of a port whose commands are on (tare, zero, clear, print),
// each pressing publishes its name to PREFIX/<gateway>/<port>/command; available as the sensors
// are. With on false, the same topics with empty payloads: retained, they take away the buttons
// an earlier run announced.
std::array<DiscoveryMessage, 4> discoveryButtons(const DiscoveryNames& names, bool on);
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
