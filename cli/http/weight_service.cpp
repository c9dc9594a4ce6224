/*
 * Serves the latest weights of a set of scales over HTTP, event streams and a WebSocket, and takes
 * commands and requests for a stable weight. Connections enter through GuardedServer, which caps
 * their number and gives each a Guard that judges the raw bytes before the HTTP server parses them
 * and hands the request to WeightService::handle. Readings enter from the other side through
 * frame, record and state, which update the scales, settle waiting requests and feed the streams.
 * A timer runs tick for what no frame would wake. start must succeed before anything is served;
 * finish answers the waits and closes the streams.
 */
#include "weight_service.h"

#include "reading_record.h"
#include "weighing.h"

#include <QAbstractHttpServer>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QtNetwork/qtnetworkglobal.h>
#if QT_CONFIG(ssl)
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#endif
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>

#include <cmath>
#include <list>
#include <memory>
#include <optional>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#include <sys/socket.h>
#endif

namespace p03::cli {

namespace {

// A scale whose latest frame is older than this is stale unless --stale says otherwise: an
// indicator sends several frames a second, and a program must never take an old weight as now's.
constexpr double kDefaultStaleSeconds = 2.0;
// Weighings: how long the weight must have stayed, and how long a request waits, unless asked.
constexpr double kDefaultStableSeconds = 1.0, kDefaultWaitSeconds = 10.0;
// The upper bounds of what a query may ask. The 400 answers in handle spell out 60 and 300 in
// words, so a change here needs one there.
constexpr double kMostStableSeconds = 60.0, kMostWaitSeconds = 300.0;
// A comment line to every event stream, so that a proxy or a router does not drop a quiet one.
constexpr int kKeepAliveMs = 15000;

// A status missing from the list still gives a well-formed status line, with "Error" as its
// reason; clients go by the number.
const char* reasonOf(int status)
{
    switch (status) {
    case 200: return "OK";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 413: return "Payload Too Large";
    case 421: return "Misdirected Request";
    case 414: return "URI Too Long";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 505: return "HTTP Version Not Supported";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "Error";
    }
}

// The words may contain what a client sent, such as a path or a Host header, so they go through
// appendJsonText, which also writes the quotes: "no scale 7" becomes {"error":"no scale 7"}.
std::string errorJson(std::string_view words)
{
    std::string out = "{\"error\":";
    appendJsonText(out, words);
    out += '}';
    return out;
}

// A response written whole, by the service itself: its headers are then exactly what it says.
QByteArray response(int status, const QByteArray& type, const QByteArray& body, const QByteArray& extraHeaders,
                    bool close)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonOf(status) + "\r\n";
    if (!type.isEmpty())
        out += "Content-Type: " + type + "\r\n";
    // The length is that of the body as passed in, so whatever belongs to the body must be added
    // before the call, as reply does with its newline.
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\nCache-Control: no-store\r\n";
    // extraHeaders is empty or made of whole lines, each with its own CRLF; without the last one,
    // the next header or the blank line would run into it.
    out += extraHeaders;
    if (close)
        out += "Connection: close\r\n";
    out += "\r\n";
    out += body;
    return out;
}

// Said once to a connection the service will not serve, and then it is closed.
void refuse(QTcpSocket* socket, int status, std::string_view words)
{
    const std::string body = errorJson(words);
    socket->write(response(status, "application/json; charset=utf-8", QByteArray::fromStdString(body), {}, true));
    // disconnectFromHost closes after the queued bytes have gone out, so the answer still reaches
    // a client that reads. The timer below has the socket as its context and dies with it.
    socket->disconnectFromHost();
    // A client that reads nothing would keep the close waiting for ever.
    QTimer::singleShot(2000, socket, [socket] { socket->abort(); });
}

// Watches one connection for what would otherwise hold the service's memory or a connection for
// ever: a request that grows past the limit, or that is never finished.
class Guard : public QObject {
public:
    // open: the connections open, this one among them until it is gone.
    Guard(QTcpSocket* socket, const HttpLimits& limits, std::shared_ptr<int> open)
        : QObject(socket), m_socket(socket), m_limits(limits), m_open(std::move(open))
    {
        // Paired with the decrement in the destructor. The guard is a child of the socket, so the
        // place is given back when the socket is deleted, not at the moment it disconnects.
        ++*m_open;
        m_deadline.setSingleShot(true);
        connect(&m_deadline, &QTimer::timeout, this, [this] { lapse(); });
        // Started at once, before any byte has come, so that a client that connects and stays
        // silent runs out of time too.
        m_deadline.start(m_limits.requestSeconds * 1000);
        // Connected before the HTTP server's own reader: what arrives is weighed before it is parsed.
        connect(socket, &QTcpSocket::readyRead, this, [this] { arrived(); });
        // Leaves a way back from the socket to its guard: the rest of the service is handed plain
        // sockets and finds the guard with of().
        socket->setProperty(kProperty, QVariant::fromValue<QObject*>(this));
    }
    ~Guard() override { --*m_open; }
    static Guard* of(QTcpSocket* socket)
    {
        // Null for a socket without a guard, since a missing property converts to a null pointer;
        // callers test the result before using it.
        return dynamic_cast<Guard*>(socket->property(kProperty).value<QObject*>());
    }

