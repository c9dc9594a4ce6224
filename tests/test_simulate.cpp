// p03 simulate as a process, read as a program under test reads it: by p03 listen on the pty it
// makes, by TCP clients, and by its log.
#include "dialect_reader.h"
#include "far_end.h"
#include "wait_for.h"
#include "reading.h"
#include "socat_pair.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// A p03 process whose standard output is read line by line as it comes, each line with the time
// it arrived.
class Running {
public:
    // The clock starts only once the process has started, so the time of a line counts from there
    // and not from the construction of the object.
    explicit Running(const QStringList& args)
    {
        m_process.start(P03_EXE, args);
        EXPECT_TRUE(m_process.waitForStarted(10000));
        m_clock.start();
    }
    // A test that leaves early on a failed ASSERT still has its process running here. It is killed
    // outright, so it gets no chance to tidy up after itself; a link it made goes with the test's
    // temporary directory.
    ~Running()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // One finished line of output, without its newline. The time is taken when the line is read,
    // so lines that come in one chunk carry about the same time.
    struct Line {
        QByteArray text;
        qint64 ms;  // when it arrived
    };

    // Reads until condition holds on the lines so far or ms pass.
    bool waitFor(const std::function<bool(const std::vector<Line>&)>& condition, int ms = 15000)
    {
        const QDeadlineTimer deadline(ms);
        // The condition is tried before any reading, so lines taken by an earlier call can satisfy
        // it at once.
        while (!condition(m_lines)) {
            // Once the process has ended there is nothing more to wait for, so a simulate that
            // refuses its arguments fails the test quickly instead of using up the whole time.
            if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
                return condition(m_lines);
            // Waiting in slices of 20 ms lets the deadline and the process state be looked at even
            // when no output comes.
            m_process.waitForReadyRead(20);
            take();
        }
        return true;
    }
    // The JSON object of each line from `from` on.
    std::vector<QJsonObject> objects(std::size_t from = 0) const
    {
        // A line that is no JSON object still adds an empty object, so without `from` the index
        // here equals the index in lines(). The scenario test relies on this when it takes arrival
        // times for frames.
        std::vector<QJsonObject> out;
        for (std::size_t i = from; i < m_lines.size(); ++i)
            out.push_back(QJsonDocument::fromJson(m_lines[i].text).object());
        return out;
    }
    // The reference is to the living vector, which grows with the next waitFor, drain or end;
    // elements referred to from before may have moved by then.
    const std::vector<Line>& lines() const { return m_lines; }
    // Reads whatever comes for ms.
    void drain(int ms)
    {
        // Unlike waitFor this runs for its full time whatever comes, which is what a test needs to
        // show that nothing more arrives.
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            m_process.waitForReadyRead(20);
            take();
        }
    }

    // Only while it runs: an ended one's id is 0, which would signal the test's own group.
    void signal(int sig)
    {
        if (m_process.processId() > 0)
            ::kill(static_cast<pid_t>(m_process.processId()), sig);
    }
    void write(const QByteArray& bytes)
    {
        m_process.write(bytes);
        m_process.waitForBytesWritten(5000);
    }
    // Ends on sig; the exit status (-1 for a crash) and standard error.
    std::pair<int, QString> end(int sig = SIGTERM)
    {
        signal(sig);
        EXPECT_TRUE(m_process.waitForFinished(15000));
        take();
        return {m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1,
                QString::fromUtf8(m_process.readAllStandardError())};
    }
    QProcess& process() { return m_process; }

private:
    // Output comes in chunks that need not end at a line's end. With "ab\ncd" the line "ab" is
    // stored and "cd" stays in m_partial until its newline arrives.
    void take()
    {
        m_partial += m_process.readAllStandardOutput();
        qsizetype end;
        while ((end = m_partial.indexOf('\n')) >= 0) {
            m_lines.push_back({m_partial.left(end), m_clock.elapsed()});
            // One byte more than the line is removed, so the newline goes too and the next search
            // starts at the following line.
            m_partial.remove(0, end + 1);
        }
    }

    QProcess m_process;
    QElapsedTimer m_clock;
    QByteArray m_partial;
    std::vector<Line> m_lines;
};

// simulate with its READY lines read.
std::unique_ptr<Running> startSimulate(const QStringList& args, int places = 1)
{
    // `places` is the number of READY lines to wait for, one for each --pty, --tcp or --port
    // given. Waiting for them lets the caller open the link or connect to the port straight away.
    auto sim = std::make_unique<Running>(QStringList{"simulate"} + args);
    const bool ready = sim->waitFor([places](const auto& lines) { return static_cast<int>(lines.size()) >= places; });
    // Standard error is read only for the failure message, so on success it is still whole for
    // end().
    EXPECT_TRUE(ready) << sim->process().readAllStandardError().toStdString();
    return sim;
}

