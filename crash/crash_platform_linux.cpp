// The crash reporter on Linux: the throw hook of the C++ runtime, stacks asked of other threads with a
// real-time signal, and what /proc tells about this process and the machine.

#include "crash_platform.h"

#include <boost/stacktrace/frame.hpp>
#include <boost/stacktrace/safe_dump_to.hpp>

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QWidget>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <typeinfo>
#include <unistd.h>

namespace {

constexpr std::size_t kMaxFrames = 64;
constexpr unsigned kRecentThrows = 8;

p03crash::Frames toFrames(void* const* frames, std::size_t count)
{
    return p03crash::Frames(frames, frames + count);
}

pid_t gettidRaw()
{
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

// ---- the throw site ----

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

}  // namespace

// Every C++ throw in this executable passes here: the stack is still that of the throw site. Only
// addresses are stored (no allocation); names are resolved when a report is made. Rethrows go
// through another entry point and keep the first record.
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

namespace {

// ---- stacks asked of other threads ----
//
// The asking thread writes a question (a token naming the thread) into a free slot and sends that
// thread a signal; the thread's handler claims the question, notes its frame addresses into the
// slot (async-signal-safe: no lock, no allocation) and marks the answer with the same token. Names
// are looked up afterwards, on the asking thread. A question that times out is withdrawn; a handler
// that claimed it but never finishes keeps its slot for good, so that a late write lands nowhere
// that is read.

constexpr std::uint64_t kFree = 0;
constexpr std::uint64_t kClaimed = 1;  // a real token is above 2^32: the sequence sits in the high half
constexpr int kSlots = 256;

struct StackSlot {
    std::atomic<std::uint64_t> question{kFree};
    std::atomic<std::uint64_t> answer{kFree};
    std::size_t count = 0;
    void* frames[kMaxFrames + 1];
    bool abandoned = false;  // touched by the asking side only
};
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

StackSlot g_slots[kSlots];
std::uint32_t g_sequence = 0;  // under g_askMutex
// One round of questions at a time; a second report waits its turn, but not for ever.
std::timed_mutex g_askMutex;
std::once_flag g_handlerInstalled;

int stackSignal()
{
    return SIGRTMIN + 4;
}

void onStackSignal(int)
{
    const int savedErrno = errno;
    const auto self = static_cast<std::uint32_t>(gettidRaw());
    for (StackSlot& slot : g_slots) {
        std::uint64_t token = slot.question.load(std::memory_order_acquire);
        if (token <= kClaimed || static_cast<std::uint32_t>(token) != self)
            continue;
        if (!slot.question.compare_exchange_strong(token, kClaimed, std::memory_order_acq_rel))
            continue;  // withdrawn a moment ago
        // Two frames skipped: this handler and the trampoline the kernel returns through.
        slot.count = boost::stacktrace::safe_dump_to(2, slot.frames, sizeof slot.frames);
        slot.answer.store(token, std::memory_order_release);
        break;
    }
    errno = savedErrno;
}

void installStackHandler()
{
    std::call_once(g_handlerInstalled, [] {
        // The unwinder sets itself up on first use, under a once-lock: done here, that can never
        // first happen inside a handler that interrupted a thread in the middle of it.
        void* warmUp[4];
        boost::stacktrace::safe_dump_to(0, warmUp, sizeof warmUp);
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = onStackSignal;
        sigemptyset(&action.sa_mask);
        // An interrupted system call resumes, so the thread carries on as if nothing had happened.
        action.sa_flags = SA_RESTART;
        sigaction(stackSignal(), &action, nullptr);
    });
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// The fields after the parenthesised name of a /proc stat line (the name may hold blanks).
QList<QByteArray> statFields(const QByteArray& stat)
{
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0)
        return {};
    return stat.mid(close + 2).trimmed().split(' ');
}

QString stateWord(char letter)
{
    switch (letter) {
    case 'R': return QStringLiteral("R (executando)");
    case 'S': return QStringLiteral("S (esperando)");
    case 'D': return QStringLiteral("D (esperando o disco)");
    case 'T': return QStringLiteral("T (parada)");
    case 't': return QStringLiteral("t (parada pelo depurador)");
    case 'Z': return QStringLiteral("Z (terminada)");
    default: return QString(QLatin1Char(letter));
    }
}

// The value of "Key:" in /proc files of the "Key:   value" kind.
QString procField(const QByteArray& content, const char* key)
{
    for (const QByteArray& line : content.split('\n')) {
        if (line.startsWith(key)) {
            const qsizetype colon = line.indexOf(':');
            return QString::fromUtf8(line.mid(colon + 1)).trimmed();
        }
    }
    return QStringLiteral("?");
}

}  // namespace

namespace p03crash::platform {

void prepare()
{
    installStackHandler();
}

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

FrameText describeFrame(void* address)
{
    const boost::stacktrace::frame frame(address);
    FrameText text;
    text.function = QString::fromStdString(frame.name());
    text.file = QString::fromStdString(frame.source_file());
    text.line = static_cast<int>(frame.source_line());
    return text;
}

ThreadId currentThreadId()
{
    return gettidRaw();
}

QString threadName(ThreadId id)
{
    const QByteArray name = readFile(QStringLiteral("/proc/self/task/%1/comm").arg(id));
    return name.isEmpty() ? QStringLiteral("?") : QString::fromUtf8(name).trimmed();
}

void setCurrentThreadName(const char* name)
{
    pthread_setname_np(pthread_self(), name);
}

namespace {

// Every thread of this program but `self`, with its name and state, as /proc lists them now.
std::vector<ThreadStack> listThreads(ThreadId self)
{
    std::vector<ThreadStack> threads;
    const QStringList entries =
        QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& entry : entries) {
        const ThreadId id = entry.toLongLong();
        if (id <= 0 || id == self)
            continue;
        ThreadStack thread;
        thread.id = id;
        thread.name = threadName(id);
        const QList<QByteArray> fields = statFields(readFile(QStringLiteral("/proc/self/task/%1/stat").arg(id)));
        thread.state = fields.isEmpty() || fields.first().isEmpty() ? QStringLiteral("?") : stateWord(fields.first().at(0));
        threads.push_back(thread);
    }
    return threads;
}

struct Asked {
    ThreadStack* thread;
    StackSlot* slot;
    std::uint64_t token;
};

// Asks the threads from `next` on, as many as there are free slots; `next` moves past them. A thread
// that has ended since it was listed is marked with id 0, to be left out.
std::vector<Asked> askRound(std::vector<ThreadStack>& threads, std::size_t& next)
{
    std::vector<Asked> asked;
    for (StackSlot& slot : g_slots) {
        if (next == threads.size())
            break;
        if (slot.abandoned || slot.question.load() != kFree)
            continue;
        ThreadStack& thread = threads[next++];
        if (++g_sequence == 0)
            g_sequence = 1;
        const std::uint64_t token = (std::uint64_t{g_sequence} << 32) | static_cast<std::uint32_t>(thread.id);
        slot.question.store(token, std::memory_order_release);
        if (::syscall(SYS_tgkill, ::getpid(), static_cast<pid_t>(thread.id), stackSignal()) != 0) {
            slot.question.store(kFree);
            thread.id = 0;
            continue;
        }
        asked.push_back({&thread, &slot, token});
    }
    return asked;
}

// Waits for a round's answers until the deadline, then takes those that came.
void takeAnswers(std::vector<Asked>& asked, std::chrono::steady_clock::time_point deadline)
{
    auto allAnswered = [&asked] {
        for (const Asked& a : asked)
            if (a.slot->answer.load(std::memory_order_acquire) != a.token)
                return false;
        return true;
    };
    while (!allAnswered() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));

