#include "frame_clock.h"

#include <QSocketNotifier>
#include <QTimer>

#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

// The steady clock is CLOCK_MONOTONIC here, so its time points are the timerfd's absolute times.
// Without a timerfd (the process is out of descriptors) a precise timer does, to the millisecond.
struct FrameClock::Private {
    int fd = -1;
    QSocketNotifier* notifier = nullptr;
    QTimer fallback;
};

FrameClock::FrameClock(QObject* parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
    d->fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (d->fd < 0) {
        d->fallback.setSingleShot(true);
        d->fallback.setTimerType(Qt::PreciseTimer);
        connect(&d->fallback, &QTimer::timeout, this, &FrameClock::due);
        return;
    }
    d->notifier = new QSocketNotifier(d->fd, QSocketNotifier::Read, this);
    connect(d->notifier, &QSocketNotifier::activated, this, [this] {
        std::uint64_t expirations = 0;
        if (::read(d->fd, &expirations, sizeof expirations) == sizeof expirations && expirations > 0)
            emit due();
    });
}

FrameClock::~FrameClock()
{
    delete d->notifier;
    if (d->fd >= 0)
        ::close(d->fd);
}

void FrameClock::wakeAt(TimePoint when)
{
    if (d->fd < 0) {
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(when - now());
        d->fallback.start(static_cast<int>(std::max<qint64>(0, wait.count())));
        return;
    }
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
    itimerspec deadline{};
    // Zero disarms a timerfd: a moment long past is still a wake-up, at once.
    deadline.it_value.tv_sec = ns > 0 ? ns / 1000000000 : 0;
    deadline.it_value.tv_nsec = ns > 0 ? ns % 1000000000 : 1;
    ::timerfd_settime(d->fd, TFD_TIMER_ABSTIME, &deadline, nullptr);
}

void FrameClock::stop()
{
    if (d->fd < 0) {
        d->fallback.stop();
        return;
    }
    const itimerspec none{};
    ::timerfd_settime(d->fd, TFD_TIMER_ABSTIME, &none, nullptr);
}
