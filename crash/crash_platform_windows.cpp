// The crash reporter on Windows: throws seen at their throw site by a vectored exception handler,
// other threads' stacks read while each is suspended for a moment, names from the modules' own
// DWARF and COFF symbols (libbacktrace) or their export tables, and what Windows tells about this
// process and the machine.

#include "crash_platform.h"

#include <backtrace.h>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QUrl>
#include <QWidget>

#include <windows.h>

#include <aclapi.h>
#include <mapi.h>
#include <psapi.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <map>
#include <mutex>
#include <vector>

namespace {

constexpr std::size_t kMaxFrames = 64;
constexpr unsigned kRecentThrows = 8;

// The code GCC's unwinder raises a C++ throw with ("GCC" and a zero), and the class of a primary
// C++ exception object in its unwind header ("GNUCC++" and a zero). A rethrown exception_ptr is a
// dependent exception of another class: it keeps the record of its first throw.
constexpr DWORD kGccThrow = 0x20474343;
constexpr std::uint64_t kPrimaryClass = 0x474e5543432b2b00ULL;
// The unwind header sits right before the thrown object: two words and six private ones, aligned.
constexpr std::size_t kUnwindHeaderSize = 64;

// ---- walking a stack from a context ----

// The return addresses from `context` outwards, with the unwind data every x64 function carries.
std::size_t walkStack(CONTEXT context, void** frames, std::size_t max)
{
    std::size_t count = 0;
    while (count < max && context.Rip != 0) {
        frames[count++] = reinterpret_cast<void*>(context.Rip);
        DWORD64 imageBase = 0;
        PRUNTIME_FUNCTION function = ::RtlLookupFunctionEntry(context.Rip, &imageBase, nullptr);
        const DWORD64 oldSp = context.Rsp;
        if (!function) {
            // A leaf function keeps its return address where the call put it.
            if (context.Rsp == 0 || (context.Rsp & 7) != 0)
                break;
            context.Rip = *reinterpret_cast<DWORD64*>(context.Rsp);
            context.Rsp += 8;
        } else {
            void* handlerData = nullptr;
            DWORD64 establisher = 0;
            ::RtlVirtualUnwind(UNW_FLAG_NHANDLER, imageBase, context.Rip, function, &context, &handlerData,
                               &establisher, nullptr);
        }
        // A stack only grows towards lower addresses: a frame below the last one is garbage.
        if (context.Rsp <= oldSp)
            break;
    }
    return count;
}

p03crash::Frames toFrames(void* const* frames, std::size_t count)
{
    return p03crash::Frames(frames, frames + count);
}

// ---- the throw site ----

struct ThrowRecord {
    const void* object = nullptr;
    std::size_t count = 0;
    void* frames[kMaxFrames];
};

thread_local ThrowRecord t_recent[kRecentThrows];
thread_local unsigned t_nextRecord = 0;

// Where __cxa_throw and __cxa_rethrow begin and end: the frames up to them are the unwinder's.
struct CodeRange {
    DWORD64 begin = 0;
    DWORD64 end = 0;
    bool contains(DWORD64 pc) const { return pc >= begin && pc < end; }
};
CodeRange g_throwFunctions[2];

CodeRange functionRange(FARPROC address)
{
    if (!address)
        return {};
    DWORD64 imageBase = 0;
    const DWORD64 pc = reinterpret_cast<DWORD64>(address);
    if (PRUNTIME_FUNCTION function = ::RtlLookupFunctionEntry(pc, &imageBase, nullptr))
        return {imageBase + function->BeginAddress, imageBase + function->EndAddress};
    return {pc, pc + 1};
}

bool isThrowFunction(void* frame)
{
    const auto pc = reinterpret_cast<DWORD64>(frame);
    return g_throwFunctions[0].contains(pc) || g_throwFunctions[1].contains(pc);
}

bool recordedAlready(const void* object)
{
    for (const ThrowRecord& record : t_recent)
        if (record.object == object && record.count > 0)
            return true;
    return false;
}

// Runs first for every exception raised in this program, while the stack is still the throw
// site's; it only takes note and lets the exception go its way. Only addresses are stored.
LONG CALLBACK onException(EXCEPTION_POINTERS* info)
{
    const EXCEPTION_RECORD* exception = info->ExceptionRecord;
    if (exception->ExceptionCode != kGccThrow || exception->NumberParameters < 1)
        return EXCEPTION_CONTINUE_SEARCH;
    const auto* header = reinterpret_cast<const unsigned char*>(exception->ExceptionInformation[0]);
    std::uint64_t exceptionClass = 0;
    std::memcpy(&exceptionClass, header, sizeof exceptionClass);
    const void* object = header + kUnwindHeaderSize;
    // A rethrow (throw;) raises the same object again: its first record is the one to keep.
    if (exceptionClass != kPrimaryClass || recordedAlready(object))
        return EXCEPTION_CONTINUE_SEARCH;

    void* frames[kMaxFrames];
    const std::size_t count = walkStack(*info->ContextRecord, frames, kMaxFrames);
    // The frames of RaiseException, of the unwinder and of __cxa_throw itself go.
    std::size_t first = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (isThrowFunction(frames[i])) {
            first = i + 1;
            break;
        }
    }
    ThrowRecord& record = t_recent[t_nextRecord % kRecentThrows];
    ++t_nextRecord;
    record.object = object;
    record.count = count - first;
    std::memcpy(record.frames, frames + first, record.count * sizeof(void*));
    return EXCEPTION_CONTINUE_SEARCH;
}

