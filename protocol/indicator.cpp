/*
 * Moves a simulated load through timed steps and renders it, on request, as a frame plus the
 * reading that frame should give. Time comes only from the caller: advanceTo ends and begins steps
 * up to a moment, and frameAt or command then works from the state left there, so advanceTo has to
 * come first. Scenario steps and live steps share one running slot, which holds a pointer to its
 * step; whatever replaces a step's storage must first cut the running one. Weights stay in
 * millionths until the display scale rounds them to counts, the unit in which tare and noise are
 * kept. Incoming command bytes are split into lines separately, and the caller passes the letters
 * on.
 */
#include "indicator.h"

#include "p03_frame.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace p03 {

namespace {

constexpr int kIncrements[] = {1, 2, 5};

// Settle swings about the weight reached: three swings that die away over the step, at least
// five increments high, or 0.2 % of the weight on a heavy load.
constexpr int kSettleSwings = 3;
constexpr int kSettleMinIncrements = 5;
constexpr MicroWeight kSettleShare = 500;

std::int64_t fieldCount(std::int64_t count)
{
    // The cap keeps the text within six digits, so the padding length in sixDigits cannot go below
    // zero and wrap: 1234567 becomes 999999. The sign is dropped here and travels as a flag.
    return std::min<std::int64_t>(count < 0 ? -count : count, kMaxDisplayCount);
}

std::string sixDigits(std::int64_t count)
{
    std::string digits = std::to_string(fieldCount(count));
    return std::string(kFieldWidth - digits.size(), '0') + digits;
}

// What six digits of count display units weigh, with the sign given.
Decimal weightOfField(std::int64_t count, bool negative, int exponent)
{
    // A negative exponent becomes decimals, a positive one is multiplied in: count 123 gives 123
    // with 2 decimals at exponent -2, and 12300 with none at exponent 2.
    Decimal d{fieldCount(count), exponent < 0 ? -exponent : 0};
    for (int k = 0; k < exponent; ++k)
        d.units *= 10;
    if (negative)
        d.units = -d.units;
    return d;
}

}  // namespace

DisplayScale DisplayScale::of(const FrameChoices& frame, Dialect dialect)
{
    // Display index 7 is x 100 (standard only); the others are x 10 down to x 0.00001.
    const int exponent = (dialect == Dialect::Standard && frame.display == kStandardDisplayIndexes - 1)
                             ? 2
                             : 1 - frame.display;
    // Display index 3 has exponent -2, so the unit is 10^4 millionths, or 0.01; with increment 5
    // the step is 50000.
    MicroWeight unit = 1;
    for (int k = 0; k < 6 + exponent; ++k)
        unit *= 10;
    DisplayScale scale;
    scale.exponent = exponent;
    scale.increment = kIncrements[std::clamp(frame.increment, 0, kIncrementIndexes - 1)];
    scale.step = unit * scale.increment;
    return scale;
}

std::int64_t DisplayScale::count(MicroWeight weight) const
{
    // Rounding the magnitude treats both signs alike. With step 50000 and increment 5, a weight of
    // 1230000 gives (1230000 + 25000) / 50000 = 25 steps, so count 125, shown as 1.25.
    const MicroWeight magnitude = weight < 0 ? -weight : weight;
    const std::int64_t steps = (magnitude + step / 2) / step;
    return (weight < 0 ? -steps : steps) * increment;
}

// The initializers read m_settings and m_scenario rather than the moved-from parameters, so those
// members must stay declared before m_scale, m_loop and m_random. A scenario of no length is not
// looped, because advanceTo would go round it without time passing.
Indicator::Indicator(IndicatorSettings settings, Scenario scenario, bool loop)
    : m_settings(std::move(settings))
    , m_scale(DisplayScale::of(m_settings.frame, m_settings.dialect))
    , m_scenario(std::move(scenario))
    , m_loop(loop && m_scenario.length() > 0)
    , m_random(m_settings.noiseSeed)
{
}

