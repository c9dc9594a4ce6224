// Commands written through the live source to p03 simulate as the scale, on its pty and over TCP,
// judged from the frames the scale sent back; and what is not written, and why.
#include "live_commands.h"
#include "live_source.h"
#include "p03_process.h"
#include "wait_for.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using p03::CommandEvent;
using p03::CommandVerdict;
using p03::IndicatorCommand;
using p03::LiveCommands;
using p03::LiveSource;
using Stage = p03::CommandEvent::Stage;

namespace {

// p03 simulate on a pty of its own (or a TCP port), with a scenario, saying what it received.
class Scale {
public:
    Scale(const QString& scenario, const QStringList& more = {})
    {
        EXPECT_TRUE(m_dir.isValid());
        const QString file = m_dir.filePath("scenario.txt");
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(scenario.toUtf8());
        f.close();
        QStringList args{"simulate", "--dialect", "standard", "--scenario", file, "--events", "--seed", "1"};
        if (!more.contains("--tcp"))
            args << "--pty" << m_dir.filePath("scale");
        m_p = std::make_unique<P03Process>(args + more);
        EXPECT_TRUE(m_p->waitLines(1)) << m_p->err();
        const std::string ready = m_p->lines().empty() ? std::string() : m_p->lines().front();
        // "READY pty LINK" or "READY tcp HOST:PORT".
        const QStringList words = QString::fromStdString(ready).split(' ');
        EXPECT_EQ(words.size(), 3) << ready;
        if (words.size() == 3)
            m_where = words[1] == "tcp" ? "tcp://" + words[2] : words[2];
    }
    // The link or tcp://HOST:PORT.
    QString where() const { return m_where; }
    // The commands it received, as its events say them: "T", "Z".
    std::vector<std::string> received()
    {
        std::vector<std::string> letters;
        for (const std::string& line : m_p->lines()) {
            const auto at = line.find("\"event\":\"command\",");
            const auto c = line.find("\"command\":\"");
            if (at != std::string::npos && c != std::string::npos)
                letters.push_back(line.substr(c + 11, 1));
        }
        return letters;
    }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<P03Process> m_p;
    QString m_where;
};

struct Told {
    std::vector<CommandEvent> events;
    explicit Told(LiveCommands& commands)
    {
        QObject::connect(&commands, &LiveCommands::event, &commands,
                         [this](const CommandEvent& e) { events.push_back(e); });
    }
    const CommandEvent* judged(std::uint64_t id) const
    {
        for (const CommandEvent& e : events)
            if (e.id == id && e.stage == Stage::Judged)
                return &e;
        return nullptr;
    }
    const CommandEvent* waitJudged(std::uint64_t id)
    {
        waitFor([&] { return judged(id) != nullptr; }, 10000);
        return judged(id);
    }
};

p03::LiveSettings settingsFor(const QString& where)
{
    p03::LiveSettings s;
    s.port = where;
    s.frames.dialect = p03::Dialect::Standard;
    return s;
}

// Until the source has read n frames.
bool framesRead(LiveSource& source, int n)
{
    int count = 0;
    const auto c = QObject::connect(&source, &LiveSource::frameRead, &source, [&] { ++count; });
    const bool ok = waitFor([&] { return count >= n; }, 10000);
    QObject::disconnect(c);
    return ok;
}

}  // namespace

// Over the pty, in the line's settings: the tare of a still load is taken, then cleared; the
// scale received the letters, each told sent before it was judged.
TEST(LiveCommands, TareAndClearOnASerialPort)
{
    Scale scale("hold 2 kg\n");
    LiveSource source;
    ASSERT_TRUE(source.open(settingsFor(scale.where())));
    LiveCommands commands(source);
    Told told(commands);
    ASSERT_TRUE(framesRead(source, 2));

    const CommandEvent tare = commands.send(IndicatorCommand::Tare, "test");
    ASSERT_EQ(tare.stage, Stage::Sent) << tare.detail;
    const CommandEvent* judged = told.waitJudged(tare.id);
    ASSERT_TRUE(judged);
    EXPECT_EQ(judged->result->verdict, CommandVerdict::Taken);
    EXPECT_EQ(p03::resultText(*judged->result), "tare taken: 2.00 kg");
    EXPECT_EQ(told.events.front().stage, Stage::Sent);

    const CommandEvent clear = commands.send("limpar tara", "test");
    ASSERT_EQ(clear.stage, Stage::Sent) << clear.detail;
    ASSERT_TRUE(told.waitJudged(clear.id));
    EXPECT_EQ(told.judged(clear.id)->result->verdict, CommandVerdict::Taken);
    EXPECT_GT(clear.id, tare.id);
    EXPECT_EQ(scale.received(), (std::vector<std::string>{"T", "C"}));
}