std::once_flag g_prepared;

void prepareOnce()
{
    std::call_once(g_prepared, [] {
        if (HMODULE runtime = ::GetModuleHandleW(L"libstdc++-6.dll")) {
            g_throwFunctions[0] = functionRange(::GetProcAddress(runtime, "__cxa_throw"));
            g_throwFunctions[1] = functionRange(::GetProcAddress(runtime, "__cxa_rethrow"));
        }
        ::AddVectoredExceptionHandler(1, onException);
    });
}

// ---- names ----

QString fromWide(const wchar_t* text)
{
    return text ? QString::fromWCharArray(text) : QString();
}

std::wstring toWide(const QString& text)
{
    return text.toStdWString();
}

QString moduleFileName(HMODULE module)
{
    wchar_t path[MAX_PATH * 2];
    const DWORD length = ::GetModuleFileNameW(module, path, static_cast<DWORD>(std::size(path)));
    return length == 0 ? QString() : QString::fromWCharArray(path, static_cast<int>(length));
}

// The address a module was linked for, as its file says: libbacktrace reckons its symbols from
// there, while Windows may have loaded the module elsewhere (ASLR).
DWORD64 preferredBase(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray head = file.read(4096);
    if (head.size() < 0x40)
        return 0;
    LONG peOffset = 0;
    std::memcpy(&peOffset, head.constData() + 0x3c, sizeof peOffset);
    const qsizetype optional = qsizetype(peOffset) + 4 + qsizetype(sizeof(IMAGE_FILE_HEADER));
    if (peOffset <= 0 || optional + qsizetype(sizeof(IMAGE_OPTIONAL_HEADER64)) > head.size())
        return 0;
    IMAGE_OPTIONAL_HEADER64 header;
    std::memcpy(&header, head.constData() + optional, sizeof header);
    return header.Magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC ? header.ImageBase : 0;
}

struct ModuleSymbols {
    backtrace_state* state = nullptr;
    DWORD64 preferred = 0;
    QString path;
};

std::mutex g_symbolsMutex;
std::map<HMODULE, ModuleSymbols> g_symbols;

void ignoreError(void*, const char*, int)
{
}

ModuleSymbols& symbolsOf(HMODULE module)
{
    auto found = g_symbols.find(module);
    if (found != g_symbols.end())
        return found->second;
    ModuleSymbols& symbols = g_symbols[module];
    symbols.path = moduleFileName(module);
    symbols.preferred = preferredBase(symbols.path);
    // libbacktrace opens files by their narrow name: the short form of a path has no characters
    // outside the code page.
    wchar_t shortPath[MAX_PATH * 2];
    const std::wstring longPath = toWide(symbols.path);
    const DWORD length = ::GetShortPathNameW(longPath.c_str(), shortPath, static_cast<DWORD>(std::size(shortPath)));
    const QByteArray narrow = length > 0 ? QString::fromWCharArray(shortPath, static_cast<int>(length)).toLocal8Bit()
                                         : symbols.path.toLocal8Bit();
    if (symbols.preferred != 0)
        symbols.state = backtrace_create_state(qstrdup(narrow.constData()), 1, ignoreError, nullptr);
    return symbols;
}

