#pragma once

#include "cli_support.h"

#include <QString>

// p03 replay: a capture, or a file of raw bytes, written to a serial port at the pace it came.
namespace p03::cli {

struct ReplayOptions {
    QString port;
    LineSettings line;
    double speed = 1;  // 1 as recorded (raw bytes: the line's pace), 2 twice as fast; 0 as fast as the port takes
    bool loop = false;
    QString path;
};

Parsed<ReplayOptions> parseReplay(const QStringList& arguments);
int runReplay(const ReplayOptions& options);

}  // namespace p03::cli
