#pragma once

#include <QString>
#include <QStringList>

// Kestavo's command line: only the port can be chosen.
struct KestavoArguments {
    QString port = QStringLiteral("\\\\.\\COM1");
    int exitCode = -1;  // set when the program should end at once (help, version, bad arguments)
};

// Prints help, the version or what is wrong (then exitCode is 0, 0 or 2).
KestavoArguments parseKestavoArguments(const QStringList& arguments);
