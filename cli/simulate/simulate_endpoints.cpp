#include "simulate_endpoints.h"

#include "CommPortDriver.h"
#include "reopening_port.h"
#include "pseudo_terminal.h"
#include "serial_support.h"

#include <QHostAddress>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cerrno>
#include <map>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace p03::cli {

namespace {

class SerialEndpoint : public Endpoint {
public:
    SerialEndpoint(const QString& device, const LineSettings& line, bool reconnect)
        : m_reopening(m_cpDrv)
    {
        m_cpDrv.setPortName(device);
        m_cpDrv.setLine(line);
        // Commands are answered as they come, not on the windows' 50 ms poll.
        m_cpDrv.setDeliveryMode(CommPortDriver::Delivery::OnArrival);
        connect(&m_cpDrv, &CommPortDriver::ReceiveData, this,
                [this](const char* data, quint32 size) { emit received(0, QByteArray(data, static_cast<int>(size))); });
        m_reopening.setReopen(reconnect);
        connect(&m_reopening, &ReopeningPort::lost, this, [this, reconnect] {
            // The frames of the time away go nowhere, as on a line with nothing at its end.
            if (reconnect)
                emit notice(portFailure(m_cpDrv) + QStringLiteral("; waiting for it to come back (--reconnect)"));
            else
                emit failed(portFailure(m_cpDrv));
        });
        connect(&m_reopening, &ReopeningPort::opened, this,
                [this] { emit notice(m_cpDrv.PortName() + QStringLiteral(": back; sending again")); });
        connect(&m_reopening, &ReopeningPort::openRefused, this,
                [this] { emit notice(portFailure(m_cpDrv) + QStringLiteral("; trying again")); });
    }

    bool open(QString& error) override
    {
        if (m_reopening.open())
            return true;
        // A port missing at the start is a mistake in the command, not a cable pulled.
        m_reopening.close();
        error = portFailure(m_cpDrv);
        return false;
    }
    QString where() const override { return "port " + m_cpDrv.PortName(); }
    void send(const QByteArray& bytes, std::optional<qsizetype> wrongParity) override
    {
        if (!m_cpDrv.IsPortOpen())
            return;
        const bool sent = wrongParity ? m_cpDrv.SendWithWrongParity(bytes, *wrongParity) : m_cpDrv.SendText(bytes);
        if (!sent && m_cpDrv.error() != CommPortDriver::DeviceLostError) {
            const QString why = portFailure(m_cpDrv, bytes.size());
            m_cpDrv.ClosePort();
            emit failed(why);
        }
    }
    void close() override { m_reopening.close(); }
    QString unplugRefusal() const override { return serialUnplugRefusal(); }

private:
    CommPortDriver m_cpDrv;
    ReopeningPort m_reopening;
};

#ifdef Q_OS_UNIX
// A pty's other side is read only while a program holds it: with nobody there, the master side
// reports a hang-up all the time, and a notifier on it would never rest. Meanwhile a slow watch
// looks for the next program.
class PtyEndpoint : public Endpoint {
public:
    PtyEndpoint(const QString& link, const LineSettings& line)
        : m_link(link)
        , m_line(line)
    {
        m_watch.setInterval(kWatchMs);
        connect(&m_watch, &QTimer::timeout, this, [this] { followPeer(); });
    }

    bool open(QString& error) override { return attach(error); }
    QString where() const override { return "pty " + m_link; }
    void send(const QByteArray& bytes, std::optional<qsizetype>) override
    {
        if (!followPeer())
            return;
        // A program that holds the pty and reads nothing fills its queue: what does not fit is
        // lost, as a UART's overrun loses it.
        [[maybe_unused]] const auto n = ::write(m_pty.fd(), bytes.constData(), static_cast<size_t>(bytes.size()));
    }
    void close() override { detach(); }
    void takeWaiting() override
    {
        if (m_notifier && m_notifier->isEnabled())
            readCommands();
    }

    QString unplugRefusal() const override { return {}; }
    // Closing this side hangs the other one up: the program that holds it reads an end and gets
    // errors, as from an adapter pulled out, and the link goes as its device node would.
    void unplug() override
    {
        const bool held = m_notifier && m_notifier->isEnabled();
        detach();
        if (held)
            emit senderGone(0);
    }
    // A new pty at the same link: a program opens the link again, as it opens an adapter plugged back.
    bool plug(QString& error) override { return attach(error); }

private:
    static constexpr int kWatchMs = 100;

