#pragma once

// A p03 process started by a test, its standard output read line by line and its standard error
// as they come. Header only: the program's path, P03_EXE, is a definition of each test's own.
#include "wait_for.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <gtest/gtest.h>

#include <csignal>
#include <cstddef>
#include <string>
#include <vector>

// True once process pid holds the device behind link open.
inline bool holdsDevice(qint64 pid, const QString& link)
{
    const QString target = QFileInfo(link).canonicalFilePath();
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    for (const QString& name : fds.entryList(QDir::Files | QDir::System))
        if (!target.isEmpty() && QFileInfo(fds.filePath(name)).symLinkTarget() == target)
            return true;
    return false;
}

// True while process pid sleeps in poll, as an event loop with nothing to do does.
inline bool sleepsInPoll(qint64 pid)
{
    QFile wchan(QStringLiteral("/proc/%1/wchan").arg(pid));
    return wchan.open(QIODevice::ReadOnly) && wchan.readAll().contains("poll");
}

// Until process pid holds the device behind link and waits for bytes: p03 opens the device, then
// throws away what waited there, and only then goes back to waiting in its event loop. A running
// process shows "0" as its wchan, and may be between the open and the throwing away. A kernel that
// never says where a process sleeps leaves holding the device, after a while, as the only sign.
inline bool waitReading(qint64 pid, const QString& link)
{
    if (waitFor([&] { return holdsDevice(pid, link) && sleepsInPoll(pid); }, 3000))
        return true;
    return waitFor([&] { return holdsDevice(pid, link); }, 7000);
}
inline bool waitReading(const QProcess& process, const QString& link)
{
    return waitReading(process.processId(), link);
}

class P03Process {
public:
    // environment: NAME=value pairs added to the test's own.
    explicit P03Process(const QStringList& args, const QStringList& environment = {})
    {
        if (!environment.isEmpty()) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            for (const QString& pair : environment)
                env.insert(pair.section('=', 0, 0), pair.section('=', 1));
            m_p.setProcessEnvironment(env);
        }
        m_p.start(P03_EXE, args);
        EXPECT_TRUE(m_p.waitForStarted(10000));
    }
    ~P03Process()
    {
        if (m_p.state() != QProcess::NotRunning) {
            m_p.kill();
            m_p.waitForFinished(5000);
        }
    }
    P03Process(const P03Process&) = delete;
    P03Process& operator=(const P03Process&) = delete;

    // True once the process holds the pty behind link open: from then on nothing sent is lost.
    bool holds(const QString& link) const { return holdsDevice(m_p.processId(), link); }
    bool waitReading(const QString& link) { return ::waitReading(m_p, link); }

    const std::vector<std::string>& lines()
    {
        collect();
        return m_lines;
    }
    bool waitLines(std::size_t n, int ms = 15000)
    {
        return waitFor([&] { return lines().size() >= n; }, ms);
    }
    std::string err()
    {
        collect();
        return m_err;
    }
    // Until standard error has said text `times` times.
    bool waitErr(const std::string& text, int times = 1, int ms = 15000)
    {
        return waitFor([&] { return occurrences(err(), text) >= times; }, ms);
    }
    bool running() const { return m_p.state() == QProcess::Running; }
    // Writes to its standard input (simulate --control stdin takes steps there).
    void write(const QByteArray& text)
    {
        m_p.write(text);
        m_p.waitForBytesWritten(5000);
    }
    qint64 pid() const { return m_p.processId(); }
    // Only while it runs: an ended one's id is 0, which would signal the test's own group.
    void signal(int sig)
    {
        if (m_p.processId() > 0)
            ::kill(static_cast<pid_t>(m_p.processId()), sig);
    }
    // The exit status once it has ended (-1 when it did not end normally).
    int finish()
    {
        if (m_p.state() != QProcess::NotRunning) {
            EXPECT_TRUE(m_p.waitForFinished(30000)) << "p03 did not end";
        }
        collect();
        return m_p.exitStatus() == QProcess::NormalExit ? m_p.exitCode() : -1;
    }

    static int occurrences(const std::string& text, const std::string& part)
    {
        int n = 0;
        for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    }

private:
    void collect()
    {
        m_partial += m_p.readAllStandardOutput().toStdString();
        std::size_t end;
        while ((end = m_partial.find('\n')) != std::string::npos) {
            m_lines.push_back(m_partial.substr(0, end));
            m_partial.erase(0, end + 1);
        }
        m_err += m_p.readAllStandardError().toStdString();
    }

    QProcess m_p;
    std::string m_partial;
    std::vector<std::string> m_lines;
    std::string m_err;
};
