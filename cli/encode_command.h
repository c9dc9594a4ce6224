#pragma once

#include "cli_support.h"
#include "encode_options.h"

// p03 encode: one frame built from the options, to standard output.
namespace p03::cli {

struct EncodeCommandOptions {
    EncodeOptions encode;
    bool hex = false;  // the bytes as hex text
};

Parsed<EncodeCommandOptions> parseEncode(const QStringList& arguments);
int runEncode(const EncodeCommandOptions& options);

}  // namespace p03::cli
