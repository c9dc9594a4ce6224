/*
 * Turns the command line of listen into checked options, then runs the ports under the Qt event
 * loop. Parsing gathers complaints in a list and leaves the files named for the token, the
 * password, the authority and the alibi log to the run, which looks at them before a port is
 * opened. The run builds the output, the broker, the weight service and last the session that owns
 * the ports. Commands arriving from the broker or the service go through the session to a port,
 * while failures meet in one shared outcome, which gives the exit status unless a failed setup or
 * a refused message decides it.
 */
#include "listen_command.h"

#include "alibi_module.h"
#include "identification.h"
#include "listen_port.h"
#include "module_loader.h"
#include "p03_version.h"
#include "quit_on_signal.h"
#include "report_on_signal.h"
#include "serial_support.h"
#include "tcp_source.h"
#include "weighing_record.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QSysInfo>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace p03::cli {

namespace {

// The ports of one run and what they share: the output, --timeout, the counts.
class Session {
public:
    // Creates the port objects and wires their signals, but opens nothing: that waits for start(),
    // so the signals are connected before a port can send one.
    Session(const ListenOptions& options, Outcome& outcome, ListenOutput& output);
    // False when no port could be opened or waited for (each has said why).
    bool start();
    // Interrupted: every port hands over what waits, then listen ends.
    void finish();
    // One line per port that was read, on standard error.
    void sayCounts() const;
    // A message on a port's command topic: a command's name, or {"command": NAME}.
    void command(const QString& port, const QByteArray& payload, bool retained, bool queued);
    // A command to the indicator of the port at `index` among the options' ports.
    CommandEvent command(std::size_t index, const std::string& asked, const char* origin)
    {
        // The index is not checked. It must be a position in the options' ports, which is also the
        // position in m_ports, since the constructor fills that vector in the same order.
        return m_ports[index]->command(asked, QString::fromLatin1(origin));
    }
    // --capture: the deliveries of the one port; false once it has said why it cannot.
    bool startCapture(const QString& path) { return m_ports.front()->startCapture(path); }

private:
    // Follows a port's ended signal and ends the run once no started port is left.
    void portEnded();
    // Follows the timeout of m_silence: says so, marks the run failed and ends it.
    void fallSilent();

    // This and the next two are references to objects the session does not own: runListen declares
    // them before the session, so they outlive it.
    const ListenOptions& m_options;
    Outcome& m_outcome;
    ListenOutput& m_output;
    // One port for each entry of m_options.ports, in the same order. Nothing is added or removed
    // after the constructor, so indexes stay valid for the whole run.
    std::vector<std::unique_ptr<ListenPort>> m_ports;
    QTimer m_silence;  // --timeout, over all ports
    // Whole milliseconds; 0 stands for no timeout, and then m_silence is never started.
    const int m_timeoutMs;
};

Session::Session(const ListenOptions& options, Outcome& outcome, ListenOutput& output)
    : m_options(options)
    , m_outcome(outcome)
    , m_output(output)
    , m_timeoutMs(static_cast<int>(std::ceil(options.timeoutSeconds * 1000)))
{
    // Single shot, because each arrival starts the countdown anew: it runs out just once, after
    // one unbroken silence of the full length.
    m_silence.setSingleShot(true);
    m_silence.setTimerType(Qt::PreciseTimer);  // a coarse timer may fire 5 % early
    QObject::connect(&m_silence, &QTimer::timeout, &m_silence, [this] { fallSilent(); });
    for (const ListenSource& source : options.ports) {
        auto port = std::make_unique<ListenPort>(source, options, output);
        // Connected through the timer, so that nothing reaches the session once it is gone.
        QObject::connect(port.get(), &ListenPort::ended, &m_silence, [this] { portEnded(); });
        // Starting a running timer begins its countdown again, so an arrival on one port keeps the
        // run alive for all of them. Without --timeout nothing is connected, as start(0) would
        // fire at once.
        if (m_timeoutMs > 0)
            QObject::connect(port.get(), &ListenPort::arrived, &m_silence, [this] { m_silence.start(m_timeoutMs); });
        m_ports.push_back(std::move(port));
    }
}

// Finds the port by its record name; a name that no port has is passed over without a word.
// Retained is looked at before queued, so a message that is both is refused as retained.
void Session::command(const QString& portName, const QByteArray& payload, bool retained, bool queued)
{
    // An empty message is how a retained one is taken off the broker: it asks for nothing.
    if (payload.isEmpty())
        return;
    // The payload itself is the command unless the JSON below yields a name, so a plain tare goes
    // on as it came.
    std::string asked = payload.toStdString();
    if (payload.trimmed().startsWith('{')) {
        // {"command": "tare"} gives tare. Broken JSON gives an empty object, and a missing or
        // numeric "command" is no string: in these cases the whole payload stays the name asked
        // for, and the port gives its verdict on that.
        const QJsonValue name = QJsonDocument::fromJson(payload).object().value(QLatin1String("command"));
        if (name.isString())
            asked = name.toString().toStdString();
    }
    for (auto& port : m_ports) {
        if (port->recordName() != portName)
            continue;
        // An old message must not reach the indicator: a tare meant for an hour ago would take
        // whatever lies on the scale now. It still goes to the port's command handling as a
        // refusal, so that it is not lost in silence.
        if (retained)
            port->commands().refuse(asked, QStringLiteral("mqtt"), "retained",
                                    "a command the broker kept (retained) is no command of now: publish it without "
                                    "retain");
        else if (queued)
            port->commands().refuse(asked, QStringLiteral("mqtt"), "queued",
                                    "the broker kept this command for listen while listen was away: it is no "
                                    "command of now");
        else
            port->command(asked, QStringLiteral("mqtt"));
    }
}

// Tries every port, even after one has failed. With two ports of which one cannot be opened it
// returns true and reading goes on, but the output is already marked failed.
bool Session::start()
{
    bool any = false;
    for (auto& port : m_ports) {
        // One port that cannot be used does not keep the others from being read.
        if (port->start())
            any = true;
        else
            m_output.markFailed();
    }
    // The countdown has to begin here and not with the first arrival: ports that never send a
    // frame would otherwise never start it, and the silence would go unnoticed.
    if (any && m_timeoutMs > 0)
        m_silence.start(m_timeoutMs);
    return any;
}

void Session::finish()
{
    // The ports go first, because what they still hold passes through the output, which must not
    // be finished before it has come.
    for (auto& port : m_ports)
        port->finish();
    m_output.finish();
}

void Session::sayCounts() const
{
    for (const auto& port : m_ports) {
        // A port that was not read has no counts worth a line. The lines go through printError to
        // keep standard output for the records.
        if (port->counted())
            printError("listen", port->label() + QStringLiteral(": ") + QString::fromStdString(countsText(port->counts())));
    }
}

void Session::portEnded()
{
    for (const auto& port : m_ports) {
        // A port that never started must not hold up the end, so it is passed over like one that
        // is gone. With one port failed at the start, one gone and one still reading, the loop
        // returns at the third; once that one ends too, the loop runs through and the output is
        // finished.
        if (port->started() && !port->gone())
            return;
    }
    m_output.finish();
}

void Session::fallSilent()
{
    // The countdown covers the ports together, so the message names all of them and not one
    // culprit.
    QStringList labels;
    for (const auto& port : m_ports)
        labels << port->label();
    // The seconds are shown as they were typed, not as the rounded milliseconds the timer runs on.
    m_output.say(QStringLiteral("no frame arrived on %1 for %2 s").arg(labels.join(QStringLiteral(", ")), m_options.timeoutText));
    // Marked before finishing, so that the failure is already recorded when the run winds down.
    m_output.markFailed();
    m_output.finish();
}

}  // namespace

