#pragma once

// The text of a crash report and the report file it is saved to.

#include <QString>

#include <exception>

namespace p03crash {

// Every report starts with this line; the report file is cut only at such lines.
inline constexpr char kReportHeader[] = "======== Relatório de Erros ========";

struct Failure {
    QString className;    // demangled type of the exception, or what stood in for one
    QString message;
    QString stack;        // formatted frames of the failing thread
    long threadId = 0;
    bool freeze = false;
};

// Class, message and throw-site stack of an exception caught on the calling thread.
Failure failureFromException(std::exception_ptr error);

// What can only be read on the GUI thread (screens), kept for reports made on other threads.
QString displayModeText();
void cacheDisplayMode();
QString cachedDisplayMode();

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

}  // namespace p03crash
