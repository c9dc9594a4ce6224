#include "message_box.h"

#include <QFontMetrics>
#include <QLabel>
#include <QScreen>
#include <QStyle>
#include <QTextDocument>
#include <QTextEdit>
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

// Details of several lines (the ports to use, a command to type) are read whole when opened:
// the pane gets room for every line, unwrapped, up to most of the screen.
void fitDetails(QMessageBox& box, const QString& detail)
{
    auto* pane = box.findChild<QTextEdit*>();
    if (!pane)
        return;
    pane->ensurePolished();
    const QFontMetrics metrics = pane->fontMetrics();
    const QStringList lines = detail.split(QLatin1Char('\n'));
    int widest = 0;
    for (const QString& line : lines)
        widest = std::max(widest, metrics.horizontalAdvance(line));
    const QScreen* screen = box.screen();
    const QSize room = screen ? screen->availableGeometry().size() * 3 / 4 : QSize(1024, 600);
    const int frame = 2 * pane->frameWidth() + 2 * static_cast<int>(pane->document()->documentMargin()) + 4;
    const int scrollBar = pane->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    pane->setLineWrapMode(QTextEdit::NoWrap);
    pane->setMinimumWidth(std::min(widest + frame + scrollBar, room.width()));
    // Qt gives the pane a fixed height of its own, of a few lines.
    pane->setFixedHeight(std::min(static_cast<int>(lines.size()) * metrics.lineSpacing() + frame + scrollBar,
                                  room.height() / 2));
}

}  // namespace

std::unique_ptr<QMessageBox> makeMessageBox(const MessageBoxRequest& request)
{
    auto box = std::make_unique<QMessageBox>(request.icon, request.title, QString(), request.buttons, request.parent);
    if (!request.detail.isEmpty()) {
        box->setDetailedText(request.detail);
        fitDetails(*box, request.detail);
    }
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
