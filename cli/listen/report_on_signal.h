#pragma once

#include <QObject>

class SignalPipe;

// Turns SIGUSR1 into a Qt signal on the event loop, so that a long run can be asked how it is
// doing without stopping it (`kill -USR1 PID`). Nothing on systems without that signal. The
// handler is restored on destruction.
class ReportOnSignal : public QObject {
    Q_OBJECT
public:
    explicit ReportOnSignal(QObject* parent = nullptr);

signals:
    void reportRequested();

private:
};
