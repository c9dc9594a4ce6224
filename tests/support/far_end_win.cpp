// The far end of the cable under Wine: the other COM port, opened with Windows' own calls, raw,
// every read returning at once with what has arrived.
#include "far_end.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <windows.h>

namespace {

// FarEnd holds an int. Windows handles have only 32 significant bits, so going through intptr_t
// both ways loses nothing.
HANDLE handleOf(int fd)
{
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd));
}

}  // namespace

FarEnd::FarEnd(const QString& path, int)
{
    // Port names from COM10 up open only with this device prefix.
    const std::wstring name = (QStringLiteral("\\\\.\\") + path).toStdWString();
    // Share mode 0 takes the port exclusively. On failure m_fd stays -1 and isOpen() is false.
    HANDLE handle = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return;
    COMMTIMEOUTS timeouts{};
    // MAXDWORD with the other read timeouts at zero is what makes ReadFile return without waiting.
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.WriteTotalTimeoutConstant = 5000;
    ::SetCommTimeouts(handle, &timeouts);
    m_fd = static_cast<int>(reinterpret_cast<intptr_t>(handle));
}

FarEnd::~FarEnd()
{
    if (m_fd >= 0)
        ::CloseHandle(handleOf(m_fd));
}

bool FarEnd::write(const std::string& bytes)
{
    DWORD written = 0;
    // A write that times out may have taken only some of the bytes, so the count is compared as
    // well.
    return m_fd >= 0 && ::WriteFile(handleOf(m_fd), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
}

namespace {

// A failed read and an empty one look the same to the callers.
QByteArray readNow(int fd)
{
    char buffer[4096];
    DWORD n = 0;
    if (fd < 0 || !::ReadFile(handleOf(fd), buffer, sizeof buffer, &n, nullptr))
        return {};
    return QByteArray(buffer, static_cast<int>(n));
}

}  // namespace

QByteArray FarEnd::readAtLeast(int count, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // Bytes kept from earlier calls count too: with 10 held, asking for 8 returns all 10 at once.
    while (m_received.size() < count && clock.elapsed() < timeoutMs) {
        const QByteArray got = readNow(m_fd);
        m_received += got;
        if (got.isEmpty()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(5);
        }
    }
    return m_received;
}

QByteArray FarEnd::readUntilQuiet(int quietMs, int limitMs)
{
    QElapsedTimer clock, quiet;
    clock.start();
    quiet.start();
    // Each arrival restarts the quiet clock; limitMs ends the wait on a stream that never pauses.
    while (quiet.elapsed() < quietMs && clock.elapsed() < limitMs) {
        const QByteArray got = readNow(m_fd);
        if (!got.isEmpty()) {
            m_received += got;
            quiet.restart();
        } else {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(5);
        }
    }
    return m_received;
}