// Returns without waiting for a frame, so a caller goes on with waitFor or drain. With --json each
// frame becomes one line that objects() can parse.
std::unique_ptr<Running> startListen(const QString& port)
{
    return std::make_unique<Running>(QStringList{"listen", "--port", port, "--json", "--decimal", "."});
}

// `kind` is a key the record must have, such as "frame", "step" or "command"; null keeps every
// record. Each line must parse, so this is for a log whose writer has ended: a last line still
// being written would fail the check.
std::vector<QJsonObject> logRecords(const QString& path, const char* kind = nullptr)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    std::vector<QJsonObject> records;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        EXPECT_FALSE(o.isEmpty()) << line.toStdString();
        if (!kind || o.contains(kind))
            records.push_back(o);
    }
    return records;
}

// Waits until the log, as far as it has been written, holds text.
bool logHas(const QString& path, const QString& text)
{
    // The file is opened anew on each try, so a log that does not exist yet is simply waited for
    // and later additions are seen. The match is on raw bytes, so the text must be spelled as it
    // stands in the JSON.
    const QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired()) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text.toUtf8()))
            return true;
        QThread::msleep(20);
    }
    return false;
}

// Frames in the log so far, its last line perhaps half written.
std::size_t framesLogged(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = file.readAll();
    // Only the part up to the last newline is counted. With no newline yet, lastIndexOf gives -1
    // and the counted part is empty, so the result is 0.
    return static_cast<std::size_t>(text.left(text.lastIndexOf('\n') + 1).count("\"frame\":"));
}

// Decodes from scratch with a new reader on each call, so nothing carries over between calls; a
// caller that reads in pieces must keep the bytes and pass them all again.
std::vector<p03::Reading> readingsOf(const QByteArray& bytes)
{
    p03::DialectReader reader(p03::Dialect::Classic, ".");
    std::vector<p03::Reading> out;
    const auto keep = [&out](const p03::DecodedBatch& b) { out.push_back(p03::makeReading(b)); };
    reader.receive(bytes.constData(), static_cast<std::uint32_t>(bytes.size()), keep);
    return out;
}

// The sign is a field of its own beside the digits: "50" with negative set gives -50. Text that is
// no whole number gives 0, so the tests that use this run with --display 1.
int weightOf(const QJsonObject& batch)
{
    const int digits = batch["weight"].toString().trimmed().toInt();
    return batch["negative"].toBool() ? -digits : digits;
}

// Gives each test a directory of its own for links, logs and scenarios. The processes are locals
// of the test body, so they are gone before the directory is removed.
class Simulate : public ::testing::Test {
protected:
    QString path(const QString& name) const { return m_dir.filePath(name); }
    // Returns the full path, so a call can stand inside the argument list of simulate. The file is
    // closed on return and its text is on disk before the process starts.
    QString write(const QString& name, const QByteArray& text) const
    {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return file.fileName();
    }
    QTemporaryDir m_dir;
};

}  // namespace