MicroWeight Indicator::loadAt(Micros t) const
{
    if (!m_running)
        return m_load;
    const Step& step = *m_running->step;
    const double duration = static_cast<double>(m_running->step->duration.value_or(1));
    // The fraction of the step gone by, held to 0..1 so that a time outside the step gives the
    // load at its nearer end.
    const double s = std::clamp(static_cast<double>(t - m_running->start) / duration, 0.0, 1.0);
    switch (step.kind) {
    case StepKind::Ramp:
        return step.from + static_cast<MicroWeight>(std::llround(static_cast<double>(step.to - step.from) * s));
    case StepKind::Settle: {
        const MicroWeight base = m_running->base;
        const MicroWeight amplitude =
            std::max(kSettleMinIncrements * m_scale.step, (base < 0 ? -base : base) / kSettleShare);
        // Zero at both ends of the step, so the load leaves the base and returns to it without a
        // jump. At s = 1/12 the sine is at its first peak and the swing is (11/12)^2, about 84 %
        // of the amplitude.
        const double swing = static_cast<double>(amplitude) * (1 - s) * (1 - s)
                             * std::sin(2 * std::numbers::pi * kSettleSwings * s);
        return base + static_cast<MicroWeight>(std::llround(swing));
    }
    default:
        return m_load;
    }
}

void Indicator::begin(const Step* step, Micros t, bool live, const StepSink& sink)
{
    // An instant step never occupies m_running. It is applied before the sink hears of it, since
    // the report carries its effect.
    if (step->isInstant()) {
        const auto effect = applyInstant(*step, t);
        if (sink)
            sink(StepStarted{t, step, live, m_round, effect});
        return;
    }
    if (sink)
        sink(StepStarted{t, step, live, m_round, std::nullopt});
    // The load is recorded as base before the cases below change it; this is the weight a settle
    // step swings about.
    m_running = Running{step, t, m_load};
    switch (step->kind) {
    case StepKind::Hold:
        m_load = step->to;
        m_motion = false;
        break;
    case StepKind::Ramp:
        m_load = step->from;
        m_running->base = step->from;
        // The flag outlasts the ramp itself: it stays set until a later step changes it or
        // advanceTo finds nothing left to run.
        m_motion = true;
        break;
    case StepKind::Settle:
        m_motion = true;
        break;
    default:
        break;
    }
}

void Indicator::finish(Micros t)
{
    const Step& step = *m_running->step;
    m_load = loadAt(t);
    // A completed ramp lands exactly on its target, free of the floating-point rounding in loadAt.
    if (step.kind == StepKind::Ramp && t >= m_running->start + step.duration.value_or(0))
        m_load = step.to;
    if (step.kind == StepKind::Settle) {
        m_load = m_running->base;
        m_motion = false;
    }
    m_running.reset();
}

std::optional<CommandEffect> Indicator::applyInstant(const Step& step, Micros t)
{
    switch (step.kind) {
    case StepKind::Noise:
        m_noise = step.noise;
        break;
    case StepKind::Motion:
        m_motion = step.motion;
        break;
    case StepKind::Command:
        return command(step.command, t);
    default:
        break;
    }
    return std::nullopt;
}

void Indicator::advanceTo(Micros t, const StepSink& sink)
{
    // An earlier t leaves the clock where it was, so steps already ended are not reopened.
    m_now = std::max(m_now, t);
    while (true) {
        if (m_running) {
            const auto& duration = m_running->step->duration;
            if (!duration || m_now < m_running->start + *duration)
                return;
            // The end is reckoned from the step's own start, not from m_now. With steps of 2 s and
            // 3 s, a single call at 6 s still ends them at 2 s and 5 s.
            m_cursor = m_running->start + *duration;
            finish(m_cursor);
            const bool more = m_scenarioTakenOver ? !m_liveQueue.empty()
                                                  : m_nextStep < m_scenario.steps.size() || m_loop;
            if (!more)
                m_motion = false;  // nothing moves it any more: it comes to rest
        }
        if (m_scenarioTakenOver) {
            // The live steps waiting begin where the one before them ended, as a file's do.
            if (m_liveQueue.empty())
                return;
            // If only instant steps were waiting, nothing runs afterwards and the queue is empty.
            // Otherwise the loop goes round again, as the new step may also have ended before
            // m_now.
            feedLive(m_cursor, sink);
            if (!m_running)
                return;
            continue;
        }
        if (m_nextStep == m_scenario.steps.size()) {
            if (!m_loop)
                return;
            m_nextStep = 0;
            ++m_round;
        }
        // Every step begins where the one before it ended, whenever the frames are asked for.
        begin(&m_scenario.steps[m_nextStep++], m_cursor, false, sink);
    }
}

