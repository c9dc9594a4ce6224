#pragma once

#include "p03_frame.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

// Where a simulated indicator talks: a serial port, a pseudo-terminal of its own, or a TCP server
// as indicators on Ethernet have. Frames go to whoever listens there; the bytes that come back
// are its commands, told apart by sender so that two clients' lines never mix.
namespace p03::cli {

class Endpoint : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // False with the reason in this tool's words.
    virtual bool open(QString& error) = 0;
    // What READY names once it is open: "pty /tmp/scale", "tcp 127.0.0.1:40123", "port /dev/ttyUSB0".
    virtual QString where() const = 0;
    // One write of a frame (or of a part of one broken on purpose). Nobody listening loses it, as
    // a line with nothing at its end does.
    virtual void send(const QByteArray& bytes) = 0;
    virtual void close() = 0;

signals:
    void received(int sender, const QByteArray& bytes);
    // A sender went away: what it left without a line end is no command.
    void senderGone(int sender);
    // The endpoint is gone for good (a serial port pulled out), in words for standard error.
    void failed(const QString& why);
    // Something the user should know that does not end it (a port gone and waited for, back).
    void notice(const QString& what);
};

// With `reconnect`, a port that goes away is waited for and opened again, as listen does.
std::unique_ptr<Endpoint> makeSerialEndpoint(const QString& device, const LineSettings& line, bool reconnect);
std::unique_ptr<Endpoint> makePtyEndpoint(const QString& link, const LineSettings& line);
std::unique_ptr<Endpoint> makeTcpEndpoint(const QString& host, quint16 port);

}  // namespace p03::cli
