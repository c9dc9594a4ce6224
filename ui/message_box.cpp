#include "message_box.h"

#include <QWidget>

#include <utility>

namespace p03 {

namespace {

MessageBoxFunction& currentFunction()
{
    static MessageBoxFunction function;
    return function;
}

}  // namespace

QMessageBox::StandardButton execMessageBox(const MessageBoxRequest& request)
{
    QMessageBox box(request.icon, request.title, request.text, request.buttons, request.parent);
    if (!request.detail.isEmpty())
        box.setDetailedText(request.detail);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

QMessageBox::StandardButton showMessageBox(const MessageBoxRequest& request)
{
    // Copied, so that a function replacing itself while its box is open stays alive.
    const MessageBoxFunction function = currentFunction();
    return function ? function(request) : execMessageBox(request);
}

MessageBoxFunction setMessageBoxFunction(MessageBoxFunction function)
{
    return std::exchange(currentFunction(), std::move(function));
}

}  // namespace p03
