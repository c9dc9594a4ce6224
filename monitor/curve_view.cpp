/*
 * Draws weight readings as a curve that moves on with the clock. Readings enter a history through
 * add(), which marks the view dirty; a repeating timer calls redraw(), which takes the visible
 * window from the history as columns and hands them to two graphs, the second showing just the
 * stretches in motion. A live window ends at the current time, while a paused one is whatever
 * range the x axis holds, so dragging, the wheel and zoom() all pause the curve. Range changes
 * made by the code itself are bracketed by m_settingRange, so that the axis signal is not taken
 * for the user's.
 */
#include "curve_view.h"

#include <qcustomplot.h>

#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace monitor {

CurveView::CurveView(QWidget* parent)
    : QWidget(parent)
    , m_plot(new QCustomPlot(this))
    , m_spanCombo(new QComboBox(this))
    , m_pause(new QPushButton(this))
    , m_zoomIn(new QPushButton(this))
    , m_zoomOut(new QPushButton(this))
    , m_repaint(new QTimer(this))
{
    m_plot->setObjectName(QStringLiteral("weightPlot"));
    m_plot->setFocusPolicy(Qt::StrongFocus);
    m_spanCombo->setObjectName(QStringLiteral("spanCombo"));
    m_pause->setObjectName(QStringLiteral("pauseButton"));
    m_pause->setCheckable(true);
    m_zoomIn->setObjectName(QStringLiteral("zoomInButton"));
    m_zoomOut->setObjectName(QStringLiteral("zoomOutButton"));
    m_pause->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Space));
    m_zoomIn->setShortcut(QKeySequence::ZoomIn);
    m_zoomOut->setShortcut(QKeySequence::ZoomOut);

    // Drawn plainly: antialiasing thousands of short strokes costs more than it shows.
    m_plot->setNotAntialiasedElements(QCP::aeAll);
    m_plot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    m_plot->axisRect()->setRangeDrag(Qt::Horizontal);
    m_plot->axisRect()->setRangeZoom(Qt::Horizontal);
    auto ticker = QSharedPointer<QCPAxisTickerDateTime>::create();
    ticker->setDateTimeFormat(QStringLiteral("HH:mm:ss"));
    m_plot->xAxis->setTicker(ticker);
    m_curve = m_plot->addGraph();
    m_curve->setPen(QPen(QColor(0x1f, 0x5f, 0xbf), 1.5));
    m_curve->setAdaptiveSampling(false);  // already one min/max pair per column
    m_motion = m_plot->addGraph();
    m_motion->setPen(QPen(QColor(0xe0, 0x7b, 0x00), 2.5));
    m_motion->setAdaptiveSampling(false);
    // redraw() sets the axis range on every live repaint; without the flag, the first of those
    // changes would pause the curve.
    connect(m_plot->xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this, [this] {
        if (m_settingRange)
            return;
        setPaused(true);  // the user dragged or zoomed: the curve stays where it was put
        m_dirty = true;
    });

    // The items get their seconds as data here and their text by position in retranslate().
    for (int s : kSpans)
        m_spanCombo->addItem(QString(), s);
    // Index 2 is 60 s, the value m_span starts with; the two must agree.
    m_spanCombo->setCurrentIndex(2);
    // activated comes from the user's choice alone, so the setCurrentIndex() in setSpanSeconds()
    // does not come back here.
    connect(m_spanCombo, &QComboBox::activated, this, [this](int i) {
        setSpanSeconds(m_spanCombo->itemData(i).toInt());
    });
    connect(m_pause, &QPushButton::toggled, this, &CurveView::setPaused);
    connect(m_zoomIn, &QPushButton::clicked, this, [this] { zoom(0.5); });
    connect(m_zoomOut, &QPushButton::clicked, this, [this] { zoom(2); });

    auto* bar = new QHBoxLayout;
    auto* spanLabel = new QLabel(this);
    spanLabel->setObjectName(QStringLiteral("spanLabel"));
    spanLabel->setBuddy(m_spanCombo);
    bar->addWidget(spanLabel);
    bar->addWidget(m_spanCombo);
    bar->addWidget(m_pause);
    bar->addWidget(m_zoomIn);
    bar->addWidget(m_zoomOut);
    bar->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(bar);
    layout->addWidget(m_plot, 1);

    m_repaint->setInterval(kRepaintMs);
    connect(m_repaint, &QTimer::timeout, this, &CurveView::redraw);
    m_repaint->start();
    // Comes last because it writes to the combo's items, the label and both graphs, which must
    // exist by then.
    retranslate();
}

void CurveView::add(const QVector<FrameRow>& frames)
{
    for (const FrameRow& f : frames) {
        // A frame without a weight adds no point. Times are stored in seconds since the epoch, the
        // unit the date ticker of the x axis expects.
        if (f.reading.weight)
            m_history.add(static_cast<double>(f.timeMs()) / 1000.0, f.reading.weight->toDouble(), f.reading.motion);
    }
    m_dirty = m_dirty || !frames.isEmpty();
}

void CurveView::setSpanSeconds(int seconds)
{
    m_span = seconds;
    // A span that is not in kSpans is still used; the combo then keeps its former choice.
    const int i = m_spanCombo->findData(seconds);
    if (i >= 0)
        m_spanCombo->setCurrentIndex(i);
    // Resuming before the redraw matters: a paused redraw() would keep the axis range and ignore
    // the new span.
    setPaused(false);
    m_dirty = true;
    redraw();
}

