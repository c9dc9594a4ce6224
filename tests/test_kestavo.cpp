// The reader's window, built for real (offscreen) and connected to one end of a socat pty pair;
// frames are written into the other end as a scale would.
#include "CommPortDriver.h"
#include "box_recorder.h"
#include "caption_fit.h"
#include "far_end.h"
#include "worked_frame.h"
#include "form1.h"
#include "message_box.h"
#include "p03_version.h"
#include "socat_pair.h"
#include "wait_for.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextEdit>
#include <QElapsedTimer>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

const QString kConnectErrorText = QString::fromUtf8(
    "Não foi possível conectar a porta serial.\r\nVerifique as configurações e tente novamente...");


// The reader's listing of the worked frame, as the pane's lines.
const QStringList kWorkedLines = QString::fromStdString(kWorkedListing).split(QLatin1Char('\n'));

}  // namespace

// Readable failure messages for Qt strings.
void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

QStringList lines(const QPlainTextEdit* pane)
{
    const QString text = pane->toPlainText();
    return text.isEmpty() ? QStringList{} : text.split(QLatin1Char('\n'));
}

class KestavoWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The error box is captioned with the application's name, as the program sets it.
        QApplication::setApplicationName("Kestavo");
        QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
        form = std::make_unique<TForm1>();
        form->show();
    }

    void TearDown() override
    {
        form.reset();
        QLocale::setDefault(QLocale::system());
    }

    // Connects the window to one end of a fresh pair, with the scale on the other end.
    void connectToPair()
    {
        ASSERT_TRUE(pair.isReady()) << pair.error().toStdString();
        scale = std::make_unique<FarEnd>(pair.a());
        ASSERT_TRUE(scale->isOpen());
        form->cpDrv->setPortName(pair.b());
        QTest::mouseClick(form->BitBtn1, Qt::LeftButton);
        ASSERT_TRUE(form->cpDrv->IsPortOpen()) << form->cpDrv->errorString().toStdString();
        ASSERT_TRUE(boxes.empty());
    }

    void send(const std::string& bytes) { ASSERT_TRUE(scale->write(bytes)); }

    // Waits until the listing's line `index` reads `text`.
    bool listingShows(int index, const QString& text)
    {
        return waitFor([&] { return lines(form->RichEdited).value(index) == text; });
    }

    void expectButtons(bool portOpen)
    {
        EXPECT_EQ(form->BitBtn1->isEnabled(), !portOpen);
        EXPECT_EQ(form->BitBtn2->isEnabled(), portOpen);
    }

    BoxRecorder recorder;
    std::vector<p03::MessageBoxRequest>& boxes = recorder.boxes;
    std::function<void(const p03::MessageBoxRequest&)>& onBox = recorder.onBox;
    std::unique_ptr<TForm1> form;
    SocatPair pair;
    std::unique_ptr<FarEnd> scale;
};

TEST_F(KestavoWindow, StartsClosedOnTheFirstPageWithItsPictures)
{
    EXPECT_EQ(form->objectName(), "Form1");
    // The inside of a 729 x 572 window under a usual frame: 8 pixels of margin right and below.
    EXPECT_EQ(form->size(), QSize(721, 537));
    EXPECT_EQ(form->width() - form->Panel1->geometry().right() - 1, 8);
    EXPECT_EQ(form->height() - form->PageControl1->geometry().bottom() - 1, 8);
    EXPECT_EQ(form->minimumSize(), form->maximumSize());
    EXPECT_TRUE(form->windowTitle().startsWith("Kestavo " P03_VERSION " - "));
    EXPECT_EQ(form->Label3->text(), "v" P03_VERSION);

    ASSERT_EQ(form->PageControl1->count(), 3);
    EXPECT_EQ(form->PageControl1->currentWidget(), form->TabSheet2);
    EXPECT_EQ(form->PageControl1->tabText(0), "Comunicação");
    EXPECT_EQ(form->PageControl1->tabText(1), "Configuração");
    EXPECT_EQ(form->PageControl1->tabText(2), "Como Comprar?");

    expectButtons(false);
    EXPECT_EQ(form->BitBtn1->text(), "Conectar");
    EXPECT_EQ(form->BitBtn2->text(), "Desconectar");
    EXPECT_FALSE(form->BitBtn1->icon().isNull());
    EXPECT_FALSE(form->BitBtn2->icon().isNull());
    EXPECT_TRUE(form->RichEdit->toPlainText().isEmpty());
    EXPECT_TRUE(form->RichEdited->toPlainText().isEmpty());
    EXPECT_TRUE(form->RichEdit->isReadOnly());
    EXPECT_TRUE(form->RichEdited->isReadOnly());

    EXPECT_FALSE(form->cpDrv->IsPortOpen());
    EXPECT_EQ(form->cpDrv->PortName(), "\\\\.\\COM1");
    EXPECT_EQ(form->cpDrv->BaudRateValue(), 4800);
    EXPECT_EQ(form->cpDrv->Parity(), QSerialPort::EvenParity);
    EXPECT_EQ(form->cpDrv->StopBits(), QSerialPort::TwoStop);
    EXPECT_EQ(form->cpDrv->DataBits(), QSerialPort::Data8);
    EXPECT_FALSE(form->cpDrv->HwFlow());

    // The pictures come from the resources, in the sizes they were drawn.
    EXPECT_EQ(form->Image1->pixmap().size(), QSize(173, 262));
    EXPECT_EQ(form->Image4->pixmap().size(), QSize(152, 75));
    EXPECT_EQ(form->Image3->pixmap().size(), QSize(225, 75));
    EXPECT_EQ(form->Image3->size(), QSize(225, 75));
}

