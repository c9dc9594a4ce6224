/*
 * Keeps a QLineEdit's text in the exact shape of a mask, one character per layout position.
 * Typing, deleting, pasting and cutting copy the displayed string, overwrite single positions in
 * the copy and hand the whole result to apply(), which also places the cursor. Text changed by any
 * other route raises textChanged, and keepConformed() reshapes it. The layout and the blank set by
 * setEditMask() are what every one of these steps works from.
 */
#include "mask_edit.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>

MaskEdit::MaskEdit(QWidget* parent)
    : MaskEdit(QString(), parent)
{
}

MaskEdit::MaskEdit(const QString& editMask, QWidget* parent)
    : QLineEdit(parent)
{
    // Dropped text would bypass the mask; nothing here is worth dragging in.
    setAcceptDrops(false);
    // Anything that changes the text behind our back (a slot connected to QLineEdit::clear, a
    // key binding we do not know) is brought back into the mask's shape at once.
    connect(this, &QLineEdit::textChanged, this, &MaskEdit::keepConformed);
    setEditMask(editMask);
}

void MaskEdit::setEditMask(const QString& editMask)
{
    m_editMask = editMask;
    const QStringList fields = editMask.split(QLatin1Char(';'));
    const QString layout = fields.value(0);
    // Only the first character of the third field counts: "999,99;1;0" gives the blank '0', while
    // a mask with a missing or empty third field gets '_'.
    m_blank = fields.size() >= 3 && !fields[2].isEmpty() ? fields[2].at(0) : QLatin1Char('_');

    m_layout.clear();
    bool escaped = false;
    // Stays true until a "c" position turns up, so one such position is enough to drop the
    // digits-only keyboard hint.
    bool anyDigitOnly = true;
    for (QChar ch : layout) {
        if (escaped) {
            m_layout.append({Slot::Fixed, ch});
            escaped = false;
        } else if (ch == QLatin1Char('\\')) {
            escaped = true;
        } else if (ch == QLatin1Char('9') || ch == QLatin1Char('0')) {
            m_layout.append({Slot::Digit, {}});
        } else if (ch == QLatin1Char('c') || ch == QLatin1Char('C')) {
            m_layout.append({Slot::Any, {}});
            anyDigitOnly = false;
        } else {
            m_layout.append({Slot::Fixed, ch});
        }
    }
    setInputMethodHints(anyDigitOnly ? Qt::ImhDigitsOnly : Qt::ImhNone);
    // Must come before clear(): QLineEdit cuts text to its maximum length, so the old limit would
    // shorten the blank text of a longer mask. An empty layout still gets a limit of 1.
    setMaxLength(qMax(1, positionCount()));
    clear();
}

void MaskEdit::clear()
{
    apply(blankText(), 0);
}

void MaskEdit::setText(const QString& text)
{
    apply(conformed(text), 0);
}

// Needs pos below positionCount(). The digit test compares with '0' to '9' because
// QChar::isDigit() would also let in the digits of other scripts.
bool MaskEdit::takes(int pos, QChar ch) const
{
    switch (m_layout[pos].slot) {
    case Slot::Digit:
        return ch >= QLatin1Char('0') && ch <= QLatin1Char('9');
    case Slot::Any:
        return ch.isPrint();
    case Slot::Fixed:
        return false;
    }
    return false;
}

int MaskEdit::nextEditable(int pos) const
{
    while (pos < positionCount() && isFixed(pos))
        ++pos;
    return pos;
}

// Works by index and shifts nothing: with "999,99;1;0", "12345" becomes "123,50", since the 4
// falls on the comma's position and is lost, and the last position has no character. Its own
// result passes through unchanged, so one correction is enough.
QString MaskEdit::conformed(const QString& text) const
{
    QString result;
    result.reserve(positionCount());
    for (int i = 0; i < positionCount(); ++i) {
        if (isFixed(i))
            result += m_layout[i].fixed;
        else if (i < text.size() && takes(i, text[i]))
            result += text[i];
        else
            result += m_blank;
    }
    return result;
}

void MaskEdit::apply(const QString& text, int cursor)
{
    // QLineEdit::setText() emits textChanged synchronously; the flag stops keepConformed() from
    // starting another round inside this one.
    m_applying = true;
    QLineEdit::setText(text);
    m_applying = false;
    // Set last because QLineEdit::setText() moves the cursor to the end.
    setCursorPosition(qBound(0, cursor, positionCount()));
}

void MaskEdit::keepConformed()
{
    if (m_applying)
        return;
    const QString current = QLineEdit::text();
    const QString shaped = conformed(current);
    if (current != shaped)
        apply(shaped, cursorPosition());
}