void Indicator::cut(Micros t)
{
    if (!m_running)
        return;
    // The load must be read while the step is still running. Unlike finish, this keeps a settle
    // step's momentary swing as the new load and leaves the motion flag alone.
    m_load = loadAt(t);
    m_running.reset();
}

bool Indicator::liveStepHoldsTheQueue() const
{
    // A scenario step does not hold the queue, nor does a live step without a duration: the next
    // live step cuts either off.
    return m_running && m_scenarioTakenOver && m_running->step->duration.has_value();
}

void Indicator::feedLive(Micros t, const StepSink& sink)
{
    while (!m_liveQueue.empty() && !liveStepHoldsTheQueue()) {
        const Step next = std::move(m_liveQueue.front());
        m_liveQueue.pop_front();
        if (next.isInstant()) {
            const auto effect = applyInstant(next, t);
            if (sink)
                sink(StepStarted{t, &next, true, m_round, effect});
            continue;
        }
        // A step without a duration lasts until the next one comes; the scenario ends where it was.
        cut(t);
        // The step is copied into a member because m_running keeps a pointer to it. The cut has to
        // come first, as the step it reads may be the one m_liveStep is about to lose.
        m_scenarioTakenOver = true;
        m_liveStep = next;
        begin(&*m_liveStep, t, true, sink);
    }
}

void Indicator::live(const Step& step, Micros t, const StepSink& sink, bool now)
{
    // Steps due by t end at their own times first, so the new one meets the state that holds at t.
    advanceTo(t, sink);
    if (now) {
        if (step.isInstant()) {
            const auto effect = applyInstant(step, t);
            if (sink)
                sink(StepStarted{t, &step, true, m_round, effect});
            return;
        }
        m_liveQueue.clear();
        // With nothing running, the queue is free and feedLive starts this step at t.
        cut(t);
    }
    m_liveQueue.push_back(step);
    feedLive(t, sink);
}

void Indicator::run(Scenario scenario, bool loop, Micros t, const StepSink& sink)
{
    advanceTo(t, sink);
    // The running step may live in m_liveStep or m_scenario, so it is cut before both are
    // replaced. Load, zero, tare and noise carry over into the new scenario.
    cut(t);
    m_liveQueue.clear();
    m_liveStep.reset();
    m_scenario = std::move(scenario);
    m_loop = loop && m_scenario.length() > 0;
    m_nextStep = 0;
    m_round = 0;
    m_cursor = t;
    m_scenarioTakenOver = false;
    advanceTo(t, sink);
}

bool Indicator::silent() const
{
    return m_running && m_running->step->kind == StepKind::Silent;
}

bool Indicator::unplugged() const
{
    return m_running && m_running->step->kind == StepKind::Unplug;
}

std::optional<Micros> Indicator::unplugBegan() const
{
    if (!unplugged())
        return std::nullopt;
    return m_running->start;
}

std::optional<Micros> Indicator::unplugEnds() const
{
    if (!unplugged())
        return std::nullopt;
    return m_running->start + *m_running->step->duration;
}

std::int64_t Indicator::grossCount(Micros t, std::int64_t noise) const
{
    // Noise is added after rounding, in whole increments, so the result is still a multiple of the
    // increment: 125 with noise -1 and increment 5 is 120.
    return m_scale.count(loadAt(t) - m_zero) + noise * m_scale.increment;
}

std::string Indicator::unitText() const
{
    return m_settings.dialect == Dialect::Standard ? unitName(m_settings.frame.unit) : "kg";
}

