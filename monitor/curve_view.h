#pragma once

#include "monitor_types.h"
#include "weight_history.h"

#include <QWidget>

#include <vector>

class QAction;
class QComboBox;
class QCustomPlot;
class QCPGraph;
class QPushButton;
class QTimer;

namespace monitor {

// The weight over time: the last minute by default (10 s to 1 h), the stretches in motion drawn
// over it in another colour and those in overload marked across the plot, pause, zoom (the
// wheel) and drag. Readings go into a bounded history as they come; the plot is drawn from it on
// a timer, one min/max pair per pixel column, never once per frame.
class CurveView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRepaintMs = 100;
    // The spans offered, in seconds.
    static constexpr int kSpans[] = {10, 30, 60, 300, 600, 1800, 3600};

    explicit CurveView(QWidget* parent = nullptr);

    void add(const QVector<FrameRow>& frames);
    // Forgets every reading: the curve starts afresh.
    void clear();

    int spanSeconds() const { return m_span; }
    void setSpanSeconds(int seconds);
    bool isPaused() const { return m_paused; }
    void setPaused(bool paused);
    // Halves or doubles the time shown, around its middle; pauses the curve.
    void zoom(double factor);
    // Whether the curve shows the times of a played file (from its start) rather than the clock's.
    bool showsRecordedTimes() const { return m_recorded; }

    // Pause, zoom in and zoom out, with their shortcuts (Ctrl+Space, Ctrl++, Ctrl+-), which work
    // wherever the focus is in the window; the window puts them in its menu too.
    QAction* pauseAction() const { return m_pauseAction; }
    QAction* zoomInAction() const { return m_zoomInAction; }
    QAction* zoomOutAction() const { return m_zoomOutAction; }

    const WeightHistory& history() const { return m_history; }
    QCustomPlot* plot() const { return m_plot; }
    // The graphs: the weight, the stretches in motion over it, the stretches in overload.
    QCPGraph* weightGraph() const { return m_curve; }
    QCPGraph* motionGraph() const { return m_motion; }
    QCPGraph* overloadGraph() const { return m_overload; }
    // Drawings made since the start, for tests and the bench.
    int repaints() const { return m_repaints; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void redraw();
    void retranslate();
    void useRecordedTimes(bool recorded);

    WeightHistory m_history;
    std::vector<WeightHistory::Column> m_columns;
    QCustomPlot* m_plot;
    QCPGraph* m_curve;
    QCPGraph* m_motion;
    QCPGraph* m_overload;
    QComboBox* m_spanCombo;
    QPushButton* m_pause;
    QPushButton* m_zoomIn;
    QPushButton* m_zoomOut;
    QAction* m_pauseAction;
    QAction* m_zoomInAction;
    QAction* m_zoomOutAction;
    QTimer* m_repaint;
    int m_span = 60;
    bool m_paused = false;
    bool m_dirty = false;
    bool m_settingRange = false;
    bool m_recorded = false;
    int m_repaints = 0;
};

}  // namespace monitor
