#include "tcp_source.h"

#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <algorithm>

#ifdef Q_OS_LINUX
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

namespace {

// Keepalive probes: the first after 10 s of silence, then every 5 s, the peer given up after 4
// unanswered ones. Without them a device server that lost power is noticed only after hours.
constexpr int kKeepIdleSeconds = 10;
constexpr int kKeepIntervalSeconds = 5;
constexpr int kKeepCount = 4;

}  // namespace

std::optional<TcpSource::Address> TcpSource::parseAddress(const QString& text)
{
    if (!isTcpAddress(text))
        return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || url.port() <= 0 || !url.path().isEmpty()
        || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
        return std::nullopt;
    return Address{url.host(), static_cast<quint16>(url.port())};
}

TcpSource::TcpSource(QObject* parent)
    : QObject(parent)
    , m_socket(new QTcpSocket(this))
    , m_retry(new QTimer(this))
    , m_connectTimer(new QTimer(this))
{
    m_retry->setSingleShot(true);
    m_retry->setTimerType(Qt::PreciseTimer);  // a coarse timer may fire a twentieth early
    m_connectTimer->setSingleShot(true);
    connect(m_retry, &QTimer::timeout, this, &TcpSource::connectNow);
    connect(m_connectTimer, &QTimer::timeout, this, [this] {
        if (m_state == State::Connecting)
            fail(TimeoutError, QString());  // the kind and connectTimeout() say it all
    });
    connect(m_socket, &QTcpSocket::connected, this, [this] {
        // A try that timed out, or a source closed meanwhile, may still see its connection made
        // (a SYN sent again gets through): it is not taken, and the next try starts clean.
        if (m_state != State::Connecting) {
            m_socket->abort();
            return;
        }
        m_connectTimer->stop();
        enableKeepAlive();
        m_error = NoError;
        m_errorString.clear();
        m_nextWait = m_firstWait;
        ++m_connections;
        setState(State::Connected);
    });
    connect(m_socket, &QTcpSocket::readyRead, this, &TcpSource::deliver);
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (m_state != State::Connecting && m_state != State::Connected)
            return;
        const bool wasConnected = m_state == State::Connected;
        SourceError kind = OtherError;
        if (wasConnected)
            kind = LostError;
        else if (error == QAbstractSocket::HostNotFoundError)
            kind = HostNotFoundError;
        else if (error == QAbstractSocket::ConnectionRefusedError)
            kind = RefusedError;
        else if (error == QAbstractSocket::SocketTimeoutError)
            kind = TimeoutError;
        // Bytes that came with the end of the connection are still handed over.
        if (wasConnected)
            deliver();
        if (!m_insideConnect) {
            fail(kind, m_socket->errorString());
            return;
        }
        // Qt can know the outcome before connectToHost returns: on Windows a refused local port is
        // read from the socket's error at once, and on any system the connect call itself refuses
        // an address TCP cannot reach (a multicast one). Told then, the failure would reach
        // receivers from inside open(), before its caller knows the source is started (listen
        // would wait for nothing): it is told from the event loop, as every other outcome is.
        QMetaObject::invokeMethod(
            this,
            [this, attempt = m_attempt, kind, text = m_socket->errorString()] {
                if (attempt == m_attempt && m_state == State::Connecting)
                    fail(kind, text);
            },
            Qt::QueuedConnection);
    });
    connect(m_socket, &QTcpSocket::disconnected, this, [this] {
        // A clean close by the peer also comes as RemoteHostClosedError, unless that was seen.
        if (m_state == State::Connected) {
            deliver();
            fail(LostError, QStringLiteral("the peer closed the connection"));
        }
    });
}

TcpSource::~TcpSource()
{
    close();
}

void TcpSource::setRetryWaits(int firstRetryMs, int maxRetryMs)
{
    m_firstWait = firstRetryMs;
    m_maxWait = std::max(firstRetryMs, maxRetryMs);
    m_nextWait = m_firstWait;
}

bool TcpSource::open(const QString& address)
{
    close();
    m_address = address;
    m_connections = 0;
    const auto target = parseAddress(address);
    if (!target) {
        m_error = AddressError;
        m_errorString.clear();
        return false;
    }
    m_target = *target;
    m_nextWait = m_firstWait;
    connectNow();
    return true;
}

void TcpSource::close()
{
    ++m_attempt;
    m_retry->stop();
    m_connectTimer->stop();
    const bool wasOpen = m_state != State::Closed;
    m_state = State::Closed;  // first: the socket's own signals below are not failures
    m_socket->abort();
    m_buffer.clear();
    if (wasOpen)
        emit stateChanged(State::Closed);
}

void TcpSource::connectNow()
{
    m_socket->abort();
    ++m_attempt;
    setState(State::Connecting);
    m_connectTimer->start(m_connectTimeout);
    m_insideConnect = true;
    // Read and write: a command to the indicator goes back on the same connection.
    m_socket->connectToHost(m_target.host, m_target.port, QIODevice::ReadWrite);
    m_insideConnect = false;
}

bool TcpSource::write(const QByteArray& bytes)
{
    if (m_state != State::Connected) {
        m_writeError = QStringLiteral("not connected");
        return false;
    }
    // A few bytes: the socket's buffer takes them whole, and the event loop sends them.
    if (m_socket->write(bytes) != bytes.size()) {
        m_writeError = m_socket->errorString();
        return false;
    }
    m_socket->flush();
    m_writeError.clear();
    return true;
}

void TcpSource::fail(SourceError error, const QString& text)
{
    m_connectTimer->stop();
    m_error = error;
    m_errorString = text;
    // The state changes before anything is said, so that a receiver that closes the source from
    // the signal is obeyed.
    State next = State::Closed;
    if (m_reconnect) {
        next = State::Waiting;
        m_retry->start(m_nextWait);
    }
    m_state = next;
    emit stateChanged(next);
    emit failed(error);
    if (m_state == State::Waiting)
        m_nextWait = std::min(m_nextWait * 2, m_maxWait);
}

void TcpSource::setState(State state)
{
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged(state);
}

void TcpSource::deliver()
{
    const qint64 available = m_socket->bytesAvailable();
    if (available <= 0)
        return;
    m_buffer.resize(available);
    const qint64 got = m_socket->read(m_buffer.data(), available);
    if (got > 0)
        emit ReceiveData(m_buffer.constData(), static_cast<quint32>(got));
}

void TcpSource::enableKeepAlive()
{
    m_socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
#ifdef Q_OS_LINUX
    const int fd = static_cast<int>(m_socket->socketDescriptor());
    if (fd >= 0) {
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &kKeepIdleSeconds, sizeof kKeepIdleSeconds);
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &kKeepIntervalSeconds, sizeof kKeepIntervalSeconds);
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &kKeepCount, sizeof kKeepCount);
    }
#endif
}
