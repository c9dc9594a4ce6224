#include "quit_on_signal.h"

#include "signal_pipe.h"

#include <atomic>
#include <csignal>

namespace {

// The one that listens now, for requested(): commands make one at a time.
std::atomic<const SignalPipe*> g_current{nullptr};

// A closed terminal or an ssh session that dropped hangs up: the run ends as on SIGTERM, with what
// it says at its end, instead of being killed without a word. Started under nohup, where the hang
// up is ignored on purpose, it stays ignored.
#ifdef SIGHUP
constexpr int kHangUp = SIGHUP;
bool hangUpIgnored()
{
    struct sigaction current {};
    return ::sigaction(SIGHUP, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}
#else
constexpr int kHangUp = SIGTERM;
bool hangUpIgnored()
{
    return true;
}
#endif

}  // namespace

QuitOnSignal::QuitOnSignal(QObject* parent)
    : QObject(parent)
    , m_pipe(hangUpIgnored() ? new SignalPipe({SIGINT, SIGTERM}, this)
                             : new SignalPipe({SIGINT, SIGTERM, kHangUp}, this))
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
