/*
 * Puts an alibi record together from three sources: the weighing gives time, weights, unit, frames
 * and checksum, the reading gives the flags, and the taker says who and where. The port's stable
 * name is found by resolving links until one leads to the same device.
 */
#include "weighing_record.h"

#include <QDir>
#include <QFileInfo>

namespace p03::alibi {

Record recordOf(const Weighing& weighing, const Reading& latest, const Taker& taker)
{
    Record r;
    r.time = weighing.time;
    r.gateway = taker.gateway;
    r.port = taker.port;
    r.portName = stablePortName(QString::fromStdString(taker.port));
    r.gross = weighing.gross.text();
    // The reading decides whether there is a tare; without one the field stays empty, not zero.
    if (latest.tare)
        r.tare = weighing.tare.text();
    r.net = weighing.net.text();
    r.unit = weighing.unit ? unitName(*weighing.unit) : "";
    // In the order and by the names of a reading's JSON record: a stable weight is never in motion
    // nor overloaded, but the flags are those of the frame as it was.
    std::string flags;
    const auto flag = [&](bool on, const char* name) {
        if (!on)
            return;
        if (!flags.empty())
            flags += ',';
        flags += name;
    };
    flag(latest.net, "net");
    flag(latest.negative, "negative");
    flag(latest.overload, "overload");
    flag(latest.motion, "motion");
    if (latest.dialect == Dialect::Standard)
        flag(latest.zeroNotCaptured, "zero_not_captured");
    else
        flag(latest.autoZeroed, "auto_zero");
    flag(latest.printKey, "print_key");
    flag(latest.expanded, "expanded");
    r.flags = std::move(flags);
    r.frames = framesColumn(weighing.frames);
    // Absence is tested first, as an empty optional must not be dereferenced.
    r.checksum = !weighing.checksumOk ? Checksum::None : *weighing.checksumOk ? Checksum::Ok : Checksum::Bad;
    r.program = taker.program;
    return r;
}

std::string stablePortName(const QString& port, const QString& byIdFolder)
{
    const QFileInfo given(port);
    // Returned before the device is looked up, so a link keeps its name even while unplugged.
    if (given.absolutePath() == QDir(byIdFolder).absolutePath())
        return port.toStdString();
    const QString device = given.canonicalFilePath();
    // Qt gives an empty canonical path for what does not exist as a file.
    if (device.isEmpty())
        return {};
    const QDir folder(byIdFolder);
    // System is needed to list links to device nodes; sorting by name settles which of several
    // links is taken.
    for (const QFileInfo& link : folder.entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
        if (link.canonicalFilePath() == device)
            return link.absoluteFilePath().toStdString();
    }
    return {};
}

}  // namespace p03::alibi