// Gives the fallback when the option is absent, and nothing, with an entry in `errors`, when the
// value is neither word. The comparison is exact, so ON is refused. Callers must look at `errors`
// before they use the result.
std::optional<bool> onOff(const QCommandLineParser& parser, const QString& name, bool fallback, QStringList& errors)
{
    if (!parser.isSet(name))
        return fallback;
    const QString value = parser.value(name);
    if (value == QLatin1String("on"))
        return true;
    if (value == QLatin1String("off"))
        return false;
    errors << QStringLiteral("--%1 must be on or off, not %2").arg(name, quoted(value));
    return std::nullopt;
}

namespace {

// --port DEVICE or DEVICE=NAME. A path may hold '=' itself: only what follows the last '=' can be
// a name, and only when it is one (/tmp/a=b/tty and /tmp/tty= stay paths). A path that does end
// in '=' and a name-like text is given with a name after it (/dev/odd=x=scale1 reads /dev/odd=x).
ListenSource splitPort(const QString& given)
{
    // For /dev/ttyUSB0=scale1 the last '=' is at 12: the first 12 characters are the device and
    // scale1 is the name.
    const qsizetype at = given.lastIndexOf(QLatin1Char('='));
    // An '=' in front counts as well: =scale1 splits into an empty device and a name, which
    // readPorts then refuses with a message of its own.
    if (at >= 0 && isGivenName(given.mid(at + 1).toStdString()))
        return {given.left(at), given.mid(at + 1)};
    // An empty name means that none was given; readBroker then derives the one it publishes under
    // from the device.
    return {given, QString()};
}

// The ports, each device once and each name once; a TCP address must be one.
std::optional<std::vector<ListenSource>> readPorts(const QCommandLineParser& parser, QStringList& errors)
{
    // Unlike most options, the ports stop at the first bad one: nothing is returned, and `errors`
    // holds exactly one entry for it.
    std::vector<ListenSource> ports;
    // Grows in step with `ports`, so that given[i] is the text that ports[i] was read from.
    // Entries skipped as empty are in neither.
    QStringList given;  // as typed, for the messages
    // An empty --port is skipped and not refused here; when no other is left, the check after the
    // loop says that a port is needed.
    for (const QString& text : parser.values("port")) {
        if (text.isEmpty())
            continue;
        const ListenSource port = splitPort(text);
        if (port.device.isEmpty()) {
            errors << "--port " + shownPath(text) + ": no device before the name (--port DEVICE=NAME)";
            return std::nullopt;
        }
        for (std::size_t i = 0; i < ports.size(); ++i) {
            // The device is compared before the name, so /dev/ttyS0=a and /dev/ttyS0=b are refused
            // as one device given twice, although their names differ.
            if (ports[i].device == port.device) {
                errors << "--port " + shownPath(port.device) + " is given twice";
                return std::nullopt;
            }
            if (ports[i].recordName() == port.recordName()) {
                errors << "--port " + shownPath(given[static_cast<qsizetype>(i)]) + " and --port " + shownPath(text)
                              + " both call a port '" + port.recordName() + "'";
                return std::nullopt;
            }
        }
        // Just a text that presents itself as a TCP address is checked for its form. A path is
        // taken as it is, and whether it can be used shows when the port is opened.
        if (TcpSource::isTcpAddress(port.device) && !TcpSource::parseAddress(port.device)) {
            errors << "--port " + shownPath(port.device) + ": not an address of the form tcp://HOST:PORT";
            return std::nullopt;
        }
        ports.push_back(port);
        given << text;
    }
    if (ports.empty()) {
        errors << QStringLiteral("--port DEVICE is needed (see: p03 listen --help)");
        return std::nullopt;
    }
    return ports;
}

}  // namespace

// --dialect classic, standard or auto; false when it is none of them. auto leaves `dialect` empty.
bool readListenDialect(const QCommandLineParser& parser, std::optional<Dialect>& dialect, QString& error)
{
    // Cleared first, because an empty `dialect` together with true is how auto is told: a value
    // left by the caller would be taken for a fixed choice.
    dialect.reset();
    if (parser.value("dialect") == QLatin1String("auto"))
        return true;
    dialect = readDialect(parser, error);
    if (dialect)
        return true;
    static constexpr const char* kNames[] = {kDialectNames[0], kDialectNames[1], "auto"};
    // Replaces what readDialect may have put into `error`, so that the message names auto among
    // the choices too.
    error = "--dialect must be " + oneOf(kNames) + ", not " + quoted(parser.value("dialect"));
    return false;
}

