// p03 weigh as a script runs it, against p03 simulate on a pty: the weighing it prints, its exit
// status and its one line when there is no weight to take, and the alibi log as p03 alibi reads it.
#include "p03_process.h"
#include "wait_for.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

namespace {

class Weigh : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    QString path(const QString& name) const { return m_dir.filePath(name); }

    // An indicator on the pty `tty` that moves its weight as the scenario says, from now on.
    std::unique_ptr<P03Process> simulate(const std::string& scenario)
    {
        QFile file(path("scenario.txt"));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(scenario.c_str()) > 0);
        file.close();
        auto sim = std::make_unique<P03Process>(QStringList{"simulate", "--pty", tty(), "--rate", "20", "--display", "2",
                                                            "--scenario", path("scenario.txt")});
        EXPECT_TRUE(sim->waitLines(1)) << sim->err();
        return sim;
    }
    QString tty() const { return path("tty"); }

    struct Run {
        int status;
        std::vector<std::string> out;
        std::string err;
    };
    static Run run(const QStringList& args)
    {
        P03Process p03(args);
        const int status = p03.finish();
        return {status, p03.lines(), p03.err()};
    }
    static QJsonObject json(const std::string& line)
    {
        return QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
    }

private:
    QTemporaryDir m_dir;
};

// Each weigh waits through the ramp for the settled weight, and each appends its own record to the
// log before it prints it.
TEST_F(Weigh, ASettledWeightIsOneWeighingAndEachWeighAppendsItsRecord)
{
    auto sim = simulate("hold 0 kg 0.2s\nramp 0 -> 12.5 kg 1s\nsettle 0.3s\nhold 12.5 kg 60s\n");
    const QStringList args = {"weigh", "--port", tty(), "--stable", "0.5", "--alibi", path("log.db")};
    QStringList hashes;
    for (int n = 1; n <= 2; ++n) {
        SCOPED_TRACE(n);
        const Run weigh = run(args);
        ASSERT_EQ(weigh.status, 0) << weigh.err;
        ASSERT_EQ(weigh.out.size(), 1u);
        EXPECT_EQ(weigh.err, "");
        const QJsonObject w = json(weigh.out[0]);
        EXPECT_EQ(w["net"].toDouble(), 12.5) << weigh.out[0];
        EXPECT_EQ(w["gross"].toDouble(), 12.5);
        EXPECT_EQ(w["port"].toString(), tty());
        EXPECT_GE(w["stable_seconds"].toDouble(), 0.5);
        EXPECT_FALSE(w["frames"].toArray().isEmpty());
        const QJsonObject alibi = w["alibi"].toObject();
        EXPECT_EQ(alibi["number"].toInt(), n) << weigh.out[0];
        EXPECT_TRUE(QRegularExpression("^[0-9a-f]{64}$").match(alibi["hash"].toString()).hasMatch());
        hashes << alibi["hash"].toString();
    }
    const Run verify = run({"alibi", "verify", path("log.db")});
    EXPECT_EQ(verify.status, 0) << verify.err;
    ASSERT_EQ(verify.out.size(), 1u);
    EXPECT_EQ(verify.out[0], (path("log.db") + ": 2 records hold; the last: number 2, hash " + hashes[1]).toStdString());
    // The record is the weighing printed: its weights as the indicator sent them, its port.
    const Run show = run({"alibi", "show", path("log.db"), "--number", "1", "--format", "json"});
    ASSERT_EQ(show.status, 0) << show.err;
    ASSERT_FALSE(show.out.empty());
    const QJsonObject record = json(show.out[0]);
    EXPECT_EQ(record["net"].toString(), "12.5") << show.out[0];
    EXPECT_EQ(record["port"].toString(), tty());
    EXPECT_EQ(record["hash"].toString(), hashes[0]);
    EXPECT_TRUE(record["program"].toString().startsWith("p03 ")) << show.out[0];
}