TEST_F(KestavoWindow, ControlsAreWhereTheLayoutPutsThem)
{
    struct Place {
        const char* name;
        QRect rect;  // an empty size: only the position is fixed
        int lower = 0;  // how far a title line may be moved down to clear the one above in these fonts
    };
    const Place places[] = {
        {"PageControl1", {8, 8, 457, 521}}, {"Panel3", {8, 16, 433, 465}},
        {"Label1", {16, 8, 0, 0}},          {"RichEdit", {16, 24, 401, 33}},
        {"Label2", {16, 64, 0, 0}},         {"RichEdited", {16, 80, 401, 321}},
        {"BitBtn1", {16, 412, 137, 41}},    {"BitBtn2", {280, 412, 137, 41}},
        {"GroupBox1", {8, 8, 433, 153}},    {"GroupBox2", {8, 8, 433, 473}},
        {"RichEdit1", {16, 232, 401, 225}}, {"Panel1", {472, 12, 241, 517}},
        {"Label3", {8, 8, 0, 0}},           {"Image1", {32, 8, 173, 233}},
        {"Label4", {8, 232, 0, 0}},         {"Label5", {64, 256, 0, 0}, 3},
        {"Label6", {24, 304, 0, 0}, 3},     {"Image4", {96, 360, 137, 75}},
        {"Image3", {8, 432, 225, 75}},      {"Label29", {16, 180, 0, 0}},
    };
    for (const Place& p : places) {
        SCOPED_TRACE(p.name);
        auto* w = form->findChild<QWidget*>(p.name);
        ASSERT_NE(w, nullptr);
        // A page gets its size when it is first shown.
        for (QWidget* page = w; page; page = page->parentWidget()) {
            if (form->PageControl1->indexOf(page) >= 0)
                form->PageControl1->setCurrentWidget(page);
        }
        EXPECT_EQ(w->x(), p.rect.x());
        EXPECT_GE(w->y(), p.rect.y());
        EXPECT_LE(w->y(), p.rect.y() + p.lower);
        if (!p.rect.size().isEmpty()) {
            EXPECT_EQ(w->size(), p.rect.size());
        }
        // Nothing sticks out of its parent.
        EXPECT_TRUE(w->parentWidget()->rect().contains(w->geometry())) << w->parentWidget()->objectName().toStdString();
    }
    for (const char* name : {"TabSheet1", "TabSheet2", "TabSheet3", "cpDrv", "Label30", "Label32", "Label33"})
        EXPECT_NE(form->findChild<QObject*>(name), nullptr) << name;
}

// With the project's fonts, and again with only those of a fresh machine (a second CTest run).
TEST_F(KestavoWindow, CaptionsFitOnEveryPage)
{
    const QStringList faults = captionFaults(form.get());
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}