    // A request was answered (or is being waited on): the next one starts afresh.
    void answered()
    {
        // The limits count for a request, not for the connection: with the count back at zero, a
        // connection kept open can send many requests, each up to the full size. The restarted
        // deadline then measures how long the connection may stay idle.
        m_received = 0;
        m_head.clear();
        m_lineChecked = false;
        m_deadline.start(m_limits.requestSeconds * 1000);
    }
    // A request the service answers later (a weighing): no deadline until then.
    void waiting() { m_deadline.stop(); }
    // An event stream or a WebSocket: from now on a connection of its own kind.
    void stream()
    {
        // From here arrived() and lapse() return at once. A stream stays open without limit, and a
        // WebSocket's frames would make no sense as request lines.
        m_streaming = true;
        m_deadline.stop();
    }

private:
    static constexpr char kProperty[] = "p03_guard";
    // What arrived since the last readyRead: the HTTP server reads it all, inside a transaction
    // of its own that keeps the request's bytes until it is whole.
    void arrived()
    {
        // Also true after a refusal, so what still trickles in is not judged a second time.
        if (m_streaming)
            return;
        // Peeked, not read: the same bytes must still be there for the HTTP server, whose own
        // reader runs after this one.
        const QByteArray fresh = m_socket->peek(m_socket->bytesAvailable());
        // Counts all bytes, while m_head stops growing at the limit. So m_head alone can tell that
        // the headers are too long, but it takes the count to tell that the whole request is.
        m_received += fresh.size();
        if (m_head.size() < m_limits.requestBytes)
            m_head += fresh.left(m_limits.requestBytes - m_head.size());
        // Clients may send empty lines ahead of a request. Left in place, they would be taken for
        // an empty request line and answered 400.
        while (m_head.startsWith("\r\n"))
            m_head.remove(0, 2);
        const qsizetype lineEnd = m_head.indexOf('\n');
        // A request may arrive in several pieces. The first line is judged once, as soon as its
        // end is there, and the flag keeps later pieces from judging it again.
        if (!m_lineChecked && lineEnd >= 0) {
            m_lineChecked = true;
            QByteArray line = m_head.left(lineEnd);
            if (line.endsWith('\r'))
                line.chop(1);
            if (const int status = badRequestLine(line)) {
                stop(status, status == 505 ? "the service speaks HTTP/1.1 and HTTP/1.0"
                                           : "not an HTTP request: METHOD /PATH HTTP/1.1 was expected");
                return;
            }
        } else if (!m_lineChecked && m_head.size() > 8192) {
            // Reached while no line end has come yet: more than 8192 bytes without one are not
            // waited on any further.
            stop(414, "the request's first line is longer than the service takes");
            return;
        }
        // The blank line ends the headers. With a limit of 1000 bytes, 1000 bytes without a blank
        // line give 431, while 300 bytes of headers followed by 800 of body give 413, as 1100 is
        // over the limit. The line break in the WebSocket test ties it to the start of a header,
        // so the same words inside another header's value do not count.
        const qsizetype headEnd = m_head.indexOf("\r\n\r\n");
        // A WebSocket's handshake is complete here: the connection goes to the WebSocket server.
        if (headEnd >= 0 && m_head.left(headEnd).toLower().contains("\nupgrade: websocket"))
            stream();
        else if (headEnd < 0 && m_head.size() >= m_limits.requestBytes)
            stop(431, "the request's headers are larger than the service takes");
        else if (m_received > m_limits.requestBytes)
            stop(413, "the request is larger than the service takes");
    }
    // 0 for a request line the server may parse; else the status it gets.
    static int badRequestLine(const QByteArray& line)
    {
        // Split at each single space, so two spaces in a row give an empty extra part: "GET  /
        // HTTP/1.1" has four parts and gets 400.
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() != 3 || parts[0].isEmpty() || parts[0].size() > 16)
            return 400;
        // Refuses control characters such as a tab. The cast matters: where char is signed, a byte
        // from 0x80 up is negative and would be refused along with them.
        for (char c : line) {
            if (static_cast<unsigned char>(c) <= ' ' && c != ' ')
                return 400;
        }
        // Capital ASCII letters only, so "get" is refused and not turned into GET.
        for (char c : parts[0]) {
            if (c < 'A' || c > 'Z')
                return 400;
        }
        // A path, or the lone asterisk that HTTP allows for OPTIONS; a whole address, as sent to a
        // proxy, gets 400.
        if (!parts[1].startsWith('/') && parts[1] != "*")
            return 400;
        if (parts[2] == "HTTP/1.1" || parts[2] == "HTTP/1.0")
            return 0;
        // "HTTP/2.0" is HTTP of a version not spoken here and gets 505; "FTP/1.0" is not HTTP at
        // all and gets 400.
        return parts[2].startsWith("HTTP/") ? 505 : 400;
    }
    // Said, and the connection closed: nothing more of it is read.
    void stop(int status, std::string_view words)
    {
        // Set before anything is written, so that neither late bytes nor the deadline lead to a
        // second answer.
        m_streaming = true;
        m_deadline.stop();
        // With no receiver named, this cuts off every listener to readyRead, the HTTP server's
        // reader included. Otherwise it would go on to parse the request just refused.
        disconnect(m_socket, &QIODevice::readyRead, nullptr, nullptr);
        // Throws away what the peek left in the buffer, so nothing of it can be parsed later.
        m_socket->readAll();
        refuse(m_socket, status, words);
        // Deleting the socket deletes this guard with it, and that frees the connection's place in
        // the count.
        connect(m_socket, &QTcpSocket::disconnected, m_socket, &QObject::deleteLater);
    }
    void lapse()
    {
        if (m_streaming)
            return;
        // Nothing has come since the connection opened or the last answer, so there is no request
        // to answer.
        if (m_received == 0) {
            m_socket->disconnectFromHost();  // an idle connection kept open: closed quietly
            return;
        }
        // A request was begun but is not whole. The flag comes first, so that bytes arriving
        // during the refusal are no longer judged.
        m_streaming = true;
        refuse(m_socket, 408, "the request did not arrive whole in time");
    }

    QTcpSocket* m_socket;
    // A reference to the service's own limits, which must outlive each guard. start may still
    // lower them before it listens.
    const HttpLimits& m_limits;
    std::shared_ptr<int> m_open;
    // One timer for two purposes: the time a request may take to arrive, and the time a connection
    // may sit idle between requests.
    QTimer m_deadline;
    qint64 m_received = 0;  // bytes of the request so far
    QByteArray m_head;       // its first bytes, up to the limit
    bool m_lineChecked = false;
    // True once the bytes are no longer judged: for a stream, and equally after a refusal.
    bool m_streaming = false;
};

// A listening socket that refuses connections beyond the limit and puts a guard on the others.
template <class Base>
class GuardedServer : public Base {
public:
    // Base is the plain or the TLS server, so both kinds of connection pass the same limit and the
    // same guard. Over TLS the guard peeks at the decrypted text.
    GuardedServer(const HttpLimits& limits, std::shared_ptr<int> open) : m_limits(limits), m_open(std::move(open)) {}

    // The HTTP server fetches its connections through this call, which makes it the one place
    // where a connection can be refused before any request is read.
    QTcpSocket* nextPendingConnection() override
    {
        // A refused connection does not end the loop: a null result means that none is left, and
        // returning it early would leave those behind it waiting.
        while (QTcpSocket* socket = Base::nextPendingConnection()) {
            // With a limit of 3 and three guards alive, the fourth connection is refused. It gets
            // no guard and so is not counted itself.
            if (*m_open >= m_limits.connections) {
                // Taken out of the server's ownership. The socket now deletes itself once
                // disconnected, and the timer in refuse sees that this happens after two seconds
                // at the latest.
                socket->setParent(nullptr);
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                refuse(socket, 503, "too many connections: try again later");
                continue;
            }
            // Not leaked: the socket is its parent and deletes it.
            new Guard(socket, m_limits, m_open);
            return socket;
        }
        return nullptr;
    }

private:
    const HttpLimits& m_limits;
    std::shared_ptr<int> m_open;
};

// Closes a connection at once, what waits unsent dropped: a close that waited for a reader who
// reads nothing would hold the kernel's buffer for minutes.
void reset(QTcpSocket* socket)
{
#ifdef Q_OS_UNIX
    // Lingering switched on with zero seconds makes the close drop unsent data and reset the
    // connection. It has to be set before abort(), while the descriptor is still open.
    const linger now{1, 0};
    ::setsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &now, sizeof now);
#endif
    socket->abort();
}

// Differences are gathered over the full length instead of stopping at the first, so the time
// taken does not tell how many leading bytes were right. "abc" against "abd" leaves 0x63 ^ 0x64 =
// 0x07 in diff, hence false. Texts of unequal length are told apart before the loop, which
// therefore stays within both.
bool constantTimeEqual(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// A number of seconds of a query, within [0, most]; `fallback` when absent.
std::optional<double> seconds(const QUrlQuery& query, const char* name, double fallback, double most)
{
    // An absent value gives the fallback, which is not checked against most. Nothing comes back
    // for a value that is present but unusable, which the caller answers with 400.
    if (!query.hasQueryItem(QLatin1String(name)))
        return fallback;
    bool ok = false;
    const double value = query.queryItemValue(QLatin1String(name)).toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < 0 || value > most)
        return std::nullopt;
    return value;
}

