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
#include "reading_record.h"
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

std::int64_t nowMicros()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

// The RSS of a process, sampled every second once the writing starts; how far the soak has come
// said every minute.
class RssWatch {
public:
    // label: how the progress line names the RSS.
    RssWatch(const QString& statusFile, const char* label)
        : start(rssKiB(statusFile))
        , max(start)
        , m_statusFile(statusFile)
        , m_label(label)
    {
    }
    void watch(const Writer& writer, const Counts& counts)
    {
        m_elapsed.start();
        QObject::connect(&m_sample, &QTimer::timeout, &m_sample, [this, &writer, &counts] {
            const long rss = rssKiB(m_statusFile);
            max = std::max(max, rss);
            if (afterMinute < 0 && m_elapsed.elapsed() >= 60000)
                afterMinute = rss;
            if (m_elapsed.elapsed() / 1000 % 60 == 0)
                std::fprintf(stderr, "soak: %llds, %llu frames written, %llu right, %s %ld KiB\n",
                             static_cast<long long>(m_elapsed.elapsed() / 1000),
                             static_cast<unsigned long long>(writer.frames.load()),
                             static_cast<unsigned long long>(counts.right), m_label, rss);
        });
        m_sample.start(1000);
    }

    const long start;
    long afterMinute = -1, max;

private:
    QString m_statusFile;
    const char* m_label;
    QElapsedTimer m_elapsed;
    QTimer m_sample;
};

// ---- the reader's window ----

// The user in front of the window: the error box stays open for a second, as if it were read,
// then OK is pressed. Counts the boxes shown and the most open at once.
class BoxReader {
public:
    explicit BoxReader(TForm1& form)
        : m_form(form)
    {
        m_look.setInterval(10);
        QObject::connect(&m_look, &QTimer::timeout, &m_look, [this] { look(); });
        m_look.start();
    }

    int open = 0, maxOpen = 0;
    std::uint64_t shown = 0;

private:
    void look()
    {
        open = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            open += qobject_cast<QMessageBox*>(w) && w->isVisible();
        maxOpen = std::max(maxOpen, open);
        QMessageBox* box = m_form.failureBox()->box();
        if (!box) {
            return;
        } else if (box != m_current) {
            m_current = box;
            ++shown;
            m_shownFor.start();
        } else if (m_shownFor.elapsed() >= 1000) {
            box->button(QMessageBox::Ok)->click();
        }
    }

    TForm1& m_form;
    QPointer<QMessageBox> m_current;
    QElapsedTimer m_shownFor;
    QTimer m_look;
};

// Sees every delivery before the window does and decodes it on its own: each batch of a written
// frame must be that frame decoded alone. After the window has handled a delivery, its listing
// pane must show the last batch.
class WindowChecker {
public:
    WindowChecker(TForm1& form, Ledger& ledger, const BoxReader& boxes)
        : m_form(form)
        , m_ledger(ledger)
        , m_boxes(boxes)
    {
        CommPortDriver* port = form.cpDrv;
        QObject::disconnect(port, &CommPortDriver::ReceiveData, &form, &TForm1::cpDrvReceiveData);
        QObject::connect(port, &CommPortDriver::ReceiveData, &form, [this](const char* p, quint32 n) { check(p, n); });
        QObject::connect(port, &CommPortDriver::ReceiveData, &form, &TForm1::cpDrvReceiveData);
        QObject::connect(port, &CommPortDriver::ReceiveData, &form, [this](const char*, quint32) { checkPane(); });
    }

