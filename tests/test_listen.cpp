// p03 listen as a reader that runs for days, as a process on real ptys (socat) and a real TCP
// socket: the cable pulled and plugged back, a silent scale, the time and numbers of each frame,
// CSV, the dialect found by itself, filters, several ports, an indicator on Ethernet, the modem
// lines asked of the port, and the counts.
#include "far_end.h"
#include "frame_builder.h"
#include "p03_dialect.h"
#include "p03_frame.h"
#include "p03_process.h"
#include "reading.h"
#include "socat_pair.h"
#include "wait_for.h"
#include "worked_frame.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <set>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {


// p03 listen as a process, its output read line by line as it comes.
class Listen : public P03Process {
public:
    explicit Listen(const QStringList& args, const QStringList& environment = {})
        : P03Process(QStringList{"listen"} + args, environment)
    {
    }
};

// The value of a key in one of listen's JSON lines, as written: a number, true, null, or a text
// with its quotes.
std::string field(const std::string& line, const std::string& key)
{
    const std::string name = "\"" + key + "\":";
    const std::size_t at = line.find(name);
    if (at == std::string::npos)
        return "(none)";
    std::size_t end = at + name.size();
    if (line[end] == '"') {
        for (++end; end < line.size() && line[end] != '"'; ++end)
            if (line[end] == '\\')
                ++end;
        ++end;
    } else {
        end = line.find_first_of(",}", end);
    }
    return line.substr(at + name.size(), end - at - name.size());
}

// The weights of JSON records, in order.
std::vector<std::string> values(const std::vector<std::string>& lines)
{
    std::vector<std::string> got;
    for (const std::string& line : lines)
        if (line.find("\"value\":") != std::string::npos)
            got.push_back(field(line, "value"));
    return got;
}

std::string classicFrame(const std::string& weight, bool checksum = false, bool motion = false)
{
    p03::FrameChoices c;
    c.weight = weight;
    c.checksum = checksum;
    c.motion = motion;
    return p03::buildFrame(c, p03::Dialect::Classic);
}

std::string sixDigits(int n)
{
    const std::string digits = std::to_string(n);
    return std::string(6 - digits.size(), '0') + digits;
}

// n hundredths as listen's JSON writes the value.
std::string hundredths(int n)
{
    return p03::Decimal{n, 2}.shortest();
}

class Listening : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(pair.isReady()) << qPrintable(pair.error()); }
    SocatPair pair;
};

}  // namespace

// The cable pulled (socat ended: both devices vanish) and plugged back (a new socat on the same
// links, new devices behind them) ten times, frames written all the while: every frame written
// while listen held the port is printed, once and right; those written as the cable went may be
// lost, never garbled; the process stays and says each loss and return once.
TEST_F(Listening, ReconnectsTenTimesAndLosesNoFrameSentWhileTheCableWasIn)
{
    Listen listen({"--port", pair.b(), "--reconnect", "--json", "--decimal", "."});
    std::set<std::string> sure, sent;
    int weight = 0;
    // Frames numbered by their weight, in hundredths.
    const auto next = [&] {
        ++weight;
        sent.insert(hundredths(weight));
        return std::pair{classicFrame(sixDigits(weight), true), hundredths(weight)};
    };
    for (int round = 0; round <= 10; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(listen.waitReading(pair.b())) << listen.err();
        FarEnd far(pair.a());
        ASSERT_TRUE(far.isOpen());
        for (int i = 0; i < 3; ++i) {
            const auto [frame, value] = next();
            ASSERT_TRUE(far.write(frame));
            sure.insert(value);
        }
        ASSERT_TRUE(waitFor([&] {
            const auto got = values(listen.lines());
            return std::all_of(sure.begin(), sure.end(), [&](const std::string& v) {
                return std::find(got.begin(), got.end(), v) != got.end();
            });
        }, 10000)) << listen.err();
        if (round == 10)
            break;
        // Two more on their way as the cable goes.
        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE(far.write(next().first));
        pair.stop();
        ASSERT_TRUE(listen.waitErr("; waiting for it to come back (--reconnect)\n", round + 1)) << listen.err();
        ASSERT_TRUE(pair.start()) << qPrintable(pair.error());
        ASSERT_TRUE(listen.waitErr(": back; reading again\n", round + 1)) << listen.err();
    }
    EXPECT_TRUE(listen.running());
    listen.signal(SIGINT);
    EXPECT_EQ(listen.finish(), 0);

    const auto got = values(listen.lines());
    EXPECT_EQ(got.size(), std::set<std::string>(got.begin(), got.end()).size()) << "a frame printed twice";
    for (const std::string& v : got)
        EXPECT_TRUE(sent.count(v)) << v << " was never sent";
    // Each frame with its checksum, however the cable cut it; the reader strips a checksum byte
    // that is one of its removed codes (the weights 51 and 53 have 0 and 2), which then says nothing.
    for (const std::string& line : listen.lines()) {
        const int units = std::stoi(field(line, "weight").substr(1, 6));
        const bool told = !p03::isRemovedCode(static_cast<char>(p03::classicChecksum(0x2c, 0x30, 0x60, units, 0)));
        EXPECT_EQ(field(line, "checksum_ok"), told ? "true" : "null") << line;
    }
    const std::string err = listen.err();
    EXPECT_EQ(Listen::occurrences(err, "p03 listen: " + pair.b().toStdString() + ": the device went away ("), 10) << err;
    EXPECT_EQ(Listen::occurrences(err, "p03 listen: " + pair.b().toStdString() + ": back; reading again\n"), 10) << err;
    EXPECT_NE(err.find(", reconnects 10, stale periods 0\n"), std::string::npos) << err;
}

