/*
 * Runs socat as a child process that joins two pseudo-terminals, and controls it with signals.
 * Starting always ends the previous process first, so a pair can be renewed under the same link
 * names. Readiness is set only after socat's log and both links confirm it, and is cleared by
 * every stop.
 */
#include "socat_pair.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <csignal>

namespace {
constexpr int kStartTimeoutMs = 10000;
}

SocatPair::SocatPair()
{
    start();
}

SocatPair::~SocatPair()
{
    stop();
}

QString SocatPair::a() const
{
    return m_dir.filePath("A");
}

QString SocatPair::b() const
{
    return m_dir.filePath("B");
}

bool SocatPair::start()
{
    stop();
    // A killed socat cannot remove its links, so leftovers are cleared before the new pair claims
    // the names.
    QFile::remove(a());
    QFile::remove(b());
    m_socat = std::make_unique<QProcess>();
    // socat reports "starting data transfer loop" on stderr once both ptys exist.
    m_socat->setReadChannel(QProcess::StandardError);
    m_socat->start("socat", {"-d", "-d", "pty,raw,echo=0,link=" + a(), "pty,raw,echo=0,link=" + b()});
    if (!m_socat->waitForStarted(kStartTimeoutMs)) {
        m_error = "socat did not start: " + m_socat->errorString();
        return false;
    }
    QByteArray log;
    const QDeadlineTimer deadline(kStartTimeoutMs);
    while (!deadline.hasExpired()) {
        m_socat->waitForReadyRead(100);
        log += m_socat->readAllStandardError();
        if (log.contains("starting data transfer loop") && QFile::exists(a()) && QFile::exists(b())) {
            m_ready = true;
            m_error.clear();
            return true;
        }
        // A socat that has ended will not come up: its log is reported without waiting out the
        // deadline.
        if (m_socat->state() == QProcess::NotRunning)
            break;
    }
    m_error = "socat did not come up: " + QString::fromLocal8Bit(log);
    return false;
}

void SocatPair::stop()
{
    m_ready = false;
    if (!m_socat)
        return;
    if (m_socat->state() != QProcess::NotRunning) {
        resume();  // a frozen socat would not see SIGTERM
        // SIGTERM lets socat remove its links.
        m_socat->terminate();
        if (!m_socat->waitForFinished(5000)) {
            m_socat->kill();
            m_socat->waitForFinished(5000);
        }
    }
    m_socat.reset();
}

// Returns once the kernel shows the process as stopped, or after 10 s without that; does nothing
// when socat is not running.
void SocatPair::pause()
{
    if (!m_socat || m_socat->state() != QProcess::Running)
        return;
    const auto pid = static_cast<pid_t>(m_socat->processId());
    ::kill(pid, SIGSTOP);
    // The signal takes effect a little later: wait until the process is seen stopped.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    const QDeadlineTimer deadline(kStartTimeoutMs);
    while (!deadline.hasExpired()) {
        if (stat.open(QIODevice::ReadOnly)) {
            const QByteArray line = stat.readAll();
            stat.close();
            // The state letter follows the process name, which is in parentheses and may itself
            // contain some, hence the last one: in "123 (socat) T" it is at index 10 and the state
            // at 12.
            const qsizetype end = line.lastIndexOf(')');
            if (end >= 0 && line.mid(end + 2, 1) == "T")
                return;
        }
        QThread::msleep(1);
    }
}

void SocatPair::resume()
{
    if (m_socat && m_socat->state() == QProcess::Running)
        ::kill(static_cast<pid_t>(m_socat->processId()), SIGCONT);
}
