/*
 * Parses, checks and runs simulated weighing indicators that send frames over a serial port, a
 * pseudo-terminal or TCP. parseSimulate turns the command line into options without reading a
 * scenario; runSimulate then reads the scenario files, opens the places, says READY and hands over
 * to the event loop. A SimulatedIndicator joins a model, an endpoint, a frame clock and a shared
 * log, and moves its model on in time before it sends or answers. LiveControl feeds lines of
 * standard input to those same indicators, also just before a due frame is built. The run ends
 * when all indicators are done or when the log fails.
 */
#include "simulate_command.h"

#include "frame_clock.h"
#include "frame_schedule.h"
#include "indicator.h"
#include "quit_on_signal.h"
#include "serial_support.h"
#include "simulate_endpoints.h"
#include "simulate_log.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QSocketNotifier>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <random>
#include <set>

#ifdef Q_OS_UNIX
#include <poll.h>
#include <unistd.h>
#else
#include <mutex>
#include <thread>
#include <windows.h>
#endif

namespace p03::cli {

namespace {

// The options that each add an indicator. placesInOrder matches parsed names against this list, so
// a new kind of place needs an entry here as well as a branch in placeOf and a case in the
// constructor of SimulatedIndicator.
const char* const kPlaceOptions[] = {"port", "pty", "tcp"};

// The options of encode that simulate leaves to its steps and commands, and what sets them instead.
const std::pair<const char*, const char*> kSetByTheIndicator[] = {
    {"weight", "the weight comes from the steps of --scenario or --control stdin (hold 12.34 kg)"},
    {"tare", "the tare is what the T command takes off"},
    {"net", "the weight is net once the T command has taken a tare"},
    {"negative", "the sign comes from the weight (hold -1.5 kg)"},
    {"overload", "it is set when six digits cannot hold the weight, and by the step overload"},
    {"motion", "it is set while the weight moves (ramp, settle) and by the step motion on"},
    {"print-key", "it is set in the frame after a P command"},
};

// The names go to addEncodeOptions as the ones to leave out, because addSimulateOptions declares
// the same names itself as refused options.
QStringList leftOutOptions()
{
    QStringList names;
    for (const auto& [name, why] : kSetByTheIndicator)
        names << QString::fromLatin1(name);
    return names;
}

// In demand mode nothing asks for frames at a pace: the scenario is still moved on this often, so
// that its steps begin (and are logged) near their time.
constexpr auto kDemandTick = std::chrono::milliseconds(100);

void addSimulateOptions(QCommandLineParser& parser)
{
    parser.addOption({"port", "A serial device to send on, as send's --port; NAME=DEVICE names the indicator.",
                      "DEVICE"});
    parser.addOption({"pty",
                      "Make a pseudo-terminal and put a symbolic link to it at LINK, for the program "
                      "under test to open as a serial port (removed at exit); NAME=LINK names the indicator.",
                      "LINK"});
    parser.addOption({"tcp",
                      "Listen for TCP clients at [HOST:]PORT (HOST 127.0.0.1 unless given; PORT 0 picks a "
                      "free one) and send every client the frames; NAME=[HOST:]PORT names the indicator.",
                      "ADDRESS"});
    addLineOptions(parser);
    addEncodeOptions(parser, leftOutOptions());
    // The refused options are declared all the same, so that the parser accepts them and
    // parseSimulate can answer with the reason from the table instead of a bare unknown option.
    for (const auto& [name, why] : kSetByTheIndicator) {
        QCommandLineOption refused(QString::fromLatin1(name), QString::fromLatin1(why));
        // These two carry a value on the command line. Without a value name the parser would treat
        // them as flags and take the text after them as a positional argument.
        if (QLatin1String(name) == "weight" || QLatin1String(name) == "tare")
            refused.setValueName("TEXT");
        refused.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(refused);
    }
    parser.addOption({"rate", "Frames a second, sent continuously (default 10); at most what the line carries.",
                      "HZ"});
    parser.addOption({"demand", "Send a frame only when a P command asks for one."});
    parser.addOption({"scenario",
                      "How the weight moves, a step a line (see the manual page); NAME=FILE for one "
                      "indicator, FILE for every indicator without one of its own.",
                      "FILE"});
    parser.addOption({"loop", "Start the scenario again when it ends."});
    parser.addOption({"seed", "Seed of the noise and the faults, to repeat a run (default: a new one each run).",
                      "N"});
    parser.addOption({"control",
                      "stdin: steps written to standard input run one after another as they come, as a "
                      "scenario's do; 'now STEP' cuts in at once, 'run FILE' starts a scenario now; NAME: STEP "
                      "for one indicator, STEP for all.",
                      "stdin"});
    // Declared as a flag without a value: withEventsTaken has already removed a following word
    // frames before the parser sees the arguments.
    parser.addOption({"events",
                      "After the READY lines, one JSON line on standard output per step begun, command received "
                      "and what became of it, line of --control stdin taken, unplug and plug; '--events frames' "
                      "adds one per frame sent."});
    parser.addOption({"log",
                      "Write one JSON line per frame sent, command received, step begun, line of --control stdin "
                      "taken, unplug and plug to FILE, each whole as it happens.",
                      "FILE"});
    parser.addOption({"reconnect", "When a --port goes away (unplugged, hung up), say so, wait for it to come back "
                                   "and go on sending, as 'p03 listen --reconnect' does; a port missing at the "
                                   "start is still an error."});
    parser.addOption({"fault",
                      "Break frames on purpose, as send does: one or more of " + faultNames()
                          + " (comma-separated; parity on a real serial port only).",
                      "KINDS"});
    parser.addOption({"fault-every", "Break every Nth frame only (default 1: every frame).", "N"});
}

// The places in the order given, kinds mixed: READY lines, seeds and the log follow it. The parser
// lists the names of the options found in order, and the values of each kind in order.
QStringList placesInOrder(const QCommandLineParser& parser, QStringList& kinds)
{
    QStringList values;
    // Counts the values handed out for each kind, so that the nth appearance of a name gets its
    // nth value. With --tcp 1 --pty a --tcp 2 the names come as tcp, pty, tcp, and the values
    // returned are 1, a, 2.
    std::map<QString, int> taken;
    for (const QString& name : parser.optionNames()) {
        for (const char* kind : kPlaceOptions) {
            if (name == QLatin1String(kind)) {
                kinds << name;
                values << parser.values(name).value(taken[name]++);
            }
        }
    }
    return values;
}

// Splits NAME=WHERE and checks the place. A bad value adds its message to errors and gives
// nullopt, so that the caller can go on and report the other bad ones too. For tcp, lab=[::1]:4000
// gives the name lab, the host ::1 and the port 4000, while a bare 4000 keeps the host 127.0.0.1.
std::optional<IndicatorPlace> placeOf(const QString& kind, const QString& value, QStringList& errors)
{
    IndicatorPlace place;
    place.kind = kind == "port" ? IndicatorPlace::Kind::Port
                 : kind == "pty" ? IndicatorPlace::Kind::Pty
                                 : IndicatorPlace::Kind::Tcp;
    QString where = value;
    const qsizetype equals = value.indexOf('=');
    // Above zero, not merely found: a value that starts with '=' has no name before it and stays
    // whole as the place. Only the first '=' splits, so a device or link may hold others.
    if (equals > 0) {
        place.name = value.left(equals);
        place.named = true;
        where = value.mid(equals + 1);
    }
    if (where.isEmpty()) {
        errors << QStringLiteral("--%1 needs %2, not %3").arg(kind, kind == "port" ? "a device" : kind == "pty" ? "a path for the link" : "[HOST:]PORT", quoted(value));
        return std::nullopt;
    }
    // An unnamed indicator goes by its place as typed, and that text is what --scenario NAME=FILE
    // and the NAME: lines of live control are compared with. The flag named stays false, which
    // keeps the name out of its READY line.
    if (!place.named)
        place.name = where;
    if (place.kind != IndicatorPlace::Kind::Tcp) {
        place.where = where;
        return place;
    }
    const QString badTcp = "--tcp takes [HOST:]PORT, PORT from 0 to 65535 (0 picks a free one), HOST an IP "
                           "address ([::1] for IPv6) or localhost, not " + quoted(value);
    QString host = QStringLiteral("127.0.0.1"), portText = where;
    if (where.startsWith('[')) {
        const qsizetype close = where.indexOf("]:");
        if (close < 0) {
            errors << badTcp;
            return std::nullopt;
        }
        // In [::1]:4000 the "]:" is found at 4, so the host is the 3 characters from 1, ::1, and
        // the port text begins at 6.
        host = where.mid(1, close - 1);
        portText = where.mid(close + 2);
    } else if (where.contains(':')) {
        host = where.section(':', 0, -2);
        portText = where.section(':', -1);
        if (host.contains(':')) {  // an IPv6 address without its brackets: where would its port be?
            errors << badTcp;
            return std::nullopt;
        }
    }
    bool ok = false;
    const uint port = portText.toUInt(&ok);
    // The port is compared while it is still a wide number: narrowed to 16 bits first, 65536 would
    // become 0 and quietly ask for a free port. An empty port text fails in toUInt, so a HOST:
    // with nothing after it is refused here as well.
    if (!ok || port > 65535 || (host != "localhost" && QHostAddress(host).isNull())) {
        errors << badTcp;
        return std::nullopt;
    }
    place.where = host;
    place.port = static_cast<quint16>(port);
    return place;
}

// Scenario files and live lines are both parsed with this unit, so a step means the same weight
// wherever it comes from.
std::string unitOfScenarios(const EncodeOptions& encode)
{
    // The classic frame carries no unit: its weights are kilograms.
    return encode.dialect == Dialect::Standard ? unitName(encode.frame.unit) : "kg";
}

// Each --scenario as FILE or NAME=FILE: NAME only when it names an indicator, since a file's name
// may hold '=' itself. Whether a file is there is the runner's to find out.
std::vector<ScenarioFile> scenarioFilesOf(const QCommandLineParser& parser, const std::vector<IndicatorPlace>& places,
                                          QStringList& errors)
{
    std::vector<ScenarioFile> files;
    bool forAll = false;
    std::set<QString> named;
    for (const QString& value : parser.values("scenario")) {
        ScenarioFile file{QString(), value, QString()};
        const qsizetype equals = value.indexOf('=');
        if (equals > 0) {
            const QString candidate = value.left(equals);
            const bool known = std::any_of(places.begin(), places.end(),
                                           [&](const IndicatorPlace& p) { return p.name == candidate; });
            if (known) {
                file.indicator = candidate;
                file.path = value.mid(equals + 1);
            } else {
                // The path keeps the whole value here. readSimulateFiles settles later whether
                // this was a file with '=' in its name or a misspelt indicator, by looking for the
                // file.
                file.unknownIndicator = candidate;
            }
        }
        // A file with an unknown name in front is not counted as one for all yet, since that
        // depends on whether the file exists; readSimulateFiles makes the same check again once it
        // knows.
        if (file.indicator.isEmpty() && file.unknownIndicator.isEmpty()) {
            if (forAll)
                errors << QStringLiteral("--scenario FILE is given twice: name the indicator each is for (--scenario NAME=FILE)");
            forAll = true;
        } else if (!file.indicator.isEmpty() && !named.insert(file.indicator).second) {
            errors << "--scenario: indicator " + quoted(file.indicator) + " is given two scenarios";
        }
        files.push_back(file);
    }
    return files;
}

// --rate against the line: a rate whose frames the line cannot carry is refused, with the most it can.
std::optional<QString> rateBeyondTheLine(const SimulateOptions& options)
{
    FrameChoices zero = options.encode.frame;
    // The zeros are placeholders: only the length of the frame built from them is used.
    zero.weight = zero.tare = "000000";
    std::size_t bytes = buildFrame(zero, options.encode.dialect).size();
    // Noise can lengthen a frame, so the rate has to fit the longest one that may go out.
    if (options.faults.has(FaultKind::Noise))
        bytes += kMaxNoiseBytes;
    const LineSettings& line = options.line;
    const double most = maxFrameRate(bytes, line.bitsPerByte(), line.baudRate);
    // The small tolerance lets a rate that equals the limit pass in spite of rounding in the
    // floating-point division.
    if (options.rate <= most * (1 + 1e-9))
        return std::nullopt;
    // The message gives the limit rounded down to a tenth, so that the figure it prints is itself
    // accepted. A limit of 17.48 is shown as 17.4; rounded to the nearest it would read 17.5 and
    // be refused when typed.
    const double frameMs = 1000.0 / most;
    return QStringLiteral("--rate %1: a frame of %2 bytes%3 takes %4 ms at %5 baud %6, so the line carries at most "
                          "%7 frames a second")
        .arg(options.rate)
        .arg(bytes)
        .arg(options.faults.has(FaultKind::Noise) ? QStringLiteral(" (with the most noise)") : QString())
        .arg(QString::number(frameMs, 'f', 1))
        .arg(line.baudRate)
        .arg(QString::fromStdString(line.framingName()))
        .arg(QString::number(std::floor(most * 10) / 10, 'f', 1));
}

// A 7-bit line drops bit 7 of every byte: the status words' parity bits, and the classic checksum,
// which follows the moving weight above 127 for some weights, would arrive as other bytes.
std::optional<QString> beyondSevenBits(const SimulateOptions& options)
{
    if (options.line.dataBits > 7)
        return std::nullopt;
    // Refused outright, because the test frame below holds nothing but zeros for weight and tare
    // and need not show a checksum that passes 127 at some other weight.
    if (options.encode.frame.checksum && options.encode.dialect == Dialect::Classic)
        return QStringLiteral("--checksum: the classic checksum follows the weight and goes above 127 for some "
                              "weights, which a 7-bit line (--line %1) cannot carry (the standard dialect's "
                              "checksum has 7 bits)")
            .arg(QString::fromStdString(options.line.framingName()));
    EncodeOptions zero = options.encode;
    zero.frame.weight = zero.frame.tare = "000000";
    return eighthBitCause(buildFrame(zero.frame, zero.dialect), zero, options.line);
}

// Messages leave by two ways: one returned ends the parse at once, while those added to errors
// gather, so that each place unfit for a parity fault is named. The places, the encode options and
// the line must be filled in before the call, since the checks read all three.
std::optional<QString> readFaults(const QCommandLineParser& parser, SimulateOptions& options, QStringList& errors)
{
    if (auto bad = readFaultSet(parser, options.encode.frame.checksum, options.faults))
        return bad;
    if (parser.isSet("fault-every") && options.faults.empty())
        return QStringLiteral("--fault-every needs --fault");
    if (!options.faults.has(FaultKind::Parity))
        return std::nullopt;
    for (const IndicatorPlace& place : options.places) {
        if (place.kind == IndicatorPlace::Kind::Pty)
            errors << "--fault parity: --pty " + shownPath(place.where) + " is a pseudo-terminal, " + noParityBitAt(false)
                          + " (--port)";
        else if (place.kind == IndicatorPlace::Kind::Tcp)
            errors << "--fault parity: --tcp " + shown(place.where) + QStringLiteral(":%1 is a TCP server, ").arg(place.port)
                          + noParityBitAt(true) + " (--port)";
    }
    // This overload looks at the line settings. The one that takes a device is asked in
    // readSimulateFiles, for each --port.
    if (const auto refused = parityFaultRefusal(options.line))
        errors << *refused;
    return std::nullopt;
}

// "--events frames": the word after --events, when it is "frames", belongs to it (an option's value
// cannot be left out in the parser's terms, and --events alone is the usual case).
QStringList withEventsTaken(const QStringList& arguments, bool& frames, QStringList& errors)
{
    QStringList out;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // What follows "--" is no option, so it is copied as it stands, even a word that reads
        // --events.
        if (argument == "--") {
            out << arguments.mid(i);
            break;
        }
        // The next word is taken only when it is exactly frames. In --events --log FILE the second
        // word stays where it is and --log is parsed as usual.
        if (argument == "--events" && i + 1 < arguments.size() && arguments[i + 1] == "frames") {
            frames = true;
            out << argument;
            ++i;
        } else if (argument.startsWith("--events=")) {
            // "--events=" is nine characters long, so mid(9) is the value. An empty value is
            // refused like any other word than frames.
            if (argument.mid(9) != "frames")
                errors << "--events takes frames or nothing, not " + quoted(argument.mid(9));
            frames = true;
            out << "--events";
        } else {
            out << argument;
        }
    }
    return out;
}

// The conversion drops the fraction: 1999 ns becomes 1 microsecond.
std::int64_t microsOf(std::chrono::nanoseconds t)
{
    return std::chrono::duration_cast<std::chrono::microseconds>(t).count();
}

// A scenario file of --scenario or of a live run: a regular file of at most 16 MiB, read whole. A
// message to follow its name on failure; fileError: the file could not be read (not a bad line).
std::variant<Scenario, QString> readScenarioFile(const QString& file, const std::string& unit, bool loop,
                                                 bool& fileError)
{
    // Cleared first, so that the caller can tell from it which kind of failure a returned message
    // is: true for a file that could not be opened or is too long, false for a line that does not
    // parse.
    fileError = false;
    QFile in;
    QString why;
    if (!openRegularFile(in, file, why)) {
        fileError = true;
        return "cannot read the scenario " + shownPath(file) + ": " + why;
    }
    // Far more steps than any test of a program runs: a file this long is not a scenario.
    constexpr qint64 kMostScenarioBytes = 16 << 20;
    // A file of exactly the limit still passes. The read below is bounded by the same number, so a
    // file that grows after this check cannot bring in more.
    if (in.size() > kMostScenarioBytes) {
        fileError = true;
        return "cannot read the scenario " + shownPath(file) + ": longer than 16 MiB, which no scenario is";
    }
    const QByteArray text = in.read(kMostScenarioBytes);
    auto parsed = parseScenario(std::string_view(text.constData(), static_cast<std::size_t>(text.size())), unit, loop);
    if (const auto* error = std::get_if<ScenarioError>(&parsed)) {
        // A line number of zero or less marks an error that belongs to no single line, and then
        // the file alone is named.
        const QString where = error->line > 0 ? QStringLiteral("%1 line %2").arg(shownPath(file)).arg(error->line)
                                              : shownPath(file);
        return where + ": " + QString::fromStdString(error->message);
    }
    return std::move(std::get<Scenario>(parsed));
}

// The pointer leads into the steps of the scenario passed in, so it holds only as long as that
// scenario lives unchanged. Callers use it both as a yes or no and for the line number in a
// message.
const Step* firstUnplug(const Scenario& scenario)
{
    const auto it = std::find_if(scenario.steps.begin(), scenario.steps.end(),
                                 [](const Step& s) { return s.kind == StepKind::Unplug; });
    return it == scenario.steps.end() ? nullptr : &*it;
}

// One indicator at one place: its clock, its model, its line and its share of the log.
class SimulatedIndicator : public QObject {
    Q_OBJECT
public:
    // Keeps references to the options, to one entry of options.places and to the log, so these
    // must outlive the object and the places must not be resized meanwhile. Opening the place is
    // left to open(), and the first frame to start(). The schedule gets its interval in
    // nanoseconds: a rate of 8 gives 1e9 / 8 = 125000000, and demand mode uses kDemandTick
    // instead.
    SimulatedIndicator(const SimulateOptions& options, std::size_t index, std::uint32_t seed, SimulateLog& log)
        : m_options(options)
        , m_place(options.places[index])
        , m_log(log)
        , m_schedule(options.demand ? std::chrono::nanoseconds(kDemandTick)
                                    : std::chrono::nanoseconds(std::llround(1e9 / options.rate)))
    {
        IndicatorSettings settings;
        settings.frame = options.encode.frame;
        settings.dialect = options.encode.dialect;
        settings.demand = options.demand;
        // Each indicator takes two seeds, one for noise and the next for faults. With seed 7,
        // indicator 0 uses 7 and 8 and indicator 1 uses 9 and 10, so their random streams start
        // apart and the same --seed repeats them. The sum is unsigned and wraps at 32 bits.
        settings.noiseSeed = seed + 2 * static_cast<std::uint32_t>(index);
        m_model = std::make_unique<Indicator>(settings, options.scenarios[index], options.loop);
        // The injector exists only when faults were asked for; sendFrame takes its absence to mean
        // that frames go out as built.
        if (!options.faults.empty())
            m_injector.emplace(options.faults, seed + 2 * static_cast<std::uint32_t>(index) + 1,
                               options.line.dataBits == 7);
        switch (m_place.kind) {
        case IndicatorPlace::Kind::Port:
            m_endpoint = makeSerialEndpoint(m_place.where, options.line, options.reconnect);
            break;
        case IndicatorPlace::Kind::Pty:
            m_endpoint = makePtyEndpoint(m_place.where, options.line);
            break;
        case IndicatorPlace::Kind::Tcp:
            m_endpoint = makeTcpEndpoint(m_place.where, m_place.port);
            break;
        }
        m_split.setSingleShot(true);
        m_split.setTimerType(Qt::PreciseTimer);
        connect(&m_split, &QTimer::timeout, this, [this] { writeNext(); });
        m_plugTimer.setSingleShot(true);
        m_plugTimer.setTimerType(Qt::PreciseTimer);
        // An unplug step may end between two frames. This timer moves the model to that moment,
        // after which followCable finds no unplug running and plugs the place back in.
        connect(&m_plugTimer, &QTimer::timeout, this, [this] {
            if (m_done)
                return;
            m_model->advanceTo(nowMicros(), stepSink());
            followCable();
            sendIfAsked();
        });
        connect(&m_clock, &FrameClock::due, this, [this] { onDue(); });
        // A missing endpoint is reported by open(), which runSimulate calls next. There is nothing
        // to connect to until then.
        if (!m_endpoint)
            return;
        // Each sender gets a reader of its own, made by operator[] at its first bytes, so that
        // pieces of commands from two clients are not joined into one.
        connect(m_endpoint.get(), &Endpoint::received, this, [this](int sender, const QByteArray& bytes) {
            m_readers[sender].receive(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())),
                                      [this](const CommandReader::Input& input) { onInput(input); });
        });
        // Dropping the reader also drops what it held, so a later sender with the same number
        // starts afresh.
        connect(m_endpoint.get(), &Endpoint::senderGone, this, [this](int sender) { m_readers.erase(sender); });
        connect(m_endpoint.get(), &Endpoint::failed, this, [this](const QString& why) { fail(why); });
        connect(m_endpoint.get(), &Endpoint::notice, this, [](const QString& what) { printError("simulate", what); });
    }

    ~SimulatedIndicator() override { close(); }

    const QString& name() const { return m_place.name; }
    bool open(QString& error)
    {
        if (!m_endpoint) {
            error = QStringLiteral("pseudo-terminals are not available on this system: use --tcp or --port");
            return false;
        }
        return m_endpoint->open(error);
    }
    // Call it only after open() has succeeded, since it uses the endpoint without a check.
    QString readyLine() const
    {
        return "READY " + m_endpoint->where() + (m_place.named ? " " + m_place.name : QString()) + "\n";
    }
    // Why this indicator cannot be unplugged; empty when it can.
    QString unplugRefusal() const { return m_endpoint ? m_endpoint->unplugRefusal() : QString(); }

    // Before every frame: what waits to be taken first (the lines of live control).
    void setBeforeFrame(std::function<void()> beforeFrame) { m_beforeFrame = std::move(beforeFrame); }

    // Sets the zero of this indicator's time and goes straight into onDue, which takes what is
    // already due and then arranges the next wake. No other call sets the clock going.
    void start(FrameClock::TimePoint origin)
    {
        m_origin = origin;
        onDue();
    }

    // The time t is when the line was taken, shared by the indicators it goes to. The order
    // counts: the model takes the step, the cable then follows an unplug or the end of one, and a
    // P among the steps is answered last. run() keeps the same order.
    void live(const LiveLine& line, Micros t)
    {
        if (m_done)
            return;
        m_model->live(line.step, t, stepSink(), line.now);
        followCable();
        sendIfAsked();
    }
    void run(const Scenario& scenario, Micros t)
    {
        if (m_done)
            return;
        m_model->run(scenario, m_options.loop, t, stepSink());
        followCable();
        sendIfAsked();
    }

    // The frame in hand goes out whole (a frame split on purpose, both its writes), then nothing.
    void stopAfterFrame()
    {
        // The flag is set before the check because writeNext reads it: with writes still waiting,
        // the split timer goes on and the last write calls finish(). With nothing waiting,
        // finish() is called here.
        m_stopping = true;
        m_clock.stop();
        m_plugTimer.stop();
        if (m_pending.empty())
            finish();
    }
    bool isDone() const { return m_done; }
    bool hasFailed() const { return m_failed; }
    std::uint64_t ignored() const { return m_ignored; }
    void close()
    {
        if (m_endpoint)
            m_endpoint->close();
    }
    // Microseconds since start(), the scale on which the model, the log and live control all
    // count. It has no meaning before start() has set the origin.
    Micros nowMicros() const { return microsOf(FrameClock::now() - m_origin); }

