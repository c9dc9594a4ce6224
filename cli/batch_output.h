#pragma once

#include "receive_logic.h"

#include <string>

namespace p03 {

// One batch as `p03 decode` and `p03 listen` print it plain, appended to out: the received
// characters, the listing, "error: ..." for a failed batch, and an empty line; UTF-8 throughout,
// every received character in it as displayText shows it, so that what a device sends can never
// act on the terminal. Their JSON and CSV are the records of reading_record.h.
void appendBatchPlain(std::string& out, const DecodedBatch& batch);
std::string formatBatchPlain(const DecodedBatch& batch);

}  // namespace p03
