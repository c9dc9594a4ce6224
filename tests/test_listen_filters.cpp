// Which of a port's frames p03 listen prints: the deadband as it is typed, what a change is, and
// --stable, --changes and --every over a run of frames. Pure, so the sanitizer build runs it.
#include "listen_filters.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace p03;

namespace {

// A record as the filters see it: a reading and a name to follow it by.
struct Named {
    Reading reading;
    std::string name;
};

Reading weighing(const char* weight, bool motion = false)
{
    Reading r;
    r.weight = parseDeadband(weight);
    if (weight[0] == '-') {
        r.weight = parseDeadband(weight + 1);
        r.weight->units = -r.weight->units;
    }
    r.motion = motion;
    return r;
}

// Offers each reading at its time (ms) and polls at every millisecond in between, as the
// timer would; gives the names printed, with the time they were printed.
std::vector<std::string> run(FilterSettings settings, const std::vector<std::pair<int, Named>>& offers, int untilMs)
{
    RecordFilter<Named> filter(settings);
    std::vector<std::string> printed;
    std::size_t next = 0;
    for (int ms = 0; ms <= untilMs; ++ms) {
        const auto print = [&](const Named& n) { printed.push_back(n.name + "@" + std::to_string(ms)); };
        filter.poll(static_cast<std::uint64_t>(ms) * 1000, print);
        while (next < offers.size() && offers[next].first == ms) {
            Named n = offers[next].second;
            filter.offer(std::move(n), static_cast<std::uint64_t>(ms) * 1000, print);
            ++next;
        }
    }
    return printed;
}

}  // namespace

TEST(ListenFilters, DeadbandsAreReadExactly)
{
    struct {
        const char* text;
        std::optional<Decimal> value;
    } const cases[] = {
        {"0", Decimal{0, 0}},      {"0.5", Decimal{5, 1}},        {"0,005", Decimal{5, 3}},
        {"12", Decimal{12, 0}},    {".25", Decimal{25, 2}},       {"1.000001", Decimal{1000001, 6}},
        {"", std::nullopt},        {".", std::nullopt},           {"-1", std::nullopt},
        {"1e3", std::nullopt},     {"0.0000001", std::nullopt},   {"1.2.3", std::nullopt},
        {"12345678", std::nullopt}, {" 1", std::nullopt},
        // Leading zeros are no digits of the number; more than seven digits are refused before
        // any of them could overflow.
        {"00000000000000000000012.5", Decimal{125, 1}},
        {"99999999999999999999", std::nullopt},
        {"18446744073709551616", std::nullopt},
        {"0.99999999999999999999", std::nullopt},
        {"9999999.999999", Decimal{9999999999999, 6}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseDeadband(c.text), c.value) << c.text;
}

TEST(ListenFilters, WhatIsAChange)
{
    const Decimal none{0, 0}, hundredth{1, 2};
    Reading net = weighing("12.34");
    net.net = true;
    Reading other = weighing("12.34");
    other.unit = Unit::Lb;
    Reading failed = weighing("12.34");
    failed.weight.reset();
    failed.error = "'00A234' is not a valid floating point value";
    Reading tared = weighing("12.34");
    tared.tare = Decimal{200, 2};
    struct {
        const char* name;
        Reading now, last;
        Decimal deadband;
        bool change;
    } const cases[] = {
        {"the same weight", weighing("12.34"), weighing("12.340"), none, false},
        {"any difference without deadband", weighing("12.35"), weighing("12.34"), none, true},
        // 12.35 - 12.34 is 0.00999... in binary: exact decimals make it the hundredth it is.
        {"a difference of exactly the deadband", weighing("12.35"), weighing("12.34"), hundredth, true},
        {"less than the deadband", weighing("12.345"), weighing("12.34"), hundredth, false},
        {"less than the deadband, downwards", weighing("12.335"), weighing("12.34"), hundredth, false},
        {"across zero", weighing("-0.01"), weighing("0.00"), hundredth, true},
        {"motion", weighing("12.34", true), weighing("12.34"), hundredth, true},
        {"net", net, weighing("12.34"), hundredth, true},
        {"the unit", other, weighing("12.34"), hundredth, true},
        {"the tare", tared, weighing("12.34"), hundredth, true},
        {"no number any more", failed, weighing("12.34"), hundredth, true},
        {"a number again", weighing("12.34"), failed, hundredth, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isChange(c.now, c.last, c.deadband), c.change) << c.name;
}

TEST(ListenFilters, StableChangesAndEvery)
{
    const auto named = [](const char* weight, const char* name, bool motion = false) {
        return Named{weighing(weight, motion), name};
    };
    FilterSettings stable;
    stable.stableOnly = true;
    FilterSettings changes;
    changes.changesOnly = true;
    changes.deadband = Decimal{5, 2};
    FilterSettings every;
    every.everyMicros = 100000;
    FilterSettings changesEvery = changes;
    changesEvery.everyMicros = 100000;
    FilterSettings stableChanges = changes;
    stableChanges.stableOnly = true;

    struct {
        const char* name;
        FilterSettings settings;
        std::vector<std::pair<int, Named>> offers;
        std::vector<std::string> printed;
    } const cases[] = {
        {"stable drops motion", stable,
         {{0, named("1", "a", true)}, {10, named("1", "b")}, {20, named("2", "c", true)}, {30, named("2", "d")}},
         {"b@10", "d@30"}},
        {"changes by the deadband, from the last printed", changes,
         {{0, named("1.00", "a")}, {10, named("1.03", "b")}, {20, named("1.06", "c")}, {30, named("1.06", "d")},
          {40, named("1.00", "e")}},
         {"a@0", "c@20", "e@40"}},
        // At most one per 100 ms, the first at once; the latest of a period goes when it ends.
        {"every: the latest of each period", every,
         {{0, named("1", "a")}, {10, named("2", "b")}, {50, named("3", "c")}, {150, named("4", "d")},
          {260, named("5", "e")}},
         {"a@0", "c@100", "d@200", "e@300"}},
        {"every: nothing held, nothing printed", every, {{0, named("1", "a")}, {400, named("2", "b")}},
         {"a@0", "b@400"}},
        // A change held for its turn that the weight then undoes is no change any more.
        {"changes with every: undone before its turn", changesEvery,
         {{0, named("1.00", "a")}, {10, named("1.20", "b")}, {20, named("1.00", "c")}, {150, named("1.00", "d")}},
         {"a@0"}},
        {"changes with every: the latest change", changesEvery,
         {{0, named("1.00", "a")}, {10, named("1.20", "b")}, {20, named("1.40", "c")}, {150, named("1.40", "d")}},
         {"a@0", "c@100"}},
        {"stable changes: motion neither prints nor counts as printed", stableChanges,
         {{0, named("1.00", "a")}, {10, named("3.00", "b", true)}, {20, named("1.00", "c")}, {30, named("2.00", "d")}},
         {"a@0", "d@30"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(c.settings, c.offers, 500), c.printed);
    }
}