std::optional<std::string> Indicator::frameAt(Micros t)
{
    // Returning here leaves a print request pending and takes no noise draw.
    if (silent() || unplugged())
        return std::nullopt;
    m_lastNoise = 0;
    // With m_noise 2 the remainder is 0..4 and the draw -2..2. The generator's sequence is fixed
    // by the standard, so a seed repeats its noise.
    if (m_noise > 0)
        m_lastNoise = static_cast<std::int64_t>(m_random() % static_cast<std::uint32_t>(2 * m_noise + 1)) - m_noise;
    const std::int64_t gross = grossCount(t, m_lastNoise);
    const std::int64_t shown = gross - m_tare.value_or(0);
    // Gross is tested as well as net, because a tare can hide an overload: gross 1000000 less tare
    // 5000 would still fit the field.
    const bool overload = (m_running && m_running->step->kind == StepKind::Overload)
                          || std::max(std::llabs(gross), std::llabs(shown)) > kMaxDisplayCount;

    FrameChoices c = m_settings.frame;
    c.weight = sixDigits(overload ? kMaxDisplayCount : shown);
    c.tare = sixDigits(m_tare.value_or(0));
    c.net = m_tare.has_value();
    c.negative = shown < 0;
    c.overload = overload;
    c.motion = m_motion;
    c.printKey = m_settings.frame.printKey || m_printRequested;
    // In the standard dialect SWB bit 6 says the zero was not captured since power-up.
    if (m_settings.dialect == Dialect::Standard)
        c.autoZero = m_settings.frame.autoZero && !m_zeroCaptured;
    // The request is already copied into c, so it marks this one frame only.
    m_printRequested = false;
    std::string frame = buildFrame(c, m_settings.dialect);
    const std::int64_t weightCount = overload ? kMaxDisplayCount : shown;
    // Built from the same capped count and sign as the frame's field, so the reading and the frame
    // agree in overload too.
    m_frameReading = readingOfBuilt(c, m_settings.dialect, frame, weightOfField(weightCount, c.negative, m_scale.exponent),
                                    weightOfField(m_tare.value_or(0), false, m_scale.exponent), ".");
    // A classic indicator weighs in kilograms (its steps and commands say so), whatever its frames name.
    if (m_settings.dialect == Dialect::Classic)
        m_frameReading.unit = Unit::Kg;
    return frame;
}

CommandEffect Indicator::command(char letter, Micros t)
{
    const auto inUnit = [this](std::int64_t count) {
        return weightText(m_scale.weightOf(count)) + " " + unitText();
    };
    // Uses the last frame's noise draw, so T stores the gross count that frame was based on if the
    // load has not moved since.
    const std::int64_t gross = grossCount(t, m_lastNoise);
    const bool overload = (m_running && m_running->step->kind == StepKind::Overload)
                          || std::llabs(gross) > kMaxDisplayCount;
    switch (letter) {
    case 'T':
        if (overload)
            return {false, "refused: overload"};
        // The tare field has no sign: a load below zero cannot be tared off.
        if (gross < 0)
            return {false, "refused: the gross weight is below zero"};
        m_tare = gross;
        return {true, "tare " + inUnit(gross)};
    case 'Z':
        if (m_motion)
            return {false, "refused: in motion"};
        if (overload)
            return {false, "refused: overload"};
        // The exact load is stored, unrounded and without noise. A tare already set is kept.
        m_zero = loadAt(t);
        m_zeroCaptured = true;
        return {true, "zero at " + weightText(m_zero) + " " + unitText()};
    case 'C':
        if (!m_tare)
            return {true, "no tare to clear"};
        m_tare.reset();
        return {true, "tare cleared"};
    case 'P':
        if (m_settings.demand) {
            if (silent() || unplugged())
                return {false, unplugged() ? "no answer: unplugged" : "no answer: silent"};
            return {true, "one frame now", true};
        }
        m_printRequested = true;
        return {true, "print flag in the next frame"};
    default:
        return {false, "unknown"};
    }
}

void CommandReader::receive(std::string_view bytes, const Sink& sink)
{
    for (char c : bytes) {
        if (c == CR || c == LF) {
            endLine(sink);
            continue;
        }
        // The partial line survives between calls, so a command may arrive split over deliveries.
        // Characters past the cap are still counted in m_length.
        if (m_line.size() < kMaxLine)
            m_line += c;
        ++m_length;
    }
}

void CommandReader::endLine(const Sink& sink)
{
    if (m_length == 0)
        return;  // the LF of a CR LF, or an empty line
    Input input;
    input.text = m_line;
    if (m_length == 1 && isIndicatorCommand(m_line)) {
        input.known = true;
        input.command = m_line[0];
    } else {
        ++m_unknown;
    }
    // The state is reset before the sink runs, so the reader is ready for the next line by then;
    // the input holds its own copy of the text.
    m_line.clear();
    m_length = 0;
    if (sink)
        sink(input);
}

}  // namespace p03
