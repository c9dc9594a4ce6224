#pragma once

#include <QObject>

#include <chrono>
#include <memory>

// Wakes its owner at moments of the steady clock given in advance, to within the system's timer
// slack rather than the event loop's millisecond: frames reckoned from a start keep their times.
// On Linux a timerfd set to the absolute moment; elsewhere (or without a descriptor to spare) a
// precise QTimer, to the millisecond.
class FrameClock : public QObject {
    Q_OBJECT
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    explicit FrameClock(QObject* parent = nullptr);
    ~FrameClock() override;

    static TimePoint now() { return std::chrono::steady_clock::now(); }
    // due() once, at when (at once when it has passed); a later call replaces it.
    void wakeAt(TimePoint when);
    void stop();

signals:
    void due();

private:
    struct Private;
    std::unique_ptr<Private> d;
};
