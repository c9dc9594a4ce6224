#pragma once

#include "receive_logic.h"
#include "standard_receive_logic.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The one batch that `bytes` (a whole frame) decodes to in `dialect`, read as one delivery with
// nothing after it.
inline p03::DecodedBatch decodeOne(const std::string& bytes, p03::Dialect dialect)
{
    std::vector<p03::DecodedBatch> batches;
    auto keep = [&](const p03::DecodedBatch& b) { batches.push_back(b); };
    if (dialect == p03::Dialect::Standard) {
        p03::StandardReceiveLogic logic(",");
        logic.receive(bytes.data(), static_cast<std::uint32_t>(bytes.size()), keep);
        logic.finish(keep);
    } else {
        p03::ReceiveLogic logic(",");
        logic.receive(bytes.data(), static_cast<std::uint32_t>(bytes.size()), keep);
    }
    EXPECT_EQ(batches.size(), 1u);
    return batches.empty() ? p03::DecodedBatch{} : batches.front();
}
