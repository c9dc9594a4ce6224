#include "pseudo_terminal.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

speed_t speedOf(int baud)
{
    switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B4800;
    }
}

}  // namespace

PseudoTerminal::~PseudoTerminal()
{
    close();
}

bool PseudoTerminal::open(const QString& link, const p03::LineSettings& line, QString& error)
{
    const QFileInfo existing(link);
    if (existing.exists() && !existing.isSymLink()) {
        error = link + ": exists and is no symbolic link; give another place for the link";
        return false;
    }
    m_fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (m_fd < 0 || ::grantpt(m_fd) != 0 || ::unlockpt(m_fd) != 0) {
        error = "cannot make a pseudo-terminal: " + systemError(errno);
        close();
        return false;
    }
    char name[128];
    if (::ptsname_r(m_fd, name, sizeof name) != 0) {
        error = "cannot name the pseudo-terminal: " + systemError(errno);
        close();
        return false;
    }
    ::fcntl(m_fd, F_SETFD, FD_CLOEXEC);
    m_device = QString::fromLocal8Bit(name);

    // The other side's settings are set through this one and stay while it lives.
    termios t{};
    ::tcgetattr(m_fd, &t);
    ::cfmakeraw(&t);
    t.c_cflag &= ~(PARENB | PARODD | CSTOPB | CSIZE);
    t.c_cflag |= CS8 | CLOCAL | CREAD | (line.stopBits == 2 ? CSTOPB : 0);
    ::cfsetispeed(&t, speedOf(line.baudRate));
    ::cfsetospeed(&t, speedOf(line.baudRate));
    ::tcsetattr(m_fd, TCSANOW, &t);

    // Opened and closed once, the other side reports a hang-up for as long as nobody holds it;
    // before its first opening it would not, and frames would queue up for the first reader.
    const int other = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (other >= 0)
        ::close(other);

    // A new link beside the place, then renamed over it: the place never shows no link or a
    // half-made one, and a stale link of an earlier run is replaced.
    const QByteArray target = QFile::encodeName(link);
    const QByteArray temporary = target + ".p03-" + QByteArray::number(::getpid());
    ::unlink(temporary.constData());
    if (::symlink(name, temporary.constData()) != 0 || ::rename(temporary.constData(), target.constData()) != 0) {
        const int why = errno;
        ::unlink(temporary.constData());
        error = link + ": cannot put the link there: " + systemError(why);
        close();
        return false;
    }
    m_link = link;
    return true;
}

void PseudoTerminal::close()
{
    if (!m_link.isEmpty()) {
        // Only our own link: another program may have put its own there meanwhile.
        const QByteArray target = QFile::encodeName(m_link);
        char pointsTo[256];
        const ssize_t n = ::readlink(target.constData(), pointsTo, sizeof pointsTo - 1);
        if (n > 0 && QString::fromLocal8Bit(pointsTo, n) == m_device)
            ::unlink(target.constData());
        m_link.clear();
    }
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool PseudoTerminal::isPeerPresent() const
{
    pollfd p{m_fd, POLLIN, 0};
    return ::poll(&p, 1, 0) >= 0 && (p.revents & POLLHUP) == 0;
}
