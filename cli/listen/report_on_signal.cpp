/*
 * Passes SIGUSR1 on as reportRequested, through a SignalPipe that this object owns as parent.
 */
#include "report_on_signal.h"

#include "signal_pipe.h"

#include <csignal>

ReportOnSignal::ReportOnSignal(QObject* parent)
    : QObject(parent)
{
#ifdef SIGUSR1
    auto* pipe = new SignalPipe({SIGUSR1}, this);
    connect(pipe, &SignalPipe::raised, this, &ReportOnSignal::reportRequested);
#endif
}