// Declared ahead because the two classes need each other: Server holds a reference to the service,
// and the service owns the Server.
class WeightService;

class Server : public QAbstractHttpServer {
public:
    explicit Server(WeightService& service) : m_service(service) {}

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    // Has nothing to do, because handleRequest claims every request, including those for unknown
    // addresses, which handle answers with 404.
    void missingHandler(const QHttpServerRequest&, QTcpSocket*) override {}

private:
    WeightService& m_service;
};

// Nothing in here is locked: frame, record, state, command and finish must be called on the thread
// whose event loop runs the timers and sockets. A scale is named throughout by its index in the
// list given to the constructor.
class WeightService : public QObject, public HttpService {
public:
    WeightService(const HttpSettings& settings, const std::vector<HttpScale>& scales, HttpSendCommand send,
                  const HttpLimits& limits, HttpAlibi alibi);
    ~WeightService() override;

    bool start(QString& error) override;
    QString url() const override { return m_url; }
    void frame(std::size_t scale, const Reading& reading, const std::string& time) override;
    void record(std::size_t scale, const Reading& reading, const std::string& time) override;
    void state(std::size_t scale, PortState state) override;
    void command(std::size_t scale, const std::string& json) override;
    void finish() override;

    void handle(const QHttpServerRequest& request, QTcpSocket* socket);

private:
    struct Scale {
        HttpScale given;
        // Kept when the scale goes silent or is lost, so it may be old; status and arrived tell
        // whether it still counts.
        std::optional<Reading> latest;
        std::string latestTime;
        std::optional<std::uint64_t> arrived;  // the service's micros of the latest frame
        PortState port = PortState::Online;
        std::string status;  // as last told to the clients
        // Fed by frame and interrupted by tick, so a stable stretch does not reach across a gap in
        // the frames.
        Weigher weigher;
        std::uint64_t takenNumber = 0;  // the latest weighing taken, and the time of its frame
        std::string takenTime;
        std::optional<HttpKept> kept;  // its record in the alibi log, once it is there
    };
    // A request for a weighing that has no answer yet. Headers and close are copied because the
    // request itself is gone by the time the answer is written.
    struct Wait {
        std::size_t scale;
        double stable;
        // Turns null when the socket is deleted, so a client that left while waiting is noticed
        // instead of being written to.
        QPointer<QTcpSocket> socket;
        QByteArray headers;
        bool close;
        std::uint64_t deadline;  // micros
    };
    // One client that is told events. Either socket or webSocket is set, not both, and the code
    // tells the two kinds apart by testing webSocket.
    struct Stream {
        std::optional<std::size_t> scale;  // nothing: every scale (the WebSocket)
        QPointer<QTcpSocket> socket;       // an event stream's
        QWebSocket* webSocket = nullptr;   // or a WebSocket, owned here
    };

    // Time since the constructor started the clock, unaffected by changes to the system's time.
    // Deadlines and frame times are compared on this scale and mean nothing outside the service.
    std::uint64_t micros() const { return static_cast<std::uint64_t>(m_clock.nsecsElapsed() / 1000); }
    std::string statusOf(const Scale& scale) const;
    std::string scaleJson(std::size_t index) const;
    std::string stateJson(std::size_t index) const;
    std::optional<std::size_t> scaleNamed(const QString& id) const;
    void reply(QTcpSocket* socket, int status, const std::string& json, const QByteArray& headers, bool close);
    void alibiLast(QTcpSocket* socket, const QByteArray& headers, bool close);
    void checkWaits(std::size_t scale);
    void endWait(std::list<Wait>::iterator wait, int status, const std::string& json);
    void tick();
    void broadcast(std::optional<std::size_t> scale, const char* event, const std::string& json);
    void command(QTcpSocket* socket, const QHttpServerRequest& request, std::size_t scale, const QByteArray& headers,
                 bool close);
    std::string runCommand(std::size_t scale, const std::string& name, const char* origin, int& status);
    void acceptWebSocket();
    bool allowedOrigin(const QByteArray& origin, const QByteArray& host) const;
    bool authorized(const QHttpServerRequest& request) const;
    bool authorizedUrl(const QUrl& url) const;
    bool hostAllowed(const QByteArray& host) const;
    void dropStream(std::list<Stream>::iterator stream);

    const HttpSettings m_settings;
    // A copy, and not const, because start may lower the number of connections. The listener and
    // the guards refer to this member, so it must stay in place while they live.
    HttpLimits m_limits;
    HttpSendCommand m_send;
    HttpAlibi m_alibi;
    std::vector<Scale> m_scales;
    std::unique_ptr<Server> m_http;
    std::unique_ptr<QTcpServer> m_listener;
    // Shared with the listener and each guard, so that a guard deleted late still has a counter to
    // decrement.
    std::shared_ptr<int> m_open = std::make_shared<int>(0);
    QString m_url;
    QElapsedTimer m_clock;
    QTimer m_tick, m_keepAlive;
    // Lists, here and for the streams, because iterators are held across other insertions and
    // erasures: loops step ahead before ending an entry, and a stream's iterator is kept in its
    // disconnect handler.
    std::list<Wait> m_waits;
    std::list<Stream> m_streams;
    // One sequence for all the scales. It starts at 1, so that a scale's takenNumber of 0 can mean
    // that none was taken yet.
    std::uint64_t m_nextWeighing = 1;
    std::uint64_t m_staleMicros;
    bool m_finished = false;
};

bool Server::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    // True tells the HTTP server that the request is taken care of, even if the answer is written
    // much later, as for a weighing.
    m_service.handle(request, socket);
    return true;
}

// Only prepares: nothing listens and no timer runs until start. A staleSeconds of zero or less
// means the default, 2.0 s or 2,000,000 micros.
WeightService::WeightService(const HttpSettings& settings, const std::vector<HttpScale>& scales, HttpSendCommand send,
                             const HttpLimits& limits, HttpAlibi alibi)
    : m_settings(settings)
    , m_limits(limits)
    , m_send(std::move(send))
    , m_alibi(std::move(alibi))
    , m_staleMicros(static_cast<std::uint64_t>((settings.staleSeconds > 0 ? settings.staleSeconds : kDefaultStaleSeconds) * 1e6))
{
    // The order is kept, because the callers of frame and state, and the send and keep functions,
    // use the same index.
    for (const HttpScale& s : scales) {
        Scale scale;
        scale.given = s;
        // What statusOf says of a scale without a frame, so the first tick does not announce a
        // change that did not happen.
        scale.status = "stale";
        m_scales.push_back(std::move(scale));
    }
    m_clock.start();
    connect(&m_tick, &QTimer::timeout, this, [this] { tick(); });
    connect(&m_keepAlive, &QTimer::timeout, this, [this] {
        // WebSocket entries have no socket of this kind and are passed over. In an event stream a
        // line that begins with a colon is a comment, which the browser drops.
        for (auto it = m_streams.begin(); it != m_streams.end(); ++it) {
            if (it->socket)
                it->socket->write(":\n\n");
        }
    });
}

