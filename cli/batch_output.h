#pragma once

#include "receive_logic.h"

#include <string>

namespace p03 {

// One batch as `p03 decode` and `p03 listen` print it, appended to out.
// Plain: the received characters, the listing, "error: ..." for a failed batch, and an empty
// line; UTF-8 throughout, every received character in it as displayText shows it, so that what a
// device sends can never act on the terminal. JSON: one object on one line, received characters
// decoded from Windows-1252 and escaped; a batch of the standard dialect also has "unit" and
// "checksum_ok" (null when the frame had no checksum), and "zero_not_captured" for "auto_zero".
void appendBatchPlain(std::string& out, const DecodedBatch& batch);
void appendBatchJson(std::string& out, const DecodedBatch& batch);

std::string formatBatchPlain(const DecodedBatch& batch);
std::string formatBatchJson(const DecodedBatch& batch);

std::string jsonString(const std::string& utf8);

}  // namespace p03
