// The crash reporter where the system has no file of its own: what Qt, Boost and the standard
// library give everywhere. A report holds the failing thread's stack as it is where the exception
// was caught (no throw is recorded) and no other thread's; there is no helper process, so no
// freeze watch and no box for a failure off the GUI thread; a mail goes to the desktop's mail
// client as a mailto address, without its attachment. Everything it cannot tell it says so, or
// answers in the way that removes nothing and ends nothing.

#include "crash_platform.h"

#include <boost/core/demangle.hpp>
#include <boost/stacktrace/frame.hpp>
#include <boost/stacktrace/safe_dump_to.hpp>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QSysInfo>
#include <QThread>
#include <QUrl>

#include <chrono>

namespace {

constexpr std::size_t kMaxFrames = 64;

// The program's start as near as portable code sees it: when this file's statics are made.
const auto g_loaded = std::chrono::steady_clock::now();

QString percentEncoded(const QString& text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

}  // namespace

namespace p03crash::platform {

void prepare()
{
}

Frames throwSiteFrames(const void* /*exceptionObject*/)
{
    return {};
}

Frames currentFrames()
{
    void* frames[kMaxFrames + 1];
    const std::size_t count = boost::stacktrace::safe_dump_to(1, frames, sizeof frames);
    return Frames(frames, frames + count);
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

QString demangledName(const char* mangled)
{
    return QString::fromStdString(boost::core::demangle(mangled));
}

QString currentExceptionTypeName()
{
    return {};
}

ThreadId currentThreadId()
{
    return static_cast<ThreadId>(reinterpret_cast<quintptr>(QThread::currentThreadId()));
}

QString threadName(ThreadId id)
{
    const QString name = id == currentThreadId() ? QThread::currentThread()->objectName() : QString();
    return name.isEmpty() ? QStringLiteral("?") : name;
}

void setCurrentThreadName(const char* name)
{
    QThread::currentThread()->setObjectName(QString::fromUtf8(name));
}

std::vector<ThreadStack> otherThreadStacks(int /*waitMs*/)
{
    return {};
}

QStringList commandLine()
{
    return QCoreApplication::instance() ? QCoreApplication::arguments() : QStringList();
}

qint64 processStartTime(qint64 /*pid*/)
{
    return -1;
}

bool processExists(qint64 pid)
{
    return pid > 0 && pid == QCoreApplication::applicationPid();
}

qint64 startDetachedWithInput(const QString& /*program*/, const QStringList& /*arguments*/,
                              const QByteArray& /*input*/)
{
    return 0;
}

void killProcess(qint64 /*pid*/)
{
}

bool isOwnFolder(const QString& /*path*/)
{
    return false;
}

SystemFacts systemFacts()
{
    SystemFacts facts;
    facts.userName = qEnvironmentVariable("USER", qEnvironmentVariable("USERNAME", QStringLiteral("?")));
    facts.systemUpSeconds = -1;
    facts.programUpSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - g_loaded).count();
    facts.processor = QStringLiteral("? (%1)").arg(QSysInfo::currentCpuArchitecture());
    facts.memoryTotal = facts.memoryAvailable = facts.programMemory = QStringLiteral("?");
    return facts;
}

bool sendMail(QWidget* /*parent*/, const MailMessage& mail)
{
    // A mailto address carries no attachment: the body says where the picture is, for the user to
    // attach it.
    QString body = mail.body;
    if (!mail.attachment.isEmpty())
        body += QStringLiteral("\nImagem da tela para anexar: %1\n").arg(mail.attachment);
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(mail.to);
    url.setQuery(QStringLiteral("subject=%1&body=%2").arg(percentEncoded(mail.subject), percentEncoded(body)),
                 QUrl::StrictMode);
    return QDesktopServices::openUrl(url);
}

}  // namespace p03crash::platform
