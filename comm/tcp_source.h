#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <optional>

class QTcpSocket;
class QTimer;

// A byte source on TCP, for indicators on Ethernet and serial device servers (a raw socket per
// serial line): `tcp://HOST:PORT`. Bytes are handed over as they arrive, however the network cut
// them into segments (the receive logics resynchronise on STX). The connection is kept alive
// with TCP keepalive, so that a peer that vanished without a word is noticed in about half a
// minute, and, when asked, it is made again after every loss with growing waits.
//
// Failures follow CommPortDriver: an error kind plus the system's reason text, never exceptions
// or dialogs; the program chooses its own words from error().
class TcpSource : public QObject {
    Q_OBJECT
public:
    enum SourceError {
        NoError,
        AddressError,       // not a tcp://HOST:PORT address
        HostNotFoundError,  // the name does not resolve
        RefusedError,       // nothing listens there
        TimeoutError,       // no answer within connectTimeout()
        LostError,          // the connection ended or broke after it was made
        OtherError,
    };
    Q_ENUM(SourceError)

    enum class State {
        Closed,      // not asked to connect, or closed
        Connecting,  // a connection is being made
        Connected,
        Waiting,     // a connection failed or was lost; the next try comes after retryIn()
    };
    Q_ENUM(State)

    struct Address {
        QString host;
        quint16 port = 0;
    };
    // "tcp://HOST:PORT" (HOST a name, an IPv4 address or [IPv6]); nothing for anything else.
    static std::optional<Address> parseAddress(const QString& text);
    static bool isTcpAddress(const QString& text) { return text.startsWith(QLatin1String("tcp://")); }

    explicit TcpSource(QObject* parent = nullptr);
    ~TcpSource() override;

    // Retries after a failure or a loss: the first after firstRetryMs, each next one twice as
    // long up to maxRetryMs; a connection that was made starts the waits again from the first.
    void setReconnect(bool on) { m_reconnect = on; }
    bool reconnect() const { return m_reconnect; }
    void setRetryWaits(int firstRetryMs, int maxRetryMs);
    void setConnectTimeout(int ms) { m_connectTimeout = ms; }
    int connectTimeout() const { return m_connectTimeout; }

    // Starts connecting to address (asynchronous: see the signals; a failure is never told from
    // inside this call). False at once, with AddressError, for an address parseAddress does not take.
    bool open(const QString& address);
    // Closes the connection and stops any retry.
    void close();

    // Writes bytes to the peer (a command to the indicator): false, with writeError(), when not
    // connected or when the socket refused them.
    bool write(const QByteArray& bytes);
    QString writeError() const { return m_writeError; }

    State state() const { return m_state; }
    bool isConnected() const { return m_state == State::Connected; }
    QString address() const { return m_address; }
    // The wait before the next try while Waiting.
    int retryIn() const { return m_nextWait; }
    // Connections made since open(): the first one and every reconnection.
    int connections() const { return m_connections; }

    // Why the last try failed or the connection was lost; NoError while connected.
    SourceError error() const { return m_error; }
    // The system's words for it ("Connection refused"), for logs and details.
    QString errorString() const { return m_errorString; }

signals:
    // The bytes that arrived; valid during the call only: receivers copy what they keep.
    void ReceiveData(const char* DataPtr, quint32 DataSize);
    void stateChanged(TcpSource::State state);
    // A try failed, or the connection was lost (error() says which); a retry follows when
    // reconnect() is on, else the source is Closed.
    void failed(TcpSource::SourceError error);

private:
    void setState(State state);
    void connectNow();
    void fail(SourceError error, const QString& text);
    void deliver();
    void enableKeepAlive();

    QTcpSocket* m_socket;
    QTimer* m_retry;
    QTimer* m_connectTimer;
    QString m_address;
    Address m_target;
    State m_state = State::Closed;
    bool m_reconnect = false;
    int m_firstWait = 250, m_maxWait = 8000, m_nextWait = 250;
    int m_connectTimeout = 5000;
    int m_connections = 0;
    // Each try and each close() is a new attempt: a failure told later belongs to the one it came in.
    quint64 m_attempt = 0;
    bool m_insideConnect = false;
    SourceError m_error = NoError;
    QString m_errorString;
    QString m_writeError;
    QByteArray m_buffer;
};
