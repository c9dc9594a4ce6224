/*
 * Drives the Pondrel window the way a user would, by typing, clicking, switching pages and moving
 * the focus, then checks the fields, the listing, the warning boxes and the bytes that arrive at
 * the far end of a serial link. The suites on the window share one fixture under several names,
 * which gives each test a fresh form and collects crash reports in a list. Message boxes are
 * caught by a recorder that must exist before the click that raises them, except where one test
 * lets the real box open. Tests of sent frames first create a pair of linked ports, open the far
 * end, name the near end in the driver and only then connect. Bad command lines are tested on the
 * built program, run as a separate process.
 */
#include "CommPortDriver.h"
#include "box_recorder.h"
#include "caption_fit.h"
#include "far_end.h"
#include "worked_frame.h"
#include "crash_box.h"
#include "crash_reporter.h"
#include "mask_edit.h"
#include "message_box.h"
#include "pondrel_form.h"
#include "p03_version.h"
#include "send_listing.h"
#include "socat_pair.h"
#include "wait_for.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// Compared character for character with the recorded box text, so the accents and both \r\n breaks
// count. The test with the real box turns the breaks into \n first.
const QString kSendWarning = QString::fromUtf8(
    "A porta serial não foi aberta, ou o dado não foi enviado completamente\r\n durante o tempo de envio.\r\n");

// An empty pane gives a list with one empty string, not an empty list. Tests that expect nothing
// listed therefore look at the pane's text instead of counting these lines.
QStringList lines(const QPlainTextEdit* pane)
{
    return pane->toPlainText().split(QLatin1Char('\n'));
}

// Builds expected bytes as head, digits, tail. The digits are copied up to the terminating zero of
// the string, so their number may vary: twelve give a 17-byte frame with a head of four and a tail
// of one, six give 11 bytes.
QByteArray frame(std::initializer_list<int> head, const char* digits, std::initializer_list<int> tail)
{
    QByteArray bytes;
    // Values above 127, such as 190 or 248, may turn negative as char but keep their bit pattern,
    // which is all the byte comparison looks at.
    for (int b : head)
        bytes.append(static_cast<char>(b));
    bytes.append(digits);
    for (int b : tail)
        bytes.append(static_cast<char>(b));
    return bytes;
}

// Selecting everything first makes the keys start at the first place of the mask, whatever the
// field held. Places not typed read as 0 afterwards: "5" under 999,99 gives "500,00", and "1a 2"
// in the tare field gives "1a 200". The keys go straight to the widget, so the focus stays where
// it was, and the precision group tests rely on that.
void typeInto(MaskEdit* edit, const QString& keys)
{
    edit->selectAll();
    QTest::keyClicks(edit, keys);
}

// Qt delivers focus changes only within an active window, so tests about entering and leaving a
// control or about Enter must call this first. It returns void because ASSERT_TRUE needs that; a
// failed wait ends this helper but not the test that called it.
void showActive(QWidget& w)
{
    w.show();
    QApplication::setActiveWindow(&w);
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
}

// Every test window runs with the crash reporter's box replaced by a recorder of its reports.
struct Fixture : ::testing::Test {
    // The hook replaces the modal crash box, which would otherwise block the test, and returns at
    // once after storing the report. It captures this, so it must not outlive the fixture.
    Fixture()
    {
        p03crash::CrashReporter::hooks().execBox = [this](p03crash::CrashBox& box) {
            crashReports << box.report();
        };
    }
    // Runs before the members are destroyed, so the hook is gone by the time the list it writes to
    // disappears.
    ~Fixture() override { p03crash::CrashReporter::resetHooks(); }
    QStringList crashReports;
    TFormPondrel window;
};

using PondrelStart = Fixture;