signals:
    void done();

private:
    // A part of a frame to write, and its byte to go with a wrong parity bit.
    struct Write {
        std::string bytes;
        std::optional<std::size_t> wrongParity;
    };

    // The model reports the steps it begins through this function. A step that asks for a frame
    // only leaves its time in m_askedAt, so the model is not asked for a frame while it is still
    // moving on; sendIfAsked does that after the model's call has returned. If two such steps are
    // reported in one call, the later report replaces the earlier time.
    Indicator::StepSink stepSink()
    {
        return [this](const Indicator::StepStarted& started) {
            m_log.step(m_place.name, started);
            if (started.effect && started.effect->sendNow)
                m_askedAt = started.at;
        };
    }

    // The place follows the model: pulled out while an unplug step runs, back when it ends (or
    // another step cuts it short), and woken for that moment.
    void followCable()
    {
        const auto ends = m_model->unplugEnds();
        if (ends && !m_unplugged) {
            m_unplugged = true;
            // Kept here because the model no longer gives the end once the step is over, and the
            // plug entry in the log needs it.
            m_unplugEnd = *ends;
            // Without a known beginning the end is used in its place, which logs an unplug of
            // length zero.
            const Micros begun = m_model->unplugBegan().value_or(*ends);
            m_endpoint->unplug();
            // Half a command received before the cable was pulled must not be joined to bytes that
            // arrive after it is back.
            m_readers.clear();
            m_log.unplug(m_place.name, begun, *ends - begun);
        } else if (!ends && m_unplugged) {
            m_unplugged = false;
            m_plugTimer.stop();
            QString error;
            // A place that cannot be plugged back in ends this indicator as failed; the others go
            // on.
            if (!m_endpoint->plug(error)) {
                fail(error);
                return;
            }
            // The earlier of the two times is logged. For an end at 5000000, a timer that wakes at
            // 5000800 still logs 5000000, while a step that cuts the unplug short at 3000000 logs
            // 3000000.
            m_log.plug(m_place.name, std::min(nowMicros(), m_unplugEnd));
        }
        if (m_unplugged && !m_stopping) {
            // Rounded up to whole milliseconds so that the timer does not fire before the end:
            // 1500 microseconds left give (1500 + 999) / 1000 = 2 ms. An end already past gives 0,
            // and the upper bound keeps the value within an int. Should it still wake early, the
            // step is found running and the timer is set again.
            const Micros left = m_unplugEnd - nowMicros();
            m_plugTimer.start(static_cast<int>(std::clamp<Micros>((left + 999) / 1000, 0, 0x7FFFFFFF)));
        }
    }

    // A P among the steps of a scale on demand.
    void sendIfAsked()
    {
        if (!m_askedAt || m_done)
            return;
        const Micros t = *m_askedAt;
        // Cleared before sending, so that one request gives at most one frame. The frame is built
        // for the time of the step that asked, not for the present.
        m_askedAt.reset();
        if (const auto frame = m_model->frameAt(t))
            sendFrame(*frame, t);
    }

    // Runs at each wake of the clock and once from start(). A wake that comes before the schedule
    // is due sends nothing and falls through to the end, where the clock is set again.
    void onDue()
    {
        if (m_stopping || m_done)
            return;
        const auto elapsed = FrameClock::now() - m_origin;
        if (m_schedule.due(elapsed)) {
            // What came before this moment is taken before the frame is built, whichever the event
            // loop would have woken first: the frame shows every line and command that preceded it.
            if (m_beforeFrame)
                m_beforeFrame();
            if (m_endpoint)
                m_endpoint->takeWaiting();
            // Asked again because the lines and commands just taken may have made this indicator
            // fail, for instance when plugging back in did not work.
            if (m_stopping || m_done)
                return;
            const auto slot = m_schedule.take(elapsed);
            // The model is moved to the time of the slot and not to the present, so a late wake
            // does not shift the time a frame is built for or logged with.
            const Micros t = microsOf(slot.time);
            m_model->advanceTo(t, stepSink());
            followCable();
            sendIfAsked();
            // On demand the tick ends here: it has moved the steps on and answered a P among them,
            // but sends no frame of its own.
            if (!m_options.demand && !m_done) {
                if (const auto frame = m_model->frameAt(t))
                    sendFrame(*frame, t);
            }
        }
        if (!m_stopping && !m_done)
            m_clock.wakeAt(m_origin + m_schedule.nextTime());
    }

    void onInput(const CommandReader::Input& input)
    {
        if (m_done)
            return;
        const Micros t = nowMicros();
        // Steps due by now begin, and are logged, before the command is, so that it acts on the
        // weight of this moment.
        m_model->advanceTo(t, stepSink());
        followCable();
        // A line that is no command has no effect on the model. It is counted, and runSimulate
        // prints the total at the end of the run.
        if (!input.known) {
            ++m_ignored;
            m_log.command(m_place.name, t, input, nullptr, m_ignored);
            return;
        }
        const CommandEffect effect = m_model->command(input.command, t);
        // Logged before the frame that answers it, so the log shows the cause ahead of its result.
        m_log.command(m_place.name, t, input, &effect, m_ignored);
        if (effect.sendNow) {
            if (const auto frame = m_model->frameAt(t))
                sendFrame(*frame, t);
        }
        // Moving the model on above may have passed a P step, whose frame is still owed, even when
        // the command itself asked for none.
        sendIfAsked();
    }

    // Queues the frame as one or more writes, sends the first at once and leaves the rest to the
    // split timer. t is the time the frame was built for and is what the log shows.
    void sendFrame(const std::string& frame, Micros t)
    {
        // What is left of a frame split on purpose goes before the next one.
        while (!m_pending.empty())
            writeNext();
        // Counted from 1 and before the test below, so with --fault-every 3 the frames 3, 6 and 9
        // are broken. Frames sent on request count too.
        ++m_sent;
        std::string fault;
        m_pending.clear();
        if (m_injector && m_sent % m_options.faultEvery == 0) {
            FaultedFrame faulted = m_injector->apply(frame, m_options.encode.frame.checksum);
            for (std::size_t i = 0; i < faulted.writes.size(); ++i) {
                std::optional<std::size_t> wrong;
                // The byte is an index within one write, so the wrong parity is attached to the
                // write that holds it and to no other.
                if (faulted.wrongParity && faulted.wrongParity->write == i)
                    wrong = faulted.wrongParity->byte;
                m_pending.push_back({std::move(faulted.writes[i]), wrong});
            }
            fault = faulted.description;
        } else {
            m_pending.push_back({frame, std::nullopt});
        }
        // Gathered before writeNext takes the first part out of the queue. The log thus gets all
        // the bytes of the frame, including a part that is still waiting to go.
        std::string wire;
        for (const Write& part : m_pending)
            wire += part.bytes;
        // The frame goes out first: the log's formatting never delays it.
        writeNext();
        m_log.frame(m_place.name, m_sent, t, wire, m_model->frameReading(), fault);
    }

    // Sends one write from the queue and arranges the next. It is called by the split timer, and
    // directly by sendFrame to begin a frame or to flush the rest of the one before.
    void writeNext()
    {
        // Stopped first, because a call from sendFrame may come while the timer is running, and
        // its timeout would then send a later part too soon.
        m_split.stop();
        if (m_pending.empty())
            return;
        // Moved out of the queue before it is sent: if the endpoint reports a failure during send,
        // fail() empties the queue, and a reference to its front would dangle.
        const Write part = std::move(m_pending.front());
        m_pending.pop_front();
        std::optional<qsizetype> wrong;
        if (part.wrongParity)
            wrong = static_cast<qsizetype>(*part.wrongParity);
        m_endpoint->send(QByteArray::fromStdString(part.bytes), wrong);
        if (!m_pending.empty())
            m_split.start(kSplitGapMs);
        else if (m_stopping)
            finish();
    }

    // Ends this indicator after an error. What waits is dropped and the timers are stopped before
    // the place is closed, so nothing is written to it afterwards. m_failed is set before
    // finish(), since the slot behind done() reads it.
    void fail(const QString& why)
    {
        if (m_done)
            return;
        printError("simulate", why);
        m_failed = true;
        m_pending.clear();
        m_clock.stop();
        m_split.stop();
        m_plugTimer.stop();
        close();
        finish();
    }

    // Emits done() at most once. The flag is set before the signal because endWhenAllDone asks
    // isDone() of each indicator while the signal is being handled.
    void finish()
    {
        if (m_done)
            return;
        m_done = true;
        emit done();
    }

    const SimulateOptions& m_options;
    const IndicatorPlace& m_place;
    SimulateLog& m_log;
    std::unique_ptr<Indicator> m_model;
    std::unique_ptr<Endpoint> m_endpoint;
    std::optional<FaultInjector> m_injector;
    std::map<int, CommandReader> m_readers;
    std::function<void()> m_beforeFrame;
    FrameClock m_clock;
    FrameSchedule m_schedule;
    FrameClock::TimePoint m_origin;
    QTimer m_split;
    QTimer m_plugTimer;
    std::deque<Write> m_pending;  // the writes of the frame in hand
    // The time of a step that asked for a frame not yet sent; empty when none is owed.
    std::optional<Micros> m_askedAt;
    qint64 m_sent = 0;
    std::uint64_t m_ignored = 0;
    bool m_unplugged = false;
    // Holds a meaningful time only while m_unplugged is true.
    Micros m_unplugEnd = 0;
    bool m_stopping = false;
    bool m_done = false;
    bool m_failed = false;
};

