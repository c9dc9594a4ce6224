/*
 * Runs a private mosquitto and watches it through mosquitto_sub and mosquitto_pub as child
 * processes. The broker makes its certificates once, then each start writes the configuration
 * afresh, launches the process and reads its log until it reports running. Folder, port and
 * options outlive a stop, which is what lets a later start find the same persistence file. The
 * subscriber turns the client's output into a growing list of messages, and its waiting methods
 * poll that list while the event loop runs.
 */
#include "mqtt_broker.h"

#include "wait_for.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTcpServer>
#include <QUuid>

#include <pwd.h>
#include <unistd.h>

namespace {

constexpr int kStartTimeoutMs = 10000;

// Listening on port 0 lets the system choose a free one. The server closes on return, so another
// process can still take the port before mosquitto does; start() tries again for that case. 0
// means that no port was found.
int freePort()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    return server.serverPort();
}

// A program that cannot be started, takes over 60 s, crashes or exits with a code other than 0
// counts as failed, and error then holds the command and what it wrote to standard error.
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

// A constructor cannot return a result: after a failure the broker is not running and error()
// holds the reason. Certificates come first because the configuration names their files.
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
    return run("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", d + "ca.key", "-out",
                           d + "ca.crt", "-days", "2", "-subj", "/CN=p03 test authority"}, m_error)
           && run("openssl", {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", d + "server.key", "-out",
                              d + "server.csr", "-subj", "/CN=127.0.0.1"}, m_error)
           && run("openssl", {"x509", "-req", "-in", d + "server.csr", "-CA", d + "ca.crt", "-CAkey", d + "ca.key",
                              "-CAcreateserial", "-out", d + "server.crt", "-days", "2", "-extfile", d + "ext.cnf"},
                  m_error);
}

// Made on the first call and reused afterwards.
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
        // Without its create option mosquitto_passwd only updates a file that exists, so an empty
        // one is made first.
        QFile(file).open(QIODevice::WriteOnly);
        if (!run("mosquitto_passwd", {"-b", file, m_options.user, m_options.password}, m_error))
            return false;
        config += "allow_anonymous false\npassword_file " + file + "\n";
    }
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
        // On attempt 0 the log is still that of the previous start, so it is not consulted and a
        // port already set is kept. Later attempts look at the log of the try that has just
        // failed.
        if (m_port == 0 || (attempt > 0 && m_log.contains("Address already in use")))
            m_port = freePort();
        if (!writeConfig())
            return false;
        // An old " running" line left here would pass for the new process being up.
        m_log.clear();
        m_process = std::make_unique<QProcess>();
        m_process->setReadChannel(QProcess::StandardError);
        m_process->start("mosquitto", {"-c", m_dir.filePath("mosquitto.conf")});
        if (!m_process->waitForStarted(kStartTimeoutMs)) {
            m_error = "mosquitto did not start: " + m_process->errorString();
            return false;
        }
        const QDeadlineTimer deadline(kStartTimeoutMs);
        while (!deadline.hasExpired() && m_process->state() == QProcess::Running) {
            m_process->waitForReadyRead(50);
            m_log += m_process->readAllStandardError();
            if (m_log.contains(" running")) {
                m_error.clear();
                return true;
            }
        }
        // The process may have ended after the last read; its final lines decide whether another
        // attempt is made.
        m_log += m_process->readAllStandardError();
        m_error = "mosquitto did not come up: " + QString::fromLocal8Bit(m_log);
        if (!m_log.contains("Address already in use"))
            return false;
    }
    return false;
}

// Waits 10 s for sig to end the process, then kills it. With the process object gone, running() is
// false and a further stop() does nothing.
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

// Keeps a reference to the broker, which must therefore outlive the subscriber. The random probe
// topic keeps subscribers from seeing each other's probes.
MqttSubscriber::MqttSubscriber(const MqttBroker& broker, const QStringList& extraArgs)
    : m_broker(broker)
    , m_probe("probe/" + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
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

// Publishes a probe each round and gives it 300 ms to come back, since one sent before the
// subscription is lost. Probes that arrive stay in messages(), so tests that count should pick
// their topic with on().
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

void MqttSubscriber::collect()
{
    // A read can end in the middle of a line; the rest waits here for its newline.
    m_partial += m_process.readAllStandardOutput();
    qsizetype end;
    while ((end = m_partial.indexOf('\n')) >= 0) {
        const QByteArray line = m_partial.left(end);
        m_partial.remove(0, end + 1);
        // The search starts after the flag and its space: in "1 a/b 12 kg" it finds index 5,
        // giving topic "a/b" and payload "12 kg".
        const qsizetype space = line.indexOf(' ', 2);
        if (line.size() < 3 || space < 0)
            continue;
        m_messages.push_back({line[0] == '1', line.mid(2, space - 2).toStdString(), line.mid(space + 1).toStdString()});
    }
}

const std::vector<MqttSubscriber::Message>& MqttSubscriber::messages()
{
    collect();
    return m_messages;
}

bool MqttSubscriber::waitFor(const std::function<bool(const std::vector<Message>&)>& condition, int ms)
{
    // The leading :: is needed, as the plain name would find this member instead of the free
    // function.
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

// Returns only what has come since the last call.
QString MqttSubscriber::err()
{
    return QString::fromLocal8Bit(m_process.readAllStandardError());
}