    // Claimed but not finished: the handler is writing now. A short grace, then the slot is given
    // up rather than read while something may still write to it.
    const auto grace = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    for (Asked& a : asked) {
        std::uint64_t token = a.token;
        if (a.slot->answer.load(std::memory_order_acquire) != a.token &&
            !a.slot->question.compare_exchange_strong(token, kFree)) {
            while (a.slot->answer.load(std::memory_order_acquire) != a.token &&
                   std::chrono::steady_clock::now() < grace)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if (a.slot->answer.load(std::memory_order_acquire) != a.token) {
                a.slot->abandoned = true;
                continue;
            }
        }
        if (a.slot->answer.load(std::memory_order_acquire) == a.token) {
            a.thread->answered = true;
            a.thread->frames = toFrames(a.slot->frames, a.slot->count);
            a.slot->question.store(kFree, std::memory_order_release);
        }
    }
}

}  // namespace

std::vector<ThreadStack> otherThreadStacks(int waitMs)
{
    installStackHandler();
    std::vector<ThreadStack> threads = listThreads(currentThreadId());

    std::unique_lock lock(g_askMutex, std::defer_lock);
    // The round before ours ends within its own wait and grace.
    if (!lock.try_lock_for(std::chrono::milliseconds(2 * waitMs + 1000)))
        return threads;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);

    // Questions go out in rounds of as many free slots as there are; every round ends by the deadline.
    std::size_t next = 0;
    while (next < threads.size()) {
        std::vector<Asked> asked = askRound(threads, next);
        if (asked.empty())
            break;
        takeAnswers(asked, deadline);
    }
    std::erase_if(threads, [](const ThreadStack& thread) { return thread.id == 0; });
    return threads;
}

QStringList commandLine()
{
    QList<QByteArray> parts = readFile(QStringLiteral("/proc/self/cmdline")).split('\0');
    if (!parts.isEmpty() && parts.last().isEmpty())
        parts.removeLast();
    QStringList arguments;
    for (const QByteArray& part : parts)
        arguments << QString::fromLocal8Bit(part);
    return arguments;
}

qint64 processStartTime(qint64 pid)
{
    if (pid <= 0)
        return -1;
    const QList<QByteArray> fields = statFields(readFile(QStringLiteral("/proc/%1/stat").arg(pid)));
    // Field 22 of the line, the start time in clock ticks after boot, is the 20th after the name.
    bool ok = false;
    const qint64 ticks = fields.value(19).toLongLong(&ok);
    return ok ? ticks : -1;
}

