#pragma once

#include <QLineEdit>
#include <QString>

// A fixed-width masked input as the simulator's weight and tare fields need it.
//
// The mask is "layout;literals;blank", e.g. "999,99;1;0": in the layout "9" (or "0") is a position
// that takes a decimal digit, "c" (or "C") one that takes any printable character (a space too),
// "\" makes the next character fixed, and every other character is fixed and cannot be changed.
// Positions without a typed character show the blank character. The field always has exactly one
// character per layout position: typing overwrites the position at the cursor and moves on over
// fixed characters; deleting sets a position back to the blank, so the text never gets shorter.
// What the program reads (Text()) is the text as displayed, fixed characters and blanks included;
// the literals field is accepted but the text read always keeps the fixed characters.
//
// QLineEdit's own input mask is not used: its "c" is not "any character" and its text() drops
// every blank, which would lose typed zeros when the blank is "0".
class MaskEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit MaskEdit(QWidget* parent = nullptr);
    explicit MaskEdit(const QString& editMask, QWidget* parent = nullptr);

    // Sets the mask and clears the field.
    void setEditMask(const QString& editMask);
    QString editMask() const { return m_editMask; }

    // The text as displayed.
    QString Text() const { return QLineEdit::text(); }

    // Every position back to its blank (fixed characters stay).
    void clear();

    // Puts text into the field position by position: a character a position does not take, and
    // every position beyond the text, becomes the blank; fixed characters stay.
    void setText(const QString& text);

    int positionCount() const { return static_cast<int>(m_layout.size()); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    enum class Slot { Digit, Any, Fixed };
    struct Position {
        Slot slot;
        QChar fixed;  // for Slot::Fixed
    };

    bool takes(int pos, QChar ch) const;
    bool isFixed(int pos) const { return m_layout[pos].slot == Slot::Fixed; }
    int nextEditable(int pos) const;  // first editable position >= pos, or positionCount()
    QString conformed(const QString& text) const;
    QString blankText() const { return conformed(QString()); }

    void typeText(const QString& text);
    void backspace();
    void deleteForward();
    void clearSelectionOrRange(int from, int to);
    void pasteClipboard();
    void cutSelection();
    void apply(const QString& text, int cursor);
    void keepConformed();

    QString m_editMask;
    QList<Position> m_layout;
    QChar m_blank = QLatin1Char('_');
    bool m_applying = false;
};
