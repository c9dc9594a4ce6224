/*
 * Publishes each port's readings, status, discovery configuration and command results over an MQTT
 * connection of its own. A reading becomes JSON in record(), waits in the port's PublishQueue and
 * is handed to the client by pump(), which runs again on each new reading, connection and reported
 * acknowledgement. Client signals arrive queued, so the state of the ports and the flags is
 * changed in this object's thread without locks. start() follows construction; finish() comes last
 * and waits for a bounded time. Once m_refused is set, readings, results and states are no longer
 * published.
 */
#include "listen_broker.h"

#include "CommPortDriver.h"
#include "listen_command.h"
#include "listen_port.h"
#include "quit_on_signal.h"
#include "reading_record.h"
#include "tcp_source.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace p03::cli {

namespace {

// How long an ending listen waits for the broker to take what waits.
constexpr int kFinishWaitMs = 5000;

}  // namespace

std::string brokerPortNameOf(const QString& port)
{
    return brokerPortName((TcpSource::isTcpAddress(port) ? port : CommPortDriver::devicePath(port)).toStdString());
}

// Everything kept for one port and its connection. Ports are held by unique_ptr, so their
// addresses stay the same while m_ports grows; the slots connected in the constructor rely on
// that.
struct BrokerOutput::Port {
    QString given;     // the name of its records
    QString label;     // the device as given: listen's messages name it so
    std::string name;  // its topic level
    std::string topic;  // PREFIX/<gateway>/<port name>
    std::string readingTopic;
    std::string statusTopic;
    std::string commandTopic, resultTopic;
    std::unique_ptr<MqttClient> client;
    PublishQueue queue;
    // Raised before the reading enters the queue, so seq equals sent plus dropped plus what is
    // still queued.
    std::uint64_t seq = 0;
    std::uint64_t sent = 0;     // readings handed to the library
    std::uint64_t refused = 0;  // readings the broker acknowledged without taking them
    PortState state = PortState::Online;
    // The unit of the last frame that was read right, which discovery announces (nothing: none).
    std::optional<Unit> unit;
    // Tells "no good frame yet" from "good frames that name no unit"; unit is empty in both cases,
    // but discovery waits only in the first.
    bool unitKnown = false;
    // Cleared by a new connection and by a change of unit, either of which makes the next pump()
    // announce again.
    bool announced = false;    // in this connection
    bool offlineSaid = false;
    std::uint64_t droppedBefore = 0;  // when the queue last began to overflow
    bool overflowing = false;

    explicit Port(std::size_t capacity) : queue(capacity) {}
};

