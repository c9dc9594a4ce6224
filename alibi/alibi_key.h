#pragma once

#include <QByteArray>
#include <QString>

// The key of a keyed chain (--alibi-key FILE): the file's bytes, whole, as they are (a trailing
// newline is part of the key). A secret: refused when users other than its owner can read the
// file, as the broker's password is. `openssl rand -hex 32 > FILE; chmod 600 FILE` makes one.
namespace p03::alibi {

// False, with why in error (a sentence that names the file as shown), when it cannot be used.
bool readKeyFile(const QString& path, const QString& shownName, QByteArray& key, QString& error);

}  // namespace p03::alibi
