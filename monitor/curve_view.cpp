#include "curve_view.h"

#include <qcustomplot.h>

#include <QAction>
#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace monitor {

namespace {

QSharedPointer<QCPAxisTicker> clockTicker()
{
    auto ticker = QSharedPointer<QCPAxisTickerDateTime>::create();
    ticker->setDateTimeFormat(QStringLiteral("HH:mm:ss"));
    return ticker;
}

// A played file's times run from its start: hours, minutes and seconds into it.
QSharedPointer<QCPAxisTicker> recordedTicker()
{
    auto ticker = QSharedPointer<QCPAxisTickerTime>::create();
    ticker->setTimeFormat(QStringLiteral("%h:%m:%s"));
    return ticker;
}

}  // namespace

CurveView::CurveView(QWidget* parent)
    : QWidget(parent)
    , m_plot(new QCustomPlot(this))
    , m_spanCombo(new QComboBox(this))
    , m_pause(new QPushButton(this))
    , m_zoomIn(new QPushButton(this))
    , m_zoomOut(new QPushButton(this))
    , m_pauseAction(new QAction(this))
    , m_zoomInAction(new QAction(this))
    , m_zoomOutAction(new QAction(this))
    , m_repaint(new QTimer(this))
{
    m_plot->setObjectName(QStringLiteral("weightPlot"));
    m_plot->setFocusPolicy(Qt::StrongFocus);
    m_spanCombo->setObjectName(QStringLiteral("spanCombo"));
    m_pause->setObjectName(QStringLiteral("pauseButton"));
    m_pause->setCheckable(true);
    m_zoomIn->setObjectName(QStringLiteral("zoomInButton"));
    m_zoomOut->setObjectName(QStringLiteral("zoomOutButton"));
    // The shortcuts are actions of their own: a button's shortcut is replaced by the Alt+letter of
    // its text. Actions of the window, so that they work wherever the focus is, and a check box
    // with the focus does not take Ctrl+Space for its own Space.
    m_pauseAction->setObjectName(QStringLiteral("pauseAction"));
    m_pauseAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Space));
    m_zoomInAction->setObjectName(QStringLiteral("zoomInAction"));
    // Ctrl+= too: on most keyboards + is the shifted =.
    m_zoomInAction->setShortcuts(QKeySequence::keyBindings(QKeySequence::ZoomIn) << QKeySequence(Qt::CTRL | Qt::Key_Equal));
    m_zoomOutAction->setObjectName(QStringLiteral("zoomOutAction"));
    m_zoomOutAction->setShortcuts(QKeySequence::ZoomOut);
    for (QAction* a : {m_pauseAction, m_zoomInAction, m_zoomOutAction}) {
        a->setShortcutContext(Qt::WindowShortcut);
        addAction(a);
    }
    connect(m_pauseAction, &QAction::triggered, this, [this] { setPaused(!m_paused); });
    connect(m_zoomInAction, &QAction::triggered, this, [this] { zoom(0.5); });
    connect(m_zoomOutAction, &QAction::triggered, this, [this] { zoom(2); });

    // Drawn plainly: antialiasing thousands of short strokes costs more than it shows.
    m_plot->setNotAntialiasedElements(QCP::aeAll);
    m_plot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    m_plot->axisRect()->setRangeDrag(Qt::Horizontal);
    m_plot->axisRect()->setRangeZoom(Qt::Horizontal);
    m_plot->xAxis->setTicker(clockTicker());
    // The overload marks stand across the whole height, on an axis of their own that is not shown.
    m_plot->yAxis2->setRange(0, 1);
    m_overload = m_plot->addGraph(m_plot->xAxis, m_plot->yAxis2);
    m_overload->setPen(Qt::NoPen);
    m_overload->setBrush(QColor(0xb0, 0x1c, 0x1c, 70));
    m_overload->setLineStyle(QCPGraph::lsStepLeft);
    m_overload->setAdaptiveSampling(false);
    m_curve = m_plot->addGraph();
    m_curve->setPen(QPen(QColor(0x1f, 0x5f, 0xbf), 1.5));
    m_curve->setAdaptiveSampling(false);  // already one min/max pair per column
    m_motion = m_plot->addGraph();
    m_motion->setPen(QPen(QColor(0xe0, 0x7b, 0x00), 2.5));
    m_motion->setAdaptiveSampling(false);
    m_curve->removeFromLegend();
    QFont small = m_plot->legend->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    m_plot->legend->setFont(small);
    m_plot->legend->setBrush(QColor(255, 255, 255, 200));
    m_plot->legend->setRowSpacing(0);
    m_plot->axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignTop | Qt::AlignLeft);
    connect(m_plot->xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this, [this] {
        if (m_settingRange)
            return;
        setPaused(true);  // the user dragged or zoomed: the curve stays where it was put
        m_dirty = true;
    });

    for (int s : kSpans)
        m_spanCombo->addItem(QString(), s);
    m_spanCombo->setCurrentIndex(2);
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
    retranslate();
}