TEST_F(PondrelStart, WindowControlsAndInitialState)
{
    // Long: one look at every control of the window at start, page by page, in the order a user
    // meets them; split, the pages would be built again for every piece.
    // The inside of a 663 x 543 window under a usual frame; the page control fills it but for
    // 8-pixel margins, and the side panel belongs to the first page.
    EXPECT_EQ(window.size(), QSize(655, 508));
    EXPECT_EQ(window.minimumSize(), window.maximumSize());  // not resizable
    // For a 655 x 508 window this is a rectangle at (8, 8) of 639 x 492.
    EXPECT_EQ(window.PageControl1->geometry(), window.rect().adjusted(8, 8, -8, -8));
    EXPECT_EQ(window.Panel1->parentWidget(), window.TabSheet1);
    EXPECT_TRUE(window.windowTitle().startsWith("Pondrel " P03_VERSION " - "));

    auto* tabs = window.PageControl1;
    ASSERT_EQ(tabs->count(), 3);
    EXPECT_EQ(tabs->tabText(0), QString::fromUtf8("Comunicação"));
    EXPECT_EQ(tabs->tabText(1), QString::fromUtf8("Configuração"));
    EXPECT_EQ(tabs->tabText(2), QString::fromUtf8("Como Comprar?"));
    EXPECT_EQ(tabs->currentIndex(), 0);

    // Every control is found by its name with its caption.
    const struct {
        const char* name;
        const char* caption;
    } captions[] = {
        {"Label37", "Peso (Kg):"},
        {"BitBtn4", "&Enviar"},
        {"Label3", " String Tratada:"},
        {"Label1", "String Enviada pela Serial:"},
        {"BitBtn1", "Conectar"},
        {"BitBtn2", "Desconectar"},
        {"GroupBox1", " Configurações de acesso serial COM1: "},
        {"GroupBox2", " Configuração do Protocolo P03:"},
        {"RadioGroup1", " Precisão: "},
        {"RadioGroup5", " Tamanho Incremento: "},
        {"RadioGroup4", " Transmissão: "},
        {"CheckBox13", "Paridade Par"},
        {"CheckBox5", "Peso Líquido"},
        {"CheckBox6", "Peso Negativo"},
        {"CheckBox7", "Sobrecarga"},
        {"CheckBox8", "Motion"},
        {"CheckBox9", "Auto Zerado"},
        {"CheckBox1", "Paridade Par"},
        {"CheckBox10", "Tecla Imprimir"},
        {"CheckBox11", "Expandido"},
        {"CheckBox12", "Paridade Par"},
        {"CheckBox2", "Ativa"},
        {"CheckBox3", "Sensor de Movimento"},
        {"CheckBox4", "ChekSum"},
        {"Label23", "Protocolo P03"},
        {"Label2", "v" P03_VERSION},
    };
    // The three lookups are tried in turn, since the text sits in a different property for each
    // kind of control. Check boxes are found as QAbstractButton, as push buttons are. A missing
    // name is recorded as a failure and the loop goes on, so one run shows every wrong caption.
    for (const auto& c : captions) {
        SCOPED_TRACE(c.name);
        const QString expected = QString::fromUtf8(c.caption);
        if (auto* label = window.findChild<QLabel*>(c.name))
            EXPECT_EQ(label->text(), expected);
        else if (auto* button = window.findChild<QAbstractButton*>(c.name))
            EXPECT_EQ(button->text(), expected);
        else if (auto* group = window.findChild<QGroupBox*>(c.name))
            EXPECT_EQ(group->title(), expected);
        else
            ADD_FAILURE() << "no control named " << c.name;
    }
    for (const char* name : {"Panel3", "MaskEdit1", "GroupBox3", "RichEdited", "Edit1", "Panel1", "MaskEdit2",
                             "Label29", "Label30", "Label32", "Label33"})
        EXPECT_NE(window.findChild<QWidget*>(name), nullptr) << name;
    EXPECT_NE(window.findChild<CommPortDriver*>("cpDrv"), nullptr);

    // Walks the ids from 0 and stops at the first id without a button, where button() returns
    // null. A list that matches thus also proves that the ids are consecutive and follow the order
    // of the items, which the checkedId() checks below depend on.
    const auto items = [](const QButtonGroup* group) {
        QStringList texts;
        for (int i = 0; group->button(i); ++i)
            texts << group->button(i)->text();
        return texts;
    };
    EXPECT_EQ(items(window.findChild<QButtonGroup*>("RadioGroup1Buttons")),
              QStringList({"DISPLAY x 10", "DISPLAY x 1", "DISPLAY x 0.1", "DISPLAY x 0.01", "DISPLAY x 0.001",
                           "DISPLAY x 0.0001"}));
    EXPECT_EQ(items(window.RadioGroup5Buttons), QStringList({"1", "2", "5"}));
    EXPECT_EQ(items(window.RadioGroup4Buttons), QStringList({"Demanda", QString::fromUtf8("Contínuo")}));

    EXPECT_FALSE(window.cpDrv->IsPortOpen());
    EXPECT_EQ(window.cpDrv->PortName(), "\\\\.\\COM1");
    EXPECT_TRUE(window.BitBtn1->isEnabled());
    EXPECT_FALSE(window.BitBtn2->isEnabled());
    EXPECT_EQ(window.MaskEdit1->Text(), "000,00");
    EXPECT_EQ(window.MaskEdit1->editMask(), "999,99;1;0");
    EXPECT_EQ(window.MaskEdit2->Text(), "000000");
    EXPECT_EQ(window.MaskEdit2->editMask(), "cccccc;1;0");
    EXPECT_FALSE(window.MaskEdit2->isEnabled());
    // Id 3 is "DISPLAY x 0.01", which agrees with the two decimals of the starting mask 999,99.
    EXPECT_EQ(window.RadioGroup1Buttons->checkedId(), 3);
    EXPECT_EQ(window.RadioGroup5Buttons->checkedId(), 0);
    EXPECT_EQ(window.RadioGroup4Buttons->checkedId(), 0);
    EXPECT_FALSE(window.RadioGroup4->isEnabled());
    EXPECT_FALSE(window.CheckBox3->isEnabled());
    // Compares each box with whether it is CheckBox5, so exactly that one must be checked and a
    // newly added box that starts checked fails here.
    for (QCheckBox* box : window.findChildren<QCheckBox*>())
        EXPECT_EQ(box->isChecked(), box == window.CheckBox5) << box->objectName().toStdString();
    EXPECT_TRUE(window.RichEdited->toPlainText().isEmpty());
    EXPECT_TRUE(window.RichEdited->isReadOnly());
    EXPECT_TRUE(window.Edit1->text().isEmpty());
    EXPECT_TRUE(window.BitBtn4->isDefault());
}

