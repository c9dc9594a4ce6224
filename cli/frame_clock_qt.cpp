/*
 * Keeps FrameClock's promise with one single-shot QTimer whose timeout is passed on as due().
 */
#include "frame_clock.h"

#include <QTimer>

#include <algorithm>

// Systems without timerfd: a precise timer rounded up to its millisecond, never early.
struct FrameClock::Private {
    QTimer timer;
};

FrameClock::FrameClock(QObject* parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
    d->timer.setSingleShot(true);
    d->timer.setTimerType(Qt::PreciseTimer);
    connect(&d->timer, &QTimer::timeout, this, &FrameClock::due);
}

FrameClock::~FrameClock() = default;

void FrameClock::wakeAt(TimePoint when)
{
    // 2.1 ms to go become 3, so due() is not early; a moment already past gives a negative wait,
    // raised to 0.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(when - now());
    d->timer.start(static_cast<int>(std::max<qint64>(0, wait.count())));
}

void FrameClock::stop()
{
    d->timer.stop();
}
