#pragma once

#include <QString>
#include <QStringList>

// The software's identification, as a regulation asks of the software a weight passes through:
// the program's version and the SHA-256 of the files it runs from, so that whoever checks a
// weighing later can tell which build took it, and a user can compare a machine's files with
// the ones released (`p03 --version | tail -n +2 | sha256sum -c`).
namespace p03 {

// This program's own file (known before the application object exists).
QString programFile();

// The SHA-256 of a file, 64 hex digits; empty with why when it cannot be read.
QString fileSha256(const QString& path, QString& error);

// What --version prints: "NAME VERSION", then a line per file in sha256sum's form ("HEX  PATH"),
// or "missing  PATH (why)" for a file that cannot be read.
QString versionText(const QString& program, const QString& version, const QStringList& files);

// The same on one line, for a record to carry: "p03 1.0 p03=sha256:HEX p03-alibi.so=sha256:HEX".
QString identificationLine(const QString& program, const QString& version, const QStringList& files);

}  // namespace p03