// Lines of live control from standard input, a line each: "STEP" for every indicator, "NAME: STEP"
// for one. They are taken in the order they come, and each before the next frame is built: a
// frame never misses a line that came before its time. On Windows a thread reads standard input
// (a console or a pipe cannot be watched as a socket is) and hands the main thread what it read.
class LiveControl : public QObject {
public:
    // Keeps a reference to the vector of runSimulate, which must outlive this object and hold at
    // least one indicator, since now() asks the first for the time.
    LiveControl(std::vector<std::unique_ptr<SimulatedIndicator>>& indicators, const SimulateOptions& options,
                SimulateLog& log)
        : m_indicators(indicators)
        , m_options(options)
        , m_unit(unitOfScenarios(options.encode))
        , m_log(log)
    {
#ifdef Q_OS_UNIX
        m_notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] { takeWaiting(); });
#else
        {
            // Set before the thread starts, so that its first read already finds a control to
            // tell.
            const std::lock_guard<std::mutex> lock(shared().mutex);
            shared().target = this;
        }
        // Blocked in a read that nothing can end: the process's end takes it.
        std::thread(readOnWindows).detach();
#endif
    }
#ifndef Q_OS_UNIX
    ~LiveControl() override
    {
        // Taking the lock waits for a notice that is just being posted; after that the thread
        // finds no target. A notice already queued for this object is dropped by Qt when the
        // object is destroyed.
        const std::lock_guard<std::mutex> lock(shared().mutex);
        shared().target = nullptr;
    }
