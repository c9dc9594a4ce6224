#include "CommPortDriver.h"

#include "CommPortDriver_p.h"
#include "p03_frame.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>

namespace {

// The one place where the protocol's line becomes the serial port's terms.
constexpr QSerialPort::Parity toQtParity(p03::LineParity parity)
{
    switch (parity) {
    case p03::LineParity::None:
        return QSerialPort::NoParity;
    case p03::LineParity::Even:
        return QSerialPort::EvenParity;
    case p03::LineParity::Odd:
        return QSerialPort::OddParity;
    }
    return QSerialPort::NoParity;
}

constexpr QSerialPort::DataBits toQtDataBits(int bits)
{
    return static_cast<QSerialPort::DataBits>(bits);
}
static_assert(toQtDataBits(8) == QSerialPort::Data8 && toQtDataBits(5) == QSerialPort::Data5);
static_assert(p03::kDataBits >= 5 && p03::kDataBits <= 8);

constexpr QSerialPort::StopBits toQtStopBits(int bits)
{
    return bits == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop;
}
static_assert(p03::kStopBits == 1 || p03::kStopBits == 2);

constexpr QSerialPort::FlowControl toQtFlow(p03::LineFlow flow)
{
    switch (flow) {
    case p03::LineFlow::None:
        return QSerialPort::NoFlowControl;
    case p03::LineFlow::Hardware:
        return QSerialPort::HardwareControl;
    case p03::LineFlow::Software:
        return QSerialPort::SoftwareControl;
    }
    return QSerialPort::NoFlowControl;
}

// Qt turns a bare name into /dev/NAME; a relative path must stay relative to the working folder.
QString qtPortName(const QString& device)
{
    return device.contains(QLatin1Char('/')) && QFileInfo(device).isRelative()
               ? QFileInfo(device).absoluteFilePath()
               : device;
}

}  // namespace

CommPortDriver::CommPortDriver(QObject* parent)
    : QObject(parent)
    , m_portName(QString::fromLatin1(p03::kDefaultPortName))
    , m_port(new QSerialPort(this))
    , m_poll(new QTimer(this))
{
    // Single-shot, armed again at the start of every poll: see poll().
    m_poll->setSingleShot(true);
    connect(m_poll, &QTimer::timeout, this, &CommPortDriver::poll);
    connect(m_port, &QSerialPort::readyRead, this, &CommPortDriver::deliverArrived);
    connect(m_port, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError error) {
        // A device that went away reports a resource error, often more than once; it is handled
        // once, later, because closing the port inside its own signal is not safe.
        if (error == QSerialPort::ResourceError && m_port->isOpen() && !m_lossPending) {
            m_lossPending = true;
            QMetaObject::invokeMethod(this, &CommPortDriver::handleLoss, Qt::QueuedConnection);
        }
    });
}

CommPortDriver::~CommPortDriver()
{
    ClosePort();
}

QSerialPort::DataBits CommPortDriver::DataBits() const
{
    return toQtDataBits(m_line.dataBits);
}

QSerialPort::Parity CommPortDriver::Parity() const
{
    return toQtParity(m_line.parity);
}

QSerialPort::StopBits CommPortDriver::StopBits() const
{
    return toQtStopBits(m_line.stopBits);
}

QString CommPortDriver::devicePath(const QString& portName)
{
    return CommPortPlatform::devicePath(portName);
}

bool CommPortDriver::IsPortOpen() const
{
    return m_port->isOpen();
}

void CommPortDriver::setError(PortError error, const QString& text)
{
    m_error = error;
    m_errorString = text;
}

void CommPortDriver::clearFailure()
{
    m_error = NoError;
    m_errorString.clear();
}

