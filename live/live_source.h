#pragma once

#include "dialect_guess.h"
#include "p03_frame.h"
#include "port_reasons.h"
#include "reading.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class CommPortDriver;
class QFile;
class ReopeningPort;
class TcpSource;

namespace p03 {

// How the frames of a source are read.
struct FrameSettings {
    std::optional<Dialect> dialect;  // none: found from the frames themselves
    std::string separator = ".";     // of each reading's formatted weight
    std::optional<Unit> classicUnit; // what a classic indicator weighs in: its frames name none
    // The bytes the classic reader drops are counted too, which costs a pass over every delivery.
    bool countSkipped = false;
};

// What a live source reads and how it keeps reading.
struct LiveSettings {
    QString port;  // a serial device (a path, COMn, \\.\COMn) or tcp://HOST:PORT
    LineSettings line;
    bool dtr = true;
    bool rts = false;
    FrameSettings frames;
    // A port that goes away (an adapter pulled, a connection broken) is looked for and read again
    // as soon as it is back; a TCP connection that cannot be made is tried again.
    bool reconnect = false;
    // With reconnect, a serial device that will not open at the start is waited for as well;
    // otherwise that is a failure for good, for the user to act on.
    bool waitForDevice = true;
    int lookMs = 200;  // how often a serial device that is away is looked for
    int firstRetryMs = 250, maxRetryMs = 8000;  // TCP: the first wait before a new try, and the longest
};

// One live source of frames, the same for every program that reads a scale as it sends: a serial
// port or a TCP source, opened again after a loss; the reader of the chosen dialect, or the one that
// finds it, with its notices when it decides; every frame stamped with the time its last byte was
// read; the timer that hands over a frame waiting for a checksum byte that does not come; and the
// capture of every delivery. A recording can be played into the same reader instead of a port, at
// whatever pace its player chooses, timed by its recorded times.
//
// It lives on the thread that uses it (p03 listen's main thread, the monitor's reading thread); its
// signals are emitted there and mean nothing to keep: receivers copy what they keep. A receiver
// must not close or reopen the source from inside them.
class LiveSource : public QObject {
    Q_OBJECT
public:
    enum class State {
        Closed,      // not opened, or closed
        Connecting,  // TCP: a connection is being made (also each try again while away)
        Open,        // bytes can come
        Waiting,     // away, looked for (reconnect): failure() says why
        Failed,      // failed for good: failure() says why
    };
    Q_ENUM(State)

    explicit LiveSource(QObject* parent = nullptr);
    ~LiveSource() override;

    // Closes what was open or playing, then starts reading the port. False when it failed for good
    // at once (state Failed); the states it goes through are signalled on the way.
    bool open(const LiveSettings& settings);
    // Hands over what waits, then closes the port or ends the playing.
    void close();
    // Hands over what waits (a frame that came up to its CR), as when nothing more comes.
    void finish();
    // Deliveries from now on go unread and uncaptured: a reader that has what it wanted. Safe
    // inside this source's signals.
    void stopTaking() { m_taking = false; }

    // Writes bytes back to the indicator on the port or the TCP connection (its commands), in the
    // port's line settings. False, with why, when the source is not open or the write failed; a
    // serial write waits for the device at most its output timeout.
    bool write(const QByteArray& bytes, QString* why = nullptr);

    State state() const { return m_state; }
    const LiveSettings& settings() const { return m_settings; }
    bool isTcp() const { return m_isTcp; }
    // The device (the path a port name means here) or the TCP address, as messages name it.
    QString label() const;
    // Why it is Waiting or Failed, or refused to open again.
    const LinkFailure& failure() const { return m_failure; }
    // Open at least once since open().
    bool everOpen() const { return m_everOpen; }
    // Opens and connections after a loss.
    int reconnects() const { return m_reconnects; }
    // Bytes that made no frame, over every connection since open().
    std::uint64_t skipped() const;