namespace {

// Settles --json and --format together. --json alone gives JSON, neither gives plain, and both are
// accepted as long as they agree: --json with --format csv is an error, --json with --format json
// is not.
std::optional<ListenFormat> readFormat(const QCommandLineParser& parser, QStringList& errors)
{
    const bool json = parser.isSet("json");
    if (!parser.isSet("format"))
        return json ? ListenFormat::Json : ListenFormat::Plain;
    const QString name = parser.value("format");
    std::optional<ListenFormat> format;
    if (name == QLatin1String("plain"))
        format = ListenFormat::Plain;
    else if (name == QLatin1String("json"))
        format = ListenFormat::Json;
    else if (name == QLatin1String("csv"))
        format = ListenFormat::Csv;
    // An unknown name is reported before the clash with --json, so one wrong --format yields one
    // message.
    if (!format) {
        errors << "--format must be plain, json or csv, not " + quoted(name);
        return std::nullopt;
    }
    if (json && format != ListenFormat::Json) {
        errors << "--json is --format json: it cannot go with --format " + name;
        return std::nullopt;
    }
    return format;
}

// The upper limit keeps the conversions in range: 2e6 s is 2e9 ms, below the 2147483647 an int
// holds, and 2e12 microseconds, well within 64 bits. A NaN fails both comparisons and is refused.
bool positiveSeconds(double s)
{
    return s > 0 && s <= 2e6;
}

// MQTT gives + and # a meaning in subscriptions only, as wildcards: a topic that is published to
// must not hold them.
bool wildcardFree(const std::string& topic)
{
    return topic.find_first_of("+#") == std::string::npos;
}

// --mqtt-auth FILE: read only when no other user can read it too. A Stop when the file cannot be
// used, whatever the reason, with one status: the arguments are well formed, and what they name
// turned out not to be usable, as with a port that cannot be opened.
std::optional<Stop> readBrokerAuth(const QString& path, BrokerSettings& broker)
{
    const QString name = shownPath(path);
    const auto refused = [&](const QString& why) { return Stop{kExitFailure, QString(), {"--mqtt-auth " + name + why}}; };
    QFile file;
    QString error;
    // Opened first and judged afterwards, so the checks below apply to a file that is known to be
    // a regular one that can be read.
    if (!openRegularFile(file, path, error))
        return Stop{kExitFailure, QString(), {"cannot read --mqtt-auth " + name + ": " + error}};
    // One read bit for the group or for others is enough to refuse: mode 640 fails, mode 600
    // passes. This comes before the first byte is read.
    if (file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther))
        return refused(" can be read by other users than its owner: the password is refused (chmod 600 " + name + ")");
    // A user and a password: a file far longer is not one.
    constexpr qint64 kMostBytes = 4096;
    // With the size limited beforehand, the one read below takes in the whole file. Reading a
    // longer one would cut it at 4096 bytes and could leave a password without its end.
    if (file.size() > kMostBytes)
        return Stop{kExitFailure, QString(), {"cannot read --mqtt-auth " + name + ": longer than a user name and a password"}};
    const QByteArray text = file.read(kMostBytes);
    const auto auth = parseBrokerAuth(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
    // The parser returns either a complaint as a string or the user and password. The complaint is
    // handled first, so the std::get below finds the other kind.
    if (const auto* bad = std::get_if<std::string>(&auth))
        return refused(": " + QString::fromStdString(*bad));
    broker.auth = std::get<BrokerAuth>(auth);
    return std::nullopt;
}

// --mqtt URL and the options that go with it; the files they name are read by the runner.
void readBroker(const QCommandLineParser& parser, const std::vector<ListenSource>& ports,
                std::optional<BrokerSettings>& out, QStringList& errors)
{
    // The companions without --mqtt are errors and not ignored, each with a message of its own, so
    // that nobody believes a setting is in force when nothing is published.
    if (!parser.isSet("mqtt")) {
        for (const char* name :
             {"mqtt-cafile", "mqtt-auth", "mqtt-id", "mqtt-gateway", "mqtt-discovery", "mqtt-queue"}) {
            if (parser.isSet(name))
                errors << QStringLiteral("--%1 goes with --mqtt URL").arg(QLatin1String(name));
        }
        return;
    }
    // Filled here and moved to `out` at the very end. The early returns thus leave `out` empty,
    // and each of them has added an error first.
    BrokerSettings broker;
    broker.url = parser.value("mqtt");
    // In strict mode a malformed address is reported as invalid instead of being repaired
    // silently.
    const QUrl url(broker.url, QUrl::StrictMode);
    const QString scheme = url.scheme();
    broker.tls = scheme == QLatin1String("mqtts");
    QString path = url.path();
    if (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    broker.prefix = path.toStdString();
    const QString form = QStringLiteral("mqtt://HOST[:PORT]/PREFIX or mqtts://HOST[:PORT]/PREFIX");
    // Without a known scheme and a host the rest cannot be judged, so this returns. The checks
    // after the one for a password only collect.
    if (!url.isValid() || (scheme != QLatin1String("mqtt") && !broker.tls) || url.host().isEmpty()) {
        errors << "--mqtt must be " + form + ", not " + quoted(broker.url);
        return;
    }
    // The message does not quote the address, since that would print the password once more.
    if (!url.userInfo().isEmpty()) {
        errors << QStringLiteral("--mqtt: a user or password in the address is seen by every user in the process list: "
                                 "put them in a file of your own for --mqtt-auth FILE");
        return;
    }
    if (broker.prefix.empty())
        errors << "--mqtt needs a topic prefix after the host: " + form;
    else if (!wildcardFree(broker.prefix) || url.hasQuery() || url.hasFragment())
        errors << "--mqtt " + broker.url + ": the topic prefix cannot hold +, # or ?";
    broker.host = url.host().toStdString();
    broker.port = url.port(broker.tls ? 8883 : 1883);
    for (const char* name : {"mqtt-cafile", "mqtt-auth"}) {
        if (parser.isSet(name) && parser.value(name).isEmpty())
            errors << QStringLiteral("--%1 needs a file").arg(QLatin1String(name));
    }
    if (parser.isSet("mqtt-cafile")) {
        broker.cafile = parser.value("mqtt-cafile");
        if (!broker.tls)
            errors << QStringLiteral("--mqtt-cafile is for mqtts:// (TLS)");
    }
    // Empty without the option, and readListenFiles opens a password file only when this is not
    // empty.
    broker.authPath = parser.value("mqtt-auth");
    // A name that was typed is refused when it does not fit, never altered. The host name, which
    // nobody chose for this purpose, is passed through topicLevel instead, and may come out empty.
    if (parser.isSet("mqtt-gateway")) {
        broker.gateway = parser.value("mqtt-gateway").toStdString();
        if (!isGivenName(broker.gateway))
            errors << QStringLiteral("--mqtt-gateway must be 1 to %1 letters, digits, '.', '_' or '-', not '%2'")
                          .arg(kMostNameCharacters)
                          .arg(parser.value("mqtt-gateway"));
    } else {
        broker.gateway = topicLevel(QSysInfo::machineHostName().toStdString());
        if (broker.gateway.empty())
            errors << QStringLiteral("this machine has no host name to name the gateway in the topics: give "
                                     "--mqtt-gateway NAME");
    }
    // Has to come after the gateway is settled, since the default is built from it: gateway hall2
    // gives p03-hall2. An empty id can only be one that was given.
    broker.clientId = parser.isSet("mqtt-id") ? parser.value("mqtt-id").toStdString() : "p03-" + broker.gateway;
    if (broker.clientId.empty())
        errors << QStringLiteral("--mqtt-id must not be empty");
    if (parser.isSet("mqtt-discovery")) {
        QString prefix = parser.value("mqtt-discovery");
        // homeassistant/ becomes homeassistant, while a lone / shrinks to nothing and is refused
        // as empty below.
        while (prefix.endsWith(QLatin1Char('/')))
            prefix.chop(1);
        broker.discoveryPrefix = prefix.toStdString();
        if (broker.discoveryPrefix.empty() || !wildcardFree(broker.discoveryPrefix))
            errors << "--mqtt-discovery must be a topic prefix without + or # (homeassistant), not "
                          + quoted(parser.value("mqtt-discovery"));
    }
    // At least one reading must fit, so 0 is outside the range. When the number is bad,
    // broker.queue is left as it was and the entry in `errors` ends the parse.
    if (const auto queue = wholeNumber(parser, "mqtt-queue", static_cast<qint64>(kDefaultBrokerQueue), 1, 10000000, errors))
        broker.queue = static_cast<std::size_t>(*queue);
    // Each port's topics carry its name: two ports of one name would mix their readings.
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const ListenSource& port = ports[i];
        // The names are compared as they will be published, after one has been derived for a port
        // without a name. readPorts cannot see this clash, because two different devices may come
        // out with the same derived name.
        const std::string name = port.name.isEmpty() ? brokerPortNameOf(port.device) : port.name.toStdString();
        for (std::size_t j = 0; j < i; ++j) {
            if (broker.portNames[j] == name)
                errors << "--port " + ports[j].device + " and --port " + port.device + " would both publish as '"
                              + QString::fromStdString(name) + "': give one of them a name (--port DEVICE=NAME)";
        }
        if (name.empty())
            errors << "--port " + port.device + " has no name to publish it under: give it one (--port DEVICE=NAME)";
        // Added even when it is empty or a duplicate, so that portNames[j] keeps belonging to
        // ports[j] in the comparisons that follow.
        broker.portNames.push_back(name);
    }
    broker.run = brokerRunId(std::chrono::system_clock::now(), QCoreApplication::applicationPid());
    out = std::move(broker);
}

// --http [ADDRESS:]PORT and the options that go with it; the token's file is read by the runner.
void readHttp(const QCommandLineParser& parser, const std::vector<ListenSource>& ports, std::optional<HttpSettings>& out,
              QString& tokenPath, QStringList& errors)
{
    // As with --mqtt, companions without their main option are said one by one.
    if (!parser.isSet("http")) {
        for (const char* name : {"http-token", "http-origin", "http-cert", "http-key"}) {
            if (parser.isSet(name))
                errors << QStringLiteral("--%1 goes with --http [ADDRESS:]PORT").arg(QLatin1String(name));
        }
        return;
    }
    HttpSettings http;
    http.given = parser.value("http");
    QString host = QStringLiteral("127.0.0.1"), port = http.given;
    // Brackets keep the colons of an IPv6 address apart from the one before the port. In
    // [::1]:8080 the "]:" is at 4, so the host is the three characters ::1 and the port starts at
    // 6. Without a "]:" both become empty and the check below refuses them.
    if (http.given.startsWith('[')) {
        const qsizetype close = http.given.indexOf(QLatin1String("]:"));
        host = close > 0 ? http.given.mid(1, close - 1) : QString();
        port = close > 0 ? http.given.mid(close + 2) : QString();
    } else if (const qsizetype colon = http.given.lastIndexOf(':'); colon >= 0) {
        host = colon > 0 ? http.given.left(colon) : host;
        port = http.given.mid(colon + 1);
    }
    // QHostAddress reads numeric addresses and looks up no names, so localhost is replaced by
    // hand. Any other host name ends up as a null address and is refused.
    if (host == QLatin1String("localhost"))
        host = QStringLiteral("127.0.0.1");
    bool ok = false;
    const uint number = port.toUInt(&ok);
    const QHostAddress address(host);
    // The range is checked while the number is still a uint: cast to 16 bits, 65536 would turn
    // into 0, which asks for a free port.
    if (!ok || number > 65535 || address.isNull()) {
        errors << "--http must be [ADDRESS:]PORT (8080, :0 for a free port, 0.0.0.0:8080, [::1]:8080), not "
                      + quoted(http.given);
        return;
    }
    http.host = address.toString();
    http.port = static_cast<quint16>(number);
    // Handed out beside the settings, because what the service needs is the token itself, which
    // readHttpToken puts there later.
    tokenPath = parser.value("http-token");
    if (parser.isSet("http-token") && tokenPath.isEmpty())
        errors << QStringLiteral("--http-token needs a file");
    // Anyone on the plant network could read the weights, and with --commands tare a scale.
    if (!address.isLoopback() && tokenPath.isEmpty())
        errors << "--http " + http.given
                      + ": an address other than the loopback needs --http-token FILE (a bearer token every client "
                        "must send)";
    for (const QString& origin : parser.values("http-origin")) {
        const QUrl url(origin, QUrl::StrictMode);
        // Named one by one: a wildcard would let any page a clerk opens tare the scale.
        if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
            || url.host().isEmpty() || !url.path().isEmpty() || url.hasQuery()) {
            errors << "--http-origin must be an origin such as https://pos.example.com or http://localhost:3000, "
                      "not "
                          + quoted(origin);
            // Goes on with the next one, so that each bad origin is said in the same run.
            continue;
        }
        http.origins << origin;
    }
    http.certPath = parser.value("http-cert");
    http.keyPath = parser.value("http-key");
    // True when exactly one of the two is given. Neither means plain HTTP, both mean HTTPS.
    if (http.certPath.isEmpty() != http.keyPath.isEmpty())
        errors << QStringLiteral("--http-cert and --http-key go together: the certificate and its private key (PEM)");
    // Only a placeholder: --stale is read in parseListen, which puts its value here once the
    // options are put together.
    http.staleSeconds = 0;
    http.run = brokerRunId(std::chrono::system_clock::now(), QCoreApplication::applicationPid());
    (void)ports;
    out = std::move(http);
}

}  // namespace

