#include "listen_command.h"

#include "batch_output.h"
#include "capture_format.h"
#include "dialect_reader.h"
#include "quit_on_signal.h"
#include "serial_support.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace p03::cli {

namespace {

// The file of --capture. Every write is saved whole and flushed at once, so that an interrupted
// capture keeps every delivery before.
class CaptureFile {
public:
    explicit CaptureFile(const QString& path) : m_path(path) {}
    // Starts the file with the capture's header (nothing without a path); false once it has said
    // why it cannot.
    bool open();
    // Saves a delivery; false once it has said why it cannot.
    bool save(std::uint64_t micros, std::string_view bytes);

private:
    bool write(const std::string& bytes);
    void sayFailed() const;

    QString m_path;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> m_file{nullptr, &std::fclose};
    std::string m_record;
};

bool CaptureFile::open()
{
    if (m_path.isEmpty())
        return true;
    m_file.reset(std::fopen(QFile::encodeName(m_path).constData(), "wb"));
    if (m_file && write(captureHeader()))
        return true;
    sayFailed();
    return false;
}

bool CaptureFile::save(std::uint64_t micros, std::string_view bytes)
{
    if (!m_file)
        return true;
    m_record.clear();
    appendCaptureRecord(m_record, micros, bytes);
    if (write(m_record))
        return true;
    sayFailed();
    return false;
}

bool CaptureFile::write(const std::string& bytes)
{
    return std::fwrite(bytes.data(), 1, bytes.size(), m_file.get()) == bytes.size() && std::fflush(m_file.get()) == 0;
}

void CaptureFile::sayFailed() const
{
    printError("listen", QStringLiteral("cannot write the capture %1: %2")
                             .arg(m_path, QString::fromLocal8Bit(std::strerror(errno))));
}

// Reads the port from its first delivery to the end: each delivery saved, then decoded; each batch
// printed; the silence of --timeout and the wait for a checksum byte on timers.
class Listener {
public:
    Listener(const ListenOptions& options, CommPortDriver& cpDrv, CaptureFile& capture, Outcome& outcome);
    void start();
    // A frame that came up to its CR is printed, as decode prints it at the end of a capture.
    void finish();

private:
    std::uint64_t micros() const { return static_cast<std::uint64_t>(m_clock.nsecsElapsed() / 1000); }
    void receive(const char* DataPtr, quint32 DataSize);
    void print(const DecodedBatch& batch);
    void armSettle();
    void fallSilent();

    const ListenOptions& m_options;
    CaptureFile& m_capture;
    Outcome& m_outcome;
    // Deliveries are timed from here: the capture's times, and the wait for a checksum byte.
    QElapsedTimer m_clock;
    DialectReader m_logic;
    const ReceiveLogic::BatchSink m_print;
    const int m_timeoutMs;
    QTimer m_silence;
    QTimer m_settle;  // a frame that came up to its CR: does a checksum byte follow?
    bool m_anyFailed = false;
    qint64 m_batches = 0;
};

Listener::Listener(const ListenOptions& options, CommPortDriver& cpDrv, CaptureFile& capture, Outcome& outcome)
    : m_options(options)
    , m_capture(capture)
    , m_outcome(outcome)
    , m_logic(options.dialect, options.separator)
    , m_print([this](const DecodedBatch& batch) { print(batch); })
    , m_timeoutMs(static_cast<int>(std::ceil(options.timeoutSeconds * 1000)))
{
    m_clock.start();
    m_silence.setSingleShot(true);
    m_silence.setTimerType(Qt::PreciseTimer);  // a coarse timer may fire 5 % early
    m_settle.setSingleShot(true);
    m_settle.setTimerType(Qt::PreciseTimer);
    // Connected through a timer of this object, so that nothing reaches it once it is gone.
    QObject::connect(&cpDrv, &CommPortDriver::ReceiveData, &m_settle,
                     [this](const char* DataPtr, quint32 DataSize) { receive(DataPtr, DataSize); });
    QObject::connect(&m_settle, &QTimer::timeout, &m_settle, [this] {
        m_logic.quietUntil(micros(), m_print);
        armSettle();
    });
    QObject::connect(&m_silence, &QTimer::timeout, &m_silence, [this] { fallSilent(); });
}

void Listener::start()
{
    if (m_timeoutMs > 0)
        m_silence.start(m_timeoutMs);
}

void Listener::finish()
{
    m_logic.finish(m_print);
    m_outcome.finish(m_anyFailed ? kExitFailure : kExitOk);
}

void Listener::receive(const char* DataPtr, quint32 DataSize)
{
    if (m_outcome.done)
        return;
    const std::uint64_t now = micros();
    // Saved before anything else, so that an interrupted capture keeps it.
    if (!m_capture.save(now, std::string_view(DataPtr, DataSize))) {
        m_outcome.finish(kExitFailure);
        return;
    }
    m_logic.receiveAt(now, DataPtr, DataSize, m_print);
    armSettle();
}

void Listener::print(const DecodedBatch& batch)
{
    if (m_outcome.done)
        return;  // a delivery may complete more batches than were asked for
    m_anyFailed = m_anyFailed || batch.error.has_value();
    if (!writeStdout(m_options.json ? formatBatchJson(batch) : formatBatchPlain(batch))) {
        printWriteError("listen", errno);
        m_outcome.finish(kExitFailure);
        return;
    }
    if (batch.error)
        printBatchError("listen", batch);
    ++m_batches;
    if (m_timeoutMs > 0)
        m_silence.start(m_timeoutMs);
    if (m_options.count != 0 && m_batches >= m_options.count)
        m_outcome.finish(m_anyFailed ? kExitFailure : kExitOk);
}

// The timer only wakes listen up: whether the frame waited long enough is reckoned from the
// deliveries' times, as decode reckons it from a capture's.
void Listener::armSettle()
{
    if (const auto due = m_logic.settlesAt()) {
        const std::uint64_t now = micros();
        m_settle.start(static_cast<int>(*due > now ? (*due - now + 999) / 1000 : 0));
    } else {
        m_settle.stop();
    }
}

void Listener::fallSilent()
{
    printError("listen", QStringLiteral("no frame arrived on %1 for %2 s")
                             .arg(CommPortDriver::devicePath(m_options.port), m_options.timeoutText));
    m_outcome.finish(kExitFailure);
}

}  // namespace