// The frames of a weighing, in the weighing printed and in its alibi record, are frames the
// indicator sent, byte for byte and one after another, in either dialect, with and without the
// checksum byte, and when each frame came in two writes.
TEST_F(Weigh, TheFramesOfAWeighingAreTheBytesTheIndicatorSent)
{
    const struct {
        const char* name;
        QStringList simulate, weigh;
    } cases[] = {
        {"classic", {}, {}},
        {"classic with checksum", {"--checksum"}, {}},
        {"standard", {"--dialect", "standard"}, {"--dialect", "standard"}},
        {"standard with checksum, split", {"--dialect", "standard", "--checksum", "--fault", "split"},
         {"--dialect", "standard"}},
        {"classic with checksum, split", {"--checksum", "--fault", "split"}, {}},
    };
    QFile scenario(path("held.txt"));
    ASSERT_TRUE(scenario.open(QIODevice::WriteOnly) && scenario.write("hold 12.5 kg 60s\n") > 0);
    scenario.close();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        P03Process sim(QStringList{"simulate", "--pty", tty(), "--rate", "10", "--display", "2", "--scenario",
                                   path("held.txt"), "--events", "frames"}
                       + c.simulate);
        ASSERT_TRUE(sim.waitLines(1)) << sim.err();
        const QString log = path(QStringLiteral("%1.db").arg(c.name));
        const Run weigh = run(QStringList{"weigh", "--port", tty(), "--stable", "0.3", "--alibi", log} + c.weigh);
        ASSERT_EQ(weigh.status, 0) << weigh.err;
        ASSERT_EQ(weigh.out.size(), 1u);
        const QJsonArray frames = json(weigh.out[0])["frames"].toArray();
        ASSERT_GE(frames.size(), 3) << weigh.out[0];

        // Every frame the indicator sent, in order, as it says it wrote them.
        const auto sent = [&] {
            QStringList hex;
            for (const std::string& line : sim.lines()) {
                const QJsonObject event = json(line);
                if (event["event"].toString() == "frame")
                    hex << event["hex"].toString();
            }
            return hex;
        };
        // A held weight is the same frame again and again: each of the weighing's is one of them.
        ASSERT_TRUE(waitFor([&] { return sent().size() >= frames.size(); })) << weigh.out[0];
        const QStringList wire = sent();
        for (const QJsonValue& frame : frames)
            EXPECT_TRUE(wire.contains(frame.toString())) << frame.toString().toStdString() << " not among "
                                                         << wire.join(", ").toStdString();

        const Run show = run({"alibi", "show", log, "--format", "json"});
        ASSERT_EQ(show.status, 0) << show.err;
        ASSERT_EQ(show.out.size(), 1u);
        EXPECT_EQ(json(show.out[0])["frames"].toArray(), frames) << show.out[0];
    }
}

// No weight to take: exit 1, one line that says why, nothing on standard output, nothing in the log.
TEST_F(Weigh, NoWeightToTakeIsOneLineAndNothingKept)
{
    const struct {
        const char* name;
        std::string scenario;  // empty: no indicator, and no port
        QStringList args;
        std::string says;
    } cases[] = {
        {"in motion", "ramp 0 -> 100 kg 60s\n", {"--timeout", "1"}, ": the scale stayed in motion for 1 s: nothing weighed"},
        {"overloaded", "overload 60s\n", {}, ": the scale is overloaded (out of range): nothing weighed"},
        {"silent", "hold 5 kg 0.2s\nsilent 60s\n", {"--stale", "0.5"},
         ": no frame for 0.5 s: the scale fell silent, nothing weighed"},
        {"no port", "", {}, "tty: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString log = path(QStringLiteral("%1.db").arg(c.name));
        std::unique_ptr<P03Process> sim;
        if (!c.scenario.empty())
            sim = simulate(c.scenario);
        const Run weigh = run(QStringList{"weigh", "--port", tty(), "--alibi", log} + c.args);
        EXPECT_EQ(weigh.status, 1);
        EXPECT_TRUE(weigh.out.empty());
        EXPECT_EQ(std::count(weigh.err.begin(), weigh.err.end(), '\n'), 1) << weigh.err;
        EXPECT_TRUE(weigh.err.starts_with("p03 weigh: ")) << weigh.err;
        EXPECT_NE(weigh.err.find(c.says), std::string::npos) << weigh.err;
        const Run verify = run({"alibi", "verify", log});
        EXPECT_EQ(verify.out, std::vector<std::string>{log.toStdString() + ": no records yet"}) << verify.err;
    }
}

// A log that cannot take the weighing: refused before the scale is read when it is so from the
// start; and when it becomes so while the weight settles, the weighing taken is not printed.
TEST_F(Weigh, AWeighingTheLogRefusesIsNotPrinted)
{
    auto sim = simulate("ramp 0 -> 40 kg 3s\nsettle 0.3s\nhold 40 kg 60s\n");
    const auto spoil = [&](const QString& log) {
        QFile file(log);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("not a log of weighings, but long enough to be read as something else entirely\n");
    };
    spoil(path("text.db"));
    const Run refused = run({"weigh", "--port", tty(), "--alibi", path("text.db")});
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(refused.out.empty());
    EXPECT_TRUE(refused.err.starts_with("p03 weigh: " + path("text.db").toStdString() + ": ")) << refused.err;

    P03Process weigh({"weigh", "--port", tty(), "--stable", "0.5", "--alibi", path("log.db")});
    ASSERT_TRUE(weigh.waitReading(tty()));
    for (const char* extra : {"-wal", "-shm"})
        QFile::remove(path("log.db") + extra);
    spoil(path("log.db"));
    EXPECT_EQ(weigh.finish(), 1);
    EXPECT_TRUE(weigh.lines().empty()) << weigh.lines().front();
    EXPECT_TRUE(weigh.err().starts_with("p03 weigh: the weighing could not be recorded in the alibi log: ")) << weigh.err();
}

}  // namespace