struct LineAnswer {
    QString function, file;
    int line = 0;
    bool answered = false;
};

int onLine(void* data, uintptr_t, const char* file, int line, const char* function)
{
    auto* answer = static_cast<LineAnswer*>(data);
    if (!function)
        return 0;
    // Inlined functions come first, the function they were inlined into last: the frame is that
    // one's, at the line where it called the first.
    answer->answered = true;
    // Some functions are named by their linkage name only.
    answer->function = std::strncmp(function, "_Z", 2) == 0 ? p03crash::platform::demangledName(function)
                                                            : QString::fromUtf8(function);
    answer->file = file ? QString::fromUtf8(file) : QString();
    answer->line = line;
    return 0;
}

void onSymbol(void* data, uintptr_t, const char* name, uintptr_t, uintptr_t)
{
    if (name)
        *static_cast<QByteArray*>(data) = name;
}

// The exported function nearest below `rva`, for modules without symbols (the system's own).
QString exportedName(HMODULE module, DWORD rva)
{
    const auto* base = reinterpret_cast<const unsigned char*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE)
        return {};
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (directory.VirtualAddress == 0 || directory.Size == 0)
        return {};
    const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + directory.VirtualAddress);
    const auto* functions = reinterpret_cast<const DWORD*>(base + exports->AddressOfFunctions);
    const auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    const auto* ordinals = reinterpret_cast<const WORD*>(base + exports->AddressOfNameOrdinals);
    DWORD best = 0;
    const char* bestName = nullptr;
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
        const DWORD start = functions[ordinals[i]];
        if (start <= rva && start >= best) {
            best = start;
            bestName = reinterpret_cast<const char*>(base + names[i]);
        }
    }
    if (!bestName)
        return {};
    return QStringLiteral("%1+0x%2").arg(p03crash::platform::demangledName(bestName)).arg(rva - best, 0, 16);
}

QString threadDescription(HANDLE thread)
{
    using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
    static const auto get = reinterpret_cast<GetDescription>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
    if (!get || !thread)
        return {};
    PWSTR text = nullptr;
    if (FAILED(get(thread, &text)) || !text)
        return {};
    const QString name = fromWide(text);
    ::LocalFree(text);
    return name;
}

