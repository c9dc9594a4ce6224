#pragma once

#include "monitor_types.h"

#include <QElapsedTimer>
#include <QObject>
#include <QThread>

#include <memory>
#include <vector>

class CommPortDriver;
class ReopeningPort;
class QFile;
class QTimer;
class TcpSource;

namespace monitor {

// Reads the line on a thread of its own, so that reading and decoding never wait for the window
// to draw: the port or TCP source, the receive logic of the chosen dialect, the capture being
// recorded, and captures played at their recorded pace. What it reads goes to the window in
// batches, a few times a second at most, however fast the scale sends.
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

    // These run on the reader's thread (queued from the window).
    void open(const SourceSettings& settings);
    void close();
    void startRecording(const QString& path);
    void stopRecording();
    // A capture at its recorded pace, or a file of raw bytes at the pace of line.
    void play(const QString& path, DialectChoice dialect, const p03::LineSettings& line);

signals:
    void framesRead(const QVector<monitor::FrameRow>& frames);
    void rawRead(const QVector<monitor::RawChunk>& chunks);
    void statusChanged(const monitor::LinkStatus& status);
    void dialectDecided(const p03::DialectDecision& decision);
    // on: recording to `detail`; off: stopped, with the reason when it failed (else empty).
    void recordingChanged(bool on, const QString& detail);
    // A played capture ended; the reason when it could not be read (else empty).
    void playbackFinished(const QString& failure);

private:
    void setStatus(LinkState state, int error = 0, const QString& reason = {});
    void deliver(std::uint64_t micros, const char* data, quint32 size);
    void decodeAt(std::uint64_t micros, const char* data, quint32 size);
    void settle();
    void armSettle();
    void onSettle();
    std::uint64_t decoderTime() const;
    // Stamps each frame with the wall time of its last byte; eventMicros: the reader's time of the call.
    p03::ReceiveLogic::BatchSink frameSink(std::uint64_t eventMicros);
    void noteDecision();
    void flush();
    void playRawBytes(const QByteArray& all, const p03::LineSettings& line);
    void playNext();
    void stopPlaying();
    void newDecoder(DialectChoice dialect);
    std::uint64_t micros() const;
    void writeRecord(std::uint64_t micros, const char* data, quint32 size);

    CommPortDriver* m_serial;
    TcpSource* m_tcp;
    QTimer* m_settle;
    QTimer* m_flush;
    ReopeningPort* m_reopening;
    QTimer* m_player;
    QElapsedTimer m_clock;
    std::unique_ptr<p03::ChosenDialectReader> m_decoder;
    SourceSettings m_settings;
    LinkStatus m_status;
    bool m_isTcp = false;
    bool m_playingRaw = false;
    int m_reconnects = 0;
    std::uint64_t m_decisions = 0;

    QVector<FrameRow> m_pendingFrames;
    QVector<RawChunk> m_pendingRaw;

    std::unique_ptr<QFile> m_record;
    std::uint64_t m_recordStart = 0;
    std::string m_recordBuffer;

    struct Delivery {
        std::uint64_t micros;
        QByteArray bytes;
    };
    std::vector<Delivery> m_playing;
    std::size_t m_playIndex = 0;
    std::uint64_t m_playStart = 0;  // on the clock, when the capture's first delivery went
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

private:
    QThread m_thread;
    LineReader* m_reader;
};

// Registers the types that cross between the threads; once, before the first link.
void registerMonitorTypes();

}  // namespace monitor