WeightService::~WeightService()
{
    // The list is emptied first and the entries worked off from a local copy, so that nothing set
    // off by a deletion finds half-deleted streams in the member.
    std::list<Stream> streams;
    streams.swap(m_streams);
    for (Stream& s : streams) {
        if (s.webSocket) {
            // Without this, deleting the socket could raise disconnected and run dropStream on an
            // iterator that no longer belongs to m_streams.
            disconnect(s.webSocket, nullptr, this, nullptr);
            delete s.webSocket;
        }
    }
}

bool WeightService::start(QString& error)
{
#ifdef Q_OS_UNIX
    // Every connection is a descriptor: the service takes as many as the system lets it, and keeps
    // below that so that the ports and the broker always get theirs.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
        // Raises the soft limit to the hard one. The value is then read back, because the request
        // may be refused and only the limit in force counts.
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
        getrlimit(RLIMIT_NOFILE, &files);
        // 64 descriptors are set aside. With a limit of 1024 there is room for 960, so 2000
        // connections asked for become 960; with a limit of 70 the room is 6, and the floor of 16
        // applies.
        const auto room = static_cast<long long>(files.rlim_cur) - 64;
        if (room < m_limits.connections)
            m_limits.connections = static_cast<int>(std::max(16LL, room));
    }
#endif
    // The certificate path alone decides between https and http.
    const bool tls = !m_settings.certPath.isEmpty();
    if (tls) {
#if QT_CONFIG(ssl)
        // Both files are opened before either is parsed, so the message can tell a file that
        // cannot be read from one with the wrong contents.
        QFile certFile(m_settings.certPath), keyFile(m_settings.keyPath);
        if (!certFile.open(QIODevice::ReadOnly)) {
            error = "cannot read --http-cert " + m_settings.certPath + ": " + certFile.errorString();
            return false;
        }
        if (!keyFile.open(QIODevice::ReadOnly)) {
            error = "cannot read --http-key " + m_settings.keyPath + ": " + keyFile.errorString();
            return false;
        }
        const auto chain = QSslCertificate::fromData(certFile.readAll(), QSsl::Pem);
        const QByteArray keyText = keyFile.readAll();
        // QSslKey has to be told the algorithm, so the same text is tried as RSA and then as EC.
        // It is kept in keyText because a second readAll would return nothing.
        QSslKey key(keyText, QSsl::Rsa, QSsl::Pem);
        if (key.isNull())
            key = QSslKey(keyText, QSsl::Ec, QSsl::Pem);
        if (chain.isEmpty() || chain.first().isNull()) {
            error = "--http-cert " + m_settings.certPath + " holds no PEM certificate";
            return false;
        }
        if (key.isNull()) {
            error = "--http-key " + m_settings.keyPath + " holds no PEM private key (RSA or EC, without a passphrase)";
            return false;
        }
        auto server = std::make_unique<GuardedServer<QSslServer>>(m_limits, m_open);
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificateChain(chain);
        config.setPrivateKey(key);
        // Clients are not asked for certificates of their own; it is the token that admits them.
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
        server->setSslConfiguration(config);
        // A connection gets its guard when the server hands it out, after the handshake, so the
        // handshake needs a time limit of its own.
        server->setHandshakeTimeout(m_limits.requestSeconds * 1000);
        m_listener = std::move(server);
#else
        // listen refuses --http-cert before, where Qt has no TLS.
        error = QStringLiteral("this Qt cannot serve TLS");
        return false;
#endif
    } else {
        m_listener = std::make_unique<GuardedServer<QTcpServer>>(m_limits, m_open);
    }
    m_listener->setMaxPendingConnections(256);
    // QHostAddress parses a numeric address and looks up no names.
    const QHostAddress address(m_settings.host);
    if (!m_listener->listen(address, m_settings.port)) {
        error = QStringLiteral("cannot listen on %1: %2").arg(m_settings.given, m_listener->errorString());
        return false;
    }
    // Made after listen has succeeded, so a failed start leaves no HTTP server behind.
    m_http = std::make_unique<Server>(*this);
    m_http->bind(m_listener.get());
    connect(m_http.get(), &QAbstractHttpServer::newWebSocketConnection, this, [this] { acceptWebSocket(); });
    QString host = address.toString();
    // An IPv6 address needs brackets in a URL, to keep its colons apart from the port's: ::1
    // becomes [::1].
    if (address.protocol() == QAbstractSocket::IPv6Protocol)
        host = '[' + host + ']';
    // The port is asked of the listener and not taken from the settings, since port 0 lets the
    // system choose one.
    m_url = QStringLiteral("%1://%2:%3/").arg(tls ? "https" : "http", host).arg(m_listener->serverPort());
    // Ten times a second, so a timeout or a scale falling silent is noticed about 0.1 s late at
    // most while the event loop is free.
    m_tick.start(100);
    m_keepAlive.start(kKeepAliveMs);
    return true;
}

// The port's state comes before the age of the frame: a lost port is lost even if a frame came a
// moment ago. A result of "online" implies that a frame has arrived, and handle relies on this
// when it reads latest without testing it.
std::string WeightService::statusOf(const Scale& scale) const
{
    if (scale.port == PortState::Lost || scale.port == PortState::Offline)
        return "lost";
    // With the default limit, a frame that arrived at 5.0 s still counts at 7.0 s and is stale
    // just after.
    if (scale.port == PortState::Stale || !scale.arrived || micros() - *scale.arrived > m_staleMicros)
        return "stale";
    return "online";
}

// Names the scale as well as its status, because a WebSocket hears of all the scales on one
// connection.
std::string WeightService::stateJson(std::size_t index) const
{
    const Scale& s = m_scales[index];
    std::string out = "{\"port\":";
    appendJsonText(out, s.given.id);
    out += ",\"status\":";
    appendJsonText(out, statusOf(s));
    out += '}';
    return out;
}

std::string WeightService::scaleJson(std::size_t index) const
{
    const Scale& s = m_scales[index];
    std::string out = "{\"id\":";
    appendJsonText(out, s.given.id);
    out += ",\"device\":";
    appendJsonText(out, s.given.device);
    out += ",\"status\":";
    appendJsonText(out, statusOf(s));
    out += ",\"dialect\":";
    // The dialect the latest frame was read in, once there is one; until then the one given for
    // the scale.
    appendJsonText(out, s.latest ? kDialectNames[static_cast<int>(s.latest->dialect)] : s.given.dialect);
    out += ",\"reading\":";
    // The last reading is given even when the status is not online, so whoever reads this must
    // look at the status before using the weight.
    if (s.latest)
        appendReadingJson(out, *s.latest, RecordPlace{s.given.id, s.latestTime, std::nullopt, std::nullopt});
    else
        out += "null";
    out += '}';
    return out;
}

std::optional<std::size_t> WeightService::scaleNamed(const QString& id) const
{
    // The match is exact, upper and lower case included, and the first scale wins if two share an
    // id.
    const std::string name = id.toStdString();
    for (std::size_t i = 0; i < m_scales.size(); ++i) {
        if (m_scales[i].given.id == name)
            return i;
    }
    return std::nullopt;
}