qint64 fileTimeValue(const FILETIME& time)
{
    return (static_cast<qint64>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// Quoted for CreateProcess as the C runtime splits a command line back into arguments.
QString quotedArgument(const QString& argument)
{
    // No regular expression here: this runs on the watchdog's thread, which is no Qt thread, and
    // the per-thread state a regular expression leaves behind is freed wrongly when it ends.
    const bool plain = !argument.isEmpty() && std::none_of(argument.begin(), argument.end(), [](QChar c) {
        return c.isSpace() || c == QLatin1Char('"');
    });
    if (plain)
        return argument;
    QString quoted = QStringLiteral("\"");
    int backslashes = 0;
    for (const QChar c : argument) {
        if (c == QLatin1Char('\\')) {
            ++backslashes;
            continue;
        }
        if (c == QLatin1Char('"'))
            quoted += QString(backslashes * 2 + 1, QLatin1Char('\\'));
        else
            quoted += QString(backslashes, QLatin1Char('\\'));
        backslashes = 0;
        quoted += c;
    }
    quoted += QString(backslashes * 2, QLatin1Char('\\'));
    return quoted + QLatin1Char('"');
}

QString kilobytes(DWORDLONG bytes)
{
    return QStringLiteral("%1 kB").arg(bytes / 1024);
}

}  // namespace

namespace p03crash::platform {

void prepare()
{
    prepareOnce();
    // The thread that installs the reporter is the GUI thread; like Linux, it goes by the
    // program's name when nobody named it.
    if (threadName(currentThreadId()) == QLatin1String("?") && QCoreApplication::instance())
        setCurrentThreadName(QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName().toUtf8().constData());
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
    CONTEXT context;
    ::RtlCaptureContext(&context);
    void* frames[kMaxFrames + 1];
    const std::size_t count = walkStack(context, frames, kMaxFrames + 1);
    // The first frame is this function's own.
    return count > 1 ? toFrames(frames + 1, count - 1) : Frames();
}

FrameText describeFrame(void* address)
{
    FrameText text;
    HMODULE module = nullptr;
    if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                              static_cast<LPCWSTR>(address), &module)) {
        return text;
    }
    // A return address: the call that made the frame is the byte before it.
    const DWORD64 rva = reinterpret_cast<DWORD64>(address) - reinterpret_cast<DWORD64>(module) - 1;
    std::lock_guard lock(g_symbolsMutex);
    const ModuleSymbols& symbols = symbolsOf(module);
    text.module = symbols.path;
    if (symbols.state) {
        const uintptr_t pc = static_cast<uintptr_t>(symbols.preferred + rva);
        LineAnswer answer;
        backtrace_pcinfo(symbols.state, pc, onLine, ignoreError, &answer);
        if (answer.answered) {
            text.function = answer.function;
            text.file = answer.file;
            text.line = answer.line;
            return text;
        }
        QByteArray symbol;
        backtrace_syminfo(symbols.state, pc, onSymbol, ignoreError, &symbol);
        if (!symbol.isEmpty()) {
            text.function = demangledName(symbol.constData());
            return text;
        }
    }
    text.function = exportedName(module, static_cast<DWORD>(rva));
    return text;
}

ThreadId currentThreadId()
{
    return static_cast<ThreadId>(::GetCurrentThreadId());
}

QString threadName(ThreadId id)
{
    HANDLE thread = ::OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(id));
    const QString name = threadDescription(thread);
    if (thread)
        ::CloseHandle(thread);
    return name.isEmpty() ? QStringLiteral("?") : name;
}

void setCurrentThreadName(const char* name)
{
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    static const auto set = reinterpret_cast<SetDescription>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
    if (set)
        set(::GetCurrentThread(), toWide(QString::fromUtf8(name)).c_str());
}

std::vector<ThreadStack> otherThreadStacks(int /*waitMs*/)
{
    // Each thread is stopped only while its registers are read and its frames walked: a few
    // microseconds, with nothing allocated meanwhile.
    std::vector<ThreadStack> threads;
    const DWORD self = ::GetCurrentThreadId();
    const DWORD process = ::GetCurrentProcessId();
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return threads;
    std::vector<DWORD> ids;
    THREADENTRY32 entry;
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Thread32First(snapshot, &entry); more; more = ::Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == process && entry.th32ThreadID != self)
            ids.push_back(entry.th32ThreadID);
    }
    ::CloseHandle(snapshot);
    std::sort(ids.begin(), ids.end());

    void* frames[kMaxFrames];
    for (const DWORD id : ids) {
        HANDLE thread = ::OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_QUERY_LIMITED_INFORMATION,
                                     FALSE, id);
        if (!thread)
            continue;  // it has ended since it was listed
        ThreadStack stack;
        stack.id = id;
        stack.name = threadDescription(thread);
        if (stack.name.isEmpty())
            stack.name = QStringLiteral("?");
        std::size_t count = 0;
        if (::SuspendThread(thread) != static_cast<DWORD>(-1)) {
            CONTEXT context;
            std::memset(&context, 0, sizeof context);
            context.ContextFlags = CONTEXT_FULL;
            if (::GetThreadContext(thread, &context)) {
                count = walkStack(context, frames, kMaxFrames);
                stack.answered = true;
            }
            ::ResumeThread(thread);
        }
        DWORD exitCode = 0;
        stack.state = ::GetExitCodeThread(thread, &exitCode) && exitCode != STILL_ACTIVE ? QStringLiteral("(terminada)")
                                                                                          : QStringLiteral("(ativa)");
        ::CloseHandle(thread);
        stack.frames = toFrames(frames, count);
        threads.push_back(stack);
    }
    return threads;
}