TEST_F(Listening, ASilentPortIsSaidOnceAndAgainWhenFramesComeBack)
{
    const std::string b = pair.b().toStdString();
    const std::string counts = "p03 listen: " + b + ": frames 2, bad checksum 0, failed batches 0, bytes skipped 0, "
                                                    "reconnects 0, stale periods 1\n";
    // A period short enough for the silence to outlast it twice in a moment.
    constexpr int kStaleMs = 300;
    const QRegularExpression time(QStringLiteral("^\"\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}[+-]\\d\\d:\\d\\d\"$"));
    FarEnd far(pair.a());
    for (const bool json : {true, false}) {
        SCOPED_TRACE(json ? "json" : "plain");
        Listen listen({"--port", pair.b(), "--stale", "0.3", "--format", json ? "json" : "plain"});
        ASSERT_TRUE(listen.waitReading(pair.b()));
        ASSERT_TRUE(far.write(kWorkedFrameWithChecksum));
        const auto said = [&](const std::string& jsonPart, const std::string& plainLine) {
            if (!json)
                return listen.waitErr("p03 listen: " + b + ": " + plainLine + "\n");
            return waitFor([&] {
                const auto& lines = listen.lines();
                return std::any_of(lines.begin(), lines.end(),
                                   [&](const std::string& l) { return l.find(jsonPart) != std::string::npos; });
            }, 10000);
        };
        ASSERT_TRUE(said("\"stale\":true", "no frame for 0.3 s")) << listen.err();
        // The scale stays silent for two periods more: nothing more is said until frames come back.
        QThread::msleep(2 * kStaleMs + 100);
        ASSERT_TRUE(far.write(kWorkedFrameWithChecksum));
        ASSERT_TRUE(said("\"stale\":false", "frames again")) << listen.err();
        ASSERT_TRUE(listen.waitLines(json ? 4 : 46));
        listen.signal(SIGINT);
        EXPECT_EQ(listen.finish(), 0);
        if (!json) {
            EXPECT_EQ(listen.err(), "p03 listen: " + b + ": no frame for 0.3 s\np03 listen: " + b + ": frames again\n" + counts);
            continue;
        }
        // The frame, the port falling silent, talking again with the next frame, that frame.
        std::vector<std::string> kinds;
        for (const std::string& line : listen.lines()) {
            if (line.find("\"stale\":") == std::string::npos) {
                kinds.push_back(field(line, "value"));
                continue;
            }
            EXPECT_EQ(line, "{\"port\":\"" + b + "\",\"time\":" + field(line, "time") + ",\"stale\":" + field(line, "stale") + "}");
            EXPECT_TRUE(time.match(QString::fromStdString(field(line, "time"))).hasMatch()) << line;
            kinds.push_back(field(line, "stale") == "true" ? "silent" : "talks");
        }
        EXPECT_EQ(kinds, (std::vector<std::string>{"12.34", "silent", "talks", "12.34"}));
        EXPECT_EQ(listen.err(), counts);
    }
}

