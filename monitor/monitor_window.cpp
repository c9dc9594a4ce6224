/*
 * Builds the monitor's main window and keeps its views in step with a link to a scale or a played
 * file. The link's LineReader sends its signals to the on... methods: frames and raw bytes gather
 * in m_pendingFrames and m_pendingRaw, and refreshViews moves them into the table, the weight and
 * the raw view, at a limited pace. m_status holds the link's last state and decides what the
 * connect button does, which controls are enabled and whether frames count towards a weighing.
 * Handlers that report a change call refreshViews first, so the frames that led to it are on the
 * screen before the news. The texts are made again from members by retranslate, showStatusText and
 * showCommandText, so a label's own text is not the place to keep anything.
 */
#include "monitor_window.h"

#include "alibi_log.h"
#include "curve_view.h"
#include "identification.h"
#include "frame_table_model.h"
#include "line_reader.h"
#include "live_commands.h"
#include "message_box.h"
#include "monitor_icon.h"
#include "monitor_translations.h"
#include "port_list.h"
#include "p03_version.h"
#include "weight_panel.h"
#include "weighing_record.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QSplitter>
#include <QStatusBar>
#include <QSysInfo>
#include <QTableView>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace monitor {

namespace {

// The monotonic clock the stale checks use: the wall clock may jump.
qint64 nowMs()
{
    // The clock starts with the first call, which the constructor makes, so its values are small
    // counts of milliseconds since then. That leaves 0 free in m_lastFrameMs to stand for "no
    // frame yet".
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

// A line of the raw view: the time, the bytes in hex, and as text. A whole frame fits in a line.
constexpr int kRawBytesPerLine = 24;

// Rounds up, so a partly filled line counts as one: 24 bytes give (24 + 23) / 24 = 1 line, 25
// bytes give 48 / 24 = 2, and no bytes give 0. onRaw counts with it to know how much of the
// waiting data the view could show.
qint64 rawLinesOf(const RawChunk& c)
{
    return (c.bytes.size() + kRawBytesPerLine - 1) / kRawBytesPerLine;
}

// The hex is padded to 24 * 3 = 72 characters, three for each byte of a full line, so the text
// column starts at the same place after a short last line.
QString rawLine(qint64 timeMs, bool recorded, const QByteArray& bytes)
{
    return FrameTableModel::timeText(timeMs, recorded) + QStringLiteral("  ")
           + FrameTableModel::hexText(bytes.toStdString()).leftJustified(kRawBytesPerLine * 3) + QStringLiteral(" ")
           + FrameTableModel::visibleText(bytes.toStdString());
}

}  // namespace

// Works in an order that later steps depend on: the widgets come from the initializer list, then
// their layout, the menus, the reader's signals, the timers, and last the remembered settings and
// the texts. Labels, buttons and actions are created without words; retranslate at the end gives
// them theirs.
MonitorWindow::MonitorWindow(QSettings* settings, QWidget* parent)
    : QMainWindow(parent)
    , m_settings(settings)
    , m_link(new MonitorLink(this))
    , m_portCombo(new QComboBox(this))
    , m_baudCombo(new QComboBox(this))
    , m_lineCombo(new QComboBox(this))
    , m_dialectCombo(new QComboBox(this))
    , m_connect(new QPushButton(this))
    , m_portLabel(new QLabel(this))
    , m_baudLabel(new QLabel(this))
    , m_lineLabel(new QLabel(this))
    , m_dialectLabel(new QLabel(this))
    , m_stateLabel(new QLabel(this))
    , m_staleLabel(new QLabel(this))
    , m_hintLabel(new QLabel(this))
    , m_countsLabel(new QLabel(this))
    , m_dialectStatus(new QLabel(this))
    , m_weight(new WeightPanel(this))
    , m_curve(new CurveView(this))
    , m_model(new FrameTableModel(this))
    , m_filter(new BadFrameFilter(this))
    , m_table(new QTableView(this))
    , m_badOnly(new QCheckBox(this))
    , m_copy(new QPushButton(this))
    , m_clear(new QPushButton(this))
    , m_export(new QPushButton(this))
    , m_framesTitle(new QLabel(this))
    , m_rawTitle(new QLabel(this))
    , m_raw(new QPlainTextEdit(this))
    , m_commandLabel(new QLabel(this))
    , m_weighAction(nullptr)
    , m_chooseLogAction(nullptr)
    , m_weighButton(new QToolButton(this))
    , m_refreshTimer(new QTimer(this))
    , m_staleTimer(new QTimer(this))
    , m_portTimer(new QTimer(this))
{
    // A caller's settings stay the caller's to delete. Made here, they are the window's own, and
    // m_ownSettings tells the destructor to delete them.
    if (!m_settings) {
        m_settings = new QSettings(QStringLiteral("p03tools"), QStringLiteral("p03-monitor"));
        m_ownSettings = true;
    }
    setObjectName(QStringLiteral("monitorWindow"));
    setWindowIcon(monitorIcon());

    m_portCombo->setObjectName(QStringLiteral("portCombo"));
    m_portCombo->setEditable(true);
    // A typed port does not become an item of the list: scanPorts compares the items with the
    // ports it finds, and an extra one would make the list look changed.
    m_portCombo->setInsertPolicy(QComboBox::NoInsert);
    m_portCombo->setMinimumContentsLength(16);
    m_portCombo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_baudCombo->setObjectName(QStringLiteral("baudCombo"));
    for (int baud : p03::kBaudRates)
        m_baudCombo->addItem(QString::number(baud), baud);
    m_lineCombo->setObjectName(QStringLiteral("lineCombo"));
    for (const char* framing : p03::kFramingNames)
        m_lineCombo->addItem(QString::fromLatin1(framing), QString::fromLatin1(framing));
    m_dialectCombo->setObjectName(QStringLiteral("dialectCombo"));
    // The texts are empty until retranslate sets them by index, so the order auto, classic,
    // standard is fixed here. The item's data is the enum's value, which sourceSettings casts back
    // and saveSettings stores.
    m_dialectCombo->addItem(QString(), static_cast<int>(DialectChoice::Auto));
    m_dialectCombo->addItem(QString(), static_cast<int>(DialectChoice::Classic));
    m_dialectCombo->addItem(QString(), static_cast<int>(DialectChoice::Standard));
    m_connect->setObjectName(QStringLiteral("connectButton"));
    m_connect->setDefault(true);
    m_stateLabel->setObjectName(QStringLiteral("stateLabel"));
    m_stateLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Long paths and reasons take a second line rather than widen the window past a small screen.
    m_stateLabel->setWordWrap(true);
    m_staleLabel->setObjectName(QStringLiteral("staleLabel"));
    m_staleLabel->setStyleSheet(QStringLiteral("QLabel { color: #b35c00; font-weight: bold; }"));
    m_staleLabel->hide();
    m_hintLabel->setObjectName(QStringLiteral("lineHintLabel"));
    m_hintLabel->setStyleSheet(QStringLiteral("QLabel { color: #b35c00; }"));
    m_hintLabel->setWordWrap(true);
    m_hintLabel->hide();
    m_portLabel->setBuddy(m_portCombo);
    m_baudLabel->setBuddy(m_baudCombo);
    m_lineLabel->setBuddy(m_lineCombo);
    m_dialectLabel->setBuddy(m_dialectCombo);

    // The table sees the model through the filter, so a row of the table is a row of the filter.
    // Anything that asks m_model about a row has to pass it through mapToSource first: with the
    // filter on, row 0 of the table may be row 57 of the model.
    m_filter->setSourceModel(m_model);
    m_filter->setDynamicSortFilter(true);
    m_table->setObjectName(QStringLiteral("frameTable"));
    m_table->setModel(m_filter);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setAlternatingRowColors(true);
    m_table->setWordWrap(false);
    m_table->verticalHeader()->hide();
    // A fixed row height keeps a table of a hundred thousand rows cheap to scroll and fill.
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 6);
    m_table->horizontalHeader()->setStretchLastSection(true);
    const QFontMetrics fm = m_table->fontMetrics();
    // Wide enough for a played file's times too.
    m_table->setColumnWidth(FrameTableModel::TimeColumn, fm.horizontalAdvance(QStringLiteral("+00:00:00.000")) + 16);
    m_table->setColumnWidth(FrameTableModel::ValueColumn, fm.horizontalAdvance(QStringLiteral("-000000.0 kg")) + 16);
    m_table->setColumnWidth(FrameTableModel::TareColumn, fm.horizontalAdvance(QStringLiteral("000000.0 kg")) + 16);
    m_table->setColumnWidth(FrameTableModel::FlagsColumn, fm.horizontalAdvance(QStringLiteral("gross, motion, overload")) + 16);
    m_table->setColumnWidth(FrameTableModel::ChecksumColumn, fm.horizontalAdvance(QStringLiteral("unreadable")) + 16);
    m_table->setColumnWidth(FrameTableModel::HexColumn, fm.horizontalAdvance(QStringLiteral("00 ")) * 18 + 16);
    m_badOnly->setObjectName(QStringLiteral("badOnlyCheck"));
    m_copy->setObjectName(QStringLiteral("copyButton"));
    m_clear->setObjectName(QStringLiteral("clearButton"));
    m_export->setObjectName(QStringLiteral("exportButton"));
    m_raw->setObjectName(QStringLiteral("rawView"));
    m_raw->setReadOnly(true);
    m_raw->setUndoRedoEnabled(false);  // an undo history of what came would only grow
    m_raw->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_raw->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

    // The connection bar.
    auto* bar = new QHBoxLayout;
    bar->addWidget(m_portLabel);
    bar->addWidget(m_portCombo, 3);
    bar->addWidget(m_baudLabel);
    bar->addWidget(m_baudCombo);
    bar->addWidget(m_lineLabel);
    bar->addWidget(m_lineCombo);
    bar->addWidget(m_dialectLabel);
    bar->addWidget(m_dialectCombo);
    bar->addWidget(m_connect);
    auto* stateRow = new QHBoxLayout;
    stateRow->addWidget(m_stateLabel, 1);
    stateRow->addWidget(m_staleLabel);