Parsed<ListenOptions> parseListen(const QStringList& arguments)
{
    QCommandLineParser parser;
    addPortOption(parser);
    addLineOptions(parser);
    addDialectOption(parser);
    parser.addOption({"json", "One JSON object per batch and line."});
    addDecimalOption(parser);
    parser.addOption({"count", "Stop after N batches (default 0: until interrupted).", "N"});
    parser.addOption({"timeout", "Fail (exit 1) when no batch arrives for S seconds (default: wait for ever).", "S"});
    parser.addOption({"capture", "Also write every delivery of the port to FILE as it arrives, with its time, "
                                 "for 'p03 decode' or 'p03 replay' later.", "FILE"});
    if (auto stop = parseArguments(parser, arguments, "listen",
                                   "Reads a serial port as the reader does and prints every batch as "
                                   "'p03 decode' does. " + lineHelp()))
        return *stop;
    QStringList errors;  // every bad one of these is said
    const auto port = readPort(parser, "listen", errors);
    const auto count = wholeNumber(parser, "count", 0, 0, 0x7FFFFFFF, errors);
    const auto separator = decimalSeparator(parser, errors);
    if (!errors.isEmpty())
        return usageError(errors);
    QString error;
    std::optional<Dialect> dialect;
    std::optional<LineSettings> line;
    if (!(dialect = readDialect(parser, error)) || !(line = readLine(parser, error)))
        return usageError(error);
    const auto timeout = numberOption(parser, "timeout", 0, [](double s) { return s > 0 && s <= 2e6; },
                                      "a number of seconds above 0", errors);
    if (!timeout)
        return usageError(errors);
    return ListenOptions{*port, *line, *dialect, *separator, parser.isSet("json"), *count, *timeout,
                         parser.value("timeout"), parser.value("capture")};
}

int runListen(const ListenOptions& options)
{
    QuitOnSignal quit;  // before the port is open, as for send
    CommPortDriver cpDrv;
    // Each batch is printed as soon as its bytes are in, not at the next tick of a poll.
    cpDrv.setDeliveryMode(CommPortDriver::Delivery::OnArrival);
    if (!openPort(cpDrv, "listen", options.port, options.line))
        return kExitFailure;
    // Opened once the port is: a port that cannot be used leaves an earlier capture alone.
    CaptureFile capture(options.capturePath);
    if (!capture.open())
        return kExitFailure;
    Outcome outcome;
    endWhenLost(cpDrv, "listen", outcome);
    Listener listener(options, cpDrv, capture, outcome);
    watchSignals(quit, [&listener] { listener.finish(); });

    listener.start();
    QCoreApplication::exec();
    cpDrv.ClosePort();
    return outcome.status;
}

}  // namespace p03::cli