void WeightService::reply(QTcpSocket* socket, int status, const std::string& json, const QByteArray& headers, bool close)
{
    // The newline is added before response measures the body, so Content-Length includes it.
    socket->write(response(status, "application/json; charset=utf-8", QByteArray::fromStdString(json) + '\n', headers,
                           close));
    // Gives the connection a fresh deadline and byte count for its next request. An answer written
    // without this would leave the old ones running.
    if (Guard* guard = Guard::of(socket))
        guard->answered();
    if (close)
        socket->disconnectFromHost();
}

bool WeightService::hostAllowed(const QByteArray& host) const
{
    // A page of another site that has its own name resolve to 127.0.0.1 (DNS rebinding) reaches
    // the service with that name as Host: without a token, only the loopback's own names serve.
    if (!m_settings.token.isEmpty() || host.isEmpty())
        return true;
    QByteArray name = host;
    if (name.startsWith('[')) {
        name = name.mid(1, name.indexOf(']') - 1);
    } else if (const auto colon = name.lastIndexOf(':'); colon >= 0 && name.count(':') == 1) {
        name = name.left(colon);
    }
    name = name.toLower();
    if (name == "localhost" || name.endsWith(".localhost"))
        return true;
    const QHostAddress address(QString::fromLatin1(name));
    // A name that is no numeric address gives a null QHostAddress and is refused. Besides the
    // loopback, the address the service was told to listen on is accepted.
    return !address.isNull() && (address.isLoopback() || address == QHostAddress(m_settings.host));
}

bool WeightService::allowedOrigin(const QByteArray& origin, const QByteArray& host) const
{
    if (origin.isEmpty())
        return true;
    const QByteArray own = (m_settings.certPath.isEmpty() ? "http://" : "https://") + host;
    if (origin == own)
        return true;
    return m_settings.origins.contains(QString::fromLatin1(origin));
}

// Callers check first that a token is set. An address without the parameter gives an empty value,
// which then fails on its length.
bool WeightService::authorizedUrl(const QUrl& url) const
{
    return constantTimeEqual(QUrlQuery(url).queryItemValue(QStringLiteral("token")).toUtf8(), m_settings.token);
}

bool WeightService::authorized(const QHttpServerRequest& request) const
{
    if (m_settings.token.isEmpty())
        return true;
    // The first 7 characters are "Bearer " itself. A header that does not match is not yet a
    // refusal, since the address may still carry the token.
    const QByteArray given = request.value("Authorization");
    if (given.startsWith("Bearer ") && constantTimeEqual(given.mid(7).trimmed(), m_settings.token))
        return true;
    // A browser's EventSource and WebSocket carry no header of one's own: the token in the address.
    return authorizedUrl(request.url());
}

