/*
 * Measures the widgets of a shown window and reports text that is cut and controls that overlap or
 * stick out of their parent. captionFaults checks the window as it stands, then clicks through the
 * pages of the tab widgets and repeats the check after each click. One check is checkVisible,
 * which hands each visible named control to checkCaption and each visible widget, as a parent, to
 * checkNeighbours. Hidden widgets are skipped, so the window must be shown first.
 */
#include "caption_fit.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QSet>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

namespace {

// The parent of a reported control may have no name of its own; its class name then stands in.
QString nameOf(const QWidget* w)
{
    return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
}

// Controls of the windows' own; Qt's inner parts (scroll bars, viewports, the tab bar) are named
// "qt_..." or not at all.
bool isOwnControl(const QWidget* w)
{
    return !w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_"));
}

bool isPicture(const QWidget* w)
{
    const auto* label = qobject_cast<const QLabel*>(w);
    return label && !label->pixmap().isNull();
}

// A label with neither picture nor text is no caption and no picture, so the checks pass over it.
bool isCaption(const QWidget* w)
{
    const auto* label = qobject_cast<const QLabel*>(w);
    return label && label->pixmap().isNull() && !label->text().isEmpty();
}

// The text a label shows: a label with a buddy shows its Alt+letter underlined, not its "&".
QString shownText(const QLabel* label)
{
    if (!label->buddy())
        return label->text();
    // The mark is dropped and the character after it kept, so "&Salvar && sair" gives "Salvar &
    // sair". A lone "&" at the very end stays.
    QString shown;
    const QString text = label->text();
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && i + 1 < text.size())
            ++i;
        shown += text[i];
    }
    return shown;
}

// Where a one-line label's glyphs are drawn, in its parent's coordinates; a label that wraps its
// lines may fill its whole rectangle.
QRect inkOf(const QLabel* label)
{
    if (label->wordWrap())
        return label->geometry();
    const QFontMetrics fm(label->font());
    const QString shown = shownText(label);
    // The style places the text by the label's alignment, while tightBoundingRect counts from the
    // baseline, so its top is usually negative. Adding the ascent leads from the top of the line
    // to the baseline: text top 5, ascent 12 and tight top -9 put the ink at 8.
    const QRect text = label->style()->itemTextRect(fm, label->contentsRect(), label->alignment(), true, shown);
    const QRect tight = fm.tightBoundingRect(shown);
    const QRect ink(text.left() + tight.left(), text.top() + fm.ascent() + tight.top(), tight.width(), tight.height());
    return ink.translated(label->pos());
}

// Each kind of control has its own test and leaves at the first cast that fits; a widget of none
// of these kinds adds no fault.
void checkCaption(const QWidget* w, QStringList& faults)
{
    const QString name = nameOf(w);
    if (const auto* label = qobject_cast<const QLabel*>(w)) {
        if (!isCaption(w))
            return;
        const QFontMetrics fm(label->font());
        if (label->wordWrap()) {
            // Its lines are broken to its width: they need the height they take at it.
            if (label->heightForWidth(label->width()) > label->height())
                faults << QStringLiteral("%1: \"%2\" needs %3 px of height, has %4").arg(name, label->text())
                              .arg(label->heightForWidth(label->width())).arg(label->height());
            return;
        }
        // Without word wrap only the line breaks in the text count, so each line must fit the
        // width by itself.
        const QStringList lines = shownText(label).split(QLatin1Char('\n'));
        for (const QString& line : lines) {
            if (fm.horizontalAdvance(line) > label->contentsRect().width())
                faults << QStringLiteral("%1: \"%2\" needs %3 px, has %4").arg(name, line)
                              .arg(fm.horizontalAdvance(line)).arg(label->contentsRect().width());
        }
        // One leading is allowed as slack, since fm.height() leaves it out: two lines of 15 px
        // with a leading of 1 pass in 29 px and fail in 28.
        if (fm.height() * lines.size() > label->contentsRect().height() + fm.leading())
            faults << QStringLiteral("%1: \"%2\" is cut at the bottom").arg(name, label->text());
        return;
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(w)) {
        const QSize need = button->sizeHint();
        // A push button's size hint includes its frame and padding, so a lower button need not cut
        // its text. Height is therefore held only against check boxes and radio buttons.
        const bool box = qobject_cast<const QCheckBox*>(w) || qobject_cast<const QRadioButton*>(w);
        if (need.width() > button->width() || (box && need.height() > button->height()))
            faults << QStringLiteral("%1: \"%2\" needs %3x%4, has %5x%6").arg(name, button->text())
                          .arg(need.width()).arg(need.height()).arg(button->width()).arg(button->height());
        return;
    }
    if (const auto* group = qobject_cast<const QGroupBox*>(w)) {
        // The minimum hint of a group box takes in the width of its title.
        if (!group->title().isEmpty() && group->minimumSizeHint().width() > group->width())
            faults << QStringLiteral("%1: title \"%2\" is cut").arg(name, group->title());
        return;
    }
    if (const auto* edit = qobject_cast<const QLineEdit*>(w)) {
        const QFontMetrics fm(edit->font());
        // displayText() is what the field draws, input mask included. With 100 px inside, a text
        // of up to 96 px passes.
        if (fm.height() > edit->contentsRect().height()
            || fm.horizontalAdvance(edit->displayText()) > edit->contentsRect().width() - 4)
            faults << QStringLiteral("%1: \"%2\" is cut").arg(name, edit->displayText());
        return;
    }
    if (const auto* tabs = qobject_cast<const QTabWidget*>(w)) {
        const QTabBar* bar = tabs->tabBar();
        // A bar narrower than its hint cannot show its tabs in full. Its geometry is in the tab
        // widget's coordinates, so it can be compared with rect().
        if (bar->sizeHint().width() > bar->width() || !tabs->rect().contains(bar->geometry()))
            faults << QStringLiteral("%1: the tabs need %2 px, have %3").arg(name).arg(bar->sizeHint().width())
                          .arg(bar->width());
    }
}

