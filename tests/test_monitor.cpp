// The monitor window, built for real (offscreen) and driven with mouse clicks and keys: one end of
// a socat pty pair (or a local TCP server) is the scale, the window reads the other end.
#include "alibi_log.h"
#include "box_recorder.h"
#include "capture_format.h"
#include "curve_view.h"
#include "far_end.h"
#include "frame_builder.h"
#include "frame_table_model.h"
#include "line_reader.h"
#include "monitor_arguments.h"
#include "monitor_translations.h"
#include "monitor_window.h"
#include "message_box.h"
#include "socat_pair.h"
#include "wait_for.h"
#include "weight_history.h"
#include "weight_panel.h"
#include "worked_frame.h"

#include <qcustomplot.h>

#include <QAbstractButton>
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
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QSplitter>
#include <QTableView>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <QScopeGuard>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>

using monitor::LinkState;
using monitor::MonitorWindow;

namespace {


// Finds a widget by its object name at any depth. A wrong name or type is reported here, with the
// name, before the caller uses the null that is returned.
template <typename T>
T* child(QWidget* window, const char* name)
{
    T* found = window->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

void click(QWidget* w)
{
    // A real mouse event at the widget's centre, so the press goes through the same handling as a
    // user's and the widget has to be laid out on screen.
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

// Opens the combo box's list with a click, moves the mouse over it to the item, as a person
// does, and clicks it. (The list takes a release that comes within the double-click interval of
// its opening press, with the mouse still where it pressed, as part of that press.)
void choose(QComboBox* combo, int index)
{
    click(combo);
    QAbstractItemView* view = combo->view();
    ASSERT_TRUE(waitFor([&] { return view->isVisible(); }));
    const QModelIndex item = combo->model()->index(index, 0);
    view->scrollTo(item);
    QWidget* list = view->viewport();
    // The item's rectangle may be wider than a narrow list shows.
    const QPoint target = view->visualRect(item).intersected(list->rect()).center();
    for (const QPoint& on : {list->rect().topLeft(), list->rect().bottomRight(), target})
        QTest::mouseMove(list, on);
    QTest::mouseClick(list, Qt::LeftButton, {}, target);
    ASSERT_TRUE(waitFor([&] { return !view->isVisible(); }));
    ASSERT_EQ(combo->currentIndex(), index);
}

// Types into the port's field as a person does: a click in it, select all, the text.
void typePort(MonitorWindow& w, const QString& port)
{
    // The combo box has to be editable, otherwise it has no line edit. Selecting all first makes
    // the typed text replace a port remembered from earlier.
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
    // Asks the model the view shows, so with a filter on, row 0 is the first row visible and not
    // the first frame received.
    QAbstractItemModel* m = table(w)->model();
    return m->index(row, column).data().toString();
}

// A window with its own settings file, reading one end of a fresh virtual cable.
class MonitorTest : public ::testing::Test {
protected:
    // The cable has to exist before either end is opened, and the window must be exposed before it
    // can be clicked. The settings go to a file in a temporary folder, so the tests neither read
    // nor change those of the user.
    void SetUp() override
    {
        ASSERT_TRUE(cable.isReady()) << qPrintable(cable.error());
        settings = std::make_unique<QSettings>(dir.filePath(QStringLiteral("monitor.ini")), QSettings::IniFormat);
        window = std::make_unique<MonitorWindow>(settings.get());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // The test holds end a as the scale, while the window is later told to open end b.
        scale = std::make_unique<FarEnd>(cable.a());
        ASSERT_TRUE(scale->isOpen());
    }
    void TearDown() override
    {
        // The window goes first, while its settings, the cable and the scale are still there for
        // it to close against.
        window.reset();
        scale.reset();
    }

    // Chooses the dialect (0 auto, 1 classic, 2 standard), types the port and clicks "Connect".
    void connectTo(const QString& port, int dialect = 0)
    {
        choose(child<QComboBox>(window.get(), "dialectCombo"), dialect);
        typePort(*window, port);
        click(child<QPushButton>(window.get(), "connectButton"));
        // Opening is not immediate, so the click is followed by a wait. On failure the text of the
        // state label says why the port did not open.
        ASSERT_TRUE(waitFor([&] { return window->linkState() == LinkState::Open; }))
            << qPrintable(child<QLabel>(window.get(), "stateLabel")->text());
    }
    // This returns once the bytes are written, not once they are shown; a test that looks at the
    // window has to wait for them.
    void send(const std::string& bytes) { ASSERT_TRUE(scale->write(bytes)); }
    // Waits for at least n rows and gives false when the time runs out. A test that needs the
    // exact number has to check it afterwards.
    bool framesShown(int n)
    {
        return waitFor([&] { return table(*window)->model()->rowCount() >= n; });
    }

    SocatPair cable;
    QTemporaryDir dir;
    // Declared before the window, which keeps a plain pointer to it, so that it is destroyed after
    // the window.
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<MonitorWindow> window;
    std::unique_ptr<FarEnd> scale;
};

}  // namespace

// GoogleTest finds this by argument-dependent lookup, so it must stand in QString's own namespace,
// the global one, and outside the unnamed one. Failures then show text instead of raw bytes.
void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

void PrintTo(const QRect& r, std::ostream* os)
{
    *os << r.width() << 'x' << r.height() << " at " << r.x() << ',' << r.y();
}

TEST_F(MonitorTest, BothDialectsShownRight)
{
    // The same window takes the four frames in turn. The classic frame names no unit, so its
    // weight stands alone, and the documented net weight keeps its three decimals. In the last row
    // the frame is sent twice, so that an STX and not a checksum follows the first CR.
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
        // Neighbouring rows have different weights, so a text left over from the row before cannot
        // end this wait too early.
        ASSERT_TRUE(waitFor([&] { return weightShown(*window) == QLatin1String(c.weight); })) << qPrintable(weightShown(*window));
        EXPECT_EQ(child<QLabel>(window.get(), "weightDisplay")->accessibleName(), QStringLiteral("Weight: ") + c.weight);
        EXPECT_EQ(child<QLabel>(window.get(), "stableIndicator")->text(), QLatin1String(c.stable));
        EXPECT_EQ(child<QLabel>(window.get(), "netIndicator")->text(), QLatin1String(c.net));
        EXPECT_EQ(child<QLabel>(window.get(), "checksumIndicator")->text(), QLatin1String(c.checksum));
        EXPECT_EQ(child<QLabel>(window.get(), "dialectStatus")->text(), QLatin1String(c.status));
        click(child<QPushButton>(window.get(), "connectButton"));  // Disconnect
        // The same button connects and disconnects, so the next round may not click it before the
        // port is closed.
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
    // A load put on in steps, each frame read before the next is sent, the first ones in motion,
    // then the scale's pause (wider than a pixel column of the minute shown) before it settles.
    for (int i = 1; i <= 40; ++i) {
        if (i == 11)
            QTest::qWait(400);  // the scale is quiet: the time itself is what the curve shows
        p03::FrameChoices c;
        c.weight = QStringLiteral("%1").arg(i * 25, 6, 10, QLatin1Char('0')).toStdString();
        c.display = 1;  // x 1
        c.motion = i <= 10;
        c.checksum = true;
        send(p03::buildFrame(c, p03::Dialect::Standard));
        ASSERT_TRUE(waitFor([&] { return curve->history().rawCount() == static_cast<std::size_t>(i); }));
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
    const int pausing = curve->repaints();
    ASSERT_TRUE(waitFor([&] { return curve->repaints() > pausing; }));  // the pause drawn
    // Paused, the curve is drawn again only for what is new: a frame.
    const int paused = curve->repaints();
    send(kGross1234);
    ASSERT_TRUE(framesShown(1041));
    ASSERT_TRUE(waitFor([&] { return curve->repaints() > paused; }));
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
    // Three rounds, because the count must rise by one each time and a link that recovers once
    // might still fail the second time.
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        // The scale's end is closed before the cable goes, since it belongs to a pair that is
        // about to disappear. A new one is opened after the restart.
        scale.reset();
        cable.stop();  // the cable is pulled
        // Waiting for this state first matters: without it, the wait for Open below could be
        // satisfied by the connection that is just being lost.
        ASSERT_TRUE(waitFor([&] { return window->linkState() == LinkState::Reconnecting; }));
        EXPECT_TRUE(state->text().contains(QLatin1String("Waiting for it to come back"))) << qPrintable(state->text());
        ASSERT_TRUE(cable.start());  // and plugged back, the same links
        ASSERT_TRUE(waitFor([&] { return window->linkState() == LinkState::Open; }));
        EXPECT_EQ(window->linkStatus().reconnects, round);
        // The text stops at "time", so it matches both "1 time" and "2 times".
        EXPECT_TRUE(state->text().contains(QStringLiteral("reconnected %1 time").arg(round))) << qPrintable(state->text());
        scale = std::make_unique<FarEnd>(cable.a());
        send(kNetMinus1500);
        // The rows from before the break stay in the table, so each round adds one to the frame
        // sent at the start.
        ASSERT_TRUE(framesShown(1 + round));
        EXPECT_EQ(weightShown(*window), QStringLiteral("-1.500 kg"));
    }
    // Through the breaks the window still counts as connected by the user's wish, so the button
    // offers to end that and not to connect.
    EXPECT_EQ(child<QPushButton>(window.get(), "connectButton")->text(), QStringLiteral("Dis&connect"));
}

// Silence shows in two stages, first the greyed weight and then the warning, and a single new
// frame takes both back.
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
    // Both signs must be gone at the same moment, so they are tested together in one condition.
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
    // A frame cut across two segments: the second goes once the first has been read.
    int deliveries = 0;
    QObject::connect(window->link()->reader(), &monitor::LineReader::rawRead, window.get(),
                     [&](const QVector<monitor::RawChunk>& chunks) { deliveries += static_cast<int>(chunks.size()); });
    peer->write(kNetMinus1500.substr(0, 7).c_str(), 7);
    peer->flush();
    ASSERT_TRUE(waitFor([&] { return deliveries == 1; }));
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
    QTest::qWait(200);  // the scale's pause, which the capture must keep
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
    // Dialect and port are chosen here, together with the connection. Whatever the second window
    // knows of these choices has to come from the settings.
    connectTo(cable.b(), 2);
    // The first window is gone before the second is made, so anything it saves on closing is
    // already there to be read.
    window.reset();
    window = std::make_unique<MonitorWindow>(settings.get());
    EXPECT_EQ(window->port(), cable.b());
    const monitor::SourceSettings s = window->sourceSettings();
    EXPECT_EQ(s.line.baudRate, 9600);
    EXPECT_EQ(s.line.framingName(), "7E1");
    EXPECT_EQ(s.dialect, monitor::DialectChoice::Standard);
}

// Why a port cannot be used, in the words p03 and the other windows have for it, in the window's
// language; the system's own words in the tool tip.
TEST_F(MonitorTest, APortThatCannotBeOpenedIsSaidInTheWordsOfEveryProgram)
{
    const QString missing = dir.filePath(QStringLiteral("ttyUSB9"));
    const struct {
        const char* language;
        QString port;
        QString says;
    } cases[] = {
        {"en_US", missing, QStringLiteral("Cannot open %1: no such device.").arg(missing)},
        {"pt_BR", missing, QString::fromUtf8("Não foi possível abrir %1: dispositivo não encontrado.").arg(missing)},
        {"pt_BR", QStringLiteral("tcp://nowhere"),
         QString::fromUtf8("Não foi possível abrir tcp://nowhere: não é um endereço da forma tcp://HOST:PORTA.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        ASSERT_TRUE(monitor::installTranslations(QLocale(QString::fromLatin1(c.language))));
        typePort(*window, c.port);
        click(child<QPushButton>(window.get(), "connectButton"));
        QLabel* state = child<QLabel>(window.get(), "stateLabel");
        EXPECT_TRUE(waitFor([&] { return state->text() == c.says; })) << qPrintable(state->text());
        EXPECT_EQ(window->linkState(), LinkState::Failed);
        // The system has words of its own for a missing device; a malformed address has none.
        if (c.port == missing) {
            EXPECT_FALSE(state->toolTip().isEmpty());
        }
    }
    monitor::installTranslations(QLocale(QStringLiteral("en_US")));
}

// The language is installed before each window is made. The first window is closed in its own
// block before the language changes, so neither has to change its texts while open.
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
        // These variables outrank LANG when the language is chosen, so a value inherited from the
        // machine running the test would hide the one under test.
        env.remove(QStringLiteral("LC_ALL"));
        env.remove(QStringLiteral("LC_MESSAGES"));
        env.remove(QStringLiteral("LANGUAGE"));
        env.insert(QStringLiteral("LANG"), QString::fromLatin1(c.lang));
        p.setProcessEnvironment(env);
        // A separate process is needed because the language is chosen when the program starts.
        // MONITOR_EXE is a string the build defines.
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
    // Each batch holds 999 good frames and then a bad one, so a hundred of them fill the table
    // exactly to its bound with 100 bad frames, the very last one included.
    QVector<monitor::FrameRow> batch(999, good);
    batch << bad;
    for (int i = 0; i < 100; ++i)
        model.append(batch);
    EXPECT_EQ(model.rowCount(), monitor::FrameTableModel::kMaxFrames);
    // One frame too many makes the table drop a whole tenth at once, so the costly removal is
    // rare. The last two rows are now bad, this one and the end of the last batch, and the one
    // before them is good.
    model.append({bad});
    // Full: the oldest tenth went, the newest stayed.
    EXPECT_EQ(model.rowCount(), monitor::FrameTableModel::kMaxFrames * 9 / 10);
    EXPECT_TRUE(model.frame(model.rowCount() - 1).bad());
    EXPECT_TRUE(model.frame(model.rowCount() - 2).bad());
    EXPECT_FALSE(model.frame(model.rowCount() - 3).bad());
    // The totals count what came in, not what is kept: 100 x 1000 + 1 frames and 100 + 1 bad ones.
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

QByteArray capture(const std::vector<std::pair<std::uint64_t, std::string>>& records,
                   std::optional<std::int64_t> startUnixMicros = std::nullopt)
{
    std::string out = p03::captureHeader(startUnixMicros);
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
    // At 24 bytes a line this makes 1500 full lines and a short one. With the older 1000 there are
    // 2501, and with 2000 kept, 499 of the older lines remain, at index 0 to 498.
    const QByteArray newer = QByteArray(1500 * 24, 'b') + QByteArray("tail!");
    // The signal is emitted by hand in place of a real line, and the view is read straight after,
    // so it has to be updated within this call.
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
        // A doubled ampersand stands for the character itself and marks no key. It is replaced by
        // two other characters, not removed, so that the position found also holds in the original
        // text.
        const qsizetype at = QString(text).replace(QLatin1String("&&"), QLatin1String("__")).indexOf(QLatin1Char('&'));
        // An ampersand at the very end has no letter after it. Lower case is used for the key
        // because Alt+C and Alt+c are the same press.
        if (at >= 0 && at + 1 < text.size())
            found.emplace(text.at(at + 1).toLower(), text);
    };
    // A label passes its letter on to its buddy, so without one the letter does nothing and cannot
    // clash.
    for (QLabel* label : w.findChildren<QLabel*>())
        if (label->isVisible() && label->buddy())
            take(label->text());
    for (QAbstractButton* button : w.findChildren<QAbstractButton*>())
        if (button->isVisible())
            take(button->text());
    // The menu bar's own titles are taken and not the entries inside the menus, whose letters work
    // while their menu is open.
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
        // Within each menu, each letter takes one item.
        for (QMenu* menu : w.findChildren<QMenu*>()) {
            std::multimap<QChar, QString> items;
            const QList<QAction*> actions = menu->actions();
            for (QAction* a : actions) {
                const qsizetype at = a->text().indexOf(QLatin1Char('&'));
                if (!a->isSeparator() && at >= 0 && at + 1 < a->text().size())
                    items.emplace(a->text().at(at + 1).toLower(), a->text());
            }
            EXPECT_EQ(items.size(), static_cast<std::size_t>(std::count_if(actions.begin(), actions.end(),
                                                                           [](QAction* a) { return !a->isSeparator(); })))
                << "an item without a letter in " << menu->title().toStdString();
            for (auto it = items.begin(); it != items.end(); ++it)
                EXPECT_EQ(items.count(it->first), 1u) << it->second.toStdString() << " in " << menu->title().toStdString();
        }
    }
    monitor::installTranslations(QLocale(QStringLiteral("en_US")));
}

// An exit code of -1 means that the program should go on and start; 0 means that the request was
// answered, and 2 that an option is unknown. Qt's own options, some with a value after them, must
// not be taken for mistakes.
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
        // The program's name comes first, as in the argument list Qt gives an application, so that
        // the first real option is not taken for it.
        EXPECT_EQ(monitor::parseMonitorArguments(QStringList{QStringLiteral("p03-monitor")} + c.arguments).exitCode,
                  c.exitCode);
    }
}

