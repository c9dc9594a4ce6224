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
    // Texts keep the CR LF line breaks the programs were written with; a label wants LF alone.
    QString text = request.text;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QMessageBox box(request.icon, request.title, text, request.buttons, request.parent);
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
