#include "mqtt_client.h"

#include "module_loader.h"
#include "mqtt_library.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

static_assert(MqttClient::kNotAuthorised == MQTT_RC_NOT_AUTHORIZED);

namespace {

// The broker's CONNACK codes that trying again cannot mend. MQTT 3.1.1 has five (3, "server
// unavailable", can be mended); MQTT 5 has reason codes from 128, of which those of a busy or
// unavailable server, a quota or a connection rate can be too.
bool refusalIsFinal(int code)
{
    if (code < 128)
        return code == 1 || code == 2 || code == 4 || code == 5;
    return code != MQTT_RC_SERVER_UNAVAILABLE && code != MQTT_RC_SERVER_BUSY && code != MQTT_RC_QUOTA_EXCEEDED
           && code != MQTT_RC_CONNECTION_RATE_EXCEEDED && code != MQTT_RC_UNSPECIFIED;
}

bool refusesCredentials(int code)
{
    return code == 4 || code == 5 || code == MQTT_RC_BAD_USERNAME_OR_PASSWORD || code == MqttClient::kNotAuthorised;
}

constexpr const char* kOffline = "offline";

// libmosquitto, from its module: loaded by the first client's start, then kept; nothing, with why,
// when the module cannot be.
struct Loaded {
    const MqttLibrary* library = nullptr;
    QString error;
};

const Loaded& mosquittoLibrary()
{
    static const Loaded loaded = [] {
        Loaded result;
        // The module's table begins with its header.
        result.library = reinterpret_cast<const MqttLibrary*>(
            p03::cli::loadModule(p03::cli::modulePath(QStringLiteral(P03_MQTT_MODULE)), kMqttLibraryEntry,
                                 QStringLiteral("the MQTT module"), result.error));
        if (result.library)
            result.library->lib_init();
        return result;
    }();
    return loaded;
}

QString refusalText(int code)
{
    switch (code) {
    case 1:
    case MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION:
        return QStringLiteral("it speaks neither MQTT 5 nor 3.1.1");
    case 2:
    case MQTT_RC_CLIENTID_NOT_VALID:
        return QStringLiteral("it rejected the client id");
    case 3:
    case MQTT_RC_SERVER_UNAVAILABLE:
        return QStringLiteral("it is unavailable");
    case 4:
    case MQTT_RC_BAD_USERNAME_OR_PASSWORD:
        return QStringLiteral("bad user name or password");
    case 5:
    case MqttClient::kNotAuthorised:
        return QStringLiteral("not authorised");
    default:
        if (code >= 128 && mosquittoLibrary().library)
            return QString::fromUtf8(mosquittoLibrary().library->reason_string(code)).toLower();
        return QStringLiteral("code %1").arg(code);
    }
}

}  // namespace

MqttClient::MqttClient(Settings settings)
    : m_settings(std::move(settings))
{
}

MqttClient::~MqttClient()
{
    stop();
    if (m_mosq)
        m_lib->destroy(m_mosq);
}

QString MqttClient::reasonText(int code)
{
    return refusalText(code);
}

int MqttClient::retryWaitMs(int failures)
{
    return 250 << std::clamp(failures, 0, 4);
}

