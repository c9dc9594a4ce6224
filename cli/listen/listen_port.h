#pragma once

#include "CommPortDriver.h"
#include "broker_messages.h"
#include "dialect_guess.h"
#include "dialect_reader.h"
#include "listen_command.h"
#include "listen_filters.h"
#include "listen_records.h"
#include "reading.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

class ReopeningPort;
class TcpSource;

// The parts of p03 listen: the file of --capture, where every port's records go, and one port
// read from its source to its records.
namespace p03::cli {

struct Outcome;
class BrokerOutput;

// The file of --capture. Every write is saved whole and flushed at once, so that an interrupted
// capture keeps every delivery before.
class CaptureFile {
public:
    explicit CaptureFile(const QString& path) : m_path(path) {}
    // Starts the file with the capture's header (nothing without a path), which says when its
    // time 0 was; false once it has said why it cannot.
    bool open(std::chrono::system_clock::time_point start);
    // Saves a delivery; false once it has said why it cannot.
    bool save(std::uint64_t micros, std::string_view bytes);

private:
    bool write(const std::string& bytes);
    void sayFailed() const;

    QString m_path;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> m_file{nullptr, &std::fclose};
    std::string m_record;
};

// Where the records of every port go: standard output in the format asked for, gathered while an
// event is handled and written when it has been, so that a delivery of many frames is one write;
// and the lines of standard error, each after the output gathered before it.
class ListenOutput {
public:
    ListenOutput(const ListenOptions& options, Outcome& outcome);

    // Records also go to the broker (--mqtt).
    void setBroker(BrokerOutput* broker) { m_broker = broker; }
    // Starts the output (the header of CSV); false when it cannot be written.
    bool start();
    // One record of a port (named as given). Nothing once listen is done: a delivery may hold
    // more frames than --count asked for.
    void record(const QString& port, const DecodedBatch& batch, const Reading& reading);
    // A port fell silent, or talks again: a JSON record, or in the other formats the line `words`
    // on standard error.
    void stale(const QString& port, std::chrono::system_clock::time_point time, bool stale, const QString& words);
    // A port's state changed (the broker's status topic says it).
    void portState(const QString& port, PortState state);
    void say(const QString& line);
    // Writes what was gathered; a write that fails ends listen, with the reason.
    void flush();

    bool done() const;
    // A batch failed or a port failed for good: the exit status will be 1.
    void markFailed() { m_failed = true; }
    int status() const { return m_failed ? kExitFailure : kExitOk; }
    void finish();

private:
    const ListenOptions& m_options;
    Outcome& m_outcome;
    const bool m_showPort;  // several ports: the plain output says whose each batch is
    BrokerOutput* m_broker = nullptr;
    std::string m_out;
    qint64 m_records = 0;
    bool m_failed = false;
};

// One port listen reads: a serial port (opened again after a loss with --reconnect) or a TCP
// source; the reader of its dialect; its filters; the watch for silence; its counts. Each frame
// is stamped with the time its last byte was read.
class ListenPort : public QObject {
    Q_OBJECT
public:
    ListenPort(const ListenSource& source, const ListenOptions& options, ListenOutput& output, CaptureFile* capture);
    ~ListenPort() override;

    // Opens the port (or begins to wait for it, or to connect); false when it failed for good at
    // once, which it has said.
    bool start();
    // Listen ends: a frame that came up to its CR is handed over as it stands.
    void finish();

    // The port in listen's messages: the device path, or the TCP address.
    QString label() const;
    // Opened, or waited for, or connecting.
    bool started() const { return m_started; }
    // Its counts mean something: it was read, or is still waited for.
    bool counted() const { return m_started && (m_everConnected || !m_gone); }
    // Failed for good: a loss without --reconnect.
    bool gone() const { return m_gone; }
    PortCounts counts() const;
    // The wall clock's time at this port's time 0, from which its deliveries (and a capture's
    // records) are timed.
    std::chrono::system_clock::time_point clockStart() const
    {
        return std::chrono::system_clock::now() - std::chrono::microseconds(micros());
    }

signals:
    // A frame arrived (before any filter).
    void arrived();
    // The port failed for good, which it has said.
    void ended();

private:
    // The reader of one dialect, or the one that finds the dialect by itself.
    class Reader;
    struct Record {
        DecodedBatch batch;
        Reading reading;
    };

    std::uint64_t micros() const { return static_cast<std::uint64_t>(m_clock.nsecsElapsed() / 1000); }
    void stampNow();
    void receive(const char* DataPtr, quint32 DataSize);
    void take(const DecodedBatch& batch);
    void print(const DecodedBatch& batch, const Reading& reading);
    void settle();
    void armSettle();
    void armEvery();
    void fallSilent();
    void tellDecision();
    // The bytes of a lost connection are done with: what waits is handed over, the next bytes go
    // to a fresh reader (a frame cut by the loss must not be glued to one after it).
    void dropReader();
    void freshReader();
    void endForGood();
    // Says the port's state if it changed: offline once gone, lost while away, stale while silent.
    void tellState();

    void startSerial();
    void startTcp();
    void serialLost();
    void serialOpened();
    void tcpConnected();
    void tcpFailed();

    const QString m_name;    // the device or address, as given
    const QString m_record;  // what its records call it
    const ListenOptions& m_options;
    ListenOutput& m_output;
    CaptureFile* m_capture;
    QElapsedTimer m_clock;  // deliveries are timed from here (the capture's times too)
    // The wall clock and m_clock at the event being handled: a frame's time is reckoned from them.
    std::chrono::system_clock::time_point m_eventWall;
    std::uint64_t m_eventMicros = 0;

    std::unique_ptr<CommPortDriver> m_serial;
    std::unique_ptr<ReopeningPort> m_reopening;
    std::unique_ptr<TcpSource> m_tcp;

    std::unique_ptr<Reader> m_reader;
    const ReceiveLogic::BatchSink m_take;
    std::uint64_t m_decisionsSaid = 0;
    RecordFilter<Record> m_filter;
    QTimer m_settle;  // a frame that came up to its CR: does a checksum byte follow?
    QTimer m_every;   // a record held by --every is due
    QTimer m_silence; // --stale
    bool m_stale = false;
    std::chrono::steady_clock::time_point m_lastFrame;

    PortCounts m_counts;
    std::uint64_t m_skippedBefore = 0;  // by readers of earlier connections
    bool m_started = false, m_gone = false;
    bool m_everConnected = false;  // the port was open (a TCP connection made) at least once
    bool m_outage = false;         // TCP: a failure was said; the next connection ends it
    bool m_lost = false;           // away, and --reconnect waits for it
    PortState m_state = PortState::Online;
};

}  // namespace p03::cli
