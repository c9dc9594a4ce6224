/*
 * Drives one libmosquitto client from a thread that runs the library's loop and, after a failure,
 * waits and reconnects. start() configures the client and launches run(); callbacks made inside
 * the loop leave the refusal code and the last error text, which run() reads to choose between
 * trying again and giving up. The counters and flags shared with the owner's thread are atomic,
 * and pause() sleeps on a condition that stop() signals. The destructor calls stop() before it
 * frees the client.
 */
#include "mqtt_client.h"

#include <mosquitto.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace {

// The broker's CONNACK codes (MQTT 3.1.1) that trying again cannot mend; 3, "server
// unavailable", can.
bool refusalIsFinal(int code)
{
    return code == 1 || code == 2 || code == 4 || code == 5;
}

constexpr const char* kOffline = "offline";

QString refusalText(int code)
{
    switch (code) {
    case 1:
        return QStringLiteral("it does not speak MQTT 3.1.1");
    case 2:
        return QStringLiteral("it rejected the client id");
    case 3:
        return QStringLiteral("it is unavailable");
    case 4:
        return QStringLiteral("bad user name or password");
    case 5:
        return QStringLiteral("not authorised");
    default:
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
        mosquitto_destroy(m_mosq);
}

// 0 gives 250 ms and 4 gives 4000; the clamp holds higher counts there, which also keeps the shift
// from overflowing.
int MqttClient::retryWaitMs(int failures)
{
    return 250 << std::clamp(failures, 0, 4);
}

bool MqttClient::start(QString& error)
{
    static std::once_flag initialised;
    std::call_once(initialised, [] { mosquitto_lib_init(); });
    const Settings& s = m_settings;
    // A persistent session: the broker keeps what this client subscribed and had in flight.
    m_mosq = mosquitto_new(s.clientId.c_str(), false, this);
    if (!m_mosq) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // Each step runs only when the one before succeeded, so rc ends as the first failure. No
    // thread exists yet at that point, and the client is left for the destructor to free.
    int rc = mosquitto_int_option(m_mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    // The owner publishes from its own thread, the loop runs on ours: the library then wakes the
    // loop to write instead of writing from the caller's thread.
    if (rc == MOSQ_ERR_SUCCESS)
        rc = mosquitto_threaded_set(m_mosq, true);
    if (rc == MOSQ_ERR_SUCCESS)
        rc = mosquitto_max_inflight_messages_set(m_mosq, static_cast<unsigned>(s.inflight));
    if (rc == MOSQ_ERR_SUCCESS)
        rc = mosquitto_will_set(m_mosq, s.willTopic.c_str(), static_cast<int>(std::strlen(kOffline)), kOffline, 1, true);
    if (rc == MOSQ_ERR_SUCCESS && s.user)
        rc = mosquitto_username_pw_set(m_mosq, s.user->c_str(), s.password ? s.password->c_str() : nullptr);
    if (rc == MOSQ_ERR_SUCCESS && s.tls)
        rc = mosquitto_tls_set(m_mosq, s.cafile.empty() ? nullptr : s.cafile.c_str(),
                               s.cafile.empty() ? "/etc/ssl/certs" : nullptr, nullptr, nullptr, nullptr);
    if (rc != MOSQ_ERR_SUCCESS) {
        error = QString::fromUtf8(mosquitto_strerror(rc));
        return false;
    }
    // The callbacks must be in place before the thread starts, or an early answer would go unseen.
    // True means that the thread was started, not that the broker has accepted the client.
    mosquitto_connect_callback_set(m_mosq, &MqttClient::onConnect);
    mosquitto_publish_callback_set(m_mosq, &MqttClient::onPublish);
    mosquitto_log_callback_set(m_mosq, &MqttClient::onLog);
    m_thread = std::thread([this] { run(); });
    return true;
}

void MqttClient::publish(const std::string& topic, const std::string& payload, bool retain)
{
    // Counted before the call, because the acknowledgement can arrive on the other thread before
    // mosquitto_publish returns and would take the count below zero.
    ++m_held;
    const int rc = mosquitto_publish(m_mosq, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(),
                                     1, retain);
    // Not connected: the library keeps it and sends it once connected again.
    if (rc != MOSQ_ERR_SUCCESS && rc != MOSQ_ERR_NO_CONN)
        --m_held;
}

void MqttClient::stop()
{
    // Nothing to end when start() failed or stop() ran already. A thread that gave up after a
    // refusal is still joinable and is joined here.
    if (!m_thread.joinable())
        return;
    {
        // Set under the mutex so that the change cannot fall between pause() testing the flag and
        // going to sleep, which would lose the wake-up. It comes before the disconnect, so run()
        // does not report the closing as a lost connection.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    // A clean DISCONNECT: the broker forgets the last will, the owner has said offline itself.
    mosquitto_disconnect(m_mosq);
    m_thread.join();
}

bool MqttClient::pause(int ms)
{
    std::unique_lock lock(m_mutex);
    return !m_wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stopping.load(); });
}

void MqttClient::run()
{
    int rc = mosquitto_connect_async(m_mosq, m_settings.host.c_str(), m_settings.port, m_settings.keepAliveSeconds);
    // errno is saved right after the library call, since later calls may overwrite it before
    // describe() turns it into words.
    int error = errno;
    int failures = 0;
    int roundsStopping = 0;
    for (;;) {
        if (rc == MOSQ_ERR_SUCCESS) {
            rc = mosquitto_loop(m_mosq, m_stopping ? 100 : 500, 1);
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
        // MOSQ_ERR_TLS alone does not say what went wrong, so the logged text has to tell a
        // rejected certificate, which ends the thread, from failures that are tried again.
        const bool badCertificate = rc == MOSQ_ERR_TLS && [this] {
            std::lock_guard lock(m_mutex);
            return m_lastLogError.find("certificate verify failed") != std::string::npos;
        }();
        if ((rc == MOSQ_ERR_CONN_REFUSED && refusalIsFinal(m_refusal)) || badCertificate) {
            const Refusal why = badCertificate                           ? Refusal::Certificate
                                : m_refusal == 4 || m_refusal == 5 ? Refusal::Credentials
                                                                   : Refusal::Other;
            emit refused(describe(rc, error), why);
            break;
        }
        const QString reason = describe(rc, error);
        // The old value tells a dropped connection from a failed try. A loss sets the count to 0
        // and waits 250 ms; the first failed try after it counts 1 and waits 500 ms.
        if (m_connected.exchange(false)) {
            failures = 0;
            emit lost(reason);
        } else {
            emit attemptFailed(reason, ++failures);
        }
        if (!pause(retryWaitMs(failures)))
            break;
        // Cleared before the next try, or an old refusal or certificate error could be taken for
        // the reason of a new failure.
        m_refusal = 0;
        {
            std::lock_guard lock(m_mutex);
            m_lastLogError.clear();
        }
        rc = mosquitto_reconnect_async(m_mosq);
        error = errno;
    }
    m_connected = false;
}

QString MqttClient::describe(int rc, int error) const
{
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
        return QString::fromUtf8(mosquitto_strerror(rc)).toLower().remove(QLatin1Char('.'));
    }
}

void MqttClient::onConnect(mosquitto*, void* self, int rc)
{
    auto* client = static_cast<MqttClient*>(self);
    if (rc != 0) {
        // Only noted here: the loop call that ran this callback then fails, and run() decides
        // whether to go on.
        client->m_refusal = rc;
        return;
    }
    client->m_connected = true;
    emit client->connected();
}

void MqttClient::onPublish(mosquitto*, void* self, int)
{
    auto* client = static_cast<MqttClient*>(self);
    // Lowered before the signal, so a receiver that asks held() no longer finds this message
    // counted.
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