TEST_F(KestavoWindow, SettingsPageShowsTheFixedLine)
{
    EXPECT_EQ(form->GroupBox1->title(), " Configurações de acesso serial no protocolo P03: ");
    struct Row {
        const char* name;
        const char* text;
        QPoint pos;
        bool bold;
    };
    const Row rows[] = {
        {"Label7", "Taxa de Transmissão:", {16, 24}, true},  {"Label8", "4800", {176, 24}, false},
        {"Label9", "Bits de Dados:", {16, 48}, true},        {"Label10", "8", {176, 48}, false},
        {"Label11", "Paridade:", {16, 72}, true},            {"Label12", "Par", {176, 72}, false},
        {"Label13", "Bits de Parada:", {16, 96}, true},      {"Label14", "2", {176, 96}, false},
        {"Label15", "Controle de Fluxo:", {16, 120}, true},  {"Label16", "Nenhum", {176, 120}, false},
    };
    // The page describes the line; it does not read the component.
    form->cpDrv->setBaudRateValue(9600);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const auto* label = form->GroupBox1->findChild<QLabel*>(r.name);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), QString::fromUtf8(r.text));
        EXPECT_EQ(label->pos(), r.pos);
        EXPECT_EQ(label->font().bold(), r.bold);
        EXPECT_EQ(label->font().pixelSize(), 13);
        // A name ends well before its value, whatever font stood in.
        if (r.bold) {
            EXPECT_LE(label->geometry().right() + 8, 176);
        }
    }
}

TEST_F(KestavoWindow, AFrameFromTheScaleShowsItsTextAndListing)
{
    ASSERT_NO_FATAL_FAILURE(connectToPair());
    // A sixteenth character (where a checksum would be) is shown too, read as Windows-1252.
    send(kWorkedFrame + "\x80");
    ASSERT_TRUE(listingShows(19, "Peso Formatado = 12,34")) << form->RichEdited->toPlainText().toStdString();
    EXPECT_EQ(form->RichEdit->toPlainText(), QString::fromUtf8(",1`001234000000€"));
    EXPECT_EQ(lines(form->RichEdited), kWorkedLines);
    EXPECT_TRUE(form->texto_acumulado().empty());
    EXPECT_TRUE(boxes.empty());
}

TEST_F(KestavoWindow, TheFormattedWeightUsesTheUsersDecimalSeparator)
{
    form.reset();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    form = std::make_unique<TForm1>();
    ASSERT_NO_FATAL_FAILURE(connectToPair());
    send(kWorkedFrame);
    ASSERT_TRUE(listingShows(19, "Peso Formatado = 12.34")) << form->RichEdited->toPlainText().toStdString();
    // The factor's own text keeps its comma.
    EXPECT_EQ(lines(form->RichEdited).value(1), " Display = 0,01");
}

TEST_F(KestavoWindow, ASeparatorThatIsNoAsciiCharacterIsShownOnce)
{
    // Persian locales write decimals with U+066B: the listing must show that character, not the
    // bytes of its UTF-8 read again as Windows-1252, beside received characters above 127.
    form.reset();
    QLocale::setDefault(QLocale(QLocale::Persian, QLocale::Iran));
    ASSERT_EQ(QLocale().decimalPoint(), QString(QChar(0x066B)));
    form = std::make_unique<TForm1>();
    ASSERT_NO_FATAL_FAILURE(connectToPair());
    send("\x02\x2c\x31\x60" "001234" "0\xe9\x80" "000" "\r"s);
    ASSERT_TRUE(listingShows(19, QString::fromUtf8("Peso Formatado = 12\u066B34")))
        << form->RichEdited->toPlainText().toStdString();
    EXPECT_EQ(lines(form->RichEdited).value(20), QString::fromUtf8("Tara = 0\u00E9\u20AC000"));
    EXPECT_EQ(form->RichEdit->toPlainText(), QString::fromUtf8(",1`0012340\u00E9\u20AC000"));
}

TEST_F(KestavoWindow, AFrameSplitOverTwoPollsIsDecodedOnce)
{
    ASSERT_NO_FATAL_FAILURE(connectToPair());
    send(kWorkedFrame.substr(0, 10));
    ASSERT_TRUE(waitFor([&] { return form->texto_acumulado().size() == 9; }));
    EXPECT_TRUE(form->RichEdit->toPlainText().isEmpty());
    EXPECT_TRUE(form->RichEdited->toPlainText().isEmpty());

    send(kWorkedFrame.substr(10));
    ASSERT_TRUE(listingShows(19, "Peso Formatado = 12,34"));
    EXPECT_EQ(form->RichEdit->toPlainText(), ",1`001234000000");
    EXPECT_EQ(lines(form->RichEdited), kWorkedLines);
}

