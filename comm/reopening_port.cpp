#include "reopening_port.h"

#include "CommPortDriver.h"

#include <QFileInfo>
#include <QTimer>

ReopeningPort::ReopeningPort(CommPortDriver& port, QObject* parent)
    : QObject(parent)
    , m_port(port)
    , m_look(new QTimer(this))
{
    m_look->setInterval(kDefaultLookMs);
    connect(m_look, &QTimer::timeout, this, &ReopeningPort::look);
    connect(&m_port, &CommPortDriver::PortLost, this, [this] {
        if (m_reopen)
            startLooking();
        emit lost();
    });
}

void ReopeningPort::setLookInterval(int ms)
{
    m_look->setInterval(qMax(1, ms));
}

bool ReopeningPort::open()
{
    m_look->stop();
    if (m_port.OpenPort()) {
        m_wasOpen = true;
        return true;
    }
    if (m_reopen) {
        startLooking();
        m_lastRefusal = m_port.error();  // the caller says this one
    }
    return false;
}

void ReopeningPort::close()
{
    m_look->stop();
    m_port.ClosePort();
}

bool ReopeningPort::isWaiting() const
{
    return m_look->isActive();
}

void ReopeningPort::startLooking()
{
    m_lastRefusal = CommPortDriver::NoError;
    m_look->start();
}

void ReopeningPort::look()
{
    // Where devices are files, a path that is not there is not worth an open: that is the usual
    // state while an adapter is out, and nothing to say.
    const QString device = CommPortDriver::devicePath(m_port.PortName());
    if (device.startsWith(QLatin1Char('/')) && !QFileInfo::exists(device))
        return;
    if (!m_port.OpenPort()) {
        const int refusal = m_port.error();
        if (refusal != CommPortDriver::DeviceNotFoundError && refusal != m_lastRefusal) {
            m_lastRefusal = refusal;
            emit openRefused();
        }
        return;
    }
    m_look->stop();
    if (m_wasOpen)
        ++m_reopenings;
    m_wasOpen = true;
    emit opened();
}
