// The monitor window, built for real (offscreen) and driven with mouse clicks and keys: one end of
// a socat pty pair (or a local TCP server) is the scale, the window reads the other end.
#include "capture_format.h"
#include "curve_view.h"
#include "far_end.h"
#include "frame_builder.h"
#include "frame_table_model.h"
#include "line_reader.h"
#include "monitor_arguments.h"
#include "monitor_translations.h"
#include "monitor_window.h"
#include "socat_pair.h"
#include "wait_for.h"
#include "weight_panel.h"
#include "worked_frame.h"

#include <qcustomplot.h>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTableView>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

using monitor::LinkState;
using monitor::MonitorWindow;

namespace {


template <typename T>
T* child(QWidget* window, const char* name)
{
    T* found = window->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

void click(QWidget* w)
{
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

// Opens the combo box's list with a click and clicks the item.
void choose(QComboBox* combo, int index)
{
    click(combo);
    QAbstractItemView* view = combo->view();
    ASSERT_TRUE(waitFor([&] { return view->isVisible(); }));
    // A release that follows the opening press too closely is taken as part of that press.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    const QModelIndex item = combo->model()->index(index, 0);
    view->scrollTo(item);
    // The item's rectangle may be wider than a narrow list shows.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      view->visualRect(item).intersected(view->viewport()->rect()).center());
    waitFor([&] { return !view->isVisible(); }, 1000);
    ASSERT_EQ(combo->currentIndex(), index);
}

// Types into the port's field as a person does: a click in it, select all, the text.
void typePort(MonitorWindow& w, const QString& port)
{
    QLineEdit* edit = child<QComboBox>(&w, "portCombo")->lineEdit();
    click(edit);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, port);
}

QString weightShown(MonitorWindow& w)
{
    return child<QLabel>(&w, "weightDisplay")->text();
}

QTableView* table(MonitorWindow& w)
{
    return child<QTableView>(&w, "frameTable");
}

QString cell(MonitorWindow& w, int row, int column)
{
    QAbstractItemModel* m = table(w)->model();
    return m->index(row, column).data().toString();
}

// A window with its own settings file, reading one end of a fresh virtual cable.
class MonitorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(cable.isReady()) << qPrintable(cable.error());
        settings = std::make_unique<QSettings>(dir.filePath(QStringLiteral("monitor.ini")), QSettings::IniFormat);
        window = std::make_unique<MonitorWindow>(settings.get());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        scale = std::make_unique<FarEnd>(cable.a());
        ASSERT_TRUE(scale->isOpen());
    }
    void TearDown() override
    {
        window.reset();
        scale.reset();
    }

    // Chooses the dialect (0 auto, 1 classic, 2 standard), types the port and clicks "Connect".
    void connectTo(const QString& port, int dialect = 0)
    {
        choose(child<QComboBox>(window.get(), "dialectCombo"), dialect);
        typePort(*window, port);
        click(child<QPushButton>(window.get(), "connectButton"));
        ASSERT_TRUE(waitFor([&] { return window->linkState() == LinkState::Open; }))
            << qPrintable(child<QLabel>(window.get(), "stateLabel")->text());
    }
    void send(const std::string& bytes) { ASSERT_TRUE(scale->write(bytes)); }
    bool framesShown(int n)
    {
        return waitFor([&] { return table(*window)->model()->rowCount() >= n; });
    }

    SocatPair cable;
    QTemporaryDir dir;
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<MonitorWindow> window;
    std::unique_ptr<FarEnd> scale;
};

}  // namespace

void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