    auto* framesPane = new QWidget(this);
    auto* framesBar = new QHBoxLayout;
    framesBar->addWidget(m_framesTitle);
    framesBar->addStretch(1);
    framesBar->addWidget(m_badOnly);
    framesBar->addWidget(m_copy);
    framesBar->addWidget(m_clear);
    framesBar->addWidget(m_export);
    auto* framesLayout = new QVBoxLayout(framesPane);
    framesLayout->setContentsMargins(0, 0, 0, 0);
    framesLayout->addLayout(framesBar);
    framesLayout->addWidget(m_table, 1);
    m_framesTitle->setBuddy(m_table);

    auto* rawPane = new QWidget(this);
    auto* rawLayout = new QVBoxLayout(rawPane);
    rawLayout->setContentsMargins(0, 0, 0, 0);
    rawLayout->addWidget(m_rawTitle);
    rawLayout->addWidget(m_raw, 1);
    m_rawTitle->setBuddy(m_raw);

    // The commands to the indicator under its weight, and what became of the last one.
    auto* weightPane = new QWidget(this);
    auto* weightLayout = new QVBoxLayout(weightPane);
    weightLayout->setContentsMargins(0, 0, 0, 0);
    weightLayout->addWidget(m_weight, 1);
    // In one row, and as narrow as their words (a push button is never narrower than its
    // style's minimum, and four of them would widen the window past a small screen).
    auto* commandGrid = new QHBoxLayout;
    constexpr const char* kButtonNames[] = {"tareButton", "zeroButton", "clearTareButton", "printButton"};
    // The buttons have to exist before buildMenus runs, which disables them and ties each to the
    // action of the same index. The names above follow the order tare, zero, clear, print that the
    // actions use too.
    for (std::size_t i = 0; i < m_commandButtons.size(); ++i) {
        m_commandButtons[i] = new QToolButton(this);
        m_commandButtons[i]->setToolButtonStyle(Qt::ToolButtonTextOnly);
        m_commandButtons[i]->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_commandButtons[i]->setObjectName(QString::fromLatin1(kButtonNames[i]));
        commandGrid->addWidget(m_commandButtons[i]);
    }
    m_weighButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_weighButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_weighButton->setObjectName(QStringLiteral("recordWeighingButton"));
    commandGrid->addWidget(m_weighButton);
    weightLayout->addLayout(commandGrid);
    m_commandLabel->setObjectName(QStringLiteral("commandResult"));
    m_commandLabel->setWordWrap(true);
    m_commandLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    weightLayout->addWidget(m_commandLabel);

    m_top = new QSplitter(Qt::Horizontal, this);
    m_top->addWidget(weightPane);
    m_top->addWidget(m_curve);
    m_top->setStretchFactor(1, 3);
    m_bottom = new QSplitter(Qt::Horizontal, this);
    m_bottom->addWidget(framesPane);
    m_bottom->addWidget(rawPane);
    m_bottom->setStretchFactor(0, 3);
    m_bottom->setStretchFactor(1, 2);
    m_vertical = new QSplitter(Qt::Vertical, this);
    m_vertical->addWidget(m_top);
    m_vertical->addWidget(m_bottom);
    m_vertical->setStretchFactor(0, 1);
    m_vertical->setStretchFactor(1, 1);
    // The first time: the curve a little taller than the tables, the weight beside it.
    m_vertical->setSizes({420, 340});
    // Starting sizes for a window without remembered ones. restoreSettings comes later and
    // replaces them when it has a saved state.
    m_top->setSizes({360, 820});
    m_bottom->setSizes({700, 480});

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->addLayout(bar);
    layout->addLayout(stateRow);
    layout->addWidget(m_hintLabel);
    layout->addWidget(m_vertical, 1);
    setCentralWidget(central);
    statusBar()->addWidget(m_countsLabel);
    statusBar()->addPermanentWidget(m_dialectStatus, 1);
    m_countsLabel->setObjectName(QStringLiteral("countsLabel"));
    m_dialectStatus->setObjectName(QStringLiteral("dialectStatus"));
    m_dialectStatus->setWordWrap(true);
    m_dialectStatus->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    for (auto [label, name] : {std::pair{m_portLabel, "portLabel"}, std::pair{m_baudLabel, "baudLabel"},
                               std::pair{m_lineLabel, "lineLabel"}, std::pair{m_dialectLabel, "dialectLabel"},
                               std::pair{m_framesTitle, "framesTitle"}, std::pair{m_rawTitle, "rawTitle"}})
        label->setObjectName(QString::fromLatin1(name));

    // Needs the table, the curve and the command buttons, whose actions and clicks it wires up,
    // and has to come before the play speed is restored and the texts are set, since both reach
    // into the actions it creates.
    buildMenus();

    connect(m_connect, &QPushButton::clicked, this, &MonitorWindow::connectOrDisconnect);
    // Enter may open a port but not close one: connectOrDisconnect is a toggle, so without this
    // test Enter on a link in use would drop it.
    connect(m_portCombo->lineEdit(), &QLineEdit::returnPressed, this, [this] {
        if (m_status.state == LinkState::Closed || m_status.state == LinkState::Failed)
            connectOrDisconnect();
    });
    connect(m_badOnly, &QCheckBox::toggled, this, [this](bool on) {
        m_filter->setBadOnly(on);
        m_table->scrollToBottom();  // the newest frames, as before the filter changed
    });
    connect(m_copy, &QPushButton::clicked, this, &MonitorWindow::copyRows);
    connect(m_clear, &QPushButton::clicked, this, &MonitorWindow::clearAll);
    connect(m_export, &QPushButton::clicked, this, &MonitorWindow::exportCsv);

    LineReader* reader = m_link->reader();
    connect(reader, &LineReader::statusChanged, this, &MonitorWindow::onStatus);
    connect(reader, &LineReader::framesRead, this, &MonitorWindow::onFrames);
    connect(reader, &LineReader::rawRead, this, &MonitorWindow::onRaw);
    connect(reader, &LineReader::dialectDecided, this, &MonitorWindow::onDecision);
    // The detail has two meanings: the file's path when a recording starts, and the reason when
    // one breaks off. An empty detail with "off" is an ordinary stop and brings no warning.
    // m_recordingPath is set here alone, and being non-empty is what the rest of the window takes
    // for "recording".
    connect(reader, &LineReader::recordingChanged, this, [this](bool on, const QString& detail) {
        m_recordAction->setChecked(on);
        m_recordingPath = on ? detail : QString();
        if (!on && !detail.isEmpty())
            warn(tr("The recording stopped: %1").arg(detail));
        showStatusText();
    });
    connect(reader, &LineReader::playbackFinished, this, &MonitorWindow::onPlaybackFinished);
    connect(reader, &LineReader::commandEvent, this, &MonitorWindow::onCommandEvent);

    m_refreshTimer->setSingleShot(true);
    connect(m_refreshTimer, &QTimer::timeout, this, &MonitorWindow::refreshViews);
    // One full interval in the past, so refreshSoon finds its wait used up and shows the first
    // frames at once.
    m_lastRefreshMs = nowMs() - kViewRefreshMs;
    m_staleTimer->setInterval(250);
    connect(m_staleTimer, &QTimer::timeout, this, &MonitorWindow::checkStale);
    m_staleTimer->start();
    m_portTimer->setInterval(kPortScanMs);
    connect(m_portTimer, &QTimer::timeout, this, &MonitorWindow::scanPorts);
    m_portTimer->start();

    resize(1180, 760);
    restoreSettings();
    // The stored number is brought into 0 to 2 before the cast, because it then serves as an index
    // into the three speed actions; a stored 7 becomes 2.
    m_speed = static_cast<PlaySpeed>(std::clamp(m_settings->value(QStringLiteral("view/playSpeed"), 0).toInt(), 0, 2));
    // setChecked does not emit triggered, so this ticks the menu without going through
    // setPlaySpeed, and the link has to be told separately.
    m_speedActions[static_cast<int>(m_speed)]->setChecked(true);
    m_link->setSpeed(m_speed);
    // After restoreSettings, whose port text it keeps while it fills the list.
    scanPorts();
    retranslate();
}

// Saves here too, because a window can be destroyed without having been closed. The saving has to
// come before the window's own settings object is deleted.
MonitorWindow::~MonitorWindow()
{
    saveSettings();
    if (m_ownSettings)
        delete m_settings;
}

