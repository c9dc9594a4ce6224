#pragma once

// The text of a crash report, the report file it is saved to, and the private folders that hold
// what the user asked to be written for a mail.

#include "crash_platform.h"

#include <QString>

#include <exception>

namespace p03crash {

// Every report starts with this line; the report file is cut only at such lines.
inline constexpr char kReportHeader[] = "======== Relatório de Erros ========";

struct Failure {
    QString className;    // demangled type of the exception, or what stood in for one
    QString message;
    // Formatted frames of the failing thread. Left empty when that thread is not the one making the
    // report (a frozen GUI thread): it is then asked for its stack like the others.
    QString stack;
    // The stack is where the exception was caught, the system having recorded no throw site.
    bool caughtStack = false;
    ThreadId threadId = 0;
    bool freeze = false;
};

// Class, message and throw-site stack of an exception caught on the calling thread; where no throw
// was recorded, the stack of the calling thread, which still holds the callers of what failed.
Failure failureFromException(std::exception_ptr error);

// What can only be read on the GUI thread (screens), kept for reports made on other threads.
QString displayModeText();
void cacheDisplayMode();
QString cachedDisplayMode();

// The whole report, with the stack of every thread of the program; made on the calling thread,
// which waits a bounded time for the others' stacks.
QString buildReport(const Failure& failure);

// Appends `report` followed by an empty line to the file at `path`, dropping the oldest whole
// reports when the file grows past kReportFileLimit, until less than kReportFileKeep remains.
// The newest report is always kept. The file is replaced atomically (temporary file, then rename);
// on failure the old file is untouched and `error` says why.
inline constexpr qint64 kReportFileLimit = 50000;
inline constexpr qint64 kReportFileKeep = 37500;
bool appendReportToFile(const QString& path, const QString& report, QString* error);

// The pure part of the rule above, on the file's bytes.
QByteArray appendAndTrim(const QByteArray& existing, const QByteArray& report);

// A new folder of this process in the temporary folder ("p03-crash-<pid>-XXXXXX"), with a unique
// name and private rights so that nobody can prepare it (or links inside it) beforehand. Empty when
// it cannot be made.
QString makePrivateFolder();
// Removes the private folders of earlier runs that no mail can still need: their process is gone
// and nothing in them has changed for kPrivateFolderKeepSeconds. Those of running processes stay
// whatever their age (a box may still be showing), and so does a recent folder of an ended run: a
// mail client may read the attachment long after the program ended.
inline constexpr qint64 kPrivateFolderKeepSeconds = 24 * 60 * 60;
void removeStalePrivateFolders();

}  // namespace p03crash
