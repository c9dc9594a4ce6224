#include "alibi_key.h"

#include "regular_file.h"

#include <QFile>

namespace p03::alibi {

bool readKeyFile(const QString& path, const QString& shownName, QByteArray& key, QString& error)
{
    QFile file;
    QString why;
    if (!openRegularFile(file, path, why)) {
        error = QStringLiteral("cannot read --alibi-key %1: %2").arg(shownName, why);
        return false;
    }
#ifndef _WIN32
    // Windows says who may read a file in its access list, which these bits do not show (Qt gives
    // every reader there): the field guide says to keep the key where only its users can read it.
    if (file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther)) {
        error = QStringLiteral("--alibi-key %1 can be read by other users than its owner: the key is refused (chmod 600 %1)")
                    .arg(shownName);
        return false;
    }
#endif
    // A key, not a document: HMAC takes any length, but a file far longer is not what was meant.
    constexpr qint64 kMostBytes = 4096;
    if (file.size() > kMostBytes) {
        error = QStringLiteral("cannot read --alibi-key %1: longer than a key (%2 bytes at most)").arg(shownName).arg(kMostBytes);
        return false;
    }
    key = file.read(kMostBytes);
    if (key.size() < 16) {
        error = QStringLiteral("--alibi-key %1 holds %2 bytes: a key has 16 at least (openssl rand -hex 32 makes one)")
                    .arg(shownName).arg(key.size());
        return false;
    }
    return true;
}

}  // namespace p03::alibi