// Creates the menus and their actions with empty texts and fixed shortcuts. Where an action has a
// button as well, the button triggers the action, so one enabled state and one handler serve the
// menu, the key and the button.
void MonitorWindow::buildMenus()
{
    m_fileMenu = menuBar()->addMenu(QString());
    m_openAction = m_fileMenu->addAction(QString(), this, &MonitorWindow::openCapture);
    m_openAction->setShortcut(QKeySequence::Open);
    m_recordAction = m_fileMenu->addAction(QString(), this, &MonitorWindow::toggleRecording);
    m_recordAction->setCheckable(true);
    m_recordAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    m_exportAction = m_fileMenu->addAction(QString(), this, &MonitorWindow::exportCsv);
    m_exportAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    m_speedMenu = m_fileMenu->addMenu(QString());
    m_speedMenu->setObjectName(QStringLiteral("speedMenu"));
    // The group is exclusive by default, so ticking one speed unticks the other two.
    auto* speeds = new QActionGroup(this);
    for (int i = 0; i < 3; ++i) {
        m_speedActions[i] = m_speedMenu->addAction(QString());
        m_speedActions[i]->setCheckable(true);
        speeds->addAction(m_speedActions[i]);
        // The index is the PlaySpeed's value: 0 recorded, 1 ten times, 2 fastest. triggered comes
        // from the user's choice and not from setChecked, so the setChecked in setPlaySpeed does
        // not lead back here.
        connect(m_speedActions[i], &QAction::triggered, this, [this, i] { setPlaySpeed(static_cast<PlaySpeed>(i)); });
    }
    m_fileMenu->addSeparator();
    m_quitAction = m_fileMenu->addAction(QString(), this, &QWidget::close);
    m_quitAction->setShortcut(QKeySequence::Quit);
    m_viewMenu = menuBar()->addMenu(QString());
    m_copyAction = m_viewMenu->addAction(QString(), this, &MonitorWindow::copyRows);
    m_copyAction->setShortcut(QKeySequence::Copy);
    // The shortcut works while the table, or something inside it, has the focus. In the port field
    // and the raw view the same keys go on copying their own selected text.
    m_copyAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    m_table->addAction(m_copyAction);
    m_viewMenu->addAction(m_curve->pauseAction());
    m_viewMenu->addAction(m_curve->zoomInAction());
    m_viewMenu->addAction(m_curve->zoomOutAction());
    m_viewMenu->addSeparator();
    m_clearAction = m_viewMenu->addAction(QString(), this, &MonitorWindow::clearAll);
    m_clearAction->setObjectName(QStringLiteral("clearAction"));
    m_scaleMenu = menuBar()->addMenu(QString());
    m_scaleMenu->setObjectName(QStringLiteral("scaleMenu"));
    // Function keys in a row, as on a shop's keyboard; never Ctrl+Z, which a hand presses to undo
    // and which would zero a loaded scale.
    constexpr Qt::Key kKeys[] = {Qt::Key_F5, Qt::Key_F6, Qt::Key_F7, Qt::Key_F8};
    constexpr const char* kActionNames[] = {"tareAction", "zeroAction", "clearTareAction", "printAction"};
    for (std::size_t i = 0; i < m_commandActions.size(); ++i) {
        const p03::IndicatorCommand command = p03::kIndicatorCommandKinds[i];
        // The command is captured by value, as the loop's variable is gone when the action fires.
        // Position i ties together the command, its key, its name and its button, so the arrays
        // here and in retranslate must keep the order of kIndicatorCommandKinds.
        m_commandActions[i] = m_scaleMenu->addAction(QString(), this, [this, command] { sendCommand(command); });
        m_commandActions[i]->setObjectName(QString::fromLatin1(kActionNames[i]));
        m_commandActions[i]->setShortcut(QKeySequence(kKeys[i]));
        m_commandActions[i]->setEnabled(false);
        m_commandButtons[i]->setEnabled(false);
        connect(m_commandButtons[i], &QToolButton::clicked, m_commandActions[i], &QAction::trigger);
    }
    m_scaleMenu->addSeparator();
    m_weighAction = m_scaleMenu->addAction(QString(), this, &MonitorWindow::recordWeighing);
    m_weighAction->setObjectName(QStringLiteral("recordWeighingAction"));
    m_weighAction->setShortcut(QKeySequence(Qt::Key_F9));
    m_weighAction->setEnabled(false);
    m_weighButton->setEnabled(false);
    connect(m_weighButton, &QToolButton::clicked, m_weighAction, &QAction::trigger);
    // The path returned is not needed here: chooseAlibiLog has stored it in the settings, where
    // recordWeighing looks for it.
    m_chooseLogAction = m_scaleMenu->addAction(QString(), this, [this] { chooseAlibiLog(); });
    m_chooseLogAction->setObjectName(QStringLiteral("chooseAlibiLogAction"));
    m_helpMenu = menuBar()->addMenu(QString());
    m_aboutAction = m_helpMenu->addAction(QString(), this, [this] {
        QMessageBox::about(this, tr("About P03 Monitor"),
                           tr("<p><b>P03 Monitor</b> %1</p><p>Shows the weight a scale sends in P03 frames, its "
                              "curve and every frame with its time, from a serial port, a TCP source or a "
                              "capture.</p>")
                               .arg(QStringLiteral(P03_VERSION)));
    });
}

// Sets the fixed texts of the window, at the end of construction and again on each LanguageChange.
// The texts that depend on state are remade by showCommandText and showStatusText. The port list
// follows by itself: the next scanPorts makes its texts in the new language, finds them different
// from those shown and fills the list anew.
void MonitorWindow::retranslate()
{
    setWindowTitle(tr("P03 Monitor"));
    m_portLabel->setText(tr("&Port:"));
    m_baudLabel->setText(tr("&Baud:"));
    m_lineLabel->setText(tr("&Line:"));
    m_dialectLabel->setText(tr("&Dialect:"));
    m_portCombo->setAccessibleName(tr("Port"));
    m_portCombo->setToolTip(tr("A serial port (the list follows plugging and unplugging), a device path, or "
                               "tcp://HOST:PORT for an indicator on the network"));
    m_portCombo->lineEdit()->setPlaceholderText(tr("/dev/ttyUSB0 or tcp://host:port"));
    m_baudCombo->setAccessibleName(tr("Baud rate"));
    m_lineCombo->setAccessibleName(tr("Data bits, parity and stop bits"));
    m_lineCombo->setToolTip(tr("Data bits, parity (N none, E even, O odd) and stop bits"));
    m_dialectCombo->setAccessibleName(tr("Dialect"));
    // By index, in the order in which the constructor added the items. The data behind them does
    // not change, so the choice made survives a change of language.
    m_dialectCombo->setItemText(0, tr("auto"));
    m_dialectCombo->setItemText(1, tr("classic"));
    m_dialectCombo->setItemText(2, tr("standard"));
    m_dialectCombo->setToolTip(tr("auto finds the dialect from the frames' fixed bits and checksum, and again "
                                  "when the frames change"));
    m_framesTitle->setText(tr("Fr&ames"));
    m_table->setAccessibleName(tr("Frames"));
    m_badOnly->setText(tr("Bad frames o&nly"));
    m_badOnly->setToolTip(tr("Only frames that could not be read or whose checksum is wrong"));
    m_copy->setText(tr("Cop&y"));
    m_copy->setToolTip(tr("Copies the selected rows for a spreadsheet or a program, tab-separated, with a line "
                          "of the columns' names (%1)")
                           .arg(QKeySequence(QKeySequence::Copy).toString(QKeySequence::NativeText)));
    m_clear->setText(tr("Cl&ear"));
    m_hintLabel->setText(tr("Every byte read has bit 7 set, as when an indicator's 7 data bits (7E1) are read as 8: "
                            "choose its line settings under Line."));
    m_clear->setToolTip(tr("Forgets the frames, the curve, the raw bytes and the counts shown so far"));
    m_export->setText(tr("E&xport CSV…"));
    m_rawTitle->setText(tr("&Raw bytes as they came"));
    m_raw->setAccessibleName(tr("Raw bytes"));
    m_weight->setAccessibleDescription(tr("The last weight read and its flags"));
    m_fileMenu->setTitle(tr("&File"));
    m_openAction->setText(tr("&Open capture…"));
    m_recordAction->setText(tr("&Record to a capture…"));
    m_exportAction->setText(tr("&Export frames as CSV…"));
    m_speedMenu->setTitle(tr("Playback &speed"));
    m_speedActions[0]->setText(tr("×&1, the recorded pace"));
    m_speedActions[1]->setText(tr("×1&0"));
    m_speedActions[2]->setText(tr("&As fast as possible"));
    m_quitAction->setText(tr("&Quit"));
    m_viewMenu->setTitle(tr("&View"));
    m_copyAction->setText(tr("&Copy selected frames"));
    m_clearAction->setText(tr("Cl&ear frames and curve"));
    m_scaleMenu->setTitle(tr("Co&mmands"));
    // The letters, the tips and the items below are matched to the commands by position. A command
    // added or moved in kIndicatorCommandKinds has to be moved in all three, or a button would
    // describe another command than the one it sends.
    constexpr char kLetters[] = {'T', 'Z', 'C', 'P'};
    const QString tips[] = {
        tr("Tares the load on the platform: the indicator shows the net weight from then on"),
        tr("Sets the scale's zero to what lies on it now; an indicator refuses it while the load moves"),
        tr("Clears the tare: the indicator shows the gross weight again"),
        tr("Asks the indicator for a print: a ticket, or a frame from a scale that sends on demand"),
    };
    // The menu's items have their letters; the buttons their function keys, and no letter that
    // another control of the window already has.
    const QString items[] = {tr("&Tare"), tr("&Zero"), tr("&Clear tare"), tr("&Print")};
    for (std::size_t i = 0; i < m_commandActions.size(); ++i) {
        const QString title = commandTitle(p03::kIndicatorCommandKinds[i]);
        // Read from the action rather than written out, so the tip names the key that buildMenus
        // really assigned.
        const QString key = m_commandActions[i]->shortcut().toString(QKeySequence::NativeText);
        m_commandActions[i]->setText(items[i]);
        m_commandButtons[i]->setText(title);
        const QString tip = tr("%1 (%2; sends %3 to the indicator)").arg(tips[i], key, QString(QLatin1Char(kLetters[i])));
        m_commandButtons[i]->setToolTip(tip);
        m_commandActions[i]->setToolTip(tip);
    }
    m_weighAction->setText(tr("&Record weighing"));
    m_weighButton->setText(tr("Record"));
    m_chooseLogAction->setText(tr("Alibi &log…"));
    m_chooseLogAction->setToolTip(tr("Chooses the file the weighings are recorded in"));
    const QString weighTip =
        tr("Records the present stable weight in the alibi log (%1): once per weighing, with its number and hash")
            .arg(m_weighAction->shortcut().toString(QKeySequence::NativeText));
    m_weighAction->setToolTip(weighTip);
    m_weighButton->setToolTip(weighTip);
    showCommandText();
    m_helpMenu->setTitle(tr("&Help"));
    m_aboutAction->setText(tr("&About P03 Monitor"));
    showStatusText();
}