// settings is kept by reference, so it must outlive this object. Its portNames needs an entry for
// each element of ports, as the two are read by the same index.
BrokerOutput::BrokerOutput(const BrokerSettings& settings, const std::vector<ListenSource>& ports, ListenOutput& output)
    : m_settings(settings)
    , m_output(output)
    , m_alibiTopic(settings.prefix + "/" + settings.gateway + "/alibi/last")
{
    for (std::size_t i = 0; i < ports.size(); ++i) {
        auto port = std::make_unique<Port>(settings.queue);
        port->given = ports[i].recordName();
        port->label = ports[i].device;
        port->name = settings.portNames[i];
        port->topic = settings.prefix + "/" + settings.gateway + "/" + port->name;
        port->readingTopic = port->topic + "/reading";
        port->statusTopic = port->topic + "/status";
        port->commandTopic = port->topic + "/command";
        port->resultTopic = port->commandTopic + "/result";
        MqttClient::Settings s;
        s.host = settings.host;
        s.port = settings.port;
        s.tls = settings.tls;
        s.cafile = settings.cafile.toStdString();
        // A user without a password leaves s.password untouched, which keeps that case apart from
        // a password that is empty.
        if (settings.auth) {
            s.user = settings.auth->user;
            if (settings.auth->hasPassword)
                s.password = settings.auth->password;
        }
        // An MQTT broker closes an existing session when another client connects with the same id,
        // so ports sharing one id would keep throwing each other out.
        s.clientId = settings.clientId + "-" + port->name;
        s.willTopic = port->statusTopic;
        port->client = std::make_unique<MqttClient>(std::move(s));
        // Registered before start(), so the subscription is already known to the client when its
        // first connection comes up.
        port->client->subscribe(port->commandTopic);
        // The slots capture this plain pointer because the unique_ptr is moved into m_ports at the
        // end of the loop; the object it points to does not move.
        Port* p = port.get();
        MqttClient* client = p->client.get();
        // Queued: these come from the client's thread.
        connect(client, &MqttClient::connected, this, [this, p] { connected(*p); }, Qt::QueuedConnection);
        connect(client, &MqttClient::lost, this, [this](const QString& why) { disconnected(why, true); },
                Qt::QueuedConnection);
        connect(client, &MqttClient::attemptFailed, this,
                [this](const QString& why, int failures) {
                    // A first failure may be a connection the broker closes as it answers (a
                    // refused password): said from the second on.
                    if (failures >= 2)
                        disconnected(why, false);
                },
                Qt::QueuedConnection);
        connect(client, &MqttClient::refused, this, &BrokerOutput::refused, Qt::QueuedConnection);
        connect(client, &MqttClient::acknowledged, this, [this, p] { pump(*p); }, Qt::QueuedConnection);
        connect(client, &MqttClient::publishRefused, this,
                [this, p](const QString& topic, int reasonCode) { publishRefused(*p, topic, reasonCode); },
                Qt::QueuedConnection);
        connect(client, &MqttClient::messageArrived, this,
                [this, p](const QString&, const QByteArray& payload, bool retained, bool queued) {
                    // Commands that arrive once listen is ending or has been refused are dropped
                    // without an event.
                    if (!m_finishing && !m_refused)
                        emit commandAsked(p->given, payload, retained, queued);
                },
                Qt::QueuedConnection);
        connect(client, &MqttClient::fellBack, this, [this] {
            // Each port's client reports the fallback for itself; the flag makes one message of
            // them.
            if (m_fallBackSaid)
                return;
            m_fallBackSaid = true;
            m_output.say(m_settings.url + QStringLiteral(": the broker does not speak MQTT 5: speaking MQTT 3.1.1, in "
                                                         "which a reading the broker refuses looks taken"));
        }, Qt::QueuedConnection);
        m_ports.push_back(std::move(port));
    }
}

BrokerOutput::~BrokerOutput() = default;

bool BrokerOutput::start()
{
    for (auto& port : m_ports) {
        QString error;
        if (!port->client->start(error)) {
            m_output.say(m_settings.url + QStringLiteral(": ") + error);
            return false;
        }
    }
    return true;
}

void BrokerOutput::record(const QString& given, const Reading& reading, const std::string& time)
{
    Port* found = nullptr;
    // Ports are found by the name of their records, not by their topic level. A name that matches
    // no port is ignored.
    for (auto& port : m_ports) {
        if (port->given == given)
            found = port.get();
    }
    if (!found || m_refused)
        return;
    Port& port = *found;
    std::string payload;
    const std::string name = given.toStdString();
    appendReadingJson(payload, reading, RecordPlace{name, time, m_settings.run, ++port.seq});
    // A frame read wrong may carry any unit code: the announcement follows frames read right.
    if (!reading.error && reading.checksumOk != false && (!port.unitKnown || port.unit != reading.unit)) {
        // Clearing announced here makes the pump() below publish the discovery messages again
        // before this reading. A scale switched from kg to g is thus announced with g before its
        // first reading in g is handed over.
        port.unit = reading.unit;
        port.unitKnown = true;
        port.announced = false;
    }
    // push() stands first in the condition so that it runs during an overflow too; only the
    // message is limited to the first drop. That drop is already counted, hence the minus 1: if it
    // raises dropped() from 40 to 41, 40 is stored, and a later 50 is reported as 10 dropped.
    if (!port.queue.push(std::move(payload)) && !port.overflowing) {
        port.overflowing = true;
        port.droppedBefore = port.queue.dropped() - 1;
        m_output.say(port.label + QStringLiteral(": the broker's queue is full (%1 readings): the oldest are dropped "
                                                 "until the broker takes them")
                                      .arg(port.queue.capacity()));
    }
    pump(port);
}

