#include "crash_reporter.h"

#include "crash_box.h"
#include "crash_platform.h"
#include "crash_report.h"
#include "crash_trace.h"

#include <QClipboard>
#include <QDataStream>
#include <QFile>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QImage>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPainter>
#include <QPixmap>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QScreen>
#include <QThread>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace p03crash {

namespace {

const QString kBoxOption = QStringLiteral("--p03-crash-box");
constexpr int kUnansweredQuestionsForFreeze = 10;

QString exeFileName()
{
    return QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}

// Icons and types of a file dialog's entries told from their names alone. Qt's own provider reads
// the first bytes of a file whose name says nothing of its type, on the GUI thread: typed into the
// save dialog as root, /proc/ had it read /proc/kmsg, which waits for the kernel's next message,
// and the program froze for good.
class NameOnlyIconProvider : public QFileIconProvider {
public:
    NameOnlyIconProvider()
        : m_folder(QFileIconProvider::icon(Folder))
        , m_file(QFileIconProvider::icon(File))
    {
    }
    using QFileIconProvider::icon;
    QIcon icon(const QFileInfo& info) const override
    {
        if (info.isRoot())
            return QFileIconProvider::icon(Drive);
        return info.isDir() ? m_folder : m_file;
    }
    QString type(const QFileInfo& info) const override
    {
        // Qt's answer for anything but a file (folder, drive, link) comes from the name and mode.
        if (!info.isFile())
            return QFileIconProvider::type(info);
        const QMimeType mime = m_mimeTypes.mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
        return mime.comment().isEmpty() ? mime.name() : mime.comment();
    }

private:
    QIcon m_folder;
    QIcon m_file;
    QMimeDatabase m_mimeTypes;
};

// While it lives, every file dialog the program opens is Qt's own and tells files by name, also
// those that no caller can reach: the print dialog's "print to file" button opens one of its own.
// A dialog made on an existing file reads it at once, but its model is made before its widgets are
// added to it, and they before its start folder and file are chosen: the first widget is in time.
class FileDialogsByName : public QObject {
public:
    FileDialogsByName()
        : m_nativeWasOff(QCoreApplication::testAttribute(Qt::AA_DontUseNativeDialogs))
    {
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~FileDialogsByName() override { QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, m_nativeWasOff); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ChildAdded) {
            if (auto* dialog = qobject_cast<QFileDialog*>(watched)) {
                for (QFileSystemModel* model : dialog->findChildren<QFileSystemModel*>(Qt::FindDirectChildrenOnly)) {
                    if (model->iconProvider() != &m_icons)
                        model->setIconProvider(&m_icons);
                }
            }
        }
        return false;
    }

private:
    NameOnlyIconProvider m_icons;
    bool m_nativeWasOff;
};