// Works in rounds: the arguments as such, then ports, count and separator, then dialect and line,
// then all the rest. A round with errors returns before the next, because later rounds use earlier
// results, such as *ports. Within the first and the last round of values the errors are collected,
// so one call shows several.
Parsed<ListenOptions> parseListen(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.addOption({"port",
                      "Serial device: a path such as /dev/ttyUSB0 (or a /dev/serial/by-id/ link, which names one "
                      "adapter) or a pty of a virtual cable; \\\\.\\COMn means /dev/ttyS(n-1). Or tcp://HOST:PORT: an "
                      "indicator on Ethernet, or a serial device server's raw socket. DEVICE=NAME gives it a name "
                      "(letters, digits, '.', '_', '-', after the last '=') that its records, topics and plain output "
                      "carry instead. Give it again to read several ports at once.",
                      "DEVICE[=NAME]"});
    addLineOptions(parser);
    parser.addOption({"dtr", "DTR while a serial port is open: on (default) or off.", "on|off"});
    parser.addOption({"rts", "RTS while a serial port is open: on or off (default).", "on|off"});
    parser.addOption({"dialect",
                      "How status words and checksum are read. classic (default): the frames Pondrel writes and "
                      "Kestavo reads; standard: as indicators document them; auto: found from the first frames (and "
                      "again when frames stop fitting), said on standard error.",
                      "NAME"});
    parser.addOption({"format",
                      "plain (default): every batch as 'p03 decode' prints it; json: one object per frame and line, "
                      "with its numbers, port and time; csv: a header line, then one row per frame.",
                      "NAME"});
    parser.addOption({"json", "The same as --format json."});
    addReaderUnitOption(parser, QStringLiteral("its records and Home Assistant's sensor"));
    addDecimalOption(parser);
    parser.addOption({"timestamps", "Put the local time of each batch in front of it (plain output; JSON and CSV "
                                    "always carry it)."});
    parser.addOption({"count", "Stop after N records (default 0: until interrupted).", "N"});
    parser.addOption({"timeout", "Fail (exit 1) when no batch arrives for S seconds (default: wait for ever).", "S"});
    parser.addOption({"stale", "Say when a port sends no frame for S seconds, and again when frames come back.", "S"});
    parser.addOption({"reconnect", "When a port goes away (unplugged, hung up, connection lost), say so, wait for it "
                                   "to come back and go on reading it."});
    parser.addOption({"stable", "Print only frames without motion."});
    parser.addOption({"changes", "Print only frames whose weight or flags differ from the last one printed."});
    parser.addOption({"deadband", "With --changes: a change of the weight smaller than X, in the weight's unit, is no "
                                  "change.", "X"});
    parser.addOption({"every", "Print at most one record per S seconds per port: the latest.", "S"});
    parser.addOption({"capture", "Also write every delivery of the port to FILE as it arrives, with its time, "
                                 "for 'p03 decode' or 'p03 replay' later (one port only).", "FILE"});
    parser.addOption({"mqtt",
                      "Also publish every record (after the filters) to an MQTT broker: mqtt://HOST[:PORT]/PREFIX, or "
                      "mqtts:// for TLS (ports 1883 and 8883). A port's records go to PREFIX/<gateway>/<port>/reading "
                      "(its JSON with \"run\" and \"seq\", QoS 1, the latest retained); PREFIX/<gateway>/<port>/status "
                      "is online while frames come, stale when none came for --stale S, lost while the port is away, "
                      "offline once listen ends or dies. Readings wait while the broker is away.",
                      "URL"});
    parser.addOption({"mqtt-cafile", "With mqtts://: the authority (PEM) that signed the broker's certificate "
                                     "(default: the system's).", "FILE"});
    parser.addOption({"mqtt-auth", "The user name (first line) and the password (second line) for the broker, from a "
                                   "file no other user may read.", "FILE"});
    parser.addOption({"mqtt-gateway", "The level of the topics after the prefix that says which PC publishes them "
                                      "(default: the host name).", "NAME"});
    parser.addOption({"mqtt-id", "The client id (default p03-<gateway>); each port's is ID-<port name>.", "ID"});
    parser.addOption({"mqtt-discovery", "Also publish the retained configuration of Home Assistant's MQTT discovery "
                                        "under PREFIX (homeassistant): a weight sensor and a binary sensor 'stable' per "
                                        "port.", "PREFIX"});
    parser.addOption({"mqtt-queue", QStringLiteral("Readings of a port kept while the broker is away (default %1); "
                                                   "beyond that the oldest go, which is said.").arg(kDefaultBrokerQueue),
                      "N"});
    parser.addOption({"http",
                      "Also serve the readings to programs on this machine: GET /api/scales, /api/scales/ID (the "
                      "latest reading; 503 while stale or lost), /api/scales/ID/weighing?stable=S&timeout=T (one "
                      "weighing of a weight stable for S seconds), /api/scales/ID/events (Server-Sent Events), "
                      "/api/ws (WebSocket) and / (a status page). Bound to 127.0.0.1 unless ADDRESS is given, which "
                      "needs --http-token; :0 picks a free port; 'serving URL' is said on standard error.",
                      "[ADDRESS:]PORT"});
    parser.addOption({"http-token", "With --http: a bearer token (the file's first line, a file no other user may "
                                    "read) that every request must carry: Authorization: Bearer TOKEN, or ?token=TOKEN.",
                      "FILE"});
    parser.addOption({"http-origin", "With --http: a page served from ORIGIN (https://pos.example.com) may call the "
                                     "service from a browser (CORS). Give it again for more.", "ORIGIN"});
    parser.addOption({"http-cert", "With --http: serve HTTPS with this certificate (PEM), with --http-key.", "FILE"});
    parser.addOption({"http-key", "With --http-cert: its private key (PEM, no passphrase).", "FILE"});
    parser.addOption({"alibi", "With --http: append every weighing the service takes to the alibi log FILE (made when "
                               "missing) before it is answered; a weighing the log refuses is answered 500, never as "
                               "taken. GET /api/alibi/last gives the log's last record; with --mqtt, "
                               "PREFIX/<gateway>/alibi/last (retained) says the last one appended.", "FILE"});
    parser.addOption({"alibi-key", "With --alibi: the key of a keyed log (a file only its owner can read).", "FILE"});
    parser.addOption({"quiet", "With --mqtt or --http: no records on standard output."});
    parser.addOption({"commands", "Take commands to the indicators (tare, zero, clear, print) from the front ends: "
                                  "with --mqtt the topic PREFIX/<gateway>/<port>/command, with --http POST /api/scales/ID/commands and the WebSocket. Each is written as its letter "
                                  "and CR LF and said with what the next frames showed. Off unless given: without it a "
                                  "command is refused, and said."});
    if (auto stop = parseArguments(parser, arguments, "listen",
                                   "Reads serial ports (or TCP sources) as the reader does and prints every batch as "
                                   "'p03 decode' does. " + lineHelp()))
        return *stop;
    QStringList errors;  // every bad one of these is said
    const auto ports = readPorts(parser, errors);
    const auto count = wholeNumber(parser, "count", 0, 0, 0x7FFFFFFF, errors);
    const auto separator = decimalSeparator(parser, errors);
    // readPorts returns nothing only together with an error, so past this point *ports may be
    // used.
    if (!errors.isEmpty())
        return usageError(errors);
    QString error;
    std::optional<Dialect> dialect;
    std::optional<LineSettings> line;
    // These two report one error at a time through `error`, and the line is not read once the
    // dialect has failed. An empty `dialect` is no failure here: it means auto.
    if (!readListenDialect(parser, dialect, error) || !(line = readLine(parser, error)))
        return usageError(error);
    std::optional<Unit> unit;
    readReaderUnit(parser, dialect, unit, errors);
    // The default 0 stands for an option that was not given and switches the matter off. A typed 0
    // does not pass positiveSeconds, so it cannot be used to say the same.
    const auto timeout = numberOption(parser, "timeout", 0, positiveSeconds, "a number of seconds above 0", errors);
    const auto stale = numberOption(parser, "stale", 0, positiveSeconds, "a number of seconds above 0", errors);
    const auto every = numberOption(parser, "every", 0, positiveSeconds, "a number of seconds above 0", errors);
    const auto format = readFormat(parser, errors);
    const auto dtr = onOff(parser, "dtr", true, errors);
    const auto rts = onOff(parser, "rts", false, errors);
    // Starts with a value, so that it can be dereferenced below when --deadband is absent. It
    // becomes empty only through a bad number, which adds an error.
    std::optional<Decimal> deadband = Decimal{};
    if (parser.isSet("deadband")) {
        deadband = parseDeadband(parser.value("deadband").toStdString());
        if (!deadband)
            errors << "--deadband must be a number of the weight's unit, 0 or more, with at most seven digits "
                      "before the point and six after, not "
                          + quoted(parser.value("deadband"));
        else if (!parser.isSet("changes"))
            errors << QStringLiteral("--deadband needs --changes");
    }
    std::optional<BrokerSettings> broker;
    readBroker(parser, *ports, broker, errors);
    std::optional<HttpSettings> http;
    QString httpTokenPath;
    readHttp(parser, *ports, http, httpTokenPath, errors);
    // A malformed --mqtt leaves `broker` empty and has had its error already. Asking isSet as well
    // prevents a second message claiming that --mqtt is missing.
    if (parser.isSet("quiet") && !broker && !http && !parser.isSet("mqtt"))
        errors << QStringLiteral("--quiet goes with --mqtt URL or --http PORT");
    if (parser.isSet("alibi") && parser.value("alibi").isEmpty())
        errors << QStringLiteral("--alibi needs a file");
    else if (parser.isSet("alibi") && !http && !parser.isSet("http"))
        errors << QStringLiteral("--alibi keeps the weighings of the weight service: it goes with --http [ADDRESS:]PORT");
    if (parser.isSet("alibi-key") && !parser.isSet("alibi"))
        errors << QStringLiteral("--alibi-key goes with --alibi FILE");
    else if (parser.isSet("alibi-key") && parser.value("alibi-key").isEmpty())
        errors << QStringLiteral("--alibi-key needs a file");
    // Session::startCapture asks the first port alone, so with more of them the others would be
    // left out of the file.
    if (parser.isSet("capture") && ports->size() > 1)
        errors << QStringLiteral("--capture keeps the deliveries of one port: give one --port with it (one listen per "
                                 "port captures several)");
    // The dereferences below depend on this return. Whoever adds an option read into an optional
    // has to add an error whenever it comes back empty.
    if (!errors.isEmpty())
        return usageError(errors);

    ListenOptions o;
    o.ports = *ports;
    o.line = *line;
    o.dialect = dialect;
    o.unit = unit;
    o.separator = *separator;
    o.format = *format;
    o.timestamps = parser.isSet("timestamps");
    o.count = *count;
    o.timeoutSeconds = *timeout;
    o.timeoutText = parser.value("timeout");
    o.staleSeconds = *stale;
    o.staleText = parser.value("stale");
    o.reconnect = parser.isSet("reconnect");
    o.filters.stableOnly = parser.isSet("stable");
    o.filters.changesOnly = parser.isSet("changes");
    o.filters.deadband = *deadband;
    // Seconds to whole microseconds, rounded to the nearest: 0.5 becomes 500000. Without --every
    // it is 0.
    o.filters.everyMicros = static_cast<std::uint64_t>(std::llround(*every * 1e6));
    o.dtr = *dtr;
    o.rts = *rts;
    o.capturePath = parser.value("capture");
    o.broker = std::move(broker);
    o.http = std::move(http);
    // The service gets what readHttp could not know: the stale time and whether commands are
    // allowed. The same flag goes to the broker below, so both front ends follow one --commands.
    if (o.http) {
        o.http->staleSeconds = o.staleSeconds;
        o.http->commands = parser.isSet("commands");
    }
    o.httpTokenPath = httpTokenPath;
    o.alibiPath = parser.value("alibi");
    o.alibiKeyPath = parser.value("alibi-key");
    o.quiet = parser.isSet("quiet");
    o.commands = parser.isSet("commands");
    if (o.broker)
        o.broker->commands = o.commands;
    return o;
}