    bool attach(QString& error)
    {
        if (!m_pty.open(m_link, m_line, error))
            return false;
        m_notifier = new QSocketNotifier(m_pty.fd(), QSocketNotifier::Read, this);
        m_notifier->setEnabled(false);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] { readCommands(); });
        followPeer();
        return true;
    }
    void detach()
    {
        m_watch.stop();
        delete m_notifier;
        m_notifier = nullptr;
        m_pty.close();
    }

    // Reads while a program holds the pty, watches for one otherwise; true when one holds it.
    bool followPeer()
    {
        if (!m_notifier)
            return false;
        const bool present = m_pty.isPeerPresent();
        if (present != m_notifier->isEnabled()) {
            m_notifier->setEnabled(present);
            if (present) {
                m_watch.stop();
            } else {
                m_watch.start();
                emit senderGone(0);
            }
        } else if (!present && !m_watch.isActive()) {
            m_watch.start();
        }
        return present;
    }

    void readCommands()
    {
        char buffer[4096];
        while (true) {
            const ssize_t n = ::read(m_pty.fd(), buffer, sizeof buffer);
            if (n > 0) {
                emit received(0, QByteArray(buffer, static_cast<int>(n)));
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            break;
        }
        followPeer();  // EIO: the program let go of it
    }

    QString m_link;
    LineSettings m_line;
    PseudoTerminal m_pty;
    QSocketNotifier* m_notifier = nullptr;
    QTimer m_watch;
};
#endif

class TcpEndpoint : public Endpoint {
public:
    TcpEndpoint(const QString& host, quint16 port)
        : m_host(host)
        , m_port(port)
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] { accept(); });
    }

    bool open(QString& error) override
    {
        const QHostAddress address = m_host == "localhost" ? QHostAddress(QHostAddress::LocalHost) : QHostAddress(m_host);
        if (m_server.listen(address, m_port)) {
            m_port = m_server.serverPort();  // the one it picked, for the plug after an unplug
            return true;
        }
        error = QStringLiteral("tcp %1:%2: %3").arg(m_host).arg(m_port).arg(m_server.errorString());
        return false;
    }
    QString where() const override
    {
        const QHostAddress address = m_server.serverAddress();
        const QString host = address.protocol() == QAbstractSocket::IPv6Protocol ? "[" + address.toString() + "]"
                                                                                 : address.toString();
        return QStringLiteral("tcp %1:%2").arg(host).arg(m_server.serverPort());
    }
    void send(const QByteArray& bytes, std::optional<qsizetype>) override
    {
        for (auto& [id, socket] : m_clients) {
            // A client that takes nothing is left behind rather than let its queue grow for good.
            if (socket->bytesToWrite() <= kMaxQueued)
                socket->write(bytes);
        }
    }
    void close() override
    {
        m_server.close();
        for (auto& [id, socket] : m_clients) {
            socket->flush();
            socket->disconnect(this);
            socket->abort();
            socket->deleteLater();
        }
        m_clients.clear();
    }

    QString unplugRefusal() const override { return {}; }
    // The clients are cut, as by a cable pulled out of an indicator on Ethernet, and the port
    // refuses connections until plug() listens on it again.
    void unplug() override
    {
        m_server.close();
        for (auto& [id, socket] : m_clients) {
            socket->disconnect(this);
            socket->abort();
            socket->deleteLater();
            emit senderGone(id);
        }
        m_clients.clear();
    }
    bool plug(QString& error) override
    {
        if (open(error))
            return true;
        error += QStringLiteral(" (after the unplug, another program may have taken the port)");
        return false;
    }

private:
    static constexpr qint64 kMaxQueued = 64 * 1024;

    void accept()
    {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            const int id = ++m_lastId;
            socket->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
            // Each frame goes out as it is written, not gathered with the next one.
            socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            m_clients[id] = socket;
            connect(socket, &QTcpSocket::readyRead, this, [this, id, socket] { emit received(id, socket->readAll()); });
            connect(socket, &QTcpSocket::disconnected, this, [this, id, socket] {
                m_clients.erase(id);
                socket->deleteLater();
                emit senderGone(id);
            });
        }
    }

    QString m_host;
    quint16 m_port;
    QTcpServer m_server;
    std::map<int, QTcpSocket*> m_clients;
    int m_lastId = 0;
};

}  // namespace

QString serialUnplugRefusal()
{
    return QStringLiteral("a serial port cannot be pulled out from here (a --pty or a --tcp can)");
}

std::unique_ptr<Endpoint> makeSerialEndpoint(const QString& device, const LineSettings& line, bool reconnect)
{
    return std::make_unique<SerialEndpoint>(device, line, reconnect);
}

std::unique_ptr<Endpoint> makePtyEndpoint(const QString& link, const LineSettings& line)
{
#ifdef Q_OS_UNIX
    return std::make_unique<PtyEndpoint>(link, line);
#else
    Q_UNUSED(link);
    Q_UNUSED(line);
    return nullptr;
#endif
}

std::unique_ptr<Endpoint> makeTcpEndpoint(const QString& host, quint16 port)
{
    return std::make_unique<TcpEndpoint>(host, port);
}

}  // namespace p03::cli