TEST_F(MonitorTest, ThePromisedShortcutsWorkWhereverTheFocusIs)
{
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    monitor::CurveView* curve = window->curve();
    auto* badOnly = child<QCheckBox>(window.get(), "badOnlyCheck");
    // The tool tips say the shortcuts that work, not the buttons' Alt+letters.
    EXPECT_TRUE(child<QPushButton>(window.get(), "pauseButton")->toolTip().endsWith(QLatin1String("(Ctrl+Space)")));
    EXPECT_TRUE(child<QPushButton>(window.get(), "zoomInButton")->toolTip().contains(QLatin1String("(Ctrl++)")));
    EXPECT_TRUE(child<QPushButton>(window.get(), "zoomOutButton")->toolTip().contains(QLatin1String("(Ctrl+-)")));

    // Every place the Tab key takes the focus to, as a person goes round the window.
    click(child<QComboBox>(window.get(), "portCombo")->lineEdit());
    QList<QWidget*> visited;
    for (int i = 0; i < 60 && !visited.contains(QApplication::focusWidget()); ++i) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        visited << focus;
        SCOPED_TRACE(focus->objectName().isEmpty() ? focus->metaObject()->className() : qPrintable(focus->objectName()));
        const bool ticked = badOnly->isChecked();
        QTest::keyClick(focus, Qt::Key_Space, Qt::ControlModifier);
        EXPECT_TRUE(curve->isPaused());
        QTest::keyClick(focus, Qt::Key_Space, Qt::ControlModifier);
        EXPECT_FALSE(curve->isPaused());
        EXPECT_EQ(badOnly->isChecked(), ticked);  // Ctrl+Space is not the box's Space

        const double span = curve->plot()->xAxis->range().size();
        QTest::keyClick(focus, Qt::Key_Plus, Qt::ControlModifier);
        EXPECT_NEAR(curve->plot()->xAxis->range().size(), span / 2, 1e-6);
        QTest::keyClick(focus, Qt::Key_Minus, Qt::ControlModifier);
        EXPECT_NEAR(curve->plot()->xAxis->range().size(), span, 1e-6);
        EXPECT_TRUE(curve->isPaused());  // zooming pauses, as the wheel does
        QTest::keyClick(focus, Qt::Key_Space, Qt::ControlModifier);
        ASSERT_FALSE(curve->isPaused());
        ASSERT_EQ(QApplication::focusWidget(), focus);
        QTest::keyClick(focus, Qt::Key_Tab);
    }
    EXPECT_GE(visited.size(), 10);
    EXPECT_TRUE(visited.contains(badOnly));
    EXPECT_TRUE(visited.contains(curve->plot()));
    EXPECT_TRUE(visited.contains(table(*window)));
}