#endif

    // Every whole line that has come so far, taken now.
    void takeWaiting()
    {
#ifdef Q_OS_UNIX
        // A disabled notifier means that the end was reached. Without this check the calls before
        // each frame would read that end again and run ended() each time.
        if (!m_notifier->isEnabled())
            return;
        while (true) {
            pollfd p{STDIN_FILENO, POLLIN, 0};
            // With a timeout of 0 poll returns at once, so the read below does not hold up a frame
            // when standard input is silent. A hang-up or an error counts as something to read,
            // because it is read() that then reports the end.
            if (::poll(&p, 1, 0) <= 0 || (p.revents & (POLLIN | POLLHUP | POLLERR)) == 0)
                return;
            char buffer[4096];
            const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            // Zero is the end of the input, and an error other than an interrupted call is treated
            // the same way.
            if (n <= 0) {
                ended();
                return;
            }
            take(std::string_view(buffer, static_cast<std::size_t>(n)));
        }
#else
        std::string input;
        bool atEnd = false;
        {
            const std::lock_guard<std::mutex> lock(shared().mutex);
            // The swap takes all that was gathered and leaves the shared text empty. The lines are
            // handled after the lock is released, since a run line may read a whole file and the
            // reading thread should not wait for that.
            input.swap(shared().input);
            atEnd = shared().ended;
        }
        take(input);
        // The shared flag stays true after the end, so m_ended is what keeps ended() from running
        // a second time.
        if (atEnd && !m_ended)
            ended();
#endif
    }

