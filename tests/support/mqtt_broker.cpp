/*
 * Runs a real mosquitto on a loopback port, with its configuration and keys in a temporary folder,
 * and provides a relay and a subscriber to use with it. MqttBroker makes its certificates once, in
 * the constructor; start() writes the configuration afresh and may follow a stop(), and failures
 * are left as text in m_error. Mqtt311Front stands between a client and the broker and turns MQTT
 * 5 away, with one thread accepting and one per connection. MqttSubscriber reads the output of
 * mosquitto_sub; waitSubscribed() should come before a test publishes what it expects to see.
 */
#include "mqtt_broker.h"

#include "wait_for.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTcpServer>
#include <QUuid>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr int kStartTimeoutMs = 10000;

// Listening on port 0 lets the system choose. The port is free again on return, so another program
// can take it before mosquitto does, which is why start() tries more than once. 0 means none was
// found.
int freePort()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    return server.serverPort();
}

// A program that cannot be started, crashes, runs over 60 s or exits with anything but 0 counts as
// failed; error is touched only then.
bool run(const QString& program, const QStringList& args, QString& error)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        error = program + " " + args.join(' ') + ": " + QString::fromLocal8Bit(p.readAllStandardError());
        return false;
    }
    return true;
}

}  // namespace

MqttBroker::MqttBroker(Options options)
    : m_options(std::move(options))
{
    if (!makeCertificates())
        return;
    start();
}

MqttBroker::~MqttBroker()
{
    stop(SIGTERM);
}

bool MqttBroker::makeCertificates()
{
    if (!m_options.tls)
        return true;
    const QString d = m_dir.path() + "/";
    QFile ext(d + "ext.cnf");
    if (!ext.open(QIODevice::WriteOnly) || ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n") < 0) {
        m_error = "cannot write " + ext.fileName();
        return false;
    }
    // Closing flushes the text to disk before openssl reads it.
    ext.close();
    // Makes the authority, then the server's key and request, then signs the request with the
    // authority. Each step reads files of an earlier one, so the chain stops at the first failure.
    return run("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", d + "ca.key", "-out",
                           d + "ca.crt", "-days", "2", "-subj", "/CN=p03 test authority"}, m_error)
           && run("openssl", {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", d + "server.key", "-out",
                              d + "server.csr", "-subj", "/CN=127.0.0.1"}, m_error)
           && run("openssl", {"x509", "-req", "-in", d + "server.csr", "-CA", d + "ca.crt", "-CAkey", d + "ca.key",
                              "-CAcreateserial", "-out", d + "server.crt", "-days", "2", "-extfile", d + "ext.cnf"},
                  m_error);
}

// An authority that did not sign the server's certificate: a client that trusts only this one must
// refuse the broker. It is made on the first call and reused afterwards.
QString MqttBroker::otherCaFile()
{
    const QString path = m_dir.filePath("other-ca.crt");
    if (!QFile::exists(path))
        run("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", m_dir.filePath("other-ca.key"),
                        "-out", path, "-days", "2", "-subj", "/CN=another authority"}, m_error);
    return path;
}

bool MqttBroker::writeConfig()
{
    QString config;
    // Run as root, mosquitto gives up its rights to a user of its own, which could not write its
    // persistence file into this folder: it stays the user who runs the test.
    if (const passwd* user = ::getpwuid(::getuid()))
        config += QStringLiteral("user %1\n").arg(QString::fromLocal8Bit(user->pw_name));
    config += QStringLiteral("log_dest stderr\nlistener %1 127.0.0.1\n").arg(m_port);
    if (m_options.tls) {
        config += "cafile " + caFile() + "\ncertfile " + m_dir.filePath("server.crt") + "\nkeyfile "
                  + m_dir.filePath("server.key") + "\n";
    }
    if (m_options.user.isEmpty()) {
        config += "allow_anonymous true\n";
    } else {
        const QString file = m_dir.filePath("passwords");
        // mosquitto_passwd without -c needs an existing file. Opening it for writing creates it,
        // and empties it on a later start.
        QFile(file).open(QIODevice::WriteOnly);
        if (!run("mosquitto_passwd", {"-b", file, m_options.user, m_options.password}, m_error))
            return false;
        config += "allow_anonymous false\npassword_file " + file + "\n";
    }
    if (!m_options.acl.isEmpty()) {
        QFile acl(m_dir.filePath("acl"));
        if (!acl.open(QIODevice::WriteOnly) || acl.write(m_options.acl.toUtf8()) < 0) {
            m_error = "cannot write " + acl.fileName();
            return false;
        }
        config += "acl_file " + acl.fileName() + "\n";
    }
    // The folder outlives a stop(), so what mosquitto saved there is loaded again at the next
    // start().
    if (m_options.persistence)
        config += "persistence true\npersistence_location " + m_dir.path() + "/\n";
    else
        config += "persistence false\n";
    QFile file(m_dir.filePath("mosquitto.conf"));
    if (!file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) < 0) {
        m_error = "cannot write " + file.fileName();
        return false;
    }
    return true;
}