TEST_F(MonitorTest, BothDialectsShownRight)
{
    const struct {
        const char* name;
        int dialect;  // the combo's row
        std::string frame;
        const char* weight;
        const char* stable;
        const char* net;
        const char* checksum;
        const char* status;  // in the status bar
    } cases[] = {
        {"auto, documented net -1.500 kg in motion", 0, kNetMinus1500, "-1.500 kg", "Motion", "Net", "Checksum OK",
         "Dialect: standard (auto: the first frame that showed it: its fixed bits are standard's and its standard "
         "checksum holds)"},
        {"auto, Pondrel's frame", 0, kWorkedFrameWithChecksum, "12.34", "Stable", "Net", "Checksum OK",
         "Dialect: classic (auto: the first frame that showed it: its fixed bits are classic's and its classic "
         "checksum holds)"},
        {"standard chosen, documented gross 12.34 kg", 2, kGross1234, "12.34 kg", "Stable", "Gross", "Checksum OK",
         "Dialect: standard"},
        {"classic chosen, Pondrel's frame without checksum", 1, kWorkedFrame + kWorkedFrame, "12.34", "Stable", "Net",
         "No checksum", "Dialect: classic"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        connectTo(cable.b(), c.dialect);
        send(c.frame);
        ASSERT_TRUE(waitFor([&] { return weightShown(*window) == QLatin1String(c.weight); })) << qPrintable(weightShown(*window));
        EXPECT_EQ(child<QLabel>(window.get(), "weightDisplay")->accessibleName(), QStringLiteral("Weight: ") + c.weight);
        EXPECT_EQ(child<QLabel>(window.get(), "stableIndicator")->text(), QLatin1String(c.stable));
        EXPECT_EQ(child<QLabel>(window.get(), "netIndicator")->text(), QLatin1String(c.net));
        EXPECT_EQ(child<QLabel>(window.get(), "checksumIndicator")->text(), QLatin1String(c.checksum));
        EXPECT_EQ(child<QLabel>(window.get(), "dialectStatus")->text(), QLatin1String(c.status));
        click(child<QPushButton>(window.get(), "connectButton"));  // Disconnect
        ASSERT_TRUE(waitFor([&] { return window->linkState() == LinkState::Closed; }));
    }
}

TEST_F(MonitorTest, TheTableHoldsEveryFrameWithItsBytes)
{
    connectTo(cable.b());
    std::string wrongChecksum = kNetMinus1500;
    wrongChecksum.back() = '\x79';
    send(kNetMinus1500);
    send(wrongChecksum);
    send("\x02\x2c\x30\x20" "0012x4" "000000" "\r" + std::string(1, '\x02') + "\x2c");  // a letter in the weight
    send(kGross1234.substr(2));  // completes a frame whose STX and SWA came before
    ASSERT_TRUE(framesShown(4));
    const struct {
        const char* value;
        const char* checksum;
        const char* hex;
        const char* text;
    } rows[] = {
        {"-1.500 kg", "OK", "02 2d 3b 20 30 30 31 35 30 30 30 30 32 30 30 30 0d 21", "<STX>-; 001500002000<CR>!"},
        {"-1.500 kg", "wrong", "02 2d 3b 20 30 30 31 35 30 30 30 30 32 30 30 30 0d 79", "<STX>-; 001500002000<CR>y"},
        {"'0012x4' is not a valid floating point value", "unreadable",
         "02 2c 30 20 30 30 31 32 78 34 30 30 30 30 30 30 0d", "<STX>,0 0012x4000000<CR>"},
        {"12.34 kg", "OK", "02 2c 30 20 30 30 31 32 33 34 30 30 30 30 30 30 0d 2b", "<STX>,0 001234000000<CR>+"},
    };
    ASSERT_EQ(table(*window)->model()->rowCount(), 4);
    for (int r = 0; r < 4; ++r) {
        SCOPED_TRACE(r);
        EXPECT_EQ(cell(*window, r, monitor::FrameTableModel::ValueColumn), QString::fromUtf8(rows[r].value));
        EXPECT_EQ(cell(*window, r, monitor::FrameTableModel::ChecksumColumn), QLatin1String(rows[r].checksum));
        EXPECT_EQ(cell(*window, r, monitor::FrameTableModel::HexColumn), QLatin1String(rows[r].hex));
        EXPECT_EQ(cell(*window, r, monitor::FrameTableModel::TextColumn), QLatin1String(rows[r].text));
    }
    // Bad frames only: the wrong checksum and the unreadable weight.
    click(child<QCheckBox>(window.get(), "badOnlyCheck"));
    ASSERT_EQ(table(*window)->model()->rowCount(), 2);
    EXPECT_EQ(cell(*window, 0, monitor::FrameTableModel::ChecksumColumn), QStringLiteral("wrong"));
    EXPECT_EQ(cell(*window, 1, monitor::FrameTableModel::ChecksumColumn), QStringLiteral("unreadable"));
    // A click on a row and the copy button: the names of the columns and the row, tab-separated.
    QTableView* view = table(*window);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(0, 1)).center());
    click(child<QPushButton>(window.get(), "copyButton"));
    const QStringList copied = QApplication::clipboard()->text().split(QLatin1Char('\n'));
    ASSERT_EQ(copied.size(), 3);  // the keys, the row, and the end of its line
    const QStringList keys = copied[0].split(QLatin1Char('\t'));
    const QStringList fields = copied[1].split(QLatin1Char('\t'));
    ASSERT_EQ(keys.size(), fields.size());
    EXPECT_EQ(fields[keys.indexOf(QLatin1String("hex"))], QLatin1String(rows[1].hex));
    click(child<QCheckBox>(window.get(), "badOnlyCheck"));
    EXPECT_EQ(table(*window)->model()->rowCount(), 4);
    EXPECT_EQ(window->frames()->totalBad(), 2);

    // Exported as CSV, the rows shown, RFC 4180 quoting for the message with its comma-free quotes.
    const QString csvPath = dir.filePath(QStringLiteral("frames.csv"));
    window->setFileChooser([&](MonitorWindow::FileQuestion q, const QString&) {
        return q == MonitorWindow::FileQuestion::ExportCsv ? csvPath : QString();
    });
    click(child<QPushButton>(window.get(), "exportButton"));
    QFile csv(csvPath);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = csv.readAll().split('\n');
    ASSERT_EQ(lines.size(), 6);  // header, four rows, and the end of the last line
    EXPECT_EQ(lines[0], "time,recorded_time,value,unit,tare,net,stable,motion,overload,zero_not_captured,auto_zero,"
                        "print,expanded,checksum_ok,error,hex,text\r");
    EXPECT_TRUE(lines[1].endsWith(",,-1.500,kg,2.000,true,false,true,false,false,false,false,false,true,,"
                                  "02 2d 3b 20 30 30 31 35 30 30 30 30 32 30 30 30 0d 21,<STX>-; 001500002000<CR>!\r"))
        << lines[1].constData();
    // Of the unreadable frame nothing is known but its message and its bytes.
    EXPECT_TRUE(lines[3].contains(",,,,,,,,,,,,,,'0012x4' is not a valid floating point value,02 2c 30")) << lines[3].constData();
}