void MonitorWindow::setPort(const QString& port)
{
    m_portCombo->setEditText(port);
}

QString MonitorWindow::port() const
{
    const QString text = m_portCombo->currentText().trimmed();
    // A listed port is shown with its description: its path is in the item's data.
    const int i = m_portCombo->findText(text);
    // "/dev/ttyUSB0 — serial number 123" in the list comes back as "/dev/ttyUSB0". Text that
    // matches no item is taken to be a path or an address typed by hand and returned as it stands,
    // without the spaces around it.
    if (i >= 0 && m_portCombo->itemData(i).isValid())
        return m_portCombo->itemData(i).toString();
    return text;
}

// Reads the choices from the controls at the moment of the call. An empty port is passed on as it
// is, for the caller to refuse.
SourceSettings MonitorWindow::sourceSettings() const
{
    SourceSettings s;
    s.port = port();
    s.line.baudRate = m_baudCombo->currentData().toInt();
    // The baud rate is set first and handed in with the line, so the framing is added to it. A
    // framing that cannot be read gives no value, and the line then keeps the defaults it had
    // beside its baud rate.
    s.line = p03::withFraming(s.line, m_lineCombo->currentData().toString().toStdString()).value_or(s.line);
    s.dialect = static_cast<DialectChoice>(m_dialectCombo->currentData().toInt());
    return s;
}

void MonitorWindow::scanPorts()
{
    // What the user typed or chose stays as it is while the list around it changes.
    const QString current = m_portCombo->currentText();
    // Two lists in step: texts[i] is what the user sees and paths[i] what is opened. An adapter
    // with a stable name takes two places, one for its device and one for that name.
    QStringList texts;
    QStringList paths;
    // Each port with its description, then the stable name of its adapter, which stays the same
    // whatever it is plugged into.
    for (const p03::FoundPort& found : p03::foundPorts()) {
        QString text = found.device;
        QStringList about;
        if (!found.description.isEmpty())
            about << found.description;
        if (!found.serialNumber.isEmpty())
            about << tr("serial number %1").arg(found.serialNumber);
        if (!about.isEmpty())
            text += QStringLiteral(" — ") + about.join(QStringLiteral(", "));
        texts << text;
        paths << found.device;
        if (!found.stableName.isEmpty()) {
            texts << found.stableName;
            paths << found.stableName;
        }
    }
    // When the texts are the same the list is left alone. The scan runs every kPortScanMs, and
    // filling the list each time would disturb a user who has it open.
    QStringList shown;
    for (int i = 0; i < m_portCombo->count(); ++i)
        shown << m_portCombo->itemText(i);
    if (shown == texts)
        return;
    // Clearing the box and adding the first item both change its current text. With its signals
    // blocked nobody hears of that, and the text saved above is put back before they are let
    // through again.
    m_portCombo->blockSignals(true);
    m_portCombo->clear();
    for (int i = 0; i < texts.size(); ++i) {
        m_portCombo->addItem(texts[i], paths[i]);
        m_portCombo->setItemData(i, texts[i], Qt::ToolTipRole);
    }
    m_portCombo->setEditText(current);
    m_portCombo->blockSignals(false);
}

// One button for both directions. Opening, open, reconnecting and playing all count as in use, so
// a press gives up a connection still being made and stops a playback too; closed and failed lead
// on to opening.
void MonitorWindow::connectOrDisconnect()
{
    if (m_status.state != LinkState::Closed && m_status.state != LinkState::Failed) {
        m_link->close();
        return;
    }
    const SourceSettings s = sourceSettings();
    if (s.port.isEmpty()) {
        m_stateLabel->setText(tr("Choose a port first."));
        m_portCombo->setFocus(Qt::OtherFocusReason);
        return;
    }
    // What is known of the former link goes before the new one opens: the dialect found, the note
    // on how a playback ended and the run of high bytes. Kept, they would be shown as if they
    // spoke of the new port.
    m_hasDecision = false;
    m_endNote.clear();
    forgetLineHint();
    m_link->open(s);
    // Saved already now, not just on closing, so the port opened is the one offered next time even
    // if the program ends without its window being closed.
    saveSettings();
}

// Takes over the link's new state and brings the window into line with it. The comparison with the
// former state has to be made before m_status is replaced.
void MonitorWindow::onStatus(const LinkStatus& status)
{
    refreshViews();  // the frames before the change are shown before it
    // True on the step into Open, not on a further status while already open, so the time of
    // opening is not set again by such a status.
    const bool opened = status.state == LinkState::Open && m_status.state != LinkState::Open;
    // onFrames offers frames to the weigher while the port is open and at no other time. Any other
    // state is therefore a gap in what it sees, and it is told, so that the frames on both sides
    // of the gap are not taken as one run.
    if (status.state != LinkState::Open)
        m_weigher.interrupt();
    m_status = status;
    if (opened) {
        // checkStale counts the silence from here when no frame has come since, so a port just
        // opened is not called silent because the last frame was long ago.
        m_openSinceMs = nowMs();
        m_endNote.clear();
    }
    const bool idle = status.state == LinkState::Closed || status.state == LinkState::Failed;
    // Locked while the link is in use. port() and sourceSettings() read these controls directly,
    // also for the state line and for the port written into a weighing's record; were they free to
    // change, both would name a port that is not the one open.
    for (QWidget* w : std::initializer_list<QWidget*>{m_portCombo, m_baudCombo, m_lineCombo, m_dialectCombo})
        w->setEnabled(idle);
    enableCommands();
    showStatusText();
}

// Indexes by the enum's value, while buildMenus fills the array in the order of
// kIndicatorCommandKinds. The two orders have to be the same.
QAction* MonitorWindow::commandAction(p03::IndicatorCommand command) const
{
    return m_commandActions[static_cast<std::size_t>(command)];
}

// Only a port that is open takes a command: a capture playing has no indicator behind it.
void MonitorWindow::enableCommands()
{
    const bool on = m_status.state == LinkState::Open;
    for (std::size_t i = 0; i < m_commandActions.size(); ++i) {
        m_commandActions[i]->setEnabled(on);
        m_commandButtons[i]->setEnabled(on);
    }
    // A weighing is of a scale read now: a capture played back is no weighing of anything.
    m_weighAction->setEnabled(on);
    m_weighButton->setEnabled(on);
}

// Takes the stable weight from m_weigher and appends it to the alibi log. It can end in four ways,
// each kept in m_weighNote for weighingText: no stable weight, a weighing already in the log, a
// refusal by the log, or a record. A fifth end, when the user picks no file, leaves the note as it
// was.
void MonitorWindow::recordWeighing()
{
    if (m_status.state != LinkState::Open)
        return;
    refreshViews();  // the frames the weighing is taken from are in sight when it is said
    m_lastCommandTime = QDateTime::currentDateTime();
    // showCommandText prefers a command's result to a weighing's, so the last command is forgotten
    // to let this one's outcome be seen.
    m_lastCommand.reset();
    // The function handed over gives the next number from m_weighings, and the number is what
    // identifies a weighing from here on.
    const auto weighing = m_weigher.take(kStableSeconds, [this] { return ++m_weighings; });
    if (!weighing) {
        m_weighNote = WeighNote::NoStableWeight;
        showCommandText();
        return;
    }
    // The same number as the last one recorded means the same load: pressing F9 twice does not put
    // it in the log twice.
    if (weighing->number == m_recordedWeighing) {
        m_weighNote = WeighNote::AlreadyRecorded;
        showCommandText();
        return;
    }
    // The file is asked for when there is a weight to write and none has been chosen before. If
    // the user cancels, m_recordedWeighing is untouched and the same weighing can still be
    // recorded by pressing again.
    QString path = m_settings->value(QStringLiteral("alibi/log")).toString();
    if (path.isEmpty() && (path = chooseAlibiLog()).isEmpty())
        return;
    // Says who took the weighing: this machine, the port read and the program with its version.
    // The port comes from the controls, which are locked while it is open.
    p03::alibi::Taker taker;
    taker.gateway = QSysInfo::machineHostName().toStdString();
    taker.port = sourceSettings().port.toStdString();
    taker.program = p03::identificationLine(QStringLiteral("p03-monitor"), QStringLiteral(P03_VERSION),
                                            {p03::programFile()})
                        .toStdString();
    p03::alibi::Log::Options options;
    // The window waits while another program appends; not for long.
    options.lockWait = std::chrono::milliseconds(2000);
    QString error;
    std::optional<p03::alibi::Entry> entry;
    // The log is open for this one statement and let go right after it, so other programs can
    // append between two weighings. Failing to open and failing to append both leave the entry
    // empty and the reason in the error text.
    if (auto log = p03::alibi::Log::openForAppend(path, options, error))
        entry = log->append(p03::alibi::recordOf(*weighing, m_latest, taker), error);
    if (!entry) {
        m_weighNote = WeighNote::Refused;
        m_refusal = QDir::toNativeSeparators(path) + QStringLiteral(": ") + error;
        showCommandText();
        return;
    }
    // Set after the entry is in the log, and not before: after a refusal the same weighing is
    // still new and can be tried again.
    m_recordedWeighing = weighing->number;
    m_recordedNumber = entry->number;
    m_recordedHash = QString::fromStdString(entry->hash);
    m_weighNote = WeighNote::Recorded;
    showCommandText();
}

// Asks for the log's file, starting from the one in use or from a default name in the home folder.
// The choice is remembered for the next weighings; cancelling returns an empty path and keeps the
// former choice.
QString MonitorWindow::chooseAlibiLog()
{
    QString suggestion = m_settings->value(QStringLiteral("alibi/log")).toString();
    if (suggestion.isEmpty())
        suggestion = QDir::home().filePath(QStringLiteral("weighings.db"));
    const QString path = chooseFile(FileQuestion::AlibiLog, suggestion);
    if (!path.isEmpty())
        m_settings->setValue(QStringLiteral("alibi/log"), path);
    return path;
}

