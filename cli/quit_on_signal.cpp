#include "quit_on_signal.h"

#include "signal_pipe.h"

#include <atomic>
#include <csignal>

namespace {

// The one that listens now, for requested(): commands make one at a time.
std::atomic<const SignalPipe*> g_current{nullptr};

}  // namespace

QuitOnSignal::QuitOnSignal(QObject* parent)
    : QObject(parent)
    , m_pipe(new SignalPipe({SIGINT, SIGTERM}, this))
{
    connect(m_pipe, &SignalPipe::raised, this, &QuitOnSignal::quitRequested);
    g_current = m_pipe;
}

QuitOnSignal::~QuitOnSignal()
{
    g_current = nullptr;
}

bool QuitOnSignal::requested()
{
    const SignalPipe* pipe = g_current;
    return pipe && pipe->caught();
}
