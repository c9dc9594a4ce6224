#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>


class QWidget;

// The reader's error box for batches that could not be read. A line that sends nothing but bad
// frames must not hold the user in a loop of boxes: at most one is open, later failures update it
// (the latest message, and how many more there were), and after the user closes it none opens
// for a quiet moment, long enough to reach "Desconectar". Failures in that moment are told in one
// box when it ends, if they are still wanted then. The box does not block: frames go on being
// read and shown while it is open, and the window can close at any time.
class ReadFailureBox : public QObject {
    Q_OBJECT
public:
    explicit ReadFailureBox(QWidget* window, std::chrono::milliseconds quiet = std::chrono::milliseconds(2000));
    ~ReadFailureBox() override;

    // `count` batches could not be read; `message` is the reading's own message of the last.
    void report(const QString& message, int count = 1);
    // Asked when the quiet moment ends with failures waiting: false drops them (the port was
    // closed meanwhile, so the user has stopped listening).
    void setStillWanted(std::function<bool()> stillWanted) { m_stillWanted = std::move(stillWanted); }
    // Closes an open box and forgets what waits, as the window goes.
    void dismiss();

    QMessageBox* box() const { return m_box; }
    // After an OK, until no box may open; failures then wait for its end.
    bool inQuietMoment() const { return m_quiet.isActive(); }
    // The box's text for the latest message and `more` failures besides it.
    static QString text(const QString& latest, int more);

private:
    void open();
    void boxClosed();
    void quietEnded();

    QWidget* m_window;
    QPointer<QMessageBox> m_box;
    QTimer m_quiet;
    QString m_latest;
    int m_more = 0;     // failures besides the latest that the open box tells of
    int m_waiting = 0;  // failures in the quiet moment
    std::function<bool()> m_stillWanted;
};

// The framework's rule for an error's message in its standard box: a full stop is added when the
// message ends in a character whose code is above that of the full stop.
QString withFullStop(const QString& message);
