/*
 * Builds the plain text of a decoded batch by appending to the caller's string, so many batches
 * can share one buffer; formatBatchPlain runs the same code on an empty one.
 */
#include "batch_output.h"

#include "p03_text.h"

namespace p03 {

void appendBatchPlain(std::string& out, const DecodedBatch& batch)
{
    appendDisplayText(out, batch.received);
    out += '\n';
    appendListing(out, batch, appendDisplayText);
    out += '\n';
    if (batch.error) {
        out += "error: ";
        appendDisplayText(out, *batch.error);  // it quotes the received weight
        out += '\n';
    }
    out += '\n';
}

std::string formatBatchPlain(const DecodedBatch& batch)
{
    std::string out;
    appendBatchPlain(out, batch);
    return out;
}

}  // namespace p03