TEST_F(Simulate, EveryStepOfAScenarioReachesTheReader)
{
    const QString scenario = write("steps.txt", "hold 100 kg 0.5s\n"
                                                "ramp 100 -> 1100 kg 1s   # motion on\n"
                                                "overload 0.5s\n"
                                                "silent 0.6s\n"
                                                "hold -50 kg 0.5s\n");
    const QString link = path("scale");
    auto sim = startSimulate({"--pty", link, "--display", "1", "--rate", "20", "--scenario", scenario, "--loop",
                              "--log", path("log.jsonl"), "--seed", "1"});
    ASSERT_EQ(sim->lines().size(), 1u);
    EXPECT_EQ(sim->lines()[0].text, "READY pty " + link.toUtf8());
    EXPECT_TRUE(QFileInfo(link).isSymLink());

    // Two round starts (-50 then 100) frame one whole round.
    auto listen = startListen(link);
    const auto roundStarts = [](const std::vector<QJsonObject>& batches) {
        std::vector<std::size_t> starts;
        for (std::size_t i = 1; i < batches.size(); ++i) {
            if (weightOf(batches[i - 1]) == -50 && weightOf(batches[i]) == 100)
                starts.push_back(i);
        }
        return starts;
    };
    ASSERT_TRUE(listen->waitFor([&](const auto&) { return roundStarts(listen->objects()).size() >= 2; }, 30000));
    const auto batches = listen->objects();
    const auto starts = roundStarts(batches);
    std::string kinds;  // a letter per frame: h hold, r ramp, o overload, n below zero
    qint64 gapBeforeNegative = 0;
    for (std::size_t i = starts[0]; i < starts[1]; ++i) {
        const QJsonObject& b = batches[i];
        EXPECT_EQ(b["error"], QJsonValue::Null);
        const int w = weightOf(b);
        char kind = '?';
        if (b["overload"].toBool())
            kind = 'o';
        else if (w == 100 && !b["motion"].toBool())
            kind = 'h';
        else if (w >= 100 && w <= 1100 && b["motion"].toBool())
            kind = 'r';
        else if (w == -50 && !b["motion"].toBool())
            kind = 'n';
        if (!kinds.empty() && kinds.back() == kind)
            continue;
        kinds += kind;
        if (kind == 'n')
            gapBeforeNegative = listen->lines()[i].ms - listen->lines()[i - 1].ms;
    }
    EXPECT_EQ(kinds, "hron");
    // The silence: 0.6 s without a frame, where frames come every 50 ms (the log below shows that
    // no frame was due in it, whatever the machine's load did to the arrivals).
    EXPECT_GE(gapBeforeNegative, 500);
    // The ramp rises.
    std::vector<int> ramp;
    for (std::size_t i = starts[0]; i < starts[1]; ++i) {
        if (batches[i]["motion"].toBool())
            ramp.push_back(weightOf(batches[i]));
    }
    EXPECT_GE(ramp.size(), 10u);
    EXPECT_TRUE(std::is_sorted(ramp.begin(), ramp.end()));

    const auto [status, err] = sim->end(SIGTERM);
    EXPECT_EQ(status, 0) << err.toStdString();
    EXPECT_EQ(err, "");
    EXPECT_FALSE(QFileInfo(link).isSymLink()) << "the link stays after the end";

    // The log has every frame on the schedule, the silence as frames missing, and the steps.
    const auto frames = logRecords(path("log.jsonl"), "frame");
    ASSERT_GE(frames.size(), 60u);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const double t = frames[i]["t"].toDouble();
        const double inRound = std::fmod(t + 1e-9, 3.1);
        EXPECT_FALSE(inRound > 2.0 + 1e-6 && inRound < 2.6 - 1e-6) << "a frame in the silence at " << t;
        EXPECT_EQ(frames[i]["frame"].toInt(), static_cast<int>(i) + 1);
    }
    const auto steps = logRecords(path("log.jsonl"), "step");
    ASSERT_GE(steps.size(), 5u);
    EXPECT_EQ(steps[2]["step"], "overload 0.5s");
    EXPECT_EQ(steps[2]["line"], 3);
    EXPECT_EQ(steps[2]["t"], 1.5);
    EXPECT_EQ(frames[0]["hex"], "02 2a 30 60 30 30 30 31 30 30 30 30 30 30 30 30 0d");
    EXPECT_EQ(frames[0]["reading"].toObject()["value"], 100);
}

