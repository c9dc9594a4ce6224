#pragma once

#include "cli_support.h"
#include "CommPortDriver.h"
#include "encode_options.h"
#include "p03_frame.h"
#include "send_faults.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <string>

class QCommandLineParser;
class QuitOnSignal;

// What the commands that open a port share while they run.
namespace p03::cli {

// Exit status of a command that runs in the event loop: set once, then the loop ends.
struct Outcome {
    int status = kExitOk;
    bool done = false;
    void finish(int s);
};

// Calls onQuit when SIGINT, SIGTERM or SIGHUP arrives.
void watchSignals(QuitOnSignal& quit, const std::function<void()>& onQuit);

// What went wrong with the port, in this tool's words: the device, then why (port_reasons.h,
// detailed).
QString portFailure(const CommPortDriver& port, qint64 frameSize = 0);

// Opens the port with the line's settings; false once it has said why the port cannot be used.
bool openPort(CommPortDriver& cpDrv, const QString& command, const QString& port, const LineSettings& line);

// A port that goes away ends the command, with the reason.
void endWhenLost(CommPortDriver& cpDrv, const QString& command, Outcome& outcome);

// Writes bytes (the one at wrongParity with its parity bit wrong); a failure ends the command,
// with the reason.
bool sendOrEnd(CommPortDriver& cpDrv, const QString& command, const QByteArray& bytes, Outcome& outcome,
               std::optional<qsizetype> wrongParity = std::nullopt);

// The kinds --fault takes, for the help and the errors.
QString faultNames();

// --fault into faults, or why not: a checksum fault needs the frame's checksum byte.
std::optional<QString> readFaultSet(const QCommandLineParser& parser, bool checksum, FaultSet& faults);

// Why --fault parity cannot be made: a line without parity has no bit to get wrong, and a port
// that is a pseudo-terminal keeps none (the second looks at the device). Nothing when it can.
std::optional<QString> parityFaultRefusal(const LineSettings& line);
std::optional<QString> parityFaultRefusal(const QString& port);
// The reason a pty or a TCP server cannot carry a wrong parity bit, to follow its name.
QString noParityBitAt(bool tcp);

// A UART with 7 data bits drops bit 7: a byte above 127 would arrive as another byte. Which option
// of the frame set it, or nothing when every byte fits.
std::optional<QString> eighthBitCause(const std::string& frame, const EncodeOptions& options,
                                      const LineSettings& line);

}  // namespace p03::cli