namespace {

// The moment a listen time stands for, in ms since the epoch; -1 when it is not RFC 3339 with
// milliseconds and the offset asked for (any, when none is).
qint64 msOf(const std::string& time, const QString& offset)
{
    static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}([+-]\\d\\d:\\d\\d)$"));
    const auto match = form.match(QString::fromStdString(time));
    if (!match.hasMatch() || (!offset.isEmpty() && match.captured(1) != offset))
        return -1;
    return QDateTime::fromString(QString::fromStdString(time), Qt::ISODateWithMs).toMSecsSinceEpoch();
}

std::string unquoted(const std::string& text)
{
    return text.size() >= 2 && text.front() == '"' ? text.substr(1, text.size() - 2) : text;
}

}  // namespace

// The local time of the frame's last byte, with milliseconds and the zone's offset (here a zone
// three hours behind UTC), in JSON, in CSV and, with --timestamps, in front of a plain batch.
TEST_F(Listening, EachFrameCarriesTheLocalTimeItsLastByteCame)
{
    const QStringList zone{"TZ=<-03>3"};
    struct Case {
        QStringList args;
        std::size_t lines;  // one frame's
        std::function<std::string(const std::vector<std::string>&)> timeOf;
    } const cases[] = {
        {{"--json"}, 1, [](const std::vector<std::string>& l) { return unquoted(field(l[0], "time")); }},
        {{"--format", "csv"}, 2, [](const std::vector<std::string>& l) { return l[1].substr(0, l[1].find(',')); }},
        {{"--timestamps"}, 24, [](const std::vector<std::string>& l) { return l[0]; }},
    };
    FarEnd far(pair.a());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        Listen listen(QStringList{"--port", pair.b(), "--count", "1"} + c.args, zone);
        ASSERT_TRUE(listen.waitReading(pair.b()));
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        ASSERT_TRUE(far.write(kWorkedFrameWithChecksum));
        ASSERT_TRUE(listen.waitLines(c.lines));
        const qint64 after = QDateTime::currentMSecsSinceEpoch();
        EXPECT_EQ(listen.finish(), 0);
        const std::string time = c.timeOf(listen.lines());
        const qint64 ms = msOf(time, "-03:00");
        EXPECT_GE(ms, before) << time;
        EXPECT_LE(ms, after) << time;
    }
    // Beside the time, the received text: the listing follows as decode prints it.
    Listen listen({"--port", pair.b(), "--count", "1", "--timestamps", "--decimal", ","});
    ASSERT_TRUE(listen.waitReading(pair.b()));
    ASSERT_TRUE(far.write(kWorkedFrame));
    EXPECT_EQ(listen.finish(), 0);
    ASSERT_EQ(listen.lines().size(), 24u);
    EXPECT_EQ(listen.lines()[1], ",1`001234000000");
    EXPECT_EQ(listen.lines()[21], "Peso Formatado = 12,34");
}

