/*
 * Turns captured stack addresses into report text. Each address is looked up through the platform
 * layer as its line is built, and the finished lines can then be put under a thread's heading.
 */
#include "crash_trace.h"

#include <QFileInfo>

namespace p03crash {

QString formatFrames(const Frames& frames)
{
    if (frames.empty() || !frames.front())
        return QStringLiteral("  (pilha não disponível)\n");
    QString text;
    int index = 0;
    for (void* address : frames) {
        // A null address takes no number, so the printed frames count 0, 1, 2 without a gap.
        if (!address)
            continue;
        const platform::FrameText frame = platform::describeFrame(address);
        const QString name = frame.function.isEmpty() ? QStringLiteral("??") : frame.function;
        QString line = QStringLiteral("  #%1 0x%2 %3")
                           .arg(index++, 2)
                           .arg(reinterpret_cast<quintptr>(address), 0, 16)
                           .arg(name);
        if (!frame.file.isEmpty())
            line += QStringLiteral(" em %1:%2").arg(frame.file).arg(frame.line);
        else if (!frame.module.isEmpty())
            line += QStringLiteral(" (%1)").arg(QFileInfo(frame.module).fileName());
        text += line + QLatin1Char('\n');
    }
    return text;
}

QString threadStackText(ThreadId id, const QString& name, const QString& note, const QString& frames)
{
    // Name and note are filled in together, so a "%3" inside a thread name is not replaced by the
    // note.
    return QStringLiteral("Pilha da thread %1 \"%2\"%3:\n").arg(id).arg(name, note) + frames;
}

}  // namespace p03crash
