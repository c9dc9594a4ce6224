// The Windows side of CommPortDriver. Not built on the Linux machines this project is tested on:
// kept small, and to the same contract as the Unix side.
#include "CommPortDriver_p.h"

#include <QDeadlineTimer>
#include <QSerialPort>
#include <QSocketNotifier>

#include <windows.h>

namespace CommPortPlatform {

QString devicePath(const QString& portName)
{
    return portName;
}

Failure classifyOpenFailure(const QSerialPort& port, const QString&)
{
    const QString reason = port.errorString();
    switch (port.error()) {
    case QSerialPort::DeviceNotFoundError:
        return {CommPortDriver::DeviceNotFoundError, reason};
    case QSerialPort::PermissionError:
        // Windows opens a COM port for one program only: access denied means another one has it.
        return {CommPortDriver::DeviceBusyError, reason};
    default:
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

WriteStep writeSome(QSerialPort& port, const char* data, qint64 size, int waitMs)
{
    const HANDLE handle = reinterpret_cast<HANDLE>(port.handle());
    OVERLAPPED overlapped{};
    overlapped.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!overlapped.hEvent)
        return {0, WriteStep::Failed, qt_error_string()};
    const DWORD chunk = static_cast<DWORD>(qMin<qint64>(size, 1 << 20));
    if (!::WriteFile(handle, data, chunk, nullptr, &overlapped) && ::GetLastError() != ERROR_IO_PENDING) {
        const DWORD error = ::GetLastError();
        ::CloseHandle(overlapped.hEvent);
        return {0, WriteStep::Failed, qt_error_string(static_cast<int>(error))};
    }
    // What the driver has not taken when the wait ends is cancelled, so it is never sent later.
    if (::WaitForSingleObject(overlapped.hEvent, static_cast<DWORD>(waitMs)) == WAIT_TIMEOUT)
        ::CancelIoEx(handle, &overlapped);
    DWORD written = 0;
    ::GetOverlappedResult(handle, &overlapped, &written, TRUE);
    ::CloseHandle(overlapped.hEvent);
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

}  // namespace CommPortPlatform
