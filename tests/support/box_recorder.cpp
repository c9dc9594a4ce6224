/*
 * Answers message boxes for the tests in two ways. BoxRecorder swaps the message box function for
 * one that records the request and returns Ok; RealBoxWatcher leaves the box real and presses OK
 * from a timer, which can fire because a modal box runs its own event loop.
 */
#include "box_recorder.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>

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
    // Nested recorders must end in reverse order: one ended late puts back the function of a
    // recorder already gone.
    p03::setMessageBoxFunction(m_previous);
}

RealBoxWatcher::RealBoxWatcher(std::function<void(QMessageBox&)> look)
{
    m_closer.setInterval(10);
    QObject::connect(&m_closer, &QTimer::timeout, [look = std::move(look)] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); box && box->isVisible()) {
            look(*box);
            box->button(QMessageBox::Ok)->click();
        }
    });
    m_closer.start();
    m_giveUp.setSingleShot(true);
    QObject::connect(&m_giveUp, &QTimer::timeout, [] {
        if (QWidget* box = QApplication::activeModalWidget())
            box->close();
    });
    // Counts from construction, not from the opening of a box, and fires once.
    m_giveUp.start(10000);
}

QMessageBox* shownMessageBox()
{
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    return box && box->isVisible() ? box : nullptr;
}

int shownMessageBoxes()
{
    int shown = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        shown += qobject_cast<QMessageBox*>(w) && w->isVisible();
    return shown;
}

void pressOk(QMessageBox& box)
{
    QTest::mouseClick(box.button(QMessageBox::Ok), Qt::LeftButton);
}