    Counts counts;
    std::uint64_t deliveries = 0, paneMismatches = 0;

private:
    void check(const char* p, quint32 n)
    {
        ++deliveries;
        if (qEnvironmentVariableIsSet("SOAK_TRACE"))
            std::fprintf(stderr, "delivery %llu: %u bytes at %lld ms, boxes open %d\n",
                         static_cast<unsigned long long>(deliveries), n,
                         static_cast<long long>(nowMicros() / 1000 % 100000), m_boxes.open);
        m_shadow.receive(p, n, [this](const p03::DecodedBatch& batch) {
            m_shownListing = batch.listing();
            Expected e;
            if (batch.Peso.size() == 6 && batch.Tara.size() == 6 && m_ledger.take(batch.Peso + batch.Tara, e)) {
                p03::DecodedBatch alone;
                p03::decodeBatch(e.payload, ",", alone);
                const bool right = batch.received.compare(0, 15, e.payload) == 0 && batch.listing() == alone.listing()
                                   && !batch.error;
                ++(right ? counts.right : counts.wrong);
            } else {
                ++counts.otherBatches;
            }
        });
    }

    void checkPane()
    {
        // A pane's plain text has a blank where a garbage batch had a no-break space (0xA0).
        QString expected = QString::fromStdString(m_shownListing);
        expected.replace(QChar::Nbsp, QLatin1Char(' '));
        const QString shown = m_form.RichEdited->toPlainText();
        if (shown != expected && ++paneMismatches <= 3)
            std::fprintf(stderr, "soak: the pane shows\n%s\ninstead of\n%s\n", qPrintable(shown), qPrintable(expected));
    }

    TForm1& m_form;
    Ledger& m_ledger;
    const BoxReader& m_boxes;
    p03::ReceiveLogic m_shadow{","};
    std::string m_shownListing;  // what RichEdited should show now
};

// A click on another tab and back, posted every second from another thread; its latency is the
// time until the tab bar has handled the second one.
class TabClicker {
public:
    explicit TabClicker(QTabBar* tabs)
        : m_tabs(tabs)
        , m_other(tabs->tabRect(1).center())
        , m_home(tabs->tabRect(0).center())
        , m_otherGlobal(tabs->mapToGlobal(m_other))
        , m_homeGlobal(tabs->mapToGlobal(m_home))
        , m_mouse(QPointingDevice::primaryPointingDevice())
    {
        QObject::connect(tabs, &QTabBar::currentChanged, tabs, [this](int index) { handled(index); });
        m_thread = std::thread([this] { run(); });
    }
    ~TabClicker() { stop(); }
    void stop()
    {
        m_clicking = false;
        if (m_thread.joinable())
            m_thread.join();
    }

    std::atomic<std::int64_t> maxLatencyUs{0};
    std::atomic<std::uint64_t> clicks{0}, slowClicks{0};

private:
    void handled(int index)
    {
        if (index != 0 || m_postedAt == 0)
            return;
        const std::int64_t latency = nowMicros() - m_postedAt.exchange(0);
        maxLatencyUs = std::max<std::int64_t>(maxLatencyUs, latency);
        ++clicks;
        if (latency > 1000000)
            ++slowClicks;
    }

    void post(QEvent::Type type, const QPoint& at, const QPoint& global)
    {
        QCoreApplication::postEvent(m_tabs, new QMouseEvent(type, at, global, Qt::LeftButton,
                                                            type == QEvent::MouseButtonPress ? Qt::LeftButton
                                                                                             : Qt::NoButton,
                                                            Qt::NoModifier, m_mouse));
    }

    void run()
    {
        while (m_clicking) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            if (m_postedAt != 0) {
                ++slowClicks;  // the last one was never handled within the second
                continue;
            }
            m_postedAt = nowMicros();
            post(QEvent::MouseButtonPress, m_other, m_otherGlobal);
            post(QEvent::MouseButtonRelease, m_other, m_otherGlobal);
            post(QEvent::MouseButtonPress, m_home, m_homeGlobal);
            post(QEvent::MouseButtonRelease, m_home, m_homeGlobal);
        }
    }

    QTabBar* m_tabs;
    const QPoint m_other, m_home, m_otherGlobal, m_homeGlobal;
    const QPointingDevice* m_mouse;
    std::atomic<std::int64_t> m_postedAt{0};
    std::atomic<bool> m_clicking{true};
    std::thread m_thread;
};

// CPU seconds of this process, user and system, every thread.
double ownCpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// What the window's soak measured, and whether it passed.
struct WindowEnd {
    long rssEnd;
    double cpu;
    bool portOpen;
    QString portError;
};

