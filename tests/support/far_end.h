#pragma once

#include <QByteArray>
#include <QString>

#include <fcntl.h>

#include <string>

// The other end of a virtual cable as a plain descriptor: the scale for the reader, the computer
// for the simulator. Kept open for as long as the test runs, so that socat never sees that end
// hang up.
class FarEnd {
public:
    explicit FarEnd(const QString& path, int flags = O_RDWR);
    ~FarEnd();
    FarEnd(const FarEnd&) = delete;
    FarEnd& operator=(const FarEnd&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    int fd() const { return m_fd; }

    // Writes every byte, waiting up to 5 s for the cable to take them.
    bool write(const std::string& bytes);
    // What has arrived so far, read until `count` bytes are there or the deadline passes; the
    // event loop runs meanwhile. forget() starts counting afresh.
    QByteArray readAtLeast(int count, int timeoutMs = 5000);
    void forget() { m_received.clear(); }
    // Everything that arrives until nothing more has come for quietMs (events keep running).
    QByteArray readUntilQuiet(int quietMs = 500, int limitMs = 20000);

private:
    int m_fd = -1;
    QByteArray m_received;
};