TEST_F(MonitorTest, TheCurveHoldsThePoints)
{
    connectTo(cable.b(), 2);
    monitor::CurveView* curve = window->curve();
    // A load put on in steps, the first ones in motion, then a moment's pause (wider than a pixel
    // column of the minute shown) before the scale settles.
    for (int i = 1; i <= 40; ++i) {
        if (i == 11)
            QTest::qWait(400);
        p03::FrameChoices c;
        c.weight = QStringLiteral("%1").arg(i * 25, 6, 10, QLatin1Char('0')).toStdString();
        c.display = 1;  // x 1
        c.motion = i <= 10;
        c.checksum = true;
        send(p03::buildFrame(c, p03::Dialect::Standard));
        QTest::qWait(15);
    }
    ASSERT_TRUE(framesShown(40));
    EXPECT_EQ(curve->history().rawCount(), 40u);
    const int before = curve->repaints();
    ASSERT_TRUE(waitFor([&] { return curve->repaints() > before + 1; }));
    QCPGraph* line = curve->weightGraph();
    QCPGraph* motion = curve->motionGraph();
    ASSERT_GT(line->dataCount(), 0);
    double lo = 1e9, hi = -1e9, motionHi = -1e9;
    for (auto it = line->data()->constBegin(); it != line->data()->constEnd(); ++it) {
        lo = std::min(lo, it->value);
        hi = std::max(hi, it->value);
    }
    for (auto it = motion->data()->constBegin(); it != motion->data()->constEnd(); ++it) {
        if (!std::isnan(it->value))
            motionHi = std::max(motionHi, it->value);
    }
    EXPECT_EQ(lo, 25);
    EXPECT_EQ(hi, 1000);
    EXPECT_EQ(motionHi, 250);  // motion drawn over the first ten only
    // No more points than two a pixel column, however many readings: a thousand frames at once.
    std::string burst;
    for (int i = 0; i < 1000; ++i)
        burst += kGross1234;
    send(burst);
    ASSERT_TRUE(framesShown(1040));
    EXPECT_EQ(curve->history().rawCount(), 1040u);
    const int drawn = curve->repaints();
    ASSERT_TRUE(waitFor([&] { return curve->repaints() > drawn + 1; }));
    EXPECT_LE(line->dataCount(), 2 * curve->plot()->axisRect()->width() + 2);

    // Paused: the time shown stays where it is while frames go on; resumed, it follows again.
    click(child<QPushButton>(window.get(), "pauseButton"));
    ASSERT_TRUE(curve->isPaused());
    const QCPRange frozen = curve->plot()->xAxis->range();
    send(kGross1234);
    ASSERT_TRUE(framesShown(1041));
    QTest::qWait(3 * monitor::CurveView::kRepaintMs);
    EXPECT_EQ(curve->plot()->xAxis->range(), frozen);
    click(child<QPushButton>(window.get(), "pauseButton"));
    ASSERT_TRUE(waitFor([&] { return curve->plot()->xAxis->range().upper > frozen.upper; }));

    // Another span from its list: 10 s.
    choose(child<QComboBox>(window.get(), "spanCombo"), 0);
    EXPECT_EQ(curve->spanSeconds(), 10);
    ASSERT_TRUE(waitFor([&] { return std::abs(curve->plot()->xAxis->range().size() - 10) < 1e-6; }));
}