    // The source's clock, in microseconds: its deliveries and frames are timed from it. And the
    // time on it of the event being handled (a delivery, a frame settling, a loss).
    std::uint64_t micros() const { return static_cast<std::uint64_t>(m_clock.nsecsElapsed() / 1000); }
    std::uint64_t eventMicros() const { return m_eventMicros; }

    // Writes every delivery from now on to path, in the capture format, each saved whole and
    // flushed as it comes; its time 0 is now, which its header says on the clock. False (with
    // captureError()) when the file cannot be written.
    bool startCapture(const QString& path);
    void stopCapture();
    bool capturing() const { return m_capture != nullptr; }
    QString captureError() const { return m_captureError; }

    // A recording plays into the reader in place of a port (which is closed): each delivery with
    // its recorded time, by which its frames are timed and a frame waiting for its checksum
    // settles, as decode reckons it. Frames have the clock's time only when the recording says
    // when it started (startUnixMicros). close() ends it.
    void startPlaying(const FrameSettings& frames, std::optional<std::int64_t> startUnixMicros);
    void playDelivery(std::uint64_t recordedMicros, const char* data, quint32 size);
    bool playing() const { return m_playing; }

signals:
    // Bytes as the port delivered them (not played ones), with the clock's time they came.
    void delivered(std::chrono::system_clock::time_point time, const char* DataPtr, quint32 DataSize);
    // A frame: its batch, its reading (with the time of its last byte on the clock; of a played
    // recording, the time it was recorded at, or none when the recording does not say when it
    // started), and that time on the source's clock (of a played recording, its recorded time).
    void frameRead(const p03::DecodedBatch& batch, const p03::Reading& reading, std::uint64_t micros);
    // The reader that finds the dialect decided, or changed its mind.
    void dialectDecided(const p03::DialectDecision& decision);
    void stateChanged(p03::LiveSource::State state);
    // Serial, while Waiting: the device is there again but would not open (busy, permission);
    // failure() says why. Once for each new reason; the looking goes on.
    void openRefused();
    // A delivery could not be written to the capture, which has stopped.
    void captureFailed(const QString& reason);
    // A delivery, or a frame settling, has been read: whatever it made has been signalled, so that
    // a receiver can write it all at once.
    void eventDone();

private:
    void setState(State state);
    void stamp();
    std::uint64_t readerNow() const;
    void freshReader();
    void dropReader();
    void take(const DecodedBatch& batch);
    void receive(const char* DataPtr, quint32 DataSize);
    void saveToCapture(const char* data, quint32 size);
    void settle();
    void armSettle();
    void tellDecision();

    CommPortDriver* m_serial;
    ReopeningPort* m_reopening;
    TcpSource* m_tcp;
    QTimer* m_settle;  // a frame came up to its CR: does a checksum byte follow?
    QElapsedTimer m_clock;

    LiveSettings m_settings;
    FrameSettings m_frames;  // the port's, or the playing's
    bool m_isTcp = false;
    State m_state = State::Closed;
    LinkFailure m_failure;
    bool m_everOpen = false;
    int m_reconnects = 0;
    bool m_taking = true;

    std::unique_ptr<ChosenDialectReader> m_reader;
    const ReceiveLogic::BatchSink m_take;
    std::uint64_t m_decisionsSaid = 0;
    std::uint64_t m_skippedBefore = 0;  // by the readers of earlier connections
    Reading m_reading;  // the frame's, its texts reused frame after frame
    // The wall clock and the source's at the event being handled: a frame's time is reckoned from
    // them and from the time the reader says its last byte came.
    std::chrono::system_clock::time_point m_eventWall;
    std::uint64_t m_eventMicros = 0;

    std::unique_ptr<QFile> m_capture;
    std::uint64_t m_captureStart = 0;
    QString m_captureError;
    std::string m_captureRecord;

    bool m_playing = false;
    std::optional<std::int64_t> m_playStart;  // microseconds since the epoch
    std::uint64_t m_lastPlayed = 0;           // the recorded time of the last delivery played
};

}  // namespace p03
