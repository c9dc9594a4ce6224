#pragma once

#include "message_box.h"

#include <QTimer>

#include <functional>
#include <vector>

// Every box a window asks for, recorded instead of shown; onBox runs while the "box" is open.
// The function it replaced comes back when it ends.
class BoxRecorder {
public:
    BoxRecorder();
    ~BoxRecorder();
    BoxRecorder(const BoxRecorder&) = delete;
    BoxRecorder& operator=(const BoxRecorder&) = delete;

    std::vector<p03::MessageBoxRequest> boxes;
    std::function<void(const p03::MessageBoxRequest&)> onBox;

private:
    p03::MessageBoxFunction m_previous;
};

// For the tests of the real box: every 10 ms it looks for a shown QMessageBox, lets `look` read
// it and presses its OK button. A box still open after 10 s is closed, so a test never hangs.
class RealBoxWatcher {
public:
    explicit RealBoxWatcher(std::function<void(QMessageBox&)> look);
    RealBoxWatcher(const RealBoxWatcher&) = delete;
    RealBoxWatcher& operator=(const RealBoxWatcher&) = delete;

private:
    QTimer m_closer;
    QTimer m_giveUp;
};

// The message box shown now (modal, visible), or none.
QMessageBox* shownMessageBox();
// How many message boxes are shown at this moment.
int shownMessageBoxes();
// Presses a box's OK button with the mouse, as the user does.
void pressOk(QMessageBox& box);