QString askSaveFileName(QWidget* parent, const QString& startPath)
{
    // Qt's own dialog, not the desktop's, so that what it reads is known. The provider comes before
    // the start folder and file: choosing them already asks for the file's type.
    NameOnlyIconProvider icons;
    QFileDialog dialog(parent, QStringLiteral("Salvar Relatório de Erros"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setIconProvider(&icons);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Reports are appended, so choosing an existing file is the normal case, not an overwrite.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.setNameFilter(QStringLiteral("Relatórios de erro (*.txt)"));
    const QFileInfo start(startPath);
    dialog.setDirectory(start.absolutePath());
    dialog.selectFile(start.fileName());
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    return dialog.selectedFiles().value(0);
}

CrashHooks defaultHooks()
{
    CrashHooks hooks;
    hooks.execBox = [](CrashBox& box) { box.exec(); };
    hooks.askSaveFile = askSaveFileName;
    hooks.askPrinter = [](QWidget* parent, QPrinter& printer) {
        const FileDialogsByName fileDialogs;
        QPrintDialog dialog(&printer, parent);
        return dialog.exec() == QDialog::Accepted;
    };
    hooks.sendMail = platform::sendMail;
    hooks.message = [](QWidget* parent, const QString& text, bool warning) {
        QMessageBox box(warning ? QMessageBox::Warning : QMessageBox::Information,
                        exeFileName() + QStringLiteral(" - Relatório de Erros"), text, QMessageBox::Ok, parent);
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
        box.exec();
    };
    hooks.startDetached = [](const QString& program, const QStringList& arguments) {
        return QProcess::startDetached(program, arguments);
    };
    hooks.exitProcess = [](int status) {
        std::fflush(nullptr);
        std::_Exit(status);
    };
    return hooks;
}

// Asks the GUI thread a question every tenth of the limit; ten unanswered in a row make a freeze.
// One freeze gives one box: the next can only come after the GUI thread has answered again.
class Watchdog : public QObject {
public:
    explicit Watchdog(int limitMs, QObject* parent)
        : QObject(parent)
        , m_tick(std::max(1, limitMs / kUnansweredQuestionsForFreeze))
        , m_limitMs(limitMs)
    {
        m_thread = std::thread([this] { run(); });
    }
    ~Watchdog() override { stop(); }

    void stop()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    void ask()
    {
        const quint64 question = ++m_asked;
        QMetaObject::invokeMethod(
            this,
            [this, question] {
                refreshGuiCache();
                m_answered.store(question);
            },
            Qt::QueuedConnection);
    }

    void run()
    {
        platform::setCurrentThreadName("p03-watchdog");
        int unanswered = 0;
        bool reported = false;
        ask();
        std::unique_lock lock(m_mutex);
        while (!m_wake.wait_for(lock, std::chrono::milliseconds(m_tick), [this] { return m_stop; })) {
            if (m_answered.load() == m_asked.load()) {
                unanswered = 0;
                reported = false;
                ask();
            } else if (!reported && ++unanswered >= kUnansweredQuestionsForFreeze) {
                reported = true;
                lock.unlock();
                raiseFreeze();
                lock.lock();
            }
        }
    }

    void raiseFreeze();
    static void refreshGuiCache();

    const int m_tick;
    const int m_limitMs;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::atomic<quint64> m_asked{0};
    std::atomic<quint64> m_answered{0};
};

struct ReporterState {
    bool installed = false;
    CrashSettings settings;
    CrashHooks hooks = defaultHooks();
    QString program;
    QStringList arguments;
    CrashBox* openBox = nullptr;
    Watchdog* watchdog = nullptr;
    ThreadId guiThreadId = 0;
};

ReporterState& state()
{
    static ReporterState s;
    return s;
}

std::atomic<quint64> g_mainWindowId{0};

bool onGuiThread()
{
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

QList<QWidget*> programWindows()
{
    QList<QWidget*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = widget->windowType();
        if (widget->isVisible() && !qobject_cast<CrashBox*>(widget) && type != Qt::Popup && type != Qt::ToolTip)
            windows << widget;
    }
    return windows;
}

void Watchdog::refreshGuiCache()
{
    cacheDisplayMode();
    const QList<QWidget*> windows = programWindows();
    g_mainWindowId.store(windows.isEmpty() ? 0 : static_cast<quint64>(windows.first()->winId()));
}

// The arguments a restart passes again: those the program was started with, including the ones Qt
// took out of its own list.
QStringList commandLineArguments()
{
    const QStringList commandLine = platform::commandLine();
    return commandLine.isEmpty() ? QCoreApplication::arguments().mid(1) : commandLine.mid(1);
}

// The program's windows as they are when the box opens, placed as on the screen.
QImage grabProgramWindows()
{
    const QList<QWidget*> windows = programWindows();
    if (windows.isEmpty())
        return {};
    QRect bounds;
    for (QWidget* window : windows)
        bounds |= window->frameGeometry();
    QImage image(bounds.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (QWidget* window : windows)
        painter.drawPixmap(window->geometry().topLeft() - bounds.topLeft(), window->grab());
    return image;
}

struct HelperJob {
    qint64 pid = 0;
    bool freeze = false;
    bool canContinue = true;
    QString program;
    QStringList arguments;
    quint64 windowId = 0;
    qint64 startTicks = 0;
};

QDataStream& operator<<(QDataStream& out, const HelperJob& job)
{
    return out << job.pid << job.freeze << job.canContinue << job.program << job.arguments << job.windowId << job.startTicks;
}

QDataStream& operator>>(QDataStream& in, HelperJob& job)
{
    return in >> job.pid >> job.freeze >> job.canContinue >> job.program >> job.arguments >> job.windowId >> job.startTicks;
}

// Marks the start of what a box process reads on its standard input.
constexpr quint32 kBoxJobMagic = 0x50303342;  // "P03B"

// Hands a report to a helper process that shows the box: the failing thread cannot (it is frozen,
// or it is not the GUI thread). The report travels on the helper's standard input, so nothing is
// written to disk. Returns the helper's process id, 0 when it could not be started.
qint64 startBoxProcess(const QString& report, bool freeze, bool canContinue)
{
    HelperJob job;
    job.pid = QCoreApplication::applicationPid();
    job.freeze = freeze;
    job.canContinue = canContinue;
    job.program = state().program.isEmpty() ? QCoreApplication::applicationFilePath() : state().program;
    job.arguments = state().program.isEmpty() ? commandLineArguments() : state().arguments;
    job.windowId = g_mainWindowId.load();
    job.startTicks = platform::processStartTime(job.pid);
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << kBoxJobMagic << job << report;
    // The option keeps a value ("-": standard input), as programs that read their own command line
    // before the reporter let the reporter's options through with one value each.
    return platform::startDetachedWithInput(QCoreApplication::applicationFilePath(), {kBoxOption, QStringLiteral("-")},
                                            bytes);
}

// What a failing or frozen process handed to the box process. The context's endTarget ends that
// process (only if it is still the same process).
bool readBoxJob(const QByteArray& bytes, CrashBox::Context* context, qint64* windowId)
{
    QDataStream in(bytes);
    quint32 magic = 0;
    HelperJob job;
    QString report;
    in >> magic >> job >> report;
    if (in.status() != QDataStream::Ok || magic != kBoxJobMagic)
        return false;
    const ReporterState& s = state();
    context->report = report;
    context->freeze = job.freeze;
    context->canContinue = job.canContinue;
    context->program = job.program;
    context->arguments = job.arguments;
    context->reportFolder = QFileInfo(job.program).absolutePath();
    context->supportAddress = s.settings.supportAddress;
    context->reportFileName = s.settings.reportFileName;
    context->endTarget = [job] {
        if (job.pid > 0 && platform::processStartTime(job.pid) == job.startTicks)
            platform::killProcess(job.pid);
    };
    *windowId = static_cast<qint64>(job.windowId);
    return true;
}

void waitForProcessEnd(qint64 pid)
{
    while (platform::processExists(pid))
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

void Watchdog::raiseFreeze()
{
    Failure failure;
    failure.freeze = true;
    failure.threadId = state().guiThreadId;
    failure.className = QStringLiteral("(travamento)");
    failure.message = QStringLiteral("A thread principal não respondeu por %1 ms").arg(m_limitMs);
    // Left empty: the frozen thread is asked for its stack along with the others.
    const QString report = buildReport(failure);
    std::fprintf(stderr, "%s: a thread principal não responde há %d ms\n", qPrintable(exeFileName()), m_limitMs);
    startBoxProcess(report, true, true);
}

[[noreturn]] void onTerminate()
{
    static std::atomic_flag entered = ATOMIC_FLAG_INIT;
    if (entered.test_and_set())
        std::abort();
    Failure failure;
    if (std::exception_ptr error = std::current_exception()) {
        failure = failureFromException(error);
    } else {
        failure.threadId = platform::currentThreadId();
        failure.className = QStringLiteral("(término)");
        failure.message = QStringLiteral("o programa foi terminado sem exceção");
        failure.stack = formatFrames(platform::currentFrames());
    }
    std::fprintf(stderr, "%s: %s: %s\n", qPrintable(exeFileName()), qPrintable(failure.className),
                 qPrintable(failure.message));
    // Without the application object there is no executable path to start a box process from.
    if (QCoreApplication::instance())
        waitForProcessEnd(startBoxProcess(buildReport(failure), false, false));
    std::abort();
}

void showBoxHere(const QString& report)
{
    ReporterState& s = state();
    CrashBox::Context context;
    context.report = report;
    context.freeze = false;
    context.canContinue = true;
    // Kept in memory: it is written only if the user mails the report.
    context.screenshot = grabProgramWindows();
    context.program = s.program.isEmpty() ? QCoreApplication::applicationFilePath() : s.program;
    context.arguments = s.program.isEmpty() ? commandLineArguments() : s.arguments;
    context.reportFolder = QFileInfo(context.program).absolutePath();
    context.supportAddress = s.settings.supportAddress;
    context.reportFileName = s.settings.reportFileName;

    CrashBox box(context);
    QGuiApplication::clipboard()->setText(report);
    s.openBox = &box;
    s.hooks.execBox(box);
    s.openBox = nullptr;
}

[[noreturn]] void runBoxProcess()
{
    ReporterState& s = state();
    CrashBox::Context context;
    qint64 windowId = 0;
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly) || !readBoxJob(input.readAll(), &context, &windowId)) {
        std::fprintf(stderr, "%s: relatório de erro não recebido\n", qPrintable(exeFileName()));
        s.hooks.exitProcess(2);
        std::_Exit(2);
    }
    // Kept in memory: it is written only if the user mails the report.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        context.screenshot = screen->grabWindow(static_cast<WId>(windowId)).toImage();
        if (context.screenshot.isNull() && windowId != 0)
            context.screenshot = screen->grabWindow(0).toImage();
    }

    CrashBox box(context);
    QGuiApplication::clipboard()->setText(context.report);
    s.hooks.execBox(box);
    s.hooks.exitProcess(0);
    std::_Exit(0);
}

}  // namespace