// Captions must not run into anything beside them; controls must not cover each other. Pictures
// are left out: a caption may lie on a picture.
void checkNeighbours(const QWidget* parent, QStringList& faults)
{
    struct Item {
        const QWidget* widget;
        QRect rect;
    };
    QList<Item> items;
    // Only direct children share one coordinate system; deeper ones are compared when their own
    // parent is checked.
    for (const QWidget* child : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!child->isVisible() || !isOwnControl(child) || isPicture(child))
            continue;
        const auto* label = qobject_cast<const QLabel*>(child);
        if (label && !isCaption(child))
            continue;
        // A label is often much larger than its text, so only its ink counts; any other control
        // counts with its whole rectangle.
        items.append({child, label ? inkOf(label) : child->geometry()});
    }
    for (qsizetype i = 0; i < items.size(); ++i) {
        // Starting at i + 1 compares each pair once. Rectangles that merely touch, such as x 0 to
        // 9 and x 10 to 19, do not intersect.
        for (qsizetype j = i + 1; j < items.size(); ++j) {
            if (items[i].rect.intersects(items[j].rect))
                faults << QStringLiteral("%1 and %2 overlap").arg(nameOf(items[i].widget), nameOf(items[j].widget));
        }
    }
}

// One pass over what is visible now. Faults go into a set because a control outside the tabs is
// measured again on every page and would be listed each time.
void checkVisible(QWidget* window, QSet<QString>& faults)
{
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    // findChildren returns only descendants, so the window is added to have its own children
    // compared too.
    widgets.prepend(window);
    for (QWidget* w : widgets) {
        if (!w->isVisible())
            continue;
        QStringList found;
        if (isOwnControl(w) && w != window && w->parentWidget()
            && !w->parentWidget()->rect().contains(w->geometry()))
            found << QStringLiteral("%1 sticks out of %2").arg(nameOf(w), nameOf(w->parentWidget()));
        if (isOwnControl(w))
            checkCaption(w, found);
        checkNeighbours(w, found);
        for (const QString& fault : found)
            faults.insert(fault);
    }
}

}  // namespace

void clickTab(QTabWidget* tabs, int index)
{
    QTabBar* bar = tabs->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
    // Lets the page change and its layout take effect before anything is measured.
    QApplication::processEvents();
}

QStringList captionFaults(QWidget* window)
{
    QSet<QString> faults;
    // Covers windows without tabs, which never enter the loop below.
    checkVisible(window, faults);
    for (QTabWidget* tabs : window->findChildren<QTabWidget*>()) {
        const int shown = tabs->currentIndex();
        for (int i = 0; i < tabs->count(); ++i) {
            clickTab(tabs, i);
            // Without this, a tab that does not open would leave the previous page to be measured
            // in its place.
            if (tabs->currentIndex() != i)
                faults.insert(QStringLiteral("%1: a click on tab %2 did not show it").arg(nameOf(tabs)).arg(i));
            checkVisible(window, faults);
        }
        // Puts back the page found at the start, so the next tab widget is checked in the window's
        // first state.
        clickTab(tabs, shown);
    }
    // A set has no fixed order; sorting makes the result repeatable.
    QStringList sorted(faults.begin(), faults.end());
    sorted.sort();
    return sorted;
}

QStringList linesWrappedIn(const QMessageBox* box)
{
    QStringList wrapped;
    const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    // The message takes the place of a wrapped line, so an empty result also proves that the label
    // was found.
    if (!label)
        return {QStringLiteral("the box has no text label")};
    for (const QString& line : label->text().split(QLatin1Char('\n'))) {
        if (label->fontMetrics().horizontalAdvance(line) > label->contentsRect().width())
            wrapped << line;
    }
    return wrapped;
}