namespace {

// How many of a widget's pixels, as it is drawn, are of about this colour.
int pixelsOf(QWidget* w, const QColor& colour)
{
    const QImage image = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            n += std::abs(qRed(line[x]) - colour.red()) + std::abs(qGreen(line[x]) - colour.green())
                         + std::abs(qBlue(line[x]) - colour.blue())
                     < 40;
    }
    return n;
}

const QColor kRed(0xb0, 0x1c, 0x1c), kOrange(0xb3, 0x5c, 0x00), kBlue(0x1f, 0x5f, 0xbf);

// A standard frame that says what `change` makes of the defaults.
std::string standardFrame(const std::function<void(p03::FrameChoices&)>& change)
{
    p03::FrameChoices c;
    c.checksum = true;
    change(c);
    return p03::buildFrame(c, p03::Dialect::Standard);
}

}  // namespace

TEST_F(MonitorTest, TheWeightLooksAsSureAsTheFrameIs)
{
    std::string wrongChecksum = kGross1234;
    wrongChecksum.back() = '\x79';
    // Status bytes that say motion and overload, with a letter in the weight.
    std::string garbage = standardFrame([](p03::FrameChoices& c) {
        c.motion = c.overload = true;
        c.checksum = false;
    });
    garbage.replace(4, 6, "0012x4");
    const struct {
        const char* name;
        std::string frame;
        const char* weight;
        bool redWeight;
        const char* tare;
        const char* stable;
        const char* net;
        const char* overload;
        const char* checksum;
        bool lit;  // the indicators in their tones: motion orange, overload red, net blue
    } cases[] = {
        {"overload", standardFrame([](p03::FrameChoices& c) { c.overload = true; c.weight = "9999,99"; }), "Overload",
         true, "Tare 0.00 kg", "Stable", "Gross", "Overload", "Checksum OK", true},
        {"net, in motion, with its tare", kNetMinus1500, "-1.500 kg", false, "Tare 2.000 kg", "Motion", "Net", "In range",
         "Checksum OK", true},
        {"a wrong checksum", wrongChecksum, "12.34 kg", true, "Tare 0.00 kg", "Stable", "Gross", "In range",
         "Checksum wrong", false},
        {"unreadable, its status bytes saying motion and overload", garbage, "unreadable", false, "", "Stable", "Gross",
         "Overload", "Unreadable frame", false},
    };
    connectTo(cable.b(), 2);
    int rows = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        send(c.frame);
        ASSERT_TRUE(framesShown(++rows));
        ASSERT_TRUE(waitFor([&] { return weightShown(*window) == QLatin1String(c.weight); })) << qPrintable(weightShown(*window));
        auto* weight = child<QLabel>(window.get(), "weightDisplay");
        // Drawn as it stands now: red, or not, once the new figures are laid out.
        EXPECT_TRUE(waitFor([&] { return (pixelsOf(weight, kRed) > 100) == c.redWeight; }));
        EXPECT_EQ(weight->font().italic(), std::string(c.name) == "a wrong checksum");
        EXPECT_EQ(child<QLabel>(window.get(), "tareDisplay")->text(), QLatin1String(c.tare));
        auto* stable = child<QLabel>(window.get(), "stableIndicator");
        auto* net = child<QLabel>(window.get(), "netIndicator");
        auto* overload = child<QLabel>(window.get(), "overloadIndicator");
        EXPECT_EQ(stable->text(), QLatin1String(c.stable));
        EXPECT_EQ(net->text(), QLatin1String(c.net));
        EXPECT_EQ(overload->text(), QLatin1String(c.overload));
        EXPECT_EQ(child<QLabel>(window.get(), "checksumIndicator")->text(), QLatin1String(c.checksum));
        // What the eye sees: the tones of a reading's own flags, none for an unreadable one.
        EXPECT_EQ(pixelsOf(stable, kOrange) > 20, c.lit && std::string(c.stable) == "Motion");
        EXPECT_EQ(pixelsOf(overload, kRed) > 20, c.lit && std::string(c.overload) == "Overload");
        // Net filled in blue, gross not.
        EXPECT_EQ(pixelsOf(net, kBlue) > net->width() * net->height() / 3, std::string(c.net) == "Net");
    }
    EXPECT_EQ(child<QLabel>(window.get(), "weightDisplay")->accessibleName(), QStringLiteral("Weight: unreadable"));
    // The table says the overload and the tare; the digits of the overload are no weight.
    EXPECT_EQ(cell(*window, 0, monitor::FrameTableModel::ValueColumn), QStringLiteral("overload"));
    EXPECT_EQ(cell(*window, 1, monitor::FrameTableModel::TareColumn), QStringLiteral("2.000 kg"));
    EXPECT_EQ(cell(*window, 3, monitor::FrameTableModel::FlagsColumn), QString());
}

TEST_F(MonitorTest, TheCurveMarksAnOverloadAndKeepsItsScale)
{
    connectTo(cable.b(), 2);
    choose(child<QComboBox>(window.get(), "spanCombo"), 0);  // the last 10 s: columns of a few ms
    const auto weighing = [](const char* weight, bool overload) {
        return standardFrame([=](p03::FrameChoices& c) {
            c.weight = weight;
            c.overload = overload;
        });
    };
    for (int i = 0; i < 15; ++i) {
        send(i < 5 ? weighing("012,34", false) : i < 10 ? weighing("9999,99", true) : weighing("012,00", false));
        QTest::qWait(20);  // the scale's rhythm, 50 frames a second: each frame has columns of its own
    }
    ASSERT_TRUE(framesShown(15));
    monitor::CurveView* curve = window->curve();
    const int drawn = curve->repaints();
    ASSERT_TRUE(waitFor([&] { return curve->repaints() > drawn + 1; }));
    double hi = -1e9;
    int breaks = 0;
    for (auto it = curve->weightGraph()->data()->constBegin(); it != curve->weightGraph()->data()->constEnd(); ++it) {
        if (std::isnan(it->value))
            ++breaks;
        else
            hi = std::max(hi, it->value);
    }
    EXPECT_FLOAT_EQ(hi, 12.34);  // the overload's digits are not drawn
    EXPECT_EQ(breaks, 1);  // the line is not drawn through the overload
    EXPECT_LT(curve->plot()->yAxis->range().upper, 13);
    EXPECT_GT(curve->overloadGraph()->dataCount(), 0);
    // Marked across the plot: the overload's pale red where the eye looks.
    EXPECT_GT(pixelsOf(curve->plot(), QColor(0xe3, 0xb2, 0xb2)), 200);

    // Cleared, and then an overload all along: the scale stays as the weights made it.
    const QCPRange before = curve->plot()->yAxis->range();
    click(child<QPushButton>(window.get(), "clearButton"));
    for (int i = 0; i < 5; ++i)
        send(weighing("9999,99", true));
    ASSERT_TRUE(framesShown(5));
    const int cleared = curve->repaints();
    ASSERT_TRUE(waitFor([&] { return curve->repaints() > cleared + 1; }));
    EXPECT_GT(curve->overloadGraph()->dataCount(), 0);
    EXPECT_EQ(curve->plot()->yAxis->range(), before);
}