// One record of a reading everywhere: the log's reading of each frame, the record listen wrote when
// it read that frame, and the record decode writes of listen's capture later are the same bytes
// but for the port, which only listen has, and the time, which the log has not and decode reckons
// from the capture's start; every time is written as listen writes it.
TEST_F(Simulate, TheLogListenAndDecodeOfItsCaptureWriteOneRecord)
{
    const QString scenario = write("moves.txt", "ramp 0 -> 40 0.6s\nsettle 0.3s\nT\nhold -2.5 0.3s\nhold 200000 0.2s\n");
    const QRegularExpression localTime(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d$)");
    const struct {
        const char* dialect;
        QStringList simulate, read;
    } runs[] = {
        // A classic indicator's weights are kilograms, which its frames do not say: the reader is told.
        {"classic", {"--checksum"}, {"--unit", "kg"}},
        {"standard", {"--dialect", "standard", "--unit", "lb", "--checksum", "--blank-zeros"}, {"--dialect", "standard"}},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.dialect);
        const QString link = path(QStringLiteral("scale-%1").arg(run.dialect));
        const QString log = path(QStringLiteral("%1.jsonl").arg(run.dialect));
        const QString capture = path(QStringLiteral("%1.cap").arg(run.dialect));
        auto sim = startSimulate(QStringList{"--pty", link, "--baud", "38400", "--display", "2", "--rate", "50",
                                             "--scenario", scenario, "--seed", "1", "--log", log} + run.simulate);
        Running listen(QStringList{"listen", "--port", link, "--baud", "38400", "--json", "--decimal", ".", "--capture",
                                   capture} + run.read);
        ASSERT_TRUE(listen.waitFor([](const auto& lines) { return lines.size() >= 60; }, 20000));
        listen.end(SIGINT);
        EXPECT_EQ(sim->end().first, 0);

        QProcess decode;
        decode.setStandardInputFile(capture);
        decode.start(P03_EXE, QStringList{"decode", "--json", "--decimal", "."} + run.read);
        ASSERT_TRUE(decode.waitForFinished(10000));
        const QList<QByteArray> decoded = decode.readAllStandardOutput().split('\n');
        ASSERT_EQ(static_cast<std::size_t>(decoded.size()), listen.lines().size() + 1);  // and the last line's end

        // Each frame's reading as the log has it, in the order sent.
        std::vector<QByteArray> logged;
        QFile file(log);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        for (const QByteArray& line : file.readAll().split('\n')) {
            const qsizetype from = line.indexOf(",\"reading\":"), to = line.lastIndexOf(",\"fault\":");
            if (from < 0)
                continue;
            EXPECT_TRUE(localTime.match(QJsonDocument::fromJson(line).object()["time"].toString()).hasMatch()) << line.toStdString();
            logged.push_back(line.mid(from + 11, to - from - 11));
        }

        std::size_t matched = 0, next = 0;
        for (std::size_t i = 0; i < listen.lines().size(); ++i) {
            const QByteArray& record = listen.lines()[i].text;
            const qsizetype place = record.lastIndexOf(",\"port\":");
            ASSERT_GT(place, 0) << record.toStdString();
            EXPECT_EQ(record.mid(place), ",\"port\":\"" + link.toUtf8() + "\",\"time\":\""
                                             + QJsonDocument::fromJson(record).object()["time"].toString().toUtf8() + "\"}");
            EXPECT_TRUE(localTime.match(QJsonDocument::fromJson(record).object()["time"].toString()).hasMatch());
            const QByteArray reading = record.left(place) + "}";
            // decode's record: the same, and the time the capture's start and its record give,
            // the one listen gave but for how the two clocks were read (a millisecond at most).
            const QByteArray& fromCapture = decoded[static_cast<qsizetype>(i)];
            const qsizetype decodedTime = fromCapture.lastIndexOf(",\"time\":");
            ASSERT_GT(decodedTime, 0) << fromCapture.toStdString();
            EXPECT_EQ(fromCapture.left(decodedTime) + "}", reading) << "record " << i;
            const auto msOf = [](const QByteArray& json) {
                return QDateTime::fromString(QJsonDocument::fromJson(json).object()["time"].toString(), Qt::ISODateWithMs)
                    .toMSecsSinceEpoch();
            };
            EXPECT_LE(std::abs(msOf(fromCapture) - msOf(record)), 1) << fromCapture.toStdString();
            // The frames listen read are the log's, from the first one it read in whole on.
            if (matched == 0) {
                const auto found = std::find(logged.begin(), logged.end(), reading);
                if (found == logged.end()) {
                    EXPECT_EQ(i, 0u) << "only a frame cut by listen's start may be missing from the log";
                    continue;
                }
                next = static_cast<std::size_t>(found - logged.begin());
            }
            ASSERT_LT(next, logged.size());
            EXPECT_EQ(reading, logged[next++]) << "record " << i;
            ++matched;
        }
        EXPECT_GE(matched, 59u);
        // What the steps make: motion, a tare, below zero, an overload, each of them read.
        for (const char* shown : {"\"motion\":true", "\"net\":true", "\"negative\":true", "\"overload\":true"})
            EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [&](const QByteArray& r) { return r.contains(shown); }))
                << shown;
    }
}

