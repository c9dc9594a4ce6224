#pragma once

#include "indicator_command.h"
#include "monitor_types.h"
#include "weighing.h"

#include <QDateTime>
#include <QMainWindow>
#include <QPointer>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSettings;
class QSplitter;
class QTableView;
class QTimer;
class QToolButton;

namespace monitor {

class CurveView;
class FrameTableModel;
class BadFrameFilter;
class MonitorLink;
class WeightPanel;

// The monitor: the live weight, its curve and every frame with its time, from a serial port, a
// TCP source or a capture. A modern, resizable window: everything reachable from the keyboard,
// names for screen readers, the last choices remembered.
class MonitorWindow : public QMainWindow {
    Q_OBJECT
public:
    // No frame for this long: the weight is greyed.
    static constexpr int kGreyAfterMs = 1000;
    // No frame for this long while open: the stale-data warning.
    static constexpr int kStaleAfterMs = 3000;
    // How often the list of ports is read again, to follow plugging and unplugging.
    static constexpr int kPortScanMs = 2000;
    // Lines of the raw view kept.
    static constexpr int kRawLines = 2000;
    // While frames come, the table, the raw bytes, the weight and the counts are shown anew at most
    // this often: a few times a second is what a person reads, and each showing costs the laying
    // out of what is in sight. Every frame still reaches each of them, and the curve at once.
    static constexpr int kViewRefreshMs = 250;
    // This many bytes in a row with bit 7 set, and the window says the line may be read with the
    // wrong number of data bits: P03's bytes are of 7 bits, and only a classic status word may
    // carry an eighth.
    static constexpr int kHighBitHintBytes = 40;

    // settings: where the last choices are kept (the user's by default).
    explicit MonitorWindow(QSettings* settings = nullptr, QWidget* parent = nullptr);
    ~MonitorWindow() override;

    // The port shown at the start (the command line's --port).
    void setPort(const QString& port);
    QString port() const;
    SourceSettings sourceSettings() const;
    LinkState linkState() const { return m_status.state; }
    const LinkStatus& linkStatus() const { return m_status; }

    // Where file dialogs are asked: tests and the pictures replace it. Returns the path chosen,
    // or an empty text for none.
    enum class FileQuestion { OpenCapture, Record, ExportCsv, AlibiLog };
    using FileChooser = std::function<QString(FileQuestion question, const QString& suggestion)>;
    void setFileChooser(FileChooser chooser) { m_chooseFile = std::move(chooser); }

    // The parts, for tests, pictures and the bench.
    MonitorLink* link() const { return m_link; }
    CurveView* curve() const { return m_curve; }
    FrameTableModel* frames() const { return m_model; }
    WeightPanel* weightPanel() const { return m_weight; }
    QTableView* frameTable() const { return m_table; }
    // Tare, Zero, Clear tare and Print, in that order; and what the last command came to.
    QAction* commandAction(p03::IndicatorCommand command) const;
    QLabel* commandResult() const { return m_commandLabel; }
    // Record weighing: the present stable weighing appended to the alibi log; what came of it is
    // said in commandResult().
    QAction* recordWeighingAction() const { return m_weighAction; }
    // How long the weight must have stayed stable to be recorded.
    static constexpr double kStableSeconds = 1.0;

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildMenus();
    void sendCommand(p03::IndicatorCommand command);
    void recordWeighing();
    QString chooseAlibiLog();  // the path chosen and remembered, or empty
    QString weighingText() const;
    void onCommandEvent(const p03::CommandEvent& event);
    void enableCommands();
    QString commandTitle(p03::IndicatorCommand command) const;
    QString commandText(const p03::CommandEvent& event) const;
    void showCommandText();
    void retranslate();
    void scanPorts();
    void connectOrDisconnect();
    void onStatus(const LinkStatus& status);
    void onFrames(const QVector<FrameRow>& frames);
    void onRaw(const QVector<RawChunk>& chunks);
    void refreshSoon();
    void refreshViews();
    void appendRawLines(const QString& lines);
    void onDecision(const p03::DialectDecision& decision);
    void checkStale();
    void showStatusText();
    QString reasonText(const LinkStatus& status) const;
    QString notRegularText(p03::NotRegular kind) const;
    QString decisionText(const p03::DialectDecision& decision) const;
    QString dialectName(p03::Dialect dialect) const;
    void openCapture();
    void onPlaybackFinished(const PlaybackEnd& end);
    void setPlaySpeed(PlaySpeed speed);
    void clearAll();
    void forgetLineHint();
    void warn(const QString& text);
    QString cutText(qint64 bytes) const;
    void fitIntoScreen();
    void toggleRecording();
    void exportCsv();
    void copyRows();
    QList<int> selectedSourceRows() const;
    void restoreSettings();
    void saveSettings();
    QString chooseFile(FileQuestion question, const QString& suggestion);