bool MqttClient::start(QString& error)
{
    m_lib = mosquittoLibrary().library;
    if (!m_lib) {
        error = mosquittoLibrary().error;
        return false;
    }
    const Settings& s = m_settings;
    // No clean start. A publisher's messages in flight are the library's to send again after a
    // reconnect, whatever session the broker kept (none, in MQTT 5 without an expiry).
    m_mosq = m_lib->new_client(s.clientId.c_str(), false, this);
    if (!m_mosq) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    int rc = m_lib->int_option(m_mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    // The owner publishes from its own thread, the loop runs on ours: the library then wakes the
    // loop to write instead of writing from the caller's thread.
    if (rc == MOSQ_ERR_SUCCESS)
        rc = m_lib->threaded_set(m_mosq, true);
    if (rc == MOSQ_ERR_SUCCESS)
        rc = m_lib->max_inflight_messages_set(m_mosq, static_cast<unsigned>(s.inflight));
    if (rc == MOSQ_ERR_SUCCESS)
        rc = m_lib->will_set(m_mosq, s.willTopic.c_str(), static_cast<int>(std::strlen(kOffline)), kOffline, 1, true);
    if (rc == MOSQ_ERR_SUCCESS && s.user)
        rc = m_lib->username_pw_set(m_mosq, s.user->c_str(), s.password ? s.password->c_str() : nullptr);
    if (rc == MOSQ_ERR_SUCCESS && s.tls)
        rc = m_lib->tls_set(m_mosq, s.cafile.empty() ? nullptr : s.cafile.c_str(),
                            s.cafile.empty() ? "/etc/ssl/certs" : nullptr, nullptr, nullptr, nullptr);
    if (rc != MOSQ_ERR_SUCCESS) {
        error = QString::fromUtf8(m_lib->strerror(rc));
        return false;
    }
    m_lib->connect_callback_set(m_mosq, &MqttClient::onConnect);
    m_lib->publish_v5_callback_set(m_mosq, &MqttClient::onPublish);
    m_lib->log_callback_set(m_mosq, &MqttClient::onLog);
    if (!m_subscription.empty())
        m_lib->message_callback_set(m_mosq, &MqttClient::onMessage);
    m_thread = std::thread([this] { run(); });
    return true;
}

void MqttClient::publish(const std::string& topic, const std::string& payload, bool retain)
{
    ++m_held;
    int mid = 0;
    const int rc = m_lib->publish_v5(m_mosq, &mid, topic.c_str(), static_cast<int>(payload.size()),
                                     payload.data(), 1, retain, nullptr);
    // Not connected: the library keeps it and sends it once connected again.
    if (rc != MOSQ_ERR_SUCCESS && rc != MOSQ_ERR_NO_CONN) {
        --m_held;
        return;
    }
    int earlyReason = -1;
    {
        // Not held across the library's call: its thread calls onPublish holding locks of its own.
        std::lock_guard lock(m_topicsMutex);
        if (const auto early = m_earlyAcks.find(mid); early != m_earlyAcks.end()) {
            earlyReason = early->second;
            m_earlyAcks.erase(early);
        } else {
            m_topics[mid] = topic;
        }
    }
    if (earlyReason >= 128)
        emit publishRefused(QString::fromStdString(topic), earlyReason);
}

void MqttClient::acknowledge(int mid, int reasonCode)
{
    std::string topic;
    {
        std::lock_guard lock(m_topicsMutex);
        const auto it = m_topics.find(mid);
        if (it == m_topics.end()) {
            m_earlyAcks[mid] = reasonCode;
            return;
        }
        topic = std::move(it->second);
        m_topics.erase(it);
    }
    // Codes below 128 say the broker took it (16: nobody subscribed yet).
    if (reasonCode >= 128)
        emit publishRefused(QString::fromStdString(topic), reasonCode);
}

void MqttClient::stop()
{
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    // A clean DISCONNECT: the broker forgets the last will, the owner has said offline itself.
    m_lib->disconnect(m_mosq);
    m_thread.join();
}

bool MqttClient::pause(int ms)
{
    std::unique_lock lock(m_mutex);
    return !m_wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stopping.load(); });
}

