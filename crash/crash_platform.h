#pragma once

// What the crash reporter needs from the operating system, and nothing else of it: every other file
// of this folder is portable. Each system has its own implementation file (crash_platform_linux.cpp);
// crash_platform_portable.cpp stands in where a system has none, and answers what it cannot find
// out as the comments below say.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

class QWidget;

namespace p03crash {

using Frames = std::vector<void*>;
using ThreadId = qint64;

// A mail handed to the desktop's mail client; the user sends it from there.
struct MailMessage {
    QString to;
    QString subject;
    QString body;
    QString attachment;  // a file path, or empty
};

namespace platform {

// ---- stacks ----

// Starts recording the stack of every throw in this program (the throw site, which is what a report
// must show), and prepares the threads to be asked for their stacks. Safe to call more than once.
void prepare();

// The frames recorded when `exceptionObject` was thrown on this thread, or those of the latest throw
// on this thread when that object is not among the recent ones. Empty when nothing was recorded, as
// on a system that records no throw.
Frames throwSiteFrames(const void* exceptionObject);
Frames currentFrames();

QString demangledName(const char* mangled);

// What a report says of one frame: its function, and its source file and line where known, else
// the module it is in where the system tells (an empty function when nothing is known).
struct FrameText {
    QString function;
    QString file;
    int line = 0;
    QString module;
};
FrameText describeFrame(void* address);
// The type of the exception being handled on this thread, for exceptions that are not std::exception.
QString currentExceptionTypeName();

// ---- threads ----

ThreadId currentThreadId();
QString threadName(ThreadId id);
void setCurrentThreadName(const char* name);

struct ThreadStack {
    ThreadId id = 0;
    QString name;
    QString state;          // the system's word for what the thread was doing when it was listed
    bool answered = false;  // false: the thread did not give its stack in time, or had ended
    Frames frames;
};

// Every thread of this program but the calling one, each asked for its stack at the same time. Waits
// at most about `waitMs` in all; a thread that has not answered by then is listed unanswered and left
// running. The threads are interrupted only for as long as it takes to note their frame addresses.
// None on a system that cannot ask a thread.
std::vector<ThreadStack> otherThreadStacks(int waitMs);

// ---- processes ----

// This program's command line as it was started (Qt takes some options out of its own list).
QStringList commandLine();
// When a process started, in the system's own units: with the id, it tells that process apart from
// a later one that was given the same id. -1 when there is no such process, or the system cannot
// tell: then no helper process is started, since it could not end the right program.
qint64 processStartTime(qint64 pid);
bool processExists(qint64 pid);
// Starts a program that outlives this one (restart is not this: it ends the caller) and gives it
// `input` on its standard input, through no file. Returns its process id, 0 when it could not be
// started or did not take its input within a few seconds (always, on a system that starts none).
qint64 startDetachedWithInput(const QString& program, const QStringList& arguments, const QByteArray& input);
void killProcess(qint64 pid);
// True for a real folder (not a link) that belongs to the user running this program; false when
// the system cannot tell, so that nothing is removed.
bool isOwnFolder(const QString& path);

// ---- facts for the report ----

struct SystemFacts {
    QString userName;
    double systemUpSeconds = 0;  // below 0: not known
    double programUpSeconds = 0;
    QString processor;
    QString memoryTotal, memoryAvailable, programMemory;
};
SystemFacts systemFacts();

// ---- mail ----

// Hands the mail to the desktop's mail client and waits until it has taken it (the calling window
// keeps painting meanwhile); false when there is no client or it refused.
bool sendMail(QWidget* parent, const MailMessage& mail);

}  // namespace platform
}  // namespace p03crash
