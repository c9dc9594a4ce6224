#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace p03 {

// One modal box the programs want to show. `detail` goes into the box's details pane (the reason
// an operation failed, for a user who wants to know more); the main text stays short.
struct MessageBoxRequest {
    QWidget* parent = nullptr;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;
    QString detail;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
};

// Every modal box of the windows goes through here, so that a test can replace the function and
// see what would have been shown without a nested event loop blocking it.
using MessageBoxFunction = std::function<QMessageBox::StandardButton(const MessageBoxRequest&)>;

// Shows the box with the current function and returns the button that closed it.
QMessageBox::StandardButton showMessageBox(const MessageBoxRequest& request);

// Replaces the function; an empty one brings back the real box. Returns the one it replaced.
MessageBoxFunction setMessageBoxFunction(MessageBoxFunction function);

// The real box: a QMessageBox with the request's icon, title, text, details and buttons, wide
// enough that none of the text's lines is wrapped again.
std::unique_ptr<QMessageBox> makeMessageBox(const MessageBoxRequest& request);
// Sets a box's text as makeMessageBox does: LF line breaks, and room for the widest line.
void setMessageBoxText(QMessageBox& box, const QString& text);
QMessageBox::StandardButton execMessageBox(const MessageBoxRequest& request);

}  // namespace p03
