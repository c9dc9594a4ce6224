#pragma once

#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <array>

class QColor;
class QGroupBox;
class QTextEdit;

// The pieces both windows are built from: their fonts, captions that always fit, pictures, the
// page that shows the line settings and the ordering page.
namespace p03 {

class LinkLabel;

// The faces the windows were drawn with. Each is followed by what the project's font packages
// put in its place (Liberation Sans measures as Arial; DejaVu Sans is the heavy and the wide face),
// so that the windows look the same on every machine that installed them.
enum class FontFace {
    Sans,        // the windows' own small face
    Arial,
    ArialBlack,  // the side panels' heavy titles
    Verdana,     // the weight field
};
QFont windowFont(FontFace face, int pixels, bool bold = false);

// The windows' sizes were drawn as outer sizes, frame and title bar included, while the positions
// of their controls are inside the frame. A usual frame is 4 pixels at the left, right and bottom
// under a 31-pixel title bar, so this is the inside that leaves the layout's 8-pixel margins.
inline QSize clientSizeFor(QSize outerSize)
{
    return outerSize - QSize(8, 35);
}

template <class Widget>
Widget* named(Widget* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

void setTextColor(QWidget* widget, const QColor& color);

// Keeps a one-line caption inside `room` (its parent's inside when empty): a caption that fits
// stays where the layout put it; one that does not is moved left, then drawn smaller, only as far
// as needed. Fonts differ from machine to machine, and a fixed position cannot know them all.
void fitCaption(QLabel* label, QRect room = {});

// Moves `lower` down, if need be, until its glyphs clear those of `upper` (captions that the
// layout lets overlap, where the fonts may draw them taller than the layout's).
void keepClearBelow(QLabel* lower, const QLabel* upper);

// A caption sized to its text at `pos`, kept inside its parent.
template <class Label = QLabel>
Label* makeLabel(QWidget* parent, const char* name, const QString& text, QPoint pos, const QFont& font)
{
    auto* label = named(new Label(text, parent), name);
    label->setFont(font);
    label->adjustSize();
    label->move(pos);
    fitCaption(label);
    return label;
}

// A caption across the whole width of `room`, centred, drawn smaller when it would not fit.
QLabel* makeCentredLine(QWidget* parent, const char* name, const QString& text, QFont font, const QColor& color,
                        const QRect& room);

enum class ImageFit {
    Clip,        // the control keeps its size; a larger picture is cut at the right and bottom
    FitCentred,  // scaled down (never up) to fit the strip, centred in it; the control as tall as the picture
};
QLabel* makeImage(QWidget* parent, const char* name, const QString& resource, const QRect& place, ImageFit fit);

// The white side panel of both windows.
QFrame* makeSidePanel(QWidget* parent, const char* name, const QRect& place, int frameStyle);

// The page that shows the line settings: five rows of a bold name and its value, read from the
// line's constants (the page describes the line; it does not read the port). Labels are named
// Label<firstLabel> (first name), Label<firstLabel + 1> (its value), and so on.
struct LineSettingsLayout {
    int firstLabel = 0;
    int top = 0;      // first row
    int step = 0;     // from row to row
    int nameX = 16;
    int valueX = 0;   // 0: just after the widest name
    int pixels = 13;
};
std::array<QLabel*, 10> buildLineSettings(QGroupBox* group, const LineSettingsLayout& layout);
// The five values as the page shows them ("4800", "8", "Par", "2", "Nenhum").
QStringList lineSettingsValues();

// The ordering page of `program`: a heading, a subtitle, the maker's name and address, its e-mail
// address (a label that looks like a link and does nothing), three web addresses (opened when
// clicked), and a text box with `about` (what the program does), how to install it and how to buy it,
// and `routines` (the program's routine headings).
struct OrderingTexts {
    QString program;
    QString subtitle;
    QString about;
    QString routines;
};
struct OrderingPage {
    QGroupBox* group = nullptr;
    std::array<QLabel*, 7> labels{};     // heading, subtitle, maker, four lines of address and telephone
    std::array<LinkLabel*, 4> links{};   // Label30 (the e-mail address), Label29, Label32, Label33
    std::array<LinkLabel*, 3> web{};     // the last three
    QTextEdit* RichEdit1 = nullptr;
};
// `firstLabel` numbers the heading; the other captions follow it.
OrderingPage buildOrderingPage(QWidget* page, const char* groupName, const QRect& place, int firstLabel,
                               const OrderingTexts& texts, bool editableText);

}  // namespace p03
