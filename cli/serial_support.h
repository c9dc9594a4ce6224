#pragma once

#include "cli_support.h"
#include "CommPortDriver.h"
#include "p03_frame.h"

#include <QByteArray>
#include <QString>

#include <functional>

class QuitOnSignal;

// What the commands that open a port share while they run.
namespace p03::cli {

// Exit status of a command that runs in the event loop: set once, then the loop ends.
struct Outcome {
    int status = kExitOk;
    bool done = false;
    void finish(int s);
};

// Calls onQuit when SIGINT or SIGTERM arrives.
void watchSignals(QuitOnSignal& quit, const std::function<void()>& onQuit);

// What went wrong with the port, in this tool's words: the device, then why.
QString portFailure(const CommPortDriver& port, qint64 frameSize = 0);

// Opens the port with the line's settings; false once it has said why the port cannot be used.
bool openPort(CommPortDriver& cpDrv, const QString& command, const QString& port, const LineSettings& line);

// A port that goes away ends the command, with the reason.
void endWhenLost(CommPortDriver& cpDrv, const QString& command, Outcome& outcome);

// Writes bytes; a failure ends the command, with the reason.
bool sendOrEnd(CommPortDriver& cpDrv, const QString& command, const QByteArray& bytes, Outcome& outcome);

}  // namespace p03::cli
