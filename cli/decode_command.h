#pragma once

#include "cli_support.h"

#include <cstddef>
#include <optional>
#include <string>

// p03 decode: a capture or raw bytes from standard input, decoded as the reader does.
namespace p03::cli {

struct DecodeOptions {
    Dialect dialect = Dialect::Classic;
    std::size_t chunk = 0;  // raw input handed over in deliveries of this size; 0: all at once
    std::string separator;  // of the formatted weight
    bool json = false;
    std::optional<Unit> unit;  // --unit: what a classic indicator, whose frames name none, is set to
};

Parsed<DecodeOptions> parseDecode(const QStringList& arguments);
int runDecode(const DecodeOptions& options);

}  // namespace p03::cli