TEST_F(MonitorTest, BytesAllWithBit7SetHintAtTheLineSettings)
{
    connectTo(cable.b());
    QLabel* hint = child<QLabel>(window.get(), "lineHintLabel");
    EXPECT_FALSE(hint->isVisible());
    std::string high;
    for (int i = 0; i < 3; ++i)
        high += kGross1234;
    for (char& b : high)
        b = static_cast<char>(b | 0x80);
    send(high);
    ASSERT_TRUE(waitFor([&] { return hint->isVisible(); })) << "no hint";
    EXPECT_TRUE(hint->text().contains(QLatin1String("7E1"))) << qPrintable(hint->text());
    // A byte of seven bits and the line is read right.
    send(kGross1234);
    ASSERT_TRUE(waitFor([&] { return !hint->isVisible(); }));
}

TEST(MonitorCurve, AGapIsWhatIsClearlyLongerThanTheLinesRhythm)
{
    const auto steady = [](double period, double until, double pauseAt = -1, double pause = 0) {
        std::vector<double> times;
        for (double t = 0; t < until; t += period)
            times.push_back(t >= pauseAt && pauseAt >= 0 ? t + pause : t);
        return times;
    };
    std::vector<double> bunched;  // a device server's segments: five frames at once every 200 ms
    for (int i = 0; i < 100; ++i)
        bunched.push_back((i / 5) * 0.2);
    std::vector<double> slowing = steady(0.04, 4);  // 25 frames a second, then one a second
    for (double t = 5; t < 20; t += 1)
        slowing.push_back(t);
    const struct {
        const char* name;
        std::vector<double> times;
        int gaps;
    } cases[] = {
        {"one frame a second", steady(1, 30), 0},
        {"one frame a second, then a pause of 5 s", steady(1, 30, 15, 5), 1},
        {"one every 5 s", steady(5, 120), 0},
        {"in bunches", bunched, 0},
        {"640 frames a second, then a pause of 0.3 s", steady(1.0 / 640, 3, 1.5, 0.3), 1},
        {"640 frames a second, a delivery late by 50 ms", steady(1.0 / 640, 3, 1.5, 0.05), 0},
        {"25 frames a second, then one a second", slowing, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WeightHistory history;
        for (double t : c.times)
            history.add(1000 + t, 12.5, false);
        std::vector<WeightHistory::Column> columns;
        // Columns narrower than any interval: each reading has its own.
        history.decimate(1000, 1000 + c.times.back() + 1, 200000, columns);
        EXPECT_EQ(std::count_if(columns.begin(), columns.end(), [](const auto& col) { return col.gapBefore; }), c.gaps);
    }
}

namespace {

// Chooses a playback speed (0 x1, 1 x10, 2 as fast as possible) from the File menu with the
// mouse, as a person does: File, Playback speed, the speed.
void choosePlaySpeed(MonitorWindow& w, int speed)
{
    QMenuBar* bar = w.menuBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(bar->actions().at(0)).center());
    ASSERT_TRUE(waitFor([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; }));
    auto* file = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    auto* speeds = w.findChild<QMenu*>(QStringLiteral("speedMenu"));
    QTest::mouseClick(file, Qt::LeftButton, {}, file->actionGeometry(speeds->menuAction()).center());
    ASSERT_TRUE(waitFor([&] { return speeds->isVisible(); }));
    QTest::mouseClick(speeds, Qt::LeftButton, {}, speeds->actionGeometry(speeds->actions().at(speed)).center());
    ASSERT_TRUE(waitFor([] { return QApplication::activePopupWidget() == nullptr; }));
    ASSERT_TRUE(speeds->actions().at(speed)->isChecked());
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

// A capture that says when it started plays with the clock's times its frames had when they were
// recorded: in the table, the raw bytes, the CSV and on the curve's clock.
TEST_F(MonitorTest, ACaptureThatSaysWhenItStartedPlaysWithTheClockTimesItWasRecordedAt)
{
    const std::int64_t start = 1798977600250000;  // 2027-01-03T12:00:00.250Z
    const QString path = dir.filePath(QStringLiteral("timed.cap"));
    const QString csvPath = dir.filePath(QStringLiteral("timed.csv"));
    {
        QFile f(path);
        const QByteArray file = capture({{0, kGross1234}, {1500000, kNetMinus1500}}, start);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(file) == file.size());
    }
    window->setFileChooser([&](MonitorWindow::FileQuestion q, const QString&) {
        return q == MonitorWindow::FileQuestion::ExportCsv ? csvPath : path;
    });
    choosePlaySpeed(*window, 2);
    QTest::keyClick(window.get(), Qt::Key_O, Qt::ControlModifier);
    QLabel* state = child<QLabel>(window.get(), "stateLabel");
    ASSERT_TRUE(waitFor([&] { return state->text().startsWith(QLatin1String("Played")); }, 20000)) << qPrintable(state->text());
    ASSERT_EQ(table(*window)->model()->rowCount(), 2);
    const auto clock = [](std::int64_t unixMicros) {
        return QDateTime::fromMSecsSinceEpoch(unixMicros / 1000).toString(QStringLiteral("HH:mm:ss.zzz"));
    };
    EXPECT_EQ(cell(*window, 0, monitor::FrameTableModel::TimeColumn), clock(start));
    EXPECT_EQ(cell(*window, 1, monitor::FrameTableModel::TimeColumn), clock(start + 1500000));
    EXPECT_TRUE(child<QPlainTextEdit>(window.get(), "rawView")->toPlainText().startsWith(clock(start)));
    EXPECT_FALSE(window->curve()->showsRecordedTimes());
    click(child<QPushButton>(window.get(), "exportButton"));
    const QList<QByteArray> lines = readFile(csvPath).split('\n');
    ASSERT_GE(lines.size(), 3);
    // The clock's time in ISO 8601, and the recording's own beside it.
    const QString iso = QDateTime::fromMSecsSinceEpoch((start + 1500000) / 1000).toString(Qt::ISODateWithMs);
    EXPECT_TRUE(lines[2].startsWith(iso.left(23).toUtf8())) << lines[2].constData() << " / " << qPrintable(iso);
    EXPECT_TRUE(lines[2].contains(",1.500000,")) << lines[2].constData();
}

TEST_F(MonitorTest, APlayedCaptureKeepsItsTimesAndSaysHowItEnded)
{
    // Half a minute of a scale sending once a second, the last delivery cut short by a full disk.
    QByteArray file = capture([] {
        std::vector<std::pair<std::uint64_t, std::string>> records;
        for (int i = 0; i < 30; ++i)
            records.emplace_back(i * 1000000ULL, kGross1234);
        return records;
    }());
    file += capture({{31000000, kGross1234}}).mid(static_cast<int>(p03::kCaptureHeaderSize), 7);
    const QString path = dir.filePath(QStringLiteral("weighing.cap"));
    const QString csvPath = dir.filePath(QStringLiteral("played.csv"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(file) == file.size());
    }
    window->setFileChooser([&](MonitorWindow::FileQuestion q, const QString&) {
        return q == MonitorWindow::FileQuestion::ExportCsv ? csvPath : path;
    });
    choosePlaySpeed(*window, 2);  // as fast as possible
    QElapsedTimer took;
    took.start();
    QTest::keyClick(window.get(), Qt::Key_O, Qt::ControlModifier);
    QLabel* state = child<QLabel>(window.get(), "stateLabel");
    ASSERT_TRUE(waitFor([&] { return state->text().startsWith(QLatin1String("Played")); }, 20000)) << qPrintable(state->text());
    EXPECT_LT(took.elapsed(), 15000);  // not the half minute it took to record
    EXPECT_EQ(window->linkState(), LinkState::Closed);
    ASSERT_EQ(table(*window)->model()->rowCount(), 30);
    EXPECT_EQ(state->text(),
              QStringLiteral("Played the capture %1 to its end: 30 frames in 00:00:29.000. It was cut short: its last 7 "
                             "bytes are part of a delivery that was not written whole, and are not played.")
                  .arg(QDir::toNativeSeparators(path)));
    // The rows carry the times of the recording, from its start, not the clock's while it played.
    EXPECT_EQ(cell(*window, 0, monitor::FrameTableModel::TimeColumn), QStringLiteral("+00:00:00.000"));
    EXPECT_EQ(cell(*window, 29, monitor::FrameTableModel::TimeColumn), QStringLiteral("+00:00:29.000"));
    click(child<QPushButton>(window.get(), "exportButton"));
    const QList<QByteArray> lines = readFile(csvPath).split('\n');
    ASSERT_EQ(lines.size(), 32);
    EXPECT_TRUE(lines[30].startsWith(",29.000000,12.34,kg,0.00,false,true,")) << lines[30].constData();
    // A frame a second is the line's rhythm: one line, no gaps, on the recording's own time.
    monitor::CurveView* curve = window->curve();
    EXPECT_TRUE(curve->showsRecordedTimes());
    const int drawn = curve->repaints();
    ASSERT_TRUE(waitFor([&] { return curve->repaints() > drawn + 1; }));
    int points = 0;
    for (auto it = curve->weightGraph()->data()->constBegin(); it != curve->weightGraph()->data()->constEnd(); ++it) {
        EXPECT_FALSE(std::isnan(it->value)) << "a gap at " << it->key;
        ++points;
    }
    EXPECT_EQ(points, 60);  // a min and a max for each frame's column

    // At ten times its pace, and back at its own: the status says which.
    choosePlaySpeed(*window, 1);
    QTest::keyClick(window.get(), Qt::Key_O, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return window->linkState() == LinkState::Playing; }));
    EXPECT_TRUE(state->text().contains(QLatin1String("at ten times its recorded pace"))) << qPrintable(state->text());
    choosePlaySpeed(*window, 0);
    ASSERT_TRUE(waitFor([&] { return state->text().contains(QLatin1String("at its recorded pace")); })) << qPrintable(state->text());
    // Opened again while it plays: the one that stopped does not take the new one's name away.
    const int before = window->frames()->rowCount();
    QTest::keyClick(window.get(), Qt::Key_O, Qt::ControlModifier);
    const QString playing = QStringLiteral("Playing the capture %1 at its recorded pace.").arg(QDir::toNativeSeparators(path));
    // Its first frame: the end of the one that stopped came before it.
    ASSERT_TRUE(waitFor([&] { return window->frames()->rowCount() > before; }));
    EXPECT_TRUE(state->text().startsWith(playing)) << qPrintable(state->text());
    click(child<QPushButton>(window.get(), "clearButton"));
    EXPECT_EQ(table(*window)->model()->rowCount(), 0);
    EXPECT_TRUE(curve->history().empty());
    EXPECT_TRUE(child<QPlainTextEdit>(window.get(), "rawView")->toPlainText().isEmpty());
    EXPECT_EQ(child<QLabel>(window.get(), "countsLabel")->text(), QStringLiteral("0 frames, 0 bad, 0 frames/s"));
}