int reportKestavo(int seconds, Writer& writer, Ledger& ledger, const WindowChecker& checker, const BoxReader& boxes,
                  const TabClicker& clicker, const RssWatch& rss, const WindowEnd& end)
{
    const Counts& counts = checker.counts;
    const std::uint64_t missed = ledger.missed + ledger.pending();
    report("seconds", seconds);
    report("bytes written", static_cast<double>(writer.bytes));
    report("garbage bytes written", static_cast<double>(writer.garbageBytes));
    report("frames written", static_cast<double>(writer.frames));
    report("frames decoded right", static_cast<double>(counts.right));
    report("frames decoded wrong", static_cast<double>(counts.wrong));
    report("frames missed", static_cast<double>(missed));
    report("other batches", static_cast<double>(counts.otherBatches));
    report("deliveries", static_cast<double>(checker.deliveries));
    report("pane mismatches", static_cast<double>(checker.paneMismatches));
    report("error boxes shown", static_cast<double>(boxes.shown));
    report("max boxes open at once", boxes.maxOpen);
    report("clicks handled", static_cast<double>(clicker.clicks));
    report("clicks slower than 1 s", static_cast<double>(clicker.slowClicks));
    report("max click latency ms", clicker.maxLatencyUs / 1000.0, "%.1f");
    report("rss start KiB", rss.start);
    report("rss after 1 min KiB", rss.afterMinute);
    report("rss end KiB", end.rssEnd);
    report("rss max KiB", rss.max);
    report("cpu seconds (window + writer thread)", end.cpu, "%.1f");
    report("port open at the end", end.portOpen);
    if (!end.portOpen)
        std::printf("port error: %s\n", qPrintable(end.portError));
    const bool ok = counts.wrong == 0 && missed == 0 && checker.paneMismatches == 0 && boxes.maxOpen <= 1
                    && clicker.slowClicks == 0 && end.portOpen && counts.right > 0;
    std::printf("result: %s\n", ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
}

int soakKestavo(int seconds, const QString& a, const QString& b)
{
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
    Ledger ledger;
    TForm1 form;
    BoxReader boxes(form);
    form.cpDrv->setPortName(b);
    WindowChecker checker(form, ledger, boxes);
    form.show();
    form.BitBtn1->click();
    if (!form.cpDrv->IsPortOpen()) {
        std::fprintf(stderr, "soak: cannot open %s: %s\n", qPrintable(b), qPrintable(form.cpDrv->errorString()));
        return 2;
    }
    TabClicker clicker(form.PageControl1->tabBar());
    Writer writer(a, ledger);
    if (!writer.isOpen()) {
        std::fprintf(stderr, "soak: cannot open %s\n", qPrintable(a));
        return 2;
    }
    QThread::msleep(200);
    QCoreApplication::processEvents();
    RssWatch rss(QStringLiteral("/proc/self/status"), "rss");
    writer.start();
    rss.watch(writer, checker.counts);
    bool portOpenAtEnd = false;
    QTimer::singleShot(seconds * 1000, [&] {
        writer.requestStop();
        // What is still on its way is read before the end.
        QTimer::singleShot(3000, [&] { portOpenAtEnd = form.cpDrv->IsPortOpen(); QCoreApplication::exit(0); });
    });
    QCoreApplication::exec();
    writer.stop();
    clicker.stop();
    const WindowEnd end{rssKiB(), ownCpuSeconds(), portOpenAtEnd, form.cpDrv->errorString()};
    form.BitBtn2->click();
    return reportKestavo(seconds, writer, ledger, checker, boxes, clicker, rss, end);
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

// Starts `p03 listen --json` on b; false once it has said why it does not hold b open.
bool startListen(QProcess& listen, const QString& p03, const QString& b)
{
    listen.setProcessChannelMode(QProcess::SeparateChannels);
    listen.start(p03, {"listen", "--port", b, "--json", "--decimal", ","});
    if (!listen.waitForStarted(10000))
        return false;
    const QString target = QFileInfo(b).canonicalFilePath();
    const auto holds = [&] {
        const QDir fds(QStringLiteral("/proc/%1/fd").arg(listen.processId()));
        for (const QString& name : fds.entryList(QDir::Files | QDir::System))
            if (QFileInfo(fds.filePath(name)).symLinkTarget() == target)
                return true;
        return false;
    };
    // Once it holds the port, listen throws away what waited there and only then sleeps in its
    // loop: frames written before that would be counted as missed.
    const auto sleepsInPoll = [&] {
        QFile wchan(QStringLiteral("/proc/%1/wchan").arg(listen.processId()));
        return wchan.open(QIODevice::ReadOnly) && wchan.readAll().contains("poll");
    };
    for (int i = 0; i < 200 && !holds(); ++i)
        QThread::msleep(50);
    for (int i = 0; i < 60 && holds() && !sleepsInPoll(); ++i)
        QThread::msleep(50);
    if (holds())
        return true;
    std::fprintf(stderr, "soak: p03 listen did not open %s: %s\n", qPrintable(b),
                 listen.readAllStandardError().constData());
    return false;
}

// Reads what listen prints: each line of a written frame must be that frame decoded alone.
// listen says every batch that failed on standard error too: those lines are counted, the rest
// kept.
class ListenChecker {
public:
    ListenChecker(QProcess& listen, Ledger& ledger)
        : m_listen(listen)
        , m_ledger(ledger)
    {
        QObject::connect(&listen, &QProcess::readyReadStandardOutput, &listen, [this] { takeOut(); });
        QObject::connect(&listen, &QProcess::readyReadStandardError, &listen, [this] { takeErr(); });
    }
    void takeErr()
    {
        const QByteArray data = m_listen.readAllStandardError();
        m_pendingErr.append(data.constData(), static_cast<std::size_t>(data.size()));
        std::size_t start = 0, end;
        while ((end = m_pendingErr.find('\n', start)) != std::string::npos) {
            const std::string line = m_pendingErr.substr(start, end - start + 1);
            start = end + 1;
            if (line.find("is not a valid floating point value") != std::string::npos)
                ++failedLines;
            else
                m_otherErr += line;
        }
        m_pendingErr.erase(0, start);
    }
    std::string otherErrors() const { return m_otherErr + m_pendingErr; }

    Counts counts;
    std::uint64_t lines = 0, failedLines = 0;

private:
    void takeOut()
    {
        const QByteArray data = m_listen.readAllStandardOutput();
        m_pendingLine.append(data.constData(), static_cast<std::size_t>(data.size()));
        std::size_t start = 0, end;
        while ((end = m_pendingLine.find('\n', start)) != std::string::npos) {
            check(m_pendingLine.substr(start, end - start));
            start = end + 1;
        }
        m_pendingLine.erase(0, start);
    }

    void check(const std::string& line)
    {
        ++lines;
        Expected e;
        const std::string weight = field(line, "weight"), tare = field(line, "tare");
        if (weight.size() != 6 || tare.size() != 6 || !m_ledger.take(weight + tare, e)) {
            ++counts.otherBatches;
            return;
        }
        p03::DecodedBatch alone;
        p03::decodeBatch(e.payload, ",", alone);
        std::string expected;
        p03::appendReadingJson(expected, p03::makeReading(alone));
        // The frame's fields, up to the numbers: the payload alone carries no checksum to judge.
        expected.resize(expected.find(",\"value\":"));
        // The received text may go on past the payload; everything after it must match.
        const std::size_t tail = expected.find(",\"swa\":");
        const std::size_t lineTail = line.find(",\"swa\":");
        const std::string receivedStart = expected.substr(0, tail - 1);  // without the closing quote
        const bool right = lineTail != std::string::npos && line.compare(0, receivedStart.size(), receivedStart) == 0
                           && line.compare(lineTail, expected.size() - tail, expected, tail) == 0
                           && line.compare(lineTail + expected.size() - tail, 9, ",\"value\":") == 0;
        ++(right ? counts.right : counts.wrong);
    }

    QProcess& m_listen;
    Ledger& m_ledger;
    std::string m_pendingLine, m_pendingErr, m_otherErr;
};

// Interrupts listen as a user would: how long it took to end, -1 when it did not within 10 s.
qint64 interrupt(QProcess& listen)
{
    QElapsedTimer t;
    t.start();
    ::kill(static_cast<pid_t>(listen.processId()), SIGINT);
    listen.waitForFinished(10000);
    return listen.state() == QProcess::NotRunning ? t.elapsed() : -1;
}

// What listen's soak measured at its end.
struct ListenEnd {
    double cpuSeconds;
    long rssEnd;
    qint64 quitMs;
};

int reportListen(int seconds, Writer& writer, Ledger& ledger, const ListenChecker& checker, const RssWatch& rss,
                 const ListenEnd& end, const QProcess& listen)
{
    const Counts& counts = checker.counts;
    const std::uint64_t missed = ledger.missed + ledger.pending();
    report("seconds", seconds);
    report("bytes written", static_cast<double>(writer.bytes));
    report("garbage bytes written", static_cast<double>(writer.garbageBytes));
    report("frames written", static_cast<double>(writer.frames));
    report("batches printed", static_cast<double>(checker.lines));
    report("frames decoded right", static_cast<double>(counts.right));
    report("frames decoded wrong", static_cast<double>(counts.wrong));
    report("frames missed", static_cast<double>(missed));
    report("other batches", static_cast<double>(counts.otherBatches));
    report("failed batches said on stderr", static_cast<double>(checker.failedLines));
    report("p03 rss start KiB", rss.start);
    report("p03 rss after 1 min KiB", rss.afterMinute);
    report("p03 rss end KiB", end.rssEnd);
    report("p03 rss max KiB", rss.max);
    report("p03 cpu seconds", end.cpuSeconds, "%.1f");
    report("p03 cpu % of one core", end.cpuSeconds * 100.0 / seconds, "%.1f");
    report("p03 ended after SIGINT ms", static_cast<double>(end.quitMs));
    report("p03 exit status", listen.exitStatus() == QProcess::NormalExit ? listen.exitCode() : -1);
    const std::string err = checker.otherErrors();
    if (!err.empty())
        std::printf("p03 stderr: %s\n", QByteArray::fromStdString(err).trimmed().constData());
    const bool ok = counts.wrong == 0 && missed == 0 && counts.right > 0 && end.quitMs >= 0 && end.quitMs < 1000
                    && listen.exitStatus() == QProcess::NormalExit;
    std::printf("result: %s\n", ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
}

int soakListen(int seconds, const QString& a, const QString& b, const QString& p03)
{
    Ledger ledger;
    QProcess listen;
    if (!startListen(listen, p03, b))
        return 2;
    const QString status = QStringLiteral("/proc/%1/status").arg(listen.processId());
    const QString stat = QStringLiteral("/proc/%1/stat").arg(listen.processId());
    ListenChecker checker(listen, ledger);
    Writer writer(a, ledger);
    if (!writer.isOpen())
        return 2;
    RssWatch rss(status, "p03 rss");
    const double cpuStart = cpuSeconds(stat);
    writer.start();
    rss.watch(writer, checker.counts);
    ListenEnd end{0, 0, -1};
    QTimer::singleShot(seconds * 1000, [&] {
        end.cpuSeconds = cpuSeconds(stat) - cpuStart;
        writer.requestStop();
        QTimer::singleShot(3000, [&] {
            end.rssEnd = rssKiB(status);
            end.quitMs = interrupt(listen);
            QCoreApplication::exit(0);
        });
    });
    QCoreApplication::exec();
    writer.stop();
    if (listen.state() != QProcess::NotRunning) {
        listen.kill();
        listen.waitForFinished();
    }
    checker.takeErr();
    return reportListen(seconds, writer, ledger, checker, rss, end, listen);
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