// With the project's fonts, and again with only those of a fresh machine (a second CTest run).
TEST_F(PondrelStart, CaptionsFitOnEveryPage)
{
    window.show();
    const QStringList faults = captionFaults(&window);
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}

using PondrelFields = Fixture;

// The mask follows the checked item, but only once the focus leaves the group; until then the old
// mask and weight must stay. Ids 0 and 1 both give a mask without decimals, and from there each id
// adds one: 2 gives 9999,9 and 5 gives 9,9999.
TEST_F(PondrelFields, LeavingPrecisionGroupSetsMaskAndClears)
{
    showActive(window);
    window.PageControl1->setCurrentIndex(1);
    const struct {
        int index;
        const char* mask;
        const char* reading;
    } cases[] = {
        {0, "999999;1;0", "000000"}, {1, "999999;1;0", "000000"}, {2, "9999,9;1;0", "0000,0"},
        {3, "999,99;1;0", "000,00"}, {4, "99,999;1;0", "00,000"}, {5, "9,9999;1;0", "0,0000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        typeInto(window.MaskEdit1, "987");
        // Makes sure there is something to clear. In the first round "987" becomes "987,00" under
        // the starting mask; without this check a field that was already zero would let the later
        // comparison pass for nothing.
        ASSERT_NE(window.MaskEdit1->Text(), QString::fromLatin1(c.reading));
        auto* radio = window.RadioGroup1Buttons->button(c.index);
        radio->setFocus(Qt::TabFocusReason);
        radio->click();
        // Moving between the group's own buttons is not leaving it.
        window.RadioGroup1Buttons->button((c.index + 1) % 6)->setFocus(Qt::TabFocusReason);
        // Focus has gone to the neighbour (for id 5 that wraps to id 0) and back, and the typed
        // weight must still be there. Focusing a button does not check it, so the chosen item
        // stays c.index.
        radio->setFocus(Qt::TabFocusReason);
        EXPECT_NE(window.MaskEdit1->Text(), QString::fromLatin1(c.reading));
        // CheckBox4 lies outside the group, so this focus change is the one that counts as leaving
        // and applies the new mask.
        window.CheckBox4->setFocus(Qt::TabFocusReason);
        EXPECT_EQ(window.MaskEdit1->editMask(), QString::fromLatin1(c.mask));
        EXPECT_EQ(window.MaskEdit1->Text(), QString::fromLatin1(c.reading));
    }

    // Leaving without a change still clears; so does switching to the page with the weight.
    typeInto(window.MaskEdit1, "5");
    // The loop ended with item 5 applied, so the "5" just typed reads "5,0000" and must fall back
    // to "0,0000". The result is polled because it need not be there as soon as setCurrentIndex
    // returns.
    window.RadioGroup1Buttons->button(5)->setFocus(Qt::TabFocusReason);
    window.PageControl1->setCurrentIndex(0);
    ASSERT_TRUE(waitFor([&] { return window.MaskEdit1->Text() == QStringLiteral("0,0000"); })) << window.MaskEdit1->Text().toStdString();

    // A box or the window losing the activation is not leaving the group.
    window.PageControl1->setCurrentIndex(1);
    // Item 1 is now checked but not yet applied, so the mask is still 9,9999 and "77" reads
    // "7,7000". Had the loss of activation counted as leaving, the field would show "000000".
    window.RadioGroup1Buttons->button(1)->click();
    window.RadioGroup1Buttons->button(1)->setFocus(Qt::TabFocusReason);
    typeInto(window.MaskEdit1, "77");
    QWidget other;
    showActive(other);
    EXPECT_EQ(window.MaskEdit1->Text(), QStringLiteral("7,7000"));
}

// Tells a focus that Qt places by itself when a page is shown from one the user gives. Only the
// second arms the clearing, so a visit to the settings page does not cost the user the typed
// weight.
TEST_F(PondrelFields, APageSwitchIsNotLeavingThePrecisionGroup)
{
    // Needed for the later click on the send button: the port is closed, and a real warning box
    // would block the test.
    BoxRecorder boxes;
    showActive(window);
    // A weight typed as a person does: a click into the field, then the digits.
    QTest::mouseClick(window.MaskEdit1, Qt::LeftButton, {}, QPoint(4, window.MaskEdit1->height() / 2));
    // The click puts the cursor somewhere inside the field; Home takes it to the first place, so
    // that the five digits fill 123,45 across the comma.
    QTest::keyClick(window.MaskEdit1, Qt::Key_Home);
    QTest::keyClicks(window.MaskEdit1, "12345");
    ASSERT_EQ(window.MaskEdit1->Text(), "123,45");

    // Showing the page puts the focus on the group's first button by itself; a click on "Motion"
    // then moves it on. The user never was in the group, so the weight stays.
    clickTab(window.PageControl1, 1);
    ASSERT_TRUE(window.RadioGroup1->isAncestorOf(QApplication::focusWidget()));
    QTest::mouseClick(window.CheckBox8, Qt::LeftButton);
    ASSERT_TRUE(window.CheckBox8->isChecked());
    clickTab(window.PageControl1, 0);
    EXPECT_EQ(window.MaskEdit1->Text(), "123,45");
    QTest::mouseClick(window.BitBtn4, Qt::LeftButton);
    EXPECT_TRUE(lines(window.RichEdited).contains("Peso = 123,45"));
    EXPECT_TRUE(lines(window.RichEdited).contains("  Motion = True"));

    // A click into the group and one out of it is leaving it, even without a change of item.
    clickTab(window.PageControl1, 1);
    QTest::mouseClick(window.RadioGroup1Buttons->button(3), Qt::LeftButton);
    QTest::mouseClick(window.CheckBox8, Qt::LeftButton);
    EXPECT_EQ(window.MaskEdit1->editMask(), "999,99;1;0");
    EXPECT_EQ(window.MaskEdit1->Text(), "000,00");
    QTest::mouseClick(window.RadioGroup1Buttons->button(1), Qt::LeftButton);
    clickTab(window.PageControl1, 0);
    EXPECT_EQ(window.MaskEdit1->editMask(), "999999;1;0");
    EXPECT_EQ(window.MaskEdit1->Text(), "000000");
}

// Switching the tare off both disables the field and puts it back to zeros, so a tare typed
// earlier does not return when it is switched on again.
TEST_F(PondrelFields, TareOnOff)
{
    window.CheckBox2->click();
    EXPECT_TRUE(window.MaskEdit2->isEnabled());
    EXPECT_EQ(window.MaskEdit2->Text(), "000000");
    typeInto(window.MaskEdit2, "1a 2");
    EXPECT_EQ(window.MaskEdit2->Text(), "1a 200");
    window.CheckBox2->click();
    EXPECT_FALSE(window.MaskEdit2->isEnabled());
    EXPECT_EQ(window.MaskEdit2->Text(), "000000");
    window.CheckBox2->click();
    EXPECT_TRUE(window.MaskEdit2->isEnabled());
    EXPECT_EQ(window.MaskEdit2->Text(), "000000");
}

using PondrelSend = Fixture;

// Both panes start with "old" to show that sending replaces the listing and empties the frame
// field. The listing is written even though the port is closed; only the frame is not shown.
TEST_F(PondrelSend, ClosedPortListsThenWarns)
{
    BoxRecorder boxes;
    window.Edit1->setText("old");
    window.RichEdited->setPlainText("old");
    window.BitBtn4->click();
    QStringList expected;
    for (const std::string& line : kStartListing)
        expected << QString::fromStdString(line);
    EXPECT_EQ(lines(window.RichEdited), expected);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, QString::fromUtf8("Atenção!"));
    EXPECT_EQ(boxes.boxes[0].text, kSendWarning);
    EXPECT_EQ(boxes.boxes[0].icon, QMessageBox::Warning);
    EXPECT_EQ(boxes.boxes[0].buttons, QMessageBox::Ok);
    EXPECT_TRUE(window.Edit1->text().isEmpty());
    EXPECT_FALSE(window.cpDrv->IsPortOpen());
    EXPECT_TRUE(crashReports.isEmpty());
}