TEST_F(KestavoWindow, AWeightThatIsNoNumberShowsOneBoxAndTheNextFrameDecodes)
{
    ASSERT_NO_FATAL_FAILURE(connectToPair());
    const std::string bad = "\x02\x2c\x31\x60" "00A234" "000000" "\r"s;
    const QString message = "'00A234' is not a valid floating point value.";

    send(bad);
    ASSERT_TRUE(waitFor([] { return shownMessageBox() != nullptr; }));
    QMessageBox* box = shownMessageBox();
    EXPECT_EQ(box->text(), message);
    EXPECT_EQ(box->windowTitle(), "Kestavo");
    EXPECT_EQ(box->icon(), QMessageBox::Critical);
    EXPECT_EQ(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_TRUE(box->isModal());
    EXPECT_EQ(form->RichEdit->toPlainText(), ",1`00A234000000");
    ASSERT_EQ(lines(form->RichEdited).size(), 19);
    EXPECT_EQ(lines(form->RichEdited).last(), "Peso = 00A234");

    // A frame that comes while the box is open is read and shown at once.
    send(kWorkedFrame);
    ASSERT_TRUE(listingShows(19, "Peso Formatado = 12,34"));
    EXPECT_EQ(lines(form->RichEdited), kWorkedLines);
    EXPECT_EQ(shownMessageBox(), box);
    EXPECT_EQ(box->text(), message);
    pressOk(*box);
    EXPECT_EQ(shownMessageBoxes(), 0);

    // Right after OK a failure is shown in the panes but waits for the quiet moment to end; then
    // its box comes.
    send(bad);
    ASSERT_TRUE(listingShows(18, "Peso = 00A234"));
    EXPECT_EQ(shownMessageBoxes(), 0);
    ASSERT_TRUE(waitFor([] { return shownMessageBox() != nullptr; }, 10000));
    EXPECT_EQ(shownMessageBox()->text(), message);
    pressOk(*shownMessageBox());
}

TEST_F(KestavoWindow, FailuresWhileTheBoxIsOpenUpdateItInsteadOfPilingUp)
{
    const std::string bad1 = "\x02\x2c\x31\x60" "0000X1" "000000" "\r"s;
    const std::string bad2 = "\x02\x2c\x31\x60" "0000X2" "000000" "\r"s;
    const std::string bad3 = "\x02\x2c\x31\x60" "0000X3" "000000" "\r"s;
    auto deliver = [&](const std::string& d) { form->cpDrvReceiveData(d.data(), static_cast<quint32>(d.size())); };
    ASSERT_NO_FATAL_FAILURE(connectToPair());

    deliver(bad1);
    QMessageBox* box = shownMessageBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "'0000X1' is not a valid floating point value.");
    deliver(bad2);
    EXPECT_EQ(box->text(), QString::fromUtf8("'0000X2' is not a valid floating point value.\n\n"
                                             "Mais 1 texto recebido não pôde ser lido."));
    deliver(kWorkedFrame);
    deliver(bad3);
    EXPECT_EQ(lines(form->RichEdited).value(18), "Peso = 0000X3");
    EXPECT_EQ(shownMessageBox(), box);
    EXPECT_EQ(shownMessageBoxes(), 1);
    EXPECT_EQ(box->text(), QString::fromUtf8("'0000X3' is not a valid floating point value.\n\n"
                                             "Mais 2 textos recebidos não puderam ser lidos."));
    pressOk(*box);

    // Failures in the quiet moment after OK come in one box when it ends: the latest, and how
    // many more.
    deliver(bad1);
    deliver(bad2);
    EXPECT_EQ(shownMessageBoxes(), 0);
    ASSERT_TRUE(waitFor([] { return shownMessageBox() != nullptr; }, 10000));
    EXPECT_EQ(shownMessageBox()->text(), QString::fromUtf8("'0000X2' is not a valid floating point value.\n\n"
                                                           "Mais 1 texto recebido não pôde ser lido."));
    pressOk(*shownMessageBox());
}

