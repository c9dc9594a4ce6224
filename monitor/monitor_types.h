#pragma once

#include "dialect_guess.h"
#include "p03_frame.h"
#include "reading.h"

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QVector>

#include <chrono>

namespace monitor {

// One frame as the monitor keeps it: the reading, with the time its last byte was read.
struct FrameRow {
    p03::Reading reading;

    // The reading's time in milliseconds since the epoch.
    qint64 timeMs() const
    {
        return reading.time ? std::chrono::duration_cast<std::chrono::milliseconds>(reading.time->time_since_epoch()).count()
                            : 0;
    }

    // A frame a person commissioning a scale wants to find: unreadable, or a checksum that
    // does not hold.
    bool bad() const { return reading.error.has_value() || reading.checksumOk == std::optional<bool>(false); }
};

// Bytes as they came, with the time they came.
struct RawChunk {
    qint64 timeMs = 0;
    QByteArray bytes;
};

// auto, classic or standard, as the user chose it.
enum class DialectChoice { Auto, Classic, Standard };

// What the line is doing, as the reading thread sees it.
enum class LinkState {
    Closed,        // nothing open
    Opening,       // a connection is being made (TCP)
    Open,          // bytes can come
    Reconnecting,  // the port went away or the connection broke: waiting for it to come back
    Failed,        // it could not be opened; the user has to act
    Playing,       // a capture plays into the window
};

// Where the bytes come from and how to read them.
struct SourceSettings {
    QString port;  // a device path, or tcp://HOST:PORT
    p03::LineSettings line;
    DialectChoice dialect = DialectChoice::Auto;
};

// Why a link changed its state: the kind of failure (CommPortDriver::PortError or
// TcpSource::SourceError, by `tcp`) and the system's words.
struct LinkStatus {
    LinkState state = LinkState::Closed;
    bool tcp = false;
    int error = 0;
    QString reason;
    int reconnects = 0;
    bool playingRaw = false;  // Playing a file of raw bytes, at the line's pace
};

}  // namespace monitor

Q_DECLARE_METATYPE(monitor::FrameRow)
Q_DECLARE_METATYPE(QVector<monitor::FrameRow>)
Q_DECLARE_METATYPE(monitor::RawChunk)
Q_DECLARE_METATYPE(QVector<monitor::RawChunk>)
Q_DECLARE_METATYPE(monitor::SourceSettings)
Q_DECLARE_METATYPE(monitor::LinkStatus)
Q_DECLARE_METATYPE(p03::DialectDecision)
