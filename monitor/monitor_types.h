#pragma once

#include "dialect_guess.h"
#include "p03_frame.h"
#include "port_reasons.h"
#include "reading.h"
#include "regular_file.h"

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QVector>

#include <chrono>
#include <cstdint>
#include <optional>

namespace monitor {

// One frame as the monitor keeps it: the reading, with the time its last byte was read.
struct FrameRow {
    p03::Reading reading;
    // Of a played file: when its last byte came, in microseconds from the start of the recording
    // (a capture's recorded times, a raw file's place at the line's pace). The reading's time is
    // then the clock's when the frame was recorded, for a capture that says when it started, and
    // none otherwise: the clock's while it plays says nothing about the weighing.
    std::optional<std::int64_t> recordedMicros;

    bool recorded() const { return recordedMicros.has_value(); }
    // Its time is known only from the start of a recording, not on the clock.
    bool relativeTime() const { return recordedMicros.has_value() && !reading.time; }
    // The reading's time in milliseconds since the epoch; of a file played without a clock, since
    // its start.
    qint64 timeMs() const
    {
        if (reading.time)
            return std::chrono::duration_cast<std::chrono::milliseconds>(reading.time->time_since_epoch()).count();
        return recordedMicros ? *recordedMicros / 1000 : 0;
    }

    // A frame a person commissioning a scale wants to find: unreadable, or a checksum that
    // does not hold.
    bool bad() const { return reading.error.has_value() || reading.checksumOk == std::optional<bool>(false); }
};

// Bytes as they came, with the time they came (of a file played without a clock: since its start).
struct RawChunk {
    qint64 timeMs = 0;
    QByteArray bytes;
    bool relativeTime = false;
};

// How fast a file plays: at its recorded pace, ten times that, or as fast as the window takes it.
enum class PlaySpeed { Recorded, Ten, Fastest };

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

// What the link is doing, and why it changed: the failure (its kind and the system's words) of a
// link that is reconnecting or could not be opened.
struct LinkStatus {
    LinkState state = LinkState::Closed;
    p03::LinkFailure failure;
    int reconnects = 0;
    bool playingRaw = false;  // Playing a file of raw bytes, at the line's pace
    PlaySpeed speed = PlaySpeed::Recorded;  // while Playing
    // While Playing a capture cut short: the bytes at its end that are no whole delivery.
    qint64 cutBytes = 0;
};

// How a played file ended.
struct PlaybackEnd {
    enum Kind {
        PlayedToEnd,  // every delivery played
        Stopped,      // the user closed it, or opened something else
        Unreadable,   // it cannot be played: `reason` says why (and `notRegular`, of a path that is no file)
        NoDelivery,   // a capture with no whole delivery, or an empty file: nothing to play
    };
    Kind kind = PlayedToEnd;
    QString path;  // the file
    QString reason;
    std::optional<p03::NotRegular> notRegular;
    qint64 deliveries = 0;    // played
    qint64 frames = 0;        // read from them
    qint64 cutBytes = 0;      // of a capture: the bytes at its end that are no whole delivery
    bool headerCut = false;   // of a capture: those bytes are part of its header
    bool raw = false;         // a file of raw bytes, not a capture
    std::int64_t lastMicros = 0;  // the recorded time of its last delivery
};

}  // namespace monitor

Q_DECLARE_METATYPE(monitor::FrameRow)
Q_DECLARE_METATYPE(QVector<monitor::FrameRow>)
Q_DECLARE_METATYPE(monitor::RawChunk)
Q_DECLARE_METATYPE(QVector<monitor::RawChunk>)
Q_DECLARE_METATYPE(monitor::SourceSettings)
Q_DECLARE_METATYPE(monitor::LinkStatus)
Q_DECLARE_METATYPE(monitor::PlaySpeed)
Q_DECLARE_METATYPE(monitor::PlaybackEnd)
Q_DECLARE_METATYPE(p03::DialectDecision)
