#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <atomic>
#include <csignal>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A mosquitto broker of the test's own, never the system's service: its configuration in a
// temporary folder (its persistence file too, gone with the folder), listening on a free port of
// 127.0.0.1, started and stopped by the test.
class MqttBroker {
public:
    struct Options {
        bool persistence = false;  // sessions and retained messages kept across a restart
        QString user, password;    // a password file with this user; empty: anonymous
        bool tls = false;          // a TLS listener, its certificate signed by caFile()
        QString acl;               // the text of an ACL file (mosquitto's acl_file); empty: none
    };

    explicit MqttBroker(Options options);
    MqttBroker() : MqttBroker(Options{}) {}
    ~MqttBroker();
    MqttBroker(const MqttBroker&) = delete;
    MqttBroker& operator=(const MqttBroker&) = delete;

    // Starts it (again, on the same port and folder) and waits until it listens.
    bool start();
    // Ends it with sig (SIGTERM: it saves its persistence file first).
    void stop(int sig = SIGTERM);
    bool running() const;

    QString error() const { return m_error; }
    int port() const { return m_port; }
    QString dir() const { return m_dir.path(); }
    // mqtt://127.0.0.1:PORT/prefix (mqtts:// with TLS).
    QString url(const QString& prefix) const;
    // The authority that signed the broker's certificate (with TLS).
    QString caFile() const { return m_dir.filePath("ca.crt"); }
    // An authority that did not.
    QString otherCaFile();
    // mosquitto_sub's and mosquitto_pub's options to reach it.
    QStringList clientArgs() const;

private:
    bool writeConfig();
    bool makeCertificates();

    Options m_options;
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    int m_port = 0;
    QString m_error;
    QByteArray m_log;
};

// A broker of MQTT 3.1.1 only, played in front of a real one: a CONNECT of MQTT 5 is answered as
// such a broker answers it (a CONNACK of 3.1.1, "unacceptable protocol version", then the
// connection closed); every other connection is passed to the broker behind, byte for byte.
class Mqtt311Front {
public:
    explicit Mqtt311Front(int brokerPort);
    ~Mqtt311Front();
    Mqtt311Front(const Mqtt311Front&) = delete;
    Mqtt311Front& operator=(const Mqtt311Front&) = delete;

    int port() const { return m_port; }
    // Connections refused for speaking MQTT 5, so far.
    int refusedV5() const { return m_refusedV5.load(); }

private:
    void accept();
    void serve(int client);

    const int m_brokerPort;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_refusedV5{0};
    std::mutex m_mutex;
    std::vector<int> m_sockets;  // every connection's, to end them at the end
    std::thread m_acceptor;
    std::vector<std::thread> m_threads;  // one a connection, added by m_acceptor under m_mutex
};

// mosquitto_sub as a process: every message that arrives as a line "RETAINED TOPIC PAYLOAD"
// (RETAINED 1 for a retained message sent at subscription, 0 otherwise).
class MqttSubscriber {
public:
    struct Message {
        bool retained = false;
        std::string topic;
        std::string payload;
    };

    // extraArgs: -t TOPIC..., -c -i ID for a persistent session; a probe topic is added, so that
    // waitSubscribed() can tell when the broker has taken the subscription.
    MqttSubscriber(const MqttBroker& broker, const QStringList& extraArgs);
    ~MqttSubscriber();

    bool waitSubscribed(int ms = 10000);
    const std::vector<Message>& messages();
    // Until condition holds on the messages so far, or ms pass.
    bool waitFor(const std::function<bool(const std::vector<Message>&)>& condition, int ms = 15000);
    std::vector<Message> on(const std::string& topic);
    QString err();

private:
    void collect();

    const MqttBroker& m_broker;
    QProcess m_process;
    QByteArray m_partial;
    std::vector<Message> m_messages;
    QString m_probe;
};
