// What both windows get from the shell they share (the port buttons, the close, the ordering
// page's links), tested once over both, each built for real (offscreen) and driven with the mouse.
// What is each window's own stays in its own test file.
#include "CommPortDriver.h"
#include "box_recorder.h"
#include "caption_fit.h"
#include "far_end.h"
#include "form1.h"
#include "link_label.h"
#include "message_box.h"
#include "pondrel_form.h"
#include "socat_pair.h"
#include "url_recorder.h"
#include "wait_for.h"
#include "worked_frame.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <type_traits>

void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

const QString kConnectError =
    QString::fromUtf8("Não foi possível conectar a porta serial.\r\nVerifique as configurações e tente novamente...");

QString missingDetail(const QString& device)
{
    return device + QString::fromUtf8(": dispositivo não encontrado");
}

// The details of the "Erro" box: their first line says which device and why; then come the ports
// found and how to start this program with one of them.
QString firstLine(const QString& detail)
{
    return detail.section('\n', 0, 0);
}
template <class Window>
QString programOf()
{
    return std::is_same_v<Window, TForm1> ? QStringLiteral("Kestavo") : QStringLiteral("Pondrel");
}

QString lostTip(const QString& device)
{
    return QString::fromUtf8("A conexão foi perdida: ") + device
           + QString::fromUtf8(": o dispositivo foi desconectado; a porta foi fechada");
}

// Clicks `target` as a person does: the tab of its page first, when another page is shown.
void clickOn(p03::ScaleWindow& window, QWidget* target)
{
    QTabWidget* tabs = window.PageControl1;
    for (int i = 0; i < tabs->count(); ++i) {
        if (tabs->widget(i)->isAncestorOf(target) && tabs->currentIndex() != i)
            clickTab(tabs, i);
    }
    QTest::mouseClick(target, Qt::LeftButton);
}

// Each window's own use of an open line: the reader shows what the scale sends, the simulator's
// "Enviar" reaches the computer.
void expectTheLineCarries(TForm1& reader, FarEnd& scale)
{
    ASSERT_TRUE(scale.write(kWorkedFrame));
    EXPECT_TRUE(waitFor([&] { return reader.RichEdit->toPlainText() == QStringLiteral(",1`001234000000"); }))
        << reader.RichEdit->toPlainText().toStdString();
}

void expectTheLineCarries(TFormPondrel& simulator, FarEnd& computer)
{
    clickOn(simulator, simulator.BitBtn4);
    const QByteArray startFrame("\x02\x2c\x31\x60" "000000" "000000" "\r", 17);
    EXPECT_EQ(computer.readAtLeast(static_cast<int>(startFrame.size())), startFrame);
}

template <class Window>
class BothWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        window = std::make_unique<Window>();
        showActive();
    }

    void showActive()
    {
        window->show();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    // "Conectar" on one end of the pair, with something on the other end.
    void connectToPair()
    {
        ASSERT_TRUE(pair.isReady()) << pair.error().toStdString();
        far = std::make_unique<FarEnd>(pair.b());
        ASSERT_TRUE(far->isOpen());
        window->cpDrv->setPortName(pair.a());
        clickOn(*window, window->BitBtn1);
        ASSERT_TRUE(window->cpDrv->IsPortOpen()) << window->cpDrv->errorString().toStdString();
    }

    // The buttons follow the port: "Conectar" exactly when it is closed.
    void expectPort(bool open)
    {
        EXPECT_EQ(window->cpDrv->IsPortOpen(), open);
        EXPECT_EQ(window->BitBtn1->isEnabled(), !open);
        EXPECT_EQ(window->BitBtn2->isEnabled(), open);
    }

    BoxRecorder recorder;
    std::vector<p03::MessageBoxRequest>& boxes = recorder.boxes;
    SocatPair pair;
    std::unique_ptr<FarEnd> far;
    std::unique_ptr<Window> window;
};

struct WindowName {
    template <class Window>
    static std::string GetName(int)
    {
        return std::is_same_v<Window, TForm1> ? "Kestavo" : "Pondrel";
    }
};

using Windows = ::testing::Types<TForm1, TFormPondrel>;
TYPED_TEST_SUITE(BothWindows, Windows, WindowName);

TYPED_TEST(BothWindows, AFailedConnectShowsTheErrorBoxWithTheReasonAtEveryClick)
{
    auto& w = *this->window;
    auto& boxes = this->boxes;

    // A device that is not there.
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("no-such-port"));
    w.cpDrv->setPortName(missing);
    for (std::size_t click = 1; click <= 2; ++click) {
        SCOPED_TRACE(click);
        clickOn(w, w.BitBtn1);
        ASSERT_EQ(boxes.size(), click);
        EXPECT_EQ(boxes.back().title, QStringLiteral("Erro"));
        EXPECT_EQ(boxes.back().text, kConnectError);
        EXPECT_EQ(boxes.back().icon, QMessageBox::Critical);
        EXPECT_EQ(boxes.back().buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        EXPECT_EQ(firstLine(boxes.back().detail), missingDetail(missing));
        EXPECT_TRUE(boxes.back().detail.contains("\n  " + programOf<TypeParam>() + " --port "))
            << boxes.back().detail.toStdString();
        this->expectPort(false);
    }

    // A device another program holds; once it lets go, the same click connects.
    ASSERT_TRUE(this->pair.isReady()) << this->pair.error().toStdString();
    CommPortDriver other;
    other.setPortName(this->pair.a());
    ASSERT_TRUE(other.OpenPort()) << other.errorString().toStdString();
    w.cpDrv->setPortName(this->pair.a());
    clickOn(w, w.BitBtn1);
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes.back().text, kConnectError);
    EXPECT_EQ(firstLine(boxes.back().detail),
              this->pair.a() + QString::fromUtf8(": dispositivo ocupado (outro programa está com a porta aberta)"));
    this->expectPort(false);
    other.ClosePort();
    clickOn(w, w.BitBtn1);
    EXPECT_EQ(boxes.size(), 3u);
    this->expectPort(true);
}