// Overwrites from the cursor, or from the start of the selection after blanking it. With "000,00"
// and the cursor at 0, "123,45" gives "123,45": after the 3 the position has already jumped past
// the comma, so the typed comma meets a digit position and is skipped.
void MaskEdit::typeText(const QString& typed)
{
    QString text = Text();
    int pos = cursorPosition();
    if (hasSelectedText()) {
        pos = selectionStart();
        const int end = pos + static_cast<int>(selectedText().size());
        for (int i = pos; i < end && i < positionCount(); ++i) {
            if (!isFixed(i))
                text[i] = m_blank;
        }
    }
    for (QChar ch : typed) {
        // Typing the fixed character under the cursor just steps over it.
        if (pos < positionCount() && isFixed(pos) && ch == m_layout[pos].fixed) {
            ++pos;
            continue;
        }
        const int target = nextEditable(pos);
        // No editable position is left, so the rest of the typed text is dropped.
        if (target >= positionCount())
            break;
        if (!takes(target, ch))
            continue;
        text[target] = ch;
        pos = nextEditable(target + 1);
    }
    apply(text, pos);
}

// Takes the half-open range from..to and clips it to the layout. The cursor ends at its start.
void MaskEdit::clearSelectionOrRange(int from, int to)
{
    QString text = Text();
    for (int i = qMax(0, from); i < to && i < positionCount(); ++i) {
        if (!isFixed(i))
            text[i] = m_blank;
    }
    apply(text, from);
}

void MaskEdit::backspace()
{
    if (hasSelectedText()) {
        clearSelectionOrRange(selectionStart(), selectionStart() + static_cast<int>(selectedText().size()));
        return;
    }
    // Looks left past fixed characters: in "123,45" with the cursor at 4, the comma is skipped,
    // the 3 is blanked and the result is "120,45" with the cursor at 2.
    int pos = cursorPosition() - 1;
    while (pos >= 0 && isFixed(pos))
        --pos;
    if (pos < 0)
        return;
    QString text = Text();
    text[pos] = m_blank;
    apply(text, pos);
}

void MaskEdit::deleteForward()
{
    if (hasSelectedText()) {
        clearSelectionOrRange(selectionStart(), selectionStart() + static_cast<int>(selectedText().size()));
        return;
    }
    const int cursor = cursorPosition();
    const int pos = nextEditable(cursor);
    if (pos >= positionCount())
        return;
    QString text = Text();
    text[pos] = m_blank;
    // The cursor stays where it was, even if the blanked position lies beyond a fixed character.
    apply(text, cursor);
}

void MaskEdit::pasteClipboard()
{
    const QString pasted = QGuiApplication::clipboard()->text();
    // An empty clipboard still replaces a selection: typeText() then only blanks it.
    if (!pasted.isEmpty() || hasSelectedText())
        typeText(pasted);
}

void MaskEdit::cutSelection()
{
    if (!hasSelectedText())
        return;
    // Copies first, while the selection still exists; deleteForward() then takes its selection
    // branch.
    copy();
    deleteForward();
}

void MaskEdit::keyPressEvent(QKeyEvent* event)
{
    if (isReadOnly()) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    if (event == QKeySequence::Paste) {
        pasteClipboard();
    } else if (event == QKeySequence::Cut) {
        cutSelection();
    } else if (event == QKeySequence::Undo || event == QKeySequence::Redo) {
        // Nothing to undo into: every state of the field has the mask's shape anyway, and
        // QLineEdit's history would not know about it.
    } else if (event->key() == Qt::Key_Backspace || event == QKeySequence::DeleteStartOfWord) {
        // The word shortcuts have no word to work on here and act on a single position, or on the
        // selection.
        backspace();
    } else if (event->key() == Qt::Key_Delete || event == QKeySequence::DeleteEndOfWord) {
        deleteForward();
    } else if (event == QKeySequence::DeleteEndOfLine) {
        clearSelectionOrRange(cursorPosition(), positionCount());
    } else if (event == QKeySequence::DeleteCompleteLine) {
        clear();
    } else if (!event->text().isEmpty() && event->text().at(0).isPrint()
               && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        typeText(event->text());
    } else {
        // Moving, selecting, copying, Enter, Tab, Escape: QLineEdit's own handling changes no text.
        QLineEdit::keyPressEvent(event);
        // Returns without accepting, so a key that QLineEdit ignores, such as Enter, can still
        // travel on to the parent window.
        return;
    }
    event->accept();
}

void MaskEdit::inputMethodEvent(QInputMethodEvent* event)
{
    // Only committed text is used. Preedit text is not passed to QLineEdit, which would show it
    // inside the line and break the fixed width.
    if (!isReadOnly() && !event->commitString().isEmpty())
        typeText(event->commitString());
    event->accept();
}

void MaskEdit::contextMenuEvent(QContextMenuEvent* event)
{
    // QLineEdit's own menu edits the text directly; ours goes through the mask.
    QMenu menu(this);
    // Read-only fields keep copying and selecting, but cutting and pasting are disabled.
    const bool editable = !isReadOnly();
    QAction* cut = menu.addAction(tr("Recortar"), this, &MaskEdit::cutSelection);
    cut->setEnabled(editable && hasSelectedText());
    QAction* copyAction = menu.addAction(tr("Copiar"), this, &QLineEdit::copy);
    copyAction->setEnabled(hasSelectedText());
    QAction* paste = menu.addAction(tr("Colar"), this, &MaskEdit::pasteClipboard);
    paste->setEnabled(editable && !QGuiApplication::clipboard()->text().isEmpty());
    menu.addSeparator();
    menu.addAction(tr("Selecionar Tudo"), this, &QLineEdit::selectAll);
    menu.exec(event->globalPos());
}
