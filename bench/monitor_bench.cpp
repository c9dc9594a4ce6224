// The monitor window fed at the line's limit: 115200 baud, 8N1, frames of 18 bytes back to back
// (640 a second), for a given time, on a virtual cable. Measures how long the window's event loop
// takes to answer (an event posted every 10 ms from another thread, the time until it runs), its
// resident memory at the start and the end, whether every frame written was read, and its CPU
// beside that of a plain hex view of the same stream for the same time: xterm running od.
//   monitor_bench [SECONDS] [FOLDER]      (default 60 s)
// With a FOLDER, pictures of the window at the middle of the run go there, as a person sees it at
// that rate: live, its curve paused, and its table and raw bytes scrolled back (that CPU counts).
// Both are shown on an X server of the bench's own (Xvfb, 1280x800), the monitor through Qt's xcb
// platform as on a desktop; without Xvfb the monitor runs offscreen and the plain view is left out.
#include "curve_view.h"
#include "frame_builder.h"
#include "frame_table_model.h"
#include "monitor_window.h"
#include "socat_pair.h"
#include "wait_for.h"

#include <QApplication>
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QEventLoop>
#include <QTest>

#include <QDir>
#include <QProcess>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

long rssKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec)
           + static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// CPU time of a process so far, in seconds (its threads, not its children), from /proc.
double cpuSecondsOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // The fields after the name in parentheses, which may hold spaces: state is the third field,
    // utime and stime the 14th and 15th.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return static_cast<double>(fields[11].toLongLong() + fields[12].toLongLong()) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double threadCpuSeconds()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// An X server of the bench's own on a free display, gone with it.
class Xvfb {
public:
    Xvfb()
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
            const std::string fd = std::to_string(fds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
                     static_cast<char*>(nullptr));
            std::_Exit(127);
        }
        ::close(fds[1]);
        if (pid < 0) {
            ::close(fds[0]);
            return;
        }
        m_pid = pid;
        // It writes its display's number once it takes connections.
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        char c = 0;
        while (::poll(&p, 1, 10000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(fds[0]);
        if (!number.empty())
            m_display = QStringLiteral(":%1").arg(QString::fromStdString(number));
    }
    ~Xvfb()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    bool isUp() const { return !m_display.isEmpty(); }
    QString display() const { return m_display; }
    qint64 pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    QString m_display;
};

// A scale weighing at 640 frames a second: loads on and off, motion while they settle, one frame
// in a hundred with a wrong checksum.
std::string frameAt(long i)
{
    const double t = static_cast<double>(i) / 640;
    const double phase = std::fmod(t, 6.0);
    p03::FrameChoices c;
    c.display = 3;
    c.motion = phase < 1;
    const double kg = phase < 1 ? 15 * phase : 15 + 0.02 * std::sin(t);
    char digits[8];
    std::snprintf(digits, sizeof digits, "%06ld", std::lround(kg * 100));
    c.weight = digits;
    c.checksum = true;
    std::string f = p03::buildFrame(c, p03::Dialect::Standard);
    if (i % 100 == 99)
        f.back() = static_cast<char>(f.back() ^ 0x11);
    return f;
}

// The scale: each frame at its time on the line (18 bytes of 10 bits at 115200 baud), for the
// given time. Returns how many it wrote; `cpu` gets the CPU it took, which is not the window's.
long feed(int fd, int seconds, std::atomic<long>& written, double& cpu)
{
    const auto start = Clock::now();
    long i = 0;
    while (Clock::now() - start < std::chrono::seconds(seconds)) {
        const auto due = start + std::chrono::microseconds(i * 1000000 / 640);
        std::this_thread::sleep_until(due);
        const std::string f = frameAt(i);
        std::size_t put = 0;
        while (put < f.size()) {
            const ssize_t n = ::write(fd, f.data() + put, f.size() - put);
            if (n > 0)
                put += static_cast<std::size_t>(n);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ++i;
        written = i;
    }
    cpu = threadCpuSeconds();
    return i;
}

// The pid of the process `parent` started, once there is one.
qint64 childOf(qint64 parent)
{
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields[1].toLongLong() == parent)
            return pid;
    }
    return 0;
}

struct PlainView {
    double xterm = 0, od = 0, server = 0;  // % of one core
    bool measured = false;
};