void BrokerOutput::announce(Port& port)
{
    // Each condition can change later: the unit becomes known with a good frame and the connection
    // may come up. Returning without setting announced leaves the work to a later pump().
    if (m_settings.discoveryPrefix.empty() || port.announced || !port.unitKnown || !port.client->isConnected())
        return;
    DiscoveryNames names;
    names.discoveryPrefix = m_settings.discoveryPrefix;
    names.nodeId = discoveryId("p03-" + m_settings.gateway + "-" + port.name);
    names.portTopic = port.topic;
    names.gateway = m_settings.gateway;
    names.portName = port.name;
    names.version = QCoreApplication::applicationVersion().toStdString();
    for (const DiscoveryMessage& message : discoveryMessages(names, port.unit))
        port.client->publish(message.topic, message.payload, true);
    // Sent with commands off as well, since the empty payloads are what clears buttons still
    // retained at the broker.
    for (const DiscoveryMessage& message : discoveryButtons(names, m_settings.commands))
        port.client->publish(message.topic, message.payload, true);
    // Set once the messages are handed over, not when they are acknowledged; connected() clears
    // it, so a new connection repeats them.
    port.announced = true;
}

void BrokerOutput::command(const QString& given, const CommandEvent& event)
{
    if (event.stage == CommandEvent::Stage::Sent || m_refused)
        return;
    for (auto& port : m_ports) {
        if (port->given != given)
            continue;
        std::string payload;
        const std::string name = given.toStdString();
        appendCommandJson(payload, event, name, localRfc3339(std::chrono::system_clock::now()));
        // Not retained: a result is news of one command, not the port's state.
        port->client->publish(port->resultTopic, payload, false);
    }
}

void BrokerOutput::pump(Port& port)
{
    MqttClient& client = *port.client;
    // Discovery goes first, so that the entities are described before the readings they show.
    announce(port);
    // The library is given a window of messages at a time: it sends them in order, and keeps
    // them across a lost connection until the broker has acknowledged them.
    while (client.isConnected() && !port.queue.empty() && client.held() < 32) {
        // front() returns a reference into the queue, so the pop has to come after the publish.
        // From here on the reading is out of reach of the queue's dropping: at most the readings
        // still in the queue can be displaced by newer ones.
        client.publish(port.readingTopic, port.queue.front(), true);
        port.queue.pop();
        ++port.sent;
    }
    // One free place ends the overflow. The next drop then starts a new count with its own pair of
    // messages.
    if (port.overflowing && port.queue.size() < port.queue.capacity()) {
        port.overflowing = false;
        m_output.say(port.label + QStringLiteral(": %1 readings were dropped while the broker's queue was full")
                                      .arg(port.queue.dropped() - port.droppedBefore));
    }
    // Acknowledgements are asked for while readings wait behind a full window. Without them a port
    // that gets no new reading would not be pumped again, and its queue would stand still. During
    // finish() they also drive the check for the end of the wait.
    client.setTellAcknowledgements(!port.queue.empty() || m_finishing);
}

void BrokerOutput::alibiAppended(std::int64_t number, const std::string& hash)
{
    // Stored before the attempt to publish, so an append during an outage is not lost. Only the
    // latest is kept: appends 7 and 8 while the connection is away lead to 8 alone being
    // published.
    m_alibiLast = "{\"number\":" + std::to_string(number) + ",\"hash\":";
    appendJsonText(m_alibiLast, hash);
    m_alibiLast += '}';
    publishAlibi();
}

void BrokerOutput::publishAlibi()
{
    // The gateway's topic goes through the first port's connection; while it is away, connected()
    // publishes the latest when it is back.
    if (m_alibiLast.empty() || m_ports.empty() || m_refused || !m_ports.front()->client->isConnected())
        return;
    m_ports.front()->client->publish(m_alibiTopic, m_alibiLast, true);
}

