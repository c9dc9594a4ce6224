#include "port_list.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QSerialPortInfo>

namespace p03 {

QList<FoundPort> withStableNames(QList<FoundPort> ports, const QString& byIdFolder)
{
    QMap<QString, QString> stable;  // device -> its link by id
    const QDir byId(byIdFolder);
    for (const QFileInfo& link : byId.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString device = link.canonicalFilePath();
        if (!device.isEmpty() && !stable.contains(device))
            stable.insert(device, link.filePath());
    }
    for (FoundPort& port : ports)
        port.stableName = stable.value(QFileInfo(port.device).canonicalFilePath());
    return ports;
}

QList<FoundPort> foundPorts(const QString& byIdFolder)
{
    QList<FoundPort> found;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
#ifdef _WIN32
        // COM3, as users type it and as the messages name it, rather than \\.\COM3.
        const QString device = info.portName();
#else
        const QString device = info.systemLocation();
#endif
        found.append({device, info.description(), QString(), info.serialNumber()});
    }
#ifdef _WIN32
    Q_UNUSED(byIdFolder);  // no such links there
    return found;
#else
    return withStableNames(std::move(found), byIdFolder);
#endif
}

}  // namespace p03
