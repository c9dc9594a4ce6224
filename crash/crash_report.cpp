/*
 * Turns a failure into a Portuguese text report, keeps the report file within bounds and looks
 * after the temporary folders used for mails. An exception first becomes a Failure with its stack
 * already formatted; buildReport then joins it with facts about the system and the stacks that the
 * platform layer gives, and saving the text is a separate step for the caller. The state shared
 * between threads is the cached display text, guarded by a mutex: it has to be filled on the GUI
 * thread before a report made on another thread can describe the screens. The folder functions are
 * tied together by the name pattern alone.
 */
#include "crash_report.h"

#include "crash_trace.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QMutex>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScreen>
#include <QStorageInfo>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <thread>
#include <typeinfo>

namespace p03crash {

namespace {

// Fractions of a second are cut off, and days are not padded: 93784.9 seconds gives "1d 02:03:04".
QString duration(double seconds)
{
    // A negative time is how the platform layer says that it cannot tell.
    if (seconds < 0)
        return QStringLiteral("(desconhecido)");
    const qint64 total = static_cast<qint64>(seconds);
    return QStringLiteral("%1d %2:%3:%4")
        .arg(total / 86400)
        .arg((total / 3600) % 24, 2, 10, QLatin1Char('0'))
        .arg((total / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(total % 60, 2, 10, QLatin1Char('0'));
}

// Whole units of 1024 * 1024 bytes, rounded down: 1,572,864 bytes read "1 MB".
QString megabytes(qint64 bytes)
{
    return QStringLiteral("%1 MB").arg(bytes / (1024 * 1024));
}

// Meant for reading, not for running again: empty arguments are left out, and quotes inside an
// argument are not escaped.
QString commandLineText()
{
    QStringList parts;
    for (const QString& arg : platform::commandLine()) {
        if (arg.isEmpty())
            continue;
        parts << (arg.contains(QLatin1Char(' ')) ? QLatin1Char('"') + arg + QLatin1Char('"') : arg);
    }
    return parts.join(QLatin1Char(' '));
}

// The stacks of every thread but the failing one, in the order of their ids.
QString otherThreadsText(const Failure& failure, QString* failingStack)
{
    std::vector<platform::ThreadStack> threads = platform::otherThreadStacks(kThreadAnswerMs);
    const ThreadId self = platform::currentThreadId();
    // When the failing thread makes the report itself, its stack is already in the Failure and
    // failingStack stays as the caller set it. Otherwise that stack has to be found among the
    // threads asked here.
    if (failure.threadId != self) {
        auto failing = std::find_if(threads.begin(), threads.end(),
                                    [&failure](const platform::ThreadStack& t) { return t.id == failure.threadId; });
        if (failing == threads.end()) {
            *failingStack = QStringLiteral("  (a thread não existe mais)\n");
        } else {
            *failingStack = failing->answered ? formatFrames(failing->frames) : QStringLiteral("  (sem resposta)\n");
            // The failing thread gets its own section in the report, so it must not be listed
            // again here. Its frames are formatted before this, as erasing invalidates the
            // iterator.
            threads.erase(failing);
        }
        // The reporting thread is now one of the "others" and is added by hand with its own
        // current stack.
        platform::ThreadStack reporting;
        reporting.id = self;
        reporting.name = platform::threadName(self);
        reporting.state = QStringLiteral("(a que fez este relatório)");
        reporting.answered = true;
        reporting.frames = platform::currentFrames();
        threads.push_back(reporting);
        // The reporting thread was put at the end, so the list is sorted again to bring it to its
        // place by id.
        std::sort(threads.begin(), threads.end(),
                  [](const platform::ThreadStack& a, const platform::ThreadStack& b) { return a.id < b.id; });
    }
    QString text;
    for (const platform::ThreadStack& thread : threads) {
        // A state that opens with a parenthesis is a ready-made remark and is shown as it stands;
        // another one gets the word "estado" before it.
        const QString note = thread.state.startsWith(QLatin1Char('(')) ? QLatin1Char(' ') + thread.state
                                                                       : QStringLiteral(" estado ") + thread.state;
        text += threadStackText(thread.id, thread.name, note,
                                thread.answered ? formatFrames(thread.frames) : QStringLiteral("  (sem resposta)\n"));
    }
    return text.isEmpty() ? QStringLiteral("  (nenhuma)\n") : text;
}

// Guards g_displayMode, which the GUI thread rewrites while a watchdog or failing thread may be
// reading it.
QMutex g_displayMutex;
QString g_displayMode;

}  // namespace

// The exception is thrown again because an exception_ptr gives no other portable way to reach the
// object and its type. The pointer must not be null, which both callers check first.
Failure failureFromException(std::exception_ptr error)
{
    Failure failure;
    failure.threadId = platform::currentThreadId();
    Frames frames;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        // typeid on the reference gives the real class, so a std::runtime_error caught here is
        // named as such and not as std::exception.
        failure.className = platform::demangledName(typeid(e).name());
        failure.message = QString::fromUtf8(e.what());
        frames = platform::throwSiteFrames(&e);
    } catch (...) {
        // Reached by thrown values outside std::exception, such as an int. The type name has to be
        // asked for inside the handler, while the exception is still the current one.
        const QString type = platform::currentExceptionTypeName();
        failure.className = type.isEmpty() ? QStringLiteral("(desconhecida)") : type;
        failure.message = QStringLiteral("(exceção sem mensagem)");
        frames = platform::throwSiteFrames(nullptr);
    }
    // The mark set here makes buildReport label the stack as the place of the catch; without it
    // the report would claim to show the throw.
    if (frames.empty()) {
        frames = platform::currentFrames();
        failure.caughtStack = true;
    }
    failure.stack = formatFrames(frames);
    return failure;
}

QString displayModeText()
{
    QStringList lines;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect geometry = screen->geometry();
        lines << QStringLiteral("%1: %2x%3, %4 bits, %5 Hz, %6 dpi")
                     .arg(screen->name())
                     .arg(geometry.width())
                     .arg(geometry.height())
                     .arg(screen->depth())
                     .arg(screen->refreshRate(), 0, 'f', 0)
                     .arg(screen->logicalDotsPerInch(), 0, 'f', 0);
    }
    return lines.isEmpty() ? QStringLiteral("(sem tela)") : lines.join(QStringLiteral("; "));
}

void cacheDisplayMode()
{
    // The screens are read before the lock is taken, so a thread that wants the cached text waits
    // only for the assignment.
    const QString text = displayModeText();
    QMutexLocker lock(&g_displayMutex);
    g_displayMode = text;
}

QString cachedDisplayMode()
{
    QMutexLocker lock(&g_displayMutex);
    return g_displayMode.isEmpty() ? QStringLiteral("(desconhecido)") : g_displayMode;
}

QString buildReport(const Failure& failure)
{
    const platform::SystemFacts facts = platform::systemFacts();
    const QFileInfo exe(QCoreApplication::applicationFilePath());
    const QStorageInfo disk(exe.absolutePath());
    const QString version = QCoreApplication::applicationVersion();
    // The instance is tested first because qApp is null without an application object. In that
    // case, as on other threads, the cached text is used.
    const QString display = QCoreApplication::instance() && QThread::currentThread() == qApp->thread()
                                ? displayModeText()
                                : cachedDisplayMode();

    QString r;
    auto line = [&r](const QString& label, const QString& value) {
        r += label + QStringLiteral(": ") + value + QLatin1Char('\n');
    };
    // The header has to be the first line, as appendAndTrim finds the start of a report by it.
    r += QString::fromUtf8(kReportHeader) + QLatin1Char('\n');
    line(QStringLiteral("Data e hora"), QDateTime::currentDateTime().toString(Qt::ISODateWithMs));
    line(QStringLiteral("Computador"), QSysInfo::machineHostName());
    line(QStringLiteral("Usuário"), facts.userName);
    line(QStringLiteral("Sistema operacional"),
         QStringLiteral("%1 (%2 %3, %4)")
             .arg(QSysInfo::prettyProductName(), QSysInfo::kernelType(), QSysInfo::kernelVersion(),
                  QSysInfo::currentCpuArchitecture()));
    line(QStringLiteral("Idioma"),
         QStringLiteral("%1 (%2)").arg(QLocale::system().name(), QLocale::system().uiLanguages().join(QLatin1Char(','))));
    line(QStringLiteral("Tempo ligado do sistema"), duration(facts.systemUpSeconds));
    line(QStringLiteral("Tempo em execução do programa"), duration(facts.programUpSeconds));
    line(QStringLiteral("Processador"),
         QStringLiteral("%1, %2 núcleos").arg(facts.processor)
             .arg(std::thread::hardware_concurrency()));
    line(QStringLiteral("Memória"),
         QStringLiteral("total %1, disponível %2, usada pelo programa %3")
             .arg(facts.memoryTotal, facts.memoryAvailable, facts.programMemory));
    line(QStringLiteral("Disco"),
         QStringLiteral("%1 (%2): total %3, livre %4")
             .arg(disk.rootPath(), QString::fromUtf8(disk.fileSystemType()), megabytes(disk.bytesTotal()),
                  megabytes(disk.bytesAvailable())));
    line(QStringLiteral("Modo de vídeo"), display);
    line(QStringLiteral("Executável"),
         QStringLiteral("%1, de %2, versão %3")
             .arg(exe.absoluteFilePath(), exe.lastModified().toString(Qt::ISODate),
                  version.isEmpty() ? QStringLiteral("(sem versão)") : version));
    line(QStringLiteral("Linha de comando"), commandLineText());
    line(QStringLiteral("Processo"), QString::number(QCoreApplication::applicationPid()));
    line(QStringLiteral("Exceção"), failure.className);
    line(QStringLiteral("Mensagem"), failure.message);
    // A copy, since the Failure is const and otherThreadsText replaces the stack when another
    // thread failed. That call must come before the failing thread's section is written.
    QString failingStack = failure.stack;
    const QString others = otherThreadsText(failure, &failingStack);
    // Freeze is tested first: a frozen thread has caughtStack false and would otherwise be
    // labelled as a throw site.
    const QString where = failure.freeze        ? QStringLiteral(" (travada)")
                          : failure.caughtStack ? QStringLiteral(" (onde a exceção foi capturada)")
                                                : QStringLiteral(" (onde a exceção foi lançada)");
    r += threadStackText(failure.threadId, platform::threadName(failure.threadId), where, failingStack);
    r += QStringLiteral("Outras threads do programa:\n");
    r += others;
    return r;
}

QByteArray appendAndTrim(const QByteArray& existing, const QByteArray& report)
{
    QByteArray all = existing;
    // A file that lost its last line break gets one, so that the new header starts a line and can
    // be found as a cut point later.
    if (!all.isEmpty() && !all.endsWith('\n'))
        all += '\n';
    // Taken after the added line break, so it is the exact offset of the new report's first byte.
    const qsizetype newestStart = all.size();
    all += report;
    if (!all.endsWith('\n'))
        all += '\n';
    all += '\n';
    if (all.size() <= kReportFileLimit)
        return all;

    // Cut at the first report start that leaves less than the bound; never past the newest report.
    const QByteArray header = QByteArray(kReportHeader);
    // Used when no older start leaves little enough, so a newest report that is over the limit by
    // itself is still kept whole.
    qsizetype cut = newestStart;
    // With twelve old reports of 4,000 bytes and a new one of the same size, the total is 52,000.
    // The first start above 14,500 is 16,000, so four reports go and 36,000 bytes stay. The search
    // begins at 1 because a cut at 0 would drop nothing.
    for (qsizetype at = all.indexOf(header, 1); at > 0 && at < newestStart; at = all.indexOf(header, at + 1)) {
        // Header text in the middle of a line, for instance quoted in a message, is not the start
        // of a report.
        if (all.at(at - 1) != '\n')
            continue;
        if (all.size() - at < kReportFileKeep) {
            cut = at;
            break;
        }
    }
    return all.mid(cut);
}

bool appendReportToFile(const QString& path, const QString& report, QString* error)
{
    QByteArray existing;
    QFile current(path);
    if (current.exists()) {
        // An existing file that cannot be read stops the save; going on would replace it with the
        // new report alone.
        if (!current.open(QIODevice::ReadOnly)) {
            if (error)
                *error = current.errorString();
            return false;
        }
        // No more than the file says it holds: a report file tells its size, while a file whose
        // reader waits for what may never come (/proc/kmsg) says it holds nothing, and reading it
        // to its end would hang the box.
        existing = current.read(current.size());
        current.close();
    }
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) {
        if (error)
            *error = out.errorString();
        return false;
    }
    // The result is not tested here because QSaveFile remembers a failed write and commit() then
    // returns false.
    out.write(appendAndTrim(existing, report.toUtf8()));
    if (!out.commit()) {
        if (error)
            *error = out.errorString();
        return false;
    }
    return true;
}

