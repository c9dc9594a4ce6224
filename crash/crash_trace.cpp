/*
 * Turns captured stack addresses into report text, looking up names and source places while
 * formatting, and puts a heading over a thread's finished frame text.
 */
#include "crash_trace.h"

#include <boost/stacktrace.hpp>

namespace p03crash {

QString formatFrames(const Frames& frames)
{
    // A null first entry counts as no trace, whatever follows it.
    if (frames.empty() || !frames.front())
        return QStringLiteral("  (pilha não disponível)\n");
    QString text;
    int index = 0;
    for (void* address : frames) {
        if (!address)
            continue;
        const boost::stacktrace::frame frame(address);
        QString name = QString::fromStdString(frame.name());
        if (name.isEmpty())
            name = QStringLiteral("??");
        // Numbered by lines written, so skipped nulls leave no gaps.
        QString line = QStringLiteral("  #%1 0x%2 %3")
                           .arg(index++, 2)
                           .arg(reinterpret_cast<quintptr>(address), 0, 16)
                           .arg(name);
        const std::string file = frame.source_file();
        if (!file.empty())
            line += QStringLiteral(" em %1:%2").arg(QString::fromStdString(file)).arg(frame.source_line());
        text += line + QLatin1Char('\n');
    }
    return text;
}

QString threadStackText(ThreadId id, const QString& name, const QString& note, const QString& frames)
{
    // One call fills name and note, so "%3" inside a name stays literal.
    return QStringLiteral("Pilha da thread %1 \"%2\"%3:\n").arg(id).arg(name, note) + frames;
}

}  // namespace p03crash