TEST_F(MonitorTest, UnpluggedAndBackItReconnects)
{
    connectTo(cable.b());
    send(kGross1234);
    ASSERT_TRUE(framesShown(1));
    QLabel* state = child<QLabel>(window.get(), "stateLabel");
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        scale.reset();
        cable.stop();  // the cable is pulled
        ASSERT_TRUE(waitFor([&] { return window->linkState() == LinkState::Reconnecting; }));
        EXPECT_TRUE(state->text().contains(QLatin1String("Waiting for it to come back"))) << qPrintable(state->text());
        ASSERT_TRUE(cable.start());  // and plugged back, the same links
        ASSERT_TRUE(waitFor([&] { return window->linkState() == LinkState::Open; }));
        EXPECT_EQ(window->linkStatus().reconnects, round);
        EXPECT_TRUE(state->text().contains(QStringLiteral("reconnected %1 time").arg(round))) << qPrintable(state->text());
        scale = std::make_unique<FarEnd>(cable.a());
        send(kNetMinus1500);
        ASSERT_TRUE(framesShown(1 + round));
        EXPECT_EQ(weightShown(*window), QStringLiteral("-1.500 kg"));
    }
    EXPECT_EQ(child<QPushButton>(window.get(), "connectButton")->text(), QStringLiteral("Dis&connect"));
}

TEST_F(MonitorTest, NoFrameForAWhileGreysTheWeightAndWarns)
{
    connectTo(cable.b());
    send(kGross1234);
    ASSERT_TRUE(framesShown(1));
    EXPECT_FALSE(window->weightPanel()->isStale());
    QLabel* stale = child<QLabel>(window.get(), "staleLabel");
    EXPECT_FALSE(stale->isVisible());
    ASSERT_TRUE(waitFor([&] { return window->weightPanel()->isStale(); }));
    EXPECT_FALSE(stale->isVisible());  // greyed after a second, warned about later
    ASSERT_TRUE(waitFor([&] { return stale->isVisible(); }));
    EXPECT_TRUE(stale->text().startsWith(QLatin1String("No frame for "))) << qPrintable(stale->text());
    send(kGross1234);
    ASSERT_TRUE(waitFor([&] { return !stale->isVisible() && !window->weightPanel()->isStale(); }));
}

