/*
 * Drives a masked entry field with simulated key clicks and checks the text and cursor it ends
 * with. A small script language is turned into key events one at a time, so typing, selection and
 * clipboard shortcuts take the same path as a user's. Each table row gets a fresh field and its
 * own clipboard text; the later tests change the mask or set and clear the text from code. Behind
 * them all stands one rule: the text keeps one character for each position of the mask, with a
 * filler where nothing was entered.
 */
#include "mask_edit.h"

#include <QApplication>
#include <QClipboard>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Three digits, a fixed comma and two digits; the last part of the mask is the filler, here 0, so
// an untouched field reads 000,00.
const QString kWeight = QStringLiteral("999,99;1;0");
const QString kTare = QStringLiteral("cccccc;1;0");

// Plays a key script on the field: plain characters are typed, and these are keys:
// <bs> <del> <left> <right> <home> <end> <selall> (Ctrl+A), <shl> (Shift+Left), <shr> (Shift+Right),
// <paste> (Ctrl+V), <cut> (Ctrl+X), <undo> (Ctrl+Z), <ctrlbs> (Ctrl+Backspace).
void play(MaskEdit& edit, const QString& script)
{
    static const QHash<QString, std::pair<Qt::Key, Qt::KeyboardModifiers>> keys = {
        {"bs", {Qt::Key_Backspace, Qt::NoModifier}},   {"del", {Qt::Key_Delete, Qt::NoModifier}},
        {"left", {Qt::Key_Left, Qt::NoModifier}},       {"right", {Qt::Key_Right, Qt::NoModifier}},
        {"home", {Qt::Key_Home, Qt::NoModifier}},       {"end", {Qt::Key_End, Qt::NoModifier}},
        {"selall", {Qt::Key_A, Qt::ControlModifier}},   {"shl", {Qt::Key_Left, Qt::ShiftModifier}},
        {"shr", {Qt::Key_Right, Qt::ShiftModifier}},    {"paste", {Qt::Key_V, Qt::ControlModifier}},
        {"cut", {Qt::Key_X, Qt::ControlModifier}},      {"undo", {Qt::Key_Z, Qt::ControlModifier}},
        {"ctrlbs", {Qt::Key_Backspace, Qt::ControlModifier}},
    };
    for (qsizetype i = 0; i < script.size(); ++i) {
        if (script[i] == QLatin1Char('<')) {
            // A script's "<" must have its ">", and so the character "<" itself cannot be typed by
            // a script.
            const qsizetype close = script.indexOf(QLatin1Char('>'), i);
            const QString name = script.mid(i + 1, close - i - 1);
            // A failed assertion leaves this function but not the calling test, which goes on with
            // the script half played.
            ASSERT_TRUE(keys.contains(name)) << name.toStdString();
            QTest::keyClick(&edit, keys[name].first, keys[name].second);
            // The loop's own increment then steps past the ">".
            i = close;
        } else {
            QTest::keyClick(&edit, script[i].toLatin1());
        }
    }
}

struct KeyCase {
    const char* name;
    QString mask;
    QString clipboard;
    QString script;
    QString expected;
    int cursor;  // -1: not checked
};

