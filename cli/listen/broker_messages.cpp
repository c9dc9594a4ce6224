/*
 * Builds the topic names, identifiers and JSON payloads that listen publishes, and parses the
 * credentials text, in functions that depend on their arguments alone. A device path or address is
 * reduced to one topic level; names made from such levels come back in DiscoveryNames, from which
 * the sensor and button builders fill one shared set of JSON fields. PublishQueue is the one part
 * that keeps state between calls: readings enter at the back, leave at the front and are counted
 * when dropped.
 */
#include "broker_messages.h"

#include "indicator_command.h"
#include "reading_record.h"

namespace p03 {

std::string brokerPortName(std::string_view text)
{
    constexpr std::string_view tcp = "tcp://";
    if (text.substr(0, tcp.size()) == tcp)
        text.remove_prefix(tcp.size());
    else if (const auto slash = text.find_last_of('/'); slash != std::string_view::npos)
        text.remove_prefix(slash + 1);
    return topicLevel(text);
}

std::string topicLevel(std::string_view text)
{
    std::string level(text);
    for (char& c : level) {
        if (c == '+' || c == '#' || c == '/')
            c = '_';
    }
    return level;
}

bool isGivenName(std::string_view name)
{
    if (name.empty() || name.size() > kMostNameCharacters)
        return false;
    // The ranges are spelled out and do not depend on the locale. The bytes of a multi-byte UTF-8
    // character fall outside them, so for an accepted name the size in bytes is also its number of
    // characters.
    for (char c : name) {
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.'
                             || c == '_' || c == '-';
        if (!allowed)
            return false;
    }
    return true;
}

std::string brokerRunId(std::chrono::system_clock::time_point start, long long processId)
{
    // The resize below cuts exactly six characters, so it relies on rfc3339 ending the text with a
    // numeric offset and not with a Z of its own.
    std::string utc = rfc3339(start, 0);
    // "+00:00" said the way a UTC time usually is.
    utc.resize(utc.size() - 6);
    return utc + "Z-" + std::to_string(processId);
}

const char* portStateName(PortState state)
{
    // Without a default label, compilers that warn about unhandled enumerators can point here when
    // PortState grows. The return after the switch serves a value outside the enumerators.
    switch (state) {
    case PortState::Online: return "online";
    case PortState::Stale: return "stale";
    case PortState::Lost: return "lost";
    case PortState::Offline: return "offline";
    }
    return "offline";
}

std::string discoveryId(std::string_view text)
{
    std::string id(text);
    // Narrower than isGivenName: a dot is fine in a port's name but not here, so p03-lab-scale.1
    // becomes p03-lab-scale_1. Bytes are replaced in place and the length stays.
    for (char& c : id) {
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'
                             || c == '-';
        if (!allowed)
            c = '_';
    }
    return id;
}

namespace {

// What both entities share: where their state and availability come from, and the device.
// A button has no state: it only publishes.
std::string commonFields(const DiscoveryNames& n, const std::string& object, bool withState = true)
{
    // The result is a run of members without braces and without a comma at either end. Callers put
    // it between their own members, and what they append afterwards starts with a comma.
    std::string s;
    s += "\"unique_id\":" + jsonText(n.nodeId + "_" + object);
    if (withState)
        s += ",\"state_topic\":" + jsonText(n.portTopic + "/reading");
    s += ",\"availability_topic\":" + jsonText(n.portTopic + "/status");
    // The status says more than online and offline: a stale or lost scale is no source of readings
    // either, and a payload that is neither would leave the entity as it was.
    s += ",\"availability_template\":\"{{ 'online' if value == 'online' else 'offline' }}\"";
    s += ",\"payload_available\":\"online\",\"payload_not_available\":\"offline\"";
    s += ",\"device\":{\"identifiers\":[" + jsonText(n.nodeId) + "],\"name\":"
         + jsonText("Scale " + n.gateway + "/" + n.portName) + ",\"model\":\"p03 listen\",\"sw_version\":"
         + jsonText(n.version) + "}";
    return s;
}

}  // namespace

std::array<DiscoveryMessage, 2> discoveryMessages(const DiscoveryNames& n, std::optional<Unit> unit)
{
    std::string weight = "{\"name\":\"Weight\"," + commonFields(n, "weight");
    // An overload's value is null, which renders None: Home Assistant makes a numeric sensor's
    // state unknown then, where an empty text would leave the last weight standing.
    weight += ",\"value_template\":\"{{ value_json.value }}\"";
    // Without a unit, both the unit and the device class are left out; the class is added only
    // next to a unit.
    if (unit) {
        weight += ",\"unit_of_measurement\":" + jsonText(unitName(*unit));
        // Home Assistant's weight class has no tonnes: a scale in t is a plain measurement there.
        if (*unit != Unit::T)
            weight += ",\"device_class\":\"weight\"";
    }
    weight += ",\"state_class\":\"measurement\"}";

    std::string stable = "{\"name\":\"Stable\"," + commonFields(n, "stable");
    stable += ",\"value_template\":\"{{ 'ON' if value_json.stable else 'OFF' }}\"";
    stable += ",\"payload_on\":\"ON\",\"payload_off\":\"OFF\"}";

    const std::string node = "/" + n.nodeId + "/";
    return {DiscoveryMessage{n.discoveryPrefix + "/sensor" + node + "weight/config", std::move(weight)},
            DiscoveryMessage{n.discoveryPrefix + "/binary_sensor" + node + "stable/config", std::move(stable)}};
}

std::array<DiscoveryMessage, 4> discoveryButtons(const DiscoveryNames& n, bool on)
{
    // The titles pair by index with the first four entries of kIndicatorCommandKinds, so a change
    // of order there has to be made here too.
    constexpr const char* kTitles[] = {"Tare", "Zero", "Clear tare", "Print"};
    std::array<DiscoveryMessage, 4> buttons;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        const std::string name = commandName(kIndicatorCommandKinds[i]);
        buttons[i].topic = n.discoveryPrefix + "/button/" + n.nodeId + "/" + name + "/config";
        // The topic is already set at this point, and the payload stays empty, which is what
        // removes a retained message.
        if (!on)
            continue;
        std::string& b = buttons[i].payload;
        b = "{\"name\":" + jsonText(kTitles[i]) + "," + commonFields(n, name, false);
        b += ",\"command_topic\":" + jsonText(n.portTopic + "/command");
        b += ",\"payload_press\":" + jsonText(name) + ",\"qos\":1,\"retain\":false}";
    }
    return buttons;
}

std::variant<BrokerAuth, std::string> parseBrokerAuth(std::string_view text)
{
    std::string lines[2];
    // Counts lines, not line ends: "anna\n" gives 1 and no password, while "anna\n\n" gives 2 and
    // a password that is present but empty.
    int count = 0;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // Blank lines after the second are let through, so extra line ends at the end of the file
        // do no harm.
        if (count >= 2 && !line.empty())
            return std::string("more than two lines: the user name on the first, the password on the second");
        if (count < 2)
            lines[count] = std::string(line);
        ++count;
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    if (count == 0 || lines[0].empty())
        return std::string("no user name on its first line");
    BrokerAuth auth;
    auth.user = lines[0];
    auth.hasPassword = count >= 2;
    auth.password = lines[1];
    return auth;
}

bool PublishQueue::push(std::string payload)
{
    bool kept = true;
    // The test for an empty queue comes first so that pop_front never runs on an empty deque. With
    // a capacity of 0 the newest payload is therefore still held, and the next push replaces it.
    if (!m_items.empty() && m_items.size() >= m_capacity) {
        m_items.pop_front();
        ++m_dropped;
        kept = false;
    }
    m_items.push_back(std::move(payload));
    return kept;
}

}  // namespace p03
