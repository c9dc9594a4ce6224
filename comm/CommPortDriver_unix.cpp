/*
 * Answers what the port driver asks of a POSIX terminal: which device a name means, why an open
 * failed, whether the line hung up, and how bytes are handed over and waited for. The functions
 * keep no state between calls. Those that lock, watch, write or drain work on the descriptor
 * behind the port's handle(), so the port must be open by then. Sending polls up to a deadline,
 * and draining goes on while the output queue keeps changing.
 */
#include "CommPortDriver_p.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSerialPort>
#include <QSocketNotifier>
#include <QThread>

#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace CommPortPlatform {

namespace {

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

}  // namespace

QString devicePath(const QString& portName)
{
    // Only the full \\.\COMn form is translated, in any letter case. Windows counts from 1 and
    // ttyS from 0, so \\.\COM3 becomes /dev/ttyS2, while number 0 has no counterpart and the name
    // comes back unchanged.
    static const QRegularExpression com(QStringLiteral("^\\\\\\\\\\.\\\\COM([0-9]{1,3})$"),
                                        QRegularExpression::CaseInsensitiveOption);
    const auto match = com.match(portName);
    if (match.hasMatch()) {
        const int n = match.captured(1).toInt();
        if (n >= 1)
            return QStringLiteral("/dev/ttyS%1").arg(n - 1);
    }
    return portName;
}

Failure classifyOpenFailure(const QSerialPort& port, const QString& device)
{
    const QString reason = port.errorString();
    switch (port.error()) {
    case QSerialPort::DeviceNotFoundError:
        return {CommPortDriver::DeviceNotFoundError, reason};
    case QSerialPort::PermissionError:
        // Qt reports a port held by someone else (its lock file) and a port we may not open alike.
        if (QFileInfo::exists(device) && ::access(QFile::encodeName(device).constData(), R_OK | W_OK) == 0)
            return {CommPortDriver::DeviceBusyError, reason};
        return {CommPortDriver::PermissionError, reason};
    default:
        // ENOTTY is told by its text alone, so this holds only while errorString() carries the
        // same words as strerror.
        if (QFileInfo(device).isFile() || QFileInfo(device).isDir() || reason == systemText(ENOTTY))
            return {CommPortDriver::NotSerialDeviceError, reason};
        return {CommPortDriver::OpenError, reason};
    }
}

bool isVirtualCable(const QString& device)
{
    // Links are resolved first, so a link leading to /dev/pts/5 counts too; a path that does not
    // exist resolves to an empty string and gives false.
    const QString target = QFileInfo(device).canonicalFilePath();
    return target.startsWith(QLatin1String("/dev/pts/")) || target == QLatin1String("/dev/ptmx");
}

Failure lockDevice(QSerialPort& port)
{
    // Qt's lock file only keeps out programs that use the same lock files, and root passes
    // TIOCEXCL: an advisory lock on the device itself keeps out a second opener by another path.
    if (::flock(static_cast<int>(port.handle()), LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        return {CommPortDriver::DeviceBusyError, systemText(EWOULDBLOCK)};
    return {};
}

QSocketNotifier* watchHangup(QSerialPort& port, QObject* parent)
{
    return new QSocketNotifier(port.handle(), QSocketNotifier::Read, parent);
}

bool hungUp(const QSerialPort& port)
{
    if (!port.isOpen())
        return false;
    pollfd p{static_cast<int>(port.handle()), POLLIN, 0};
    // A zero timeout makes this a look, not a wait. poll reports these three flags unasked, so
    // waiting input alone does not count as a hangup.
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

WriteStep writeSome(QSerialPort& port, const char* data, qint64 size, int waitMs)
{
    const int fd = static_cast<int>(port.handle());
    pollfd p{fd, POLLOUT, 0};
    const QDeadlineTimer deadline(waitMs);
    int ready = 0;
    do {
        // The time left is worked out anew after each signal, so interruptions cannot stretch the
        // wait; qMax keeps out a negative value, which poll takes as forever.
        ready = ::poll(&p, 1, static_cast<int>(qMax<qint64>(0, deadline.remainingTime())));
    } while (ready < 0 && errno == EINTR);
    if (ready < 0)
        return {0, WriteStep::Failed, systemText(errno)};
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL))
        return {0, WriteStep::HungUp, {}};
    // A timeout is not a failure: Ok with 0 written leaves it to the caller to try again or give
    // up.
    if (ready == 0)
        return {};

    ssize_t n = 0;
    do {
        n = ::write(fd, data, static_cast<size_t>(size));
    } while (n < 0 && errno == EINTR);
    // May be less than size: if 60 of 100 bytes are taken, the caller still owns the other 40.
    if (n >= 0)
        return {n, WriteStep::Ok, {}};
    if (errno == EAGAIN || errno == EWOULDBLOCK)
        return {};
    if (errno == EIO || errno == ENXIO || errno == ENODEV)
        return {0, WriteStep::HungUp, {}};
    return {0, WriteStep::Failed, systemText(errno)};
}

void drainOutput(QSerialPort& port, int idleMs)
{
    const int fd = static_cast<int>(port.handle());
    // No real count is -1, so the first pass always records the queue and restarts the timer.
    int last = -1;
    int queued = 0;
    QDeadlineTimer idle(idleMs);
    while (::ioctl(fd, TIOCOUTQ, &queued) == 0 && queued > 0) {
        if (queued != last) {
            last = queued;
            idle.setRemainingTime(idleMs);
        } else if (idle.hasExpired()) {
            break;
        }
        QThread::msleep(2);
    }
}

void waitUntilSent(QSerialPort& port, int idleMs)
{
    drainOutput(port, idleMs);
    // The queue is empty; tcdrain waits for the device's own buffer too (never for a stalled queue).
    int queued = 0;
    // Asked again because drainOutput also returns when it gives up on a stalled queue, and
    // tcdrain has no timeout of its own.
    if (::ioctl(static_cast<int>(port.handle()), TIOCOUTQ, &queued) == 0 && queued == 0)
        ::tcdrain(static_cast<int>(port.handle()));
}

}  // namespace CommPortPlatform
