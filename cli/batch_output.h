#pragma once

#include "receive_logic.h"

#include <string>

namespace p03 {

// One batch as `p03 decode` and `p03 listen` print it.
// Plain: the received characters as they came, the listing, "error: ..." for a failed batch, and
// an empty line. JSON: one object on one line, texts converted from Windows-1252.
std::string formatBatchPlain(const DecodedBatch& batch);
std::string formatBatchJson(const DecodedBatch& batch);

std::string jsonString(const std::string& utf8);

}  // namespace p03