bool CommPortDriver::OpenPort()
{
    if (m_port->isOpen())
        return true;
    clearFailure();
    m_lossPending = false;

    if (!openDevice(devicePath(m_portName)))
        return false;
    const CommPortPlatform::Failure lock = CommPortPlatform::lockDevice(*m_port);
    if (lock.error != NoError) {
        m_port->close();
        m_port->clearError();
        setError(lock.error, lock.reason);
        return false;
    }

    // A pty has no modem lines and refuses them: that is no reason to fail the open.
    m_port->setDataTerminalReady(m_dtrOn);
    if (!HwFlow())
        m_port->setRequestToSend(m_rtsOn);

    // Bytes that waited in the driver while nobody had the port open are old news: a reader must
    // not show an old frame as if it had just been sent. The output queue is left alone: what is
    // in it was reported as sent by whoever wrote it.
    m_port->clear(QSerialPort::Input);
    m_port->readAll();
    m_port->clearError();

    startReceiving();
    return true;
}

bool CommPortDriver::openDevice(const QString& device)
{
    const QString name = qtPortName(device);
    // Everything is set before open(): a setting changed after it is applied on its own, and a
    // pty refuses some of them, which would fail the whole open on the first refusal.
    m_port->setPortName(name);
    m_port->setBaudRate(m_line.baudRate);
    m_port->setDataBits(DataBits());
    m_port->setParity(Parity());
    m_port->setStopBits(StopBits());
    m_port->setFlowControl(toQtFlow(m_line.flow));

    bool opened = m_port->open(QIODevice::ReadWrite);
    if (!opened && m_line.parity != p03::LineParity::None && CommPortPlatform::isVirtualCable(name)
        && m_port->error() != QSerialPort::PermissionError
        && m_port->error() != QSerialPort::DeviceNotFoundError) {
        // Some kernels refuse parity on a pty: a virtual cable has no parity bit to set.
        m_port->setParity(QSerialPort::NoParity);
        opened = m_port->open(QIODevice::ReadWrite);
    }
    if (!opened) {
        const CommPortPlatform::Failure failure = CommPortPlatform::classifyOpenFailure(*m_port, device);
        m_port->clearError();
        setError(failure.error, failure.reason);
    }
    return opened;
}

void CommPortDriver::startReceiving()
{
    // When the other end of a tty goes away, reads return nothing forever and Qt's own read
    // notifier spins without reporting an error; this notifier sees the hangup and ends it.
    m_hangup = CommPortPlatform::watchHangup(*m_port, this);
    if (m_hangup)
        connect(m_hangup, &QSocketNotifier::activated, this, &CommPortDriver::checkHangup);
    m_deliverOnArrival = m_delivery == Delivery::OnArrival;
    if (!m_deliverOnArrival)
        m_poll->start(qMax(1, m_pollingDelay));
}

void CommPortDriver::ClosePort()
{
    m_poll->stop();
    if (m_hangup) {
        // Possibly inside its own signal: it goes once that has returned.
        m_hangup->setEnabled(false);
        m_hangup->deleteLater();
        m_hangup = nullptr;
    }
    m_lossPending = false;
    if (!m_port->isOpen())
        return;
    CommPortPlatform::drainOutput(*m_port, qMax(0, m_outputTimeout));
    m_port->close();
    m_port->clearError();
}

void CommPortDriver::poll()
{
    if (!m_port->isOpen())
        return;
    // A receiver that shows a modal box runs the event loop inside this call, and Qt never fires a
    // timer again while its own handler runs: a periodic timer would hold back every delivery for
    // as long as the box is open, while the port kept reading into memory. A fresh single-shot
    // timer does fire inside the box, so the polls go on there.
    m_poll->start(qMax(1, m_pollingDelay));
    // The read notifier collects what arrives while the event loop runs; a zero wait collects what
    // came in since, so that one tick hands over everything that is waiting now.
    m_port->waitForReadyRead(0);
    if (m_port->error() == QSerialPort::TimeoutError)
        m_port->clearError();
    deliver();
}

void CommPortDriver::deliverArrived()
{
    if (m_deliverOnArrival)
        deliver();
}

