/*
 * Works one end of a serial line through a raw descriptor: reads and writes retry between short
 * sleeps until they are done or a deadline passes. The two read methods take bytes from the same
 * descriptor but keep them apart, so what one has taken the other does not return.
 */
#include "far_end.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <unistd.h>

FarEnd::FarEnd(const QString& path, int flags)
    : m_fd(::open(QFile::encodeName(path).constData(), flags | O_NOCTTY | O_NONBLOCK))
{
}

FarEnd::~FarEnd()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool FarEnd::write(const std::string& bytes)
{
    std::size_t done = 0;
    const QDeadlineTimer deadline(5000);
    while (done < bytes.size() && !deadline.hasExpired()) {
        // The cable may take only part: if 10 of 18 bytes go, the next call starts at byte 10.
        const ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
        if (n > 0)
            done += static_cast<std::size_t>(n);
        else
            QThread::msleep(5);
    }
    return done == bytes.size();
}

QByteArray FarEnd::readAtLeast(int count, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    // Bytes of earlier calls count too: with 18 kept, a count of 36 waits for 18 more.
    while (m_received.size() < count && !deadline.hasExpired()) {
        char buffer[256];
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n > 0) {
            m_received.append(buffer, n);
        } else {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(5);
        }
    }
    return m_received;
}

QByteArray FarEnd::readUntilQuiet(int quietMs, int limitMs)
{
    QByteArray got;
    QElapsedTimer quiet;
    quiet.start();
    const QDeadlineTimer limit(limitMs);
    while (quiet.elapsed() < quietMs && !limit.hasExpired()) {
        char buffer[4096];
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n > 0) {
            got.append(buffer, n);
            // A sender that never pauses is bounded by limitMs alone.
            quiet.restart();
        } else {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(5);
        }
    }
    return got;
}