void CurveView::setPaused(bool paused)
{
    // This also ends the round trip through the button: setChecked() emits toggled, which calls
    // back here with the value m_paused already has.
    if (paused == m_paused)
        return;
    m_paused = paused;
    m_pause->setChecked(paused);
    m_dirty = true;
    retranslate();
}

void CurveView::zoom(double factor)
{
    // With a minute shown and a factor of 0.5, half is 60 / 2 * 0.5 = 15, so 30 s remain around
    // the same middle. The curve must be paused as well, or the next redraw() would go back to
    // m_span.
    const QCPRange r = m_plot->xAxis->range();
    const double middle = r.center(), half = r.size() / 2 * factor;
    setPaused(true);
    m_settingRange = true;
    m_plot->xAxis->setRange(middle - half, middle + half);
    m_settingRange = false;
    m_dirty = true;
    redraw();
}

void CurveView::redraw()
{
    // While live the window slides on even without new frames: the time goes on.
    if (!m_dirty && m_paused)
        return;
    m_dirty = false;
    double t0, t1;
    if (m_paused) {
        t0 = m_plot->xAxis->range().lower;
        t1 = m_plot->xAxis->range().upper;
    } else {
        // The later of the clock and the newest reading, so that a reading stamped ahead of the
        // clock is not cut off at the right edge.
        t1 = std::max(static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0, m_history.lastTime());
        t0 = t1 - m_span;
    }
    // At least one column, since a plot not yet laid out may have no width and the count is a
    // divisor below.
    const int columns = std::max(1, m_plot->axisRect()->width());
    m_history.decimate(t0, t1, columns, m_columns);

    QVector<double> x, y, mx, my;
    x.reserve(static_cast<int>(m_columns.size()) * 2);
    y.reserve(x.capacity());
    mx.reserve(x.capacity());
    my.reserve(x.capacity());
    const double gap = std::numeric_limits<double>::quiet_NaN();
    double lo = std::numeric_limits<double>::max(), hi = std::numeric_limits<double>::lowest();
    // A stretch without frames (the scale quiet, the cable out) is left blank, not bridged.
    const double quiet = std::max(1.0, 3 * (t1 - t0) / columns);
    double previous = -std::numeric_limits<double>::infinity();
    for (const auto& c : m_columns) {
        if (c.t - previous > quiet && !x.isEmpty()) {
            // The NaN point breaks the line. It lies midway between its neighbours to keep the
            // times ascending, which setData() is told to rely on.
            x << (previous + c.t) / 2;
            y << gap;
            mx << x.back();
            my << gap;
        }
        previous = c.t;
        // Two points at the same time draw the column as one vertical stroke from its minimum to
        // its maximum.
        x << c.t << c.t;
        y << c.min << c.max;
        mx << c.t << c.t;
        // The motion graph gets the same times, with NaN where the weight is at rest, so that two
        // separate movements are not joined by a line.
        if (c.motion)
            my << c.min << c.max;
        else
            my << gap << gap;
        lo = std::min<double>(lo, c.min);
        hi = std::max<double>(hi, c.max);
    }
    m_curve->setData(x, y, true);
    m_motion->setData(mx, my, true);
    m_settingRange = true;
    m_plot->xAxis->setRange(t0, t1);
    if (!m_columns.empty()) {
        // Weights from 10 to 20 give an axis from 9.2 to 20.8. The floor keeps a constant weight
        // from collapsing the range to nothing. Without columns lo and hi hold no weights, so the
        // axis stays as it was.
        const double margin = std::max(1e-6, (hi - lo) * 0.08);
        m_plot->yAxis->setRange(lo - margin, hi + margin);
    }
    m_settingRange = false;
    m_plot->replot(QCustomPlot::rpQueuedReplot);
    ++m_repaints;
}

void CurveView::retranslate()
{
    // One name for each entry of kSpans, in the same order; a span added there needs its name
    // here, as the loop below indexes by combo position.
    static const char* const names[] = {
        QT_TR_NOOP("10 s"), QT_TR_NOOP("30 s"), QT_TR_NOOP("1 min"), QT_TR_NOOP("5 min"),
        QT_TR_NOOP("10 min"), QT_TR_NOOP("30 min"), QT_TR_NOOP("1 h"),
    };
    for (int i = 0; i < m_spanCombo->count(); ++i)
        m_spanCombo->setItemText(i, tr(names[i]));
    if (auto* label = findChild<QLabel*>(QStringLiteral("spanLabel")))
        label->setText(tr("&Show the last"));
    m_spanCombo->setAccessibleName(tr("Time shown"));
    m_pause->setText(m_paused ? tr("Res&ume") : tr("Pa&use"));
    m_pause->setToolTip(tr("Stops the curve where it is, to look at it; frames are still read (%1)")
                            .arg(m_pause->shortcut().toString(QKeySequence::NativeText)));
    m_zoomIn->setText(tr("Zoom &in"));
    m_zoomIn->setToolTip(tr("Half the time (%1); the mouse wheel zooms too")
                             .arg(m_zoomIn->shortcut().toString(QKeySequence::NativeText)));
    m_zoomOut->setText(tr("Zoom &out"));
    m_zoomOut->setToolTip(tr("Twice the time (%1)").arg(m_zoomOut->shortcut().toString(QKeySequence::NativeText)));
    m_plot->setAccessibleName(tr("Weight over time"));
    m_plot->xAxis->setLabel(tr("Time"));
    m_plot->yAxis->setLabel(tr("Weight"));
    m_curve->setName(tr("Weight"));
    m_motion->setName(tr("In motion"));
}

void CurveView::changeEvent(QEvent* event)
{
    // Qt sends this when a translator is installed or removed; texts already set do not change by
    // themselves.
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

}  // namespace monitor