// The plain hex view of the same stream: od in an xterm, as a person would watch a line without
// this program. What it costs is xterm's and od's CPU; the X server's is told apart.
PlainView plainHexView(const Xvfb& x, int seconds)
{
    PlainView v;
    SocatPair cable;
    if (!cable.isReady())
        return v;
    QProcess xterm;
    xterm.setStandardOutputFile(QProcess::nullDevice());
    xterm.setStandardErrorFile(QProcess::nullDevice());
    xterm.start(QStringLiteral("xterm"), {QStringLiteral("-e"), QStringLiteral("od"), QStringLiteral("-A"), QStringLiteral("x"),
                                          QStringLiteral("-t"), QStringLiteral("x1z"), QStringLiteral("-v"), cable.b()});
    if (!xterm.waitForStarted(5000))
        return v;
    qint64 od = 0;
    waitFor([&] { return (od = childOf(xterm.processId())) > 0; }, 5000);
    const int fd = ::open(QFile::encodeName(cable.a()).constData(), O_WRONLY | O_NOCTTY);
    if (od > 0 && fd >= 0) {
        QTest::qWait(500);
        const double xterm0 = cpuSecondsOf(xterm.processId()), od0 = cpuSecondsOf(od), server0 = cpuSecondsOf(x.pid());
        const auto start = Clock::now();
        std::atomic<long> written{0};
        double writerCpu = 0;
        feed(fd, seconds, written, writerCpu);
        QTest::qWait(300);  // what is on its way is shown
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        v.xterm = 100 * (cpuSecondsOf(xterm.processId()) - xterm0) / elapsed;
        v.od = 100 * (cpuSecondsOf(od) - od0) / elapsed;
        v.server = 100 * (cpuSecondsOf(x.pid()) - server0) / elapsed;
        v.measured = true;
    }
    if (fd >= 0)
        ::close(fd);
    xterm.terminate();
    if (!xterm.waitForFinished(3000))
        xterm.kill();
    xterm.waitForFinished(3000);
    return v;
}

void savePicture(QWidget& window, const QString& folder, const char* name)
{
    const QString path = QDir(folder).filePath(QString::fromLatin1(name));
    if (window.grab().save(path))
        std::printf("%s\n", qPrintable(path));
    else
        std::fprintf(stderr, "monitor_bench: cannot write %s\n", qPrintable(path));
}

// The window as a person sees it while frames come at this rate: live, its curve paused, and its
// table and raw bytes scrolled back a few pages (the user reading older frames).
void takePictures(monitor::MonitorWindow& window, const QString& folder)
{
    const auto pause = [&] {
        QWidget* b = window.findChild<QWidget*>(QStringLiteral("pauseButton"));
        QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
    };
    savePicture(window, folder, "bench-live.png");
    pause();
    QTimer::singleShot(1500, &window, [&, folder, pause] {
        savePicture(window, folder, "bench-paused.png");
        pause();
        for (const char* name : {"frameTable", "rawView"}) {
            auto* view = window.findChild<QAbstractScrollArea*>(QString::fromLatin1(name));
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->viewport()->rect().center());
            for (int i = 0; i < 10; ++i)
                QTest::keyClick(view, Qt::Key_PageUp);
        }
        QTimer::singleShot(1500, &window, [&, folder] {
            savePicture(window, folder, "bench-scrolled-back.png");
            // Back to the newest, which they follow again.
            QTest::keyClick(window.findChild<QWidget*>(QStringLiteral("frameTable")), Qt::Key_End, Qt::ControlModifier);
            QTest::keyClick(window.findChild<QWidget*>(QStringLiteral("rawView")), Qt::Key_End);
        });
    });
}

// The offscreen platform says at every layout change that it cannot pass size hints on.
QtMessageHandler standardHandler = nullptr;
void quietOffscreen(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.contains(QLatin1String("propagateSizeHints")))
        return;
    if (standardHandler)
        standardHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

}  // namespace

