// Decoding speed of the reader's receive logic on a long capture handed over in small deliveries.
#include "p03_encoder.h"
#include "p03_text.h"
#include "receive_logic.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// Builds one capture in memory, then times its decoding by ReceiveLogic in small deliveries, with
// the formatting of the listing included. The sink counts batches without an error, and a count
// that differs from the number of frames turns the run into an error. Weights and status bits
// follow from the frame index, so every run decodes the same bytes.
std::string capture(int frames)
{
    std::string out;
    out.reserve(static_cast<std::size_t>(frames) * 18);
    for (int i = 0; i < frames; ++i) {
        std::string f;
        const std::string weight = std::to_string(100000 + i % 900000);
        p03::Monta_String(p03::Monta_SWA(i % 6, i % 3, i & 1),
                          p03::Monta_SWB(true, i & 2, false, i & 4, false, false),
                          p03::Monta_SWC(false, false, false), weight, "000000", i & 1, f);
        out += f;
    }
    return out;
}

void BM_ReceiveCapture(benchmark::State& state)
{
    constexpr int kFrames = 100000;
    // Longer than one frame but shorter than two, so frames get split across deliveries.
    constexpr std::size_t kDelivery = 24;
    const std::string data = capture(kFrames);
    std::size_t decoded = 0;
    for (auto _ : state) {
        // A new decoder and a zeroed count for each pass, so decoded ends up holding the last pass
        // alone.
        p03::ReceiveLogic logic(",");
        decoded = 0;
        std::string listing;  // written for every batch, as a window or a terminal would
        const p03::ReceiveLogic::BatchSink count = [&](const p03::DecodedBatch& b) {
            decoded += b.error ? 0 : 1;
            listing.clear();
            p03::appendListing(listing, b, p03::appendCp1252ToUtf8);
            benchmark::DoNotOptimize(listing.data());
        };
        for (std::size_t pos = 0; pos < data.size(); pos += kDelivery) {
            const auto n = static_cast<std::uint32_t>(std::min(kDelivery, data.size() - pos));
            logic.receive(data.data() + pos, n, count);
        }
    }
    if (decoded != kFrames)
        state.SkipWithError("not every frame decoded");
    state.SetItemsProcessed(state.iterations() * kFrames);
    // This flag multiplies by the iterations and divides by the time, so the value is one pass's
    // frames.
    state.counters["frames_per_s"] =
        benchmark::Counter(static_cast<double>(kFrames), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ReceiveCapture)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
