/*
 * Finds the running program's own file and turns a list of files into text pairing each with its
 * SHA-256. versionText and identificationLine both hash through fileSha256 and treat an empty
 * result as failure, so one unreadable file is marked missing and the rest are still listed.
 */
#include "identification.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#ifdef _WIN32
#include <windows.h>
#endif

namespace p03 {

QString programFile()
{
    // applicationFilePath needs an application object; before there is one, the system is asked
    // directly.
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
#ifdef _WIN32
    wchar_t path[32768];
    const DWORD size = GetModuleFileNameW(nullptr, path, static_cast<DWORD>(std::size(path)));
    return QDir::fromNativeSeparators(QString::fromWCharArray(path, static_cast<int>(size)));
#else
    // Resolves the kernel's link to the real path of the executable.
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
#endif
}

QString fileSha256(const QString& path, QString& error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return {};
    }
    QCryptographicHash sha(QCryptographicHash::Sha256);
    // Reads the open file to its end through the device, without loading it whole into memory.
    if (!sha.addData(&file)) {
        error = file.errorString();
        return {};
    }
    return QString::fromLatin1(sha.result().toHex());
}

QString versionText(const QString& program, const QString& version, const QStringList& files)
{
    QString text = QStringLiteral("%1 %2\n").arg(program, version);
    for (const QString& path : files) {
        QString error;
        const QString hash = fileSha256(path, error);
        const QString shown = QDir::toNativeSeparators(QDir::cleanPath(path));
        // An empty file still has a 64-digit hash, so an empty string here can only mean a failed
        // read.
        text += hash.isEmpty() ? QStringLiteral("missing  %1 (%2)\n").arg(shown, error) : QStringLiteral("%1  %2\n").arg(hash, shown);
    }
    return text;
}

QString identificationLine(const QString& program, const QString& version, const QStringList& files)
{
    QString line = QStringLiteral("%1 %2").arg(program, version);
    for (const QString& path : files) {
        QString error;
        const QString hash = fileSha256(path, error);
        // Gives the bare file name, not the path, and drops the error's wording to keep the record
        // short.
        line += QStringLiteral(" %1=%2").arg(QFileInfo(path).fileName(),
                                            hash.isEmpty() ? QStringLiteral("missing") : QStringLiteral("sha256:") + hash);
    }
    return line;
}

}  // namespace p03
