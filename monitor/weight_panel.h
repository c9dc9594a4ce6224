#pragma once

#include "monitor_types.h"

#include <QLabel>
#include <QWidget>

namespace monitor {

// The weight, large, with its unit and sign, its tare beneath, and beside it what the frame's
// flags say: stable or in motion, net or gross, overload, zero, and the checksum's verdict. An
// overload shows no digits, a wrong checksum makes the weight look as unsure as it is, and the
// flags of a frame that cannot be read are not shown. Greyed when no frame came for a while; the
// shown value is also its text and accessible name, for screen readers and tests. Its figures keep
// their size and place as the digits change (they are sized for the widest weight so far), and
// nothing in it widens with what it shows, so that the curve beside it never moves.
class WeightPanel : public QWidget {
    Q_OBJECT
public:
    explicit WeightPanel(QWidget* parent = nullptr);

    void showFrame(const FrameRow& frame);
    void clear();
    // No frame for a while: the weight stays, greyed.
    void setStale(bool stale);
    bool isStale() const { return m_stale; }

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void retranslate();
    void fitWeightFont();
    void reserveIndicatorWidths();
    void setIndicator(QLabel* label, const QString& text, const QString& tone);

    QLabel* m_weight;
    QLabel* m_tare;
    QLabel* m_stable;
    QLabel* m_net;
    QLabel* m_overload;
    QLabel* m_zero;
    QLabel* m_checksum;
    bool m_stale = false;
    bool m_hasFrame = false;
    FrameRow m_last;
    // The widest weight shown of the frames' kind (their decimals and unit), its digits as zeros,
    // which the figures are sized for, and what the font was last fitted to.
    QString m_widestKind;
    QString m_widest;
    QString m_fittedFor;
    bool m_widestShown = false;  // the weight shown is of that kind
};

}  // namespace monitor
