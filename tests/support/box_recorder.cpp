#include "box_recorder.h"

BoxRecorder::BoxRecorder()
{
    m_previous = p03::setMessageBoxFunction([this](const p03::MessageBoxRequest& r) {
        boxes.push_back(r);
        if (onBox)
            onBox(r);
        return QMessageBox::Ok;
    });
}

BoxRecorder::~BoxRecorder()
{
    p03::setMessageBoxFunction(m_previous);
}
