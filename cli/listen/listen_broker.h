#pragma once

#include "broker_messages.h"
#include "indicator_command.h"
#include "mqtt_client.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QuitOnSignal;

// p03 listen --mqtt: each port's records published to a broker, QoS 1, each port on a connection
// of its own so that its status topic has a last will of its own.
namespace p03::cli {

class ListenOutput;
struct ListenSource;

// Readings of a port kept while the broker is away, unless --mqtt-queue says otherwise: ten
// minutes of a 20 Hz scale published frame by frame, about 7 MB of records.
inline constexpr std::size_t kDefaultBrokerQueue = 12000;

struct BrokerSettings {
    QString url;  // as given: what listen's messages name
    std::string host;
    int port = 1883;
    bool tls = false;
    std::string prefix;  // the topics' first levels
    std::string gateway; // the level after them: this listen's, so that two PCs never share a topic
    QString cafile;      // with tls; empty: the system's authorities
    QString authPath;    // empty: no user
    std::optional<BrokerAuth> auth;  // read from authPath by listen's runner
    std::string clientId;  // each port's client is CLIENTID-<port name>
    std::string discoveryPrefix;  // Home Assistant's; empty: no discovery
    std::size_t queue = kDefaultBrokerQueue;
    std::vector<std::string> portNames;  // the topic level of each of ListenOptions::ports, in their order
    std::string run;  // this start of listen's, in every record
    bool commands = false;  // --commands: discovery announces the buttons
};

// The level of a port's topics for a device or address as --port gives it, without a name.
std::string brokerPortNameOf(const QString& port);

// Every port's client subscribes to PREFIX/<gateway>/<port>/command, with --commands or without
// (a command refused is said, not dropped): what comes there is handed to listen by commandAsked.
class BrokerOutput : public QObject {
    Q_OBJECT
public:
    // ports: in the order of portNames.
    BrokerOutput(const BrokerSettings& settings, const std::vector<ListenSource>& ports, ListenOutput& output);
    ~BrokerOutput() override;

    // Starts every port's client, which goes on to connect; false once it has said why it cannot.
    bool start();
    // A record of a port (by its records' name) that passed the filters.
    void record(const QString& port, const Reading& reading, const std::string& time);
    // The port's state changed: its status topic says so.
    void portState(const QString& port, PortState state);
    // A command to the port's indicator: its outcome (not the step "sent") goes to
    // PREFIX/<gateway>/<port>/command/result, whoever asked for it.
    void command(const QString& port, const CommandEvent& event);
    // A weighing appended to the alibi log: PREFIX/<gateway>/alibi/last says its number and hash,
    // retained, so that a removal of the last records shows against what was published.
    void alibiAppended(std::int64_t number, const std::string& hash);
    // Listen ends: every port says offline, and what waits is delivered, for at most a few seconds
    // or until SIGINT or SIGTERM comes again; then the sessions end cleanly.
    void finish(QuitOnSignal& quit);
    // The broker refused this listen (its password, its certificate): listen ends with that alone.
    bool refusedUs() const { return m_refused; }
    // The broker acknowledged a message without taking it (an access rule denied it): exit status 1.
    bool refusedMessages() const { return !m_refusedTopics.empty(); }
    // One line per port for listen's counts.
    QStringList countLines() const;

signals:
    // A message on a port's command topic (port: its records' name). retained: the broker kept it
    // from before for every subscriber; queued: kept for listen's session while it was away.
    // Neither is a command of now.
    void commandAsked(const QString& port, const QByteArray& payload, bool retained, bool queued);

private:
    struct Port;
    void pump(Port& port);
    void connected(Port& port);
    void disconnected(const QString& reason, bool wasUp);
    void refused(const QString& reason, MqttClient::Refusal why);
    void publishRefused(Port& port, const QString& topic, int reasonCode);
    void publishState(Port& port);
    void publishAlibi();
    void announce(Port& port);
    bool drained() const;

    const BrokerSettings& m_settings;
    ListenOutput& m_output;
    std::vector<std::unique_ptr<Port>> m_ports;
    bool m_outageSaid = false;    // one line per outage, whatever the number of ports
    bool m_everConnected = false; // every port's client was connected at once, at least once
    bool m_refused = false;
    bool m_finishing = false;
    bool m_fallBackSaid = false;
    std::set<QString> m_refusedTopics;  // each said once
    std::string m_alibiTopic;
    std::string m_alibiLast;  // the payload last published there; empty: nothing appended yet
};

}  // namespace p03::cli
