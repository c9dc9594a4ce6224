/*
 * Converts checksum states and times to the texts the log stores and hashes, and back, so a change
 * to a text here changes the hashes computed for existing records.
 */
#include "alibi_record.h"

#include <QDateTime>
#include <QTimeZone>

namespace p03::alibi {

const char* checksumName(Checksum checksum)
{
    switch (checksum) {
    case Checksum::Ok:
        return "ok";
    case Checksum::Bad:
        return "bad";
    case Checksum::None:
        break;
    }
    return "none";
}

std::optional<Checksum> checksumFromName(const std::string& name)
{
    // Searching through checksumName() keeps the names in one place; an unknown name gives
    // nothing.
    for (Checksum c : {Checksum::Ok, Checksum::Bad, Checksum::None}) {
        if (name == checksumName(c))
            return c;
    }
    return std::nullopt;
}

std::string utcText(std::chrono::system_clock::time_point time)
{
    // Finer parts are cut off, not rounded: 1.2349 s after the epoch becomes 1234 ms.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc())
        .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"))
        .toStdString();
}

std::optional<std::chrono::system_clock::time_point> fromUtcText(const std::string& text)
{
    const QDateTime t = QDateTime::fromString(QString::fromStdString(text), Qt::ISODateWithMs);
    if (!t.isValid())
        return std::nullopt;
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(t.toMSecsSinceEpoch()));
}

}  // namespace p03::alibi
