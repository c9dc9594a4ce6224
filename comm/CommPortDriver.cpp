#include "CommPortDriver.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_UNIX
// A pseudo-terminal has no UART: the kernel refuses parity on it, and it has no modem lines.
bool isPseudoTerminal(const QString& path)
{
    const QString target = QFileInfo(path).canonicalFilePath();
    return target.startsWith(QLatin1String("/dev/pts/")) || target == QLatin1String("/dev/ptmx");
}
#endif

}  // namespace

CommPortDriver::CommPortDriver(QObject* parent)
    : QObject(parent)
    , m_port(new QSerialPort(this))
    , m_poll(new QTimer(this))
{
    // Single-shot, armed again at the start of every poll: see poll().
    m_poll->setSingleShot(true);
    connect(m_poll, &QTimer::timeout, this, &CommPortDriver::poll);
    connect(m_port, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError error) {
        // A device that went away reports a resource error, often more than once; it is handled
        // once, later, because closing the port inside its own signal is not safe.
        if (error == QSerialPort::ResourceError && m_port->isOpen() && !m_lossPending) {
            m_lossPending = true;
            QMetaObject::invokeMethod(this, &CommPortDriver::handleLoss, Qt::QueuedConnection);
        }
    });
}

CommPortDriver::~CommPortDriver()
{
    ClosePort();
}

QString CommPortDriver::devicePath(const QString& portName)
{
#ifdef Q_OS_WIN
    return portName;
#else
    static const QRegularExpression com(QStringLiteral("^\\\\\\\\\\.\\\\COM([0-9]{1,3})$"),
                                        QRegularExpression::CaseInsensitiveOption);
    const auto match = com.match(portName);
    if (match.hasMatch()) {
        const int n = match.captured(1).toInt();
        if (n >= 1)
            return QStringLiteral("/dev/ttyS%1").arg(n - 1);
    }
    return portName;
#endif
}

bool CommPortDriver::IsPortOpen() const
{
    return m_port->isOpen();
}

QString CommPortDriver::describeFailure(const QString& device) const
{
    QString reason;
    switch (m_port->error()) {
    case QSerialPort::DeviceNotFoundError:
        reason = QStringLiteral("no such device");
        break;
    case QSerialPort::PermissionError:
#ifdef Q_OS_UNIX
        // Qt reports a port held by someone else and a port we may not open alike.
        if (QFileInfo::exists(device) && ::access(QFile::encodeName(device).constData(), R_OK | W_OK) == 0) {
            reason = QStringLiteral("device is busy (another program has it open)");
            break;
        }
        reason = QStringLiteral("permission denied (is the user in the 'dialout' group?)");
#else
        reason = QStringLiteral("access denied or the port is busy (another program has it open)");
#endif
        break;
    default:
        reason = m_port->errorString();
#ifdef Q_OS_UNIX
        if (QFileInfo(device).isFile() || QFileInfo(device).isDir()
            || reason == QString::fromLocal8Bit(std::strerror(ENOTTY)))
            reason = QStringLiteral("not a serial device (") + reason + QLatin1Char(')');
#endif
        break;
    }
    return device + QStringLiteral(": ") + reason;
}