TEST_F(PondrelSend, TheRealWarningBoxShowsItsTwoLinesWhole)
{
    // No recorder: the real box opens; a timer looks at it once it is shown and closes it.
    QStringList wrapped = {QStringLiteral("no box seen")};
    QString text;
    const RealBoxWatcher watcher([&](QMessageBox& box) {
        wrapped = linesWrappedIn(&box);
        text = box.text();
    });
    showActive(window);
    // The real box is modal, so this call returns only after the watcher has closed it. The
    // watcher must therefore be set up before the click.
    QTest::mouseClick(window.BitBtn4, Qt::LeftButton);
    EXPECT_EQ(text, QString(kSendWarning).replace("\r\n", "\n"));
    EXPECT_TRUE(wrapped.isEmpty()) << wrapped.join(" | ").toStdString();
}

struct SendCase {
    const char* name;
    // Runs on the connected form, just before the send button is clicked.
    std::function<void(TFormPondrel&)> setup;
    QByteArray bytes;
    QStringList listed;  // lines that must be in the listing
};

// Each frame is 2, three status bytes, the digits of weight and tare, 13 and, if switched on, a
// checksum byte. The start state sums to 44 + 49 + 96 + 0 + 0 + 17 = 206. SWA in the listing is
// the first status byte as nine binary digits: 44 is 000101100 and 190 is 010111110.
TEST_F(PondrelSend, FramesOnTheWire)
{
    // Long: one table of the frames the controls make, each row a setting and its bytes.
    const SendCase cases[] = {
        {"start state", [](TFormPondrel&) {}, frame({2, 44, 49, 96}, "000000000000", {13}),
         {"Peso = 000,00", "Tara = 000000", "CheckSum = False"}},
        {"checksum", [](TFormPondrel& w) { w.CheckBox4->setChecked(true); },
         frame({2, 44, 49, 96}, "000000000000", {13, 206}), {"CheckSum = True"}},
        {"weight typed as 123,45", [](TFormPondrel& w) { typeInto(w.MaskEdit1, "12345"); },
         frame({2, 44, 49, 96}, "012345000000", {13}), {"Peso = 123,45"}},
        {"tare typed, with checksum",
         [](TFormPondrel& w) {
             w.CheckBox2->setChecked(true);
             typeInto(w.MaskEdit2, "000042");
             w.CheckBox4->setChecked(true);
         },
         // 44 + 49 + 96 + 0 + 42 + 17 = 248
         frame({2, 44, 49, 96}, "000000000042", {13, 248}), {"Tara = 000042"}},
        {"tare with letters beyond ASCII: its digits are the field, the listing shows it as typed",
         [](TFormPondrel& w) {
             w.CheckBox2->setChecked(true);
             // Keys that carry letters beyond ASCII, as a keyboard layout gives them.
             w.MaskEdit2->selectAll();
             // One event per character, with the text carried separately from the key code. The
             // field keeps all six characters, while the frame takes only the digits 1, 2, 3, 4
             // and fills them up to 001234.
             for (QChar c : QString::fromUtf8("1é2€34"))
                 QTest::sendKeyEvent(QTest::Click, w.MaskEdit2, Qt::Key_unknown, QString(c), Qt::NoModifier);
         },
         frame({2, 44, 49, 96}, "000000001234", {13}), {QString::fromUtf8("Tara = 1é2€34")}},
        {"six spaces as tare",
         [](TFormPondrel& w) {
             w.CheckBox2->setChecked(true);
             // With no digit at all nothing is padded, so the tare part is missing from the frame,
             // which is six bytes shorter: only the weight's 000000 stands before 13.
             typeInto(w.MaskEdit2, "      ");
         },
         frame({2, 44, 49, 96}, "000000", {13}), {"Tara =       "}},
        {"no item chosen: the encoder's fallback, nothing listed for it",
         [](TFormPondrel& w) {
             for (QButtonGroup* group : {w.RadioGroup1Buttons, w.RadioGroup5Buttons}) {
                 // An exclusive group does not let its checked button be unchecked, so exclusivity
                 // is lifted for that one step. The bytes must then equal those of the start
                 // state, while the listing shows empty values.
                 group->setExclusive(false);
                 group->checkedButton()->setChecked(false);
                 group->setExclusive(true);
             }
         },
         frame({2, 44, 49, 96}, "000000000000", {13}), {"SWA = 000101100", "  Display = ", "  Incremento = "}},
        {"every flag, x 0.0001, increment 5",
         [](TFormPondrel& w) {
             w.RadioGroup1Buttons->button(5)->click();
             // Called directly because the focus never enters the group here. It must come before
             // the weight is typed, since it changes the mask and clears the field. "12345" then
             // reads 1,2345 but is sent as 012345, the same digits as for 123,45: the comma is not
             // transmitted.
             w.RadioGroup1Exit();
             w.RadioGroup5Buttons->button(2)->click();
             for (QCheckBox* box : {w.CheckBox13, w.CheckBox5, w.CheckBox6, w.CheckBox7, w.CheckBox8, w.CheckBox9,
                                    w.CheckBox1, w.CheckBox10, w.CheckBox11, w.CheckBox12})
                 box->setChecked(true);
             typeInto(w.MaskEdit1, "12345");
         },
         frame({2, 190, 255, 248}, "012345000000", {13}),
         {"SWA = 010111110", "  Display = DISPLAY x 0.0001", "  Incremento = 5", "SWB = 011111111",
          "SWC = 011111000", "Peso = 1,2345", "  Sobre Carga = True", "  Paridade Par = True"}},
    };
    for (const SendCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Every row gets its own port pair and its own form, so neither settings nor leftover
        // bytes carry over to the next row.
        SocatPair pair;
        ASSERT_TRUE(pair.isReady()) << pair.error().toStdString();
        FarEnd far(pair.b());
        ASSERT_TRUE(far.isOpen());
        BoxRecorder boxes;
        TFormPondrel w;
        w.cpDrv->setPortName(pair.a());
        w.BitBtn1->click();
        ASSERT_TRUE(w.cpDrv->IsPortOpen()) << w.cpDrv->errorString().toStdString();
        EXPECT_FALSE(w.BitBtn1->isEnabled());
        EXPECT_TRUE(w.BitBtn2->isEnabled());

        c.setup(w);
        w.BitBtn4->click();
        EXPECT_TRUE(boxes.boxes.empty());
        const QByteArray got = far.readAtLeast(static_cast<int>(c.bytes.size()));
        EXPECT_EQ(got.toHex(' ').toStdString(), c.bytes.toHex(' ').toStdString());
        // The field shows the frame in display form, so the expected bytes go through the same
        // conversion before they are compared.
        EXPECT_EQ(w.Edit1->text().toStdString(), p03::frameForDisplay(c.bytes.toStdString()));
        const QStringList listing = lines(w.RichEdited);
        // The number of lines is the same for every setting, even when an item has no value to
        // show.
        EXPECT_EQ(listing.size(), 21);
        for (const QString& line : c.listed)
            EXPECT_TRUE(listing.contains(line)) << line.toStdString();
        EXPECT_TRUE(w.cpDrv->IsPortOpen());  // sending leaves the port as it was
    }
}

