#pragma once

#include "p03_frame.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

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
    // One write of a frame (or of a part of one broken on purpose), wrongParity its byte to go with
    // a wrong parity bit (a serial port's alone). Nobody listening loses it, as a line with nothing
    // at its end does.
    virtual void send(const QByteArray& bytes, std::optional<qsizetype> wrongParity = std::nullopt) = 0;
    virtual void close() = 0;
    // Commands that came and wait to be read, read now: before a frame is built, so that it shows them.
    virtual void takeWaiting() {}

    // Why this place cannot be unplugged, in words to follow "unplug: "; empty when it can.
    virtual QString unplugRefusal() const = 0;
    // As a cable pulled out: whoever holds the place loses it at once, and nobody gets it until plug().
    virtual void unplug() {}
    // The place back where it was; false with the reason when it cannot be.
    virtual bool plug(QString&) { return true; }

signals:
    void received(int sender, const QByteArray& bytes);
    // A sender went away: what it left without a line end is no command.
    void senderGone(int sender);
    // The endpoint is gone for good (a serial port pulled out), in words for standard error.
    void failed(const QString& why);
    // Something the user should know that does not end it (a port gone and waited for, back).
    void notice(const QString& what);
};

// Why a serial port cannot be unplugged, to follow "unplug: ".
QString serialUnplugRefusal();

// With `reconnect`, a port that goes away is waited for and opened again, as listen does.
std::unique_ptr<Endpoint> makeSerialEndpoint(const QString& device, const LineSettings& line, bool reconnect);
std::unique_ptr<Endpoint> makePtyEndpoint(const QString& link, const LineSettings& line);
std::unique_ptr<Endpoint> makeTcpEndpoint(const QString& host, quint16 port);

}  // namespace p03::cli