// --http-token FILE: its first line, read only when no other user can read it too.
std::optional<Stop> readHttpToken(const QString& path, HttpSettings& http)
{
    const QString name = shownPath(path);
    QFile file;
    QString error;
    if (!openRegularFile(file, path, error))
        return Stop{kExitFailure, QString(), {"cannot read --http-token " + name + ": " + error}};
    // The same rule as for the broker's password file, and again before anything is read.
    if (file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther))
        return Stop{kExitFailure, QString(),
                    {"--http-token " + name + " can be read by other users than its owner: the token is refused (chmod 600 "
                     + name + ")"}};
    constexpr qint64 kMostBytes = 4096;
    if (file.size() > kMostBytes)
        return Stop{kExitFailure, QString(), {"cannot read --http-token " + name + ": longer than a token"}};
    // Only the first line counts, without blanks around it: a file holding "abc" with CR LF and a
    // note below gives abc. Splitting an empty file still yields one empty piece, so first() has
    // something to return and the check below reports it.
    const QByteArray token = file.read(kMostBytes).split('\n').first().trimmed();
    if (token.isEmpty())
        return Stop{kExitFailure, QString(), {"--http-token " + name + ": the first line holds no token"}};
    // The ends are trimmed already, so a blank found here is inside the token: "my token" is
    // refused. The token has to travel in a header line or in ?token=, where spaces and control
    // characters would break it.
    for (char c : token) {
        if (static_cast<unsigned char>(c) <= ' ' || static_cast<unsigned char>(c) >= 0x7F)
            return Stop{kExitFailure, QString(),
                        {"--http-token " + name + ": a token is printable ASCII without spaces"}};
    }
    http.token = token;
    return std::nullopt;
}