// A load in motion: the scale refuses the zero, and the frames say why.
TEST(LiveCommands, ZeroRefusedInMotion)
{
    Scale scale("ramp 0 -> 50 kg 60s\n");
    LiveSource source;
    ASSERT_TRUE(source.open(settingsFor(scale.where())));
    LiveCommands commands(source);
    Told told(commands);
    ASSERT_TRUE(framesRead(source, 2));

    const CommandEvent zero = commands.send(IndicatorCommand::Zero, "test");
    ASSERT_EQ(zero.stage, Stage::Sent);
    const CommandEvent* judged = told.waitJudged(zero.id);
    ASSERT_TRUE(judged);
    EXPECT_EQ(judged->result->verdict, CommandVerdict::InMotion);
    EXPECT_EQ(scale.received(), (std::vector<std::string>{"Z"}));
}

// An indicator on TCP takes its commands back on the same connection; one read on demand answers
// a print with a frame.
TEST(LiveCommands, PrintOnDemandOverTcp)
{
    Scale scale("hold 1.5 kg\n", {"--tcp", "127.0.0.1:0", "--demand"});
    LiveSource source;
    ASSERT_TRUE(source.open(settingsFor(scale.where())));
    ASSERT_TRUE(waitFor([&] { return source.state() == LiveSource::State::Open; }, 10000));
    LiveCommands commands(source);
    Told told(commands);

    const CommandEvent print = commands.send("imprimir", "test");
    ASSERT_EQ(print.stage, Stage::Sent) << print.detail;
    const CommandEvent* judged = told.waitJudged(print.id);
    ASSERT_TRUE(judged);
    EXPECT_EQ(judged->result->verdict, CommandVerdict::Taken);
    ASSERT_TRUE(judged->result->shown);
    EXPECT_EQ(judged->result->shown->weight, (p03::Decimal{150, 2}));
}

// Nothing is written where nothing can take it, and every refusal is told.
TEST(LiveCommands, WhatIsNotWrittenIsSaid)
{
    LiveSource source;
    LiveCommands commands(source);
    Told told(commands);
    const CommandEvent closed = commands.send(IndicatorCommand::Tare, "test");
    EXPECT_EQ(closed.stage, Stage::NotSent);
    EXPECT_EQ(closed.reason, "not_open");
    const CommandEvent unknown = commands.send("tarex", "test");
    EXPECT_EQ(unknown.stage, Stage::Refused);
    EXPECT_EQ(unknown.reason, "unknown_command");
    EXPECT_FALSE(unknown.command);
    const CommandEvent off = commands.refuse("zero", "mqtt", "disabled", "commands are off");
    EXPECT_EQ(off.stage, Stage::Refused);
    EXPECT_EQ(off.command, IndicatorCommand::Zero);
    ASSERT_EQ(told.events.size(), 3u);
    EXPECT_EQ(told.events[2].reason, "disabled");

    // A scale that does not answer: the commands in flight are bounded, each judged in its time.
    Scale scale("silent 60s\n");
    ASSERT_TRUE(source.open(settingsFor(scale.where())));
    commands.setJudgeSettings({300'000, 4, 1'000'000});
    std::vector<CommandEvent> sent;
    for (int k = 0; k < LiveCommands::kMaxInFlight; ++k)
        sent.push_back(commands.send(IndicatorCommand::Zero, "test"));
    for (const CommandEvent& e : sent)
        EXPECT_EQ(e.stage, Stage::Sent);
    const CommandEvent busy = commands.send(IndicatorCommand::Zero, "test");
    EXPECT_EQ(busy.stage, Stage::NotSent);
    EXPECT_EQ(busy.reason, "busy");
    const CommandEvent* last = told.waitJudged(sent.back().id);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->result->verdict, CommandVerdict::NoFrame);
    EXPECT_EQ(commands.inFlight(), 0);
    EXPECT_EQ(commands.send(IndicatorCommand::Zero, "test").stage, Stage::Sent);
}
