// The monitor window fed at the line's limit: 115200 baud, 8N1, frames of 18 bytes back to back
// (640 a second), for a given time, on a virtual cable. Measures how long the window's event loop
// takes to answer (an event posted every 10 ms from another thread, the time until it runs), its
// resident memory at the start and the end, and whether every frame written was read.
//   monitor_bench [SECONDS]      (default 60; offscreen)
#include "curve_view.h"
#include "frame_builder.h"
#include "frame_table_model.h"
#include "monitor_window.h"
#include "socat_pair.h"
#include "wait_for.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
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
    qputenv("QT_QPA_PLATFORM", "offscreen");
    standardHandler = qInstallMessageHandler(quietOffscreen);
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;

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

    // The scale: each frame at its time on the line (18 bytes of 10 bits at 115200 baud).
    std::atomic<bool> done{false};
    std::atomic<long> written{0};
    const auto start = Clock::now();
    std::thread writer([&] {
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
    });
    long rssMax = rssStart;
    std::vector<long> rssByMinute;  // at the end of each whole minute
    while (!done) {
        QTest::qWait(200);
        rssMax = std::max(rssMax, rssKiB());
        if (Clock::now() - start >= std::chrono::minutes(rssByMinute.size() + 1))
            rssByMinute.push_back(rssKiB());
    }
    writer.join();
    prober.join();
    waitFor([&] { return window.frames()->totalFrames() >= written; }, 10000);
    QTest::qWait(300);
    const double cpu = cpuSeconds() - cpuStart;
    const long rssEnd = rssKiB();
    ::close(fd);

    std::vector<double> l;
    {
        std::lock_guard<std::mutex> g(lock);
        l = latencies;
    }
    std::sort(l.begin(), l.end());
    const auto pct = [&](double p) { return l.empty() ? 0.0 : l[std::min(l.size() - 1, static_cast<std::size_t>(p * static_cast<double>(l.size())))]; };
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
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
    std::printf("CPU %.1f s in %.1f s (%.0f %% of one core)\n", cpu, elapsed, 100 * cpu / elapsed);
    const bool allRead = window.frames()->totalFrames() == written;
    if (!allRead)
        std::printf("NOT every frame was read\n");
    return allRead ? 0 : 1;
}
