#pragma once

// Stack traces for crash reports. Exceptions get the trace of the throw site (captured when they are
// thrown, not where they are caught); a frozen GUI thread is asked for its trace with a signal.

#include <QString>

#include <cstddef>
#include <vector>

namespace p03crash {

using Frames = std::vector<void*>;

// The frames recorded when `exceptionObject` was thrown on this thread, or those of the latest throw
// on this thread when that object is not among the recent ones. Empty when nothing was recorded.
Frames throwSiteFrames(const void* exceptionObject);

Frames currentFrames();

// One line per frame: number, function, source file and line where known.
QString formatFrames(const Frames& frames);

QString demangledName(const char* mangled);

// Prepares the signal used to ask the GUI thread for its stack while it is frozen; call on that thread.
void prepareRemoteTrace();
// Asks the prepared thread for its stack and waits up to `waitMs`; empty when it did not answer.
Frames remoteTraceOfPreparedThread(int waitMs);

// The threads of this process other than `exceptTid`: id, name and state, one per line.
QString otherThreadsText(long exceptTid);
long currentThreadId();
QString threadName(long tid);

}  // namespace p03crash
