#pragma once

#include "p03_frame.h"

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>

class QSocketNotifier;
class QTimer;

// The serial-port component both programs use (cpDrv): a thin layer over QSerialPort with the
// P03 line settings as defaults, received bytes handed over either once per poll (every byte that
// arrived since the previous poll) or as soon as they arrive, and a bounded blocking send.
// Expected failures are reported as false plus error() and errorString(), never as exceptions or
// dialogs: the programs choose their own words from error().
class CommPortDriver : public QObject {
    Q_OBJECT
public:
    enum PortError {
        NoError,
        DeviceNotFoundError,   // nothing at that path
        PermissionError,       // the user may not open the device
        DeviceBusyError,       // another program holds it
        NotSerialDeviceError,  // something that is no serial device (a file, a folder)
        OpenError,             // the device refused to open for another reason
        NotOpenError,          // a send while the port is closed
        WriteTimeoutError,     // the device accepted nothing for OutputTimeout ms
        WriteError,            // the device refused a write
        DeviceLostError,       // it went away while open (adapter pulled, cable end gone); now closed
    };
    Q_ENUM(PortError)

    // How received bytes are handed over. Poll: one delivery per PollingDelay tick with everything
    // that arrived since the previous one. OnArrival: one delivery as soon as bytes arrive, for
    // receivers that answer at once: no waiting for a tick, and an idle port costs no wake-ups.
    enum class Delivery { Poll, OnArrival };
    Q_ENUM(Delivery)

    explicit CommPortDriver(QObject* parent = nullptr);
    ~CommPortDriver() override;  // closes the port

    // Settings, applied by OpenPort. Defaults: the P03 line (LineSettings{}) on "\\.\COM1"; poll
    // every 50 ms, output timeout 500 ms.
    QString PortName() const { return m_portName; }
    void setPortName(const QString& name) { m_portName = name; }
    // The line as the protocol names it; this class alone turns it into the serial port's terms.
    const p03::LineSettings& line() const { return m_line; }
    void setLine(const p03::LineSettings& line) { m_line = line; }
    qint32 BaudRateValue() const { return m_line.baudRate; }
    void setBaudRateValue(qint32 baud) { m_line.baudRate = baud; }
    QSerialPort::DataBits DataBits() const;
    QSerialPort::Parity Parity() const;
    QSerialPort::StopBits StopBits() const;
    bool HwFlow() const { return m_line.flow == p03::LineFlow::Hardware; }
    bool SwFlow() const { return m_line.flow == p03::LineFlow::Software; }
    int PollingDelay() const { return m_pollingDelay; }
    void setPollingDelay(int ms) { m_pollingDelay = ms; }
    int OutputTimeout() const { return m_outputTimeout; }
    void setOutputTimeout(int ms) { m_outputTimeout = ms; }
    Delivery DeliveryMode() const { return m_delivery; }
    void setDeliveryMode(Delivery mode) { m_delivery = mode; }
    // The modem lines as the port opens: DTR on and RTS off unless set otherwise (some indicators
    // restart when DTR changes). With hardware flow control RTS is the flow's, not ours. A device
    // without modem lines (a pty) refuses them, which is no failure.
    bool DtrOn() const { return m_dtrOn; }
    void setDtrOn(bool on) { m_dtrOn = on; }
    bool RtsOn() const { return m_rtsOn; }
    void setRtsOn(bool on) { m_rtsOn = on; }

    // True when the port is open afterwards (also when it already was).
    bool OpenPort();
    // Nothing when closed.
    void ClosePort();
    bool IsPortOpen() const;

    // Writes every byte as it is and returns true once the device has accepted them all: they are
    // in the system's output queue and go out whatever happens later. False at once when closed;
    // false when the device accepted nothing for OutputTimeout ms before the end: a first part may
    // have gone out, the rest (unsentBytes()) is dropped and never sent. Blocks the calling thread.
    bool SendText(const QByteArray& bytes);
    // SendText with the byte at index going out with its parity bit wrong (a fault on purpose, for
    // a reader's parity check): the line's parity turned to the other one for that byte alone,
    // once everything before it has left the device, and back once it has. On a line without
    // parity, or a pty, which has no parity bit, the bytes go as they are.
    bool SendWithWrongParity(const QByteArray& bytes, qsizetype index);
    // Whether the device is a pseudo-terminal: a virtual cable carries whole bytes, with no parity
    // bit and no pace.
    static bool isVirtualCable(const QString& portName);
    // How many bytes of the last SendText the device did not accept (0 after a success).
    qint64 unsentBytes() const { return m_unsent; }

    // The device path PortName means here: "\\.\COMn" is /dev/ttyS(n-1) on Linux; any other name
    // is used as it stands.
    static QString devicePath(const QString& portName);

    // Why the last OpenPort or SendText failed, or why the port was closed behind the user's back;
    // NoError after a success.
    PortError error() const { return m_error; }
    // The system's own words for that failure where it gave some ("Inappropriate ioctl for
    // device"), or what the port saw ("hang-up"); empty where the kind says it all. Meant for
    // logs and details: the words for users are port_reasons.h's.
    QString errorString() const { return m_errorString; }

signals:
    // One delivery with the bytes that arrived: per poll or on arrival, as DeliveryMode says.
    // DataPtr is valid only during the call: receivers copy what they keep.
    void ReceiveData(const char* DataPtr, quint32 DataSize);
    // The device went away while open: the port has been closed already; error() is
    // DeviceLostError.
    void PortLost();

private:
    QString m_portName;
    p03::LineSettings m_line;
    int m_pollingDelay = 50;
    int m_outputTimeout = 500;
    Delivery m_delivery = Delivery::Poll;
    bool m_dtrOn = true;
    bool m_rtsOn = false;
    bool m_deliverOnArrival = false;  // the mode of the port as it was opened

    PortError m_error = NoError;
    QString m_errorString;
    qint64 m_unsent = 0;

    QSerialPort* m_port = nullptr;
    QTimer* m_poll = nullptr;
    QSocketNotifier* m_hangup = nullptr;  // sees a device that went away as soon as it goes
    bool m_lossPending = false;           // the device went away; the port is closed at once

    void setError(PortError error, const QString& text);
    void clearFailure();
    bool openDevice(const QString& device);
    void startReceiving();
    void poll();
    void deliverArrived();
    void deliver();
    void checkHangup();
    void handleLoss();
};