TEST_F(MonitorTest, ACaptureWithNothingToPlaySaysSo)
{
    const QByteArray whole = capture({{0, kGross1234}});
    const struct {
        const char* name;
        QByteArray file;
        const char* says;
    } cases[] = {
        {"cut inside its header", whole.left(9), "holds no whole delivery: it was cut short inside its header, after 9 bytes."},
        {"its header alone", whole.left(static_cast<int>(p03::kCaptureHeaderSize)), "holds no delivery: it ends after its header."},
        {"its only delivery cut", whole.chopped(3), "holds no whole delivery: after its header come only 27 bytes of one that was cut short."},
    };
    BoxRecorder boxes;
    const QString path = dir.filePath(QStringLiteral("short.cap"));
    window->setFileChooser([&](MonitorWindow::FileQuestion, const QString&) { return path; });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(c.file) == c.file.size());
        f.close();
        boxes.boxes.clear();
        QTest::keyClick(window.get(), Qt::Key_O, Qt::ControlModifier);
        ASSERT_TRUE(waitFor([&] { return !boxes.boxes.empty(); }));
        const QString expected = QStringLiteral("The capture %1 %2").arg(QDir::toNativeSeparators(path), QString::fromLatin1(c.says));
        EXPECT_EQ(boxes.boxes.front().text, expected);
        EXPECT_EQ(boxes.boxes.front().icon, QMessageBox::Warning);
        EXPECT_EQ(child<QLabel>(window.get(), "stateLabel")->text(), expected);
        EXPECT_EQ(window->linkState(), LinkState::Closed);
    }
}

// What is no file (a FIFO, whose open waits for a writer; a device, which may never end; a
// directory) is refused at once, with the words p03 replay has for it, and the window goes on.
TEST_F(MonitorTest, WhatIsNoRegularFileIsNotPlayed)
{
    const QString fifo = dir.filePath(QStringLiteral("pipe.cap"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Were the FIFO opened, its open would wait for a writer: one comes when the test ends, so that
    // a failure does not hang the reading thread for good.
    const auto releaseFifo = qScopeGuard([&] {
        const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
    });
    const struct {
        QString path;
        const char* says;
    } cases[] = {
        {fifo, "it is a FIFO (a named pipe), not a regular file"},
        {QStringLiteral("/dev/null"), "it is a character device, not a regular file"},
        {dir.path(), "it is a directory, not a regular file"},
    };
    BoxRecorder boxes;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        window->setFileChooser([&](MonitorWindow::FileQuestion, const QString&) { return c.path; });
        boxes.boxes.clear();
        QTest::keyClick(window.get(), Qt::Key_O, Qt::ControlModifier);
        ASSERT_TRUE(waitFor([&] { return !boxes.boxes.empty(); }));
        EXPECT_EQ(boxes.boxes.front().text, QStringLiteral("The capture %1 cannot be played: %2")
                                                .arg(QDir::toNativeSeparators(c.path), QString::fromLatin1(c.says)));
        EXPECT_EQ(window->linkState(), LinkState::Closed);
    }
    // The reading thread is free: a port is read as before.
    connectTo(cable.b());
    send(kGross1234);
    ASSERT_TRUE(framesShown(1));
}

TEST_F(MonitorTest, OpeningACaptureWhileAPortIsReadAsksFirst)
{
    const QString path = dir.filePath(QStringLiteral("one.cap"));
    {
        QFile f(path);
        const QByteArray one = capture({{0, kGross1234}});
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(one) == one.size());
    }
    window->setFileChooser([&](MonitorWindow::FileQuestion, const QString&) { return path; });
    connectTo(cable.b());
    std::vector<p03::MessageBoxRequest> asked;
    QMessageBox::StandardButton answer = QMessageBox::No;
    const p03::MessageBoxFunction before = p03::setMessageBoxFunction([&](const p03::MessageBoxRequest& r) {
        asked.push_back(r);
        return answer;
    });
    QTest::keyClick(window.get(), Qt::Key_O, Qt::ControlModifier);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, QStringLiteral("%1 is being read. Close it and play one.cap?").arg(cable.b()));
    EXPECT_EQ(asked[0].buttons, QMessageBox::Yes | QMessageBox::No);
    // No: the port goes on being read (a close would have come before this frame).
    send(kGross1234);
    ASSERT_TRUE(framesShown(1));
    EXPECT_EQ(window->linkState(), LinkState::Open);
    answer = QMessageBox::Yes;
    QTest::keyClick(window.get(), Qt::Key_O, Qt::ControlModifier);
    ASSERT_TRUE(framesShown(2));
    ASSERT_TRUE(waitFor([&] { return window->linkState() == LinkState::Closed; }));
    EXPECT_EQ(asked.size(), 2u);
    EXPECT_TRUE(cell(*window, 1, monitor::FrameTableModel::TimeColumn).startsWith(QLatin1Char('+')));
    p03::setMessageBoxFunction(before);
}

TEST(MonitorPlayback, PlaysAtTheSpeedChosen)
{
    const QByteArray threeSeconds = capture({{0, kGross1234}, {1500000, kGross1234}, {3000000, kNetMinus1500}});
    const struct {
        monitor::PlaySpeed speed;
        qint64 atLeastMs, atMostMs;
    } cases[] = {
        {monitor::PlaySpeed::Ten, 250, 2000},
        {monitor::PlaySpeed::Fastest, 0, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.speed));
        const Played p = play(threeSeconds, monitor::DialectChoice::Standard, {}, c.speed);
        ASSERT_TRUE(p.finished);
        EXPECT_EQ(p.end.kind, monitor::PlaybackEnd::PlayedToEnd);
        EXPECT_EQ(p.end.frames, 3);
        EXPECT_GE(p.tookMs, c.atLeastMs);
        EXPECT_LE(p.tookMs, c.atMostMs);
        ASSERT_EQ(p.frames.size(), 3);
        EXPECT_EQ(*p.frames[2].recordedMicros, 3000000);  // whatever the speed, the recorded times
    }
}