// JSON keeps every field decode writes, byte for byte, and adds the numbers: the classic
// checksum's verdict shows the frames spoiled on purpose, which used to look like good weights.
TEST_F(Listening, JsonRecordsAddTheNumbersAndTheClassicChecksumsVerdict)
{
    Listen listen({"--port", pair.b(), "--json", "--decimal", ",", "--count", "4"});
    ASSERT_TRUE(listen.waitReading(pair.b()));
    QProcess send;
    send.start(P03_EXE, {"send", "--port", pair.a(), "--weight", "001,50", "--negative", "--motion", "--tare", "000020",
                         "--checksum", "--count", "4", "--interval", "20", "--fault", "checksum", "--fault-every", "2",
                         "--seed", "5"});
    ASSERT_TRUE(send.waitForFinished(20000));
    EXPECT_EQ(listen.finish(), 0);
    QProcess encode;
    encode.start(P03_EXE, {"encode", "--weight", "001,50", "--negative", "--motion", "--tare", "000020", "--checksum"});
    ASSERT_TRUE(encode.waitForFinished(10000));
    QProcess decode;
    decode.start(P03_EXE, {"decode", "--json", "--decimal", ","});
    decode.write(encode.readAllStandardOutput());
    decode.closeWriteChannel();
    ASSERT_TRUE(decode.waitForFinished(10000));
    std::string decoded = decode.readAllStandardOutput().toStdString();
    // The frame's fields: the numbers and the verdict follow them, this frame's in listen's records.
    decoded.resize(decoded.find(",\"value\":"));

    const std::string decodedTail = decoded.substr(decoded.find(",\"swa\":"));
    const auto& lines = listen.lines();
    ASSERT_EQ(lines.size(), 4u);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        // After the received text (which holds the checksum byte, spoiled or not), decode's fields.
        const std::string tail = lines[i].substr(lines[i].find(",\"swa\":"));
        ASSERT_EQ(tail.compare(0, decodedTail.size(), decodedTail), 0);
        EXPECT_EQ(tail.substr(decodedTail.size()),
                  ",\"value\":-1.5,\"tare_value\":0.2,\"stable\":false,\"unit\":null,\"checksum_ok\":"
                      + std::string(i % 2 ? "false" : "true") + ",\"port\":\"" + pair.b().toStdString() + "\",\"time\":" + field(lines[i], "time") + "}");
    }
    EXPECT_NE(listen.err().find(": frames 4, bad checksum 2, "), std::string::npos) << listen.err();
}

TEST_F(Listening, CsvHasAHeaderAndARowPerFrame)
{
    Listen listen({"--port", pair.b() + "=bench.2", "--format", "csv", "--dialect", "standard", "--count", "3"});
    ASSERT_TRUE(listen.waitReading(pair.b()));
    FarEnd far(pair.a());
    // The documented frame, one in pounds without checksum, and one whose weight is no number.
    ASSERT_TRUE(far.write(kNetMinus1500 + "\x02\x2c\x20\x20" "001234\r" + "\x02\x2c\x30\x20" "0,A234" "000000\r\x00"s));
    EXPECT_EQ(listen.finish(), 1);  // a batch failed
    const auto& lines = listen.lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "time,port,value,unit,net,stable,overload,tare,checksum_ok,error\r");
    const std::string port = ",bench.2,";  // the name --port DEVICE=NAME gives it
    const std::string rows[] = {"-1.5,kg,true,false,false,2,true,\r", "12.34,lb,false,true,false,,,\r",
                                ",kg,false,false,false,0,false,\"'0,A234' is not a valid floating point value\"\r"};
    for (int i = 0; i < 3; ++i) {
        const std::string& line = lines[static_cast<std::size_t>(i) + 1];
        const std::size_t cut = line.find(port);
        ASSERT_NE(cut, std::string::npos) << line;
        EXPECT_GT(msOf(line.substr(0, cut), {}), 0) << line;
        EXPECT_EQ(line.substr(cut + port.size()), rows[i]);
    }
}

// A source that pauses right after a frame's STX (a device server, a TCP link) loses no frame and
// makes no checksum error out of that STX, whichever reader is asked for.
TEST_F(Listening, APauseRightAfterAFramesStxLosesNothing)
{
    for (const char* dialect : {"standard", "classic", "auto"}) {
        SCOPED_TRACE(dialect);
        SocatPair cable;
        ASSERT_TRUE(cable.isReady()) << qPrintable(cable.error());
        const p03::Dialect d = std::string(dialect) == "classic" ? p03::Dialect::Classic : p03::Dialect::Standard;
        std::vector<std::string> frames;
        for (const char* weight : {"012,34", "000,05", "987,65"}) {
            p03::FrameChoices c;
            c.weight = weight;
            frames.push_back(p03::buildFrame(c, d));
        }
        Listen listen({"--port", cable.b(), "--dialect", dialect, "--json", "--count", "3", "--decimal", "."});
        ASSERT_TRUE(listen.waitReading(cable.b()));
        FarEnd far(cable.a());
        ASSERT_TRUE(far.write(frames[0] + frames[1].substr(0, 1)));
        // The line falls quiet behind the STX: the first frame is printed then.
        ASSERT_TRUE(listen.waitLines(1));
        ASSERT_TRUE(far.write(frames[1].substr(1) + frames[2]));
        EXPECT_EQ(listen.finish(), 0);
        EXPECT_EQ(values(listen.lines()), (std::vector<std::string>{"12.34", "0.05", "987.65"}));
        for (const auto& line : listen.lines())
            EXPECT_EQ(field(line, "checksum_ok"), "null") << line;
        EXPECT_NE(listen.err().find(": frames 3, bad checksum 0, failed batches 0, bytes skipped 0,"), std::string::npos)
            << listen.err();
    }
}