// The checks run in a fixed order: stopping, Host, preflight, token, and only then the path. So a
// client without the token does not learn which scales exist. Each way out must answer once or
// hand the socket to a wait or a stream, or the client is left hanging.
void WeightService::handle(const QHttpServerRequest& request, QTcpSocket* socket)
{
    // The WebSocket server answers its handshake, after this (acceptWebSocket).
    if (request.value("Upgrade").toLower() == "websocket")
        return;
    const QByteArray origin = request.value("Origin");
    const QByteArray host = request.value("Host");
    const bool close = request.value("Connection").toLower() == "close";
    QByteArray cors;
    // The caller's origin is echoed instead of a star, and Vary keeps a cache from giving the
    // answer to another origin. Without these headers the browser withholds the answer from the
    // calling page.
    if (!origin.isEmpty() && allowedOrigin(origin, host))
        cors = "Access-Control-Allow-Origin: " + origin + "\r\nVary: Origin\r\n";
    if (m_finished) {
        reply(socket, 503, errorJson("the service is stopping"), cors, true);
        return;
    }
    if (!hostAllowed(host)) {
        reply(socket, 421, errorJson("this service answers to its loopback address only (Host: " + host.toStdString() + ")"),
              {}, true);
        return;
    }
    const QString path = request.url().path();
    const auto method = request.method();
    // Handled before the token check, because a browser sends its preflight without the
    // Authorization header; asking for a token here would block each page of another origin.
    if (method == QHttpServerRequest::Method::Options) {
        if (origin.isEmpty() || !allowedOrigin(origin, host)) {
            reply(socket, 403, errorJson("this origin may not call the service (--http-origin)"), {}, close);
            return;
        }
        // Max-Age lets the browser reuse this permission for 600 seconds instead of asking ahead
        // of each call.
        reply(socket, 204, std::string(),
              cors + "Access-Control-Allow-Methods: GET, POST, OPTIONS\r\nAccess-Control-Allow-Headers: "
                     "Authorization, Content-Type\r\nAccess-Control-Max-Age: 600\r\n",
              close);
        return;
    }
    if (!authorized(request)) {
        reply(socket, 401, errorJson("a token is needed: Authorization: Bearer TOKEN, or ?token=TOKEN"),
              cors + "WWW-Authenticate: Bearer\r\n", close);
        return;
    }
    const bool get = method == QHttpServerRequest::Method::Get;
    if (path == QLatin1String("/") || path == QLatin1String("/index.html")) {
        if (!get) {
            reply(socket, 405, errorJson("only GET here"), cors + "Allow: GET\r\n", close);
            return;
        }
        // Looks only at the start of the list: "pt-BR,en;q=0.8" gives Portuguese, "en,pt;q=0.9"
        // gives English. Weights are not read.
        const QByteArray languages = request.value("Accept-Language").trimmed().toLower();
        const bool portuguese = languages.startsWith("pt");
        // Written here and not through reply, which would label it JSON; the guard and the close
        // must therefore be seen to below as well. The policy allows inline style and script
        // because the page carries its own, and limits its connections to this service.
        socket->write(response(200, "text/html; charset=utf-8", statusPage(portuguese, m_settings.commands),
                               "Content-Security-Policy: default-src 'self'; style-src 'unsafe-inline'; script-src "
                               "'unsafe-inline'; connect-src 'self'\r\nContent-Language: "
                                   + QByteArray(portuguese ? "pt-BR" : "en") + "\r\n",
                               close));
        if (Guard* guard = Guard::of(socket))
            guard->answered();
        if (close)
            socket->disconnectFromHost();
        return;
    }
    // An exact match, tested ahead of the longer prefix below. The list is answered with 200 even
    // when scales are lost, each entry carrying its own status.
    if (path == QLatin1String("/api/scales")) {
        if (!get) {
            reply(socket, 405, errorJson("only GET here"), cors + "Allow: GET\r\n", close);
            return;
        }
        std::string out = "[";
        for (std::size_t i = 0; i < m_scales.size(); ++i) {
            if (i > 0)
                out += ',';
            out += scaleJson(i);
        }
        out += ']';
        reply(socket, 200, out, cors, close);
        return;
    }
    if (path == QLatin1String("/api/alibi/last")) {
        if (!get) {
            reply(socket, 405, errorJson("only GET here"), cors + "Allow: GET\r\n", close);
            return;
        }
        alibiLast(socket, cors, close);
        return;
    }
    static const QString kScales = QStringLiteral("/api/scales/");
    if (!path.startsWith(kScales)) {
        reply(socket, 404, errorJson("no such address: " + path.toStdString()), cors, close);
        return;
    }
    // "/api/scales/7/events" leaves "7/events", split into "7" and "events". split returns at
    // least one part, so parts[0] exists even when nothing follows the slash.
    const QStringList parts = path.mid(kScales.size()).split('/');
    const auto index = scaleNamed(parts[0]);
    if (!index || parts.size() > 2) {
        reply(socket, 404, errorJson(index ? "no such address: " + path.toStdString() : "no scale " + parts[0].toStdString()),
              cors, close);
        return;
    }
    Scale& scale = m_scales[*index];
    // Empty both for "/api/scales/7" and for "/api/scales/7/", so the two are answered alike.
    const QString what = parts.size() == 2 ? parts[1] : QString();
    // Comes before the general GET check below, as this is the one address that takes POST.
    if (what == QLatin1String("commands")) {
        if (method != QHttpServerRequest::Method::Post) {
            reply(socket, 405, errorJson("commands are POSTed"), cors + "Allow: POST\r\n", close);
            return;
        }
        // A page of any site may POST to 127.0.0.1 from a visitor's browser: only the service's own
        // page and the origins given may tare a scale.
        if (!origin.isEmpty() && !allowedOrigin(origin, host)) {
            reply(socket, 403, errorJson("this origin may not send commands (--http-origin)"), {}, close);
            return;
        }
        command(socket, request, *index, cors, close);
        return;
    }
    if (!get) {
        reply(socket, 405, errorJson("only GET here"), cors + "Allow: GET\r\n", close);
        return;
    }
    if (what.isEmpty()) {
        const std::string status = statusOf(scale);
        // A single scale that is not online gets 503, so that a program looking at the status code
        // alone does not take an old weight for a current one. The body still says what is known
        // of the scale.
        if (status != "online") {
            reply(socket, 503, scaleJson(*index), cors + "Retry-After: 1\r\n", close);
            return;
        }
        std::string out;
        appendReadingJson(out, *scale.latest, RecordPlace{scale.given.id, scale.latestTime, std::nullopt, std::nullopt});
        reply(socket, 200, out, cors, close);
        return;
    }
    if (what == QLatin1String("weighing")) {
        const QUrlQuery query(request.url());
        const auto stable = seconds(query, "stable", kDefaultStableSeconds, kMostStableSeconds);
        const auto timeout = seconds(query, "timeout", kDefaultWaitSeconds, kMostWaitSeconds);
        // Nothing is queued until both numbers are good; when both are bad, the message speaks of
        // stable.
        if (!stable || !timeout) {
            reply(socket, 400,
                  errorJson(!stable ? "stable must be a number of seconds from 0 to 60"
                                    : "timeout must be a number of seconds from 0 to 300"),
                  cors, close);
            return;
        }
        // Only a lost scale is refused at once. A stale one may send again within the time asked,
        // so the request may wait for it.
        if (statusOf(scale) == "lost") {
            reply(socket, 503, scaleJson(*index), cors + "Retry-After: 1\r\n", close);
            return;
        }
        // The limit is shared by all the scales, not counted for each.
        if (m_waits.size() >= static_cast<std::size_t>(m_limits.waiting)) {
            reply(socket, 503, errorJson("too many weighings are waited for: try again later"), cors + "Retry-After: 1\r\n",
                  close);
            return;
        }
        // A timeout of 10 puts the deadline 10,000,000 micros ahead. With a timeout of 0 the
        // request still gets the check below, and the next tick ends it with 504 if that brought
        // nothing.
        m_waits.push_back(Wait{*index, *stable, socket, cors, close, micros() + static_cast<std::uint64_t>(*timeout * 1e6)});
        // Must come before checkWaits, which may answer at once: the answer restarts the guard's
        // deadline for the next request, and stopping it afterwards would leave the connection
        // without one.
        if (Guard* guard = Guard::of(socket))
            guard->waiting();
        checkWaits(*index);
        return;
    }
    if (what == QLatin1String("events")) {
        // Without this the guard's deadline would end the stream as a request that was not
        // finished in time.
        if (Guard* guard = Guard::of(socket))
            guard->stream();
        // What a reader leaves unread stays in the service's own queue, where it is counted, not in
        // a kernel buffer that grows to megabytes.
        socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 64 * 1024);
        // Written by hand because a stream has no Content-Length: it lasts until one side closes.
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream; charset=utf-8\r\nCache-Control: no-store\r\n"
                      + cors + "\r\n");
        // The state first, then every event as it comes. The states told are brought up to date
        // first, so that a change not yet told is not told this reader twice: once here, and again
        // at the next tick.
        tick();
        // retry asks the browser to wait 1000 ms before it reconnects. This is written before the
        // stream joins the list, so the state is the first thing the reader gets.
        socket->write("retry: 1000\nevent: state\ndata: " + QByteArray::fromStdString(stateJson(*index)) + "\n\n");
        m_streams.push_back(Stream{*index, socket, nullptr});
        auto stream = std::prev(m_streams.end());
        // The list keeps this iterator valid while other streams come and go. Code that drops the
        // stream itself must cut this connection first, or the entry would be erased twice.
        connect(socket, &QTcpSocket::disconnected, this, [this, stream] { dropStream(stream); });
        return;
    }
    reply(socket, 404, errorJson("no such address: " + path.toStdString()), cors, close);
}

void WeightService::alibiLast(QTcpSocket* socket, const QByteArray& headers, bool close)
{
    // An unset function means that no log is kept, which is told apart from a log that cannot be
    // read: 404 here, 500 below.
    if (!m_alibi.last) {
        reply(socket, 404, errorJson("no alibi log: listen keeps one with --alibi FILE"), headers, close);
        return;
    }
    HttpAlibiLast last;
    std::string error;
    if (!m_alibi.last(last, error)) {
        reply(socket, 500, errorJson("the alibi log cannot be read: " + error), headers, close);
        return;
    }
    std::string out = "{\"number\":" + std::to_string(last.number) + ",\"hash\":";
    // Without a hash the field is null and not an empty text, so a client can tell that there is
    // none.
    if (last.hash.empty())
        out += "null";
    else
        appendJsonText(out, last.hash);
    out += ",\"records\":" + std::to_string(last.records) + '}';
    reply(socket, 200, out, headers, close);
}

// Runs from the WebSocket's own disconnected signal, where deleting the sender outright would pull
// it from under its caller; hence deleteLater. An event stream's socket is not owned here and is
// left alone.
void WeightService::dropStream(std::list<Stream>::iterator stream)
{
    if (stream->webSocket)
        stream->webSocket->deleteLater();
    m_streams.erase(stream);
}

void WeightService::endWait(std::list<Wait>::iterator wait, int status, const std::string& json)
{
    // Copied out because erase destroys the entry they live in. Erasing before the reply means
    // that nothing the reply sets off can find this wait and answer it again. The caller must have
    // moved its own iterator on beforehand.
    QPointer<QTcpSocket> socket = wait->socket;
    const QByteArray headers = wait->headers;
    const bool close = wait->close;
    m_waits.erase(wait);
    if (socket && socket->state() == QAbstractSocket::ConnectedState)
        reply(socket, status, json, headers, close);
}

