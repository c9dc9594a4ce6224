#pragma once

// Stack traces for crash reports, as text. Exceptions get the trace of the throw site (captured when
// they are thrown, not where they are caught); every other thread is asked for its own.

#include "crash_platform.h"

#include <QString>

namespace p03crash {

// How long a report waits, in all, for the other threads to give their stacks.
inline constexpr int kThreadAnswerMs = 2000;

// One line per frame: number, function, source file and line where known.
QString formatFrames(const Frames& frames);

// Heading and frames of one thread's stack in a report.
QString threadStackText(ThreadId id, const QString& name, const QString& note, const QString& frames);

}  // namespace p03crash
