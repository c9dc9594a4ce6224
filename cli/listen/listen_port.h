#pragma once

#include "broker_messages.h"
#include "listen_command.h"
#include "listen_filters.h"
#include "listen_records.h"
#include "live_commands.h"
#include "live_source.h"
#include "reading.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <string>

// The parts of p03 listen: where every port's records go, and one port read from its source to its
// records.
namespace p03::cli {

struct Outcome;
class BrokerOutput;
class HttpService;

// Where the records of every port go: standard output in the format asked for, gathered while an
// event is handled and written when it has been, so that a delivery of many frames is one write;
// and the lines of standard error, each after the output gathered before it.
class ListenOutput {
public:
    ListenOutput(const ListenOptions& options, Outcome& outcome);

    // Records also go to the broker (--mqtt).
    void setBroker(BrokerOutput* broker) { m_broker = broker; }
    // And to the weight service (--http), which also sees every frame before the filters.
    void setHttp(HttpService* http) { m_http = http; }
    // A frame of a port, before the filters: the weight service's latest reading and weighings.
    void frame(const QString& port, const Reading& reading);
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
    // A command to a port's indicator, at one of its steps: a JSON record, a line of the plain
    // output, or in CSV (and with --quiet) a line on standard error; and its result to the broker.
    void command(const QString& port, const CommandEvent& event);
    void say(const QString& line);
    // Writes what was gathered; a write that fails ends listen, with the reason.
    void flush();

    bool done() const;
    // The index of a port among the options' ports, by its records' name.
    std::size_t indexOf(const QString& port) const;
    // A batch failed or a port failed for good: the exit status will be 1.
    void markFailed() { m_failed = true; }
    int status() const { return m_failed ? kExitFailure : kExitOk; }
    void finish();

private:
    const ListenOptions& m_options;
    Outcome& m_outcome;
    const bool m_showPort;  // several ports: the plain output says whose each batch is
    BrokerOutput* m_broker = nullptr;
    HttpService* m_http = nullptr;
    std::string m_out;
    qint64 m_records = 0;
    bool m_failed = false;
};

// One port listen reads, from the live source (live_source.h) it shares with the monitor: its
// filters, the watch for silence, its counts, and what listen says of it.
class ListenPort : public QObject {
    Q_OBJECT
public:
    ListenPort(const ListenSource& source, const ListenOptions& options, ListenOutput& output);

    // Opens the port (or begins to wait for it, or to connect); false when it failed for good at
    // once, which it has said.
    bool start();
    // Listen ends: a frame that came up to its CR is handed over as it stands.
    void finish();
    // --capture: every delivery from now on; false once it has said why it cannot.
    bool startCapture(const QString& path);

    // The port in listen's messages: the device path, or the TCP address.
    QString label() const { return m_source.label(); }
    // Opened, or waited for, or connecting.
    bool started() const { return m_started; }
    // Its counts mean something: it was read, or is still waited for.
    bool counted() const { return m_started && (m_everConnected || !m_gone); }
    // Failed for good: a loss without --reconnect.
    bool gone() const { return m_gone; }
    PortCounts counts() const;

    // A command to this port's indicator, from a front end (origin: "mqtt", "http", "websocket"),
    // by name as it came: written and judged (LiveCommands) with --commands, else refused with the
    // reason "disabled". Every step is said in the records. The event returned is the first one.
    CommandEvent command(std::string_view asked, const QString& origin);
    LiveCommands& commands() { return m_commands; }
    // Its records' name.
    const QString& recordName() const { return m_record; }

signals:
    // A frame arrived (before any filter).
    void arrived();
    // The port failed for good, which it has said.
    void ended();

private:
    struct Record {
        DecodedBatch batch;
        Reading reading;
    };

    void take(const DecodedBatch& batch, const Reading& reading);
    void print(const DecodedBatch& batch, const Reading& reading);
    void armEvery();
    void fallSilent();
    void onState(LiveSource::State state);
    void opened();
    void waiting();
    void failed();
    // The reason of the last failure, as the tools say it.
    QString why() const;
    void endForGood();
    // Says the port's state if it changed: offline once gone, lost while away, stale while silent.
    void tellState();

    const QString m_name;    // the device or address, as given
    const QString m_record;  // what its records call it
    const ListenOptions& m_options;
    ListenOutput& m_output;
    LiveSource m_source;
    LiveCommands m_commands;

    RecordFilter<Record> m_filter;
    QTimer m_every;   // a record held by --every is due
    QTimer m_silence; // --stale
    bool m_stale = false;

    PortCounts m_counts;
    bool m_starting = false, m_started = false, m_gone = false;
    bool m_everConnected = false;  // the port was open (a TCP connection made) at least once
    bool m_outage = false;         // TCP: a failure was said; the next connection ends it
    bool m_lost = false;           // away, and --reconnect waits for it
    PortState m_state = PortState::Online;
};

}  // namespace p03::cli