void WeightService::checkWaits(std::size_t index)
{
    Scale& scale = m_scales[index];
    for (auto it = m_waits.begin(); it != m_waits.end();) {
        // Stepped ahead first, since endWait erases the entry.
        auto wait = it++;
        if (wait->scale != index)
            continue;
        if (statusOf(scale) == "lost") {
            endWait(wait, 503, scaleJson(index));
            continue;
        }
        // Each request brings its own stable time, so one may be served while another on the same
        // scale goes on waiting. The number comes from a callback, for the weigher to draw when it
        // needs a new one.
        const auto weighing = scale.weigher.take(wait->stable, [this] { return m_nextWeighing++; });
        if (!weighing)
            continue;
        // Several requests can get the same weighing. If the first takes number 5, takenNumber
        // becomes 5 and the old log record is forgotten; the next one that gets 5 skips this and
        // reuses the time and the log record of the first.
        if (weighing->number != scale.takenNumber) {
            scale.takenNumber = weighing->number;
            scale.takenTime = scale.latestTime;
            scale.kept.reset();
        }
        std::string out;
        appendWeighingJson(out, *weighing, RecordPlace{scale.given.id, scale.takenTime, m_settings.run, std::nullopt});
        if (m_alibi.keep) {
            // Kept once, by the first request that takes it; one the log refused is tried again by
            // the next request, and never answered as a weighing until it is in the log.
            if (!scale.kept) {
                // latest is set here, because the weigher has nothing to give before frame has
                // stored a reading.
                HttpKept kept = m_alibi.keep(index, *weighing, *scale.latest);
                if (!kept.kept) {
                    endWait(wait, 500,
                            errorJson("the weighing could not be recorded in the alibi log: " + kept.error
                                      + ": nothing weighed"));
                    continue;
                }
                scale.kept = std::move(kept);
                // Told to the streams once for each record, since later requests for the same
                // weighing find kept already filled.
                std::string event = "{\"port\":";
                appendJsonText(event, scale.given.id);
                event += ",\"weighing\":" + std::to_string(weighing->number) + ",\"alibi\":{\"number\":"
                         + std::to_string(scale.kept->number) + ",\"hash\":";
                appendJsonText(event, scale.kept->hash);
                event += "}}";
                broadcast(index, "alibi", event);
            }
            out.pop_back();  // the record's closing brace
            // Puts the log entry into the object just opened up: {...} becomes
            // {...,"alibi":{"number":12,"hash":"..."}}. The two closing braces end the entry and
            // the record.
            out += ",\"alibi\":{\"number\":" + std::to_string(scale.kept->number) + ",\"hash\":";
            appendJsonText(out, scale.kept->hash);
            out += "}}";
        }
        endWait(wait, 200, out);
    }
}

void WeightService::frame(std::size_t index, const Reading& reading, const std::string& time)
{
    Scale& scale = m_scales[index];
    const std::uint64_t now = micros();
    // The reading, its time and its arrival are stored before the waits are checked, because
    // checkWaits reads all three. A change back to online is not told here but at the next tick.
    scale.latest = reading;
    scale.latestTime = time;
    scale.arrived = now;
    scale.weigher.offer(reading, now);
    if (!m_waits.empty())
        checkWaits(index);
}

// Tells the streams of a reading and changes nothing in the service; frame is what updates the
// scale. Without a stream the text is not even built.
void WeightService::record(std::size_t index, const Reading& reading, const std::string& time)
{
    if (m_streams.empty())
        return;
    std::string out;
    appendReadingJson(out, reading, RecordPlace{m_scales[index].given.id, time, std::nullopt, std::nullopt});
    broadcast(index, "reading", out);
}

void WeightService::state(std::size_t index, PortState state)
{
    m_scales[index].port = state;
    // Run at once, so that a lost port is told, and its waits ended, without waiting for the
    // timer.
    tick();
}

void WeightService::tick()
{
    // Weighings whose time ran out, and those whose client went away.
    const std::uint64_t now = micros();
    for (auto it = m_waits.begin(); it != m_waits.end();) {
        auto wait = it++;
        if (!wait->socket || wait->socket->state() != QAbstractSocket::ConnectedState) {
            m_waits.erase(wait);
        } else if (now >= wait->deadline) {
            // Built by hand and not with errorJson, since the answer also carries the scale as it
            // now is, which shows the client whether it was moving or silent.
            std::string out = "{\"error\":";
            appendJsonText(out, "the weight was not stable for the time asked before the timeout");
            out += ",\"scale\":" + scaleJson(wait->scale) + '}';
            endWait(wait, 504, out);
        }
    }
    for (std::size_t i = 0; i < m_scales.size(); ++i) {
        Scale& scale = m_scales[i];
        const std::string status = statusOf(scale);
        // Only changes are told, and scale.status remembers what was told last.
        if (status == scale.status)
            continue;
        // Stored before checkWaits and broadcast run, so that a tick set off by them would not
        // tell the same change again.
        scale.status = status;
        // A silent or lost scale shows nothing now: its stable weight is over.
        if (status != "online")
            scale.weigher.interrupt();
        // Ends this scale's waits with 503 now. Waits on a scale that is merely stale stay until a
        // frame or their deadline.
        if (status == "lost")
            checkWaits(i);
        broadcast(i, "state", stateJson(i));
    }
}

void WeightService::broadcast(std::optional<std::size_t> scale, const char* event, const std::string& json)
{
    // The blank line ends the event. The JSON must be a single line, because a line break in it
    // would cut the data short.
    const QByteArray sse = QByteArray("event: ") + event + "\ndata: " + QByteArray::fromStdString(json) + "\n\n";
    QByteArray ws;
    for (auto it = m_streams.begin(); it != m_streams.end();) {
        auto stream = it++;
        // A stream without a scale takes everything; the others take only events of their own
        // scale.
        if (stream->scale && stream->scale != scale)
            continue;
        if (stream->webSocket) {
            // A reader that has not read this much is no longer reading: it is let go, so that no
            // client holds the service's memory.
            if (stream->webSocket->bytesToWrite() > m_limits.unreadBytes) {
                // The signal is cut first, because abort() would raise disconnected and run
                // dropStream on an entry already erased. dropStream deletes later, so the pointer
                // is still good for abort(). In this block ws is the socket and hides the byte
                // array of the same name.
                QWebSocket* ws = stream->webSocket;
                disconnect(ws, nullptr, this, nullptr);
                dropStream(stream);
                ws->abort();
                continue;
            }
            // Built for the first WebSocket that needs it and reused for the rest; empty means not
            // built yet.
            if (ws.isEmpty())
                ws = QByteArray("{\"event\":\"") + event + "\",\"data\":" + QByteArray::fromStdString(json) + '}';
            stream->webSocket->sendTextMessage(QString::fromUtf8(ws));
        } else if (stream->socket) {
            if (stream->socket->bytesToWrite() > m_limits.unreadBytes) {
                // The pointer is taken out before erase destroys the entry, and the signal is cut
                // for the same reason as above.
                QTcpSocket* socket = stream->socket;
                disconnect(socket, nullptr, this, nullptr);
                m_streams.erase(stream);
                reset(socket);
                continue;
            }
            stream->socket->write(sse);
        }
    }
}