TEST_F(MonitorTest, ReadsATcpSource)
{
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    connectTo(QStringLiteral("tcp://127.0.0.1:%1").arg(server.serverPort()));
    ASSERT_TRUE(waitFor([&] { return server.hasPendingConnections(); }));
    std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());
    // A frame cut across two segments.
    peer->write(kNetMinus1500.substr(0, 7).c_str(), 7);
    peer->flush();
    QTest::qWait(30);
    peer->write(kNetMinus1500.substr(7).c_str(), 11);
    ASSERT_TRUE(framesShown(1));
    EXPECT_EQ(weightShown(*window), QStringLiteral("-1.500 kg"));
    // The server goes: the window waits for it and says so.
    peer->abort();
    ASSERT_TRUE(waitFor([&] { return window->linkState() == LinkState::Reconnecting; }));
}

TEST_F(MonitorTest, RecordsACaptureAndPlaysItBack)
{
    const QString path = dir.filePath(QStringLiteral("scale.cap"));
    window->setFileChooser([&](MonitorWindow::FileQuestion, const QString&) { return path; });
    connectTo(cable.b());
    QTest::keyClick(window.get(), Qt::Key_R, Qt::ControlModifier);  // Record
    ASSERT_TRUE(waitFor([&] { return child<QLabel>(window.get(), "stateLabel")->text().contains(QLatin1String("Recording")); }));
    send(kGross1234);
    QTest::qWait(200);
    send(kNetMinus1500);
    ASSERT_TRUE(framesShown(2));
    QTest::keyClick(window.get(), Qt::Key_R, Qt::ControlModifier);  // and stop
    ASSERT_TRUE(waitFor([&] { return !child<QLabel>(window.get(), "stateLabel")->text().contains(QLatin1String("Recording")); }));

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    p03::CaptureReader reader;
    std::string carried;
    std::vector<std::uint64_t> times;
    ASSERT_TRUE(reader.take(bytes.toStdString(), [&](std::uint64_t t, std::string_view b) {
        carried += b;
        times.push_back(t);
    }));
    EXPECT_EQ(carried, kGross1234 + kNetMinus1500);
    ASSERT_GE(times.size(), 2u);
    EXPECT_GE(times.back() - times.front(), 150000u);  // the pause between the frames is kept

    click(child<QPushButton>(window.get(), "connectButton"));  // Disconnect
    ASSERT_TRUE(waitFor([&] { return window->linkState() == LinkState::Closed; }));
    QTest::keyClick(window.get(), Qt::Key_O, Qt::ControlModifier);  // Open capture
    ASSERT_TRUE(framesShown(4));
    EXPECT_EQ(cell(*window, 3, monitor::FrameTableModel::ValueColumn), QStringLiteral("-1.500 kg"));
    ASSERT_TRUE(waitFor([&] { return window->linkState() == LinkState::Closed; }));
}

TEST_F(MonitorTest, TheLastChoicesAreRemembered)
{
    choose(child<QComboBox>(window.get(), "baudCombo"), 3);  // 9600
    choose(child<QComboBox>(window.get(), "lineCombo"), 4);  // 7E1
    connectTo(cable.b(), 2);
    window.reset();
    window = std::make_unique<MonitorWindow>(settings.get());
    EXPECT_EQ(window->port(), cable.b());
    const monitor::SourceSettings s = window->sourceSettings();
    EXPECT_EQ(s.line.baudRate, 9600);
    EXPECT_EQ(s.line.framingName(), "7E1");
    EXPECT_EQ(s.dialect, monitor::DialectChoice::Standard);
}