QStringList commandLine()
{
    int count = 0;
    LPWSTR* arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    QStringList list;
    for (int i = 0; arguments && i < count; ++i)
        list << fromWide(arguments[i]);
    if (arguments)
        ::LocalFree(arguments);
    return list;
}

qint64 processStartTime(qint64 pid)
{
    if (pid <= 0)
        return -1;
    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (!process)
        return -1;
    FILETIME created, exited, kernel, user;
    DWORD exitCode = 0;
    const bool alive = ::GetExitCodeProcess(process, &exitCode) && exitCode == STILL_ACTIVE;
    const bool known = ::GetProcessTimes(process, &created, &exited, &kernel, &user);
    ::CloseHandle(process);
    return alive && known ? fileTimeValue(created) : -1;
}

bool processExists(qint64 pid)
{
    if (pid <= 0)
        return false;
    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (!process)
        return ::GetLastError() == ERROR_ACCESS_DENIED;
    DWORD exitCode = 0;
    const bool alive = ::GetExitCodeProcess(process, &exitCode) && exitCode == STILL_ACTIVE;
    ::CloseHandle(process);
    return alive;
}

void killProcess(qint64 pid)
{
    if (pid <= 0)
        return;
    if (HANDLE process = ::OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid))) {
        ::TerminateProcess(process, 3);
        ::CloseHandle(process);
    }
}

qint64 startDetachedWithInput(const QString& program, const QStringList& arguments, const QByteArray& input)
{
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    // A pipe large enough for the whole input: the write never waits for the reader.
    if (!::CreatePipe(&readEnd, &writeEnd, &inherit, static_cast<DWORD>(input.size() + 65536)))
        return 0;
    ::SetHandleInformation(writeEnd, HANDLE_FLAG_INHERIT, 0);

    QString commandLine = quotedArgument(QDir::toNativeSeparators(program));
    for (const QString& argument : arguments)
        commandLine += QLatin1Char(' ') + quotedArgument(argument);
    std::wstring wideCommand = toWide(commandLine);
    const std::wstring wideProgram = toWide(QDir::toNativeSeparators(program));

    STARTUPINFOW startup;
    std::memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = readEnd;
    startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION started;
    std::memset(&started, 0, sizeof started);
    const bool ok = ::CreateProcessW(wideProgram.c_str(), wideCommand.data(), nullptr, nullptr, TRUE,
                                     CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup, &started);
    ::CloseHandle(readEnd);
    if (!ok) {
        ::CloseHandle(writeEnd);
        return 0;
    }
    qsizetype sent = 0;
    while (sent < input.size()) {
        DWORD written = 0;
        if (!::WriteFile(writeEnd, input.constData() + sent, static_cast<DWORD>(input.size() - sent), &written, nullptr))
            break;
        sent += written;
    }
    ::CloseHandle(writeEnd);
    ::CloseHandle(started.hThread);
    ::CloseHandle(started.hProcess);
    return sent == input.size() ? static_cast<qint64>(started.dwProcessId) : 0;
}

bool isOwnFolder(const QString& path)
{
    const std::wstring widePath = toWide(QDir::toNativeSeparators(path));
    const DWORD attributes = ::GetFileAttributesW(widePath.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        return false;
    }
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (::GetNamedSecurityInfoW(widePath.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                                nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    bool own = false;
    HANDLE token = nullptr;
    if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
        alignas(TOKEN_USER) unsigned char buffer[256];
        DWORD size = 0;
        if (::GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &size))
            own = ::EqualSid(owner, reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid);
        ::CloseHandle(token);
    }
    ::LocalFree(descriptor);
    return own;
}

