#pragma once

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <QString>

class QSocketNotifier;
class QTimer;

// The serial-port component both programs use (cpDrv): a thin layer over QSerialPort with the
// P03 line settings as defaults, a poll timer on the GUI thread that raises one delivery per tick
// with every byte that arrived since the previous one, and a bounded blocking send.
// Expected failures are reported as false plus lastError(), never as exceptions or dialogs.
class CommPortDriver : public QObject {
    Q_OBJECT
public:
    explicit CommPortDriver(QObject* parent = nullptr);
    ~CommPortDriver() override;  // closes the port

    // Settings, applied by OpenPort. Defaults: "\\.\COM1", 4800, 8 data bits, even parity,
    // 2 stop bits, no hardware or software flow control, poll every 50 ms, output timeout 500 ms.
    QString PortName() const { return m_portName; }
    void setPortName(const QString& name) { m_portName = name; }
    qint32 BaudRateValue() const { return m_baudRate; }
    void setBaudRateValue(qint32 baud) { m_baudRate = baud; }
    QSerialPort::DataBits DataBits() const { return m_dataBits; }
    void setDataBits(QSerialPort::DataBits bits) { m_dataBits = bits; }
    QSerialPort::Parity Parity() const { return m_parity; }
    void setParity(QSerialPort::Parity parity) { m_parity = parity; }
    QSerialPort::StopBits StopBits() const { return m_stopBits; }
    void setStopBits(QSerialPort::StopBits bits) { m_stopBits = bits; }
    bool HwFlow() const { return m_hwFlow; }
    void setHwFlow(bool on) { m_hwFlow = on; }
    bool SwFlow() const { return m_swFlow; }
    void setSwFlow(bool on) { m_swFlow = on; }
    int PollingDelay() const { return m_pollingDelay; }
    void setPollingDelay(int ms) { m_pollingDelay = ms; }
    int OutputTimeout() const { return m_outputTimeout; }
    void setOutputTimeout(int ms) { m_outputTimeout = ms; }

    // True when the port is open afterwards (also when it already was).
    bool OpenPort();
    // Nothing when closed.
    void ClosePort();
    bool IsPortOpen() const;

    // Writes every byte as it is. False at once when closed; false when the device accepted
    // nothing for OutputTimeout ms before the end (what was not sent is discarded); true when all
    // was accepted. Blocks the calling (GUI) thread meanwhile.
    bool SendText(const QByteArray& bytes);

    // The device path PortName means here: "\\.\COMn" is /dev/ttyS(n-1) on Linux; any other name
    // is used as it stands.
    static QString devicePath(const QString& portName);

    // Why the last OpenPort or SendText failed, or why the port was closed behind the user's back,
    // in words for a details pane ("/dev/ttyUSB0: Permission denied"). Empty after success.
    QString lastError() const { return m_lastError; }

signals:
    // One delivery per poll with every byte that arrived since the previous poll.
    // DataPtr is valid only during the call: receivers copy what they keep.
    void ReceiveData(const char* DataPtr, quint32 DataSize);
    // The device went away while open (adapter pulled, the other end of a pty pair gone): the
    // port has been closed already; lastError() says why.
    void PortLost(const QString& reason);

private:
    QString m_portName = QStringLiteral("\\\\.\\COM1");
    qint32 m_baudRate = 4800;
    QSerialPort::DataBits m_dataBits = QSerialPort::Data8;
    QSerialPort::Parity m_parity = QSerialPort::EvenParity;
    QSerialPort::StopBits m_stopBits = QSerialPort::TwoStop;
    bool m_hwFlow = false;
    bool m_swFlow = false;
    int m_pollingDelay = 50;
    int m_outputTimeout = 500;
    QString m_lastError;

    QSerialPort* m_port = nullptr;
    QTimer* m_poll = nullptr;
    QSocketNotifier* m_hangup = nullptr;  // sees a device that went away as soon as it goes
    bool m_lossPending = false;           // the device went away; the port is closed at once

    void poll();
    void checkHangup();
    void handleLoss();
    bool hungUp() const;
    void drainOutput();
    QString describeFailure(const QString& device) const;
};
