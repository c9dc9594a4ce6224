#pragma once

#include "broker_messages.h"
#include "module_header.h"
#include "reading.h"
#include "weighing.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// p03 listen --http: the local weight service, in a module of its own (cli/http/) that listen
// loads for --http alone, with Qt HTTP Server and Qt WebSockets, which no other command needs.
// Listen hands it every port's frames, the records that passed the filters and the ports' states;
// the service answers programs from them.
namespace p03::cli {

struct HttpSettings {
    QString given;                      // --http as given, for the messages
    QString host = QStringLiteral("127.0.0.1");  // an address literal
    quint16 port = 0;                   // 0: a free one
    QByteArray token;                   // a bearer token every request must carry; empty: none
    QStringList origins;                // --http-origin: pages served there may call the service
    QString certPath, keyPath;          // TLS; empty: none
    double staleSeconds = 0;            // --stale; 0: the service's own default
    bool commands = false;              // --commands
    std::string run;                    // this start of listen's
};

// One port as the service names it.
struct HttpScale {
    std::string id;       // its records' name
    std::string device;   // as given
    std::string dialect;  // classic, standard or auto (until a frame shows which)
};

// What became of a command handed to the indicator at once: written (its verdict follows as an
// event), off (no --commands), not written (the port is away, or busy with another), or no
// command at all.
struct HttpCommandResult {
    enum class Kind { Written, Off, NotWritten, Unknown } kind;
    std::string json;  // the command's first event, as the records say it
};
// Hands a command (tare, zero, clear, print) to a scale's indicator; origin: "http", "websocket".
using HttpSendCommand =
    std::function<HttpCommandResult(std::size_t scale, const std::string& command, const char* origin)>;

// What became of a weighing handed to the alibi log: its record's number and hash, or why it is
// not in the log (then the weighing is not answered as taken).
struct HttpKept {
    bool kept = false;
    std::int64_t number = 0;
    std::string hash;   // 64 hex digits
    std::string error;  // one line that names the file
};
// The log's last record as the file holds it now (number 0 and no hash for an empty log).
struct HttpAlibiLast {
    std::int64_t number = 0;
    std::string hash;
    std::int64_t records = 0;
};
// listen --alibi: every weighing the service takes is handed to keep() before it is answered,
// once; last() reads the log for GET /api/alibi/last. Both empty without --alibi.
struct HttpAlibi {
    // latest: the reading of the stable weight the weighing was taken at.
    std::function<HttpKept(std::size_t scale, const Weighing& weighing, const Reading& latest)> keep;
    // False with why in error when the log cannot be read.
    std::function<bool(HttpAlibiLast& last, std::string& error)> last;
};

class HttpService {
public:
    virtual ~HttpService() = default;
    // Listens; false with why when it cannot.
    virtual bool start(QString& error) = 0;
    // http://ADDRESS:PORT/ (https with TLS), with the port it got.
    virtual QString url() const = 0;
    // Every frame of a scale (before the filters), with its time as records give it.
    virtual void frame(std::size_t scale, const Reading& reading, const std::string& time) = 0;
    // A record of a scale that passed the filters: an event for the clients that follow it.
    virtual void record(std::size_t scale, const Reading& reading, const std::string& time) = 0;
    virtual void state(std::size_t scale, PortState state) = 0;
    // An event of a command to a scale (its verdict from the frames that followed, and the like).
    virtual void command(std::size_t scale, const std::string& json) = 0;
    // Listen ends: every client is told, and the service stops listening.
    virtual void finish() = 0;
};

struct HttpModule {
    ModuleHeader header;
    HttpService* (*create)(const HttpSettings& settings, const std::vector<HttpScale>& scales, HttpSendCommand send,
                           HttpAlibi alibi);
    // Whether this Qt can serve TLS (its build has OpenSSL).
    bool (*tlsAvailable)();
};

inline constexpr char kHttpModuleEntry[] = "p03_http_module";

}  // namespace p03::cli
