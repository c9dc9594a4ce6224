#pragma once

#include "indicator.h"
#include "reading.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdio>
#include <string>

// p03 simulate --log: one JSON object a line for every frame an indicator sent, every command it
// received and every step that began, so that a test of a program can check what its scale said
// and when. "t" is the indicator's own time in seconds from its start (a frame's is the time it
// was due, the same in every run); "time" is the wall clock's, as listen writes it (local, with
// the offset). A frame's "reading" is the record of its reading, as decode and listen write it.
namespace p03::cli {

class SimulateLog : public QObject {
    Q_OBJECT
public:
    ~SimulateLog() override;

    bool open(const QString& path, QString& error);

    // wire: the bytes as they went out (a frame broken on purpose, all its writes); reading: that
    // of the frame the indicator meant, before any fault.
    void frame(const QString& indicator, qint64 number, Micros t, const std::string& wire, const Reading& reading,
               const std::string& fault);
    void command(const QString& indicator, Micros t, const CommandReader::Input& input, const CommandEffect* effect,
                 std::uint64_t ignored);
    void step(const QString& indicator, const Indicator::StepStarted& started);
    // Writes out what is held; false (with failed() said once) when the file does not take it.
    bool flush();

signals:
    void failed(const QString& why);

private:
    void begin(std::string& line, const QString& indicator, Micros t);
    void add(const std::string& line);

    std::FILE* m_file = nullptr;
    QString m_path;
    QTimer m_flush;
    bool m_failed = false;
};

}  // namespace p03::cli
