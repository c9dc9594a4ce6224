#pragma once

#include <QObject>

class CommPortDriver;
class QTimer;

// A serial port that opens itself again. When its device goes away (an adapter pulled, the far end
// of a cable gone) it looks for the device at the same path until it is back, and opens it with
// the same settings. A /dev/serial/by-id/ or /dev/serial/by-path/ link names one adapter (or one
// socket of a hub) whatever node the system gives it on its return, so through such a link the
// same adapter is opened again. A device that is not there at the first open is waited for too.
//
// It only opens and tells: the port's own signals (ReceiveData, PortLost) go on as they are, and
// the program chooses its words from the port's error().
class ReopeningPort : public QObject {
    Q_OBJECT
public:
    // How often the path is looked at while the device is away: a return is noticed within this.
    static constexpr int kDefaultLookMs = 200;

    explicit ReopeningPort(CommPortDriver& port, QObject* parent = nullptr);

    CommPortDriver& port() const { return m_port; }
    // Off: a port that goes away stays closed, as a plain CommPortDriver does.
    void setReopen(bool on) { m_reopen = on; }
    bool reopen() const { return m_reopen; }
    void setLookInterval(int ms);

    // Opens the port now. False when it could not (port().error() says why); with reopen on it
    // then waits for the device, and says opened() once it has it.
    bool open();
    // Closes the port and stops waiting.
    void close();

    // The device is away and looked for.
    bool isWaiting() const;
    // Opens that followed a loss of the device.
    int reopenings() const { return m_reopenings; }

signals:
    // The device went away: the port is closed (port().error() says why). With reopen on, the
    // looking has begun.
    void lost();
    // A port that waited is open again, with the settings it had.
    void opened();
    // The device is there again but would not open (busy, permission): port().error() says why.
    // Said once for each new reason; the looking goes on.
    void openRefused();

private:
    void startLooking();
    void look();

    CommPortDriver& m_port;
    QTimer* m_look;
    bool m_reopen = false;
    bool m_wasOpen = false;  // opened at least once: a later open is a reopening
    int m_reopenings = 0;
    int m_lastRefusal = 0;   // the PortError said last while waiting
};
