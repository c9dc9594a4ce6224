/*
 * Builds one JSON object per line for what a simulation does and hands each to add(), which writes
 * it to the log file, to standard output, or to both. The record methods share begin() for the
 * opening members, append their own, and close the object with a brace and a line end. open() and
 * showEvents() turn on the two outputs independently, so either can be used alone. The first write
 * that fails on either output stops both for good and is reported once through failed().
 */
#include "simulate_log.h"

#include "cli_support.h"
#include "p03_text.h"
#include "reading_record.h"

#include <QFile>

#include <chrono>

#include <cerrno>
#include <cstring>

namespace p03::cli {

namespace {

const char* boolText(bool b)
{
    return b ? "true" : "false";
}

// Micros is a count of millionths, so six decimals turn it into seconds: 1500000 stands for 1.5.
std::string seconds(Micros t)
{
    return Decimal{t, 6}.shortest();
}

}  // namespace

bool SimulateLog::open(const QString& path, QString& error)
{
    m_path = path;
    m_file.setFileName(path);
    // Unbuffered: each record goes to the file in the one write that add() makes.
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        error = "cannot write the log " + shownPath(path) + ": " + m_file.errorString();
        return false;
    }
    return true;
}

void SimulateLog::showEvents(bool frames)
{
    m_events = true;
    m_eventFrames = frames;
}

// The object is left open: the caller adds members that each start with a comma, then the closing
// brace. The event name goes in unescaped, so it must be plain text. "time" is the wall clock at
// the moment of writing, while "t" is the time the caller passes.
std::string SimulateLog::begin(const char* event, const std::optional<QString>& indicator, Micros t)
{
    std::string line = "{\"event\":\"" + std::string(event) + "\",\"time\":"
                       + jsonText(localRfc3339(std::chrono::system_clock::now()));
    line += ",\"t\":" + seconds(t) + ",\"indicator\":" + (indicator ? jsonText(indicator->toStdString()) : "null");
    return line;
}

void SimulateLog::add(const std::string& line, bool isFrame)
{
    if (m_failed)
        return;
    if (m_file.isOpen()) {
        const qint64 written = m_file.write(line.data(), static_cast<qint64>(line.size()));
        if (written != static_cast<qint64>(line.size())) {
            // A short write sets no error in the file object, so it is reported as a full disk.
            fail("cannot write the log " + shownPath(m_path) + ": "
                 + (written < 0 ? m_file.errorString() : QString::fromLocal8Bit(std::strerror(ENOSPC))));
            return;
        }
    }
    // Frames reach standard output only if showEvents() asked for them; the file takes them
    // regardless.
    if (m_events && (!isFrame || m_eventFrames) && !writeStdout(line))
        fail("cannot write the events to standard output: " + QString::fromLocal8Bit(std::strerror(errno)));
}

void SimulateLog::fail(const QString& why)
{
    // Set before the signal, so that a slot which logs something in answer finds add() already
    // shut.
    m_failed = true;
    emit failed(why);
}

void SimulateLog::frame(const QString& indicator, qint64 number, Micros t, const std::string& wire,
                        const Reading& reading, const std::string& fault)
{
    // Without a file, and with frames not shown, the hex and the reading would be built for
    // nothing at the frame rate.
    if (!m_file.isOpen() && !m_eventFrames)
        return;
    std::string line = begin("frame", indicator, t);
    line += ",\"frame\":" + std::to_string(number) + ",\"hex\":\"" + p03::hexBytes(wire) + "\"";
    line += ",\"reading\":";
    appendReadingJson(line, reading);
    line += ",\"fault\":" + (fault.empty() ? std::string("null") : jsonText(fault)) + "}\n";
    add(line, true);
}

void SimulateLog::command(const QString& indicator, Micros t, const CommandReader::Input& input,
                          const CommandEffect* effect, std::uint64_t ignored)
{
    if (!wanted())
        return;
    std::string line = begin("command", indicator, t);
    // A known command without an effect also takes the other branch and is logged as text with a
    // null command.
    if (input.known && effect) {
        line += ",\"command\":\"" + std::string(1, input.command) + "\",\"done\":" + boolText(effect->done)
                + ",\"effect\":" + jsonText(effect->what) + "}\n";
    } else {
        // What came is no text of ours: bytes above 127 are shown as the reader shows them.
        line += ",\"command\":null,\"text\":";
        appendJsonCp1252(line, input.text);
        line += ",\"ignored\":" + std::to_string(ignored) + "}\n";
    }
    add(line, false);
}

void SimulateLog::step(const QString& indicator, const Indicator::StepStarted& started)
{
    if (!wanted())
        return;
    std::string line = begin("step", indicator, started.at);
    line += ",\"step\":" + jsonText(started.step->text);
    // A live step comes from no scenario line, so its "line" is null and "round" is left out.
    line += started.live ? std::string(",\"line\":null,\"live\":true")
                         : ",\"line\":" + std::to_string(started.step->line) + ",\"round\":" + std::to_string(started.round);
    // Steps without an effect have neither "done" nor "effect", so a reader must not count on
    // these keys.
    if (started.effect)
        line += ",\"done\":" + std::string(boolText(started.effect->done)) + ",\"effect\":" + jsonText(started.effect->what);
    line += "}\n";
    add(line, false);
}

void SimulateLog::live(const std::optional<QString>& indicator, Micros t, int number, const std::string& text,
                       const std::optional<std::string>& error)
{
    if (!wanted())
        return;
    std::string line = begin("live", indicator, t);
    // A line typed or piped in may hold anything: shown as messages show it, but whole.
    line += ",\"line\":" + std::to_string(number) + ",\"text\":" + jsonText(outsideText(text, text.size()));
    line += ",\"error\":" + (error ? jsonText(*error) : std::string("null")) + "}\n";
    add(line, false);
}

void SimulateLog::unplug(const QString& indicator, Micros t, Micros lasting)
{
    if (!wanted())
        return;
    add(begin("unplug", indicator, t) + ",\"seconds\":" + seconds(lasting) + "}\n", false);
}

void SimulateLog::plug(const QString& indicator, Micros t)
{
    if (!wanted())
        return;
    add(begin("plug", indicator, t) + "}\n", false);
}

}  // namespace p03::cli
