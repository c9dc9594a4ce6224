#pragma once

#include "cli_support.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <string>

// p03 weigh: one weighing for a script. Reads the port until the weight has stayed stable for a
// while, prints that weighing as one JSON record and ends; with a log, the weighing is in it
// before anything is printed. Ends with one line instead when the scale stays in motion, is
// overloaded, falls silent or the port fails.
namespace p03::cli {

struct WeighOptions {
    QString port;  // a serial device or tcp://HOST:PORT, as given
    LineSettings line;
    bool dtr = true, rts = false;
    std::optional<Dialect> dialect = Dialect::Classic;  // nothing: found by itself
    std::optional<Unit> unit;
    double stableSeconds = 1.0;
    double timeoutSeconds = 10.0;
    double staleSeconds = 2.0;
    QString timeoutText = QStringLiteral("10"), stableText = QStringLiteral("1"), staleText = QStringLiteral("2");
    QString alibiPath, alibiKeyPath;  // empty: none
};

Parsed<WeighOptions> parseWeigh(const QStringList& arguments);
int runWeigh(const WeighOptions& options);

}  // namespace p03::cli
