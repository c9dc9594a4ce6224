#pragma once

#include <QObject>

class SignalPipe;

// Turns SIGINT, SIGTERM and SIGHUP into a Qt signal on the event loop, so that a command can
// finish the frame in hand, close its port and exit normally. The handlers are restored on
// destruction.
class QuitOnSignal : public QObject {
    Q_OBJECT
public:
    explicit QuitOnSignal(QObject* parent = nullptr);
    ~QuitOnSignal() override;

    // Also true before the event loop has seen the notification.
    static bool requested();

signals:
    void quitRequested();

private:
    SignalPipe* m_pipe;
};
