// Both programs' windows in one process, joined by a socat pty pair: what the user sets in the
// simulator arrives decoded in the reader.
#include "CommPortDriver.h"
#include "caption_fit.h"
#include "crash_box.h"
#include "crash_reporter.h"
#include "form1.h"
#include "mask_edit.h"
#include "message_box.h"
#include "pondrel_form.h"
#include "socat_pair.h"
#include "wait_for.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Splitting makes contains() compare whole lines, leading blanks included, so "Peso = 012345"
// cannot be satisfied by a longer line that merely holds it.
QStringList lines(const QPlainTextEdit* pane)
{
    return pane->toPlainText().split(QLatin1Char('\n'));
}

// Selecting first makes the keys replace the old content, and sending real key events takes the
// text through the field's own mask handling.
void typeInto(MaskEdit* edit, const QString& keys)
{
    edit->selectAll();
    QTest::keyClicks(edit, keys);
}

// Holds both windows and the pty pair, and collects in `boxes` whatever either window would have
// shown, so a test can assert that nothing went wrong.
struct Cable : ::testing::Test {
    Cable()
    {
        // Answering Ok at once avoids the nested event loop of a real box, which would wait for a
        // click that never comes.
        p03::setMessageBoxFunction([this](const p03::MessageBoxRequest& r) {
            boxes << r.title + ": " + r.text;
            return QMessageBox::Ok;
        });
        // Crash reports land in the same list, so the boxes.isEmpty() checks catch them as well as
        // ordinary messages.
        p03crash::CrashReporter::hooks().execBox = [this](p03crash::CrashBox& box) { boxes << box.report(); };
    }
    ~Cable() override
    {
        // Both functions hold `this`, so they have to go before the fixture does; a box shown
        // later would otherwise write into a destroyed list.
        p03::setMessageBoxFunction({});
        p03crash::CrashReporter::resetHooks();
    }

    void connectBoth()
    {
        ASSERT_TRUE(pair.isReady()) << pair.error().toStdString();
        pondrel.cpDrv->setPortName(pair.a());
        kestavo.cpDrv->setPortName(pair.b());
        // The expected texts are written with a comma, as in "123,45", so the separator is set
        // here.
        kestavo.setDecimalSeparator(",");
        pondrel.BitBtn1->click();
        kestavo.BitBtn1->click();
        ASSERT_TRUE(pondrel.cpDrv->IsPortOpen()) << pondrel.cpDrv->errorString().toStdString();
        ASSERT_TRUE(kestavo.cpDrv->IsPortOpen()) << kestavo.cpDrv->errorString().toStdString();
    }

    // Declared before the windows and so destroyed after them: the pty pair outlives both windows.
    SocatPair pair;
    TFormPondrel pondrel;
    TForm1 kestavo;
    QStringList boxes;
};

