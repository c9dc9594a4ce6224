// Measures the two plotting libraries Debian builds for Qt 6 at the monitor's goal before one is
// chosen: a scale at 640 frames/s, the curve redrawn on a timer from the bounded history, min/max
// per pixel column, and for comparison the same minute drawn point by point.
//   plot_libraries [REPAINTS]     (offscreen; prints milliseconds per repaint, median and p90)
#include "weight_history.h"

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QElapsedTimer>
#include <QLineSeries>
#include <QPixmap>
#include <QValueAxis>

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr double kRate = 640;  // frames a second at 115200 baud
constexpr int kWidth = 1200, kHeight = 400;

struct Figures {
    double median, p90;
};

Figures measure(int repaints, const std::function<void(int)>& repaint)
{
    std::vector<double> ms;
    for (int i = 0; i < repaints; ++i) {
        QElapsedTimer t;
        t.start();
        repaint(i);
        ms.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[ms.size() * 9 / 10]};
}

// A weighing: loads put on and taken off, the scale settling after each, with a little noise.
double weightAt(double t, bool& motion)
{
    const double phase = std::fmod(t, 20.0);
    motion = phase < 3;
    const double load = 1500 + 500 * std::sin(t / 60);
    return (phase < 3 ? load * phase / 3 : load) + 0.2 * std::sin(t * 97);
}

void columnsToPoints(const std::vector<WeightHistory::Column>& cols, QVector<double>& x, QVector<double>& y)
{
    x.clear();
    y.clear();
    for (const auto& c : cols) {
        x << c.t << c.t;
        y << c.min << c.max;
    }
}

}  // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int repaints = argc > 1 ? std::atoi(argv[1]) : 60;
    if (repaints < 1) {
        std::fprintf(stderr, "usage: plot_libraries [REPAINTS, 1 or more]\n");
        return 2;
    }

    // An hour of readings at the goal's rate.
    WeightHistory history;
    const double hour = 3600;
    const auto total = static_cast<long>(hour * kRate);
    for (long i = 0; i < total; ++i) {
        bool motion = false;
        const double t = static_cast<double>(i) / kRate;
        history.add(t, weightAt(t, motion), motion);
    }
    std::printf("history: %zu readings kept as they came, %zu summary buckets, %.1f MiB reserved\n",
                history.rawCount(), history.bucketCount(), static_cast<double>(history.capacityBytes()) / 1048576);

    std::vector<WeightHistory::Column> cols;
    QVector<double> x, y;
    // The time moves on between repaints, as it does in the window (10 repaints a second).
    const auto decimated = [&](double span, int i) {
        const double end = hour - 60 + i * 0.1;
        history.decimate(end - span, end, kWidth, cols);
        columnsToPoints(cols, x, y);
        return end;
    };

    // QCustomPlot.
    QCustomPlot custom;
    custom.resize(kWidth, kHeight);
    custom.addGraph();
    custom.setNotAntialiasedElements(QCP::aeAll);
    const auto customRepaint = [&](double span, bool decimate) {
        return [&, span, decimate](int i) {
            double end;
            if (decimate) {
                end = decimated(span, i);
            } else {
                end = hour - 60 + i * 0.1;
                x.clear();
                y.clear();
                for (double t = end - span; t < end; t += 1 / kRate) {
                    bool motion = false;
                    x << t;
                    y << weightAt(t, motion);
                }
            }
            custom.graph(0)->setData(x, y, true);
            custom.xAxis->setRange(end - span, end);
            custom.yAxis->rescale();
            custom.replot(QCustomPlot::rpImmediateRefresh);
            (void)custom.grab();
        };
    };

    // Qt Charts.
    auto* chart = new QChart;
    auto* series = new QLineSeries;
    chart->addSeries(series);
    auto* ax = new QValueAxis, *ay = new QValueAxis;
    chart->addAxis(ax, Qt::AlignBottom);
    chart->addAxis(ay, Qt::AlignLeft);
    series->attachAxis(ax);
    series->attachAxis(ay);
    chart->legend()->hide();
    QChartView view(chart);
    view.resize(kWidth, kHeight);
    QList<QPointF> points;
    const auto chartsRepaint = [&](double span, bool decimate) {
        return [&, span, decimate](int i) {
            double end;
            points.clear();
            if (decimate) {
                end = decimated(span, i);
                for (int k = 0; k < x.size(); ++k)
                    points.append(QPointF(x[k], y[k]));
            } else {
                end = hour - 60 + i * 0.1;
                for (double t = end - span; t < end; t += 1 / kRate) {
                    bool motion = false;
                    points.append(QPointF(t, weightAt(t, motion)));
                }
            }
            series->replace(points);
            ax->setRange(end - span, end);
            ay->setRange(0, 2200);
            (void)view.grab();
        };
    };

    const struct {
        const char* what;
        double span;
        bool decimate;
    } cases[] = {
        {"last minute, min/max per column", 60, true},
        {"last hour, min/max per column", 3600, true},
        {"last minute, every reading (38 400 points)", 60, false},
    };
    std::printf("%-46s %22s %22s\n", "ms per repaint (median / p90)", "QCustomPlot", "Qt Charts");
    for (const auto& c : cases) {
        const Figures a = measure(repaints, customRepaint(c.span, c.decimate));
        const Figures b = measure(c.decimate ? repaints : std::max(5, repaints / 6), chartsRepaint(c.span, c.decimate));
        std::printf("%-46s %10.1f / %-9.1f %10.1f / %-9.1f\n", c.what, a.median, a.p90, b.median, b.p90);
    }
    // The decimation alone, which runs on every repaint whichever library draws.
    const Figures minute = measure(repaints, [&](int i) { decimated(60, i); });
    const Figures wholeHour = measure(repaints, [&](int i) { decimated(3600, i); });
    std::printf("decimation alone: last minute %.2f ms, last hour %.2f ms (median)\n", minute.median, wholeHour.median);
    return 0;
}