private:
    void ended()
    {
        // The end of standard input ends nothing else: the indicators go on as they were.
        m_ended = true;
#ifdef Q_OS_UNIX
        m_notifier->setEnabled(false);
#endif
        // A last line without a line end still counts as a line, unless it is the rest of one
        // being passed over.
        if (!m_pending.empty() && !m_skipping)
            takeLine(m_pending);
        m_pending.clear();
    }

#ifndef Q_OS_UNIX
    // The reading thread's share, which outlives the control it hands to (the thread never ends):
    // it tells the control only while there is one.
    struct Shared {
        std::mutex mutex;
        std::string input;
        bool ended = false;
        LiveControl* target = nullptr;
    };
    // A function's own static: a static member of a type nested in this class could not take
    // the type's member initializers before the class is complete.
    static Shared& shared()
    {
        static Shared s;
        return s;
    }

    // Runs on its own thread and touches nothing but the shared state, always under the lock. It
    // leaves its loop once a read fails or gives no bytes, after marking the end.
    static void readOnWindows()
    {
        const HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
        char buffer[4096];
        DWORD n = 0;
        bool more = true;
        while (more) {
            more = in != INVALID_HANDLE_VALUE && in != nullptr && ::ReadFile(in, buffer, sizeof buffer, &n, nullptr)
                   && n > 0;
            // Locked only after ReadFile has returned. That call may block for as long as nothing
            // arrives, and a lock held across it would stop the main thread in takeWaiting.
            const std::lock_guard<std::mutex> lock(shared().mutex);
            if (more)
                shared().input.append(buffer, n);
            else
                shared().ended = true;
            // A queued call makes takeWaiting run on the thread of the control. It is posted under
            // the lock, so the destructor cannot clear the target between the test and the post.
            if (LiveControl* control = shared().target)
                QMetaObject::invokeMethod(control, [control] { control->takeWaiting(); }, Qt::QueuedConnection);
        }
    }