TEST_F(MonitorTest, AScrolledBackTableStaysOnItsRows)
{
    connectTo(cable.b(), 2);
    // A full table of frames that can be told apart by their weights.
    const auto frames = [](int from, int count) {
        std::string out;
        for (int i = from; i < from + count; ++i)
            out += standardFrame([i](p03::FrameChoices& c) {
                c.display = 1;  // x 1
                c.weight = std::to_string(i);
            });
        return out;
    };
    const int full = monitor::FrameTableModel::kMaxFrames;
    send(frames(0, full));
    ASSERT_TRUE(waitFor([&] { return window->frames()->totalFrames() == full; }, 60000));
    QTableView* view = table(*window);
    ASSERT_TRUE(waitFor([&] { return view->verticalScrollBar()->value() == view->verticalScrollBar()->maximum(); }));
    // The user goes back some pages to read.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->viewport()->rect().center());
    for (int i = 0; i < 30; ++i)
        QTest::keyClick(view, Qt::Key_PageUp);
    const auto topValue = [&] { return view->indexAt(QPoint(0, 0)).siblingAtColumn(monitor::FrameTableModel::ValueColumn).data().toString(); };
    const QString reading = topValue();
    ASSERT_FALSE(reading.isEmpty());
    ASSERT_LT(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum() - 100);
    // More frames come: the oldest tenth goes, and the rows read stay where they were.
    send(frames(full, 50));
    ASSERT_TRUE(waitFor([&] { return window->frames()->totalFrames() == full + 50; }));
    ASSERT_LT(window->frames()->rowCount(), full);
    EXPECT_TRUE(waitFor([&] { return topValue() == reading; })) << qPrintable(topValue());
}

TEST_F(MonitorTest, CsvAndCopyAreForMachinesWhateverTheWindowsLanguage)
{
    ASSERT_TRUE(monitor::installTranslations(QLocale(QStringLiteral("pt_BR"))));
    QLocale::setDefault(QLocale(QStringLiteral("pt_BR")));
    connectTo(cable.b(), 2);
    send(standardFrame([](p03::FrameChoices& c) { c.weight = "000,00"; }));  // an empty scale: 0.00 kg
    send(kNetMinus1500);
    send(standardFrame([](p03::FrameChoices& c) {
        c.overload = true;
        c.weight = "9999,99";
    }));
    ASSERT_TRUE(framesShown(3));
    EXPECT_EQ(cell(*window, 0, monitor::FrameTableModel::ValueColumn), QStringLiteral("0,00 kg"));  // the user's own
    EXPECT_EQ(cell(*window, 2, monitor::FrameTableModel::ValueColumn), QStringLiteral("sobrecarga"));
    EXPECT_EQ(cell(*window, 1, monitor::FrameTableModel::FlagsColumn), QStringLiteral("líquido, movimento"));

    const QString header = QStringLiteral("time,recorded_time,value,unit,tare,net,stable,motion,overload,zero_not_captured,"
                                          "auto_zero,print,expanded,checksum_ok,error,hex,text");
    const QStringList rows = {
        QStringLiteral(",0.00,kg,0.00,false,true,false,false,false,false,false,false,true,,"),
        QStringLiteral(",-1.500,kg,2.000,true,false,true,false,false,false,false,false,true,,"),
        QStringLiteral(",,kg,0.00,false,false,false,true,false,false,false,false,true,,"),  // no weight, never stable
    };
    const QString csvPath = dir.filePath(QStringLiteral("frames.csv"));
    window->setFileChooser([&](MonitorWindow::FileQuestion, const QString&) { return csvPath; });
    QTest::keyClick(window.get(), Qt::Key_E, Qt::ControlModifier);
    const QStringList csv = QString::fromUtf8(readFile(csvPath)).split(QStringLiteral("\r\n"));
    ASSERT_EQ(csv.size(), 5);
    EXPECT_EQ(csv[0], header);
    for (int r = 0; r < 3; ++r)
        EXPECT_TRUE(csv[r + 1].section(QLatin1Char(','), 1).startsWith(rows[r])) << qPrintable(csv[r + 1]);

    // Both rows selected with the mouse and copied with Ctrl+C: the same, tab-separated.
    QTableView* view = table(*window);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(0, 1)).center());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ShiftModifier, view->visualRect(view->model()->index(1, 1)).center());
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    const QStringList copied = QApplication::clipboard()->text().split(QLatin1Char('\n'));
    ASSERT_EQ(copied.size(), 4);
    EXPECT_EQ(copied[0], QString(header).replace(QLatin1Char(','), QLatin1Char('\t')));
    for (int r = 0; r < 2; ++r)
        EXPECT_TRUE(copied[r + 1].section(QLatin1Char('\t'), 1).startsWith(QString(rows[r]).replace(QLatin1Char(','), QLatin1Char('\t'))))
            << qPrintable(copied[r + 1]);

    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    monitor::installTranslations(QLocale(QStringLiteral("en_US")));
}

TEST_F(MonitorTest, TheCurveStaysWhereItIsWhateverTheWeightSays)
{
    connectTo(cable.b(), 2);
    // The weight's pane as narrow as the user can drag it, as on a small screen: whatever the
    // frames say, it keeps its width, and the figures their size as the digits change.
    // The weight shares its pane with the commands to the indicator.
    auto* splitter = qobject_cast<QSplitter*>(window->weightPanel()->parentWidget()->parentWidget());
    ASSERT_NE(splitter, nullptr);
    QWidget* handle = splitter->handle(1);
    QTest::mousePress(handle, Qt::LeftButton, {}, handle->rect().center());
    QTest::mouseMove(handle, handle->rect().center() - QPoint(2000, 0));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, handle->rect().center() - QPoint(2000, 0));
    ASSERT_TRUE(waitFor([&] { return window->weightPanel()->width() <= window->weightPanel()->minimumSizeHint().width(); }))
        << window->weightPanel()->width();
    const int narrowest = window->weightPanel()->minimumSizeHint().width();

    std::string wrongChecksum = kGross1234;
    wrongChecksum.back() = '\x79';
    std::string unreadable = kGross1234;
    unreadable.replace(4, 6, "0012x4");
    const struct {
        std::string frame;
        const char* weight;
        bool sameFigures;  // as the first's: the digits change below the widest so far
    } frames[] = {
        {standardFrame([](p03::FrameChoices& c) { c.weight = "9876,54"; c.negative = c.net = true; c.tare = "001000"; }),
         "-9876.54 kg", true},
        {standardFrame([](p03::FrameChoices& c) { c.weight = "000,00"; }), "0.00 kg", true},
        {standardFrame([](p03::FrameChoices& c) { c.weight = "012,34"; c.motion = true; }), "12.34 kg", true},
        {standardFrame([](p03::FrameChoices& c) { c.weight = "001,00"; c.autoZero = true; }), "1.00 kg", true},
        {kNetMinus1500, "-1.500 kg", false},  // another kind: three decimals
        {standardFrame([](p03::FrameChoices& c) { c.weight = "9999,99"; c.overload = true; }), "Overload", false},
        {wrongChecksum, "12.34 kg", false},  // slanted
        {unreadable, "unreadable", false},
        {standardFrame([](p03::FrameChoices& c) { c.weight = "000,05"; }), "0.05 kg", false},
    };
    const auto placeOf = [&](const char* name) {
        QWidget* w = window->findChild<QWidget*>(QString::fromLatin1(name));
        return QRect(w->mapTo(window.get(), QPoint(0, 0)), w->size());
    };
    for (const char* language : {"en_US", "pt_BR"}) {
        SCOPED_TRACE(language);
        monitor::installTranslations(QLocale(QString::fromLatin1(language)));
        QRect plot, pause;
        int figures = 0;
        for (const auto& f : frames) {
            const qint64 n = window->frames()->totalFrames() + 1;
            send(f.frame);
            ASSERT_TRUE(waitFor([&] { return window->frames()->totalFrames() == n; }));
            if (language == std::string("en_US")) {
                EXPECT_EQ(weightShown(*window), QString::fromLatin1(f.weight));
            }
            SCOPED_TRACE(qPrintable(weightShown(*window)));
            QApplication::sendPostedEvents();  // the layouts the new texts asked for
            if (plot.isNull()) {
                plot = placeOf("weightPlot");
                pause = placeOf("pauseButton");
                figures = child<QLabel>(window.get(), "weightDisplay")->font().pixelSize();
            }
            EXPECT_EQ(placeOf("weightPlot"), plot);
            EXPECT_EQ(placeOf("pauseButton"), pause);
            if (f.sameFigures) {
                EXPECT_EQ(child<QLabel>(window.get(), "weightDisplay")->font().pixelSize(), figures);
            }
        }
    }
    // Back in English, the pane needs the room it needed before.
    monitor::installTranslations(QLocale(QStringLiteral("en_US")));
    EXPECT_TRUE(waitFor([&] { return window->weightPanel()->minimumSizeHint().width() == narrowest; }, 1000))
        << window->weightPanel()->minimumSizeHint().width() << " against " << narrowest;
}