// Both documented frames, and those p03 send writes as Pondrel does, come out right when the
// dialect is found by itself; the choice and its reason are said, and said again when the cable
// goes to an indicator of the other dialect.
TEST_F(Listening, TheDialectFoundByItselfAndAgainAfterASwap)
{
    const std::string b = pair.b().toStdString();
    // Read as classic, the second documented frame loses the sign of its listing, its unit and its
    // checksum; found by itself, it has all three.
    FarEnd far(pair.a());
    {
        Listen classic({"--port", pair.b(), "--json", "--count", "1", "--decimal", "."});
        ASSERT_TRUE(classic.waitReading(pair.b()));
        ASSERT_TRUE(far.write(kNetMinus1500));
        EXPECT_EQ(classic.finish(), 0);
        ASSERT_EQ(classic.lines().size(), 1u);
        EXPECT_EQ(field(classic.lines()[0], "weight_formatted"), "\"1.5\"");
        EXPECT_EQ(field(classic.lines()[0], "unit"), "null");
        EXPECT_EQ(field(classic.lines()[0], "checksum_ok"), "false");
    }
    Listen listen({"--port", pair.b(), "--json", "--dialect", "auto", "--count", "5", "--decimal", "."});
    ASSERT_TRUE(listen.waitReading(pair.b()));
    ASSERT_TRUE(far.write(kGross1234));
    ASSERT_TRUE(far.write(kNetMinus1500));
    ASSERT_TRUE(listen.waitLines(2));
    QProcess send;
    send.start(P03_EXE, {"send", "--port", pair.a(), "--net", "--weight", "012,34", "--tare", "000050", "--checksum",
                         "--count", "3", "--interval", "20"});
    ASSERT_TRUE(send.waitForFinished(20000));
    EXPECT_EQ(listen.finish(), 0);
    struct Expected {
        const char* value;
        const char* unit;
        const char* net;
    } const expected[] = {{"12.34", "\"kg\"", "false"}, {"-1.5", "\"kg\"", "true"}, {"12.34", "null", "true"},
                          {"12.34", "null", "true"},  {"12.34", "null", "true"}};
    ASSERT_EQ(listen.lines().size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        const std::string& line = listen.lines()[i];
        EXPECT_EQ(field(line, "value"), expected[i].value) << line;
        EXPECT_EQ(field(line, "unit"), expected[i].unit) << line;
        EXPECT_EQ(field(line, "net"), expected[i].net) << line;
        EXPECT_EQ(field(line, "checksum_ok"), "true") << line;
    }
    EXPECT_EQ(field(listen.lines()[1], "weight_formatted"), "\"-1.5\"");
    EXPECT_EQ(field(listen.lines()[4], "tare_value"), "0.5");
    EXPECT_EQ(listen.err(),
              "p03 listen: " + b + ": dialect: standard: the first frame that showed its dialect: its status words have "
                                   "the standard fixed bits and its standard checksum holds\n"
              "p03 listen: " + b + ": dialect: classic instead of standard: a frame of the other dialect: its status "
                                   "words have the classic fixed bits and its classic checksum holds\n"
              "p03 listen: " + b + ": frames 5, bad checksum 0, failed batches 0, bytes skipped 0, reconnects 0, stale "
                                   "periods 0\n");
}

