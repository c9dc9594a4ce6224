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

// Often enough for a test that reads the log while the scale runs, seldom enough that a busy
// log costs one write a tenth of a second instead of one a line.
constexpr int kFlushMs = 100;

const char* boolText(bool b)
{
    return b ? "true" : "false";
}

std::string seconds(Micros t)
{
    return Decimal{t, 6}.shortest();
}

}  // namespace

SimulateLog::~SimulateLog()
{
    if (m_file) {
        flush();
        std::fclose(m_file);
    }
}

bool SimulateLog::open(const QString& path, QString& error)
{
    m_path = path;
    m_file = std::fopen(QFile::encodeName(path).constData(), "w");
    if (!m_file) {
        error = "cannot write the log " + shownPath(path) + ": " + QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    std::setvbuf(m_file, nullptr, _IOFBF, 1 << 16);
    m_flush.setSingleShot(true);
    connect(&m_flush, &QTimer::timeout, this, [this] { flush(); });
    return true;
}

void SimulateLog::begin(std::string& line, const QString& indicator, Micros t)
{
    line = "{\"time\":" + jsonText(localRfc3339(std::chrono::system_clock::now()));
    line += ",\"t\":" + seconds(t) + ",\"indicator\":" + jsonText(indicator.toStdString());
}

void SimulateLog::add(const std::string& line)
{
    if (!m_file || m_failed)
        return;
    std::fwrite(line.data(), 1, line.size(), m_file);
    if (!m_flush.isActive())
        m_flush.start(kFlushMs);
}

bool SimulateLog::flush()
{
    if (!m_file || m_failed)
        return !m_failed;
    errno = 0;
    if (std::fflush(m_file) == 0 && !std::ferror(m_file))
        return true;
    m_failed = true;
    emit failed("cannot write the log " + shownPath(m_path) + ": " + QString::fromLocal8Bit(std::strerror(errno ? errno : EIO)));
    return false;
}

void SimulateLog::frame(const QString& indicator, qint64 number, Micros t, const std::string& wire,
                        const Reading& reading, const std::string& fault)
{
    if (!m_file)
        return;
    std::string line;
    begin(line, indicator, t);
    line += ",\"frame\":" + std::to_string(number) + ",\"hex\":\"" + p03::hexBytes(wire) + "\"";
    line += ",\"reading\":";
    appendReadingJson(line, reading);
    line += ",\"fault\":" + (fault.empty() ? std::string("null") : jsonText(fault)) + "}\n";
    add(line);
}

void SimulateLog::command(const QString& indicator, Micros t, const CommandReader::Input& input,
                          const CommandEffect* effect, std::uint64_t ignored)
{
    if (!m_file)
        return;
    std::string line;
    begin(line, indicator, t);
    if (input.known && effect) {
        line += ",\"command\":\"" + std::string(1, input.command) + "\",\"done\":" + boolText(effect->done)
                + ",\"effect\":" + jsonText(effect->what) + "}\n";
    } else {
        // What came is no text of ours: bytes above 127 are shown as the reader shows them.
        line += ",\"command\":null,\"text\":";
        appendJsonCp1252(line, input.text);
        line += ",\"ignored\":" + std::to_string(ignored) + "}\n";
    }
    add(line);
}

void SimulateLog::step(const QString& indicator, const Indicator::StepStarted& started)
{
    if (!m_file)
        return;
    std::string line;
    begin(line, indicator, started.at);
    line += ",\"step\":" + jsonText(started.step->text);
    line += started.live ? std::string(",\"line\":null,\"live\":true")
                         : ",\"line\":" + std::to_string(started.step->line) + ",\"round\":" + std::to_string(started.round);
    if (started.effect)
        line += ",\"done\":" + std::string(boolText(started.effect->done)) + ",\"effect\":" + jsonText(started.effect->what);
    line += "}\n";
    add(line);
}

}  // namespace p03::cli
