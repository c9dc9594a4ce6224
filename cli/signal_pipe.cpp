/*
 * Brings operating-system signals into the event loop through a pipe: the handler sets a flag and
 * writes one byte, and a notifier on the read end drains the pipe and emits raised(). The tables
 * are global and indexed by signal number, so a number should belong to one object at a time.
 */
#include "signal_pipe.h"

#include <QSocketNotifier>

#include <array>
#include <atomic>
#include <csignal>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

constexpr int kMaxSignal = 64;

// What the handler of each signal number needs, set before the handler is installed: the pipe's
// write end plus one (0: none).
std::array<std::atomic<int>, kMaxSignal> g_writeEnd{};
std::array<std::atomic<bool>, kMaxSignal> g_caught{};

#ifdef Q_OS_UNIX
std::array<struct sigaction, kMaxSignal> g_old{};
#endif

// Only async-signal-safe work here: the event loop does the rest.
void onSignal(int number)
{
    if (number <= 0 || number >= kMaxSignal)
        return;
    g_caught[number] = true;
#ifdef Q_OS_UNIX
    // Descriptor 0 is valid, hence the offset: a stored 6 means descriptor 5.
    if (const int end = g_writeEnd[number]; end > 0) {
        const char c = 1;
        [[maybe_unused]] const auto n = ::write(end - 1, &c, 1);
    }
#endif
}

}  // namespace

SignalPipe::SignalPipe(std::initializer_list<int> signalNumbers, QObject* parent)
    : QObject(parent)
    , m_signals(signalNumbers)
{
    for (int number : m_signals)
        g_caught[number] = false;
#ifdef Q_OS_UNIX
    if (::pipe(m_pipe) != 0) {
        // Marks the failure for the destructor, which then has no handlers to restore.
        m_pipe[0] = m_pipe[1] = -1;
        return;
    }
    // Non-blocking, so that a full pipe cannot stall the handler and draining stops once the pipe
    // is empty.
    for (int fd : m_pipe)
    {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    m_notifier = new QSocketNotifier(m_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        char buf[16];
        while (::read(m_pipe[0], buf, sizeof buf) > 0) {
        }
        emit raised();
    });
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int number : m_signals) {
        // Stored first, so that the earliest signal already finds the pipe.
        g_writeEnd[number] = m_pipe[1] + 1;
        ::sigaction(number, &sa, &g_old[number]);
    }
#else
    for (int number : m_signals)
        std::signal(number, onSignal);
#endif
}

SignalPipe::~SignalPipe()
{
#ifdef Q_OS_UNIX
    if (m_pipe[0] < 0)
        return;
    // Handlers go back before the pipe closes, or a late signal could write to a closed
    // descriptor.
    for (int number : m_signals) {
        ::sigaction(number, &g_old[number], nullptr);
        g_writeEnd[number] = 0;
    }
    delete m_notifier;
    ::close(m_pipe[0]);
    ::close(m_pipe[1]);
#else
    for (int number : m_signals)
        std::signal(number, SIG_DFL);
#endif
}

bool SignalPipe::caught() const
{
    for (int number : m_signals) {
        if (g_caught[number])
            return true;
    }
    return false;
}