// Puts the secrets into `options` itself, so the caller passes a copy it may change. The first
// file that cannot be used ends it.
std::optional<Stop> readListenFiles(ListenOptions& options)
{
    if (options.http && !options.httpTokenPath.isEmpty()) {
        if (auto stop = readHttpToken(options.httpTokenPath, *options.http))
            return stop;
    }
    // Everything after this return is about the broker: a check that is to apply without --mqtt
    // belongs above it.
    if (!options.broker)
        return std::nullopt;
    BrokerSettings& broker = *options.broker;
    // The library reads the authority when it connects, again at every connection: it is looked
    // at now, so that a file that cannot be used is said before anything starts.
    if (!broker.cafile.isEmpty()) {
        // Opened for the test alone and closed again when it goes out of scope. Its contents are
        // not looked at here.
        QFile ca;
        QString why;
        if (!openRegularFile(ca, broker.cafile, why))
            return Stop{kExitFailure, QString(), {"cannot read --mqtt-cafile " + shownPath(broker.cafile) + ": " + why}};
    }
    if (!broker.authPath.isEmpty())
        return readBrokerAuth(broker.authPath, broker);
    return std::nullopt;
}

namespace {

// --alibi: the alibi module's appender, with the log looked at before anything starts, so that a
// log that cannot take weighings is said at once; nothing once it has said why.
const AlibiAppender* openAlibi(const ListenOptions& options)
{
    QString error;
    // The cast takes the module's word for the type: the entry has to be an AlibiAppender of the
    // same layout that listen was built with. A change of that structure needs both rebuilt.
    const auto* appender = reinterpret_cast<const AlibiAppender*>(
        loadModule(modulePath(QStringLiteral(P03_ALIBI_MODULE)), kAlibiAppenderEntry, QStringLiteral("the alibi module"), error));
    // check() is called only when the module was loaded. Either step leaves its reason in the same
    // `error`, so one message serves both.
    if (!appender || !appender->check(options.alibiPath, options.alibiKeyPath, error)) {
        printError("listen", error);
        return nullptr;
    }
    return appender;
}

// What the service hands its weighings to: the log, and then the broker's retained last record.
HttpAlibi serviceAlibi(const ListenOptions& options, const AlibiAppender* appender,
                       const std::unique_ptr<BrokerOutput>& broker)
{
    // The gateway and the program stay the same for the whole run and are worked out once. The
    // port is filled in for each weighing.
    alibi::Taker taker;
    taker.gateway = QSysInfo::machineHostName().toStdString();
    taker.program = identificationLine(QStringLiteral("p03"), QStringLiteral(P03_VERSION), p03Files()).toStdString();
    HttpAlibi alibi;
    // Options and broker are captured by reference and have to outlive the service. The taker is a
    // copy the lambda owns, and it is mutable because each call writes the port into it.
    alibi.keep = [&options, appender, &broker, taker](std::size_t scale, const Weighing& weighing,
                                                      const Reading& latest) mutable {
        // The record carries the device and not the name given with =NAME. `scale` counts in the
        // order of the options' ports, the order in which startHttp lists the scales.
        taker.port = options.ports[scale].device.toStdString();
        AlibiAppended appended;
        QString error;
        HttpKept kept;
        if (!appender->append(options.alibiPath, options.alibiKeyPath, alibi::recordOf(weighing, latest, taker), appended,
                              error)) {
            // Said here too: whoever runs the service learns it without asking the client.
            printError("listen", QStringLiteral("a weighing could not be recorded in the alibi log: ") + error);
            kept.error = error.toStdString();
            return kept;
        }
        // Reached only after the append has succeeded. On a failure the result goes back with the
        // error text and without number or hash.
        kept.kept = true;
        kept.number = appended.number;
        kept.hash = appended.hash;
        // Told after the append, so that the broker's last record never runs ahead of the log. A
        // failed append has returned before this and publishes nothing.
        if (broker)
            broker->alibiAppended(appended.number, appended.hash);
        return kept;
    };
    // Asks the log itself at each call and keeps no copy, so the answer also covers records from
    // before this run. False comes with the reason in `error`.
    alibi.last = [&options, appender](HttpAlibiLast& last, std::string& error) {
        AlibiAppended read;
        QString why;
        if (!appender->last(options.alibiPath, read, last.records, why)) {
            error = why.toStdString();
            return false;
        }
        last.number = read.number;
        last.hash = read.hash;
        return true;
    };
    return alibi;
}

// The weight service, from its module; nothing once it has said why it cannot serve.
std::unique_ptr<HttpService> startHttp(const ListenOptions& options, HttpSendCommand send, HttpAlibi alibi)
{
    QString error;
    // As with the alibi module, the cast relies on the module and listen sharing one definition of
    // HttpModule.
    const auto* module = reinterpret_cast<const HttpModule*>(
        loadModule(modulePath(QStringLiteral(P03_HTTP_MODULE)), kHttpModuleEntry, QStringLiteral("the weight service's module"), error));
    if (!module) {
        printError("listen", "--http: " + error);
        return nullptr;
    }
    const HttpSettings& settings = *options.http;
    // Asked before the service is created, and only when a certificate was given: plain HTTP needs
    // no TLS library.
    if (!settings.certPath.isEmpty() && !module->tlsAvailable()) {
        printError("listen", QStringLiteral("--http-cert: this Qt cannot serve TLS (no OpenSSL it can load): serve "
                                            "plain HTTP on the loopback, or put a TLS proxy in front"));
        return nullptr;
    }
    // Built in the order of the options' ports. The position of a scale in this list is the number
    // the service hands back with a command or a weighing.
    std::vector<HttpScale> scales;
    // The enum's value is the index, so kDialectNames must keep the order of Dialect. Without a
    // fixed dialect the word is auto for each scale.
    const std::string dialect = options.dialect ? kDialectNames[static_cast<int>(*options.dialect)] : "auto";
    for (const ListenSource& port : options.ports)
        scales.push_back(HttpScale{port.recordName().toStdString(), port.device.toStdString(), dialect});
    // create() returns a plain pointer, which is owned from here on. When start() fails, the early
    // return destroys the service again.
    std::unique_ptr<HttpService> http(module->create(settings, scales, std::move(send), std::move(alibi)));
    if (!http->start(error)) {
        printError("listen", "--http: " + error);
        return nullptr;
    }
    // One line a script or a unit file waits for: from now on the service answers.
    printError("listen", "serving " + http->url());
    return http;
}

}  // namespace