    QSettings* m_settings;
    bool m_ownSettings = false;
    MonitorLink* m_link;
    LinkStatus m_status;

    QComboBox* m_portCombo;
    QComboBox* m_baudCombo;
    QComboBox* m_lineCombo;
    QComboBox* m_dialectCombo;
    QPushButton* m_connect;
    QLabel* m_portLabel;
    QLabel* m_baudLabel;
    QLabel* m_lineLabel;
    QLabel* m_dialectLabel;
    QLabel* m_stateLabel;
    QLabel* m_staleLabel;
    QLabel* m_hintLabel;
    QLabel* m_countsLabel;
    QLabel* m_dialectStatus;

    WeightPanel* m_weight;
    CurveView* m_curve;
    FrameTableModel* m_model;
    BadFrameFilter* m_filter;
    QTableView* m_table;
    QCheckBox* m_badOnly;
    QPushButton* m_copy;
    QPushButton* m_clear;
    QPushButton* m_export;
    QLabel* m_framesTitle;
    QLabel* m_rawTitle;
    QPlainTextEdit* m_raw;
    QSplitter* m_vertical;
    QSplitter* m_top;
    QSplitter* m_bottom;

    QMenu* m_fileMenu;
    QMenu* m_viewMenu;
    QMenu* m_helpMenu;
    QAction* m_openAction;
    QAction* m_recordAction;
    QAction* m_exportAction;
    QAction* m_quitAction;
    QAction* m_copyAction;
    QAction* m_clearAction;
    QMenu* m_speedMenu;
    QAction* m_speedActions[3];
    QAction* m_aboutAction;
    QMenu* m_scaleMenu;
    std::array<QAction*, 4> m_commandActions{};
    std::array<QToolButton*, 4> m_commandButtons{};
    QLabel* m_commandLabel;
    std::optional<p03::CommandEvent> m_lastCommand;  // shown again in the other language
    QDateTime m_lastCommandTime;
    QAction* m_weighAction;
    QAction* m_chooseLogAction;
    QToolButton* m_weighButton;
    p03::Weigher m_weigher;  // over the frames of the port that is open
    p03::Reading m_latest;   // the last frame offered to it
    std::uint64_t m_weighings = 0;  // the weighings taken since the window opened
    // What the last Record weighing came to, shown in place of the last command's result when it
    // is the later: recorded (its number and hash), already recorded, or why not.
    enum class WeighNote { None, Recorded, AlreadyRecorded, NoStableWeight, Refused };
    WeighNote m_weighNote = WeighNote::None;
    std::int64_t m_recordedNumber = 0;
    std::uint64_t m_recordedWeighing = 0;  // the weighing that was recorded (0: none)
    QString m_recordedHash, m_refusal;

    QTimer* m_refreshTimer;
    qint64 m_lastRefreshMs = 0;   // on the monotonic clock below
    // What came since the views were last shown.
    QVector<FrameRow> m_pendingFrames;
    QVector<RawChunk> m_pendingRaw;
    qint64 m_pendingRawLines = 0;
    QTimer* m_staleTimer;
    QTimer* m_portTimer;
    qint64 m_lastFrameMs = 0;     // on the monotonic clock below
    qint64 m_openSinceMs = 0;
    QString m_recordingPath;
    QString m_playingPath;
    PlaySpeed m_speed = PlaySpeed::Recorded;
    QString m_endNote;            // what the last playback came to, until something else happens
    qint64 m_highBitRun = 0;      // bytes in a row with bit 7 set
    bool m_fitted = false;
    p03::DialectDecision m_decision;
    bool m_hasDecision = false;
    FileChooser m_chooseFile;
    qint64 m_framesAtLastRate = 0;
    qint64 m_rateTimeMs = 0;
    double m_rate = 0;
};

}  // namespace monitor