#endif

    // Cuts the input into lines and keeps what follows the last line end for the next call. The
    // pieces "hold 1\nho" and "ld 2\n" give the lines "hold 1" and "hold 2".
    void take(std::string_view input)
    {
        for (std::size_t end; (end = input.find('\n')) != std::string_view::npos; input.remove_prefix(end + 1)) {
            // This line end closes the line that was too long, so what came before it is discarded
            // and normal reading resumes with the next line.
            if (m_skipping) {
                m_skipping = false;
                continue;
            }
            m_pending.append(input.substr(0, end));
            takeLine(m_pending);
            m_pending.clear();
        }
        if (m_skipping)
            return;
        m_pending.append(input);
        // No step is this long: a stream without line ends (a binary file, a wrong pipe) is said
        // once and passed over up to its next line end, instead of gathered without end.
        if (m_pending.size() > kMaxControlLine) {
            // Counted here because the rest of this line does not reach takeLine; the numbers in
            // later messages thus still match the input.
            ++m_lineNumber;
            const QString why = QStringLiteral("longer than %1 characters; passed over").arg(kMaxControlLine);
            printError("simulate", QStringLiteral("standard input line %1: %2").arg(m_lineNumber).arg(why));
            m_log.live(std::nullopt, now(), m_lineNumber, outsideText(m_pending), why.toStdString());
            m_pending.clear();
            m_skipping = true;
        }
    }

    // The indicators are all started with the same origin, so the time of the first serves for all
    // of them.
    Micros now() const { return m_indicators.front()->nowMicros(); }

    // Reports a refused line on standard error and in the log. It is called before any indicator
    // has been given the line, so a refused line changes nothing.
    void refuse(const std::optional<QString>& only, Micros t, const std::string& line, const QString& why)
    {
        printError("simulate", QStringLiteral("standard input line %1: %2").arg(m_lineNumber).arg(why));
        m_log.live(only, t, m_lineNumber, line, why.toStdString());
    }

    // Takes one line: strips it, finds whom it is for, parses it, reads the file of a run line,
    // checks unplugging, and only then logs it and hands it on.
    void takeLine(const std::string& text)
    {
        // Counted before empty lines and comments are left out, so that the number in a message is
        // that of the line in the input.
        ++m_lineNumber;
        std::string line = text;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        const std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#')
            return;
        line.erase(0, first);
        const Micros t = now();
        SimulatedIndicator* only = nullptr;
        std::string step = line;
        for (const auto& indicator : m_indicators) {
            const std::string prefix = indicator->name().toStdString() + ":";
            if (line.compare(0, prefix.size(), prefix) == 0) {
                only = indicator.get();
                step = line.substr(prefix.size());
                break;
            }
        }
        const std::optional<QString> whose = only ? std::optional<QString>(only->name()) : std::nullopt;
        const auto parsed = parseLiveLine(step, m_unit);
        if (const auto* message = std::get_if<std::string>(&parsed))
            return refuse(whose, t, line, QString::fromStdString(*message));
        const LiveLine& live = std::get<LiveLine>(parsed);
        std::optional<Scenario> scenario;
        if (live.kind == LiveLine::Kind::Run) {
            bool fileError = false;
            auto read = readScenarioFile(QFile::decodeName(live.file.c_str()), m_unit, m_options.loop, fileError);
            if (const auto* why = std::get_if<QString>(&read))
                return refuse(whose, t, line, *why);
            scenario = std::move(std::get<Scenario>(read));
        }
        const bool unplugs = scenario ? firstUnplug(*scenario) != nullptr : live.step.kind == StepKind::Unplug;
        // All indicators concerned are asked before any of them gets the step. One that cannot be
        // unplugged refuses the whole line, so that the rest are not left unplugged without it.
        for (const auto& indicator : m_indicators) {
            if (unplugs && (!only || only == indicator.get()) && !indicator->unplugRefusal().isEmpty())
                return refuse(whose, t, line, "unplug: " + quoted(indicator->name()) + ": " + indicator->unplugRefusal());
        }
        // Logged ahead of the steps it sets off, which the indicators log from within the calls
        // below.
        m_log.live(whose, t, m_lineNumber, line, std::nullopt);
        for (const auto& indicator : m_indicators) {
            if (only && only != indicator.get())
                continue;
            if (scenario)
                indicator->run(*scenario, t);
            else
                indicator->live(live, t);
        }
    }

    std::vector<std::unique_ptr<SimulatedIndicator>>& m_indicators;
    const SimulateOptions& m_options;
    std::string m_unit;
    SimulateLog& m_log;
    static constexpr std::size_t kMaxControlLine = 4096;

