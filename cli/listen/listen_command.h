#pragma once

#include "cli_support.h"
#include "http_service.h"
#include "listen_broker.h"
#include "listen_filters.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>
#include <string>

// p03 listen: every batch that arrives on one or more ports (serial, or TCP), printed as decode
// prints it, or as JSON or CSV records with the frame's numbers and time; reconnecting, filtering,
// and saying when a port falls silent.
namespace p03::cli {

enum class ListenFormat { Plain, Json, Csv };

// One --port: DEVICE, or DEVICE=NAME.
struct ListenSource {
    QString device;  // a serial device or tcp://HOST:PORT, as given
    QString name;    // empty: none given
    // What its records (JSON, CSV, the broker's), its topics and the plain output call it: the
    // name given, else the device as given.
    QString recordName() const { return name.isEmpty() ? device : name; }
};

struct ListenOptions {
    std::vector<ListenSource> ports;  // each device once, each name once
    LineSettings line;
    std::optional<Dialect> dialect = Dialect::Classic;  // nothing: found by itself (--dialect auto)
    std::optional<Unit> unit;  // --unit: what a classic indicator, whose frames name none, is set to
    std::string separator;  // of the formatted weight
    ListenFormat format = ListenFormat::Plain;
    bool timestamps = false;     // the time in front of each batch of the plain output
    qint64 count = 0;            // records before it ends; 0: until interrupted
    double timeoutSeconds = 0;   // a failure when no batch arrives for so long; 0: wait for ever
    QString timeoutText;         // as given, for the message
    double staleSeconds = 0;     // say when a port sends no frame for so long; 0: never
    QString staleText;
    bool reconnect = false;      // a port that goes away is waited for and opened again
    FilterSettings filters;
    bool dtr = true, rts = false;  // the modem lines of a serial port
    QString capturePath;           // every delivery also saved there; empty: none
    std::optional<BrokerSettings> broker;  // --mqtt: records published there too
    std::optional<HttpSettings> http;      // --http: the local weight service
    QString httpTokenPath;                 // --http-token, read by the runner into http->token
    QString alibiPath, alibiKeyPath;       // --alibi, --alibi-key: the service's weighings kept there
    bool quiet = false;            // no records on standard output
    // Commands to the indicators (tare, zero, clear, print) are taken from the broker and the
    // other front ends: off unless asked for, since a gateway on a plant network must not take a
    // tare from anyone who can reach it.
    bool commands = false;
};

// Pieces of listen's options that weigh, which reads a port as listen does, shares: --dtr and --rts
// (on or off), and --dialect classic, standard or auto (auto leaves `dialect` empty). Each adds its
// message to errors, or sets error, when the value is bad.
std::optional<bool> onOff(const QCommandLineParser& parser, const QString& name, bool fallback, QStringList& errors);
bool readListenDialect(const QCommandLineParser& parser, std::optional<Dialect>& dialect, QString& error);

// The options as the arguments give them; the files they name are read by the runner.
Parsed<ListenOptions> parseListen(const QStringList& arguments);
// What the runner does first: the files the options name, read into them (the broker's user and
// password, the weight service's token; the broker's authority looked at). A Stop, with status 1, when one cannot be used.
std::optional<Stop> readListenFiles(ListenOptions& options);
int runListen(const ListenOptions& options);

}  // namespace p03::cli
