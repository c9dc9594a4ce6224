#pragma once

#include "p03_frame.h"

#include <QString>

// A pseudo-terminal made by this process: it keeps the master side and puts a symbolic link to
// the other side where the program under test will open it, as a serial port. The link goes when
// this object does, unless something else has been put there meanwhile.
//
// The other side is set raw (no echo, no line editing, no CR-to-LF), at the line's baud rate for
// programs that read it back; a pty has no parity bit, so it is set without one. Nothing is
// queued for a program that has not opened it yet: isPeerPresent() tells whether one holds it.
class PseudoTerminal {
public:
    PseudoTerminal() = default;
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    // False with the reason: no pseudo-terminal could be made, or the link cannot be put at
    // link (a file or folder that is no symbolic link is never replaced).
    bool open(const QString& link, const p03::LineSettings& line, QString& error);
    void close();

    int fd() const { return m_fd; }  // the master side, non-blocking

    // Whether a program holds the other side open now.
    bool isPeerPresent() const;

private:
    int m_fd = -1;
    QString m_link;
    QString m_device;
};