// Puts m_weighNote into words, using the members that go with it: the number and hash for a record
// or a repeat, the reason for a refusal. Since it is made from them each time, it follows a change
// of language. Without a weighing so far it is empty.
QString MonitorWindow::weighingText() const
{
    // The prefix a ticket prints: enough to tell this record from any other of the log.
    const QString hash = m_recordedHash.left(12);
    switch (m_weighNote) {
    case WeighNote::Recorded: return tr("Weighing %1 recorded (hash %2…)").arg(m_recordedNumber).arg(hash);
    case WeighNote::AlreadyRecorded:
        return tr("Already recorded as weighing %1 (hash %2…): put on another load").arg(m_recordedNumber).arg(hash);
    case WeighNote::NoStableWeight:
        return tr("Not recorded: no weight has been stable for %1 s").arg(QLocale().toString(kStableSeconds, 'f', 1));
    case WeighNote::Refused: return tr("Not recorded: the alibi log refused it: %1").arg(m_refusal);
    case WeighNote::None: break;
    }
    return QString();
}

// Hands the command to the link and changes nothing on the screen; what became of it arrives later
// through onCommandEvent.
void MonitorWindow::sendCommand(p03::IndicatorCommand command)
{
    if (m_status.state != LinkState::Open)
        return;
    m_link->command(command);
}

void MonitorWindow::onCommandEvent(const p03::CommandEvent& event)
{
    refreshViews();  // the frame that showed it is shown with it
    // Each event replaces the one before it, so "sent" gives way to the verdict, and a weighing's
    // note gives way to both.
    m_lastCommand = event;
    m_lastCommandTime = QDateTime::currentDateTime();
    showCommandText();
}

QString MonitorWindow::commandTitle(p03::IndicatorCommand command) const
{
    switch (command) {
    case p03::IndicatorCommand::Tare: return tr("Tare");
    case p03::IndicatorCommand::Zero: return tr("Zero");
    case p03::IndicatorCommand::Clear: return tr("Clear tare");
    case p03::IndicatorCommand::Print: return tr("Print");
    }
    return QString();
}

// Builds the sentence in two steps: first how far the command got, and, once it has been judged,
// the verdict drawn from the frames that followed it.
QString MonitorWindow::commandText(const p03::CommandEvent& e) const
{
    using Stage = p03::CommandEvent::Stage;
    using Verdict = p03::CommandVerdict;
    // Without a recognised command there is no title to translate, so the words that were asked
    // for are shown instead.
    const QString name = e.command ? commandTitle(*e.command) : QString::fromStdString(e.asked);
    switch (e.stage) {
    case Stage::Sent:
        return tr("%1: sent, waiting for the next frames…").arg(name);
    case Stage::NotSent:
        // The reasons are compared as exact words. One that is neither of the two tested here is
        // told as a port that is not open.
        if (e.reason == "busy")
            return tr("%1 not sent: %n commands still wait for their answer", "", p03::LiveCommands::kMaxInFlight)
                .arg(name);
        if (e.reason == "write_failed")
            return tr("%1 not sent: the port refused it (%2)").arg(name, QString::fromStdString(e.detail));
        return tr("%1 not sent: the port is not open").arg(name);
    case Stage::Refused:
        return tr("%1 refused (%2)").arg(name, QString::fromStdString(e.detail));
    case Stage::Judged:
        break;
    }
    if (!e.result)
        return name;
    const p03::CommandResult& r = *e.result;
    switch (r.verdict) {
    case Verdict::Taken:
        switch (r.command) {
        case p03::IndicatorCommand::Tare: {
            // The tare's value is taken from the frame that showed it. When that frame is absent
            // or carries no tare, the message does without the figure.
            if (!r.shown || !r.shown->tare)
                return tr("Tare taken");
            QString tare = QString::fromStdString(r.shown->tare->text());
            // The value's text has a point; where the locale uses a comma, 12.5 is shown as 12,5.
            tare.replace(QLatin1Char('.'), QLocale().decimalPoint());
            if (r.shown->unit)
                tare += QLatin1Char(' ') + QString::fromLatin1(p03::unitName(*r.shown->unit));
            return tr("Tare taken: %1").arg(tare);
        }
        case p03::IndicatorCommand::Zero: return tr("Zero taken");
        case p03::IndicatorCommand::Clear: return tr("Tare cleared");
        case p03::IndicatorCommand::Print: return tr("Print answered");
        }
        break;
    case Verdict::InMotion: return tr("%1 refused: the scale was in motion").arg(name);
    case Verdict::Overload: return tr("%1 refused: the scale was out of range").arg(name);
    case Verdict::BelowZero: return tr("%1 refused: the gross weight was below zero").arg(name);
    case Verdict::NoChange: return tr("%1: no answer (%n frames showed no change)", "", r.frames).arg(name);
    case Verdict::NoFrame:
        // Microseconds to seconds with one decimal: 2500000 gives 2.5.
        return tr("%1: no answer (no frame within %2 s)").arg(name, QLocale().toString(r.afterMicros / 1e6, 'f', 1));
    case Verdict::Overtaken:
        return tr("%1: overtaken by %2 before the frames showed it")
            .arg(name, r.overtakenBy ? commandTitle(*r.overtakenBy) : QString());
    }
    return name;
}

// One label serves the commands and the weighings: a command's event, if there is one, comes
// before the weighing's note. Both share m_lastCommandTime, which is put in front so that an old
// message is not taken for a new one. With nothing to say the time is left out too.
void MonitorWindow::showCommandText()
{
    const QString text = m_lastCommand ? commandText(*m_lastCommand) : weighingText();
    if (text.isEmpty()) {
        m_commandLabel->setText(QString());
        return;
    }
    m_commandLabel->setText(QLocale().toString(m_lastCommandTime.time(), QStringLiteral("HH:mm:ss")) + QLatin1Char(' ')
                            + text);
}

QString MonitorWindow::reasonText(const LinkStatus& s) const
{
    // The words every program takes its reasons from, in the window's language; the system's own
    // are in the state line's tool tip.
    return p03::failureReason(s.failure, textLanguage());
}

QString MonitorWindow::notRegularText(p03::NotRegular kind) const
{
    // The words p03 uses for a file it will not read, in the window's language.
    switch (kind) {
    case p03::NotRegular::Directory:
        return tr("it is a directory, not a regular file");
    case p03::NotRegular::Fifo:
        return tr("it is a FIFO (a named pipe), not a regular file");
    case p03::NotRegular::CharacterDevice:
        return tr("it is a character device, not a regular file");
    case p03::NotRegular::BlockDevice:
        return tr("it is a block device, not a regular file");
    case p03::NotRegular::Socket:
        return tr("it is a socket, not a regular file");
    case p03::NotRegular::Other:
        break;
    }
    return tr("it is not a regular file");
}

QString MonitorWindow::dialectName(p03::Dialect d) const
{
    return d == p03::Dialect::Classic ? tr("classic") : tr("standard");
}

// Describes the state of the automatic choice: waiting, undecided after frames that fit neither
// dialect, or decided, with the evidence for it. The reasons are put together a piece at a time,
// for example "its fixed bits are classic's", then "and its classic checksum holds".
QString MonitorWindow::decisionText(const p03::DialectDecision& d) const
{
    using Cause = p03::DialectDecision::Cause;
    // A default DialectDecision is expected to end here: showStatusText passes one when no
    // decision has come yet.
    if (d.cause == Cause::None)
        return tr("Dialect: auto, waiting for a frame");
    if (!d.dialect)
        return tr("Dialect: auto, undecided: %n frames in a row fit neither dialect", "", d.misfits);
    const bool classic = *d.dialect == p03::Dialect::Classic;
    // The evidence holds findings for both dialects; the pair that belongs to the dialect decided
    // on is the one to explain.
    const bool fixed = classic ? d.evidence.classicFixedBits : d.evidence.standardFixedBits;
    const auto sum = classic ? d.evidence.classicChecksum : d.evidence.standardChecksum;
    QString why = fixed ? tr("its fixed bits are %1's").arg(dialectName(*d.dialect))
                        : tr("its fixed bits are of neither dialect");
    switch (sum) {
    case p03::ChecksumEvidence::Holds:
        why = tr("%1 and its %2 checksum holds").arg(why, dialectName(*d.dialect));
        break;
    case p03::ChecksumEvidence::Wrong:
        why = tr("%1, its checksum byte wrong in both dialects").arg(why);
        break;
    case p03::ChecksumEvidence::Absent:
        why = tr("%1, no checksum byte").arg(why);
        break;
    }
    if (d.cause == Cause::FirstFrame)
        return tr("Dialect: %1 (auto: the first frame that showed it: %2)").arg(dialectName(*d.dialect), why);
    // Reached for a decision that replaced an earlier one. Its former dialect is read without a
    // test, so a decision with any cause but None and FirstFrame must carry one.
    return tr("Dialect: %1 (auto, was %2: %3)").arg(dialectName(*d.dialect), dialectName(*d.former), why);
}