TEST_F(Simulate, CommandsAndLiveStepsShowInTheFramesThatFollow)
{
    const QString link = path("scale");
    auto sim = startSimulate({"--pty", link, "--display", "1", "--rate", "20", "--control", "stdin", "--log",
                              path("log.jsonl")});
    auto listen = startListen(link);
    FarEnd program(link, O_WRONLY);  // the program under test writes its commands beside the reader
    ASSERT_TRUE(program.isOpen());

    std::size_t seen = 0;
    // Waits for a frame after the last one seen that shows what is asked for.
    const auto showsNext = [&](const std::function<bool(const QJsonObject&)>& shows) {
        const bool found = listen->waitFor([&](const auto&) {
            const auto batches = listen->objects(seen);
            for (std::size_t i = 0; i < batches.size(); ++i) {
                if (shows(batches[i])) {
                    seen += i + 1;
                    return true;
                }
            }
            return false;
        });
        return found;
    };
    const auto gross = [](int w) {
        return [w](const QJsonObject& b) { return !b["net"].toBool() && weightOf(b) == w && b["tare"] == "000000"; };
    };
    const auto net = [](int w, const char* tare) {
        return [w, tare](const QJsonObject& b) { return b["net"].toBool() && weightOf(b) == w && b["tare"] == tare; };
    };

    ASSERT_TRUE(showsNext(gross(0)));
    sim->write("hold 500 kg\n");
    ASSERT_TRUE(showsNext(gross(500)));
    ASSERT_TRUE(program.write("T\r\n"));
    ASSERT_TRUE(showsNext(net(0, "000500")));
    sim->write("hold 800 kg\n");
    ASSERT_TRUE(showsNext(net(300, "000500")));
    ASSERT_TRUE(program.write("C\r\n"));
    ASSERT_TRUE(showsNext(gross(800)));
    sim->write("motion on\n");
    ASSERT_TRUE(showsNext([](const QJsonObject& b) { return b["motion"].toBool(); }));
    ASSERT_TRUE(program.write("Z\r\n"));  // refused while in motion
    ASSERT_TRUE(logHas(path("log.jsonl"), "refused: in motion"));
    sim->write("motion off\n");
    ASSERT_TRUE(showsNext([](const QJsonObject& b) { return !b["motion"].toBool() && weightOf(b) == 800; }));
    ASSERT_TRUE(program.write("Z\r\nP\r\nhello\r\n"));
    ASSERT_TRUE(showsNext([](const QJsonObject& b) { return b["print_key"].toBool() && weightOf(b) == 0; }));
    ASSERT_TRUE(showsNext([](const QJsonObject& b) { return !b["print_key"].toBool(); }));
    const auto shown = listen->objects();
    EXPECT_EQ(std::count_if(shown.begin(), shown.end(), [](const QJsonObject& b) { return b["print_key"].toBool(); }), 1);
    // A line without end (say, a binary file on standard input) is said once and passed over; the
    // next line is a step again.
    sim->write(QByteArray(10000, 'x') + "\nhold 900 kg\n");
    ASSERT_TRUE(showsNext(gross(100)));  // zeroed at 800
    sim->write("hold 1.5 kg 2s\nnot a step\n");
    // A live step is logged when it begins, at the indicator's next tick.
    ASSERT_TRUE(logHas(path("log.jsonl"), "hold 1.5 kg 2s"));

    const auto [status, err] = sim->end(SIGINT);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(err, "p03 simulate: standard input line 5: longer than 4096 characters; passed over\n"
                   "p03 simulate: standard input line 8: 'not' is no step: hold, ramp, settle, noise, overload, "
                   "silent, unplug, motion, or a command T, Z, C or P\n"
                   "p03 simulate: " + link + ": ignored 1 line that was no command\n")
        << err.toStdString();
    std::vector<QString> commands;
    for (const QJsonObject& c : logRecords(path("log.jsonl"), "command")) {
        commands.push_back(c["command"].isNull() ? "? " + c["text"].toString() + " " + QString::number(c["ignored"].toInt())
                                                 : c["command"].toString() + " " + c["effect"].toString());
    }
    EXPECT_EQ(commands, (std::vector<QString>{"T tare 500 kg", "C tare cleared", "Z refused: in motion",
                                              "Z zero at 800 kg", "P print flag in the next frame", "? hello 1"}));
    std::vector<QString> live;
    for (const QJsonObject& s : logRecords(path("log.jsonl"), "step"))
        live.push_back(s["step"].toString() + (s["live"].toBool() ? "" : " (not live)"));
    EXPECT_EQ(live, (std::vector<QString>{"hold 500 kg", "hold 800 kg", "motion on", "motion off", "hold 900 kg", "hold 1.5 kg 2s"}));
}

// A line typed or piped in is quoted in its error as p03 shows a device's bytes: an escape
// sequence cannot clear the terminal or set its title, a NUL does not cut the message short, and a
// long word is cut.
TEST_F(Simulate, BadLiveStepsAreQuotedSafelyInTheirErrors)
{
    auto sim = startSimulate({"--tcp", "0", "--control", "stdin"});
    sim->write("hold \x1b[2J\x1b]0;pwned\x07 kg\n" + QByteArray("ra\0mp\n", 6) + "hold 5 kg " + QByteArray(4000, '9')
               + "s\n");
    QByteArray err;
    const QDeadlineTimer deadline(15000);
    while (err.count('\n') < 3 && !deadline.hasExpired()) {
        sim->process().waitForReadyRead(20);
        err += sim->process().readAllStandardError();
    }
    const auto [status, rest] = sim->end(SIGTERM);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(err.toStdString() + rest.toStdString(),
              "p03 simulate: standard input line 1: '<ESC>[2J<ESC>]0;pwned<BEL>' is no weight: write a number with a "
              "point, at most six decimals (12.34)\n"
              "p03 simulate: standard input line 2: 'ra<NUL>mp' is no step: hold, ramp, settle, noise, overload, "
              "silent, unplug, motion, or a command T, Z, C or P\n"
              "p03 simulate: standard input line 3: '" + std::string(64, '9')
                  + "\u2026' is no duration a step can take: above 0 and at most ten days\n");
}

