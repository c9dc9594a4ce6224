#pragma once

#include "alibi_record.h"
#include "reading.h"
#include "weighing.h"

#include <QString>

#include <string>

// The alibi record of a weighing (weighing.h), the same whichever program took it. Free of SQLite:
// a program makes the record here and hands it to the alibi module to append.
namespace p03::alibi {

// Who took the weighing: the PC, the port as it was given, and the program's identification.
struct Taker {
    std::string gateway;
    std::string port;
    std::string program;
};

// The record of a weighing, with the flags and the tare field of `latest`, the reading of the
// stable weight the weighing was taken at (a weighing keeps numbers, not flags).
Record recordOf(const Weighing& weighing, const Reading& latest, const Taker& taker);

// The /dev/serial/by-id link that names the device `port` is (the port itself when it is one);
// empty when there is none, as for a pty or a TCP source.
std::string stablePortName(const QString& port, const QString& byIdFolder = QStringLiteral("/dev/serial/by-id"));

}  // namespace p03::alibi