TEST_F(Listening, FiltersChooseWhichFramesArePrinted)
{
    FarEnd far(pair.a());
    const auto weights = [](const std::vector<std::pair<const char*, bool>>& frames) {
        std::string bytes;
        for (const auto& [weight, motion] : frames)
            bytes += classicFrame(weight, false, motion);
        return bytes;
    };
    struct Case {
        QStringList options;
        std::string frames;  // written at once: one delivery, one moment
        std::vector<std::string> printed;
    } const cases[] = {
        {{"--stable"}, weights({{"001,00", true}, {"002,00", false}, {"003,00", true}, {"004,00", false}}), {"2", "4"}},
        {{"--changes", "--deadband", "0.05"},
         weights({{"001,00", false}, {"001,04", false}, {"001,05", false}, {"001,05", true}, {"000,99", true}}),
         {"1", "1.05", "1.05", "0.99"}},
        // The first at once, the latest of the rest when the period ends.
        {{"--every", "0.3"}, weights({{"001,00", false}, {"002,00", false}, {"003,00", false}, {"004,00", false}}),
         {"1", "4"}},
    };
    // Behind the frames of each case, once they are printed, comes one that every filter lets
    // through: when it is printed, nothing more comes of those before it.
    const std::string last = weights({{"009,00", false}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.join(' ').toStdString());
        Listen listen(QStringList{"--port", pair.b(), "--json"} + c.options);
        ASSERT_TRUE(listen.waitReading(pair.b()));
        ASSERT_TRUE(far.write(c.frames));
        ASSERT_TRUE(listen.waitLines(c.printed.size())) << listen.err();
        ASSERT_TRUE(far.write(last));
        ASSERT_TRUE(listen.waitLines(c.printed.size() + 1)) << listen.err();
        listen.signal(SIGINT);
        EXPECT_EQ(listen.finish(), 0);
        std::vector<std::string> printed = c.printed;
        printed.push_back("9");
        EXPECT_EQ(values(listen.lines()), printed);
        EXPECT_NE(listen.err().find(": frames " + std::to_string(c.frames.size() / 16 + 1) + ", "), std::string::npos)
            << listen.err();
    }
}

// Two cables read by one process: each record says its port; one cable pulled for good does not
// stop the other, and with --reconnect each port comes back on its own.
TEST(ListeningToSeveralPorts, EachPortIsReadAndEndsOrComesBackOnItsOwn)
{
    SocatPair one, two;
    ASSERT_TRUE(one.isReady() && two.isReady());
    {
        FarEnd farOne(one.a()), farTwo(two.a());
        Listen listen({"--port", one.b(), "--port", two.b() + "=scale-2", "--decimal", ","});
        ASSERT_TRUE(listen.waitReading(one.b()) && listen.waitReading(two.b()));
        ASSERT_TRUE(farOne.write(classicFrame("001,00")));
        ASSERT_TRUE(listen.waitLines(24));
        ASSERT_TRUE(farTwo.write(classicFrame("002,00")));
        ASSERT_TRUE(listen.waitLines(48));
        // The port in front of each batch (by its name, when it has one), then the batch as decode prints it.
        EXPECT_EQ(listen.lines()[0], one.b().toStdString());
        EXPECT_EQ(listen.lines()[21], "Peso Formatado = 1");
        EXPECT_EQ(listen.lines()[24], "scale-2");
        EXPECT_EQ(listen.lines()[45], "Peso Formatado = 2");
        one.stop();
        ASSERT_TRUE(listen.waitErr(": the device went away ("));
        ASSERT_TRUE(farTwo.write(classicFrame("003,00")));
        ASSERT_TRUE(listen.waitLines(72));
        EXPECT_EQ(listen.lines()[69], "Peso Formatado = 3");
        EXPECT_TRUE(listen.running());
        listen.signal(SIGINT);
        EXPECT_EQ(listen.finish(), 1);  // one port failed
        const std::string err = listen.err();
        EXPECT_EQ(err.rfind("p03 listen: " + one.b().toStdString() + ": the device went away (", 0), 0u) << err;
        EXPECT_NE(err.find("p03 listen: " + one.b().toStdString() + ": frames 1, "), std::string::npos) << err;
        EXPECT_NE(err.find("p03 listen: " + two.b().toStdString() + ": frames 2, "), std::string::npos) << err;
    }
    ASSERT_TRUE(one.start());
    FarEnd farTwo(two.a());
    Listen listen({"--port", one.b() + "=scale-1", "--port", two.b(), "--json", "--reconnect"});
    ASSERT_TRUE(listen.waitReading(one.b()) && listen.waitReading(two.b()));
    one.stop();
    ASSERT_TRUE(listen.waitErr("; waiting for it to come back (--reconnect)"));
    ASSERT_TRUE(farTwo.write(classicFrame("002,00")));
    ASSERT_TRUE(listen.waitLines(1));
    ASSERT_TRUE(one.start());
    ASSERT_TRUE(listen.waitReading(one.b()));
    FarEnd farOne(one.a());
    ASSERT_TRUE(farOne.write(classicFrame("001,00")));
    ASSERT_TRUE(listen.waitLines(2));
    listen.signal(SIGINT);
    EXPECT_EQ(listen.finish(), 0);
    EXPECT_EQ(field(listen.lines()[0], "port"), "\"" + two.b().toStdString() + "\"");
    EXPECT_EQ(field(listen.lines()[1], "port"), "\"scale-1\"");
    EXPECT_NE(listen.err().find(one.b().toStdString() + ": frames 1, bad checksum 0, failed batches 0, bytes skipped 0, "
                                                        "reconnects 1, "),
              std::string::npos)
        << listen.err();
}