TEST_F(Cable, WhatIsSentIsWhatIsRead)
{
    connectBoth();
    pondrel.show();
    // Key events and focus need an active window, so the test waits for activation before it
    // types.
    QApplication::setActiveWindow(&pondrel);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&pondrel));

    // Weight, tare, two flags and the checksum, sent with Enter from the weight field.
    pondrel.CheckBox8->setChecked(true);  // Motion
    pondrel.CheckBox2->setChecked(true);  // tare on
    typeInto(pondrel.MaskEdit2, "000042");
    pondrel.CheckBox4->setChecked(true);  // checksum
    pondrel.MaskEdit1->setFocus();
    // Five digits are typed for a six-digit field: the frame carries 012345, and with Display =
    // 0,01 the reader shows 123,45.
    typeInto(pondrel.MaskEdit1, "12345");
    QTest::keyClick(pondrel.MaskEdit1, Qt::Key_Return);
    ASSERT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();

    // The bytes cross the pty and are picked up by the event loop some time after the key press,
    // so the test waits for the text instead of reading it at once.
    ASSERT_TRUE(waitFor([&] { return lines(kestavo.RichEdited).contains("Peso Formatado = 123,45"); }, 5000));
    const QStringList first = lines(kestavo.RichEdited);
    for (const char* expected : {"SWA = 00101100", " Display = 0,01", " Incremento = 1", "SWB = 00111001",
                                 " Peso Liquido = True", " Motion = True", " Sobre Carga = False",
                                 "SWC = 01100000", "Peso = 012345", "Tara = 000042"})
        EXPECT_TRUE(first.contains(expected)) << expected << "\n" << first.join('\n').toStdString();
    // The checksum, 44 + 57 + 96 + 12345 + 42 + 17 = 12601, low byte 57 ("9"), rides behind the payload.
    ASSERT_TRUE(waitFor([&] { return kestavo.RichEdit->toPlainText().startsWith(",9`012345000042"); }, 5000));

    // Then every flag, the finest position and increment 5, by "Enviar" itself.
    pondrel.RadioGroup1Buttons->button(5)->click();
    pondrel.RadioGroup1Exit();
    pondrel.RadioGroup5Buttons->button(2)->click();
    for (QCheckBox* box : {pondrel.CheckBox13, pondrel.CheckBox5, pondrel.CheckBox6, pondrel.CheckBox7,
                           pondrel.CheckBox9, pondrel.CheckBox1, pondrel.CheckBox10, pondrel.CheckBox11,
                           pondrel.CheckBox12})
        box->setChecked(true);
    // Only the checksum is switched off; the flags and the tare set for the first frame stay,
    // which is why Tara = 000042 is expected again.
    pondrel.CheckBox4->setChecked(false);
    typeInto(pondrel.MaskEdit1, "98765");
    pondrel.BitBtn4->click();
    ASSERT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();

    // The first frame never gave 9,8765, so text left over from it cannot end this wait early:
    // 98765 with four decimals.
    ASSERT_TRUE(waitFor([&] { return lines(kestavo.RichEdited).contains("Peso Formatado = 9,8765"); }, 5000));
    const QStringList second = lines(kestavo.RichEdited);
    for (const char* expected : {"SWA = 10111110", " Display = 0,0001", " Incremento = 5", "SWB = 11111111",
                                 "SWC = 11111000", " Expandido = True", " Tecla Imprimir = True",
                                 "Peso = 098765", "Tara = 000042"})
        EXPECT_TRUE(second.contains(expected)) << expected << "\n" << second.join('\n').toStdString();
    EXPECT_FALSE(second.contains(" Paridade Par = False"));
}

TEST_F(Cable, AFrameWithABlankTareIsReadEveryTime)
{
    connectBoth();
    pondrel.show();
    QApplication::setActiveWindow(&pondrel);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&pondrel));

    // Six blanks in the tare and no checksum: the simulator sends 11 bytes, no tare field.
    clickTab(pondrel.PageControl1, 1);
    // The click lands near the left edge, on the indicator, because the middle of a wide check box
    // can lie outside the area that reacts.
    QTest::mouseClick(pondrel.CheckBox2, Qt::LeftButton, {}, QPoint(8, pondrel.CheckBox2->height() / 2));
    ASSERT_TRUE(pondrel.MaskEdit2->isEnabled());
    QTest::mouseClick(pondrel.MaskEdit2, Qt::LeftButton, {}, QPoint(3, pondrel.MaskEdit2->height() / 2));
    // Home puts the cursor on the first position, so the six blanks cover all six digits of the
    // tare.
    QTest::keyClick(pondrel.MaskEdit2, Qt::Key_Home);
    QTest::keyClicks(pondrel.MaskEdit2, "      ");
    ASSERT_EQ(pondrel.MaskEdit2->displayText(), "      ");
    clickTab(pondrel.PageControl1, 0);
    typeInto(pondrel.MaskEdit1, "01234");

    // One frame after another, each read on its own, as the reader's poll takes them.
    for (int i = 0; i < 3; ++i) {
        // The three frames are identical, so the pane is emptied first; otherwise the previous
        // round's text would satisfy the wait below.
        kestavo.RichEdited->clear();
        QTest::mouseClick(pondrel.BitBtn4, Qt::LeftButton);
        ASSERT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
        ASSERT_TRUE(waitFor([&] { return lines(kestavo.RichEdited).contains("Peso Formatado = 12,34"); }, 5000));
        EXPECT_EQ(lines(kestavo.RichEdited).last(), "Tara = ");
        // STX, three status bytes, six weight digits and CR make the 11 bytes; the pane shows the
        // nine between STX and CR. It is not cleared here, so equality also proves that frames do
        // not pile up in it.
        EXPECT_EQ(kestavo.RichEdit->toPlainText(), ",1`001234");
    }
}

}  // namespace
