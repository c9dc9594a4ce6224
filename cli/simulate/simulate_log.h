#pragma once

#include "indicator.h"
#include "reading.h"

#include <QFile>
#include <QObject>
#include <QString>

#include <optional>
#include <string>

// What p03 simulate tells of its indicators, one JSON object a line, to the file of --log and, with
// --events, on standard output after the READY lines: every frame sent (on standard output only
// with --events frames), command received, step begun, line of live control taken, unplug and
// plug. Both get the same records, each line written whole in one write, as it happens, so that a
// test can read them while they grow and wait on them instead of on a time.
//
// "event" names the kind; "t" is the indicator's own time in seconds from READY (a frame's is the
// time it was due, the same in every run); "time" is the wall clock's, as listen writes it (local,
// with the offset). A frame's "reading" is the record of its reading, as decode and listen write it.
namespace p03::cli {

class SimulateLog : public QObject {
    Q_OBJECT
public:
    bool open(const QString& path, QString& error);
    // The records on standard output too; frames only when asked for.
    void showEvents(bool frames);

    // wire: the bytes as they went out (a frame broken on purpose, all its writes); reading: that
    // of the frame the indicator meant, before any fault.
    void frame(const QString& indicator, qint64 number, Micros t, const std::string& wire, const Reading& reading,
               const std::string& fault);
    void command(const QString& indicator, Micros t, const CommandReader::Input& input, const CommandEffect* effect,
                 std::uint64_t ignored);
    void step(const QString& indicator, const Indicator::StepStarted& started);
    // A line of --control stdin, for every indicator (none) or one; error: why it was not taken.
    void live(const std::optional<QString>& indicator, Micros t, int line, const std::string& text,
              const std::optional<std::string>& error);
    void unplug(const QString& indicator, Micros t, Micros lasting);
    void plug(const QString& indicator, Micros t);

    // False (with failed() said once) when a record could not be written.
    bool ok() const { return !m_failed; }

signals:
    void failed(const QString& why);

private:
    bool wanted() const { return m_file.isOpen() || m_events; }
    static std::string begin(const char* event, const std::optional<QString>& indicator, Micros t);
    void add(const std::string& line, bool isFrame);
    void fail(const QString& why);

    QFile m_file;
    QString m_path;
    bool m_events = false;
    bool m_eventFrames = false;
    bool m_failed = false;
};

}  // namespace p03::cli