#ifdef Q_OS_UNIX
    QSocketNotifier* m_notifier = nullptr;
#endif
    // The start of a line whose end has not come yet. Between calls of take it holds at most
    // kMaxControlLine bytes.
    std::string m_pending;
    bool m_skipping = false;  // within a line too long, up to its end
    bool m_ended = false;
    int m_lineNumber = 0;
};

}  // namespace

// Checks in stages. Mistakes that do not depend on each other gather in errors and are said
// together; checks that need the values read before them come later and may stop at the first. No
// scenario is read here, which is left to readSimulateFiles.
Parsed<SimulateOptions> parseSimulate(const QStringList& given)
{
    QCommandLineParser parser;
    addSimulateOptions(parser);
    bool eventFrames = false;
    QStringList eventErrors;
    const QStringList arguments = withEventsTaken(given, eventFrames, eventErrors);
    if (auto stop = parseArguments(parser, arguments, "simulate",
                                   "Runs indicators without a display: frames at a rate or on demand, a weight "
                                   "that moves as a scenario says, the commands T, Z, C and P answered, a log "
                                   "of what was sent. Prints 'READY <where>' for each once it listens. "
                                   + lineHelp()))
        return *stop;
    QStringList errors = eventErrors;  // every bad one of these is said
    for (const auto& [name, why] : kSetByTheIndicator) {
        if (parser.isSet(name))
            errors << QStringLiteral("--%1 is not taken by simulate: %2").arg(name, why);
    }
    SimulateOptions options;
    QStringList kinds;
    const QStringList values = placesInOrder(parser, kinds);
    for (int i = 0; i < values.size(); ++i) {
        if (const auto place = placeOf(kinds[i], values[i], errors))
            options.places.push_back(*place);
    }
    // Looks at the values given and not at the places accepted, so that a mistyped place is not
    // reported as missing too.
    if (values.isEmpty())
        errors << QStringLiteral("simulate needs a place to talk: --port DEVICE, --pty LINK or --tcp [HOST:]PORT "
                                 "(see: p03 simulate --help)");
    // Names must differ, the default ones included, because scenarios and live lines find an
    // indicator by its name. Two times --tcp 0 gives the name 0 twice and is refused until at
    // least one of them is named.
    for (std::size_t i = 0; i < options.places.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            if (options.places[i].name == options.places[j].name) {
                errors << "two indicators are named " + quoted(options.places[i].name)
                              + ": give each a name of its own (--pty NAME=LINK)";
            }
        }
    }
    const auto rate = numberOption(
        parser, "rate", 10, [](double r) { return r > 0 && r <= 1000; }, "a number of frames a second above 0 and up to 1000",
        errors);
    const auto faultEvery = wholeNumber(parser, "fault-every", 1, 1, 0x7FFFFFFF, errors);
    const auto seed = wholeNumber(parser, "seed", 0, 0, 0xFFFFFFFF, errors);
    if (parser.isSet("control") && parser.value("control") != "stdin")
        errors << "--control takes stdin, not " + quoted(parser.value("control"));
    if (parser.isSet("demand") && parser.isSet("rate"))
        errors << QStringLiteral("--rate and --demand: a scale on demand sends a frame only when P asks for one");
    if (parser.isSet("loop") && !parser.isSet("scenario"))
        errors << QStringLiteral("--loop needs --scenario: there is nothing to repeat");
    if (parser.isSet("log") && parser.value("log").isEmpty())
        errors << QStringLiteral("--log needs a file");
    if (!errors.isEmpty())
        return usageError(errors);

    // The numbers are dereferenced only past the return above, since a bad one is reported through
    // errors.
    options.rate = *rate;
    options.demand = parser.isSet("demand");
    options.loop = parser.isSet("loop");
    options.faultEvery = *faultEvery;
    // Left empty when not given, so that runSimulate can tell --seed 0 from no seed and draw one
    // of its own.
    if (parser.isSet("seed"))
        options.seed = static_cast<std::uint32_t>(*seed);
    options.controlStdin = parser.isSet("control");
    options.reconnect = parser.isSet("reconnect");
    options.log = parser.value("log");
    options.events = parser.isSet("events");
    options.eventFrames = eventFrames;
    QString error;
    std::optional<LineSettings> line;
    if (!readEncodeOptions(parser, options.encode, error) || !(line = readLine(parser, error)))
        return usageError(error);
    options.line = *line;
    if (const auto bad = readFaults(parser, options, errors))
        return usageError(*bad);
    if (!errors.isEmpty())
        return usageError(errors);
    // A pseudo-terminal counts as serial here, since it is opened with the line settings too. One
    // such place among TCP ones is enough for --baud and --line to be accepted.
    const bool serial = std::any_of(options.places.begin(), options.places.end(),
                                    [](const IndicatorPlace& p) { return p.kind != IndicatorPlace::Kind::Tcp; });
    if (!serial && (parser.isSet("baud") || parser.isSet("line")))
        return usageError(QStringLiteral("--baud and --line set a serial line, and --tcp has none"));
    const bool port = std::any_of(options.places.begin(), options.places.end(),
                                  [](const IndicatorPlace& p) { return p.kind == IndicatorPlace::Kind::Port; });
    if (options.reconnect && !port)
        return usageError(QStringLiteral("--reconnect waits for a serial port that comes back, and no --port is given"));
    if (serial) {
        if (const auto dropped = beyondSevenBits(options))
            return usageError(*dropped);
    }
    // The limit applies to continuous sending on a serial line; on demand no rate is in use.
    if (serial && !options.demand) {
        if (const auto beyond = rateBeyondTheLine(options))
            return usageError(*beyond);
    }
    // Comes after the places are known, because NAME= is recognised only by comparing it with
    // their names.
    options.scenarioFiles = scenarioFilesOf(parser, options.places, errors);
    if (!errors.isEmpty())
        return usageError(errors);
    return options;
}

