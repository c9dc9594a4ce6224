#include "message_box.h"

#include <QLabel>
#include <QWidget>

#include <algorithm>
#include <memory>

#include <utility>

namespace p03 {

namespace {

MessageBoxFunction& currentFunction()
{
    static MessageBoxFunction function;
    return function;
}

}  // namespace

std::unique_ptr<QMessageBox> makeMessageBox(const MessageBoxRequest& request)
{
    auto box = std::make_unique<QMessageBox>(request.icon, request.title, QString(), request.buttons, request.parent);
    if (!request.detail.isEmpty())
        box->setDetailedText(request.detail);
    setMessageBoxText(*box, request.text);
    return box;
}

void setMessageBoxText(QMessageBox& box, const QString& requested)
{
    // Texts keep the CR LF line breaks the programs were written with; a label wants LF alone.
    QString text = requested;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    box.setText(text);
    // The texts are broken into lines where they should be: a box that wraps them again at its own
    // width splits a line and leaves a word alone on the next. It gets room for the widest line.
    if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        label->ensurePolished();
        int widest = 0;
        for (const QString& line : text.split(QLatin1Char('\n')))
            widest = std::max(widest, label->fontMetrics().horizontalAdvance(line));
        label->setMinimumWidth(widest + 2 * label->margin() + 1);
    }
}

QMessageBox::StandardButton execMessageBox(const MessageBoxRequest& request)
{
    return static_cast<QMessageBox::StandardButton>(makeMessageBox(request)->exec());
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