std::string WeightService::runCommand(std::size_t index, const std::string& name, const char* origin, int& status)
{
    // The result's JSON is returned whatever the outcome; only the status differs. POST uses that
    // status, while a WebSocket has no place for one and sends the JSON alone.
    const HttpCommandResult r = m_send(index, name, origin);
    switch (r.kind) {
    case HttpCommandResult::Kind::Written: status = 202; break;
    case HttpCommandResult::Kind::Off: status = 403; break;
    case HttpCommandResult::Kind::NotWritten: status = 409; break;
    case HttpCommandResult::Kind::Unknown: status = 400; break;
    }
    return r.json;
}

// Tells the clients of a command; it does not carry one out. The overload further down, which
// takes a request, is the one that sends.
void WeightService::command(std::size_t index, const std::string& json)
{
    broadcast(index, "command", json);
}

// Tested before anything is handed to m_send. The error messages for POST and WebSocket list the
// same four names and must change with it.
bool knownCommand(const std::string& name)
{
    return name == "tare" || name == "zero" || name == "clear" || name == "print";
}

void WeightService::command(QTcpSocket* socket, const QHttpServerRequest& request, std::size_t index,
                            const QByteArray& headers, bool close)
{
    QJsonParseError error{};
    const QJsonDocument body = QJsonDocument::fromJson(request.body(), &error);
    // Needs no check beforehand: a body that is no object, or a command that is no text, gives an
    // empty name, which the test below refuses.
    const std::string name = body.object().value(QStringLiteral("command")).toString().toStdString();
    if (error.error != QJsonParseError::NoError || !body.isObject() || !knownCommand(name)) {
        reply(socket, 400, errorJson("the body must be {\"command\":\"tare\"}, or zero, clear or print"), headers, close);
        return;
    }
    int status = 0;
    const std::string out = runCommand(index, name, "http", status);
    reply(socket, status, out, headers, close);
}

void WeightService::acceptWebSocket()
{
    while (m_http->hasPendingWebSocketConnections()) {
        // The handshake is done by now, so what follows can no longer answer with an HTTP status.
        std::unique_ptr<QWebSocket> socket = m_http->nextPendingWebSocketConnection();
        if (!socket)
            continue;
        const QUrl url = socket->requestUrl();
        const QByteArray origin = socket->origin().toUtf8();
        const QByteArray host = url.authority().toUtf8();
        // From here no smart pointer frees the socket. Each path below must see to it: a refusal
        // deletes it on disconnecting, and an accepted one belongs to its Stream.
        QWebSocket* ws = socket.release();
        // Refuses with a close code and a reason the client can read. The timer ends the
        // connection if the client does not complete the close within two seconds.
        const auto refuseWith = [ws](QWebSocketProtocol::CloseCode code, const QString& why) {
            ws->close(code, why);
            QObject::connect(ws, &QWebSocket::disconnected, ws, &QObject::deleteLater);
            QTimer::singleShot(2000, ws, [ws] { ws->abort(); });
        };
        if (url.path() != QLatin1String("/api/ws")) {
            refuseWith(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("no WebSocket here: /api/ws"));
            continue;
        }
        if (!origin.isEmpty() && !allowedOrigin(origin, host)) {
            refuseWith(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("this origin may not connect (--http-origin)"));
            continue;
        }
        if (!m_settings.token.isEmpty() && !authorizedUrl(url)) {
            refuseWith(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("a token is needed: /api/ws?token=TOKEN"));
            continue;
        }
        // Left without a parent, so that dropStream and the destructor are its only owners.
        ws->setParent(nullptr);
        m_streams.push_back(Stream{std::nullopt, nullptr, ws});
        auto stream = std::prev(m_streams.end());
        connect(ws, &QWebSocket::disconnected, this, [this, stream] { dropStream(stream); });
        connect(ws, &QWebSocket::textMessageReceived, this, [this, ws](const QString& text) {
            // The connection is closed before the text is parsed; a valid command is far shorter
            // than 4096 characters.
            if (text.size() > 4096) {
                ws->close(QWebSocketProtocol::CloseCodeTooMuchData, QStringLiteral("a command is a short JSON object"));
                return;
            }
            // Text that is not JSON gives an empty object and so ends in the error answer below;
            // the connection stays open.
            const QJsonObject object = QJsonDocument::fromJson(text.toUtf8()).object();
            const std::string name = object.value(QStringLiteral("command")).toString().toStdString();
            const auto index = scaleNamed(object.value(QStringLiteral("scale")).toString());
            std::string out;
            if (!knownCommand(name) || !index) {
                out = "{\"event\":\"error\",\"data\":"
                      + errorJson(!index ? "no such scale: give {\"command\":\"tare\",\"scale\":\"ID\"}"
                                         : "the command must be tare, zero, clear or print")
                      + '}';
            } else {
                // Required by runCommand but not used: the client reads the outcome from the JSON.
                int status = 0;
                out = "{\"event\":\"command\",\"data\":" + runCommand(*index, name, "websocket", status) + '}';
            }
            ws->sendTextMessage(QString::fromStdString(out));
        });
        // What every scale is at now (the states told brought up to date, as for an event stream),
        // then every event as it comes.
        tick();
        // The client learns each scale's status at once, without waiting for a change. Readings
        // follow as they come.
        for (std::size_t i = 0; i < m_scales.size(); ++i)
            ws->sendTextMessage(QString::fromStdString("{\"event\":\"state\",\"data\":" + stateJson(i) + '}'));
    }
}

void WeightService::finish()
{
    // A second call does nothing, so finish may be called more than once.
    if (m_finished)
        return;
    // Set before the waits are answered, so a request that arrives from now on gets 503 and cannot
    // start a new wait.
    m_finished = true;
    m_tick.stop();
    m_keepAlive.stop();
    for (auto it = m_waits.begin(); it != m_waits.end();) {
        auto wait = it++;
        endWait(wait, 503, errorJson("the service is stopping"));
    }
    // Closing a socket may raise disconnected at once, and dropStream would then erase from
    // m_streams in the middle of a loop over it. So the sockets are gathered first, in pointers
    // that turn null if one is deleted meanwhile.
    std::vector<QPointer<QTcpSocket>> sockets;
    std::vector<QPointer<QWebSocket>> webSockets;
    for (Stream& s : m_streams) {
        if (s.webSocket)
            webSockets.emplace_back(s.webSocket);
        else
            sockets.push_back(s.socket);
    }
    for (auto& ws : webSockets) {
        if (ws)
            ws->close(QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("listen ends"));
    }
    for (auto& socket : sockets) {
        if (socket)
            socket->disconnectFromHost();
    }
    // Null when start was not called or failed before it made a listener.
    if (m_listener)
        m_listener->close();
}

}  // namespace

// The caller owns the object returned, which has no parent, and must call start on it before it
// serves anything.
HttpService* makeWeightService(const HttpSettings& settings, const std::vector<HttpScale>& scales, HttpSendCommand send,
                               const HttpLimits& limits, HttpAlibi alibi)
{
    return new WeightService(settings, scales, std::move(send), limits, std::move(alibi));
}

}  // namespace p03::cli