namespace {

// Writes bytes to a TCP peer in segments of 1 to 7 bytes, each sent on its own.
void writeInSegments(QTcpSocket& peer, const std::string& bytes)
{
    std::size_t at = 0;
    for (int size = 1; at < bytes.size(); size = size % 7 + 1) {
        const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(size), bytes.size() - at);
        peer.write(bytes.data() + at, static_cast<qint64>(n));
        peer.flush();
        peer.waitForBytesWritten(1000);
        at += n;
        QThread::msleep(2);
    }
}

}  // namespace

// An indicator on Ethernet, or a serial device server: frames cut into segments anywhere, noise
// between them; the connection dropped by the server and made again.
TEST(ListeningOnTcp, FramesWhateverTheSegmentsAndTheConnectionMadeAgain)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    const QString address = QStringLiteral("tcp://127.0.0.1:%1").arg(server.serverPort());
    const auto accept = [&]() -> QTcpSocket* {
        if (!waitFor([&] { return server.hasPendingConnections(); }, 10000))
            return nullptr;
        QTcpSocket* peer = server.nextPendingConnection();
        peer->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        return peer;
    };
    Listen listen({"--port", address, "--reconnect", "--json", "--dialect", "standard"});
    QTcpSocket* peer = accept();
    ASSERT_NE(peer, nullptr) << listen.err();
    std::string stream = "\x7f\x01" + kGross1234 + "noise" + kNetMinus1500 + kGross1234.substr(0, 7) + kNetMinus1500;
    writeInSegments(*peer, stream);
    ASSERT_TRUE(listen.waitLines(3)) << listen.err();
    EXPECT_EQ(values(listen.lines()), (std::vector<std::string>{"12.34", "-1.5", "-1.5"}));

    peer->disconnectFromHost();
    ASSERT_TRUE(listen.waitErr(address.toStdString() + ": the connection was lost (")) << listen.err();
    peer = accept();
    ASSERT_NE(peer, nullptr) << listen.err();
    ASSERT_TRUE(listen.waitErr(address.toStdString() + ": connected again\n")) << listen.err();
    writeInSegments(*peer, kGross1234);
    ASSERT_TRUE(listen.waitLines(4)) << listen.err();
    EXPECT_EQ(field(listen.lines()[3], "port"), "\"" + address.toStdString() + "\"");
    listen.signal(SIGINT);
    EXPECT_EQ(listen.finish(), 0);
    EXPECT_NE(listen.err().find(address.toStdString() + ": frames 4, bad checksum 0, failed batches 0, bytes skipped 14, "
                                                        "reconnects 1, stale periods 0\n"),
              std::string::npos)
        << listen.err();
    EXPECT_EQ(Listen::occurrences(listen.err(), "; connecting again (--reconnect)\n"), 1) << listen.err();

    // Without --reconnect the end of the connection is the end of listen.
    Listen once({"--port", address});
    peer = accept();
    ASSERT_NE(peer, nullptr);
    peer->disconnectFromHost();
    EXPECT_EQ(once.finish(), 1);
    EXPECT_EQ(once.err().rfind("p03 listen: " + address.toStdString() + ": the connection was lost (", 0), 0u) << once.err();
    // Nothing listens there: said in one line.
    const QString nobody = QStringLiteral("tcp://127.0.0.1:%1").arg(server.serverPort());
    server.close();
    Listen refused({"--port", nobody});
    EXPECT_EQ(refused.finish(), 1);
    EXPECT_EQ(refused.err(), "p03 listen: " + nobody.toStdString() + ": connection refused\n");
    // The system refuses the try before it has begun (a multicast address, which TCP cannot reach;
    // a refused port on Windows): the same, not a listen waiting for nothing.
    Listen unreachable({"--port", "tcp://224.0.0.1:9"});
    EXPECT_EQ(unreachable.finish(), 1);
    EXPECT_EQ(unreachable.err().rfind("p03 listen: tcp://224.0.0.1:9: the connection failed (", 0), 0u) << unreachable.err();
}