// Without the checksum a blank tare is sent as a short frame; with it the tare has to become a
// number, and that conversion fails. The failure must reach the crash reporter, leave listing and
// frame field empty, raise no warning box and keep the port open.
TEST_F(PondrelSend, BlankTareWithChecksumGoesToTheReporterAndSendsNothing)
{
    SocatPair pair;
    ASSERT_TRUE(pair.isReady()) << pair.error().toStdString();
    FarEnd far(pair.b());
    BoxRecorder boxes;
    window.cpDrv->setPortName(pair.a());
    window.BitBtn1->click();
    ASSERT_TRUE(window.cpDrv->IsPortOpen());

    window.CheckBox2->setChecked(true);
    typeInto(window.MaskEdit2, "      ");
    window.CheckBox4->setChecked(true);
    window.Edit1->setText("old");
    window.BitBtn4->click();
    ASSERT_EQ(crashReports.size(), 1);
    // The quotes are empty although six spaces were typed, so the blanks are gone before the
    // conversion is tried.
    EXPECT_TRUE(crashReports[0].contains("'' is not a valid integer value")) << crashReports[0].toStdString();
    EXPECT_TRUE(window.RichEdited->toPlainText().isEmpty());
    EXPECT_TRUE(window.Edit1->text().isEmpty());
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_TRUE(window.cpDrv->IsPortOpen());

    // The next frame is the first thing on the wire: nothing went out before it.
    window.CheckBox4->setChecked(false);
    // The tare is still blank, so this is the 11-byte frame 2, 44, 49, 96, six zeros, 13. Had the
    // failed attempt written anything, those bytes would be read first and the comparison would
    // fail.
    window.BitBtn4->click();
    const QByteArray expected = frame({2, 44, 49, 96}, "000000", {13});
    EXPECT_EQ(far.readAtLeast(static_cast<int>(expected.size())).toHex(' ').toStdString(),
              expected.toHex(' ').toStdString());
}