void CurveView::useRecordedTimes(bool recorded)
{
    if (recorded == m_recorded)
        return;
    // A file's times and the clock's cannot share one axis: the curve starts afresh.
    m_recorded = recorded;
    m_history.clear();
    m_plot->xAxis->setTicker(recorded ? recordedTicker() : clockTicker());
    setPaused(false);
}

void CurveView::add(const QVector<FrameRow>& frames)
{
    for (const FrameRow& f : frames) {
        useRecordedTimes(f.relativeTime());
        const double t = f.relativeTime() ? static_cast<double>(*f.recordedMicros) / 1e6
                                          : static_cast<double>(f.timeMs()) / 1000.0;
        // An overload's digits and a weight that cannot be read are no load: marked, not drawn.
        if (const auto value = f.reading.value(); value && !f.reading.error)
            m_history.add(t, value->toDouble(), f.reading.motion);
        else
            m_history.addWithoutWeight(t, f.reading.overload && !f.reading.error);
    }
    m_dirty = m_dirty || !frames.isEmpty();
}

void CurveView::clear()
{
    m_history.clear();
    m_dirty = true;
    redraw();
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
    // While live the window slides on even without new frames: the time goes on. A played file's
    // time goes on only with its frames.
    if (!m_dirty && m_paused)
        return;
    m_dirty = false;
    double t0, t1;
    if (m_paused) {
        t0 = m_plot->xAxis->range().lower;
        t1 = m_plot->xAxis->range().upper;
    } else {
        t1 = m_recorded ? std::max(m_history.lastTime(), static_cast<double>(m_span))
                        : std::max(static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0, m_history.lastTime());
        t0 = t1 - m_span;
    }
    const int columns = std::max(1, m_plot->axisRect()->width());
    const double width = (t1 - t0) / columns;
    m_history.decimate(t0, t1, columns, m_columns);

    QVector<double> x, y, mx, my, ox, oy;
    x.reserve(static_cast<int>(m_columns.size()) * 2);
    y.reserve(x.capacity());
    mx.reserve(x.capacity());
    my.reserve(x.capacity());
    const double gap = std::numeric_limits<double>::quiet_NaN();
    double lo = std::numeric_limits<double>::max(), hi = std::numeric_limits<double>::lowest();
    // A stretch the line was quiet in (the scale silent, the cable out) is left blank, not
    // bridged; so is one without a weight (an overload, unreadable frames), and an overload is
    // marked across the plot.
    const auto breakHere = [&](double t) {
        if (!x.isEmpty() && !std::isnan(y.back())) {
            x << t;
            y << gap;
            mx << t;
            my << gap;
        }
    };
    // An overload stretch goes on over columns without frames, up to a reading that is not an
    // overload or a gap of the line.
    bool inOverload = false;
    for (const auto& c : m_columns) {
        if (c.gapBefore)
            breakHere(c.t);
        if (inOverload && (!c.overload || c.gapBefore)) {
            ox << c.t;
            oy << gap;
        }
        inOverload = c.overload;
        if (c.overload) {
            ox << c.t << c.t + width;
            oy << 1 << 1;
        }
        if (!c.hasWeight) {
            breakHere(c.t);
            continue;
        }
        x << c.t << c.t;
        y << c.min << c.max;
        mx << c.t << c.t;
        if (c.motion)
            my << c.min << c.max;
        else
            my << gap << gap;
        lo = std::min<double>(lo, c.min);
        hi = std::max<double>(hi, c.max);
    }
    m_curve->setData(x, y, true);
    m_motion->setData(mx, my, true);
    m_overload->setData(ox, oy, true);
    // The legend names what is in sight beside the weight, which needs no name.
    const bool anyMotion = std::any_of(m_columns.begin(), m_columns.end(), [](const auto& c) { return c.motion && c.hasWeight; });
    for (auto [graph, shown] : {std::pair{m_motion, anyMotion}, std::pair{m_overload, !ox.isEmpty()}}) {
        if (shown)
            graph->addToLegend();
        else
            graph->removeFromLegend();
    }
    m_plot->legend->setVisible(m_plot->legend->itemCount() > 0);
    m_settingRange = true;
    m_plot->xAxis->setRange(t0, t1);
    // No weight in sight (an overload all along): the scale stays as it was.
    if (lo <= hi) {
        // A steady weight gets room around it, not a millionth of a unit.
        const double margin = hi > lo ? (hi - lo) * 0.08 : std::max(std::abs(hi) * 0.05, hi == 0 ? 1.0 : 1e-9);
        m_plot->yAxis->setRange(lo - margin, hi + margin);
    }
    m_settingRange = false;
    m_plot->replot(QCustomPlot::rpQueuedReplot);
    ++m_repaints;
}