QString makePrivateFolder()
{
    // Qt replaces the six X with random characters, giving a name like p03-crash-4321-aBcDeF.
    // removeStalePrivateFolders reads the process id back from it, so its pattern must change
    // together with this one.
    QTemporaryDir folder(QDir::temp().filePath(
        QStringLiteral("p03-crash-%1-XXXXXX").arg(QCoreApplication::applicationPid())));
    if (!folder.isValid())
        return {};
    // Without this the folder would be deleted when the local object goes out of scope, before the
    // caller could use the path.
    folder.setAutoRemove(false);
    return folder.path();
}

namespace {

// When anything in the folder last changed: the folder itself, or a file in it.
QDateTime lastChange(const QString& folder)
{
    // The folder's own time moves when entries are added or removed, but not when an existing file
    // is rewritten, so the entries are looked at too. Only direct entries count, not those of
    // subfolders.
    QDateTime newest = QFileInfo(folder).lastModified();
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : entries)
        newest = std::max(newest, entry.lastModified());
    return newest;
}

}  // namespace

void removeStalePrivateFolders()
{
    // Stricter than the wildcard below: the whole name must fit, so p03-crash-old or
    // p03-crash-12-abc is left alone.
    static const QRegularExpression ours(QStringLiteral("^p03-crash-([0-9]+)-[A-Za-z0-9]{6}$"));
    const QDir temp = QDir::temp();
    const QDateTime now = QDateTime::currentDateTime();
    for (const QString& name : temp.entryList({QStringLiteral("p03-crash-*")}, QDir::Dirs | QDir::NoSymLinks | QDir::Hidden)) {
        const QRegularExpressionMatch match = ours.match(name);
        if (!match.hasMatch())
            continue;
        const qint64 pid = match.captured(1).toLongLong();
        const QString path = temp.filePath(name);
        // Any one of these keeps the folder, and they come before its contents are looked at. An
        // id that the system has given to a new process also keeps it, until a later start finds
        // that process gone.
        if (pid == QCoreApplication::applicationPid() || platform::processExists(pid) || !platform::isOwnFolder(path))
            continue;
        // The mail client may read the attachment long after the program that handed it over has
        // ended (a restart ends it at once): only a folder untouched for the whole keeping time goes.
        if (lastChange(path).secsTo(now) < kPrivateFolderKeepSeconds)
            continue;
        // A folder that cannot be fully removed is no error; it is tried again when this next runs
        // and the checks above still let it go.
        QDir(path).removeRecursively();
    }
}

}  // namespace p03crash