TEST_F(MonitorTest, AtTheLinesLimitTheViewsAreShownAFewTimesASecondAndKeepEveryFrame)
{
    connectTo(cable.b(), 2);
    // Each showing of the table and the raw bytes, and each drawing of them.
    int tableShowings = 0, rawShowings = 0;
    QObject::connect(window->frames(), &QAbstractItemModel::rowsInserted, [&] { ++tableShowings; });
    auto* raw = child<QPlainTextEdit>(window.get(), "rawView");
    QObject::connect(raw, &QPlainTextEdit::textChanged, [&] { ++rawShowings; });
    struct Paints : QObject {
        int n = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            n += e->type() == QEvent::Paint;
            return false;
        }
    } tablePaints, rawPaints;
    table(*window)->viewport()->installEventFilter(&tablePaints);
    raw->viewport()->installEventFilter(&rawPaints);

    // A scale at 115200 baud, frames back to back for two seconds, each with its own weight.
    constexpr int kFrames = 1280;
    const auto weightOf = [](int i) { return QStringLiteral("%1").arg(i, 6, 10, QLatin1Char('0')).toStdString(); };
    QElapsedTimer took;
    took.start();
    std::thread writer([&] {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kFrames; ++i) {
            std::this_thread::sleep_until(start + std::chrono::microseconds(i * 1000000LL / 640));
            scale->write(standardFrame([&](p03::FrameChoices& c) {
                c.display = 1;  // x 1
                c.weight = weightOf(i);
            }));
        }
    });
    // The moment the last frame is read (the curve has it at once), before the table is shown
    // again: the CSV has every frame all the same.
    const bool allRead = waitFor([&] { return window->curve()->history().rawCount() == kFrames; }, 20000);
    writer.join();
    ASSERT_TRUE(allRead);
    const QString csvPath = dir.filePath(QStringLiteral("frames.csv"));
    window->setFileChooser([&](MonitorWindow::FileQuestion, const QString&) { return csvPath; });
    QTest::keyClick(window.get(), Qt::Key_E, Qt::ControlModifier);
    const QList<QByteArray> csv = readFile(csvPath).split('\n');
    ASSERT_EQ(csv.size(), kFrames + 2);  // the keys, the frames, the end of the last line
    EXPECT_TRUE(csv[kFrames].contains(",1279,kg,")) << csv[kFrames].constData();
    ASSERT_TRUE(waitFor([&] { return window->frames()->rowCount() == kFrames; }));
    const double seconds = static_cast<double>(took.elapsed()) / 1000;

    // At most one showing in every quarter of a second (and the first at once), against the
    // reader's 25 batches a second.
    const int most = static_cast<int>(seconds * 1000 / MonitorWindow::kViewRefreshMs) + 2;
    EXPECT_LE(tableShowings, most) << seconds << " s";
    EXPECT_LE(rawShowings, most);
    EXPECT_LE(tablePaints.n, most);
    EXPECT_LE(rawPaints.n, most);
    EXPECT_GE(tableShowings, 4);  // and not only at the end
    // Every frame in the table, in its order; the last one's weight shown.
    for (int i = 0; i < kFrames; ++i)
        ASSERT_EQ(cell(*window, i, monitor::FrameTableModel::ValueColumn), QStringLiteral("%1 kg").arg(i)) << i;
    ASSERT_TRUE(waitFor([&] { return weightShown(*window) == QLatin1String("1279 kg"); }));
    EXPECT_EQ(window->frames()->totalFrames(), kFrames);
}

TEST_F(MonitorTest, AScrolledBackRawViewStaysOnItsLines)
{
    // Lines that can be told apart: the number of each in its bytes.
    const auto lines = [](int from, int count) {
        QByteArray bytes;
        for (int i = from; i < from + count; ++i)
            bytes += QByteArray::number(i).rightJustified(24, '.');
        return bytes;
    };
    auto* raw = child<QPlainTextEdit>(window.get(), "rawView");
    QScrollBar* scroll = raw->verticalScrollBar();
    emit window->link()->reader()->rawRead({{0, lines(0, MonitorWindow::kRawLines)}});
    ASSERT_TRUE(waitFor([&] { return raw->document()->lastBlock().text().endsWith(QLatin1String(".1999")); }));
    ASSERT_TRUE(waitFor([&] { return scroll->value() == scroll->maximum(); }));
    const auto topLine = [&] { return raw->cursorForPosition(QPoint(2, 2)).block().text(); };
    // The user goes back some pages to read; more bytes come.
    QTest::mouseClick(raw->viewport(), Qt::LeftButton, {}, raw->viewport()->rect().center());
    for (int i = 0; i < 20; ++i)
        QTest::keyClick(raw, Qt::Key_PageUp);
    const QString reading = topLine();
    ASSERT_LT(scroll->value(), scroll->maximum() - 100);
    for (int batch = 1; batch <= 3; ++batch) {
        emit window->link()->reader()->rawRead({{0, lines(MonitorWindow::kRawLines + 100 * (batch - 1), 100)}});
        const QString newest = QStringLiteral(".%1").arg(MonitorWindow::kRawLines + 100 * batch - 1);
        ASSERT_TRUE(waitFor([&] { return raw->document()->lastBlock().text().endsWith(newest); }));
        EXPECT_EQ(raw->document()->blockCount(), MonitorWindow::kRawLines);
        EXPECT_EQ(topLine(), reading) << batch;
    }
    // Back at the end, it follows the newest again.
    QTest::keyClick(raw, Qt::Key_End);
    ASSERT_EQ(scroll->value(), scroll->maximum());
    emit window->link()->reader()->rawRead({{0, lines(3000, 100)}});
    ASSERT_TRUE(waitFor([&] { return raw->document()->lastBlock().text().endsWith(QLatin1String(".3099")); }));
    ASSERT_TRUE(waitFor([&] { return scroll->value() == scroll->maximum(); }));
}

