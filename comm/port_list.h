#pragma once

#include <QList>
#include <QString>

namespace p03 {

// A serial port this system reports, as every program lists it: the device as users type it
// (/dev/ttyUSB0; on Windows COM3, not \\.\COM3), the driver's description and the adapter's USB
// serial number (empty where there is none), and the link under /dev/serial/by-id that names the
// adapter whatever order it was plugged in (a USB adapter's ttyUSB number changes with that
// order; empty where there is none).
struct FoundPort {
    QString device;
    QString description;
    QString stableName;
    QString serialNumber;
};

// The ports the system reports now, in its order.
QList<FoundPort> foundPorts(const QString& byIdFolder = QStringLiteral("/dev/serial/by-id"));

// The same of ports given (device, description and serial number): each gets the first link in
// byIdFolder, by name, that leads to its device.
QList<FoundPort> withStableNames(QList<FoundPort> ports, const QString& byIdFolder);

}  // namespace p03