void MqttClient::run()
{
    int rc = m_lib->connect_async(m_mosq, m_settings.host.c_str(), m_settings.port, m_settings.keepAliveSeconds);
    int error = errno;
    int failures = 0;
    int roundsStopping = 0;
    for (;;) {
        if (rc == MOSQ_ERR_SUCCESS) {
            rc = m_lib->loop(m_mosq, m_stopping ? 100 : 500, 1);
            error = errno;
        }
        if (m_stopping) {
            // Until the DISCONNECT has gone out (the library then closes the socket), a second at most.
            if (rc != MOSQ_ERR_SUCCESS || ++roundsStopping > 10)
                break;
            continue;
        }
        if (rc == MOSQ_ERR_SUCCESS)
            continue;
        if (m_refusal == MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION && m_v5) {
            // A broker of MQTT 3.1.1 only: asked again at once in its own words.
            m_v5 = false;
            m_refusal = 0;
            emit fellBack();
            rc = m_lib->int_option(m_mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
            if (rc == MOSQ_ERR_SUCCESS)
                rc = m_lib->reconnect_async(m_mosq);
            error = errno;
            continue;
        }
        const bool badCertificate = rc == MOSQ_ERR_TLS && [this] {
            std::lock_guard lock(m_mutex);
            return m_lastLogError.find("certificate verify failed") != std::string::npos;
        }();
        if ((m_refusal != 0 && refusalIsFinal(m_refusal)) || badCertificate) {
            const Refusal why = badCertificate                  ? Refusal::Certificate
                                : refusesCredentials(m_refusal) ? Refusal::Credentials
                                                                : Refusal::Other;
            emit refused(describe(rc, error), why);
            break;
        }
        const QString reason = describe(rc, error);
        if (m_connected.exchange(false)) {
            failures = 0;
            emit lost(reason);
        } else {
            emit attemptFailed(reason, ++failures);
        }
        if (!pause(retryWaitMs(failures)))
            break;
        m_refusal = 0;
        {
            std::lock_guard lock(m_mutex);
            m_lastLogError.clear();
        }
        rc = m_lib->reconnect_async(m_mosq);
        error = errno;
    }
    m_connected = false;
}

QString MqttClient::describe(int rc, int error) const
{
    // An MQTT 5 broker's refusal ends the connection with a protocol error of the library's.
    if (m_refusal != 0)
        return QStringLiteral("the broker refused the connection: ") + refusalText(m_refusal);
    switch (rc) {
    case MOSQ_ERR_ERRNO:
        return QString::fromLocal8Bit(std::strerror(error)).toLower();
    case MOSQ_ERR_CONN_REFUSED:
        return QStringLiteral("the broker refused the connection: ") + refusalText(m_refusal);
    case MOSQ_ERR_TLS: {
        std::string text;
        {
            std::lock_guard lock(m_mutex);
            text = m_lastLogError;
        }
        // "OpenSSL Error[0]: error:0A000086:SSL routines::certificate verify failed"
        const auto last = text.rfind(':');
        return QStringLiteral("TLS: ")
               + (last == std::string::npos ? QStringLiteral("the handshake failed")
                                            : QString::fromUtf8(text.substr(last + 1)));
    }
    case MOSQ_ERR_EAI:
        return QStringLiteral("the host name could not be looked up");
    case MOSQ_ERR_CONN_LOST:
    case MOSQ_ERR_NO_CONN:
        return QStringLiteral("the connection was lost");
    case MOSQ_ERR_KEEPALIVE:
        return QStringLiteral("the broker did not answer within the keep-alive time");
    default:
        return QString::fromUtf8(m_lib->strerror(rc)).toLower().remove(QLatin1Char('.'));
    }
}

void MqttClient::onConnect(mosquitto*, void* self, int rc)
{
    auto* client = static_cast<MqttClient*>(self);
    if (rc != 0) {
        client->m_refusal = rc;
        return;
    }
    client->m_connected = true;
    if (!client->m_subscription.empty())
        client->m_lib->subscribe(client->m_mosq, nullptr, client->m_subscription.c_str(), 1);
    emit client->connected();
}

void MqttClient::onMessage(mosquitto*, void* self, const mosquitto_message* message)
{
    auto* client = static_cast<MqttClient*>(self);
    // A command is a word: a payload of more says nothing a command could, and is not copied whole.
    constexpr int kMostKept = 256;
    const int size = std::clamp(message->payloadlen, 0, kMostKept);
    emit client->messageArrived(QString::fromUtf8(message->topic ? message->topic : ""),
                                QByteArray(static_cast<const char*>(message->payload), size), message->retain);
}

void MqttClient::onPublish(mosquitto*, void* self, int mid, int reasonCode, const mosquitto_property*)
{
    auto* client = static_cast<MqttClient*>(self);
    client->acknowledge(mid, reasonCode);
    --client->m_held;
    if (client->m_tellAcks)
        emit client->acknowledged();
}

void MqttClient::onLog(mosquitto*, void* self, int level, const char* text)
{
    if (level != MOSQ_LOG_ERR || !text)
        return;
    auto* client = static_cast<MqttClient*>(self);
    std::lock_guard lock(client->m_mutex);
    client->m_lastLogError = text;
}