TEST_F(Simulate, OnDemandEachPrintGetsExactlyOneFrame)
{
    const QString link = path("scale");
    auto sim = startSimulate({"--pty", link, "--demand", "--scenario", write("s.txt", "hold 7 kg\n"), "--display",
                              "1", "--log", path("log.jsonl")});
    auto listen = startListen(link);
    FarEnd program(link, O_WRONLY);
    ASSERT_TRUE(program.isOpen());
    // Nothing comes unasked.
    listen->drain(600);
    EXPECT_EQ(listen->lines().size(), 0u);
    for (std::size_t asked = 1; asked <= 3; ++asked) {
        SCOPED_TRACE(asked);
        ASSERT_TRUE(program.write("P\r\n"));
        ASSERT_TRUE(listen->waitFor([asked](const auto& lines) { return lines.size() >= asked; }));
        // Waits on after the frame has come, since a second frame for the same P would arrive only
        // now.
        listen->drain(300);
        ASSERT_EQ(listen->lines().size(), asked);
        EXPECT_EQ(weightOf(listen->objects().back()), 7);
        // On demand, P asks for the frame itself and leaves the print flag off, unlike in the
        // continuous mode of the test above.
        EXPECT_FALSE(listen->objects().back()["print_key"].toBool());
    }
    const auto [status, err] = sim->end();
    EXPECT_EQ(status, 0) << err.toStdString();
    EXPECT_EQ(logRecords(path("log.jsonl"), "frame").size(), 3u);
}

TEST_F(Simulate, ATcpServerSendsEveryClientTheFramesAndTakesCommandsFromAny)
{
    // Port 0 lets the system choose a free port, so the test reads the real numbers from the READY
    // lines.
    auto sim = startSimulate({"--tcp", "0", "--tcp", "second=127.0.0.1:0", "--display", "1", "--rate", "20",
                              "--scenario", write("s.txt", "hold 42 kg\n")},
                             2);
    const QRegularExpression ready("^READY tcp 127\\.0\\.0\\.1:([0-9]+)( second)?$");
    std::vector<quint16> ports;
    for (const auto& line : sim->lines()) {
        const auto match = ready.match(QString::fromUtf8(line.text));
        ASSERT_TRUE(match.hasMatch()) << line.text.toStdString();
        ports.push_back(static_cast<quint16>(match.captured(1).toUInt()));
        // The port is already stored at this point, so a size of 1 means the first line, which
        // must have no name; the other line must end in "second".
        EXPECT_EQ(match.captured(2).isEmpty(), ports.size() == 1);
    }
    EXPECT_NE(ports[0], 0);
    EXPECT_NE(ports[0], ports[1]);

    QTcpSocket a, b;
    a.connectToHost("127.0.0.1", ports[0]);
    b.connectToHost("127.0.0.1", ports[0]);
    ASSERT_TRUE(a.waitForConnected(5000) && b.waitForConnected(5000));
    // Waits until a socket's frames show what is asked for.
    const auto shows = [](QTcpSocket& s, const std::function<bool(const p03::Reading&)>& wanted) {
        const QDeadlineTimer deadline(15000);
        QByteArray got;
        while (!deadline.hasExpired()) {
            s.waitForReadyRead(50);
            got += s.readAll();
            // All the bytes kept are decoded again on each pass, so a frame split between two
            // reads is found once its rest has come.
            for (const p03::Reading& r : readingsOf(got)) {
                if (wanted(r))
                    return true;
            }
            // Bounds the buffer while keeping the last 512 bytes, which is some 30 frames of 17
            // bytes.
            if (got.size() > 4096)
                got = got.right(512);
        }
        return false;
    };
    const auto weighs = [](const char* w) {
        return [w](const p03::Reading& r) { return r.weight && r.weight->text() == w; };
    };
    EXPECT_TRUE(shows(a, weighs("42")));
    EXPECT_TRUE(shows(b, weighs("42")));
    // A command split across two segments is one command; the other client sees what it did.
    a.write("T");
    a.flush();
    a.waitForBytesWritten(1000);
    // The pause after the flush lets "T" go out by itself, so that the line end follows in a
    // second segment.
    QThread::msleep(50);
    a.write("\r\n");
    a.flush();
    EXPECT_TRUE(shows(b, [](const p03::Reading& r) { return r.net && r.tare && r.tare->text() == "42"; }));
    // The second indicator is another scale: its own frames, untouched by the first one's tare.
    QTcpSocket c;
    c.connectToHost("127.0.0.1", ports[1]);
    ASSERT_TRUE(c.waitForConnected(5000));
    // Net must be off here although the first indicator has just been tared, which shows that the
    // two keep separate state.
    EXPECT_TRUE(shows(c, [](const p03::Reading& r) { return !r.net && r.weight && r.weight->text() == "42"; }));
    const auto [status, err] = sim->end();
    EXPECT_EQ(status, 0) << err.toStdString();
}