TEST(MonitorLanguage, TheWindowSpeaksTheUsersLanguage)
{
    QTemporaryDir dir;
    QSettings settings(dir.filePath(QStringLiteral("monitor.ini")), QSettings::IniFormat);
    ASSERT_TRUE(monitor::installTranslations(QLocale(QStringLiteral("pt_BR"))));
    {
        MonitorWindow w(&settings);
        EXPECT_EQ(child<QPushButton>(&w, "connectButton")->text(), QStringLiteral("&Conectar"));
        EXPECT_EQ(w.windowTitle(), QStringLiteral("Monitor P03"));
        EXPECT_EQ(child<QLabel>(&w, "stateLabel")->text(), QStringLiteral("Não conectado."));
    }
    ASSERT_TRUE(monitor::installTranslations(QLocale(QStringLiteral("en_US"))));
    MonitorWindow w(&settings);
    EXPECT_EQ(child<QPushButton>(&w, "connectButton")->text(), QStringLiteral("&Connect"));
}

TEST(MonitorLanguage, TheProgramFollowsLang)
{
    const struct {
        const char* lang;
        const char* helpLine;
    } cases[] = {
        {"pt_BR.UTF-8", "Mostra esta ajuda."},
        {"en_US.UTF-8", "Shows this help."},
        {"de_DE.UTF-8", "Shows this help."},  // a language the program does not have: English
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lang);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("LC_ALL"));
        env.remove(QStringLiteral("LC_MESSAGES"));
        env.remove(QStringLiteral("LANGUAGE"));
        env.insert(QStringLiteral("LANG"), QString::fromLatin1(c.lang));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(MONITOR_EXE), {QStringLiteral("--help")});
        ASSERT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 0);
        EXPECT_TRUE(QString::fromUtf8(p.readAllStandardOutput()).contains(QString::fromUtf8(c.helpLine)));
    }
}

TEST(MonitorFrames, TheTableKeepsItsBoundAndCountsEveryFrame)
{
    monitor::FrameTableModel model;
    monitor::FrameRow good;
    good.reading.weight = p03::Decimal{1234, 2};
    monitor::FrameRow bad = good;
    bad.reading.checksumOk = false;
    QVector<monitor::FrameRow> batch(999, good);
    batch << bad;
    for (int i = 0; i < 100; ++i)
        model.append(batch);
    EXPECT_EQ(model.rowCount(), monitor::FrameTableModel::kMaxFrames);
    model.append({bad});
    // Full: the oldest tenth went, the newest stayed.
    EXPECT_EQ(model.rowCount(), monitor::FrameTableModel::kMaxFrames * 9 / 10);
    EXPECT_TRUE(model.frame(model.rowCount() - 1).bad());
    EXPECT_TRUE(model.frame(model.rowCount() - 2).bad());
    EXPECT_FALSE(model.frame(model.rowCount() - 3).bad());
    EXPECT_EQ(model.totalFrames(), 100001);
    EXPECT_EQ(model.totalBad(), 101);
    // A batch larger than the whole table keeps its newest frames.
    model.append(QVector<monitor::FrameRow>(monitor::FrameTableModel::kMaxFrames + 5, bad));
    EXPECT_LE(model.rowCount(), monitor::FrameTableModel::kMaxFrames);
    EXPECT_GE(model.rowCount(), monitor::FrameTableModel::kMaxFrames * 9 / 10);
}