TEST(MaskEdit, KeySequences)
{
    // Cursor positions count the comma: after "123" the cursor is at 4, already past the comma at
    // index 3. In the selection across the comma, two steps right and three with Shift cover
    // "3,4", and deleting turns 123,45 into 120,05.
    const KeyCase cases[] = {
        {"untouched weight", kWeight, {}, "", "000,00", 0},
        {"untouched tare", kTare, {}, "", "000000", 0},
        {"digits step over the comma", kWeight, {}, "12345", "123,45", 6},
        {"partial entry keeps zeros behind", kWeight, {}, "7", "700,00", 1},
        {"third digit lands after the comma", kWeight, {}, "123", "123,00", 4},
        {"typing beyond the end is ignored", kWeight, {}, "1234567", "123,45", 6},
        {"letters and signs are refused in a digit position", kWeight, {}, "a-1 b2", "120,00", 2},
        {"typing the comma on the comma steps over it", kWeight, {}, "12<right>,", "120,00", 4},
        {"backspace zeroes and keeps the length", kWeight, {}, "12345<bs>", "123,40", 5},
        {"backspace over the comma", kWeight, {}, "1234<bs><bs>", "120,00", 2},
        {"backspace at the start does nothing", kWeight, {}, "<bs>", "000,00", 0},
        {"delete zeroes the position at the cursor", kWeight, {}, "12345<home><del>", "023,45", 0},
        {"delete on the comma zeroes the next digit", kWeight, {}, "12345<home><right><right><right><del>", "123,05", 3},
        {"delete at the end does nothing", kWeight, {}, "12345<end><del>", "123,45", 6},
        {"overwrite in the middle", kWeight, {}, "12345<home><right>9", "193,45", 2},
        {"select all and type replaces everything", kWeight, {}, "12345<selall>9", "900,00", 1},
        {"select all and delete", kWeight, {}, "12345<selall><del>", "000,00", 0},
        {"selection across the comma is zeroed", kWeight, {}, "12345<home><right><right><shr><shr><shr><bs>", "120,05", 2},
        {"paste takes the digits, comma stepped over", kWeight, "123,45", "<paste>", "123,45", 6},
        {"paste drops what a position refuses", kWeight, "9a8", "<paste>", "980,00", 2},
        {"paste over a selection", kWeight, "55", "12345<selall><paste>", "550,00", 2},
        {"cut zeroes the selection", kWeight, {}, "12345<home><shr><shr><cut>", "003,45", 0},
        {"undo is not an escape from the mask", kWeight, {}, "123<bs><undo>", "120,00", -1},
        {"word delete zeroes one position", kWeight, {}, "12345<ctrlbs>", "123,40", 5},
        {"tare takes any character, spaces too", kTare, {}, "a 1,x.", "a 1,x.", 6},
        {"six spaces as tare", kTare, {}, "      ", "      ", 6},
        {"tare delete back to zero", kTare, {}, "ab<bs>", "a00000", 1},
        {"display x 0.0001", "9,9999;1;0", {}, "12345", "1,2345", 6},
        {"display x 0.1", "9999,9;1;0", {}, "12345", "1234,5", 6},
        {"display x 0.001", "99,999;1;0", {}, "123", "12,300", 4},
        {"no comma", "999999;1;0", {}, "12<bs>3", "130000", 2},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        MaskEdit edit(c.mask);
        // Set even when the row has no clipboard text, so nothing copied or cut by an earlier row
        // can be pasted.
        QGuiApplication::clipboard()->setText(c.clipboard);
        play(edit, c.script);
        EXPECT_EQ(edit.Text().toStdString(), c.expected.toStdString());
        EXPECT_EQ(edit.displayText(), edit.Text());
        // The length must hold whatever the script did, refused characters and deletions included.
        EXPECT_EQ(edit.Text().size(), edit.positionCount());
        if (c.cursor >= 0) {
            EXPECT_EQ(edit.cursorPosition(), c.cursor);
        }
    }
}

// A new mask throws away the entry, even where its digits would fit. In the last one the cursor
// moves from 1 to 2, which is the comma, so the typed 2 lands at index 3 and the skipped position
// keeps its filler.
TEST(MaskEdit, SetEditMaskClearsAndReshapes)
{
    MaskEdit edit(kWeight);
    play(edit, "12345");
    edit.setEditMask("999999;1;0");
    EXPECT_EQ(edit.Text(), "000000");
    play(edit, "12345");
    edit.setEditMask("9,9999;1;0");
    EXPECT_EQ(edit.Text(), "0,0000");
    edit.setEditMask("99,999;1;_");
    EXPECT_EQ(edit.Text(), "__,___");
    play(edit, "1<right>2");
    EXPECT_EQ(edit.Text(), "1_,2__");
}

TEST(MaskEdit, ClearAndSetTextKeepTheShape)
{
    MaskEdit edit(kTare);
    play(edit, "abc");
    edit.setText("000000");
    EXPECT_EQ(edit.Text(), "000000");
    edit.setText("12");
    EXPECT_EQ(edit.Text(), "120000");
    edit.clear();
    EXPECT_EQ(edit.Text(), "000000");

    MaskEdit weight(kWeight);
    // Each character is matched with the position of the same index: x leaves a 0, the 4 falls on
    // the comma and is lost, 5 and 6 follow, and 789 is surplus. Pasting differs: there "9a8"
    // closes up to 980,00.
    weight.setText("1x3456789");  // refused and surplus characters do not shift the others
    EXPECT_EQ(weight.Text(), "103,56");
    // Even QLineEdit's own slots, reached through the base class, cannot break the shape.
    static_cast<QLineEdit&>(weight).clear();
    EXPECT_EQ(weight.Text(), "000,00");
    static_cast<QLineEdit&>(weight).setText("12");
    EXPECT_EQ(weight.Text(), "120,00");
}

// The keys must be refused by the field's own handling too, since it replaces what QLineEdit does
// with typing and deletion.
TEST(MaskEdit, ReadOnlyFieldIgnoresTyping)
{
    MaskEdit edit(kWeight);
    edit.setReadOnly(true);
    play(edit, "12<bs><del>");
    EXPECT_EQ(edit.Text(), "000,00");
}

}  // namespace
