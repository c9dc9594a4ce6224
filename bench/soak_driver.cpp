// Soak on a virtual cable: random bytes mixed with valid frames, written into one end as fast as
// the pty takes them, while the reader runs on the other end.
//
//   soak_driver kestavo SECONDS A B        the reader's window, in this process (offscreen)
//   soak_driver listen SECONDS A B P03     `p03 listen --json` as a process
//
// A and B are the two ends of a socat pair; the writer writes into A. Every valid frame carries a
// sequence number in its weight and tare and is followed by an STX; each decoded batch that
// carries one is checked against the same frame decoded on its own. Prints the figures as
// "name: value" lines and exits 1 when a check failed.
#include "CommPortDriver.h"
#include "batch_output.h"
#include "form1.h"
#include "message_box.h"
#include "p03_encoder.h"
#include "receive_logic.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QThread>
#include <QTimer>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <deque>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <unordered_map>

namespace {

using Clock = std::chrono::steady_clock;

long rssKiB(const QString& statusFile = QStringLiteral("/proc/self/status"))
{
    QFile f(statusFile);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// utime + stime of a process in seconds.
double cpuSeconds(const QString& statFile)
{
    QFile f(statFile);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = f.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}

// What the checker expects: the frames written cleanly, in order, keyed by weight and tare.
struct Expected {
    std::uint64_t seq;
    std::string payload;  // the 15 characters after STX
};

class Ledger {
public:
    void add(Expected e)
    {
        std::lock_guard lock(m_mutex);
        m_bySeq.push_back(std::move(e));
    }

    // A decoded batch with weight+tare `key`: true when it belongs to a written frame, and then
    // `out` is that frame; frames written before it that were never seen are counted missed.
    bool take(const std::string& key, Expected& out)
    {
        std::lock_guard lock(m_mutex);
        for (std::size_t i = 0; i < m_bySeq.size(); ++i) {
            if (m_bySeq[i].payload.compare(3, 12, key) == 0) {
                missed += i;
                out = std::move(m_bySeq[i]);
                m_bySeq.erase(m_bySeq.begin(), m_bySeq.begin() + static_cast<long>(i) + 1);
                return true;
            }
            if (i > 64)
                break;  // not among the next frames in flight: not one of ours
        }
        return false;
    }
    std::size_t pending()
    {
        std::lock_guard lock(m_mutex);
        return m_bySeq.size();
    }
    std::uint64_t missed = 0;

private:
    std::mutex m_mutex;
    std::deque<Expected> m_bySeq;
};

// Writes into the scale's end as fast as it is taken: garbage (random bytes, pieces of frames,
// STX followed by junk) and valid frames, each valid frame followed by an STX.
class Writer {
public:
    Writer(const QString& device, Ledger& ledger)
        : m_ledger(ledger)
    {
        m_fd = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (m_fd >= 0) {
            termios t{};
            ::tcgetattr(m_fd, &t);
            ::cfmakeraw(&t);
            ::tcsetattr(m_fd, TCSANOW, &t);
        }
    }
    ~Writer()
    {
        stop();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isOpen() const { return m_fd >= 0; }
    void start() { m_thread = std::thread([this] { run(); }); }
    // Ends the writing after the chunk in hand; the reader must go on reading until join().
    void requestStop() { m_stop = true; }
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }

    std::atomic<std::uint64_t> bytes{0}, frames{0}, garbageBytes{0};

private:
    void run()
    {
        std::mt19937_64 rng(20261215);
        std::uint64_t seq = 0;
        bool afterFrame = false;
        std::string chunk;
        while (!m_stop) {
            chunk.clear();
            std::vector<Expected> written;
            while (chunk.size() < 4096) {
                if (rng() % 2 == 0) {
                    Expected e{seq, {}};
                    std::string frame = makeFrame(rng, seq++);
                    e.payload = frame.substr(1, 15);
                    chunk += frame;
                    written.push_back(std::move(e));
                    afterFrame = true;
                } else {
                    std::string junk = makeGarbage(rng);
                    if (afterFrame)
                        junk.insert(junk.begin(), '\x02');
                    garbageBytes += junk.size();
                    chunk += junk;
                    afterFrame = false;
                }
            }
            // The last frame of a chunk is followed by the next chunk: it begins with STX too.
            for (auto& e : written)
                m_ledger.add(std::move(e));
            if (!writeAll(chunk))
                return;
            frames += written.size();
        }
        writeAll(std::string(1, '\x02'));  // the last frame is followed by an STX as well
    }

    // As fast as the pty takes it; gives up only when asked to stop and nothing moves for 2 s.
    bool writeAll(const std::string& data)
    {
        std::size_t done = 0;
        auto lastProgress = Clock::now();
        while (done < data.size()) {
            const ssize_t n = ::write(m_fd, data.data() + done, data.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                bytes += static_cast<std::uint64_t>(n);
                lastProgress = Clock::now();
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                return false;
            if (m_stop && Clock::now() - lastProgress > std::chrono::seconds(2))
                return false;
            pollfd p{m_fd, POLLOUT, 0};
            ::poll(&p, 1, 100);
        }
        return true;
    }

    static std::string makeFrame(std::mt19937_64& rng, std::uint64_t seq)
    {
        const auto bit = [&] { return rng() % 2 == 0; };
        const std::uint8_t swa = p03::Monta_SWA(rng() % 6, rng() % 3, bit());
        const std::uint8_t swb = p03::Monta_SWB(bit(), bit(), bit(), bit(), bit(), bit());
        const std::uint8_t swc = p03::Monta_SWC(bit(), bit(), bit());
        char weight[8], tare[8];
        std::snprintf(weight, sizeof weight, "%06llu", static_cast<unsigned long long>(seq % 1000000));
        std::snprintf(tare, sizeof tare, "%06llu", static_cast<unsigned long long>(seq / 1000000 % 1000000));
        std::string frame;
        p03::Monta_String(swa, swb, swc, weight, tare, bit(), frame);
        return frame;
    }

    static std::string makeGarbage(std::mt19937_64& rng)
    {
        std::string g;
        switch (rng() % 4) {
        case 0:  // random bytes, any value
            for (int n = 1 + static_cast<int>(rng() % 80); n > 0; --n)
                g.push_back(static_cast<char>(rng() & 0xFF));
            break;
        case 1:  // the start of a frame, cut off
            g = "\x02\x2c\x31\x60";
            for (int n = static_cast<int>(rng() % 11); n > 0; --n)
                g.push_back(static_cast<char>('0' + rng() % 10));
            break;
        case 2:  // an STX followed by enough junk to make a batch that cannot be read
            g.push_back('\x02');
            for (int n = 15 + static_cast<int>(rng() % 20); n > 0; --n)
                g.push_back(static_cast<char>(0x20 + rng() % 0x5F));
            break;
        default:  // framing and removed codes only
            for (int n = 1 + static_cast<int>(rng() % 10); n > 0; --n)
                g.push_back("\x00\x02\x0a\x0d\x11"[rng() % 5]);
            break;
        }
        return g;
    }

    Ledger& m_ledger;
    int m_fd = -1;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
};

struct Counts {
    std::uint64_t right = 0, wrong = 0, otherBatches = 0;
};

void report(const char* name, double value, const char* format = "%.0f")
{
    std::printf("%s: ", name);
    std::printf(format, value);
    std::printf("\n");
}

// ---- the reader's window ----

int soakKestavo(int seconds, const QString& a, const QString& b)
{
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    Ledger ledger;
    Counts counts;
    p03::ReceiveLogic shadow(",");
    std::string shownListing;  // what RichEdited should show now
    std::uint64_t paneMismatches = 0, deliveries = 0;

    int boxesOpen = 0, maxBoxesOpen = 0;
    std::uint64_t boxes = 0;
    TForm1 form;
    // The error box stays open for a second, as if the user read it, then OK is pressed.
    QPointer<QMessageBox> currentBox;
    QElapsedTimer boxShownFor;
    QTimer user;
    user.setInterval(10);
    QObject::connect(&user, &QTimer::timeout, [&] {
        boxesOpen = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            boxesOpen += qobject_cast<QMessageBox*>(w) && w->isVisible();
        maxBoxesOpen = std::max(maxBoxesOpen, boxesOpen);
        QMessageBox* box = form.failureBox()->box();
        if (!box) {
            return;
        } else if (box != currentBox) {
            currentBox = box;
            ++boxes;
            boxShownFor.start();
        } else if (boxShownFor.elapsed() >= 1000) {
            box->button(QMessageBox::Ok)->click();
        }
    });
    user.start();

    form.cpDrv->setPortName(b);
    // The checker sees every delivery before the window does, and looks at the panes after the
    // window is done.
    QObject::disconnect(form.cpDrv, &CommPortDriver::ReceiveData, &form, &TForm1::cpDrvReceiveData);
    QObject::connect(form.cpDrv, &CommPortDriver::ReceiveData, &form, [&](const char* p, quint32 n) {
        ++deliveries;
        if (qEnvironmentVariableIsSet("SOAK_TRACE"))
            std::fprintf(stderr, "delivery %llu: %u bytes at %lld ms, boxes open %d\n",
                         static_cast<unsigned long long>(deliveries), n,
                         static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count() % 100000), boxesOpen);
        shadow.receive(p, n, [&](const p03::DecodedBatch& batch) {
            shownListing = batch.listing();
            Expected e;
            if (batch.Peso.size() == 6 && batch.Tara.size() == 6 && ledger.take(batch.Peso + batch.Tara, e)) {
                p03::DecodedBatch alone;
                p03::decodeBatch(e.payload, ",", alone);
                const bool right = batch.received.compare(0, 15, e.payload) == 0 && batch.listing() == alone.listing()
                                   && !batch.error;
                ++(right ? counts.right : counts.wrong);
            } else {
                ++counts.otherBatches;
            }
        });
    });
    QObject::connect(form.cpDrv, &CommPortDriver::ReceiveData, &form, &TForm1::cpDrvReceiveData);
    QObject::connect(form.cpDrv, &CommPortDriver::ReceiveData, &form, [&](const char*, quint32) {
        // A pane's plain text has a blank where a garbage batch had a no-break space (0xA0).
        QString expected = QString::fromStdString(shownListing);
        expected.replace(QChar::Nbsp, QLatin1Char(' '));
        const QString shown = form.RichEdited->toPlainText();
        if (shown != expected && ++paneMismatches <= 3)
            std::fprintf(stderr, "soak: the pane shows\n%s\ninstead of\n%s\n", qPrintable(shown), qPrintable(expected));
    });
    form.show();
    form.BitBtn1->click();
    if (!form.cpDrv->IsPortOpen()) {
        std::fprintf(stderr, "soak: cannot open %s: %s\n", qPrintable(b), qPrintable(form.cpDrv->errorString()));
        return 2;
    }

    // A click on another tab and back, posted every second from another thread; its latency is
    // the time until the tab bar has handled the second one.
    QTabBar* tabs = form.PageControl1->tabBar();
    const QPoint other = tabs->tabRect(1).center();
    const QPoint home = tabs->tabRect(0).center();
    const QPoint otherGlobal = tabs->mapToGlobal(other);
    const QPoint homeGlobal = tabs->mapToGlobal(home);
    const QPointingDevice* mouse = QPointingDevice::primaryPointingDevice();
    std::atomic<std::int64_t> postedAt{0};
    std::atomic<std::int64_t> maxLatencyUs{0};
    std::atomic<std::uint64_t> clicks{0}, slowClicks{0};
    QObject::connect(tabs, &QTabBar::currentChanged, tabs, [&](int index) {
        if (index != 0 || postedAt == 0)
            return;
        const std::int64_t now = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
        const std::int64_t latency = now - postedAt.exchange(0);
        maxLatencyUs = std::max<std::int64_t>(maxLatencyUs, latency);
        ++clicks;
        if (latency > 1000000)
            ++slowClicks;
    });
    std::atomic<bool> clicking{true};
    std::thread clicker([&] {
        const auto click = [&](QEvent::Type type, const QPoint& at, const QPoint& global) {
            QCoreApplication::postEvent(tabs, new QMouseEvent(type, at, global, Qt::LeftButton,
                                                              type == QEvent::MouseButtonPress ? Qt::LeftButton
                                                                                               : Qt::NoButton,
                                                              Qt::NoModifier, mouse));
        };
        while (clicking) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            if (postedAt != 0) {
                ++slowClicks;  // the last one was never handled within the second
                continue;
            }
            postedAt = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
            click(QEvent::MouseButtonPress, other, otherGlobal);
            click(QEvent::MouseButtonRelease, other, otherGlobal);
            click(QEvent::MouseButtonPress, home, homeGlobal);
            click(QEvent::MouseButtonRelease, home, homeGlobal);
        }
    });

    Writer writer(a, ledger);
    if (!writer.isOpen()) {
        std::fprintf(stderr, "soak: cannot open %s\n", qPrintable(a));
        return 2;
    }
    QThread::msleep(200);
    QCoreApplication::processEvents();
    const long rssStart = rssKiB();
    long rssAfterMinute = -1, rssMax = rssStart;
    writer.start();
    QElapsedTimer elapsed;
    elapsed.start();
    bool portOpenAtEnd = false;
    QTimer sample;
    QObject::connect(&sample, &QTimer::timeout, [&] {
        const long rss = rssKiB();
        rssMax = std::max(rssMax, rss);
        if (rssAfterMinute < 0 && elapsed.elapsed() >= 60000)
            rssAfterMinute = rss;
        if (elapsed.elapsed() / 1000 % 60 == 0)
            std::fprintf(stderr, "soak: %llds, %llu frames written, %llu right, rss %ld KiB\n",
                         static_cast<long long>(elapsed.elapsed() / 1000),
                         static_cast<unsigned long long>(writer.frames.load()),
                         static_cast<unsigned long long>(counts.right), rss);
    });
    sample.start(1000);
    QTimer::singleShot(seconds * 1000, [&] {
        writer.requestStop();
        // What is still on its way is read before the end.
        QTimer::singleShot(3000, [&] { portOpenAtEnd = form.cpDrv->IsPortOpen(); QCoreApplication::exit(0); });
    });
    QCoreApplication::exec();
    writer.stop();
    clicking = false;
    clicker.join();
    const long rssEnd = rssKiB();
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const double cpu = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec
                       + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    const bool portOpen = portOpenAtEnd;
    form.BitBtn2->click();

    const std::uint64_t missed = ledger.missed + ledger.pending();
    report("seconds", seconds);
    report("bytes written", static_cast<double>(writer.bytes));
    report("garbage bytes written", static_cast<double>(writer.garbageBytes));
    report("frames written", static_cast<double>(writer.frames));
    report("frames decoded right", static_cast<double>(counts.right));
    report("frames decoded wrong", static_cast<double>(counts.wrong));
    report("frames missed", static_cast<double>(missed));
    report("other batches", static_cast<double>(counts.otherBatches));
    report("deliveries", static_cast<double>(deliveries));
    report("pane mismatches", static_cast<double>(paneMismatches));
    report("error boxes shown", static_cast<double>(boxes));
    report("max boxes open at once", maxBoxesOpen);
    report("clicks handled", static_cast<double>(clicks));
    report("clicks slower than 1 s", static_cast<double>(slowClicks));
    report("max click latency ms", maxLatencyUs / 1000.0, "%.1f");
    report("rss start KiB", rssStart);
    report("rss after 1 min KiB", rssAfterMinute);
    report("rss end KiB", rssEnd);
    report("rss max KiB", rssMax);
    report("cpu seconds (window + writer thread)", cpu, "%.1f");
    report("port open at the end", portOpen);
    if (!portOpen)
        std::printf("port error: %s\n", qPrintable(form.cpDrv->errorString()));
    const bool ok = counts.wrong == 0 && missed == 0 && paneMismatches == 0 && maxBoxesOpen <= 1 && slowClicks == 0
                    && portOpen && counts.right > 0;
    std::printf("result: %s\n", ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
}

// ---- p03 listen ----

// The value of a JSON text field in one of p03's lines (the fields checked hold no escapes).
std::string field(const std::string& line, const char* name)
{
    const std::string key = std::string("\"") + name + "\":\"";
    const std::size_t at = line.find(key);
    if (at == std::string::npos)
        return {};
    const std::size_t from = at + key.size();
    const std::size_t to = line.find('"', from);
    return to == std::string::npos ? std::string() : line.substr(from, to - from);
}

int soakListen(int seconds, const QString& a, const QString& b, const QString& p03)
{
    Ledger ledger;
    Counts counts;
    QProcess listen;
    listen.setProcessChannelMode(QProcess::SeparateChannels);
    listen.start(p03, {"listen", "--port", b, "--json", "--decimal", ","});
    if (!listen.waitForStarted(10000))
        return 2;
    const QString pid = QString::number(listen.processId());
    const QString target = QFileInfo(b).canonicalFilePath();
    const auto holds = [&] {
        const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
        for (const QString& name : fds.entryList(QDir::Files | QDir::System))
            if (QFileInfo(fds.filePath(name)).symLinkTarget() == target)
                return true;
        return false;
    };
    for (int i = 0; i < 200 && !holds(); ++i)
        QThread::msleep(50);
    if (!holds()) {
        std::fprintf(stderr, "soak: p03 listen did not open %s: %s\n", qPrintable(b),
                     listen.readAllStandardError().constData());
        return 2;
    }
    const QString status = QStringLiteral("/proc/%1/status").arg(pid);
    const QString stat = QStringLiteral("/proc/%1/stat").arg(pid);

    std::uint64_t lines = 0;
    std::string pendingLine;
    QObject::connect(&listen, &QProcess::readyReadStandardOutput, [&] {
        const QByteArray data = listen.readAllStandardOutput();
        pendingLine.append(data.constData(), static_cast<std::size_t>(data.size()));
        std::size_t start = 0, end;
        while ((end = pendingLine.find('\n', start)) != std::string::npos) {
            const std::string line = pendingLine.substr(start, end - start);
            start = end + 1;
            ++lines;
            Expected e;
            const std::string weight = field(line, "weight"), tare = field(line, "tare");
            if (weight.size() == 6 && tare.size() == 6 && ledger.take(weight + tare, e)) {
                p03::DecodedBatch alone;
                p03::decodeBatch(e.payload, ",", alone);
                std::string expected = p03::formatBatchJson(alone);
                expected.pop_back();  // its newline
                // The received text may go on past the payload; everything after it must match.
                const std::size_t tail = expected.find(",\"swa\":");
                const std::size_t lineTail = line.find(",\"swa\":");
                const std::string receivedStart = expected.substr(0, tail - 1);  // without the closing quote
                const bool right = lineTail != std::string::npos && line.compare(0, receivedStart.size(), receivedStart) == 0
                                   && line.compare(lineTail, std::string::npos, expected, tail) == 0;
                ++(right ? counts.right : counts.wrong);
            } else {
                ++counts.otherBatches;
            }
        }
        pendingLine.erase(0, start);
    });

    // listen says every batch that failed on standard error too: those lines are counted, the rest kept.
    std::uint64_t failedLines = 0;
    std::string pendingErr, otherErr;
    const auto takeErr = [&] {
        const QByteArray data = listen.readAllStandardError();
        pendingErr.append(data.constData(), static_cast<std::size_t>(data.size()));
        std::size_t start = 0, end;
        while ((end = pendingErr.find('\n', start)) != std::string::npos) {
            const std::string line = pendingErr.substr(start, end - start + 1);
            start = end + 1;
            if (line.find("is not a valid floating point value") != std::string::npos)
                ++failedLines;
            else
                otherErr += line;
        }
        pendingErr.erase(0, start);
    };
    QObject::connect(&listen, &QProcess::readyReadStandardError, takeErr);

    Writer writer(a, ledger);
    if (!writer.isOpen())
        return 2;
    const long rssStart = rssKiB(status);
    long rssAfterMinute = -1, rssMax = rssStart;
    const double cpuStart = cpuSeconds(stat);
    writer.start();
    QElapsedTimer elapsed;
    elapsed.start();
    QTimer sample;
    QObject::connect(&sample, &QTimer::timeout, [&] {
        const long rss = rssKiB(status);
        rssMax = std::max(rssMax, rss);
        if (rssAfterMinute < 0 && elapsed.elapsed() >= 60000)
            rssAfterMinute = rss;
        if (elapsed.elapsed() / 1000 % 60 == 0)
            std::fprintf(stderr, "soak: %llds, %llu frames written, %llu right, p03 rss %ld KiB\n",
                         static_cast<long long>(elapsed.elapsed() / 1000),
                         static_cast<unsigned long long>(writer.frames.load()),
                         static_cast<unsigned long long>(counts.right), rss);
    });
    sample.start(1000);
    double cpuEnd = 0;
    long rssEnd = 0;
    qint64 quitMs = -1;
    QTimer::singleShot(seconds * 1000, [&] {
        cpuEnd = cpuSeconds(stat);
        writer.requestStop();
        QTimer::singleShot(3000, [&] {
            rssEnd = rssKiB(status);
            QElapsedTimer t;
            t.start();
            ::kill(static_cast<pid_t>(listen.processId()), SIGINT);
            listen.waitForFinished(10000);
            quitMs = listen.state() == QProcess::NotRunning ? t.elapsed() : -1;
            QCoreApplication::exit(0);
        });
    });
    QCoreApplication::exec();
    writer.stop();
    if (listen.state() != QProcess::NotRunning) {
        listen.kill();
        listen.waitForFinished();
    }
    takeErr();
    const std::string err = otherErr + pendingErr;

    const std::uint64_t missed = ledger.missed + ledger.pending();
    report("seconds", seconds);
    report("bytes written", static_cast<double>(writer.bytes));
    report("garbage bytes written", static_cast<double>(writer.garbageBytes));
    report("frames written", static_cast<double>(writer.frames));
    report("batches printed", static_cast<double>(lines));
    report("frames decoded right", static_cast<double>(counts.right));
    report("frames decoded wrong", static_cast<double>(counts.wrong));
    report("frames missed", static_cast<double>(missed));
    report("other batches", static_cast<double>(counts.otherBatches));
    report("failed batches said on stderr", static_cast<double>(failedLines));
    report("p03 rss start KiB", rssStart);
    report("p03 rss after 1 min KiB", rssAfterMinute);
    report("p03 rss end KiB", rssEnd);
    report("p03 rss max KiB", rssMax);
    report("p03 cpu seconds", cpuEnd - cpuStart, "%.1f");
    report("p03 cpu % of one core", (cpuEnd - cpuStart) * 100.0 / seconds, "%.1f");
    report("p03 ended after SIGINT ms", static_cast<double>(quitMs));
    report("p03 exit status", listen.exitStatus() == QProcess::NormalExit ? listen.exitCode() : -1);
    if (!err.empty())
        std::printf("p03 stderr: %s\n", QByteArray::fromStdString(err).trimmed().constData());
    const bool ok = counts.wrong == 0 && missed == 0 && counts.right > 0 && quitMs >= 0 && quitMs < 1000
                    && listen.exitStatus() == QProcess::NormalExit;
    std::printf("result: %s\n", ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kestavo"));
    const QStringList args = QApplication::arguments();
    bool ok = false;
    const int seconds = args.value(2).toInt(&ok);
    if (args.size() == 5 && args[1] == "kestavo" && ok && seconds > 0)
        return soakKestavo(seconds, args[3], args[4]);
    if (args.size() == 6 && args[1] == "listen" && ok && seconds > 0)
        return soakListen(seconds, args[3], args[4], args[5]);
    std::fputs("usage: soak_driver kestavo SECONDS A B | soak_driver listen SECONDS A B P03\n", stderr);
    return 2;
}
