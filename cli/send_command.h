#pragma once

#include "cli_support.h"
#include "encode_options.h"
#include "send_faults.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string>

// p03 send: frames built from the encode options, written to a serial port.
namespace p03::cli {

struct SendOptions {
    QString port;
    LineSettings line;
    EncodeOptions encode;
    std::string frame;       // built from encode, and fit for the line
    qint64 count = 1;        // 0: until interrupted
    qint64 intervalMs = 100;
    FaultSet faults;
    qint64 faultEvery = 1;
    std::optional<std::uint32_t> seed;  // of the faults' choices; none: a new one each run
    bool verbose = false;
};

// A frame that cannot be built stops with status 1, as encode fails on it.
Parsed<SendOptions> parseSend(const QStringList& arguments);
int runSend(const SendOptions& options);

}  // namespace p03::cli