int runListen(const ListenOptions& given)
{
    // A copy, because readListenFiles writes the token and the password into it, while the
    // caller's options stay unchanged. The objects below refer to this copy, so it has to last
    // until the end of the function.
    ListenOptions options = given;
    if (auto stop = readListenFiles(options))
        return report("listen", *stop);
    // Stays null without --alibi, and the service then gets an empty HttpAlibi. When a log was
    // asked for but cannot be used, listen ends here and does not run without it.
    const AlibiAppender* appender = nullptr;
    if (!options.alibiPath.isEmpty() && !(appender = openAlibi(options)))
        return kExitFailure;
    QuitOnSignal quit;  // before the port is open, as for send
    ReportOnSignal report;
    Outcome outcome;
    ListenOutput output(options, outcome);
    std::unique_ptr<BrokerOutput> broker;
    if (options.broker) {
        broker = std::make_unique<BrokerOutput>(*options.broker, options.ports, output);
        output.setBroker(broker.get());
        if (!broker->start())
            return kExitFailure;
    }
    std::unique_ptr<HttpService> http;
    // Captured by reference and not by value: the callback is made before the session exists and
    // must see the pointer set further down. The service must therefore not call it until `live`
    // is set.
    Session* live = nullptr;  // the service's commands go to its ports once it is there
    if (options.http) {
        http = startHttp(options, [&live](std::size_t scale, const std::string& asked, const char* origin) {
            const CommandEvent event = live->command(scale, asked, origin);
            std::string json;
            appendCommandJson(json, event, std::nullopt, std::nullopt);
            using Kind = HttpCommandResult::Kind;
            // A judged command was written as well, so it counts as Written like one that was just
            // sent. Refused leaves the switch, because its answer depends on the reason.
            switch (event.stage) {
            case CommandEvent::Stage::Sent:
            case CommandEvent::Stage::Judged: return HttpCommandResult{Kind::Written, json};
            case CommandEvent::Stage::NotSent: return HttpCommandResult{Kind::NotWritten, json};
            case CommandEvent::Stage::Refused: break;
            }
            // The reason "disabled" gives Off; each other reason for a refusal is answered as
            // Unknown.
            return HttpCommandResult{event.reason == "disabled" ? Kind::Off : Kind::Unknown, json};
        }, appender ? serviceAlibi(options, appender, broker) : HttpAlibi{});
        if (!http)
            return kExitFailure;
        output.setHttp(http.get());
    }
    // Made after broker and service, so it is destroyed before them.
    Session session(options, outcome, output);
    live = &session;
    if (broker)
        QObject::connect(broker.get(), &BrokerOutput::commandAsked, broker.get(),
                         [&session](const QString& port, const QByteArray& payload, bool retained, bool queued) {
                             session.command(port, payload, retained, queued);
                         });
    // False only when not a single port could be started. With some of several ports failed the
    // run goes on, already marked as failed.
    if (!session.start())
        return kExitFailure;
    // Opened once a port is: a port that cannot be used leaves an earlier capture alone.
    if ((!options.capturePath.isEmpty() && !session.startCapture(options.capturePath)) || !output.start()) {
        // The ports have been started by now, so what they have read is still counted out before
        // leaving.
        session.sayCounts();
        return kExitFailure;
    }
    // A signal does not cut the run off: it goes through the session, so that the ports hand over
    // what they hold before the output ends.
    watchSignals(quit, [&session] { session.finish(); });
    // Shows the counts of a run that goes on. The output is flushed first, so that the records
    // counted have been written out by the time the numbers appear.
    QObject::connect(&report, &ReportOnSignal::reportRequested, &report, [&session, &output, &broker] {
        output.flush();
        session.sayCounts();
        if (broker) {
            for (const QString& line : broker->countLines())
                printError("listen", line);
        }
    });

    // Readings, commands and signals are handled in here; the lines below run when the loop has
    // ended.
    QCoreApplication::exec();
    // The service ends before the broker, because a weighing it takes is passed on to the broker
    // once it is in the log.
    if (http)
        http->finish();
    if (broker) {
        broker->finish(quit);
        // One line says why: the counts of a listen the broker refused say nothing more.
        if (broker->refusedUs())
            return outcome.status;
    }
    session.sayCounts();
    // A refused message makes the exit status a failure even when the ports themselves ended well.
    // The broker's lines are printed before that return, so the numbers are seen in either case.
    if (broker) {
        for (const QString& line : broker->countLines())
            printError("listen", line);
        // Refusals may come with the acknowledgements awaited after the end.
        if (broker->refusedMessages())
            return kExitFailure;
    }
    return outcome.status;
}

}  // namespace p03::cli