bool processExists(qint64 pid)
{
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

void killProcess(qint64 pid)
{
    if (pid > 0)
        ::kill(static_cast<pid_t>(pid), SIGKILL);
}

namespace {

// Starts argv[0] as a process of its own session with `input` as its standard input, through a
// middle process that ends at once so that nobody has to wait for it. The new process's id, or 0.
pid_t forkDetached(std::vector<char*>& argv, int input)
{
    int pidPipe[2];
    if (::pipe2(pidPipe, O_CLOEXEC) != 0)
        return 0;
    // After fork(), only async-signal-safe calls: everything the children use is made before.
    const pid_t middle = ::fork();
    if (middle == 0) {
        const pid_t box = ::fork();
        if (box == 0) {
            ::setsid();
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            if (::dup2(input, STDIN_FILENO) == STDIN_FILENO)
                ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        const pid_t started = box > 0 ? box : 0;
        [[maybe_unused]] const ssize_t written = ::write(pidPipe[1], &started, sizeof started);
        ::_exit(0);
    }
    ::close(pidPipe[1]);
    pid_t box = 0;
    if (middle > 0) {
        while (::waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
        }
        if (::read(pidPipe[0], &box, sizeof box) != static_cast<ssize_t>(sizeof box))
            box = 0;
    }
    ::close(pidPipe[0]);
    return box;
}

// Writes all of `bytes` to the socket within `limit`; false when the reader does not take them.
bool sendWithin(int socket, const QByteArray& bytes, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd ready{socket, POLLOUT, 0};
        const int polled = left.count() > 0 ? ::poll(&ready, 1, static_cast<int>(left.count())) : 0;
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0)
            return false;
        const ssize_t n = ::send(socket, bytes.constData() + sent, static_cast<size_t>(bytes.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno != EINTR && errno != EAGAIN)
            return false;
        if (n > 0)
            sent += n;
    }
    return true;
}

}  // namespace

qint64 startDetachedWithInput(const QString& program, const QStringList& arguments, const QByteArray& input)
{
    // A socket rather than a pipe: a write to a reader that has gone fails with an error instead of
    // raising SIGPIPE in this (crashing) program.
    int channel[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0)
        return 0;
    std::vector<QByteArray> strings{QFile::encodeName(program)};
    for (const QString& argument : arguments)
        strings.push_back(argument.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& string : strings)
        argv.push_back(string.data());
    argv.push_back(nullptr);

    pid_t box = forkDetached(argv, channel[1]);
    ::close(channel[1]);
    // The box process reads all of it before anything else; a few seconds are plenty, and a box
    // process that does not take it is not waited for longer.
    if (box > 0 && !sendWithin(channel[0], input, std::chrono::seconds(10)))
        box = 0;
    ::close(channel[0]);
    return box;
}

bool isOwnFolder(const QString& path)
{
    struct stat info;
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::getuid();
}

SystemFacts systemFacts()
{
    SystemFacts facts;
    if (const passwd* entry = getpwuid(getuid()))
        facts.userName = QString::fromLocal8Bit(entry->pw_name);
    else
        facts.userName = qEnvironmentVariable("USER", QStringLiteral("?"));
    facts.systemUpSeconds = readFile(QStringLiteral("/proc/uptime")).split(' ').value(0).toDouble();
    const double started = static_cast<double>(processStartTime(::getpid())) / static_cast<double>(sysconf(_SC_CLK_TCK));
    facts.programUpSeconds = facts.systemUpSeconds - started;
    facts.processor = procField(readFile(QStringLiteral("/proc/cpuinfo")), "model name");
    const QByteArray meminfo = readFile(QStringLiteral("/proc/meminfo"));
    facts.memoryTotal = procField(meminfo, "MemTotal");
    facts.memoryAvailable = procField(meminfo, "MemAvailable");
    facts.programMemory = procField(readFile(QStringLiteral("/proc/self/status")), "VmRSS");
    return facts;
}

bool sendMail(QWidget* parent, const MailMessage& mail)
{
    QStringList arguments{QStringLiteral("--subject"), mail.subject};
    if (!mail.attachment.isEmpty())
        arguments << QStringLiteral("--attach") << mail.attachment;
    arguments << QStringLiteral("--body") << mail.body << mail.to;

    // The desktop's mail client may take a while to hand over; the window stays painted meanwhile
    // but takes no second click.
    QProcess process;
    process.setProgram(QStringLiteral("xdg-email"));
    process.setArguments(arguments);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, [&loop](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            loop.quit();
    });
    if (parent)
        parent->setEnabled(false);
    process.start();
    if (process.state() != QProcess::NotRunning || process.error() != QProcess::FailedToStart)
        loop.exec();
    if (parent)
        parent->setEnabled(true);
    return process.error() != QProcess::FailedToStart && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0 && process.state() == QProcess::NotRunning;
}

}  // namespace p03crash::platform
