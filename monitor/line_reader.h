#pragma once

#include "indicator_command.h"
#include "monitor_types.h"

#include <QElapsedTimer>
#include <QObject>
#include <QThread>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

class QTimer;

namespace p03 {
class LiveCommands;
class LiveSource;
struct CommandEvent;
}

namespace monitor {

// Reads the line on a thread of its own, so that reading and decoding never wait for the window
// to draw: the live source p03 listen reads too (the port or TCP source, the reader of the chosen
// dialect, the capture being recorded), into which captures are played at their recorded pace (or
// faster). What it reads goes to the window in batches, a few times a second at most, however
// fast the scale sends.
class LineReader : public QObject {
    Q_OBJECT
public:
    explicit LineReader(QObject* parent = nullptr);
    ~LineReader() override;

    // How often batches go to the window.
    static constexpr int kBatchMs = 40;
    // The largest piece a file of raw bytes is played in.
    static constexpr int kRawPieceBytes = 4096;
    // How often a port that went away is looked for.
    static constexpr int kReconnectPollMs = 250;
    // Played as fast as possible, a file is read in slices of this long, so that a close or
    // another file is taken between them; and no further while the window has more batches than
    // this still to show.
    static constexpr int kFastSliceMs = 20;
    static constexpr int kFastBatchesAhead = 2;

    // These run on the reader's thread (queued from the window).
    void open(const SourceSettings& settings);
    void close();
    void startRecording(const QString& path);
    void stopRecording();
    // A capture at its recorded pace, or a file of raw bytes at the pace of line, at the speed
    // set (which may change while it plays).
    void play(const QString& path, DialectChoice dialect, const p03::LineSettings& line);
    void setSpeed(PlaySpeed speed);
    // A command to the indicator of the port open (never to a file playing): told by commandEvent.
    void command(p03::IndicatorCommand command);

    // Any thread: the window has shown a batch of frames. Once setThrottled, a file played as fast
    // as possible waits for the window (a window that cannot keep up would pile batches up).
    void framesTaken() { m_batchesAhead.fetch_sub(1, std::memory_order_relaxed); }
    void setThrottled(bool on) { m_throttled = on; }

signals:
    void framesRead(const QVector<monitor::FrameRow>& frames);
    void rawRead(const QVector<monitor::RawChunk>& chunks);
    void statusChanged(const monitor::LinkStatus& status);
    void dialectDecided(const p03::DialectDecision& decision);
    // on: recording to `detail`; off: stopped, with the reason when it failed (else empty).
    void recordingChanged(bool on, const QString& detail);
    // A played file ended, or could not be played.
    void playbackFinished(const monitor::PlaybackEnd& end);
    // A command was written, judged from the frames that followed, or not written.
    void commandEvent(const p03::CommandEvent& event);

private:
    void setStatus(LinkState state, const p03::LinkFailure& failure = {});
    void onSourceState();
    void takeFrame(const p03::Reading& reading, std::uint64_t micros);
    void flushSoon();
    void flush();
    void playRawBytes(const QByteArray& all, const p03::LineSettings& line);
    void playNext();
    bool playOne();
    void stopPlaying();
    void endPlayback(PlaybackEnd::Kind kind, const QString& reason = {});
    // The player's clock, in microseconds.
    std::uint64_t micros() const;

    p03::LiveSource* m_source;
    p03::LiveCommands* m_commands;
    QTimer* m_flush;
    QTimer* m_player;
    QElapsedTimer m_clock;
    LinkStatus m_status;
    bool m_playingRaw = false;

    QVector<FrameRow> m_pendingFrames;
    QVector<RawChunk> m_pendingRaw;

    struct Delivery {
        std::uint64_t micros;
        QByteArray bytes;
    };
    std::vector<Delivery> m_playing;
    std::size_t m_playIndex = 0;
    // When the capture being played started (microseconds since the epoch), if it says.
    std::optional<std::int64_t> m_playStart;
    PlaySpeed m_speed = PlaySpeed::Recorded;
    // Every delivery's time is reckoned from this one, so that late ticks never add up: the
    // clock's time it went and its recorded one. Set again when the speed changes and where the
    // recorded times go back (captures joined).
    std::uint64_t m_anchorClock = 0;
    std::uint64_t m_anchorRecorded = 0;
    PlaybackEnd m_end;  // what is known of the file playing
    std::atomic<int> m_batchesAhead{0};
    bool m_throttled = false;
};

// The reader and its thread, for the window: calls go to the reader's thread, signals come back
// on the window's.
class MonitorLink : public QObject {
    Q_OBJECT
public:
    explicit MonitorLink(QObject* parent = nullptr);
    ~MonitorLink() override;

    LineReader* reader() const { return m_reader; }
    void open(const SourceSettings& settings);
    void close();
    void startRecording(const QString& path);
    void stopRecording();
    void play(const QString& path, DialectChoice dialect, const p03::LineSettings& line);
    void setSpeed(PlaySpeed speed);
    void command(p03::IndicatorCommand command);

private:
    QThread m_thread;
    LineReader* m_reader;
};

// Registers the types that cross between the threads; once, before the first link.
void registerMonitorTypes();

}  // namespace monitor
