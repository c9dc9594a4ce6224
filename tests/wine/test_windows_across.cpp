// The windows' halves of the tests in which Linux's p03 is at the other end of the cable
// (across_the_cable.sh maps COM1 to that end and checks what Linux read): Pondrel's window
// sending, and Kestavo's window reading, each driven by clicks as a person would.
#include "CommPortDriver.h"
#include "form1.h"
#include "mask_edit.h"
#include "message_box.h"
#include "pondrel_form.h"
#include "wait_for.h"

#include <QApplication>
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

namespace {

struct Across : ::testing::Test {
    Across()
    {
        p03::setMessageBoxFunction([this](const p03::MessageBoxRequest& r) {
            boxes << r.title + ": " + r.text + " / " + r.detail;
            return QMessageBox::Ok;
        });
    }
    ~Across() override { p03::setMessageBoxFunction({}); }
    QStringList boxes;
};

void clickPage(QTabWidget* pages, int index)
{
    QTabBar* bar = pages->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
    ASSERT_EQ(pages->currentIndex(), index);
}

TEST_F(Across, PondrelSendsByClicks)
{
    TFormPondrel pondrel;
    pondrel.cpDrv->setPortName(QStringLiteral("COM1"));
    pondrel.show();
    QApplication::setActiveWindow(&pondrel);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&pondrel));
    QTest::mouseClick(pondrel.BitBtn1, Qt::LeftButton);
    ASSERT_TRUE(pondrel.cpDrv->IsPortOpen()) << boxes.join('\n').toStdString();

    // The checksum on "Configuração" (the net weight is on by default), the weight typed on
    // "Comunicação", two presses of "Enviar".
    clickPage(pondrel.PageControl1, 1);
    QTest::mouseClick(pondrel.CheckBox4, Qt::LeftButton, {}, QPoint(8, pondrel.CheckBox4->height() / 2));
    ASSERT_TRUE(pondrel.CheckBox4->isChecked());
    clickPage(pondrel.PageControl1, 0);
    QTest::mouseClick(pondrel.MaskEdit1, Qt::LeftButton, {}, QPoint(3, pondrel.MaskEdit1->height() / 2));
    QTest::keyClick(pondrel.MaskEdit1, Qt::Key_Home);
    QTest::keyClicks(pondrel.MaskEdit1, "07654");
    ASSERT_EQ(pondrel.MaskEdit1->displayText(), QStringLiteral("076,54"));
    for (int i = 0; i < 2; ++i)
        QTest::mouseClick(pondrel.BitBtn4, Qt::LeftButton);
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
    QTest::mouseClick(pondrel.BitBtn2, Qt::LeftButton);
    EXPECT_FALSE(pondrel.cpDrv->IsPortOpen());
}

TEST_F(Across, KestavoReadsByClicks)
{
    TForm1 kestavo;
    kestavo.cpDrv->setPortName(QStringLiteral("\\\\.\\COM1"));
    kestavo.setDecimalSeparator(QStringLiteral(","));
    kestavo.show();
    QApplication::setActiveWindow(&kestavo);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&kestavo));
    QTest::mouseClick(kestavo.BitBtn1, Qt::LeftButton);
    ASSERT_TRUE(kestavo.cpDrv->IsPortOpen()) << boxes.join('\n').toStdString();
    EXPECT_TRUE(waitFor([&] { return kestavo.RichEdited->toPlainText().contains("Peso Formatado = 12,34"); }, 10000))
        << kestavo.RichEdited->toPlainText().toStdString();
    EXPECT_TRUE(kestavo.RichEdited->toPlainText().contains("Peso = 001234"));
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
}

}  // namespace