TEST_F(Simulate, TheSameSeedGivesTheSameLog)
{
    const QString scenario = write("noisy.txt", "hold 10 kg 0.3s\nnoise 3\nramp 10 -> 20 kg 0.5s\nsettle 0.5s\n"
                                                "hold 20 kg 1s\n");
    // Everything but the wall clock's time, record by record.
    const auto run = [&](const char* seed, const QString& log) {
        auto sim = startSimulate({"--tcp", "0", "--rate", "50", "--display", "2", "--scenario", scenario, "--seed",
                                  seed, "--fault", "noise,split", "--fault-every", "4", "--log", log});
        const QDeadlineTimer deadline(20000);
        // Until the scenario has run out (its last step begins at 1.3 s), and a little more.
        while (!deadline.hasExpired() && framesLogged(log) < 80)
            QThread::msleep(100);
        const auto [status, err] = sim->end();
        EXPECT_EQ(status, 0) << err.toStdString();
        std::vector<QJsonObject> records = logRecords(log);
        for (QJsonObject& r : records)
            r.remove("time");
        return records;
    };
    const auto first = run("11", path("first.jsonl"));
    const auto second = run("11", path("second.jsonl"));
    const auto other = run("12", path("other.jsonl"));
    // The runs are stopped at no exact moment, so their logs may differ in length; only the
    // stretch both have is compared.
    const std::size_t common = std::min(first.size(), second.size());
    ASSERT_GE(common, 80u);
    for (std::size_t i = 0; i < common; ++i)
        ASSERT_EQ(first[i], second[i]) << "record " << i << ": " << QJsonDocument(first[i]).toJson(QJsonDocument::Compact).toStdString() << " against " << QJsonDocument(second[i]).toJson(QJsonDocument::Compact).toStdString();
    // One differing record is enough: it shows that the seed really has an effect and that the
    // equality above is no accident.
    bool differs = false;
    for (std::size_t i = 0; i < std::min(common, other.size()); ++i)
        differs = differs || first[i] != other[i];
    EXPECT_TRUE(differs);
    // The faults are those of send, on every fourth frame.
    std::vector<QJsonObject> frames;
    std::copy_if(first.begin(), first.end(), std::back_inserter(frames), [](const QJsonObject& r) { return r.contains("frame"); });
    // Index 3 is the fourth frame and the first to get a fault under --fault-every 4; index 2 is
    // the third and must have none.
    EXPECT_EQ(frames[2]["fault"], QJsonValue::Null);
    EXPECT_TRUE(frames[3]["fault"].toString().contains("noise bytes before it")) << frames[3]["fault"].toString().toStdString();
    EXPECT_TRUE(frames[3]["fault"].toString().contains("split after byte")) << frames[3]["fault"].toString().toStdString();
}

TEST_F(Simulate, SeveralIndicatorsEachWithItsOwnScenario)
{
    const QString a = path("a"), b = path("b");
    // The name before "=" ties a scenario to its indicator: "left" gets 1 kg, and the scenario
    // without a name goes to the indicator without one.
    auto sim = startSimulate({"--pty", "left=" + a, "--pty", b, "--scenario", "left=" + write("l.txt", "hold 1 kg\n"),
                              "--scenario", write("r.txt", "hold 2 kg\n"), "--display", "1"},
                             2);
    EXPECT_EQ(sim->lines()[0].text, "READY pty " + a.toUtf8() + " left");
    EXPECT_EQ(sim->lines()[1].text, "READY pty " + b.toUtf8());
    FarEnd left(a), right(b);
    ASSERT_TRUE(left.isOpen() && right.isOpen());
    for (auto& [end, weight] : {std::pair{&left, "1"}, std::pair{&right, "2"}}) {
        // Reading may begin in the middle of a frame, so of 51 bytes up to 16 can be lost at the
        // front; the rest still holds two whole frames of 17.
        const auto readings = readingsOf(end->readAtLeast(17 * 3));
        ASSERT_GE(readings.size(), 2u);
        for (const auto& r : readings)
            EXPECT_EQ(r.weight->text(), weight);
    }
    EXPECT_EQ(sim->end().first, 0);
    EXPECT_FALSE(QFileInfo(a).isSymLink() || QFileInfo(b).isSymLink());
}