int main(int argc, char* argv[])
{
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    const QString pictures = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    Xvfb x;
    if (x.isUp()) {
        qputenv("DISPLAY", x.display().toLocal8Bit());
        qputenv("QT_QPA_PLATFORM", "xcb");
    } else {
        std::printf("(no Xvfb: the monitor offscreen, and no plain hex view beside it)\n");
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    standardHandler = qInstallMessageHandler(quietOffscreen);
    QApplication app(argc, argv);

    PlainView plain;
    if (x.isUp()) {
        plain = plainHexView(x, seconds);
        if (plain.measured)
            std::printf("plain hex view (xterm running od -A x -t x1z -v) for %d s: xterm %.1f %%, od %.1f %%, together "
                        "%.1f %% of one core; the X server %.1f %%\n",
                        seconds, plain.xterm, plain.od, plain.xterm + plain.od, plain.server);
        else
            std::printf("(the plain hex view could not be started: is xterm installed?)\n");
    }

    QTemporaryDir dir;
    QSettings settings(dir.filePath(QStringLiteral("monitor.ini")), QSettings::IniFormat);
    SocatPair cable;
    if (!cable.isReady()) {
        std::fprintf(stderr, "monitor_bench: %s\n", qPrintable(cable.error()));
        return 1;
    }
    monitor::MonitorWindow window(&settings);
    window.resize(1280, 800);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    auto* baud = window.findChild<QComboBox*>(QStringLiteral("baudCombo"));
    baud->setCurrentIndex(baud->findData(115200));
    auto* line = window.findChild<QComboBox*>(QStringLiteral("lineCombo"));
    line->setCurrentIndex(line->findData(QStringLiteral("8N1")));
    window.setPort(cable.b());
    window.findChild<QPushButton*>(QStringLiteral("connectButton"))->click();
    if (!waitFor([&] { return window.linkState() == monitor::LinkState::Open; })) {
        std::fprintf(stderr, "monitor_bench: the port did not open\n");
        return 1;
    }
    const int fd = ::open(QFile::encodeName(cable.a()).constData(), O_WRONLY | O_NOCTTY);
    if (fd < 0)
        return 1;
    QTest::qWait(500);
    const long rssStart = rssKiB();
    const double cpuStart = cpuSeconds();
    const double serverStart = x.isUp() ? cpuSecondsOf(x.pid()) : 0;

    std::atomic<bool> done{false};
    std::atomic<long> written{0};
    double writerCpu = 0, proberCpu = 0;
    const auto start = Clock::now();
    std::thread writer([&] {
        feed(fd, seconds, written, writerCpu);
        done = true;
    });

    // The event loop's answer time: an event posted every 10 ms, timed until it runs.
    std::mutex lock;
    std::vector<double> latencies;
    std::thread prober([&] {
        while (!done) {
            const auto sent = Clock::now();
            QMetaObject::invokeMethod(&window, [&, sent] {
                const double ms = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
                std::lock_guard<std::mutex> g(lock);
                latencies.push_back(ms);
            }, Qt::QueuedConnection);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        proberCpu = threadCpuSeconds();
    });
    long rssMax = rssStart;
    std::vector<long> rssByMinute;  // at the end of each whole minute
    // The window's own event loop, as in the program (QTest::qWait sleeps between its rounds),
    // until every frame written is in the table, or 10 s after the last one was written.
    QEventLoop running;
    QTimer sampler;
    QElapsedTimer sinceDone;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        rssMax = std::max(rssMax, rssKiB());
        if (Clock::now() - start >= std::chrono::minutes(rssByMinute.size() + 1))
            rssByMinute.push_back(rssKiB());
        if (!done)
            return;
        if (!sinceDone.isValid())
            sinceDone.start();
        if (window.frames()->totalFrames() >= written || sinceDone.elapsed() > 10000)
            running.quit();
    });
    sampler.start(200);
    if (!pictures.isEmpty())
        QTimer::singleShot(seconds * 500, &window, [&] { takePictures(window, pictures); });
    running.exec();
    sampler.stop();
    writer.join();
    prober.join();
    QTimer::singleShot(300, &running, &QEventLoop::quit);  // what was asked for is drawn
    running.exec();
    // The window's threads: the process less the bench's writer and prober.
    const double cpu = cpuSeconds() - cpuStart - writerCpu - proberCpu;
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const double server = x.isUp() ? 100 * (cpuSecondsOf(x.pid()) - serverStart) / elapsed : 0;
    const long rssEnd = rssKiB();
    ::close(fd);

    std::vector<double> l;
    {
        std::lock_guard<std::mutex> g(lock);
        l = latencies;
    }
    std::sort(l.begin(), l.end());
    const auto pct = [&](double p) { return l.empty() ? 0.0 : l[std::min(l.size() - 1, static_cast<std::size_t>(p * static_cast<double>(l.size())))]; };
    std::printf("frames written %ld in %d s (%.0f/s), read %lld (%lld with a wrong checksum), table %d rows\n",
                written.load(), seconds, static_cast<double>(written) / seconds,
                static_cast<long long>(window.frames()->totalFrames()), static_cast<long long>(window.frames()->totalBad()),
                window.frames()->rowCount());
    std::printf("event loop latency over %zu probes: p50 %.1f ms, p99 %.1f ms, max %.1f ms (goal: p99 <= 50 ms)\n",
                l.size(), pct(0.5), pct(0.99), l.empty() ? 0.0 : l.back());
    std::printf("RSS start %ld KiB, end %ld KiB, max %ld KiB; curve: %zu readings kept, %d repaints\n", rssStart,
                rssEnd, rssMax, window.curve()->history().rawCount(), window.curve()->repaints());
    if (rssByMinute.size() > 1) {
        std::printf("RSS after each minute:");
        for (long kib : rssByMinute)
            std::printf(" %ld", kib);
        std::printf(" KiB\n");
    }
    const double share = 100 * cpu / elapsed;
    std::printf("CPU %.1f s in %.1f s (%.1f %% of one core, the reading thread included, the bench's writer and prober "
                "not)%s\n",
                cpu, elapsed, share, x.isUp() ? qPrintable(QStringLiteral("; the X server %1 %").arg(server, 0, 'f', 1)) : "");
    if (plain.measured && plain.xterm + plain.od > 0)
        std::printf("the monitor takes %.2f times the CPU of the plain hex view (goal: at most 2)\n",
                    share / (plain.xterm + plain.od));
    const bool allRead = window.frames()->totalFrames() == written;
    if (!allRead)
        std::printf("NOT every frame was read\n");
    return allRead ? 0 : 1;
}
