#pragma once

// What CommPortDriver needs from the system beneath QSerialPort, one file per system
// (CommPortDriver_unix.cpp, CommPortDriver_win.cpp). The algorithm in CommPortDriver.cpp uses only
// these and Qt.

#include "CommPortDriver.h"

#include <QString>

class QObject;
class QSerialPort;
class QSocketNotifier;

namespace CommPortPlatform {

// The device a port name means on this system.
QString devicePath(const QString& portName);

// Why open() failed, in the component's terms, and the system's words for it.
struct Failure {
    CommPortDriver::PortError error = CommPortDriver::NoError;
    QString reason;
};
Failure classifyOpenFailure(const QSerialPort& port, const QString& device);

// A virtual cable end (a pseudo-terminal): it carries whole bytes and has no parity bit to set.
bool isVirtualCable(const QString& device);

// Keeps out a second opener that Qt's own lock does not (another path to the same device, root):
// DeviceBusyError when someone else already holds the device.
Failure lockDevice(QSerialPort& port);

// A notifier that fires when the device may have gone away (nullptr where the system reports that
// through QSerialPort itself), and the check itself.
QSocketNotifier* watchHangup(QSerialPort& port, QObject* parent);
bool hungUp(const QSerialPort& port);

// One step of a send: waits up to waitMs until the device takes bytes, then hands it as many of
// size as it takes now. Bytes counted in written are the device's: they go out whatever happens
// later; the rest was never handed over.
struct WriteStep {
    enum State { Ok, HungUp, Failed };
    qint64 written = 0;
    State state = Ok;
    QString reason;
};
WriteStep writeSome(QSerialPort& port, const char* data, qint64 size, int waitMs);

// Waits while the device is still sending what it was given, as long as it makes progress within
// idleMs: closing restores the device's old settings at once and would garble the tail.
void drainOutput(QSerialPort& port, int idleMs);
// The same, then until the device's last byte has left it: what follows goes out under settings
// changed meanwhile, and what came before must not.
void waitUntilSent(QSerialPort& port, int idleMs);

}  // namespace CommPortPlatform
