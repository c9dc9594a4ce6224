/*
 * Checks what a path is before opening it and, outside Windows, checks the opened descriptor again
 * before handing it to the QFile. Every failure returns false with the error text set; only a
 * refusal for the kind of file also fills notRegular.
 */
#include "regular_file.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace p03 {

namespace {

QString notRegularText(NotRegular kind)
{
    const char* what = "no file";
    switch (kind) {
    case NotRegular::Directory: what = "a directory"; break;
    case NotRegular::Fifo: what = "a FIFO (a named pipe)"; break;
    case NotRegular::CharacterDevice: what = "a character device"; break;
    case NotRegular::BlockDevice: what = "a block device"; break;
    case NotRegular::Socket: what = "a socket"; break;
    case NotRegular::Other: break;
    }
    return QStringLiteral("it is %1, not a regular file").arg(QLatin1String(what));
}

bool refuse(NotRegular kind, QString& error, std::optional<NotRegular>* notRegular)
{
    error = notRegularText(kind);
    if (notRegular)
        *notRegular = kind;
    return false;
}

#ifndef _WIN32
NotRegular kindOf(mode_t mode)
{
    return S_ISDIR(mode)    ? NotRegular::Directory
           : S_ISFIFO(mode) ? NotRegular::Fifo
           : S_ISCHR(mode)  ? NotRegular::CharacterDevice
           : S_ISBLK(mode)  ? NotRegular::BlockDevice
           : S_ISSOCK(mode) ? NotRegular::Socket
                            : NotRegular::Other;
}
#endif

}  // namespace

bool openRegularFile(QFile& file, const QString& path, QString& error, std::optional<NotRegular>* notRegular)
{
    // Clears an earlier call's answer, so an empty value after a failure means an ordinary system
    // error.
    if (notRegular)
        notRegular->reset();
#ifdef _WIN32
    const QFileInfo info(path);
    // A missing path passes this test, and the open below supplies its error text.
    if (info.exists() && !info.isFile())
        return refuse(info.isDir() ? NotRegular::Directory : NotRegular::Other, error, notRegular);
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return false;
    }
    return true;
#else
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file is accepted.
    if (::stat(name.constData(), &st) != 0) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    if (!S_ISREG(st.st_mode))
        return refuse(kindOf(st.st_mode), error, notRegular);
    // O_NONBLOCK lets the open of a FIFO without a writer return at once; O_CLOEXEC keeps the
    // descriptor out of programs started by exec.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // The name may point to something else since the stat, so the descriptor itself is examined.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return refuse(kindOf(st.st_mode), error, notRegular);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // With AutoCloseHandle, closing the QFile also closes the descriptor, so the caller has only
    // the QFile to look after.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        error = file.errorString();
        ::close(fd);
        return false;
    }
    return true;
#endif
}

}  // namespace p03
