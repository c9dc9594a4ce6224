// The Windows side of CommPortDriver, to the same contract as the Unix side. Built by
// ./run windows and tested under Wine (tests/wine/test_windows_port.cpp).
#include "CommPortDriver_p.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QSerialPort>
#include <QSocketNotifier>

#include <windows.h>

namespace CommPortPlatform {

QString devicePath(const QString& portName)
{
    // "\\.\COM12", "COM12" and "com12" are one port: Qt takes "COMn" and opens \\.\COMn, which
    // is the only form that reaches ports above COM9.
    static const QRegularExpression com(QStringLiteral("^(?:\\\\\\\\\\.\\\\)?COM([0-9]{1,3})$"),
                                        QRegularExpression::CaseInsensitiveOption);
    const auto match = com.match(portName);
    if (match.hasMatch() && match.captured(1).toInt() >= 1)
        return QStringLiteral("COM%1").arg(match.captured(1).toInt());
    return portName;
}

Failure classifyOpenFailure(const QSerialPort& port, const QString&)
{
    // Qt's own text is the system's for most failures; Windows' words for the last error are
    // closer to what a user can look up.
    const DWORD code = ::GetLastError();
    const QString reason = code != 0 ? qt_error_string(static_cast<int>(code)) : port.errorString();
    switch (port.error()) {
    case QSerialPort::DeviceNotFoundError:
        return {CommPortDriver::DeviceNotFoundError, reason};
    case QSerialPort::PermissionError:
        // Windows opens a COM port for one program only: access denied means another one has it.
        return {CommPortDriver::DeviceBusyError, reason};
    default:
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND)
            return {CommPortDriver::DeviceNotFoundError, reason};
        if (code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION)
            return {CommPortDriver::DeviceBusyError, reason};
        return {CommPortDriver::OpenError, reason};
    }
}

bool isVirtualCable(const QString&)
{
    return false;
}

Failure lockDevice(QSerialPort&)
{
    return {};  // the open itself was exclusive
}

QSocketNotifier* watchHangup(QSerialPort&, QObject*)
{
    return nullptr;  // a removed device shows up as QSerialPort's ResourceError
}

bool hungUp(const QSerialPort&)
{
    return false;
}

namespace {

// The errors Windows gives for a device that went away while open (an adapter pulled).
bool isGone(DWORD error)
{
    return error == ERROR_ACCESS_DENIED || error == ERROR_BAD_COMMAND || error == ERROR_DEVICE_NOT_CONNECTED ||
           error == ERROR_GEN_FAILURE || error == ERROR_FILE_NOT_FOUND || error == ERROR_INVALID_HANDLE;
}

}  // namespace

WriteStep writeSome(QSerialPort& port, const char* data, qint64 size, int waitMs)
{
    const HANDLE handle = reinterpret_cast<HANDLE>(port.handle());
    // On the heap: a write the driver never finishes, even once cancelled, keeps its OVERLAPPED
    // and event for good rather than have the system write into a stack that has moved on.
    struct Pending {
        OVERLAPPED overlapped{};
        HANDLE done = nullptr;
    };
    auto* pending = new Pending;
    pending->done = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!pending->done) {
        delete pending;
        return {0, WriteStep::Failed, qt_error_string()};
    }
    // Qt reads the port through an I/O completion port: an event with its lowest bit set keeps
    // this write's completion out of it, where Qt would take it for one of its own (and crash on
    // an OVERLAPPED it does not know).
    pending->overlapped.hEvent = reinterpret_cast<HANDLE>(reinterpret_cast<quintptr>(pending->done) | 1);
    const DWORD chunk = static_cast<DWORD>(qMin<qint64>(size, 1 << 20));
    if (!::WriteFile(handle, data, chunk, nullptr, &pending->overlapped) && ::GetLastError() != ERROR_IO_PENDING) {
        const DWORD error = ::GetLastError();
        ::CloseHandle(pending->done);
        delete pending;
        return {0, isGone(error) ? WriteStep::HungUp : WriteStep::Failed, qt_error_string(static_cast<int>(error))};
    }
    // What the driver has not taken when the wait ends is cancelled, so it is never sent later.
    if (::WaitForSingleObject(pending->done, static_cast<DWORD>(waitMs)) == WAIT_TIMEOUT) {
        ::CancelIoEx(handle, &pending->overlapped);
        if (::WaitForSingleObject(pending->done, 1000) == WAIT_TIMEOUT)
            return {0, WriteStep::Failed, QStringLiteral("the device neither took nor gave back a write")};
    }
    DWORD written = 0;
    const bool ok = ::GetOverlappedResult(handle, &pending->overlapped, &written, FALSE);
    const DWORD error = ok ? ERROR_SUCCESS : ::GetLastError();
    ::CloseHandle(pending->done);
    delete pending;
    if (!ok && isGone(error))
        return {static_cast<qint64>(written), WriteStep::HungUp, {}};
    return {static_cast<qint64>(written), WriteStep::Ok, {}};
}

void drainOutput(QSerialPort& port, int idleMs)
{
    const HANDLE handle = reinterpret_cast<HANDLE>(port.handle());
    DWORD last = MAXDWORD;
    DWORD errors = 0;
    COMSTAT status{};
    QDeadlineTimer idle(idleMs);
    while (::ClearCommError(handle, &errors, &status) && status.cbOutQue > 0) {
        if (status.cbOutQue != last) {
            last = status.cbOutQue;
            idle.setRemainingTime(idleMs);
        } else if (idle.hasExpired()) {
            break;
        }
        ::Sleep(2);
    }
}

void waitUntilSent(QSerialPort& port, int idleMs)
{
    drainOutput(port, idleMs);
    // The queue is empty; flushing waits for the driver to have sent its last byte.
    DWORD errors = 0;
    COMSTAT status{};
    const HANDLE handle = reinterpret_cast<HANDLE>(port.handle());
    if (::ClearCommError(handle, &errors, &status) && status.cbOutQue == 0)
        ::FlushFileBuffers(handle);
}

}  // namespace CommPortPlatform
