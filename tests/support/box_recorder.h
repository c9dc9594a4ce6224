#pragma once

#include "message_box.h"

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