SystemFacts systemFacts()
{
    SystemFacts facts;
    wchar_t user[256];
    DWORD userLength = static_cast<DWORD>(std::size(user));
    facts.userName = ::GetUserNameW(user, &userLength) ? fromWide(user) : qEnvironmentVariable("USERNAME", QStringLiteral("?"));
    facts.systemUpSeconds = static_cast<double>(::GetTickCount64()) / 1000.0;
    FILETIME created, exited, kernel, user_, now;
    if (::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user_)) {
        ::GetSystemTimeAsFileTime(&now);
        facts.programUpSeconds = static_cast<double>(fileTimeValue(now) - fileTimeValue(created)) / 1e7;
    }
    const QSettings processor(QStringLiteral("HKEY_LOCAL_MACHINE\\HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0"),
                              QSettings::NativeFormat);
    facts.processor = processor.value(QStringLiteral("ProcessorNameString"), QStringLiteral("?")).toString().trimmed();
    MEMORYSTATUSEX memory;
    memory.dwLength = sizeof memory;
    if (::GlobalMemoryStatusEx(&memory)) {
        facts.memoryTotal = kilobytes(memory.ullTotalPhys);
        facts.memoryAvailable = kilobytes(memory.ullAvailPhys);
    } else {
        facts.memoryTotal = facts.memoryAvailable = QStringLiteral("?");
    }
    PROCESS_MEMORY_COUNTERS counters;
    facts.programMemory = ::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters)
                              ? kilobytes(counters.WorkingSetSize)
                              : QStringLiteral("?");
    return facts;
}

namespace {

// The mail through the system's mail client (Simple MAPI), with the picture attached; false when
// there is none or it refused.
bool sendWithMapi(const MailMessage& mail)
{
    HMODULE mapi = ::LoadLibraryW(L"mapi32.dll");
    if (!mapi)
        return false;
    const auto send = reinterpret_cast<LPMAPISENDMAIL>(reinterpret_cast<void*>(::GetProcAddress(mapi, "MAPISendMail")));
    if (!send) {
        ::FreeLibrary(mapi);
        return false;
    }
    QByteArray subject = mail.subject.toLocal8Bit();
    QByteArray body = mail.body.toLocal8Bit();
    QByteArray address = (QStringLiteral("SMTP:") + mail.to).toLocal8Bit();
    QByteArray name = mail.to.toLocal8Bit();
    QByteArray attachment = QDir::toNativeSeparators(mail.attachment).toLocal8Bit();
    MapiRecipDesc recipient;
    std::memset(&recipient, 0, sizeof recipient);
    recipient.ulRecipClass = MAPI_TO;
    recipient.lpszName = name.data();
    recipient.lpszAddress = address.data();
    MapiFileDesc file;
    std::memset(&file, 0, sizeof file);
    file.nPosition = static_cast<ULONG>(-1);
    file.lpszPathName = attachment.data();
    MapiMessage message;
    std::memset(&message, 0, sizeof message);
    message.lpszSubject = subject.data();
    message.lpszNoteText = body.data();
    message.nRecipCount = 1;
    message.lpRecips = &recipient;
    if (!mail.attachment.isEmpty()) {
        message.nFileCount = 1;
        message.lpFiles = &file;
    }
    const ULONG result = send(0, 0, &message, MAPI_DIALOG | MAPI_LOGON_UI, 0);
    ::FreeLibrary(mapi);
    return result == SUCCESS_SUCCESS;
}

QString percentEncoded(const QString& text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

}  // namespace

bool sendMail(QWidget* parent, const MailMessage& mail)
{
    // The mail client may take a while to hand over; the window takes no second click meanwhile.
    if (parent)
        parent->setEnabled(false);
    bool sent = sendWithMapi(mail);
    if (!sent) {
        // Without a Simple MAPI client, a mailto address: it carries no attachment, so the body
        // says where the picture is, for the user to attach it.
        QString body = mail.body;
        if (!mail.attachment.isEmpty())
            body += QStringLiteral("\nImagem da tela para anexar: %1\n").arg(QDir::toNativeSeparators(mail.attachment));
        QUrl url;
        url.setScheme(QStringLiteral("mailto"));
        url.setPath(mail.to);
        url.setQuery(QStringLiteral("subject=%1&body=%2").arg(percentEncoded(mail.subject), percentEncoded(body)),
                     QUrl::StrictMode);
        sent = QDesktopServices::openUrl(url);
    }
    if (parent)
        parent->setEnabled(true);
    return sent;
}

}  // namespace p03crash::platform
