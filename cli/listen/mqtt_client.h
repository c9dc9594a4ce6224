#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

struct mosquitto;
struct MqttLibrary;

// One connection to an MQTT broker through libmosquitto (from the MQTT module, which the first
// start loads: mqtt_library.h): the library's own loop (mosquitto_loop)
// on a thread of its own, which connects, reconnects with growing waits and keeps the library's
// messages in flight across reconnects (QoS 1: sent again until acknowledged). Not mosquitto_loop_start:
// its thread retries a refused password or a certificate the CA does not sign for ever without a
// word, and waits whole seconds between tries. What the thread meets comes to the owner's thread
// as queued signals.
//
// It speaks MQTT 5, whose acknowledgements say whether the broker took a message (an access rule
// may deny it), and falls back to 3.1.1 for a broker that answers it does not speak 5; a 3.1.1
// broker acknowledges what it refuses as if it had taken it.
class MqttClient : public QObject {
    Q_OBJECT
public:
    struct Settings {
        std::string host;
        int port = 1883;
        bool tls = false;
        std::string cafile;  // with tls: empty for the system's authorities
        std::optional<std::string> user, password;
        std::string clientId;
        std::string willTopic;  // the last will: "offline" retained there
        int keepAliveSeconds = 30;
        int inflight = 32;  // messages the library sends before it waits for their acknowledgements
    };

    enum class Refusal { Credentials, Certificate, Other };

    explicit MqttClient(Settings settings);
    ~MqttClient() override;

    // Makes the client and starts its thread, which goes on to connect; false with the reason
    // when the library refuses the settings.
    bool start(QString& error);
    // Hands a message to the library (QoS 1), which sends it now or once connected again.
    void publish(const std::string& topic, const std::string& payload, bool retain);
    // Subscribes to topic (QoS 1) at every connection from now on: a broker that restarted has
    // forgotten it. Call before start().
    void subscribe(const std::string& topic) { m_subscription = topic; }
    // Messages handed over and not acknowledged yet.
    int held() const { return m_held.load(); }
    bool isConnected() const { return m_connected.load(); }
    // acknowledged() is emitted for each acknowledgement while this is on.
    void setTellAcknowledgements(bool on) { m_tellAcks = on; }
    // Ends the session cleanly (the broker drops the last will) and the thread.
    void stop();

    // The growing waits between tries: 250 ms doubled up to 4 s.
    static int retryWaitMs(int failures);
    // A reason code of the broker's (MQTT 3.1.1's CONNACK codes below 128, MQTT 5's from 128) in words.
    static QString reasonText(int code);
    static constexpr int kNotAuthorised = 135;

signals:
    void connected();
    // A connection that was up went away; the thread connects again.
    void lost(const QString& reason);
    // A try to connect failed (failures in a row, from 1); the thread tries again.
    void attemptFailed(const QString& reason, int failures);
    // The broker refused this client, or its certificate was not to be trusted: the thread has
    // ended.
    void refused(const QString& reason, MqttClient::Refusal why);
    void acknowledged();
    // The broker acknowledged a message on topic with a reason code that says it did not take it.
    void publishRefused(const QString& topic, int reasonCode);
    // The broker does not speak MQTT 5: the client speaks 3.1.1 from now on.
    void fellBack();
    // A message on the topic subscribed to; retained: the broker kept it from before.
    void messageArrived(const QString& topic, const QByteArray& payload, bool retained);

private:
    static void onConnect(mosquitto*, void* self, int rc);
    static void onPublish(mosquitto*, void* self, int mid, int reasonCode, const struct mqtt5__property*);
    // The topic of a message handed over, until its acknowledgement; an acknowledgement that comes
    // before the publishing call has returned its id waits for it in m_earlyAcks.
    void acknowledge(int mid, int reasonCode);
    static void onLog(mosquitto*, void* self, int level, const char* text);
    static void onMessage(mosquitto*, void* self, const struct mosquitto_message* message);
    void run();
    // Why the last call failed, in words, with the library's error text when it logged one.
    QString describe(int rc, int error) const;
    // Waits ms or until stopped; false once stopped.
    bool pause(int ms);

    const Settings m_settings;
    std::string m_subscription;  // empty: none
    const MqttLibrary* m_lib = nullptr;  // from start on
    mosquitto* m_mosq = nullptr;
    std::thread m_thread;
    std::atomic<int> m_held{0};
    std::atomic<bool> m_connected{false};
    std::atomic<bool> m_tellAcks{false};
    std::atomic<bool> m_stopping{false};
    mutable std::mutex m_mutex;
    std::mutex m_topicsMutex;
    std::map<int, std::string> m_topics;  // of the messages awaiting their acknowledgement, by id
    std::map<int, int> m_earlyAcks;       // reason codes of acknowledgements not matched yet
    std::condition_variable m_wake;
    // Written and read on the client's thread alone.
    int m_refusal = 0;          // the broker's CONNACK code when it refused
    bool m_v5 = true;           // until the broker says it does not speak MQTT 5
    std::string m_lastLogError; // the library's last error line (TLS)
};