namespace {

// A file played by a reader on the test's own thread, and what it handed to the window.
struct Played {
    QVector<monitor::FrameRow> frames;
    QVector<monitor::RawChunk> chunks;
    std::optional<bool> playingRaw;  // as the status said while it played
    bool finished = false;
    monitor::PlaybackEnd end;
    std::vector<qint64> arrivedMs;  // when each frame reached the test, from the start of the playing
    qint64 tookMs = 0;              // from the start to the end
};

Played play(const QByteArray& file, monitor::DialectChoice dialect, const p03::LineSettings& line = {},
            monitor::PlaySpeed speed = monitor::PlaySpeed::Recorded)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("played"));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(file) == file.size());
    f.close();
    monitor::registerMonitorTypes();
    monitor::LineReader reader;
    Played p;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&reader, &monitor::LineReader::framesRead, [&](const QVector<monitor::FrameRow>& r) {
        p.frames << r;
        p.arrivedMs.insert(p.arrivedMs.end(), static_cast<std::size_t>(r.size()), clock.elapsed());
    });
    QObject::connect(&reader, &monitor::LineReader::rawRead, [&](const QVector<monitor::RawChunk>& r) { p.chunks << r; });
    QObject::connect(&reader, &monitor::LineReader::statusChanged, [&](const monitor::LinkStatus& s) {
        if (s.state == monitor::LinkState::Playing)
            p.playingRaw = s.playingRaw;
    });
    QObject::connect(&reader, &monitor::LineReader::playbackFinished, [&](const monitor::PlaybackEnd& end) {
        p.end = end;
        p.finished = true;
        p.tookMs = clock.elapsed();
    });
    reader.setSpeed(speed);
    reader.play(path, dialect, line);
    EXPECT_TRUE(waitFor([&] { return p.finished; }, 20000));
    return p;
}

QByteArray capture(const std::vector<std::pair<std::uint64_t, std::string>>& records)
{
    std::string out = p03::captureHeader();
    for (const auto& [micros, bytes] : records)
        p03::appendCaptureRecord(out, micros, bytes);
    return QByteArray::fromStdString(out);
}

}  // namespace

TEST(MonitorPlayback, ACaptureWhoseTimesGoBackPlaysToItsEndEachPartAtItsPace)
{
    // Two captures joined: the second starts again from 0, and its second delivery comes 300 ms
    // after its first, not at once for being earlier than the first capture's.
    const Played p = play(capture({{5000000, kGross1234}, {0, kNetMinus1500}, {300000, kGross1234}}),
                          monitor::DialectChoice::Standard);
    ASSERT_TRUE(p.finished);
    EXPECT_EQ(p.end.kind, monitor::PlaybackEnd::PlayedToEnd);
    ASSERT_EQ(p.frames.size(), 3);
    EXPECT_EQ(p.playingRaw, false);
    EXPECT_GE(p.arrivedMs[2] - p.arrivedMs[1], 250);
    EXPECT_EQ(*p.frames[2].recordedMicros, 300000);  // the recorded times, as they were
}

TEST(MonitorPlayback, RawBytesComeInSmallPiecesAtTheLinesPace)
{
    std::string bytes;
    for (int i = 0; i < 400; ++i)
        bytes += kGross1234;
    p03::LineSettings line;
    line.baudRate = 115200;
    const Played p = play(QByteArray::fromStdString(bytes), monitor::DialectChoice::Classic, line);
    ASSERT_TRUE(p.finished);
    QByteArray carried;
    for (const monitor::RawChunk& c : p.chunks) {
        EXPECT_LE(c.bytes.size(), monitor::LineReader::kRawPieceBytes);
        carried += c.bytes;
    }
    EXPECT_EQ(carried.toStdString(), bytes);
    EXPECT_GT(p.chunks.size(), 1);
    EXPECT_EQ(p.frames.size(), 400);
    EXPECT_EQ(p.playingRaw, true);  // the window says so: not at a recorded pace
    // Paced: it took about the line's time of the whole file, and each frame has its place in it.
    const qint64 lineMs = static_cast<qint64>(bytes.size()) * 1000 * line.bitsPerByte() / line.baudRate;
    EXPECT_GE(p.tookMs, lineMs * 8 / 10);
    EXPECT_NEAR(static_cast<double>(*p.frames.back().recordedMicros) / 1000, static_cast<double>(lineMs), 1.0);
}

