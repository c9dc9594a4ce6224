// What the windows show a desktop: each program's icon, and a close asked for through the window
// system. Run twice: offscreen like the other window tests, and on a virtual X server (xvfb-run,
// the xcb platform), where the desktop's side is real and is reached as a task bar or a window
// manager reaches it, from another connection to the server.
#include "CommPortDriver.h"
#include "far_end.h"
#include "form1.h"
#include "pondrel_form.h"
#include "socat_pair.h"
#include "wait_for.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QIcon>
#include <QImage>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& list, std::ostream* out)
{
    *out << '[' << list.join(QStringLiteral("|")).toStdString() << ']';
}
QT_END_NAMESPACE

namespace {

// Every size the icon tool draws, which the windows carry.
const QList<int> kIconSizes{16, 24, 32, 48, 64, 128, 256};

bool onX11()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

// A client of its own on the X server, as a task bar or a window manager is.
class OtherClient {
public:
    OtherClient()
        : m_connection(xcb_connect(nullptr, nullptr))
    {
    }
    ~OtherClient() { xcb_disconnect(m_connection); }
    OtherClient(const OtherClient&) = delete;
    OtherClient& operator=(const OtherClient&) = delete;

    bool isConnected() const { return xcb_connection_has_error(m_connection) == 0; }

    xcb_atom_t atom(const char* name)
    {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        std::free(reply);
        return atom;
    }

    // The sizes of the pictures in a window's _NET_WM_ICON, the property task bars draw.
    QList<int> iconSizes(xcb_window_t window)
    {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            m_connection,
            xcb_get_property(m_connection, 0, window, atom("_NET_WM_ICON"), XCB_ATOM_CARDINAL, 0, 1 << 20),
            nullptr);
        QList<int> sizes;
        if (reply && reply->format == 32) {
            const auto* words = static_cast<const uint32_t*>(xcb_get_property_value(reply));
            const int count = xcb_get_property_value_length(reply) / 4;
            // Each picture: width, height, then width x height pixels.
            for (int at = 0; at + 2 <= count;) {
                const uint32_t width = words[at], height = words[at + 1];
                if (width != height) {
                    sizes << -1;
                    break;
                }
                sizes << static_cast<int>(width);
                at += 2 + static_cast<int>(width * height);
            }
        }
        std::free(reply);
        return sizes;
    }

    // What the window manager sends when the user clicks the close button of the title bar.
    void askToClose(xcb_window_t window)
    {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = atom("WM_PROTOCOLS");
        message.data.data32[0] = atom("WM_DELETE_WINDOW");
        message.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(m_connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
        // Returns once the server has handed the message on: it answers a client's requests in order.
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }

private:
    xcb_connection_t* m_connection;
};

QList<int> sortedSides(const QList<QSize>& sizes)
{
    QList<int> sides;
    for (const QSize& size : sizes)
        sides << (size.width() == size.height() ? size.width() : -1);
    std::sort(sides.begin(), sides.end());
    return sides;
}

}  // namespace

TEST(WindowIcons, EachWindowCarriesItsProgramsIconInEverySize)
{
    TFormPondrel pondrel;
    TForm1 kestavo;
    for (QWidget* window : {static_cast<QWidget*>(&pondrel), static_cast<QWidget*>(&kestavo)}) {
        SCOPED_TRACE(window->objectName().toStdString());
        const QIcon icon = window->windowIcon();
        ASSERT_FALSE(icon.isNull());
        EXPECT_EQ(sortedSides(icon.availableSizes()), kIconSizes);
        // Drawn on a transparent square, the picture in the middle.
        const QImage image = icon.pixmap(QSize(48, 48)).toImage();
        ASSERT_EQ(image.size(), QSize(48, 48));
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
        EXPECT_GT(qAlpha(image.pixel(24, 24)), 0);
    }
    // The simulator shows the whole scale, the reader its indicator.
    EXPECT_NE(pondrel.windowIcon().pixmap(QSize(48, 48)).toImage(), kestavo.windowIcon().pixmap(QSize(48, 48)).toImage());
}

TEST(WindowIcons, TheDesktopSeesTheIconOfEachWindow)
{
    if (!onX11())
        GTEST_SKIP() << "needs an X server (the xvfb-run run of this test)";
    OtherClient taskBar;
    ASSERT_TRUE(taskBar.isConnected());
    TFormPondrel pondrel;
    TForm1 kestavo;
    for (QWidget* window : {static_cast<QWidget*>(&pondrel), static_cast<QWidget*>(&kestavo)}) {
        SCOPED_TRACE(window->objectName().toStdString());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        QList<int> sizes = taskBar.iconSizes(static_cast<xcb_window_t>(window->winId()));
        std::sort(sizes.begin(), sizes.end());
        EXPECT_EQ(sizes, kIconSizes);
    }
}

TEST(WindowClose, CloseAskedWhileASendWaitsOnAStalledLineHappensWhenTheSendEnds)
{
    if (!onX11())
        GTEST_SKIP() << "needs an X server (the xvfb-run run of this test)";
    SocatPair pair;
    ASSERT_TRUE(pair.isReady()) << pair.error().toStdString();
    TFormPondrel window;
    window.cpDrv->setPortName(pair.a());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const auto id = static_cast<xcb_window_t>(window.winId());

    // The far end holds the line up, and what the simulator wrote before fills it: "Enviar" then
    // waits for the line until it gives up.
    FarEnd filler(pair.a(), O_WRONLY);
    ASSERT_TRUE(filler.isOpen());
    QTest::mouseClick(window.BitBtn1, Qt::LeftButton);
    ASSERT_TRUE(window.cpDrv->IsPortOpen());
    pair.pause();
    const QByteArray block(4096, 'f');
    QElapsedTimer idle;
    idle.start();
    while (idle.elapsed() < 300) {
        if (::write(filler.fd(), block.constData(), block.size()) > 0)
            idle.restart();
        else
            QThread::msleep(10);
    }

    // As the send starts, the user clicks the title bar's close button.
    std::thread user([id] { OtherClient().askToClose(id); });
    // A box that comes is read for a moment, then closed with OK, as a person does.
    QStringList boxes;
    QList<QMessageBox*> seen;
    QTimer reader;
    QObject::connect(&reader, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || seen.contains(box))
            return;
        seen << box;
        boxes << box->windowTitle();
        QTimer::singleShot(300, box, [box] { QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton); });
    });
    reader.start(10);
    QTest::mouseClick(window.BitBtn4, Qt::LeftButton);
    user.join();

    EXPECT_TRUE(waitFor([&] { return !window.isVisible(); }, 5000)) << "the close was lost";
    EXPECT_FALSE(window.cpDrv->IsPortOpen());
    // The window is gone: no warning is left behind for it.
    EXPECT_EQ(boxes, QStringList{});
    pair.resume();
}

int main(int argc, char** argv)
{
    // Offscreen unless the run chose a platform (the X server's run chooses xcb).
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
