#include "report_on_signal.h"

#include "signal_pipe.h"

#include <csignal>

ReportOnSignal::ReportOnSignal(QObject* parent)
    : QObject(parent)
{
#ifdef SIGUSR1
    m_pipe = new SignalPipe({SIGUSR1}, this);
    connect(m_pipe, &SignalPipe::raised, this, &ReportOnSignal::reportRequested);
#endif
}
