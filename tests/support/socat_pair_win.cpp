// The virtual cable under Wine: the socat pair is started on the Linux side by the test's runner
// (tests/wine/wine_run.sh), which maps its ends to COM1 and COM2 before the program starts. A test
// here only names them; stop() asks the runner to pull the cable, which cannot come back.
#include "socat_pair.h"

#include <cstdio>

SocatPair::SocatPair()
{
    start();
}

SocatPair::~SocatPair() = default;

QString SocatPair::a() const
{
    return QStringLiteral("COM1");
}

QString SocatPair::b() const
{
    return QStringLiteral("COM2");
}

void SocatPair::stop()
{
    if (!m_ready)
        return;
    std::printf("P03-PULL-CABLE\n");
    std::fflush(stdout);
    m_ready = false;
}

bool SocatPair::start()
{
    m_ready = qEnvironmentVariable("P03_WINE_CABLE") == QLatin1String("1");
    m_error = m_ready ? QString() : QStringLiteral("no cable: run this under tests/wine/wine_run.sh with P03_WINE_CABLE=1");
    return m_ready;
}

void SocatPair::pause()
{
}

void SocatPair::resume()
{
}
