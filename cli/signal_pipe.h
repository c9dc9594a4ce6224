#pragma once

#include <QObject>

#include <initializer_list>
#include <vector>

class QSocketNotifier;

// Turns operating-system signals into a Qt signal on the event loop. A signal handler may do
// almost nothing safely: it notes the signal and writes a byte into a pipe, and the event loop
// does the rest. The handlers it replaced come back when it goes. Where there are no pipes the
// signals are only noted (caught()).
class SignalPipe : public QObject {
    Q_OBJECT
public:
    explicit SignalPipe(std::initializer_list<int> signalNumbers, QObject* parent = nullptr);
    ~SignalPipe() override;

    // One of the signals came since this was made, also before the event loop has seen it.
    bool caught() const;

signals:
    void raised();

private:
    std::vector<int> m_signals;
    int m_pipe[2] = {-1, -1};
    QSocketNotifier* m_notifier = nullptr;
};