// Makes the state line, the connect button, the counts and the dialect's line again from the
// members. It is called on each change and about once a second by checkStale, so a text set on
// these labels elsewhere lasts until the next call.
void MonitorWindow::showStatusText()
{
    const QString where = m_status.state == LinkState::Playing ? QDir::toNativeSeparators(m_playingPath) : port();
    QString text;
    QString tone = QStringLiteral("inherit");
    switch (m_status.state) {
    case LinkState::Closed:
        // After a playback the note on how it ended takes the place of the plain text, until a new
        // link, a new file or a clearing removes it.
        text = m_endNote.isEmpty() ? tr("Not connected.") : m_endNote;
        break;
    case LinkState::Opening:
        text = tr("Connecting to %1…").arg(where);
        break;
    case LinkState::Open:
        text = m_status.reconnects > 0
                   ? tr("Connected to %1 (reconnected %n times).", "", m_status.reconnects).arg(where)
                   : tr("Connected to %1.").arg(where);
        tone = QStringLiteral("#1e7b34");
        break;
    case LinkState::Reconnecting:
        text = tr("%1: %2. Waiting for it to come back…").arg(where, reasonText(m_status));
        tone = QStringLiteral("#b35c00");
        break;
    case LinkState::Failed:
        text = tr("Cannot open %1: %2.").arg(where, reasonText(m_status));
        tone = QStringLiteral("#b01c1c");
        break;
    case LinkState::Playing:
        if (m_status.playingRaw) {
            switch (m_status.speed) {
            case PlaySpeed::Recorded:
                text = tr("Playing the raw bytes of %1 at the pace of the line's settings.").arg(where);
                break;
            case PlaySpeed::Ten:
                text = tr("Playing the raw bytes of %1 at ten times the pace of the line's settings.").arg(where);
                break;
            case PlaySpeed::Fastest:
                text = tr("Playing the raw bytes of %1 as fast as possible.").arg(where);
                break;
            }
        } else {
            switch (m_status.speed) {
            case PlaySpeed::Recorded:
                text = tr("Playing the capture %1 at its recorded pace.").arg(where);
                break;
            case PlaySpeed::Ten:
                text = tr("Playing the capture %1 at ten times its recorded pace.").arg(where);
                break;
            case PlaySpeed::Fastest:
                text = tr("Playing the capture %1 as fast as possible.").arg(where);
                break;
            }
        }
        // Told while the file still plays, so the user knows before the end that its last bytes
        // will be missing.
        if (m_status.cutBytes > 0)
            text += QLatin1Char(' ') + cutText(m_status.cutBytes);
        break;
    }
    if (!m_recordingPath.isEmpty())
        text += QLatin1Char(' ') + tr("Recording to %1.").arg(QDir::toNativeSeparators(m_recordingPath));
    m_stateLabel->setText(text);
    m_stateLabel->setToolTip(m_status.failure.systemWords);
    // A new style sheet restyles the label: only when the tone changes, not with every batch.
    const QString style = QStringLiteral("QLabel { color: %1; }").arg(tone);
    if (m_stateLabel->styleSheet() != style)
        m_stateLabel->setStyleSheet(style);
    const bool idle = m_status.state == LinkState::Closed || m_status.state == LinkState::Failed;
    m_connect->setText(idle ? tr("&Connect") : tr("Dis&connect"));
    m_connect->setToolTip(idle ? tr("Opens the port and shows what it reads") : tr("Closes the port"));

    // The plural forms of tr() take an int and the totals are 64-bit, so a larger total is shown
    // as INT_MAX instead of wrapping to a negative number.
    m_countsLabel->setText(tr("%n frames", "", static_cast<int>(std::min<qint64>(m_model->totalFrames(), INT_MAX)))
                           + QStringLiteral(", ")
                           + tr("%n bad", "", static_cast<int>(std::min<qint64>(m_model->totalBad(), INT_MAX)))
                           + QStringLiteral(", ") + tr("%1 frames/s").arg(m_rate, 0, 'f', 0));
    // A dialect chosen by hand is simply named. On auto, m_hasDecision says whether m_decision
    // belongs to the present link; it may still hold the former link's, which is why the flag is
    // tested and not the value.
    const auto choice = static_cast<DialectChoice>(m_dialectCombo->currentData().toInt());
    if (choice != DialectChoice::Auto)
        m_dialectStatus->setText(tr("Dialect: %1").arg(m_dialectCombo->currentText()));
    else
        m_dialectStatus->setText(decisionText(m_hasDecision ? m_decision : p03::DialectDecision{}));
}

// Receives a batch from the reader. The curve and the weigher get the frames at once, while the
// table and the weight panel wait for refreshViews.
void MonitorWindow::onFrames(const QVector<FrameRow>& frames)
{
    // Comes before the test for an empty batch, so each batch that arrives is acknowledged to the
    // reader, also one with nothing in it.
    m_link->reader()->framesTaken();
    if (frames.isEmpty())
        return;
    m_lastFrameMs = nowMs();
    // Hidden at the frame itself, not at the next run of checkStale, up to 250 ms later.
    m_staleLabel->hide();
    // Only a port's frames make weighings, timed by when each came.
    if (m_status.state == LinkState::Open) {
        for (const FrameRow& frame : frames) {
            // A frame of a recording, or one without a clock time, cannot be placed in time for a
            // weighing.
            if (frame.recorded() || !frame.reading.time)
                continue;
            const auto micros =
                std::chrono::duration_cast<std::chrono::microseconds>(frame.reading.time->time_since_epoch()).count();
            // The weigher takes an unsigned count. A time before the epoch would turn into a huge
            // number in the cast, so it is held at 0.
            m_weigher.offer(frame.reading, static_cast<std::uint64_t>(std::max<std::int64_t>(micros, 0)));
            // Kept beside the weigher because the alibi record is made from both: the weighing and
            // the latest reading offered for it.
            m_latest = frame.reading;
        }
    }
    // The curve keeps its readings as they come and draws them on its own timer.
    m_curve->add(frames);
    m_pendingFrames += frames;
    // A file played as fast as possible may bring more than the table keeps before the next showing.
    if (m_pendingFrames.size() >= FrameTableModel::kMaxFrames)
        refreshViews();
    else
        refreshSoon();
}

// Keeps watch for a line read with the wrong number of data bits, and holds the bytes until the
// raw view is next refreshed.
void MonitorWindow::onRaw(const QVector<RawChunk>& chunks)
{
    for (const RawChunk& c : chunks) {
        // Counts the bytes in a row that have bit 7 set, across chunks and batches. 0x82 adds one
        // and 0x02 starts again from 0, so the hint shows after kHighBitHintBytes such bytes
        // without a break and goes when a batch leaves the run shorter.
        for (const char b : c.bytes)
            m_highBitRun = (static_cast<unsigned char>(b) & 0x80) ? m_highBitRun + 1 : 0;
    }
    const bool hint = m_highBitRun >= kHighBitHintBytes;
    if (hint != m_hintLabel->isVisible())
        m_hintLabel->setVisible(hint);
    // Only what makes the lines the view keeps is held: a batch may hold megabytes.
    for (const RawChunk& c : chunks) {
        // m_pendingRawLines is the sum of rawLinesOf over m_pendingRaw. Whatever adds or removes
        // chunks has to change both.
        m_pendingRaw << c;
        m_pendingRawLines += rawLinesOf(c);
    }
    // The oldest chunk goes when those after it still fill the view. With a limit of, say, 1000
    // lines and chunks of 400, 700 and 500, the first goes (1600 - 400 = 1200 is enough) and the
    // second stays (1200 - 700 = 500 is not). The last chunk is kept whatever its size.
    while (m_pendingRaw.size() > 1 && m_pendingRawLines - rawLinesOf(m_pendingRaw.front()) >= kRawLines) {
        m_pendingRawLines -= rawLinesOf(m_pendingRaw.front());
        m_pendingRaw.removeFirst();
    }
    refreshSoon();
}

// Limits how often the views are redrawn without holding back a frame that comes alone. A timer
// already running is left as it is; if each batch started it anew, a steady stream would put the
// showing off for ever.
void MonitorWindow::refreshSoon()
{
    if (m_refreshTimer->isActive())
        return;
    // The first frames after a quiet moment are shown at once, those after them with the next showing.
    const qint64 wait = m_lastRefreshMs + kViewRefreshMs - nowMs();
    // With an interval of, say, 100 ms and the last showing at 1000, a frame at 1030 waits 70 ms,
    // and one at 1250 has a wait of -150 and is shown now.
    if (wait <= 0)
        refreshViews();
    else
        m_refreshTimer->start(static_cast<int>(wait));
}

// Moves everything waiting into the views. It may be called at any time, and does nothing when
// nothing waits; handlers use it to have the frames on the screen before they report something.
void MonitorWindow::refreshViews()
{
    // A direct call does the timer's work, so the showing still to come is called off.
    m_refreshTimer->stop();
    if (m_pendingFrames.isEmpty() && m_pendingRaw.isEmpty())
        return;
    m_lastRefreshMs = nowMs();
    if (!m_pendingFrames.isEmpty()) {
        // The waiting frames are taken out before the views are touched, so a call that comes back
        // here meanwhile finds none and cannot add them twice.
        const QVector<FrameRow> frames = std::exchange(m_pendingFrames, {});
        // Follow the newest row only when the user is at the end: reading older rows is not
        // disturbed, not even when the oldest rows go to make room.
        QScrollBar* scroll = m_table->verticalScrollBar();
        // Read before the rows are added, since adding them moves the maximum. One step short of
        // the end still counts as the end.
        const bool atEnd = scroll->value() >= scroll->maximum() - 1;
        const QModelIndex top = atEnd ? QModelIndex() : m_table->indexAt(QPoint(0, 0));
        // The place is remembered as a row of the model, because the number append returns counts
        // the model's rows and not those the filter shows.
        const int topRow = top.isValid() ? m_filter->mapToSource(top).row() : -1;
        const int removed = m_model->append(frames);
        if (atEnd) {
            m_table->scrollToBottom();
        } else if (removed > 0 && topRow >= 0) {
            // With 200 rows removed, the frame that was at row 500 is now at 300 and is put back
            // at the top; one that was at row 100 is gone.
            if (topRow >= removed)
                m_table->scrollTo(m_filter->mapFromSource(m_model->index(topRow - removed, 0)), QAbstractItemView::PositionAtTop);
            else
                m_table->scrollToTop();  // the rows read went: the oldest left
        }
        // The panel shows one weight, so the newest frame of the batch is enough for it.
        m_weight->showFrame(frames.back());
        showStatusText();
    }
    if (!m_pendingRaw.isEmpty()) {
        const QVector<RawChunk> chunks = std::exchange(m_pendingRaw, {});
        m_pendingRawLines = 0;
        // Only the lines the view keeps are made, from the newest back.
        QStringList lines;
        // Goes backwards through the chunks, and through the lines of each, and stops at the
        // number of lines the view holds; older bytes are not turned into text at all.
        for (auto c = chunks.crbegin(); c != chunks.crend() && lines.size() < kRawLines; ++c) {
            const qsizetype size = c->bytes.size();
            // Starts at the last line's first byte: for 50 bytes that is 49 / 24 * 24 = 48, then
            // 24, then 0. The short line is thus the last of its chunk, as if cut from the front.
            for (qsizetype at = (size - 1) / kRawBytesPerLine * kRawBytesPerLine; at >= 0 && lines.size() < kRawLines;
                 at -= kRawBytesPerLine)
                lines << rawLine(c->timeMs, c->relativeTime, c->bytes.mid(at, kRawBytesPerLine));
        }
        if (!lines.isEmpty()) {
            // They were made newest first; the view reads from old to new.
            std::reverse(lines.begin(), lines.end());
            appendRawLines(lines.join(QLatin1Char('\n')));
        }
    }
}