// DTR and RTS as asked, seen in the requests p03 makes of the system (a pty refuses them, and
// the port still opens: that is no failure).
TEST_F(Listening, ModemLinesAsAsked)
{
    const QString strace = QStandardPaths::findExecutable("strace");
    if (strace.isEmpty())
        GTEST_SKIP() << "strace is not installed";
    QTemporaryDir dir;
    struct Case {
        QStringList options;
        const char* dtr;  // the request that sets DTR as asked
        const char* rts;
    } const cases[] = {
        {{}, "TIOCMBIS, [TIOCM_DTR]", "TIOCMBIC, [TIOCM_RTS]"},
        {{"--dtr", "off"}, "TIOCMBIC, [TIOCM_DTR]", "TIOCMBIC, [TIOCM_RTS]"},
        {{"--dtr", "on", "--rts", "on"}, "TIOCMBIS, [TIOCM_DTR]", "TIOCMBIS, [TIOCM_RTS]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.join(' ').toStdString());
        const QString log = dir.filePath("ioctl.log");
        QProcess traced;
        traced.start(strace, QStringList{"-f", "-e", "trace=ioctl", "-o", log, P03_EXE, "listen", "--port", pair.b(),
                                         "--timeout", "0.2"}
                                 + c.options);
        ASSERT_TRUE(traced.waitForFinished(20000));
        QFile file(log);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const std::string calls = file.readAll().toStdString();
        if (calls.find("ioctl(") == std::string::npos)
            GTEST_SKIP() << "strace cannot trace here: " << traced.readAllStandardError().toStdString();
        EXPECT_NE(calls.find(c.dtr), std::string::npos) << calls;
        EXPECT_NE(calls.find(c.rts), std::string::npos) << calls;
        // The port was open and read: it timed out waiting for frames.
        EXPECT_NE(traced.readAllStandardError().toStdString().find("p03 listen: no frame arrived on "), std::string::npos);
    }
}

// Frames read, bad checksums, failed batches, bytes skipped: asked for with SIGUSR1 while it
// runs, and said again at the end.
TEST_F(Listening, CountsOnRequestAndAtTheEnd)
{
    Listen listen({"--port", pair.b(), "--json", "--dialect", "standard"});
    ASSERT_TRUE(listen.waitReading(pair.b()));
    FarEnd far(pair.a());
    std::string letter = "\x02\x2c\x30\x20" "00A234" "000000\r";
    letter += static_cast<char>(p03::standardChecksum(letter));
    std::string wrong = kGross1234;
    wrong.back() = '\x2c';
    ASSERT_TRUE(far.write("xyz" + kGross1234 + wrong + letter + "!!"));
    ASSERT_TRUE(listen.waitLines(3));
    const std::string counts = "p03 listen: " + pair.b().toStdString()
                               + ": frames 3, bad checksum 1, failed batches 1, bytes skipped 5, reconnects 0, stale "
                                 "periods 0\n";
    ASSERT_TRUE(listen.waitErr("is not a valid floating point value\n"));
    listen.signal(SIGUSR1);
    ASSERT_TRUE(listen.waitErr(counts)) << listen.err();
    EXPECT_TRUE(listen.running());
    listen.signal(SIGINT);
    EXPECT_EQ(listen.finish(), 1);  // a batch failed
    EXPECT_EQ(listen.err(), "p03 listen: '00A234' is not a valid floating point value\n" + counts + counts);
}
