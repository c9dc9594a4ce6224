#include "crash_trace.h"

#include <boost/stacktrace.hpp>
#include <boost/stacktrace/safe_dump_to.hpp>

#include <QDir>
#include <QFile>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <dlfcn.h>
#include <pthread.h>
#include <thread>
#include <typeinfo>
#include <unistd.h>
#include <sys/syscall.h>

namespace {

constexpr std::size_t kMaxFrames = 64;
constexpr unsigned kRecentThrows = 8;

// A few recent throws per thread, so that an exception caught and replaced by another while
// unwinding still finds its own throw site.
struct ThrowRecord {
    const void* object = nullptr;
    std::size_t count = 0;
    void* frames[kMaxFrames + 1];
};

thread_local ThrowRecord t_recent[kRecentThrows];
thread_local unsigned t_nextRecord = 0;
thread_local bool t_inHook = false;

using ThrowFunction = void (*)(void*, std::type_info*, void (*)(void*));

p03crash::Frames toFrames(void* const* frames, std::size_t count)
{
    return p03crash::Frames(frames, frames + count);
}

}  // namespace

// Every C++ throw in this executable passes here: the stack is still that of the throw site, which is
// what a report must show. Only addresses are stored (no allocation); names are resolved when a report
// is made. Rethrows go through another entry point and keep the first record.
namespace __cxxabiv1 {
extern "C" void __cxa_throw(void* object, std::type_info* type, void (*destructor)(void*))
{
    static const auto realThrow = reinterpret_cast<ThrowFunction>(dlsym(RTLD_NEXT, "__cxa_throw"));
    if (!t_inHook) {
        t_inHook = true;
        ThrowRecord& record = t_recent[t_nextRecord % kRecentThrows];
        ++t_nextRecord;
        record.object = object;
        record.count = boost::stacktrace::safe_dump_to(1, record.frames, sizeof record.frames);
        t_inHook = false;
    }
    if (!realThrow)
        std::abort();
    realThrow(object, type, destructor);
    __builtin_unreachable();
}
}  // namespace __cxxabiv1

namespace p03crash {

Frames throwSiteFrames(const void* exceptionObject)
{
    if (t_nextRecord == 0)
        return {};
    for (unsigned back = 1; back <= kRecentThrows && back <= t_nextRecord; ++back) {
        const ThrowRecord& record = t_recent[(t_nextRecord - back) % kRecentThrows];
        if (exceptionObject && record.object == exceptionObject)
            return toFrames(record.frames, record.count);
    }
    const ThrowRecord& latest = t_recent[(t_nextRecord - 1) % kRecentThrows];
    return toFrames(latest.frames, latest.count);
}

Frames currentFrames()
{
    void* frames[kMaxFrames + 1];
    const std::size_t count = boost::stacktrace::safe_dump_to(1, frames, sizeof frames);
    return toFrames(frames, count);
}

QString formatFrames(const Frames& frames)
{
    if (frames.empty() || !frames.front())
        return QStringLiteral("  (pilha não disponível)\n");
    QString text;
    int index = 0;
    for (void* address : frames) {
        if (!address)
            continue;
        const boost::stacktrace::frame frame(address);
        QString name = QString::fromStdString(frame.name());
        if (name.isEmpty())
            name = QStringLiteral("??");
        QString line = QStringLiteral("  #%1 0x%2 %3")
                           .arg(index++, 2)
                           .arg(reinterpret_cast<quintptr>(address), 0, 16)
                           .arg(name);
        const std::string file = frame.source_file();
        if (!file.empty())
            line += QStringLiteral(" em %1:%2").arg(QString::fromStdString(file)).arg(frame.source_line());
        text += line + QLatin1Char('\n');
    }
    return text;
}

QString demangledName(const char* mangled)
{
    int status = 0;
    char* plain = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    QString result = QString::fromUtf8(status == 0 && plain ? plain : mangled);
    std::free(plain);
    return result;
}

// ---- stack of a frozen thread ----

namespace {

std::atomic<pthread_t> g_tracedThread{};
std::atomic<bool> g_tracePrepared{false};
std::atomic<int> g_traceState{0};  // 0 idle, 1 asked, 2 answered
void* g_remoteFrames[kMaxFrames + 1];
std::size_t g_remoteCount = 0;

int traceSignal() { return SIGRTMIN + 4; }

void onTraceSignal(int)
{
    const int savedErrno = errno;
    if (g_traceState.load() == 1) {
        g_remoteCount = boost::stacktrace::safe_dump_to(0, g_remoteFrames, sizeof g_remoteFrames);
        g_traceState.store(2);
    }
    errno = savedErrno;
}

}  // namespace

void prepareRemoteTrace()
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onTraceSignal;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls resume, so a frozen thread that is merely slow carries on unharmed.
    action.sa_flags = SA_RESTART;
    sigaction(traceSignal(), &action, nullptr);
    g_tracedThread.store(pthread_self());
    g_tracePrepared.store(true);
}

Frames remoteTraceOfPreparedThread(int waitMs)
{
    if (!g_tracePrepared.load())
        return {};
    int expected = 0;
    if (!g_traceState.compare_exchange_strong(expected, 1))
        return {};
    if (pthread_kill(g_tracedThread.load(), traceSignal()) != 0) {
        g_traceState.store(0);
        return {};
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (g_traceState.load() != 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    Frames frames;
    if (g_traceState.load() == 2) {
        frames = toFrames(g_remoteFrames, g_remoteCount);
        g_traceState.store(0);
    }
    // When the thread did not answer, the state stays "asked" and a late answer is simply dropped.
    return frames;
}

// ---- threads ----

long currentThreadId()
{
    return static_cast<long>(::syscall(SYS_gettid));
}

QString threadName(long tid)
{
    QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(tid));
    if (!comm.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromUtf8(comm.readAll()).trimmed();
}

QString otherThreadsText(long exceptTid)
{
    QString text;
    const QStringList tids = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : tids) {
        const long tid = entry.toLong();
        if (tid == exceptTid)
            continue;
        QString state = QStringLiteral("?");
        QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
        if (stat.open(QIODevice::ReadOnly)) {
            // The state letter follows the parenthesised name, which may itself contain blanks.
            const QByteArray line = stat.readAll();
            const int close = line.lastIndexOf(')');
            if (close >= 0 && close + 2 < line.size())
                state = QString(QLatin1Char(line.at(close + 2)));
        }
        text += QStringLiteral("  thread %1 \"%2\" estado %3\n").arg(tid).arg(threadName(tid), state);
    }
    if (text.isEmpty())
        text = QStringLiteral("  (nenhuma)\n");
    return text;
}

}  // namespace p03crash
