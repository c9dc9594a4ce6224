#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// A virtual null-modem cable: socat joining two pseudo-terminals, reachable through the links
// a() and b() in a temporary folder. Every test that needs a port gets a fresh pair.
class SocatPair {
public:
    SocatPair();  // starts socat and waits until both links exist
    ~SocatPair();
    SocatPair(const SocatPair&) = delete;
    SocatPair& operator=(const SocatPair&) = delete;

    bool isReady() const { return m_ready; }
    QString error() const { return m_error; }
    QString a() const;
    QString b() const;

    // Ends socat (both devices vanish) and, with start(), brings a new pair up on the same links.
    void stop();
    bool start();

    // Freezes socat: the cable takes bytes until the ptys' queues are full and carries none, as a
    // line the far end holds up; resume() lets everything queued go on.
    void pause();
    void resume();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_socat;
    bool m_ready = false;
    QString m_error;
};