void BrokerOutput::portState(const QString& given, PortState state)
{
    for (auto& port : m_ports) {
        if (port->given != given || port->state == state)
            continue;
        // Stored even when nothing may be published now, because connected() reads it when the
        // connection comes back. A repeated state was skipped above and causes no message.
        port->state = state;
        if (!m_finishing && !m_refused)
            publishState(*port);
    }
}

void BrokerOutput::publishState(Port& port)
{
    // While the broker is away nothing goes: connected() says the state as it is then.
    if (port.client->isConnected())
        port.client->publish(port.statusTopic, portStateName(port.state), true);
}

void BrokerOutput::connected(Port& port)
{
    // A connection that comes up while listen is ending must say offline and not the port's last
    // state. drained() also waits for offlineSaid on a connected port, so without this the wait
    // would run to its limit.
    if (m_finishing) {
        port.client->publish(port.statusTopic, "offline", true);
        port.offlineSaid = true;
    } else {
        // The birth, retained as the last will is: a broker that restarted without them learns it again.
        publishState(port);
        // Announced afresh on each connection, since a restarted broker may have lost its retained
        // messages. The pump() below does it before any waiting reading goes.
        port.announced = false;
        if (&port == m_ports.front().get())
            publishAlibi();
    }
    pump(port);
    // The good news is held back until the last port is connected, as one outage line covers them
    // all.
    for (const auto& p : m_ports) {
        if (!p->client->isConnected())
            return;
    }
    // A first connection without trouble is silent, because no outage was reported. After failed
    // first attempts the text is "connected", and "connected again" once all ports have been up
    // together before.
    if (m_outageSaid)
        m_output.say(m_settings.url + (m_everConnected ? QStringLiteral(": connected again") : QStringLiteral(": connected")));
    m_outageSaid = false;
    m_everConnected = true;
}

void BrokerOutput::disconnected(const QString& reason, bool wasUp)
{
    // The flag stays set until connected() finds all ports up, so further losses and failed
    // attempts in between add no lines.
    if (m_outageSaid || m_refused)
        return;
    m_outageSaid = true;
    const QString waiting = QStringLiteral("; readings wait for it (at most %1 a port)").arg(m_settings.queue);
    if (wasUp)
        m_output.say(m_settings.url + QStringLiteral(": ") + reason + QStringLiteral("; connecting again") + waiting);
    else
        m_output.say(QStringLiteral("cannot connect to ") + m_settings.url + QStringLiteral(" (") + reason
                     + QStringLiteral("); trying again") + waiting);
}

void BrokerOutput::refused(const QString& reason, MqttClient::Refusal why)
{
    // Several ports can be refused for the same reason; the first one speaks for all.
    if (m_refused)
        return;
    // Set before listen is told to end: it makes finish() stop the clients at once, where it would
    // otherwise wait for deliveries.
    m_refused = true;
    QString hint;
    switch (why) {
    case MqttClient::Refusal::Credentials:
        hint = m_settings.authPath.isEmpty() ? QStringLiteral(" (it wants a user and password: --mqtt-auth FILE)")
                                             : QStringLiteral(" (the user and password of --mqtt-auth ")
                                                   + m_settings.authPath + QStringLiteral(")");
        break;
    case MqttClient::Refusal::Certificate:
        hint = m_settings.cafile.isEmpty()
                   ? QStringLiteral(" (no authority of this system signed the broker's certificate for this host: "
                                    "--mqtt-cafile FILE names the one that did)")
                   : QStringLiteral(" (the broker's certificate is not signed by --mqtt-cafile ") + m_settings.cafile
                         + QStringLiteral(" for this host)");
        break;
    case MqttClient::Refusal::Other:
        break;
    }
    m_output.say(m_settings.url + QStringLiteral(": ") + reason + hint);
    m_output.markFailed();
    m_output.finish();
}

