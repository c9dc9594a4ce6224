// Takes the field guide's pictures of the monitor, each state a person meets, on a virtual cable with a
// scale that weighs loads put on and taken off:
//   monitor_pictures OUTPUT_FOLDER      (docs/take_monitor_pictures.sh runs it under xvfb-run)
// Writes monitor-live.png, monitor-bad-frames.png, monitor-stale.png, monitor-reconnecting.png,
// monitor-failed.png, monitor-pt-br.png, monitor-overload.png, monitor-net.png,
// monitor-checksum-wrong.png and monitor-playback.png.
#include "curve_view.h"
#include "far_end.h"
#include "frame_builder.h"
#include "monitor_translations.h"
#include "monitor_window.h"
#include "socat_pair.h"
#include "wait_for.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <cstdio>
#include <functional>

namespace {

bool save(QWidget* window, const QDir& folder, const char* name)
{
    QTest::qWait(300);  // the next repaint of the curve
    const QString path = folder.filePath(QString::fromLatin1(name));
    if (!window->grab().save(path)) {
        std::fprintf(stderr, "monitor_pictures: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

void click(QWidget* w)
{
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

void typePort(QWidget* window, const QString& port)
{
    QLineEdit* edit = window->findChild<QComboBox*>(QStringLiteral("portCombo"))->lineEdit();
    click(edit);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, port);
}

struct Step {
    double at, to;  // from this second on, this load (kg); a load of -1 is more than the scale takes
};

// A weighing: loads put on and taken off, the scale in motion while each settles. Kilograms.
double load(const std::vector<Step>& steps, double t, bool& motion, bool& overload)
{
    double w = 0;
    motion = overload = false;
    for (const Step& s : steps) {
        if (t < s.at)
            break;
        overload = s.to < 0;
        if (overload)
            continue;
        const double since = t - s.at;
        if (since < 1.2) {
            motion = true;
            const double settled = s.to;
            w = settled + (w - settled) * std::exp(-4 * since) * std::cos(9 * since);
            return w;
        }
        w = s.to;
    }
    return w;
}

const std::vector<Step> kLoads = {{2, 12.5}, {8, 20.35}, {13, 0}, {16, 15.42}};
// A pallet weighed net of its 2.50 kg tare (tared from the window), then a load beyond the scale's
// capacity.
const std::vector<Step> kNetLoads = {{0.5, 8.2}, {4, 14.75}, {7, -1}};

// Sends a weighing for `seconds` at 25 frames a second, the standard dialect with checksum,
// one frame in badEvery with a wrong checksum (none for 0).
void weigh(FarEnd& scale, double seconds, const std::vector<Step>& steps, int badEvery = 40, const char* tare = "000000")
{
    QElapsedTimer clock;
    clock.start();
    int n = 0;
    while (clock.elapsed() < seconds * 1000) {
        const double t = static_cast<double>(clock.elapsed()) / 1000;
        p03::FrameChoices c;
        bool motion = false, overload = false;
        const double kg = load(steps, t, motion, overload);
        c.display = 3;  // x 0.01
        // The digits carry no sign: an overshoot below zero is a status bit.
        c.negative = kg < 0;
        // An indicator in overload sends nines where the weight would be.
        c.weight = overload ? std::string("999999")
                            : QStringLiteral("%1").arg(std::labs(std::lround(kg * 100)), 6, 10, QLatin1Char('0')).toStdString();
        c.motion = motion;
        c.overload = overload;
        c.net = std::string(tare) != "000000";
        c.tare = tare;
        c.checksum = true;
        std::string frame = p03::buildFrame(c, p03::Dialect::Standard);
        if (badEvery > 0 && ++n % badEvery == 0)
            frame.back() = static_cast<char>(frame.back() ^ 0x15);
        scale.write(frame);
        QTest::qWait(40);
    }
}

// Waits for the window to reach state; a picture of another state would be a wrong picture.
bool reach(monitor::MonitorWindow& window, monitor::LinkState state, const char* what)
{
    if (waitFor([&] { return window.linkState() == state; }, 10000))
        return true;
    std::fprintf(stderr, "monitor_pictures: the window never got %s\n", what);
    return false;
}

}  // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: monitor_pictures OUTPUT_FOLDER\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    monitor::installTranslations(QLocale(QStringLiteral("en_US")));
    QTemporaryDir dir;
    QSettings settings(dir.filePath(QStringLiteral("monitor.ini")), QSettings::IniFormat);
    SocatPair cable;
    if (!cable.isReady()) {
        std::fprintf(stderr, "monitor_pictures: %s\n", qPrintable(cable.error()));
        return 1;
    }
    monitor::MonitorWindow window(&settings);
    window.resize(1280, 800);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    window.curve()->setSpanSeconds(30);

    // A device that is not there.
    typePort(&window, QStringLiteral("/dev/ttyUSB7"));
    click(window.findChild<QPushButton*>(QStringLiteral("connectButton")));
    if (!reach(window, monitor::LinkState::Failed, "to say the device is not there"))
        return 1;
    bool ok = save(&window, folder, "monitor-failed.png");

    // The scale on the cable, read in the dialect found by itself.
    FarEnd scale(cable.a());
    typePort(&window, cable.b());
    click(window.findChild<QPushButton*>(QStringLiteral("connectButton")));
    if (!reach(window, monitor::LinkState::Open, "the cable open"))
        return 1;
    weigh(scale, 22, kLoads);
    ok = ok && save(&window, folder, "monitor-live.png");

    auto* badOnly = window.findChild<QCheckBox*>(QStringLiteral("badOnlyCheck"));
    click(badOnly);
    ok = ok && save(&window, folder, "monitor-bad-frames.png");
    click(badOnly);

    // The scale stops talking: greyed after a second, warned about after three.
    QTest::qWait(3600);
    ok = ok && save(&window, folder, "monitor-stale.png");

    // The cable is pulled.
    cable.stop();
    if (!reach(window, monitor::LinkState::Reconnecting, "to wait for the pulled cable"))
        return 1;
    ok = ok && save(&window, folder, "monitor-reconnecting.png");

    // Back, and the same weighing in Brazilian Portuguese.
    cable.start();
    if (!reach(window, monitor::LinkState::Open, "the cable back"))
        return 1;
    FarEnd again(cable.a());
    monitor::installTranslations(QLocale(QStringLiteral("pt_BR")));
    QLocale::setDefault(QLocale(QStringLiteral("pt_BR")));
    weigh(again, 8, kLoads);
    ok = ok && save(&window, folder, "monitor-pt-br.png");

    // Back in English: a pallet weighed net, recorded, and the scale taken beyond its capacity.
    monitor::installTranslations(QLocale(QStringLiteral("en_US")));
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    const QString capturePath = dir.filePath(QStringLiteral("pallet.cap"));
    window.setFileChooser([&](monitor::MonitorWindow::FileQuestion, const QString&) { return capturePath; });
    // The keys go to the window that has the keyboard, as a person's do.
    window.activateWindow();
    if (!QTest::qWaitForWindowActive(&window))
        return 1;
    // The empty pallet on the scale, tared from the window (F5): the indicator answers with net frames.
    weigh(again, 1.5, {{-2, 2.5}}, 0);
    again.forget();
    QTest::keyClick(&window, Qt::Key_F5);  // Tare
    if (again.readAtLeast(3) != "T\r\n") {
        std::fprintf(stderr, "monitor_pictures: the tare never reached the scale\n");
        return 1;
    }
    QTest::keyClick(&window, Qt::Key_R, Qt::ControlModifier);  // Record
    weigh(again, 6.5, kNetLoads, 0, "000250");
    auto* result = window.findChild<QLabel*>(QStringLiteral("commandResult"));
    if (!result->text().endsWith(QLatin1String("Tare taken: 2.50 kg"))) {
        std::fprintf(stderr, "monitor_pictures: the tare was not said: %s\n", qPrintable(result->text()));
        return 1;
    }
    ok = ok && save(&window, folder, "monitor-net.png");
    weigh(again, 3, {{-2, 14.75}, {0.5, -1}}, 0, "000250");
    ok = ok && save(&window, folder, "monitor-overload.png");
    // Settled again, and a frame whose checksum is wrong is the last one read.
    weigh(again, 2, {{-2, 14.75}}, 0, "000250");
    p03::FrameChoices wrong;
    wrong.weight = "001475";
    wrong.net = true;
    wrong.tare = "000250";
    wrong.checksum = true;
    std::string frame = p03::buildFrame(wrong, p03::Dialect::Standard);
    frame.back() = static_cast<char>(frame.back() ^ 0x15);
    again.write(frame);
    QTest::qWait(100);
    ok = ok && save(&window, folder, "monitor-checksum-wrong.png");
    QTest::keyClick(&window, Qt::Key_R, Qt::ControlModifier);  // and stop

    // The recording played back as fast as it goes, to its end.
    click(window.findChild<QPushButton*>(QStringLiteral("connectButton")));  // Disconnect
    if (!reach(window, monitor::LinkState::Closed, "the cable closed"))
        return 1;
    window.findChild<QMenu*>(QStringLiteral("speedMenu"))->actions().at(2)->trigger();
    QTest::keyClick(&window, Qt::Key_O, Qt::ControlModifier);  // Open capture
    auto* state = window.findChild<QLabel*>(QStringLiteral("stateLabel"));
    if (!waitFor([&] { return state->text().startsWith(QLatin1String("Played")); }, 20000)) {
        std::fprintf(stderr, "monitor_pictures: the capture never played to its end: %s\n", qPrintable(state->text()));
        return 1;
    }
    ok = ok && save(&window, folder, "monitor-playback.png");
    return ok ? 0 : 1;
}
