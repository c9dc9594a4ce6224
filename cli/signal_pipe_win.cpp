// SignalPipe on Windows, where Ctrl-C, Ctrl-Break and the console's closing are console control
// events, handled on a thread of the system's own: SIGINT stands for the first two, SIGTERM for
// the console going away (closed, logoff, shutdown). The event loop is told through a queued call.
#include "signal_pipe.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <array>
#include <atomic>
#include <csignal>
#include <mutex>

#include <windows.h>

namespace {

constexpr int kMaxSignal = 64;

std::array<std::atomic<bool>, kMaxSignal> g_caught{};
std::array<std::atomic<bool>, kMaxSignal> g_wanted{};
std::mutex g_pipeMutex;
QPointer<SignalPipe> g_pipe;
// Set when the command has finished with the signal: Windows ends the program as soon as the
// handler of a closing console returns, so it waits for the command to print its counts first.
HANDLE g_done = nullptr;

BOOL WINAPI onControl(DWORD event)
{
    const int number = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? SIGINT : SIGTERM;
    if (!g_wanted[number])
        return FALSE;
    g_caught[number] = true;
    {
        std::lock_guard lock(g_pipeMutex);
        if (g_pipe)
            QMetaObject::invokeMethod(g_pipe.data(), &SignalPipe::raised, Qt::QueuedConnection);
    }
    if (number == SIGTERM && g_done)
        ::WaitForSingleObject(g_done, 4500);
    return TRUE;
}

}  // namespace

SignalPipe::SignalPipe(std::initializer_list<int> signalNumbers, QObject* parent)
    : QObject(parent)
    , m_signals(signalNumbers)
{
    for (int number : m_signals) {
        if (number > 0 && number < kMaxSignal) {
            g_caught[number] = false;
            g_wanted[number] = true;
        }
    }
    {
        std::lock_guard lock(g_pipeMutex);
        g_pipe = this;
        if (!g_done)
            g_done = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        ::ResetEvent(g_done);
    }
    ::SetConsoleCtrlHandler(onControl, TRUE);
}

SignalPipe::~SignalPipe()
{
    ::SetConsoleCtrlHandler(onControl, FALSE);
    for (int number : m_signals) {
        if (number > 0 && number < kMaxSignal)
            g_wanted[number] = false;
    }
    std::lock_guard lock(g_pipeMutex);
    if (g_pipe == this)
        g_pipe = nullptr;
    if (g_done)
        ::SetEvent(g_done);
}

bool SignalPipe::caught() const
{
    for (int number : m_signals) {
        if (number > 0 && number < kMaxSignal && g_caught[number])
            return true;
    }
    return false;
}