void BrokerOutput::publishRefused(Port& port, const QString& topic, int reasonCode)
{
    // Counted on every refusal of a reading, unlike the message below, which is limited to one per
    // topic. A refused status or discovery message does not enter this number.
    if (topic == QString::fromStdString(port.readingTopic))
        ++port.refused;
    // insert() reports false in second for a topic that is already in the set. The set is not
    // cleared on a new connection, and refusedMessages() reads it after the end.
    if (!m_refusedTopics.insert(topic).second)
        return;
    QString why = MqttClient::reasonText(reasonCode);
    if (reasonCode == MqttClient::kNotAuthorised)
        why += QStringLiteral(" (the broker's access rules do not let this client publish there)");
    m_output.say(m_settings.url + QStringLiteral(": the broker refused what was published to ") + topic
                 + QStringLiteral(": ") + why);
    m_output.markFailed();
}

bool BrokerOutput::drained() const
{
    for (const auto& port : m_ports) {
        if (!port->client->isConnected())
            continue;  // nothing can go; offline is left to the broker's last will
        // A connected port is done when its offline was handed over, no reading waits in the queue
        // and the client holds nothing unacknowledged. An empty queue alone is not enough, as up
        // to 32 readings may still be in the client's window.
        if (!port->offlineSaid || !port->queue.empty() || port->client->held() > 0)
            return false;
    }
    return true;
}

void BrokerOutput::finish(QuitOnSignal& quit)
{
    // After a refusal nothing more can be delivered, so the clients stop without a wait and no
    // leftovers are reported.
    if (m_refused) {
        for (auto& port : m_ports)
            port->client->stop();
        return;
    }
    // Set before the loop: a port that connects during the wait then says offline, and a late
    // portState() no longer publishes.
    m_finishing = true;
    for (auto& port : m_ports) {
        // Before offline goes: its acknowledgement is the one that may end the wait.
        port->client->setTellAcknowledgements(true);
        if (port->client->isConnected()) {
            // Handed over ahead of the waiting readings, so the port is shown as offline even if
            // the wait ends before the queue is empty.
            port->client->publish(port->statusTopic, "offline", true);
            port->offlineSaid = true;
        }
        pump(*port);
    }
    // Skipped when no port is connected, since nothing can be delivered then and the time would be
    // spent for nothing.
    if (!drained()) {
        QEventLoop loop;
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
        QObject::connect(&quit, &QuitOnSignal::quitRequested, &loop, &QEventLoop::quit);
        for (auto& port : m_ports) {
            // The loop is the context object, so these connections end with it and the captured
            // reference cannot outlive it. The constructor connected pump() to the same signal
            // earlier; its queued call runs first, and drained() sees the queue after the window
            // was refilled.
            QObject::connect(port->client.get(), &MqttClient::acknowledged, &loop, [this, &loop] {
                if (drained())
                    loop.quit();
            }, Qt::QueuedConnection);
        }
        // The timer and the signal handler both end the loop, so a broker that stops answering
        // cannot hold listen beyond the limit.
        deadline.start(kFinishWaitMs);
        loop.exec();
    }
    for (auto& port : m_ports) {
        port->client->stop();
        // Both places count: 5 readings in the queue and 32 messages with the client give 37. The
        // client's part may include status or discovery messages, so the text speaks of messages.
        // A port that had no record says nothing.
        const std::size_t left = port->queue.size() + static_cast<std::size_t>(port->client->held());
        if (left > 0 && port->seq > 0)
            m_output.say(port->label + QStringLiteral(": %1 messages did not reach the broker").arg(left));
    }
}

QStringList BrokerOutput::countLines() const
{
    QStringList lines;
    for (const auto& port : m_ports) {
        // Refused readings are part of sent, not in addition to it. With readings 1000, sent 950
        // and dropped 30, the remaining 20 were still in the queue.
        lines << port->label
                     + QStringLiteral(": broker: readings %1, sent %2, dropped %3, refused %4")
                           .arg(port->seq)
                           .arg(port->sent)
                           .arg(port->queue.dropped())
                           .arg(port->refused);
    }
    return lines;
}

}  // namespace p03::cli
