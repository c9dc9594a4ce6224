#pragma once

#include "cli_support.h"

#include <QString>

#include <string>

// p03 listen: every batch that arrives on a serial port, printed as decode prints it.
namespace p03::cli {

struct ListenOptions {
    QString port;
    LineSettings line;
    Dialect dialect = Dialect::Classic;
    std::string separator;  // of the formatted weight
    bool json = false;
    qint64 count = 0;            // batches before it ends; 0: until interrupted
    double timeoutSeconds = 0;   // a failure when no batch arrives for so long; 0: wait for ever
    QString timeoutText;         // as given, for the message
    QString capturePath;         // every delivery also saved there; empty: none
};

Parsed<ListenOptions> parseListen(const QStringList& arguments);
int runListen(const ListenOptions& options);

}  // namespace p03::cli