void CurveView::retranslate()
{
    static const char* const names[] = {
        QT_TR_NOOP("10 s"), QT_TR_NOOP("30 s"), QT_TR_NOOP("1 min"), QT_TR_NOOP("5 min"),
        QT_TR_NOOP("10 min"), QT_TR_NOOP("30 min"), QT_TR_NOOP("1 h"),
    };
    for (int i = 0; i < m_spanCombo->count(); ++i)
        m_spanCombo->setItemText(i, tr(names[i]));
    if (auto* label = findChild<QLabel*>(QStringLiteral("spanLabel")))
        label->setText(tr("&Show the last"));
    m_spanCombo->setAccessibleName(tr("Time shown"));
    const auto keys = [](const QAction* a) { return a->shortcut().toString(QKeySequence::NativeText); };
    m_pause->setText(m_paused ? tr("Res&ume") : tr("Pa&use"));
    m_pause->setToolTip(tr("Stops the curve where it is, to look at it; frames are still read (%1)").arg(keys(m_pauseAction)));
    m_pauseAction->setText(tr("&Pause or resume the curve"));
    m_zoomIn->setText(tr("Zoom &in"));
    m_zoomIn->setToolTip(tr("Half the time (%1); the mouse wheel zooms too").arg(keys(m_zoomInAction)));
    m_zoomInAction->setText(tr("Zoom &in"));
    m_zoomOut->setText(tr("Zoom &out"));
    m_zoomOut->setToolTip(tr("Twice the time (%1)").arg(keys(m_zoomOutAction)));
    m_zoomOutAction->setText(tr("Zoom &out"));
    m_plot->setAccessibleName(tr("Weight over time"));
    m_plot->xAxis->setLabel(tr("Time"));
    m_plot->yAxis->setLabel(tr("Weight"));
    m_curve->setName(tr("Weight"));
    m_motion->setName(tr("In motion"));
    m_overload->setName(tr("Overload"));
    m_plot->replot(QCustomPlot::rpQueuedReplot);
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