void CommPortDriver::deliver()
{
    if (m_lossPending || !m_port->isOpen())
        return;
    const QByteArray data = m_port->readAll();
    if (data.isEmpty())
        return;
    emit ReceiveData(data.constData(), static_cast<quint32>(data.size()));
    // Qt raises no second readyRead while a receiver still runs inside the first (a nested event
    // loop): what came in meanwhile is handed over next, rather than when more bytes arrive.
    if (m_deliverOnArrival && m_port->isOpen() && m_port->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &CommPortDriver::deliverArrived, Qt::QueuedConnection);
}

void CommPortDriver::checkHangup()
{
    if (m_lossPending || !CommPortPlatform::hungUp(*m_port))
        return;
    m_lossPending = true;
    if (m_hangup)
        m_hangup->setEnabled(false);
    handleLoss();
}

void CommPortDriver::handleLoss()
{
    if (!m_lossPending)
        return;
    if (!m_port->isOpen()) {
        m_lossPending = false;
        return;
    }
    // Qt's error text after a hang-up is often a stale one from an earlier call.
    const QString reason = m_port->error() == QSerialPort::ResourceError ? m_port->errorString()
                                                                         : QStringLiteral("hang-up");
    ClosePort();
    setError(DeviceLostError, reason);
    emit PortLost();
}

bool CommPortDriver::SendWithWrongParity(const QByteArray& bytes, qsizetype index)
{
    if (index < 0 || index >= bytes.size() || m_line.parity == p03::LineParity::None)
        return SendText(bytes);
    if (!SendText(bytes.left(index))) {
        m_unsent += bytes.size() - index;
        return false;
    }
    const QSerialPort::Parity right = Parity();
    const QSerialPort::Parity wrong = right == QSerialPort::EvenParity ? QSerialPort::OddParity : QSerialPort::EvenParity;
    const int idle = qMax(0, m_outputTimeout);
    CommPortPlatform::waitUntilSent(*m_port, idle);
    if (!m_port->setParity(wrong)) {
        setError(WriteError, m_port->errorString());
        m_port->clearError();
        m_unsent = bytes.size() - index;
        return false;
    }
    const bool sent = SendText(bytes.mid(index, 1));
    if (m_port->isOpen()) {
        CommPortPlatform::waitUntilSent(*m_port, idle);
        if (!m_port->setParity(right)) {
            setError(WriteError, m_port->errorString());
            m_port->clearError();
            m_unsent = bytes.size() - index - 1;
            return false;
        }
    }
    if (!sent) {
        m_unsent = bytes.size() - index;
        return false;
    }
    return SendText(bytes.mid(index + 1));
}

bool CommPortDriver::isVirtualCable(const QString& portName)
{
    return CommPortPlatform::isVirtualCable(devicePath(portName));
}

bool CommPortDriver::SendText(const QByteArray& bytes)
{
    m_unsent = bytes.size();
    if (!m_port->isOpen() || m_lossPending) {
        setError(NotOpenError, QString());
        return false;
    }
    if (CommPortPlatform::hungUp(*m_port)) {
        checkHangup();
        return false;
    }
    clearFailure();

    // Bytes go straight to the device, never into a buffer of our own: what the device has taken
    // goes out even when the rest of the frame times out, and what it has not taken is simply
    // never handed over, so no tail of an abandoned frame can follow later and mix with the next.
    const int timeout = qMax(0, m_outputTimeout);
    QDeadlineTimer idle(timeout);
    qint64 done = 0;
    while (done < bytes.size()) {
        const int wait = static_cast<int>(qMax<qint64>(0, idle.remainingTime()));
        const CommPortPlatform::WriteStep step =
            CommPortPlatform::writeSome(*m_port, bytes.constData() + done, bytes.size() - done, wait);
        done += step.written;
        m_unsent = bytes.size() - done;
        if (step.state == CommPortPlatform::WriteStep::HungUp) {
            m_lossPending = true;
            handleLoss();
            return false;
        }
        if (step.state == CommPortPlatform::WriteStep::Failed) {
            setError(WriteError, step.reason);
            return false;
        }
        if (step.written > 0) {
            idle.setRemainingTime(timeout);
        } else if (idle.hasExpired()) {
            setError(WriteTimeoutError, QString());  // the kind and OutputTimeout say it all
            return false;
        }
    }
    return true;
}