// Tare, Zero, Clear tare and Print go to the indicator of the port open, by a click or a function
// key, and the window says what the frames after each showed: p03 simulate takes the tare of its
// still load; a scale in motion refuses the zero. Nothing goes to a capture playing, nor while
// nothing is open.
TEST_F(MonitorTest, CommandsGoToTheScaleAndTheWindowSaysWhatBecameOfThem)
{
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    auto* tare = child<QAbstractButton>(window.get(), "tareButton");
    auto* result = window->commandResult();
    for (const char* name : {"tareButton", "zeroButton", "clearTareButton", "printButton"})
        EXPECT_FALSE(child<QAbstractButton>(window.get(), name)->isEnabled()) << name;
    EXPECT_TRUE(tare->toolTip().contains(QLatin1String("(F5; sends T to the indicator)"))) << tare->toolTip().toStdString();

    const QString scenario = dir.filePath(QStringLiteral("still.txt"));
    {
        QFile f(scenario);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("hold 2 kg\n");
    }
    const QString link = dir.filePath(QStringLiteral("simulated"));
    QProcess sim;
    sim.start(QStringLiteral(P03_EXE), {"simulate", "--pty", link, "--dialect", "standard", "--scenario", scenario,
                                        "--events"});
    ASSERT_TRUE(waitFor([&] { return sim.canReadLine(); }, 10000)) << sim.readAllStandardError().toStdString();
    const auto scaleReceived = [&](const char* letter) {
        return waitFor([&] {
            return sim.peek(1 << 20).contains(QByteArray("\"command\":\"") + letter + "\"");
        });
    };
    connectTo(link, 2);
    ASSERT_TRUE(framesShown(2));
    ASSERT_TRUE(tare->isEnabled());

    click(tare);
    ASSERT_TRUE(waitFor([&] { return result->text().endsWith(QLatin1String("Tare taken: 2.00 kg")); }))
        << result->text().toStdString();
    EXPECT_TRUE(scaleReceived("T"));
    EXPECT_TRUE(weightShown(*window).startsWith(QLatin1String("0.00"))) << weightShown(*window).toStdString();
    QTest::keyClick(window.get(), Qt::Key_F7);  // Clear tare
    ASSERT_TRUE(waitFor([&] { return result->text().endsWith(QLatin1String("Tare cleared")); }))
        << result->text().toStdString();
    EXPECT_TRUE(scaleReceived("C"));
    // The same words in Portuguese, as the window is told its language.
    monitor::installTranslations(QLocale(QStringLiteral("pt_BR")));
    EXPECT_TRUE(waitFor([&] { return result->text().endsWith(QStringLiteral("Tara limpa")); }))
        << result->text().toStdString();
    EXPECT_EQ(tare->text(), QStringLiteral("Tara"));
    monitor::installTranslations(QLocale(QStringLiteral("en_US")));
    ASSERT_TRUE(waitFor([&] { return tare->text() == QLatin1String("Tare"); }));
    QTest::keyClick(window.get(), Qt::Key_F8);  // Print
    ASSERT_TRUE(waitFor([&] { return result->text().endsWith(QLatin1String("Print answered")); }))
        << result->text().toStdString();

    click(child<QPushButton>(window.get(), "connectButton"));  // Disconnect
    ASSERT_TRUE(waitFor([&] { return window->linkState() == LinkState::Closed; }));
    EXPECT_FALSE(tare->isEnabled());
    QTest::keyClick(window.get(), Qt::Key_F6);
    sim.terminate();
    sim.waitForFinished(5000);
    EXPECT_FALSE(sim.readAllStandardOutput().contains("\"command\":\"Z\""));

    // A scale whose frames say it moves: the zero goes out as Z and CR LF, and is refused.
    connectTo(cable.b(), 2);
    const std::string moving = standardFrame([](p03::FrameChoices& c) {
        c.weight = "012500";
        c.motion = true;
    });
    send(moving);
    ASSERT_TRUE(framesShown(1));
    scale->forget();
    QTest::keyClick(window.get(), Qt::Key_F6);  // Zero
    EXPECT_EQ(scale->readAtLeast(3), QByteArray("Z\r\n"));
    for (int i = 0; i < 6 && !result->text().contains(QLatin1String("refused")); ++i) {
        send(moving);
        QTest::qWait(50);  // the scale's rhythm
    }
    ASSERT_TRUE(waitFor([&] { return result->text().endsWith(QLatin1String("Zero refused: the scale was in motion")); }))
        << result->text().toStdString();

    // A capture playing has no indicator behind it.
    click(child<QPushButton>(window.get(), "connectButton"));
    ASSERT_TRUE(waitFor([&] { return window->linkState() == LinkState::Closed; }));
    std::string capture = p03::captureHeader();
    p03::appendCaptureRecord(capture, 0, moving);
    p03::appendCaptureRecord(capture, 30'000'000, moving);
    const QString path = dir.filePath(QStringLiteral("moving.cap"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(capture.data(), static_cast<qint64>(capture.size()));
    }
    window->setFileChooser([&](MonitorWindow::FileQuestion, const QString&) { return path; });
    QTest::keyClick(window.get(), Qt::Key_O, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return window->linkState() == LinkState::Playing; }));
    ASSERT_TRUE(framesShown(1));
    EXPECT_FALSE(tare->isEnabled());
    EXPECT_FALSE(window->commandAction(p03::IndicatorCommand::Zero)->isEnabled());
}

// Record weighing keeps the stable weight the frames show, once, in the log chosen once; and says
// in the window its number and hash, or why not.
TEST_F(MonitorTest, RecordWeighingKeepsTheStableWeightOnceAndSaysItsNumber)
{
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    auto* record = child<QAbstractButton>(window.get(), "recordWeighingButton");
    auto* result = window->commandResult();
    EXPECT_FALSE(record->isEnabled());
    QStringList asked;  // what the file dialog would have been asked
    QString answer = dir.filePath(QStringLiteral("text.db"));
    window->setFileChooser([&](MonitorWindow::FileQuestion question, const QString&) {
        EXPECT_EQ(question, MonitorWindow::FileQuestion::AlibiLog);
        asked << answer;
        return answer;
    });
    {
        QFile text(answer);
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write("a file of other things, which the monitor must not take for a log of weighings\n");
    }
    const QString scenario = dir.filePath(QStringLiteral("settles.txt"));
    {
        QFile f(scenario);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("ramp 0 -> 2 kg 2s\nsettle 0.2s\nhold 2 kg 600s\n");
    }
    const QString link = dir.filePath(QStringLiteral("simulated"));
    QProcess sim;
    sim.start(QStringLiteral(P03_EXE), {"simulate", "--pty", link, "--dialect", "standard", "--scenario", scenario});
    const auto stopSim = qScopeGuard([&] {
        sim.terminate();
        sim.waitForFinished(5000);
    });
    ASSERT_TRUE(waitFor([&] { return sim.canReadLine(); }, 10000)) << sim.readAllStandardError().toStdString();
    connectTo(link, 2);
    ASSERT_TRUE(framesShown(2));
    ASSERT_TRUE(record->isEnabled());

    // In motion: nothing to record, and no log asked for yet.
    click(record);
    EXPECT_TRUE(result->text().endsWith(QLatin1String("Not recorded: no weight has been stable for 1.0 s")))
        << result->text().toStdString();
    EXPECT_TRUE(asked.isEmpty());
    // Settled, into a file that is no log: refused, and said.
    ASSERT_TRUE(waitFor([&] {
        QTest::keyClick(window.get(), Qt::Key_F9);
        return result->text().contains(QLatin1String("refused"));
    }, 15000)) << result->text().toStdString();
    EXPECT_TRUE(result->text().contains(QLatin1String("Not recorded: the alibi log refused it: ") + answer + ": "))
        << result->text().toStdString();
    EXPECT_EQ(asked.size(), 1);

    // Another log, chosen from the menu: the same weighing goes into it, and only once.
    answer = dir.filePath(QStringLiteral("weighings.db"));
    window->menuBar()->setActiveAction(child<QMenu>(window.get(), "scaleMenu")->menuAction());
    ASSERT_TRUE(waitFor([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()) != nullptr; }));
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QAction* choose = window->findChild<QAction*>(QStringLiteral("chooseAlibiLogAction"));
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(choose).center());
    ASSERT_EQ(asked.size(), 2);
    QTest::keyClick(window.get(), Qt::Key_F9);
    const QRegularExpression recorded(QStringLiteral("Weighing 1 recorded \\(hash ([0-9a-f]{12})…\\)$"));
    const QRegularExpressionMatch shown = recorded.match(result->text());
    ASSERT_TRUE(shown.hasMatch()) << result->text().toStdString();
    click(record);
    EXPECT_TRUE(result->text().endsWith(QStringLiteral("Already recorded as weighing 1 (hash %1…): put on another load")
                                            .arg(shown.captured(1))))
        << result->text().toStdString();
    monitor::installTranslations(QLocale(QStringLiteral("pt_BR")));
    EXPECT_TRUE(waitFor([&] { return result->text().contains(QStringLiteral("Já registrada como pesagem 1")); }))
        << result->text().toStdString();
    monitor::installTranslations(QLocale(QStringLiteral("en_US")));
    EXPECT_EQ(asked.size(), 2);
    EXPECT_EQ(settings->value(QStringLiteral("alibi/log")).toString(), answer);

    QString error;
    const auto log = p03::alibi::Log::openForReading(answer, error);
    ASSERT_TRUE(log) << error.toStdString();
    EXPECT_EQ(log->numberRange(error), (std::pair<std::int64_t, std::int64_t>{1, 1}));
    const auto entry = log->entryAt(1, error);
    ASSERT_TRUE(entry) << error.toStdString();
    EXPECT_TRUE(QString::fromStdString(entry->hash).startsWith(shown.captured(1)));
    EXPECT_EQ(entry->record.net, "2.00");
    EXPECT_EQ(entry->record.unit, "kg");
    EXPECT_EQ(entry->record.port, link.toStdString());
    EXPECT_TRUE(entry->record.program.starts_with("p03-monitor ")) << entry->record.program;
    // Each frame whole as the indicator wrote it: STX, the 15 bytes, CR (this one sends no checksum).
    const auto frames = p03::alibi::framesOfColumn(entry->record.frames);
    ASSERT_TRUE(frames && !frames->empty());
    for (const std::string& frame : *frames) {
        EXPECT_EQ(frame.size(), 17u);
        EXPECT_EQ(frame.front(), '\x02');
        EXPECT_EQ(frame.back(), '\r');
    }
}