// Adds lines at the end of the raw view and cuts the oldest so that kRawLines stay. Lines do not
// wrap, so one block of the document is one line and one step of the scroll bar.
void MonitorWindow::appendRawLines(const QString& lines)
{
    QScrollBar* scroll = m_raw->verticalScrollBar();
    // Read before the append, which moves the maximum.
    const bool atEnd = scroll->value() >= scroll->maximum();
    m_raw->appendPlainText(lines);
    // The oldest lines go in one edit. The document's own limit would lay each of them out, never
    // to be seen, on its way to removing it.
    QTextDocument* document = m_raw->document();
    const int excess = document->blockCount() - kRawLines;
    if (excess <= 0)
        return;
    // The position is taken before the cut, as removing text may move the scroll bar.
    const int shown = scroll->value();
    QTextCursor oldest(document);
    oldest.beginEditBlock();
    // The cursor starts at 0 and its anchor stays there, so the selection covers blocks 0 to
    // excess - 1 with their line ends. With 1030 blocks and a limit of 1000, blocks 0 to 29 go and
    // block 30 becomes the first.
    oldest.setPosition(document->findBlockByNumber(excess).position(), QTextCursor::KeepAnchor);
    oldest.removeSelectedText();
    oldest.endEditBlock();
    // Scrolled back, the lines being read stay where they are while the oldest go.
    if (!atEnd)
        scroll->setValue(std::max(0, shown - excess));
}

// The frames still waiting are shown first, as they came before the decision.
void MonitorWindow::onDecision(const p03::DialectDecision& decision)
{
    refreshViews();
    m_decision = decision;
    m_hasDecision = true;
    showStatusText();
}

// Runs every 250 ms and does the work that depends on time passing rather than on something
// arriving: the greying of the weight, the warning of silence and the frame rate.
void MonitorWindow::checkStale()
{
    const qint64 now = nowMs();
    const qint64 since = now - std::max(m_lastFrameMs, m_openSinceMs);
    // The weight turns grey with its own age, whatever the link's state, so after a disconnect the
    // last figure does not go on looking current. Before the first frame, with m_lastFrameMs at 0,
    // there is nothing to grey.
    m_weight->setStale(m_lastFrameMs > 0 && now - m_lastFrameMs > kGreyAfterMs);
    // The warning is for an open port. A link that is closed, reconnecting or playing has its
    // state line to explain the silence.
    const bool stale = m_status.state == LinkState::Open && since > kStaleAfterMs;
    if (stale) {
        m_staleLabel->setText(tr("No frame for %1 s").arg(since / 1000));
        m_staleLabel->show();
    } else {
        m_staleLabel->hide();
    }
    // The rate is taken over the time really passed, which may be more than a second: 50 frames in
    // 1250 ms give 40 frames/s. Frames not yet in the table are counted as well, so the pace of
    // the showings does not show in it. The first round has nothing to compare with and gives 0.
    if (now - m_rateTimeMs >= 1000) {
        const qint64 frames = m_model->totalFrames() + m_pendingFrames.size();
        m_rate = m_rateTimeMs > 0 ? static_cast<double>(frames - m_framesAtLastRate) * 1000.0
                                        / static_cast<double>(now - m_rateTimeMs)
                                  : 0;
        m_framesAtLastRate = frames;
        m_rateTimeMs = now;
        showStatusText();
    }
}

// The one place where the window asks for a file. When m_chooseFile is set it answers in place of
// the dialogs. An empty path means that the user cancelled, and the callers stop there.
QString MonitorWindow::chooseFile(FileQuestion question, const QString& suggestion)
{
    if (m_chooseFile)
        return m_chooseFile(question, suggestion);
    switch (question) {
    case FileQuestion::OpenCapture:
        return QFileDialog::getOpenFileName(this, tr("Open a capture"), suggestion,
                                            tr("Captures (*.cap);;All files (*)"));
    case FileQuestion::Record:
        return QFileDialog::getSaveFileName(this, tr("Record to a capture"), suggestion, tr("Captures (*.cap)"));
    case FileQuestion::ExportCsv:
        return QFileDialog::getSaveFileName(this, tr("Export the frames as CSV"), suggestion, tr("CSV files (*.csv)"));
    case FileQuestion::AlibiLog:
        // An existing log is appended to, not replaced: no question of overwriting it.
        return QFileDialog::getSaveFileName(this, tr("The alibi log of weighings"), suggestion,
                                            tr("Alibi logs (*.db);;All files (*)"), nullptr,
                                            QFileDialog::DontConfirmOverwrite);
    }
    return QString();
}

// Asks for a capture and plays it, putting an end to whatever the link was doing. A port in use
// needs a confirmation; another playback is replaced without one.
void MonitorWindow::openCapture()
{
    const QString path = chooseFile(FileQuestion::OpenCapture, m_settings->value(QStringLiteral("captureFolder")).toString());
    if (path.isEmpty())
        return;
    m_settings->setValue(QStringLiteral("captureFolder"), QFileInfo(path).absolutePath());
    // A port being read is not dropped without asking: the user may be in the middle of a weighing.
    const bool live = m_status.state == LinkState::Open || m_status.state == LinkState::Opening
                      || m_status.state == LinkState::Reconnecting;
    if (live) {
        p03::MessageBoxRequest ask;
        ask.parent = this;
        ask.icon = QMessageBox::Question;
        ask.title = windowTitle();
        ask.text = tr("%1 is being read. Close it and play %2?").arg(port(), QFileInfo(path).fileName());
        ask.buttons = QMessageBox::Yes | QMessageBox::No;
        if (p03::showMessageBox(ask) != QMessageBox::Yes)
            return;
    }
    // Set before play() is called, because the state line names the file by this member as soon as
    // the link reports that it plays.
    m_playingPath = path;
    m_hasDecision = false;
    m_endNote.clear();
    forgetLineHint();
    const SourceSettings source = sourceSettings();
    // The line's settings go along because a file of raw bytes has no times of its own and plays
    // at the pace they give.
    m_link->play(path, source.dialect, source.line);
}

QString MonitorWindow::cutText(qint64 bytes) const
{
    return tr("It was cut short: its last %n bytes are part of a delivery that was not written whole, and are not played.",
              "", static_cast<int>(std::min<qint64>(bytes, INT_MAX)));
}

// Tells how a playback ended: in the state line through m_endNote, in a warning box, or both. The
// note is a member because the state line is made anew so often.
void MonitorWindow::onPlaybackFinished(const PlaybackEnd& end)
{
    refreshViews();  // every frame played is in the table before its end is told
    // Stopped: closed by the user, or for the next file, whose path is already the one shown.
    if (end.kind == PlaybackEnd::Stopped)
        return;
    const QString file = QDir::toNativeSeparators(end.path);
    m_endNote.clear();
    switch (end.kind) {
    case PlaybackEnd::Stopped:
        break;
    case PlaybackEnd::PlayedToEnd: {
        // Microseconds become milliseconds, and mid(1) takes off the sign that a relative time
        // begins with, as a length needs none.
        const QString length = FrameTableModel::timeText(end.lastMicros / 1000, true).mid(1);
        const int frames = static_cast<int>(std::min<qint64>(end.frames, INT_MAX));
        m_endNote = end.raw ? tr("Played the raw bytes of %1 to their end: %n frames in %2.", "", frames).arg(file, length)
                            : tr("Played the capture %1 to its end: %n frames in %2.", "", frames).arg(file, length);
        if (end.cutBytes > 0)
            m_endNote += QLatin1Char(' ') + cutText(end.cutBytes);
        break;
    }
    case PlaybackEnd::Unreadable:
        warn(tr("The capture %1 cannot be played: %2").arg(file, end.notRegular ? notRegularText(*end.notRegular) : end.reason));
        break;
    case PlaybackEnd::NoDelivery: {
        const int bytes = static_cast<int>(std::min<qint64>(end.cutBytes, INT_MAX));
        QString why;
        // The order of the tests matters: a raw file has no header to speak of, and a cut header
        // has to be told before the byte count is taken to be what followed a whole one.
        if (end.raw)
            why = tr("The file %1 is empty: there is nothing to play.").arg(file);
        else if (end.headerCut)
            why = tr("The capture %1 holds no whole delivery: it was cut short inside its header, after %n bytes.", "", bytes).arg(file);
        else if (bytes == 0)
            why = tr("The capture %1 holds no delivery: it ends after its header.").arg(file);
        else
            why = tr("The capture %1 holds no whole delivery: after its header come only %n bytes of one that was cut short.",
                     "", bytes).arg(file);
        m_endNote = why;
        warn(why);
        break;
    }
    }
    // By now the member may name another file that was opened since, and then it is left alone.
    if (m_playingPath == end.path)
        m_playingPath.clear();
    showStatusText();
}