bool MqttBroker::start()
{
    if (!m_dir.isValid()) {
        m_error = "no temporary folder";
        return false;
    }
    // A port taken between the look and the start is looked for again, on the first start only.
    for (int attempt = 0; attempt < 5; ++attempt) {
        stop(SIGTERM);
        // A later start() keeps the port, so clients can reconnect to the same url(). On attempt 0
        // the log may still be that of an earlier run, so it is consulted only from the second
        // attempt on.
        if (m_port == 0 || (attempt > 0 && m_log.contains("Address already in use")))
            m_port = freePort();
        if (!writeConfig())
            return false;
        m_log.clear();
        m_process = std::make_unique<QProcess>();
        // The configuration sends the log to standard error, and waitForReadyRead watches only the
        // current read channel.
        m_process->setReadChannel(QProcess::StandardError);
        m_process->start("mosquitto", {"-c", m_dir.filePath("mosquitto.conf")});
        if (!m_process->waitForStarted(kStartTimeoutMs)) {
            m_error = "mosquitto did not start: " + m_process->errorString();
            return false;
        }
        const QDeadlineTimer deadline(kStartTimeoutMs);
        // Ends early if mosquitto exits, instead of waiting out the deadline.
        while (!deadline.hasExpired() && m_process->state() == QProcess::Running) {
            m_process->waitForReadyRead(50);
            m_log += m_process->readAllStandardError();
            // mosquitto logs this word once its startup is complete; a started process alone may
            // not be listening yet.
            if (m_log.contains(" running")) {
                m_error.clear();
                return true;
            }
        }
        m_log += m_process->readAllStandardError();
        m_error = "mosquitto did not come up: " + QString::fromLocal8Bit(m_log);
        // Only a taken port can be cured by another attempt; any other cause is reported at once.
        if (!m_log.contains("Address already in use"))
            return false;
    }
    return false;
}

// With SIGTERM mosquitto can save its persistence file before it ends; with SIGKILL it cannot. A
// process still there after 10 s is killed. Calling this with nothing running does no harm.
void MqttBroker::stop(int sig)
{
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        ::kill(static_cast<pid_t>(m_process->processId()), sig);
        if (!m_process->waitForFinished(10000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }
    m_process.reset();
}

bool MqttBroker::running() const
{
    return m_process && m_process->state() == QProcess::Running;
}

QString MqttBroker::url(const QString& prefix) const
{
    return QStringLiteral("%1://127.0.0.1:%2/%3").arg(m_options.tls ? "mqtts" : "mqtt").arg(m_port).arg(prefix);
}

QStringList MqttBroker::clientArgs() const
{
    QStringList args{"-h", "127.0.0.1", "-p", QString::number(m_port)};
    if (m_options.tls)
        args << "--cafile" << caFile();
    if (!m_options.user.isEmpty())
        args << "-u" << m_options.user << "-P" << m_options.password;
    return args;
}

Mqtt311Front::Mqtt311Front(int brokerPort)
    : m_brokerPort(brokerPort)
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // The port in address is still 0, so bind() picks a free one and getsockname() writes it back.
    // After a failure no thread is started, and the destructor checks for that.
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), size) != 0
        || ::listen(m_listener, 8) != 0 || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return;
    m_port = ntohs(address.sin_port);
    m_acceptor = std::thread([this] { accept(); });
}

Mqtt311Front::~Mqtt311Front()
{
    // Set before the lock is taken, so an accept() that gets the lock afterwards sees it and adds
    // nothing.
    m_stopping = true;
    {
        std::lock_guard lock(m_mutex);
        if (m_listener >= 0)
            ::shutdown(m_listener, SHUT_RDWR);
        // Shutting down wakes threads blocked in recv(). The descriptors are closed only after the
        // joins, or a number could be reused while a thread still works with it.
        for (int socket : m_sockets)
            ::shutdown(socket, SHUT_RDWR);
    }
    // Joined without the lock, which the acceptor itself needs to finish.
    if (m_acceptor.joinable())
        m_acceptor.join();
    // No thread is added any more.
    for (std::thread& thread : m_threads)
        thread.join();
    for (int socket : m_sockets)
        ::close(socket);
    if (m_listener >= 0)
        ::close(m_listener);
}

void Mqtt311Front::accept()
{
    for (;;) {
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        std::lock_guard lock(m_mutex);
        // Checked under the lock: a client accepted during the shutdown would miss the
        // destructor's pass over m_sockets, and its thread could block the join.
        if (m_stopping) {
            ::close(client);
            return;
        }
        m_sockets.push_back(client);
        m_threads.emplace_back([this, client] { serve(client); });
    }
}