// With the port closed, each press of the send button shows up as one more recorded warning, so
// the running count tells whether a key reached it.
TEST_F(PondrelSend, EnterAndAltEPressSend)
{
    BoxRecorder boxes;
    showActive(window);
    window.MaskEdit1->setFocus();
    typeInto(window.MaskEdit1, "5");
    QTest::keyClick(window.MaskEdit1, Qt::Key_Return);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].text, kSendWarning);
    EXPECT_TRUE(lines(window.RichEdited).contains("Peso = 500,00"));

    window.Edit1->setFocus();
    QTest::keyClick(window.Edit1, Qt::Key_Enter);
    EXPECT_EQ(boxes.boxes.size(), 2u);

    // Emptied so that the 21 lines checked below can only come from the Alt+E press.
    window.RichEdited->clear();
    QTest::keyClick(&window, Qt::Key_E, Qt::AltModifier);
    // A mnemonic presses the button visibly: the click comes a moment later.
    ASSERT_TRUE(waitFor([&] { return boxes.boxes.size() == 3u; })) << boxes.boxes.size();
    EXPECT_EQ(lines(window.RichEdited).size(), 21);

    // With another button focused, Enter presses that one: here "Conectar" on a missing device.
    window.cpDrv->setPortName("/nonexistent/pondrel-tty");
    window.BitBtn1->setFocus();
    window.RichEdited->clear();
    QTest::keyClick(window.BitBtn1, Qt::Key_Return);
    ASSERT_EQ(boxes.boxes.size(), 4u);
    EXPECT_EQ(boxes.boxes[3].title, "Erro");
    // The pane was cleared before the key press, so an empty one shows that Enter did not also
    // trigger the default send button.
    EXPECT_TRUE(window.RichEdited->toPlainText().isEmpty());
}

TEST(PondrelArguments, ProgramExitsWithTwoOnBadArguments)
{
    // Returns the exit code, or a negative value that no expectation here matches: -1 if the
    // program did not start or finish within 20 seconds, -2 if it crashed. A hang is killed and
    // waited for, so no process is left behind.
    const auto run = [](const QStringList& args, QByteArray* err = nullptr) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Lets the child run without a display, whatever platform the surrounding environment asks
        // for.
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p.setProcessEnvironment(env);
        p.start(PONDREL_EXE, args);
        if (!p.waitForFinished(20000)) {
            p.kill();
            p.waitForFinished();
            return -1;
        }
        if (err)
            *err = p.readAllStandardError();
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    };
    QByteArray err;
    EXPECT_EQ(run({"--bogus"}, &err), 2);
    // What is wrong, then the help.
    EXPECT_TRUE(err.startsWith("Pondrel: ") && err.contains("bogus") && err.contains("--port <DEVICE>"))
        << err.toStdString();
    // The option is known but its value is missing, which must count as a bad argument just like
    // an unknown option.
    EXPECT_EQ(run({"--port"}), 2);
    EXPECT_EQ(run({"--help"}), 0);
}

}  // namespace