TYPED_TEST(BothWindows, ConnectAndDisconnectFollowThePort)
{
    auto& w = *this->window;
    ASSERT_NO_FATAL_FAILURE(this->connectToPair());
    this->expectPort(true);

    // A disabled button does nothing when clicked.
    clickOn(w, w.BitBtn1);
    this->expectPort(true);

    clickOn(w, w.BitBtn2);
    this->expectPort(false);
    clickOn(w, w.BitBtn2);
    this->expectPort(false);

    clickOn(w, w.BitBtn1);
    this->expectPort(true);
    expectTheLineCarries(w, *this->far);
    EXPECT_TRUE(this->boxes.empty());
}

TYPED_TEST(BothWindows, ClosingTheWindowClosesThePortAndFreesTheDevice)
{
    auto& w = *this->window;
    // Closed already: closing shows nothing and opens nothing.
    EXPECT_TRUE(w.close());
    this->expectPort(false);

    ASSERT_NO_FATAL_FAILURE(this->showActive());
    ASSERT_NO_FATAL_FAILURE(this->connectToPair());
    EXPECT_TRUE(w.close());
    EXPECT_FALSE(w.isVisible());
    this->expectPort(false);
    EXPECT_TRUE(this->boxes.empty());

    // Really free again: another opener gets it.
    CommPortDriver other;
    other.setPortName(this->pair.a());
    EXPECT_TRUE(other.OpenPort()) << other.errorString().toStdString();
}

TYPED_TEST(BothWindows, ALostDeviceClosesThePortWithoutABoxAndConnectsAgainWhenBack)
{
    auto& w = *this->window;
    auto& boxes = this->boxes;
    ASSERT_NO_FATAL_FAILURE(this->connectToPair());

    // The cable is pulled: the port closes and the buttons follow, without a box; "Conectar" says
    // why when pointed at.
    this->far.reset();
    this->pair.stop();
    ASSERT_TRUE(waitFor([&] { return w.BitBtn1->isEnabled(); }));
    this->expectPort(false);
    EXPECT_EQ(w.BitBtn1->toolTip(), lostTip(this->pair.a()));
    EXPECT_TRUE(boxes.empty());

    // "Conectar" while the device is still missing is an ordinary failed connect; its box says why
    // now, so the tip about the loss goes.
    clickOn(w, w.BitBtn1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, QStringLiteral("Erro"));
    EXPECT_EQ(firstLine(boxes[0].detail), missingDetail(this->pair.a()));
    EXPECT_TRUE(w.BitBtn1->toolTip().isEmpty());
    this->expectPort(false);

    // The device is back (a new pty behind the same name): "Conectar" opens it and the line works.
    ASSERT_TRUE(this->pair.start()) << this->pair.error().toStdString();
    ASSERT_NO_FATAL_FAILURE(this->connectToPair());
    this->expectPort(true);
    EXPECT_TRUE(w.BitBtn1->toolTip().isEmpty());
    expectTheLineCarries(w, *this->far);
    EXPECT_EQ(boxes.size(), 1u);
}

TYPED_TEST(BothWindows, WebLabelsOpenTheirCaptionAndTheMailLabelDoesNothing)
{
    auto& w = *this->window;
    UrlRecorder desktop;
    for (p03::LinkLabel* label : {w.Label29, w.Label32, w.Label33}) {
        SCOPED_TRACE(label->objectName().toStdString());
        desktop.urls.clear();
        EXPECT_EQ(label->cursor().shape(), Qt::PointingHandCursor);
        clickOn(w, label);
        ASSERT_EQ(desktop.urls.size(), 1);
        EXPECT_EQ(desktop.urls[0], QUrl(label->text()));
    }
    desktop.urls.clear();
    EXPECT_EQ(w.Label30->cursor().shape(), Qt::PointingHandCursor);
    clickOn(w, w.Label30);
    EXPECT_TRUE(desktop.urls.isEmpty());
}

TEST(LinkCaptions, OnlyWebAddressesAreHandedToTheDesktop)
{
    UrlRecorder desktop;
    const struct {
        const char* text;
        bool opened;
    } captions[] = {
        {"https://www.example.org/", true}, {"http://example.com/a?b=c", true},
        {"vendas@example.com", false},      {"mailto:vendas@example.com", false},
        {"file:///etc/passwd", false},      {"javascript:alert(1)", false},
        {"", false},
    };
    for (const auto& c : captions) {
        SCOPED_TRACE(c.text);
        desktop.urls.clear();
        EXPECT_EQ(p03::openLinkCaption(QString::fromUtf8(c.text)), c.opened);
        EXPECT_EQ(desktop.urls.size(), c.opened ? 1 : 0);
    }
}

}  // namespace
