// The monitor on small screens, on a virtual X server (xvfb-run, the xcb platform) whose size and
// scale the run chooses: CTest runs it on 1366x768, and on 1600x900 with QT_SCALE_FACTOR=2 (800x450
// for the window). The window opens within the screen whatever size it last had, every control
// is there to be seen whole, and "Connect" is reached and works.
// With MONITOR_SCREEN_SHOTS=FOLDER it saves the screen as it is at each step, to be looked at.
#include "caption_fit.h"
#include "far_end.h"
#include "frame_table_model.h"
#include "monitor_translations.h"
#include "monitor_window.h"
#include "socat_pair.h"
#include "wait_for.h"
#include "worked_frame.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QStringList& list, std::ostream* out)
{
    *out << '\n' << list.join(QLatin1Char('\n')).toStdString();
}
QT_END_NAMESPACE

using monitor::LinkState;
using monitor::MonitorWindow;

namespace {

QString described(const QRect& r)
{
    return QStringLiteral("%1x%2 at %3,%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
}

void saveScreen(const char* name, const char* language)
{
    const QString folder = qEnvironmentVariable("MONITOR_SCREEN_SHOTS");
    if (folder.isEmpty())
        return;
    QTest::qWait(300);
    QScreen* screen = QGuiApplication::primaryScreen();
    const QString path = QDir(folder).filePath(QStringLiteral("%1-%5-%2x%3-scale%4.png")
                                                   .arg(QString::fromLatin1(name))
                                                   .arg(screen->size().width())
                                                   .arg(screen->size().height())
                                                   .arg(screen->devicePixelRatio())
                                                   .arg(QString::fromLatin1(language)));
    screen->grabWindow(0).save(path);
}

// Where on the screen a widget is drawn, in the screen's coordinates.
QRect onScreen(const QWidget* w)
{
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}

// The faults a user would see: the window out of the screen, a control cut or out of sight.
QStringList faultsOf(MonitorWindow& w)
{
    QStringList faults;
    const QRect room = w.screen()->availableGeometry();
    if (!room.contains(w.frameGeometry()))
        faults << QStringLiteral("the window (%1) is not within the screen (%2)").arg(described(w.frameGeometry()), described(room));
    for (const char* name : {"portCombo", "baudCombo", "lineCombo", "dialectCombo", "connectButton", "stateLabel",
                             "weightDisplay", "pauseButton", "zoomInButton", "zoomOutButton", "spanCombo", "weightPlot",
                             "frameTable", "badOnlyCheck", "copyButton", "clearButton", "exportButton", "rawView",
                             "stableIndicator", "netIndicator", "overloadIndicator", "zeroIndicator",
                             "checksumIndicator", "countsLabel", "dialectStatus"}) {
        const QWidget* c = w.findChild<QWidget*>(QString::fromLatin1(name));
        if (!c || !c->isVisible()) {
            faults << QStringLiteral("%1 is not shown").arg(QString::fromLatin1(name));
            continue;
        }
        if (!room.contains(onScreen(c)) || c->visibleRegion().boundingRect() != c->rect())
            faults << QStringLiteral("%1 (%2) is not wholly in sight").arg(QString::fromLatin1(name), described(onScreen(c)));
    }
    faults << captionFaults(&w);
    return faults;
}

class MonitorScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "run under xvfb-run";
        settings = std::make_unique<QSettings>(dir.filePath(QStringLiteral("monitor.ini")), QSettings::IniFormat);
    }
    std::unique_ptr<MonitorWindow> show()
    {
        auto w = std::make_unique<MonitorWindow>(settings.get());
        w->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
        QTest::qWait(200);  // the window system's last word on its place
        return w;
    }

    QTemporaryDir dir;
    std::unique_ptr<QSettings> settings;
};

}  // namespace

class MonitorScreenIn : public MonitorScreen, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override
    {
        MonitorScreen::SetUp();
        monitor::installTranslations(QLocale(QString::fromLatin1(GetParam())));
    }
    void TearDown() override { monitor::installTranslations(QLocale(QStringLiteral("en_US"))); }
};

TEST_P(MonitorScreenIn, OpensWithinTheScreenAndConnectIsReached)
{
    const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
    SCOPED_TRACE(described(room).toStdString());
    SocatPair cable;
    ASSERT_TRUE(cable.isReady()) << qPrintable(cable.error());
    {
        auto w = show();
        saveScreen("first-start", GetParam());
        EXPECT_EQ(faultsOf(*w), QStringList());

        // Connected and reading: the longest texts of the state line and the status bar.
        FarEnd scale(cable.a());
        QLineEdit* edit = w->findChild<QComboBox*>(QStringLiteral("portCombo"))->lineEdit();
        QTest::mouseClick(edit, Qt::LeftButton, {}, edit->rect().center());
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, cable.b());
        auto* connect = w->findChild<QPushButton*>(QStringLiteral("connectButton"));
        QTest::mouseClick(connect, Qt::LeftButton, {}, connect->rect().center());
        ASSERT_TRUE(waitFor([&] { return w->linkState() == LinkState::Open; }));
        ASSERT_TRUE(scale.write(kNetMinus1500 + kNetMinus1500));
        ASSERT_TRUE(waitFor([&] { return w->frames()->rowCount() == 2; }));
        saveScreen("connected", GetParam());
        EXPECT_EQ(faultsOf(*w), QStringList());
        // As large as the screen, from a larger one before.
        w->resize(2400, 1600);
        w->move(900, 600);
    }
    auto again = show();
    saveScreen("remembered-larger", GetParam());
    EXPECT_EQ(faultsOf(*again), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Languages, MonitorScreenIn, ::testing::Values("en_US", "pt_BR"));

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