// Reads the scenario files and fills options.scenarios with one entry per place, in the order of
// the places, as SimulatedIndicator picks both by the same index. An indicator's own file goes
// before the one for all, and an indicator with neither gets an empty Scenario. The first failure
// is returned and ends the run before any place is opened.
std::optional<Stop> readSimulateFiles(SimulateOptions& options)
{
    const std::string unit = unitOfScenarios(options.encode);
    std::optional<Scenario> forAll;
    QString forAllFile;
    std::map<QString, std::pair<Scenario, QString>> own;
    for (const ScenarioFile& given : options.scenarioFiles) {
        const QString& file = given.path;
        // NAME=FILE whose NAME is no indicator's was meant for one, unless the whole names a file.
        if (!given.unknownIndicator.isEmpty() && !QFileInfo::exists(file)) {
            QStringList names;
            for (const auto& p : options.places)
                names << quoted(p.name);
            return usageError("--scenario " + shownPath(file) + ": no indicator is named " + quoted(given.unknownIndicator)
                              + " (they are " + names.join(", ") + ")");
        }
        bool fileError = false;
        auto parsed = readScenarioFile(file, unit, options.loop, fileError);
        // The two kinds of failure end differently: a file that cannot be read gives kExitFailure,
        // a line in it that does not parse is a usage error.
        if (const auto* why = std::get_if<QString>(&parsed))
            return fileError ? Stop{kExitFailure, QString(), {*why}} : usageError(*why);
        Scenario& scenario = std::get<Scenario>(parsed);
        if (!given.indicator.isEmpty()) {
            own[given.indicator] = {std::move(scenario), file};
            continue;
        }
        // A file of a name with '=' in it: one for all, of which there is one.
        if (forAll)
            return usageError(
                QStringLiteral("--scenario FILE is given twice: name the indicator each is for (--scenario NAME=FILE)"));
        forAll = std::move(scenario);
        forAllFile = file;
    }
    options.scenarios.clear();
    for (const IndicatorPlace& place : options.places) {
        const auto it = own.find(place.name);
        options.scenarios.push_back(it != own.end() ? it->second.first : forAll.value_or(Scenario{}));
        // Checked place by place, since one file for all may fall both to a place that can be
        // unplugged and to a serial port that cannot. The message names the file this indicator
        // got its steps from.
        const Step* unplug = firstUnplug(options.scenarios.back());
        if (unplug && place.kind == IndicatorPlace::Kind::Port)
            return usageError(QStringLiteral("%1 line %2: unplug: %3: %4")
                                  .arg(shownPath(it != own.end() ? it->second.second : forAllFile))
                                  .arg(unplug->line)
                                  .arg(quoted(place.name), serialUnplugRefusal()));
    }
    // A pty looks like a serial port to the system, and keeps no parity bit.
    if (options.faults.has(FaultKind::Parity)) {
        for (const IndicatorPlace& place : options.places) {
            if (place.kind != IndicatorPlace::Kind::Port)
                continue;
            if (const auto refused = parityFaultRefusal(place.where))
                return usageError(*refused);
        }
    }
    return std::nullopt;
}

int runSimulate(const SimulateOptions& given)
{
    // A copy of its own, because the scenarios are filled in here. The indicators keep references
    // into it, so it has to stay declared before them.
    SimulateOptions options = given;
    if (auto stop = readSimulateFiles(options))
        return report("simulate", *stop);
    const std::uint32_t seed = options.seed.value_or(std::random_device{}());
    QuitOnSignal quit;
    Outcome outcome;
    // Declared before the indicators, which refer to it, so that it is destroyed after them.
    SimulateLog log;
    if (!options.log.isEmpty()) {
        QString error;
        if (!log.open(options.log, error)) {
            printError("simulate", error);
            return kExitFailure;
        }
    }

    std::vector<std::unique_ptr<SimulatedIndicator>> indicators;
    for (std::size_t i = 0; i < options.places.size(); ++i) {
        indicators.push_back(std::make_unique<SimulatedIndicator>(options, i, seed, log));
        QString error;
        // Each place is opened before any READY is printed, so one that cannot be opened ends the
        // run before a line is written to standard output.
        if (!indicators.back()->open(error)) {
            printError("simulate", error);
            return kExitFailure;  // the ones opened before close with their objects
        }
    }
    const auto stopAll = [&indicators] {
        for (const auto& indicator : indicators)
            indicator->stopAfterFrame();
    };
    // Called at each done(). Until the last indicator is done it changes nothing, so one that
    // fails leaves the others sending; its failure then decides the exit status.
    const auto endWhenAllDone = [&] {
        for (const auto& indicator : indicators) {
            if (!indicator->isDone())
                return;
        }
        const bool failed = std::any_of(indicators.begin(), indicators.end(),
                                        [](const auto& indicator) { return indicator->hasFailed(); });
        outcome.finish(failed ? kExitFailure : kExitOk);
    };
    for (const auto& indicator : indicators)
        QObject::connect(indicator.get(), &SimulatedIndicator::done, indicator.get(), endWhenAllDone);
    QObject::connect(&log, &SimulateLog::failed, &log, [&](const QString& why) {
        printError("simulate", why);
        for (const auto& indicator : indicators)
            indicator->stopAfterFrame();
        outcome.finish(kExitFailure);
    });
    watchSignals(quit, stopAll);

    // The scenarios start only with start() below, so the READY lines are written ahead of the
    // events of their steps.
    if (options.events)
        log.showEvents(options.eventFrames);
    std::unique_ptr<LiveControl> control;
    if (options.controlStdin) {
        control = std::make_unique<LiveControl>(indicators, options, log);
        // The callback refers to the pointer itself, so control must exist whenever a frame comes
        // due, which holds during start() and the event loop.
        for (const auto& indicator : indicators)
            indicator->setBeforeFrame([&control] { control->takeWaiting(); });
    }

    const bool noisy = std::any_of(options.scenarios.begin(), options.scenarios.end(), [](const Scenario& s) {
        return std::any_of(s.steps.begin(), s.steps.end(), [](const Step& step) { return step.kind == StepKind::Noise; });
    });
    // The seed drawn is printed so that the run can be repeated with it. Without a noise step in a
    // scenario and without faults this line is left out.
    if (!options.seed && (noisy || !options.faults.empty()))
        std::fprintf(stderr, "p03 simulate: noise and faults seeded with %lu (--seed to repeat)\n",
                     static_cast<unsigned long>(seed));
    std::string ready;
    // Collected first and written in one go, in the order of the places, once all of them are
    // open.
    for (const auto& indicator : indicators)
        ready += indicator->readyLine().toStdString();
    if (!writeStdout(ready)) {
        printWriteError("simulate", errno);
        return kExitFailure;
    }
    // The indicators' time, and their scenarios, start as READY is said.
    const auto origin = FrameClock::now();
    for (const auto& indicator : indicators)
        indicator->start(origin);
    // start() already sends the first frames, and a failure there may have ended the run. The
    // event loop is entered only if it has not, as it would otherwise wait for an end that has
    // already passed.
    if (!outcome.done)
        QCoreApplication::exec();
    for (const auto& indicator : indicators) {
        indicator->close();
        if (indicator->ignored() > 0)
            std::fprintf(stderr, "p03 simulate: %s: ignored %llu %s\n", qPrintable(shown(indicator->name())),
                         static_cast<unsigned long long>(indicator->ignored()),
                         indicator->ignored() == 1 ? "line that was no command" : "lines that were no command");
    }
    // A failed log decides the status whatever the outcome holds, since stopping the indicators
    // because of it can also report them all as done without failure.
    if (!log.ok())
        return kExitFailure;
    return outcome.status;
}

}  // namespace p03::cli

#include "simulate_command.moc"