TEST_F(Simulate, NothingIsQueuedForAProgramThatOpensThePtyLate)
{
    const QString link = path("scale");
    auto sim = startSimulate({"--pty", link, "--display", "1", "--rate", "20", "--log", path("log.jsonl"),
                              "--scenario", write("s.txt", "hold 1 kg 0.5s\nhold 2 kg\n")});
    // Frames of the first half second went out with nobody there.
    ASSERT_TRUE(logHas(path("log.jsonl"), "\"step\":\"hold 2 kg\""));
    FarEnd late(link);
    ASSERT_TRUE(late.isOpen());
    const auto readings = readingsOf(late.readAtLeast(17 * 2));
    ASSERT_GE(readings.size(), 1u);
    // The very first reading must be of the second step; a 1 here would be a frame left over from
    // before the program came.
    EXPECT_EQ(readings.front().weight->text(), "2");
    EXPECT_EQ(sim->end().first, 0);
}

TEST_F(Simulate, ALinkPlaceIsCheckedAndAStaleLinkReplaced)
{
    const QString file = write("taken", "a file of the user's");
    // Started directly and not through startSimulate, because no READY line is expected from a run
    // that is refused.
    Running refused({"simulate", "--pty", file});
    // Signal 0 leaves the process alone, so the exit status is its own and not the result of being
    // stopped.
    const auto [status, err] = refused.end(0);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err, "p03 simulate: " + file + ": exists and is no symbolic link; give another place for the link\n");
    EXPECT_TRUE(QFileInfo(file).isFile());

    const QString link = path("stale");
    // The link points to nothing, so a check that followed it would find no file; simulate has to
    // look at the link itself.
    ASSERT_TRUE(QFile::link("/dev/pts/nothing-here", link));
    auto sim = startSimulate({"--pty", link});
    EXPECT_NE(QFileInfo(link).symLinkTarget(), "/dev/pts/nothing-here");
    EXPECT_EQ(sim->end().first, 0);
}

TEST_F(Simulate, APortThatGoesAwayIsSaidAndEndsIt)
{
    SocatPair pair;
    ASSERT_TRUE(pair.isReady()) << qPrintable(pair.error());
    auto sim = startSimulate({"--port", pair.a(), "--rate", "20"});
    EXPECT_EQ(sim->lines()[0].text, "READY port " + pair.a().toUtf8());
    FarEnd reader(pair.b());
    // A whole frame's worth of bytes is read first, so the port is known to have worked before it
    // is taken away.
    ASSERT_GE(reader.readAtLeast(17).size(), 17);
    pair.stop();
    // No signal is sent: losing the port alone must end the process, with status 1.
    ASSERT_TRUE(sim->process().waitForFinished(15000));
    EXPECT_EQ(sim->process().exitCode(), 1);
    const QString err = QString::fromUtf8(sim->process().readAllStandardError());
    EXPECT_TRUE(err.startsWith("p03 simulate: " + pair.a())) << err.toStdString();
    EXPECT_TRUE(err.contains("the device went away")) << err.toStdString();
}

TEST_F(Simulate, WithReconnectAPortThatGoesAwayIsWaitedForAndSentToAgain)
{
    SocatPair pair;
    ASSERT_TRUE(pair.isReady()) << qPrintable(pair.error());
    auto sim = startSimulate({"--port", pair.a(), "--rate", "20", "--reconnect"});
    EXPECT_EQ(sim->lines()[0].text, "READY port " + pair.a().toUtf8());
    // Three rounds show that coming back works repeatedly and not just after the first loss.
    for (int plug = 0; plug < 3; ++plug) {
        SCOPED_TRACE(plug);
        {
            // The reader lives in a block of its own, so its end is closed before the pair is
            // stopped and opened afresh in the next round.
            FarEnd reader(pair.b());
            ASSERT_TRUE(reader.isOpen());
            ASSERT_GE(reader.readAtLeast(2 * 17).size(), 2 * 17);
        }
        pair.stop();
        // Starts empty in each round, so messages of the round before cannot answer for this one.
        // The text is added up because each read of standard error takes away what it returns.
        QByteArray err;
        ASSERT_TRUE(waitFor([&] {
            err += sim->process().readAllStandardError();
            return err.contains("waiting for it to come back (--reconnect)");
        }, 10000)) << err.toStdString();
        EXPECT_TRUE(err.contains("the device went away")) << err.toStdString();
        EXPECT_EQ(sim->process().state(), QProcess::Running);
        ASSERT_TRUE(pair.start()) << qPrintable(pair.error());
        // Waits for the message of the return before the next round opens the other end and
        // expects frames.
        ASSERT_TRUE(waitFor([&] {
            err += sim->process().readAllStandardError();
            return err.contains(pair.a().toUtf8() + ": back; sending again");
        }, 10000)) << err.toStdString();
    }
    FarEnd reader(pair.b());
    // After the last return frames must flow once more. The process is still running at the end of
    // the test and is stopped by the destructor of Running.
    ASSERT_GE(reader.readAtLeast(2 * 17).size(), 2 * 17);
    EXPECT_EQ(sim->process().state(), QProcess::Running);
}