bool CommPortDriver::OpenPort()
{
    if (m_port->isOpen())
        return true;
    m_lastError.clear();
    m_lossPending = false;

    const QString device = devicePath(m_portName);
    // Qt turns a bare name into /dev/NAME; a relative path must stay relative to the working folder.
    const QString qtName = device.contains(QLatin1Char('/')) && QFileInfo(device).isRelative()
                               ? QFileInfo(device).absoluteFilePath()
                               : device;

    // Everything is set before open(): a setting changed after it is applied on its own, and a
    // pty refuses some of them, which would fail the whole open on the first refusal.
    m_port->setPortName(qtName);
    m_port->setBaudRate(m_baudRate);
    m_port->setDataBits(m_dataBits);
    m_port->setParity(m_parity);
    m_port->setStopBits(m_stopBits);
    m_port->setFlowControl(m_hwFlow   ? QSerialPort::HardwareControl
                           : m_swFlow ? QSerialPort::SoftwareControl
                                      : QSerialPort::NoFlowControl);

    bool opened = m_port->open(QIODevice::ReadWrite);
#ifdef Q_OS_UNIX
    if (!opened && m_parity != QSerialPort::NoParity && QFileInfo::exists(qtName)
        && isPseudoTerminal(qtName)
        && m_port->error() != QSerialPort::PermissionError
        && m_port->error() != QSerialPort::DeviceNotFoundError) {
        // A virtual cable carries whole bytes and has no parity bit to set.
        m_port->setParity(QSerialPort::NoParity);
        opened = m_port->open(QIODevice::ReadWrite);
        m_port->setParity(m_parity);
    }
#endif
    if (!opened) {
        m_lastError = describeFailure(device);
        m_port->clearError();
        return false;
    }

#ifdef Q_OS_UNIX
    // Qt's lock file only keeps out programs that use the same lock files, and root passes
    // TIOCEXCL: an advisory lock on the device itself keeps out a second opener by another path.
    if (::flock(m_port->handle(), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        m_port->close();
        m_port->clearError();
        m_lastError = device + QStringLiteral(": device is busy (another program has it open)");
        return false;
    }
#endif

    // A pty has no modem lines and refuses them: that is no reason to fail the open.
    m_port->setDataTerminalReady(true);
    if (!m_hwFlow)
        m_port->setRequestToSend(false);
    m_port->clearError();

    // Bytes that waited in the driver while nobody had the port open are old news: a reader must
    // not show an old frame as if it had just been sent.
    m_port->clear(QSerialPort::AllDirections);
    m_port->readAll();
    m_port->clearError();

#ifdef Q_OS_UNIX
    // When the other end of a tty goes away, reads return nothing forever and Qt's own read
    // notifier spins without reporting an error; this notifier sees the hangup and ends it.
    m_hangup = new QSocketNotifier(m_port->handle(), QSocketNotifier::Read, this);
    connect(m_hangup, &QSocketNotifier::activated, this, &CommPortDriver::checkHangup);
#endif

    m_poll->start(qMax(1, m_pollingDelay));
    return true;
}

void CommPortDriver::ClosePort()
{
    m_poll->stop();
    delete m_hangup;
    m_hangup = nullptr;
    m_lossPending = false;
    if (!m_port->isOpen())
        return;
    drainOutput();
    m_port->close();
    m_port->clearError();
}

void CommPortDriver::drainOutput()
{
#ifdef Q_OS_UNIX
    // Closing restores the settings the device had before at once: a UART still shifting out the
    // end of the last frame would send its tail at another speed. Wait while it makes progress.
    const int fd = m_port->handle();
    int last = -1;
    int queued = 0;
    QDeadlineTimer idle(qMax(0, m_outputTimeout));
    while (::ioctl(fd, TIOCOUTQ, &queued) == 0 && queued > 0) {
        if (queued != last) {
            last = queued;
            idle.setRemainingTime(qMax(0, m_outputTimeout));
        } else if (idle.hasExpired()) {
            break;
        }
        QThread::msleep(2);
    }
#endif
}

void CommPortDriver::poll()
{
    if (!m_port->isOpen())
        return;
    // A receiver that shows a modal box runs the event loop inside this call, and Qt never fires a
    // timer again while its own handler runs: a periodic timer would hold back every delivery for
    // as long as the box is open, while the port kept reading into memory. A fresh single-shot
    // timer does fire inside the box, so the polls go on there.
    m_poll->start(qMax(1, m_pollingDelay));
    // The read notifier collects what arrives while the event loop runs; a zero wait collects what
    // came in since, so that one tick hands over everything that is waiting now.
    m_port->waitForReadyRead(0);
    if (m_port->error() == QSerialPort::TimeoutError)
        m_port->clearError();
    if (m_lossPending || !m_port->isOpen())
        return;
    const QByteArray data = m_port->readAll();
    if (!data.isEmpty())
        emit ReceiveData(data.constData(), static_cast<quint32>(data.size()));
}

bool CommPortDriver::hungUp() const
{
#ifdef Q_OS_UNIX
    if (!m_port->isOpen())
        return false;
    pollfd p{m_port->handle(), POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
#else
    return false;
#endif
}

void CommPortDriver::checkHangup()
{
    if (m_lossPending || !hungUp())
        return;
    m_lossPending = true;
    if (m_hangup)
        m_hangup->setEnabled(false);
    handleLoss();
}

void CommPortDriver::handleLoss()
{
    if (!m_lossPending)
        return;
    if (!m_port->isOpen()) {
        m_lossPending = false;
        return;
    }
    // Qt's error text after a hang-up is often a stale one from an earlier call.
    const QString reason = m_port->error() == QSerialPort::ResourceError ? m_port->errorString()
                                                                         : QStringLiteral("hang-up");
    ClosePort();
    m_lastError = devicePath(m_portName) + QStringLiteral(": the device went away (")
                  + reason + QStringLiteral("); the port was closed");
    emit PortLost(m_lastError);
}

bool CommPortDriver::SendText(const QByteArray& bytes)
{
    if (!m_port->isOpen() || m_lossPending) {
        m_lastError = devicePath(m_portName) + QStringLiteral(": the port is not open");
        return false;
    }
    if (hungUp()) {
        checkHangup();
        return false;
    }
    m_lastError.clear();
    if (bytes.isEmpty())
        return true;

    if (m_port->write(bytes) != bytes.size()) {
        m_lastError = devicePath(m_portName) + QStringLiteral(": ") + m_port->errorString();
        m_port->clear(QSerialPort::Output);
        m_port->clearError();
        return false;
    }
    const int timeout = qMax(0, m_outputTimeout);
    qint64 pending = m_port->bytesToWrite();
    QDeadlineTimer deadline(timeout);
    while (pending > 0) {
        m_port->waitForBytesWritten(static_cast<int>(qMax<qint64>(0, deadline.remainingTime())));
        const QSerialPort::SerialPortError error = m_port->error();
        if ((error != QSerialPort::NoError && error != QSerialPort::TimeoutError) || hungUp()) {
            m_lastError = devicePath(m_portName) + QStringLiteral(": ") + m_port->errorString();
            m_port->clear(QSerialPort::Output);
            if (error == QSerialPort::ResourceError || hungUp()) {
                m_lossPending = true;
                handleLoss();
            } else {
                m_port->clearError();
            }
            return false;
        }
        m_port->clearError();
        const qint64 now = m_port->bytesToWrite();
        if (now < pending) {
            pending = now;
            deadline.setRemainingTime(timeout);
        } else if (deadline.hasExpired()) {
            // What was not accepted is dropped, or it would go out later, after the failure was
            // reported, and mix with the next frame.
            m_port->clear(QSerialPort::Output);
            m_port->clearError();
            m_lastError = devicePath(m_portName)
                          + QStringLiteral(": the device accepted nothing for %1 ms; %2 of %3 bytes were not sent")
                                .arg(timeout)
                                .arg(pending)
                                .arg(bytes.size());
            return false;
        }
    }
    return true;
}
