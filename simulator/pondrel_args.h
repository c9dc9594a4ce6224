#pragma once

#include <QString>
#include <QStringList>

// Pondrel's command line: only the port can be chosen.
struct PondrelArguments {
    QString port = QStringLiteral("\\\\.\\COM1");
    int exitCode = -1;  // set when the program should end at once (help, version, bad arguments)
};

// Prints help, the version or what is wrong (then exitCode is 0, 0 or 2).
PondrelArguments parsePondrelArguments(const QStringList& arguments);