TEST(MonitorPlayback, FramesHaveTheTimeOfTheirLastByte)
{
    // A frame that speaks neither dialect waits, held, until one that does decides: it keeps its
    // own time, a second before the decision's.
    std::string neither = kGross1234;
    neither[3] = '\x00';
    const Played p = play(capture({{0, neither}, {1000000, kGross1234}}), monitor::DialectChoice::Auto);
    ASSERT_EQ(p.frames.size(), 2);
    EXPECT_EQ(*p.frames[1].recordedMicros - *p.frames[0].recordedMicros, 1000000);
    EXPECT_FALSE(p.frames[0].reading.time);  // no clock time: the playing's says nothing
}

TEST_F(MonitorTest, TheRawViewKeepsTheNewestLinesOfABigBatch)
{
    // 1000 lines of one chunk and 1501 of the next: the view keeps the newest, in their order.
    const QByteArray older(1000 * 24, 'a');
    const QByteArray newer = QByteArray(1500 * 24, 'b') + QByteArray("tail!");
    emit window->link()->reader()->rawRead({{0, older}, {0, newer}});
    const QStringList lines = child<QPlainTextEdit>(window.get(), "rawView")->toPlainText().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), MonitorWindow::kRawLines);
    EXPECT_TRUE(lines[0].endsWith(QString(24, QLatin1Char('a')))) << qPrintable(lines[0]);
    EXPECT_TRUE(lines[498].endsWith(QString(24, QLatin1Char('a'))));
    EXPECT_TRUE(lines[499].endsWith(QString(24, QLatin1Char('b'))));
    EXPECT_TRUE(lines.back().endsWith(QLatin1String("tail!"))) << qPrintable(lines.back());
}

namespace {

// The Alt+letter of every label, button and menu the window shows, with where it is.
std::multimap<QChar, QString> mnemonics(MonitorWindow& w)
{
    std::multimap<QChar, QString> found;
    const auto take = [&](const QString& text) {
        const qsizetype at = QString(text).replace(QLatin1String("&&"), QLatin1String("__")).indexOf(QLatin1Char('&'));
        if (at >= 0 && at + 1 < text.size())
            found.emplace(text.at(at + 1).toLower(), text);
    };
    for (QLabel* label : w.findChildren<QLabel*>())
        if (label->isVisible() && label->buddy())
            take(label->text());
    for (QAbstractButton* button : w.findChildren<QAbstractButton*>())
        if (button->isVisible())
            take(button->text());
    for (QAction* menu : w.menuBar()->actions())
        take(menu->text());
    return found;
}

}  // namespace

TEST(MonitorLanguage, EveryAltLetterOfTheWindowPressesOneThing)
{
    QTemporaryDir dir;
    QSettings settings(dir.filePath(QStringLiteral("monitor.ini")), QSettings::IniFormat);
    for (const char* language : {"en_US", "pt_BR"}) {
        SCOPED_TRACE(language);
        monitor::installTranslations(QLocale(QString::fromLatin1(language)));
        MonitorWindow w(&settings);
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        for (bool paused : {false, true}) {
            if (paused)
                click(child<QPushButton>(&w, "pauseButton"));
            const auto found = mnemonics(w);
            EXPECT_GE(found.size(), 10u);
            for (auto it = found.begin(); it != found.end(); ++it)
                EXPECT_EQ(found.count(it->first), 1u) << "Alt+" << QString(it->first).toStdString() << " in "
                                                      << it->second.toStdString();
        }
    }
    monitor::installTranslations(QLocale(QStringLiteral("en_US")));
}

TEST(MonitorArguments, QtsOwnOptionsAreLetThroughAndHelpAllAnswered)
{
    const struct {
        QStringList arguments;
        int exitCode;
    } cases[] = {
        {{QStringLiteral("-qmljsdebugger"), QStringLiteral("port:1234")}, -1},
        {{QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("-reverse")}, -1},
        {{QStringLiteral("--help-all")}, 0},
        {{QStringLiteral("--nonsense")}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        EXPECT_EQ(monitor::parseMonitorArguments(QStringList{QStringLiteral("p03-monitor")} + c.arguments).exitCode,
                  c.exitCode);
    }
}