void Mqtt311Front::serve(int client)
{
    // The CONNECT's protocol level: after its fixed header (a byte and a remaining length of 1 to 4
    // bytes), the protocol name "MQTT" with its length, then the level.
    std::string first;
    char buffer[4096];
    std::size_t levelAt = std::string::npos;
    while (levelAt == std::string::npos || first.size() <= levelAt) {
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0)
            return;
        first.append(buffer, static_cast<std::size_t>(n));
        // The last length byte is the one with its top bit clear. The name follows with 2 bytes of
        // length and 4 of text, hence the 6: with one length byte, i is 1 and the level is at 8.
        // The search is repeated after each recv(), since the packet may arrive in pieces.
        for (std::size_t i = 1; i < first.size() && i <= 4; ++i) {
            if ((static_cast<unsigned char>(first[i]) & 0x80) == 0) {
                levelAt = i + 1 + 6;
                break;
            }
        }
    }
    if (first[levelAt] == 5) {
        // A CONNACK in the 3.1.1 form: type 0x20, 2 bytes to follow, no session, and return code
        // 1, unacceptable protocol version.
        const char refusal[] = {0x20, 0x02, 0x00, 0x01};
        ::send(client, refusal, sizeof refusal, MSG_NOSIGNAL);
        ++m_refusedV5;
        ::shutdown(client, SHUT_RDWR);
        return;
    }
    const int broker = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    {
        std::lock_guard lock(m_mutex);
        // Listed before connecting, so the destructor can shut it down and close it like the
        // client's.
        m_sockets.push_back(broker);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(m_brokerPort));
    // The bytes already read hold the CONNECT, so they must reach the broker before the relay
    // begins.
    if (::connect(broker, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::send(broker, first.data(), first.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(first.size())) {
        ::shutdown(client, SHUT_RDWR);
        return;
    }
    pollfd fds[] = {{client, POLLIN, 0}, {broker, POLLIN, 0}};
    // The 200 ms limit lets an idle relay notice m_stopping.
    while (!m_stopping && ::poll(fds, 2, 200) >= 0) {
        for (int i = 0; i < 2; ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
            // fds[1 - i] is the opposite side. A hang-up or a short send on either side ends both;
            // closing is left to the destructor.
            if (n <= 0 || ::send(fds[1 - i].fd, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n) {
                ::shutdown(client, SHUT_RDWR);
                ::shutdown(broker, SHUT_RDWR);
                return;
            }
        }
    }
}

MqttSubscriber::MqttSubscriber(const MqttBroker& broker, const QStringList& extraArgs)
    : m_broker(broker)
    , m_probe("probe/" + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    // Each message becomes one line of retain flag, topic and payload. The probe topic is unique
    // to this subscriber and is subscribed along with those in extraArgs.
    m_process.start("mosquitto_sub",
                    broker.clientArgs() + QStringList{"-q", "1", "-F", "%r %t %p", "-t", m_probe} + extraArgs);
    m_process.waitForStarted(kStartTimeoutMs);
}

MqttSubscriber::~MqttSubscriber()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
}

// A running mosquitto_sub may not have subscribed yet, and a probe sent too early is lost because
// it is not retained. It is therefore published again, about every 300 ms, until one comes back.
bool MqttSubscriber::waitSubscribed(int ms)
{
    const QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
        QProcess::execute("mosquitto_pub", m_broker.clientArgs() + QStringList{"-t", m_probe, "-m", "probe"});
        if (waitFor([&](const auto&) { return !on(m_probe.toStdString()).empty(); }, 300))
            return true;
    }
    return false;
}

// Output can arrive in the middle of a line, so the rest stays in m_partial for the next call.
void MqttSubscriber::collect()
{
    m_partial += m_process.readAllStandardOutput();
    qsizetype end;
    while ((end = m_partial.indexOf('\n')) >= 0) {
        const QByteArray line = m_partial.left(end);
        m_partial.remove(0, end + 1);
        // In "1 a/b 12.5" the search from 2 finds the space at 5: retained, topic "a/b", payload
        // "12.5". A topic must therefore hold no space and a payload no line break.
        const qsizetype space = line.indexOf(' ', 2);
        if (line.size() < 3 || space < 0)
            continue;
        m_messages.push_back({line[0] == '1', line.mid(2, space - 2).toStdString(), line.mid(space + 1).toStdString()});
    }
}

// The reference is to the live list, which grows with later calls.
const std::vector<MqttSubscriber::Message>& MqttSubscriber::messages()
{
    collect();
    return m_messages;
}

bool MqttSubscriber::waitFor(const std::function<bool(const std::vector<Message>&)>& condition, int ms)
{
    // The leading :: picks the free function; the member of the same name would hide it.
    return ::waitFor([&] { return condition(messages()); }, ms);
}

std::vector<MqttSubscriber::Message> MqttSubscriber::on(const std::string& topic)
{
    std::vector<Message> found;
    for (const Message& m : messages())
        if (m.topic == topic)
            found.push_back(m);
    return found;
}

QString MqttSubscriber::err()
{
    // Reading empties the buffer, so each call returns only what came since the last one.
    return QString::fromLocal8Bit(m_process.readAllStandardError());
}
