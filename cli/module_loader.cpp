/*
 * Finds p03's modules relative to the running executable and turns a module file into its checked
 * table. loadModule goes from file present to library loaded, entry point answered and version
 * equal; the first step that fails puts one line in error and gives null. Callers cast the
 * returned header to the module's full table, so the version has to match before anything behind
 * the header is read.
 */
#include "module_loader.h"

#include "cli_support.h"
#include "p03_version.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include <cstring>

namespace p03::cli {

namespace {

#ifdef _WIN32
const char kWhereItBelongs[] = "it belongs beside p03.exe, as the installer and the zip put it";
#else
const char kWhereItBelongs[] = "it is installed with p03, from the same package";
#endif

// Qt's text is "Cannot load library PATH: (PATH: reason)" on Linux, "Cannot load library PATH:
// reason" on Windows: the reason alone, the message names the file already.
QString loadFailure(const QLibrary& library, const QString& path)
{
    QString reason = library.errorString();
    const QString native = QDir::toNativeSeparators(path);
    // Both spellings are tried since the text may hold either; where they are equal the second
    // pass finds nothing more. "Cannot load library /a/m.so: (/a/m.so: bad file)" becomes
    // "(/a/m.so: bad file)" here, loses its brackets next, and ends as "bad file". A text of
    // another form passes through with only its white space simplified.
    for (const QString& name : {native, path}) {
        const QString prefix = QStringLiteral("Cannot load library %1: ").arg(name);
        if (reason.startsWith(prefix))
            reason.remove(0, prefix.size());
    }
    if (reason.startsWith('(') && reason.endsWith(')'))
        reason = reason.mid(1, reason.size() - 2);
    for (const QString& name : {native, path}) {
        if (reason.startsWith(name + ": "))
            reason.remove(0, name.size() + 2);
    }
    return reason.simplified();
}

}  // namespace

QString modulePath(const QString& fromP03)
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + '/' + fromP03);
}

QStringList p03Files()
{
    const QStringList files = {QCoreApplication::applicationFilePath(), modulePath(QStringLiteral(P03_PORT_MODULE)),
                         modulePath(QStringLiteral(P03_MQTT_MODULE)), modulePath(QStringLiteral(P03_ALIBI_MODULE)),
                         modulePath(QStringLiteral(P03_HTTP_MODULE))};
    return files;
}

const ModuleHeader* loadModule(const QString& path, const char* entry, const QString& what, QString& error)
{
    const QString shownModule = shownPath(QDir::toNativeSeparators(path));
    // Asked before loading, so that an absent file is reported with the place it belongs instead
    // of the loader's own text.
    if (!QFileInfo::exists(path)) {
        error = QStringLiteral("%1 %2 is missing (%3)").arg(what, shownModule, QString::fromLatin1(kWhereItBelongs));
        return nullptr;
    }
    QLibrary library(path);
    // Never unloaded: objects and threads the module made may outlive the call that made them.
    library.setLoadHints(QLibrary::PreventUnloadHint);
    if (!library.load()) {
        error = QStringLiteral("cannot load %1 %2: %3").arg(what, shownModule, shown(loadFailure(library, path)));
        return nullptr;
    }
    const auto function = reinterpret_cast<ModuleEntry>(library.resolve(entry));
    // An entry that does not resolve is not called; it ends in the same error as a null table or a
    // null version.
    const ModuleHeader* module = function ? function() : nullptr;
    if (!module || !module->version) {
        error = QStringLiteral("%1 is not %2 (it has no %3)").arg(shownModule, what, QString::fromLatin1(entry));
        return nullptr;
    }
    // Compared by content, as the module and p03 each hold their own copy of the text.
    if (std::strcmp(module->version, P03_VERSION) != 0) {
        error = QStringLiteral("%1 %2 is of version %3, p03 of version %4: both must come from one installation")
                    .arg(what, shownModule, shown(QString::fromUtf8(module->version)), QStringLiteral(P03_VERSION));
        return nullptr;
    }
    // The table lies in the module's memory and outlives the local QLibrary because the module
    // stays loaded.
    return module;
}

}  // namespace p03::cli