void MonitorWindow::warn(const QString& text)
{
    p03::MessageBoxRequest box;
    box.parent = this;
    box.icon = QMessageBox::Warning;
    box.title = windowTitle();
    box.text = text;
    p03::showMessageBox(box);
}

// The count and the label go together: hiding the label alone would bring it back with the next
// batch, as the run of the former line would go on.
void MonitorWindow::forgetLineHint()
{
    m_highBitRun = 0;
    m_hintLabel->hide();
}

// Keeps the menu, the settings and the link in agreement. The state line does not use m_speed but
// the speed in m_status, so it changes when the link reports the new one.
void MonitorWindow::setPlaySpeed(PlaySpeed speed)
{
    m_speed = speed;
    m_speedActions[static_cast<int>(speed)]->setChecked(true);
    m_settings->setValue(QStringLiteral("view/playSpeed"), static_cast<int>(speed));
    m_link->setSpeed(speed);
}

// Empties the views and what waits for them, while the link stays as it is. The waiting batches
// and the timer have to go too, or frames from before the clearing would appear after it.
void MonitorWindow::clearAll()
{
    m_refreshTimer->stop();
    m_pendingFrames.clear();
    m_pendingRaw.clear();
    m_pendingRawLines = 0;
    m_model->clear();
    m_curve->clear();
    m_raw->clear();
    m_weight->clear();
    forgetLineHint();
    // Back to "no frame yet". The count for the rate starts from 0 along with the model's, or the
    // next rate would be a difference from a total that is gone.
    m_lastFrameMs = 0;
    m_framesAtLastRate = 0;
    m_rate = 0;
    m_endNote.clear();
    showStatusText();
}

// Starts or stops a recording by asking the link. Neither branch changes m_recordingPath: that
// happens when the reader reports recordingChanged, so the window shows what is really going on
// and not what was asked for.
void MonitorWindow::toggleRecording()
{
    if (!m_recordingPath.isEmpty()) {
        m_link->stopRecording();
        return;
    }
    // A checkable action ticks itself when it is chosen. The tick is taken back here, so it is not
    // left standing when the user cancels or the file cannot be opened.
    m_recordAction->setChecked(false);  // until the recording has started
    const QString folder = m_settings->value(QStringLiteral("captureFolder"), QDir::homePath()).toString();
    const QString suggestion =
        QDir(folder).filePath(QDateTime::currentDateTime().toString(QStringLiteral("'p03-'yyyyMMdd-HHmmss'.cap'")));
    // The fixed parts of the suggested name stand in quotes within the date format; without them
    // the "ap" of ".cap" would be read as the am/pm mark.
    const QString path = chooseFile(FileQuestion::Record, suggestion);
    if (path.isEmpty())
        return;
    m_settings->setValue(QStringLiteral("captureFolder"), QFileInfo(path).absolutePath());
    m_link->startRecording(path);
}

// The rows as the model counts them. The selection comes in no promised order, so they are sorted,
// and a copy lists the frames from old to new whichever way they were picked.
QList<int> MonitorWindow::selectedSourceRows() const
{
    QList<int> rows;
    for (const QModelIndex& i : m_table->selectionModel()->selectedRows())
        rows << m_filter->mapToSource(i).row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

void MonitorWindow::copyRows()
{
    const QList<int> rows = selectedSourceRows();
    // With no row selected the clipboard keeps what it holds.
    if (!rows.isEmpty())
        QApplication::clipboard()->setText(m_model->tsv(rows));
}

// Writes the rows the table shows as CSV. The file is asked for first and the rows are gathered
// after that, because frames go on arriving while the dialog is open, and adding them can remove
// old rows and shift the row numbers.
void MonitorWindow::exportCsv()
{
    const QString path = chooseFile(FileQuestion::ExportCsv, QDir::home().filePath(QStringLiteral("frames.csv")));
    if (path.isEmpty())
        return;
    refreshViews();  // frames that came since the table was last shown are written too
    // The rows shown: all of them, or the bad ones when the table is filtered.
    QList<int> rows;
    for (int i = 0; i < m_filter->rowCount(); ++i)
        rows << m_filter->mapToSource(m_filter->index(i, 0)).row();
    // QSaveFile writes beside the target and puts the result in its place at commit(). If opening,
    // writing or committing fails, a file that was there before is left as it was.
    QSaveFile file(path);
    const QByteArray bytes = m_model->csv(rows).toUtf8();
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        warn(tr("The frames could not be written to %1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
}

// Puts back what saveSettings stored, with a fallback for each value that is absent or no longer
// offered. The lists of rates, framings and dialects have to be filled by then, as the values are
// looked up in them.
void MonitorWindow::restoreSettings()
{
    m_settings->beginGroup(QStringLiteral("line"));
    m_portCombo->setEditText(m_settings->value(QStringLiteral("port")).toString());
    const int baud = m_baudCombo->findData(m_settings->value(QStringLiteral("baud"), p03::kBaudRate).toInt());
    // A stored rate that is not in the list gives -1, and the default rate is chosen instead. For
    // the framing and the dialect below, -1 becomes 0, the first item.
    m_baudCombo->setCurrentIndex(baud >= 0 ? baud : m_baudCombo->findData(p03::kBaudRate));
    const int line = m_lineCombo->findData(m_settings->value(QStringLiteral("framing"), QStringLiteral("8E2")).toString());
    m_lineCombo->setCurrentIndex(std::max(0, line));
    const int dialect = m_dialectCombo->findData(m_settings->value(QStringLiteral("dialect"), 0).toInt());
    m_dialectCombo->setCurrentIndex(std::max(0, dialect));
    m_settings->endGroup();
    m_curve->setSpanSeconds(m_settings->value(QStringLiteral("view/span"), 60).toInt());
    // On a first start these values are empty. Restoring from an empty array fails without
    // changing anything, so the sizes set in the constructor remain.
    restoreGeometry(m_settings->value(QStringLiteral("view/geometry")).toByteArray());
    m_vertical->restoreState(m_settings->value(QStringLiteral("view/vertical")).toByteArray());
    m_top->restoreState(m_settings->value(QStringLiteral("view/top")).toByteArray());
    m_bottom->restoreState(m_settings->value(QStringLiteral("view/bottom")).toByteArray());
}

// Uses the same keys as restoreSettings, and the two have to be changed together. The play speed,
// the capture folder and the alibi log are not here: they are stored at the moment they are
// chosen.
void MonitorWindow::saveSettings()
{
    m_settings->beginGroup(QStringLiteral("line"));
    m_settings->setValue(QStringLiteral("port"), m_portCombo->currentText().trimmed());
    m_settings->setValue(QStringLiteral("baud"), m_baudCombo->currentData());
    m_settings->setValue(QStringLiteral("framing"), m_lineCombo->currentData());
    m_settings->setValue(QStringLiteral("dialect"), m_dialectCombo->currentData());
    m_settings->endGroup();
    m_settings->setValue(QStringLiteral("view/span"), m_curve->spanSeconds());
    m_settings->setValue(QStringLiteral("view/geometry"), saveGeometry());
    m_settings->setValue(QStringLiteral("view/vertical"), m_vertical->saveState());
    m_settings->setValue(QStringLiteral("view/top"), m_top->saveState());
    m_settings->setValue(QStringLiteral("view/bottom"), m_bottom->saveState());
}

// Qt sends LanguageChange when a translator is installed or removed, so a new language shows in a
// window that is already open.
void MonitorWindow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QMainWindow::changeEvent(event);
}

// Shrinks the window to the free area of its screen and then moves it inside. It can be repeated
// without harm: a window that already fits is neither resized nor moved.
void MonitorWindow::fitIntoScreen()
{
    // Remembered from a larger screen, or the first size on a small one: within the screen it
    // opens on, whole, its title bar reachable.
    const QScreen* shown = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!shown)
        return;
    const QRect room = shown->availableGeometry();
    // What the window system adds around the window: nothing before it has framed it, which is why
    // showEvent has this run twice.
    const QSize frame = frameGeometry().size() - geometry().size();
    // An area of 1024 x 768 with a frame of 8 x 30 leaves 1016 x 738 for the window. It is not
    // made smaller than the contents need, even if it then sticks out.
    const QSize most = (room.size() - frame).expandedTo(minimumSizeHint());
    if (width() > most.width() || height() > most.height())
        resize(size().boundedTo(most));
    QRect place = frameGeometry();
    if (!room.contains(place)) {
        // Right and bottom first, left and top last, so the last two win when the window is too
        // large. One 1100 wide on a screen of 1024 is first moved to a left edge of -76 and then
        // back to 0: the title bar's start stays in sight and the far side sticks out.
        place.moveRight(std::min(place.right(), room.right()));
        place.moveBottom(std::min(place.bottom(), room.bottom()));
        place.moveLeft(std::max(place.left(), room.left()));
        place.moveTop(std::max(place.top(), room.top()));
        move(place.topLeft());
    }
}

void MonitorWindow::showEvent(QShowEvent* event)
{
    // Done for the first showing alone. A window hidden and shown again stays where the user has
    // put it.
    if (!m_fitted) {
        m_fitted = true;
        fitIntoScreen();
        // Again once the window system has framed it: the frame's size is known only then.
        QTimer::singleShot(0, this, &MonitorWindow::fitIntoScreen);
    }
    QMainWindow::showEvent(event);
}

void MonitorWindow::closeEvent(QCloseEvent* event)
{
    // Saved while the window still has the size and place the user saw, and before the link is
    // closed.
    saveSettings();
    m_link->close();
    QMainWindow::closeEvent(event);
}

}  // namespace monitor