void CrashReporter::install(const CrashSettings& settings)
{
    ReporterState& s = state();
    const QStringList args = QCoreApplication::arguments();
    s.settings = settings;
    if (args.contains(kBoxOption))
        runBoxProcess();
    if (s.installed)
        return;
    s.installed = true;
    s.program = QCoreApplication::applicationFilePath();
    s.arguments = commandLineArguments();
    s.guiThreadId = platform::currentThreadId();
    cacheDisplayMode();
    platform::prepare();
    removeStalePrivateFolders();
    std::set_terminate(onTerminate);
    // A freeze is shown by a helper process, which ends this program only if it can tell it apart
    // from a later one with the same id: without that there is nothing to watch for.
    const bool helpers = platform::processStartTime(QCoreApplication::applicationPid()) >= 0;
    if (settings.freezeDetection && settings.freezeLimitMs > 0 && helpers) {
        s.watchdog = new Watchdog(settings.freezeLimitMs, qApp);
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] {
            if (state().watchdog)
                state().watchdog->stop();
        });
        QObject::connect(s.watchdog, &QObject::destroyed, [] { state().watchdog = nullptr; });
    }
}

void CrashReporter::report(std::exception_ptr error)
{
    if (!error || !QCoreApplication::instance())
        return;
    const Failure failure = failureFromException(error);
    std::fprintf(stderr, "%s: %s: %s\n", qPrintable(exeFileName()), qPrintable(failure.className),
                 qPrintable(failure.message));
    const QString text = buildReport(failure);
    if (!onGuiThread() || !qobject_cast<QApplication*>(QCoreApplication::instance())) {
        // Another thread cannot show widgets: a helper process shows the box while this thread waits.
        waitForProcessEnd(startBoxProcess(text, false, true));
        return;
    }
    if (state().openBox) {
        state().openBox->appendReport(text);
        return;
    }
    showBoxHere(text);
}

CrashHooks& CrashReporter::hooks()
{
    return state().hooks;
}

void CrashReporter::resetHooks()
{
    state().hooks = defaultHooks();
}

CrashApplication::CrashApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
}

bool CrashApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        // The handler has ended; the event counts as not handled and the program goes on.
        CrashReporter::report(std::current_exception());
        return false;
    }
}

}  // namespace p03crash