TEST_F(KestavoWindow, FailuresBeforeDesconectarAreNotToldAfterIt)
{
    ASSERT_NO_FATAL_FAILURE(connectToPair());
    const std::string bad = "\x02\x2c\x31\x60" "00A234" "000000" "\r"s;
    send(bad);
    ASSERT_TRUE(waitFor([] { return shownMessageBox() != nullptr; }));
    pressOk(*shownMessageBox());
    send(kWorkedFrame);
    ASSERT_TRUE(listingShows(19, "Peso Formatado = 12,34"));
    send(bad);
    ASSERT_TRUE(listingShows(18, "Peso = 00A234"));
    // The user stops listening in the quiet moment: nothing more is said of that line when it ends.
    ASSERT_TRUE(form->failureBox()->inQuietMoment());
    QTest::mouseClick(form->BitBtn2, Qt::LeftButton);
    expectButtons(false);
    ASSERT_TRUE(waitFor([&] { return !form->failureBox()->inQuietMoment(); }, 10000));
    EXPECT_EQ(shownMessageBoxes(), 0);
}

TEST_F(KestavoWindow, OneDeliveryWithSeveralBatchesShowsTheLastAndAtMostOneBox)
{
    const std::string bad1 = "\x02\x2c\x31\x60" "0000X1" "000000" "\r"s;
    const std::string bad2 = "\x02\x2c\x31\x60" "0000X2" "000000" "\r"s;
    struct Case {
        const char* what;
        std::string delivery;
        const char* lastWeight;
        const char* box;
    };
    const Case cases[] = {
        {"two good", kWorkedFrame + kWorkedFrame, "Peso = 001234", nullptr},
        {"bad then good", bad1 + kWorkedFrame, "Peso = 001234", "'0000X1' is not a valid floating point value."},
        {"two bad", bad1 + bad2, "Peso = 0000X2",
         "'0000X2' is not a valid floating point value.\n\nMais 1 texto recebido não pôde ser lido."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        form->failureBox()->dismiss();
        form->cpDrvReceiveData(c.delivery.data(), static_cast<quint32>(c.delivery.size()));
        EXPECT_EQ(lines(form->RichEdited).value(18), c.lastWeight);
        EXPECT_EQ(shownMessageBoxes(), c.box ? 1 : 0);
        if (c.box && shownMessageBox()) {
            EXPECT_EQ(shownMessageBox()->text(), QString::fromUtf8(c.box));
        }
        EXPECT_TRUE(form->texto_acumulado().empty());
    }
    form->failureBox()->dismiss();
}

TEST_F(KestavoWindow, AStreamOfBadFramesLeavesTheUserTimeToDisconnect)
{
    ASSERT_NO_FATAL_FAILURE(connectToPair());
    scale.reset();  // the sender takes the far end
    QProcess sender;
    sender.start(P03_EXE, {"send", "--port", pair.a(), "--count", "0", "--interval", "0", "--fault",
                           "noise,truncate", "--seed", "5"});
    ASSERT_TRUE(sender.waitForStarted(10000));

    // The user reads each box for a moment and presses OK, three boxes in a row. Every moment
    // with more than one box at a time is counted, and every box while which the panes stood
    // still; and how long after each OK the next box came.
    constexpr int kBoxes = 3;
    constexpr int kQuietMs = 2000;
    int boxes = 0, pileUps = 0, panesStillWhileOpen = 0;
    std::vector<qint64> quietAfterOk;
    QPointer<QMessageBox> current;
    QString paneWhenShown;
    QElapsedTimer shownFor, sinceOk;
    QTimer user;
    user.setInterval(10);
    QObject::connect(&user, &QTimer::timeout, [&] {
        pileUps += shownMessageBoxes() > 1;
        QMessageBox* box = shownMessageBox();
        if (!box || boxes == kBoxes)
            return;
        if (box != current) {
            current = box;
            ++boxes;
            if (sinceOk.isValid())
                quietAfterOk.push_back(sinceOk.elapsed());
            paneWhenShown = form->RichEdit->toPlainText();
            shownFor.start();
        } else if (shownFor.elapsed() >= 300) {
            panesStillWhileOpen += form->RichEdit->toPlainText() == paneWhenShown;
            if (boxes < kBoxes) {
                pressOk(*box);
                sinceOk.start();
            }
        }
    });
    user.start();
    ASSERT_TRUE(waitFor([&] { return boxes == kBoxes && shownFor.elapsed() >= 300; }, kBoxes * (kQuietMs + 3000)));
    user.stop();
    // Boxes come no closer than the quiet moment of two seconds after each OK.
    ASSERT_EQ(quietAfterOk.size(), static_cast<std::size_t>(kBoxes - 1));
    for (const qint64 ms : quietAfterOk)
        EXPECT_GE(ms, kQuietMs);
    EXPECT_EQ(pileUps, 0);
    EXPECT_LT(panesStillWhileOpen, boxes);

    // Right after an OK the user reaches "Desconectar"; nothing more is shown, not even when the
    // quiet moment ends.
    if (QMessageBox* box = shownMessageBox())
        pressOk(*box);
    QTest::mouseClick(form->BitBtn2, Qt::LeftButton);
    expectButtons(false);
    sender.terminate();
    sender.waitForFinished(10000);
    ASSERT_TRUE(waitFor([&] { return !form->failureBox()->inQuietMoment(); }, 10000));
    EXPECT_EQ(shownMessageBoxes(), 0);
}

TEST_F(KestavoWindow, ClosingTheWindowWhileTheBoxIsOpenClosesBoth)
{
    ASSERT_NO_FATAL_FAILURE(connectToPair());
    send("\x02\x2c\x31\x60" "00A234" "000000" "\r"s);
    ASSERT_TRUE(waitFor([] { return shownMessageBox() != nullptr; }));
    form->close();
    EXPECT_FALSE(form->cpDrv->IsPortOpen());
    // Nothing of the program is left on the screen to keep it running.
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(w->isVisible()) << w->metaObject()->className();
    // Frames still arriving are no one's now: a bad one opens no box, and it waits in the line
    // unread, where the next program to open the port finds it.
    const std::string bad = "\x02\x2c\x31\x60" "00A235" "000000" "\r"s;
    send(bad);
    FarEnd next(pair.b());
    ASSERT_TRUE(next.isOpen());
    EXPECT_EQ(next.readAtLeast(static_cast<int>(bad.size())).toStdString(), bad);
    EXPECT_EQ(shownMessageBoxes(), 0);
}

TEST_F(KestavoWindow, PanesAndGatheredTextSurviveDisconnectAndReconnect)
{
    ASSERT_NO_FATAL_FAILURE(connectToPair());
    send("\x02\x2c\x31\x60" "000500" "000000" "\r"s);
    ASSERT_TRUE(listingShows(19, "Peso Formatado = 5"));
    const QString received = form->RichEdit->toPlainText();
    const QString listing = form->RichEdited->toPlainText();
    EXPECT_TRUE(listing.contains("Peso Formatado = 5\n"));

    send(kWorkedFrame.substr(0, 5));
    ASSERT_TRUE(waitFor([&] { return form->texto_acumulado().size() == 4; }));

    QTest::mouseClick(form->BitBtn2, Qt::LeftButton);
    ASSERT_FALSE(form->cpDrv->IsPortOpen());
    QTest::mouseClick(form->BitBtn1, Qt::LeftButton);
    ASSERT_TRUE(form->cpDrv->IsPortOpen());
    EXPECT_EQ(form->RichEdit->toPlainText(), received);
    EXPECT_EQ(form->RichEdited->toPlainText(), listing);
    EXPECT_EQ(form->texto_acumulado(), ",1`0");

    // The rest of the frame completes the batch that was begun before the port was closed.
    send(kWorkedFrame.substr(5));
    ASSERT_TRUE(listingShows(19, "Peso Formatado = 12,34"));
    EXPECT_EQ(lines(form->RichEdited), kWorkedLines);
}

TEST(KestavoMessages, TheRealBoxShowsTextDetailsAndIcon)
{
    // Without a replacement the box is a real QMessageBox: a timer looks at it and closes it.
    QString text, details, title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    const RealBoxWatcher watcher([&](QMessageBox& box) {
        text = box.text();
        details = box.detailedText();
        title = box.windowTitle();
        icon = box.icon();
    });
    p03::MessageBoxRequest request;
    request.icon = QMessageBox::Critical;
    request.title = "Erro";
    request.text = kConnectErrorText;
    request.detail = "/dev/ttyUSB9: no such device";
    EXPECT_EQ(p03::showMessageBox(request), QMessageBox::Ok);
    EXPECT_EQ(title, "Erro");
    EXPECT_EQ(icon, QMessageBox::Critical);
    EXPECT_EQ(details, "/dev/ttyUSB9: no such device");
    // Shown on two lines, without a stray carriage return.
    EXPECT_EQ(text, QString(kConnectErrorText).replace("\r\n", "\n"));
}

// Details of many lines (the ports found, a command to type), opened with their button, are read
// whole: no line wrapped, none to scroll to.
TEST(KestavoMessages, LongDetailsAreShownWholeWhenOpened)
{
    p03::MessageBoxRequest request;
    request.icon = QMessageBox::Critical;
    request.title = "Erro";
    request.text = kConnectErrorText;
    int toScroll = -1;
    int wrapped = -1;
    const RealBoxWatcher opened([&](QMessageBox& box) {
        for (QAbstractButton* button : box.buttons()) {
            if (box.buttonRole(button) == QMessageBox::ActionRole)
                QTest::mouseClick(button, Qt::LeftButton);
        }
        auto* pane = box.findChild<QTextEdit*>();
        ASSERT_NE(pane, nullptr);
        ASSERT_TRUE(waitFor([&] { return pane->isVisible(); }));
        QApplication::processEvents();
        toScroll = pane->verticalScrollBar()->maximum() + pane->horizontalScrollBar()->maximum();
        wrapped = pane->document()->lineCount() - pane->document()->blockCount();
    });
    request.detail = "/dev/ttyS0: dispositivo n\u00E3o encontrado\n\n" + QString("/dev/serial/by-id/usb-").repeated(4)
                     + "\n" + QString("  /dev/ttyUSB0\n").repeated(10) + "Kestavo --port /dev/ttyUSB0";
    p03::showMessageBox(request);
    EXPECT_EQ(toScroll, 0);
    EXPECT_EQ(wrapped, 0);
}

TEST(KestavoMessages, FullStopRule)
{
    struct Case {
        const char* message;
        const char* shown;
    };
    const Case cases[] = {
        {"'x' is not a valid floating point value", "'x' is not a valid floating point value."},
        {"ends with a point.", "ends with a point."}, {"ends with a comma,", "ends with a comma,"},
        {"ends with a blank ", "ends with a blank "}, {"ends with a quote'", "ends with a quote'"},
        {"ends with a hyphen-", "ends with a hyphen-"}, {"ends with a slash/", "ends with a slash/."},
        {"número é", "número é."}, {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(withFullStop(QString::fromUtf8(c.message)), QString::fromUtf8(c.shown)) << c.message;
}

TEST(KestavoCommandLine, BadArgumentsEndWithStatusTwo)
{
    struct Case {
        QStringList args;
        int status;
    };
    const Case cases[] = {
        {{"--bogus"}, 2},
        {{"extra"}, 2},
        {{"--port"}, 2},
        {{"--port", ""}, 2},
        {{"--port", "a", "--port", "b"}, 2},
        // What was typed is quoted so that it cannot act on the terminal.
        {{"\x1b]0;title\x07"}, 2},
        {{"--\x1b[2J"}, 2},
        {{"--help"}, 0},
        {{"--help-all"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        QProcess process;
        process.start(KESTAVO_EXE, c.args);
        ASSERT_TRUE(process.waitForFinished(20000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), c.status);
        if (c.status == 2) {
            const QByteArray err = process.readAllStandardError();
            EXPECT_TRUE(err.contains("Kestavo: "));
            EXPECT_FALSE(err.contains('\x1b') || err.contains('\x07')) << err.toStdString();
        } else {
            const QByteArray out = process.readAllStandardOutput();
            EXPECT_TRUE(out.contains("--port"));
            // The summary with Qt's own options: the one that picks the platform among them.
            EXPECT_EQ(out.contains("-platform <value>"), c.args.contains("--help-all"));
        }
    }
}

TEST(KestavoCommandLine, NoDisplayIsSaidNotACrash)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(name);
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(KESTAVO_EXE, {"--port", "/dev/p03-none"});
    ASSERT_TRUE(process.waitForFinished(20000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_TRUE(process.readAllStandardError().startsWith("Kestavo: no display"));
}

}  // namespace
