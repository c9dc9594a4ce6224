#include "weight_panel.h"

#include "frame_table_model.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace monitor {

namespace {

// Tones of the indicators, readable on light and dark themes alike.
const QString kGood = QStringLiteral("#1e7b34");
const QString kWarn = QStringLiteral("#b35c00");
const QString kBad = QStringLiteral("#b01c1c");
const QString kPlain = QStringLiteral("#56606b");
const QString kNet = QStringLiteral("#1f5fbf");

}  // namespace

WeightPanel::WeightPanel(QWidget* parent)
    : QWidget(parent)
    , m_weight(new QLabel(this))
    , m_tare(new QLabel(this))
    , m_stable(new QLabel(this))
    , m_net(new QLabel(this))
    , m_overload(new QLabel(this))
    , m_zero(new QLabel(this))
    , m_checksum(new QLabel(this))
{
    m_weight->setObjectName(QStringLiteral("weightDisplay"));
    // At the foot of its room, so that the tare beneath it reads as its own.
    m_weight->setAlignment(Qt::AlignRight | Qt::AlignBottom);
    // The figures are drawn as large as the room the pane gets, not the other way round: the pane
    // may be small (a small screen), and the font follows.
    m_weight->setMinimumSize(160, 40);
    m_weight->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    m_weight->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_weight->setFocusPolicy(Qt::TabFocus);  // reachable from the keyboard, for screen readers
    m_tare->setObjectName(QStringLiteral("tareDisplay"));
    m_tare->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_tare->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont tareFont = m_tare->font();
    tareFont.setPointSizeF(tareFont.pointSizeF() * 1.3);
    m_tare->setFont(tareFont);
    // A tare that comes and goes takes its line all the same, and never widens the pane.
    m_tare->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_tare->setFixedHeight(QFontMetrics(tareFont).height() + 2 * m_tare->margin());
    m_stable->setObjectName(QStringLiteral("stableIndicator"));
    m_net->setObjectName(QStringLiteral("netIndicator"));
    m_overload->setObjectName(QStringLiteral("overloadIndicator"));
    m_zero->setObjectName(QStringLiteral("zeroIndicator"));
    m_checksum->setObjectName(QStringLiteral("checksumIndicator"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_weight, 1);
    layout->addWidget(m_tare);
    layout->addStretch(0);
    // Two rows, so that a narrow pane (a small screen) still shows every indicator whole: the two
    // that can say the most share the second.
    for (const auto& row : {std::initializer_list<QLabel*>{m_net, m_stable, m_overload}, {m_zero, m_checksum}}) {
        auto* indicators = new QHBoxLayout;
        for (QLabel* l : row) {
            l->setAlignment(Qt::AlignCenter);
            l->setMargin(2);
            indicators->addWidget(l, 1);
        }
        layout->addLayout(indicators);
    }
    clear();
    reserveIndicatorWidths();
}

void WeightPanel::reserveIndicatorWidths()
{
    // Each indicator as wide as the longest thing it can say (Net filled, in bold), so that the
    // pane keeps its width whatever the frames say.
    const std::pair<QLabel*, QStringList> says[] = {
        {m_stable, {tr("Stable"), tr("Motion")}},
        {m_net, {tr("Gross"), tr("Net")}},
        {m_overload, {tr("Overload"), tr("In range")}},
        {m_zero, {tr("Zero"), tr("Zero not captured"), tr("Zero captured"), tr("Auto zero"), tr("No auto zero")}},
        {m_checksum, {tr("Checksum"), tr("Unreadable frame"), tr("No checksum"), tr("Checksum OK"), tr("Checksum wrong")}},
    };
    for (const auto& [label, texts] : says) {
        label->ensurePolished();
        // The border and padding its style sheet draws around the text, and the margin.
        const int around = label->rect().width() - label->contentsRect().width() + 2 * label->margin();
        QFont font = label->font();
        font.setBold(label == m_net);
        const QFontMetrics fm(font);
        int widest = 0;
        for (const QString& t : texts)  // measured as the label measures its text
            widest = std::max({widest, fm.horizontalAdvance(t), fm.boundingRect(QRect(0, 0, 2000, 2000), Qt::AlignLeft, t).width()});
        label->setMinimumWidth(widest + around);
    }
}

void WeightPanel::setIndicator(QLabel* label, const QString& text, const QString& tone)
{
    label->setText(text);
    label->setAccessibleName(text);
    const QString colour = m_stale ? kPlain : tone;
    // Net is filled, so that it stands out from gross at a glance.
    const bool filled = label == m_net && tone == kNet && !m_stale;
    const QString css = filled ? QStringLiteral("QLabel { border: 1px solid %1; border-radius: 4px; background: %1; "
                                                "color: white; font-weight: bold; padding: 2px 6px; }")
                                     .arg(colour)
                               : QStringLiteral("QLabel { border: 1px solid %1; border-radius: 4px; color: %1; "
                                                "padding: 2px 6px; }")
                                     .arg(colour);
    if (label->styleSheet() != css)  // a new style sheet costs a restyle: only when it changes
        label->setStyleSheet(css);
}

void WeightPanel::showFrame(const FrameRow& frame)
{
    m_last = frame;
    m_hasFrame = true;
    m_stale = false;
    retranslate();
}

void WeightPanel::clear()
{
    m_hasFrame = false;
    m_widestKind.clear();
    m_widest.clear();
    m_stale = false;
    retranslate();
}

void WeightPanel::setStale(bool stale)
{
    // Repeating the same state costs nothing. A new frame or clear() also ends staleness, without
    // coming through here.
    if (stale == m_stale)
        return;
    m_stale = stale;
    retranslate();
}

void WeightPanel::retranslate()
{
    const p03::Reading& r = m_last.reading;
    const bool readable = m_hasFrame && !r.error;
    const bool overload = readable && r.overload;
    const bool unsure = readable && r.checksumOk == std::optional<bool>(false);
    QString value;
    QString tone = palette().color(QPalette::WindowText).name();
    if (!m_hasFrame)
        value = tr("no frame yet");  // a word: a dash as large as the figures reads as a bar
    else if (!readable)
        value = tr("unreadable");
    else if (overload)
        value = tr("Overload");  // its digits are no load
    else
        value = FrameTableModel::valueText(r);
    if (value.isEmpty())
        value = tr("unreadable");
    // A weight of the kind the figures are sized for needs no measuring.
    m_widestShown = readable && !overload && r.value();
    if (m_widestShown) {
        // The widest weight of this kind (its decimals and unit) so far: the figures are sized for
        // it, and keep their size and place while the digits change below it. Another kind starts
        // afresh.
        const QString kind = FrameTableModel::numberText(p03::Decimal{0, r.value()->decimals}, r);
        QString figures = value;
        for (QChar& c : figures) {
            if (c.isDigit())
                c = QLatin1Char('0');
        }
        if (kind != m_widestKind || figures.size() > m_widest.size())
            m_widest = figures;
        m_widestKind = kind;
    }
    if (overload || unsure)
        tone = kBad;
    if (m_stale || !m_hasFrame)
        tone = kPlain;
    m_weight->setText(value);
    m_weight->setAccessibleName(unsure ? tr("Weight: %1 (checksum wrong)").arg(value) : tr("Weight: %1").arg(value));
    QString tip;
    if (m_stale)
        tip = tr("No frame came for a while: this is the last weight read.");
    else if (unsure)
        tip = tr("The frame's checksum is wrong: this may not be the weight the scale sent.");
    else if (overload)
        tip = tr("The scale is out of range (over or under its capacity): the frame carries no weight.");
    m_weight->setToolTip(tip);
    // Unsure: in the colour of a fault and slanted, so that it is not taken for a good reading.
    const QString css = QStringLiteral("QLabel { color: %1; }").arg(tone);
    if (m_weight->styleSheet() != css)
        m_weight->setStyleSheet(css);
    fitWeightFont();

    const QString tare = readable && r.tare ? FrameTableModel::numberText(r.tare, r) : QString();
    m_tare->setText(tare.isEmpty() ? QString() : tr("Tare %1").arg(tare));
    m_tare->setAccessibleName(m_tare->text());
    const QString tareCss = QStringLiteral("QLabel { color: %1; }").arg(m_stale ? kPlain : palette().color(QPalette::WindowText).name());
    if (m_tare->styleSheet() != tareCss)
        m_tare->setStyleSheet(tareCss);

    // No frame yet, or one whose status bytes cannot be trusted: the indicators say nothing.
    if (!readable) {
        setIndicator(m_stable, tr("Stable"), kPlain);
        setIndicator(m_net, tr("Gross"), kPlain);
        setIndicator(m_overload, tr("Overload"), kPlain);
        setIndicator(m_zero, tr("Zero"), kPlain);
        if (m_hasFrame)
            setIndicator(m_checksum, tr("Unreadable frame"), kBad);
        else
            setIndicator(m_checksum, tr("Checksum"), kPlain);
        return;
    }
    // An overload has no weight to be stable: only its motion is told.
    setIndicator(m_stable, r.motion ? tr("Motion") : tr("Stable"), r.motion ? kWarn : r.overload ? kPlain : kGood);
    setIndicator(m_net, r.net ? tr("Net") : tr("Gross"), r.net ? kNet : kPlain);
    setIndicator(m_overload, r.overload ? tr("Overload") : tr("In range"), r.overload ? kBad : kGood);
    if (r.dialect == p03::Dialect::Standard)
        setIndicator(m_zero, r.zeroNotCaptured ? tr("Zero not captured") : tr("Zero captured"),
                     r.zeroNotCaptured ? kWarn : kGood);
    else
        setIndicator(m_zero, r.autoZeroed ? tr("Auto zero") : tr("No auto zero"), kPlain);
    if (!r.checksumOk)
        setIndicator(m_checksum, tr("No checksum"), kPlain);
    else
        setIndicator(m_checksum, *r.checksumOk ? tr("Checksum OK") : tr("Checksum wrong"), *r.checksumOk ? kGood : kBad);
}

void WeightPanel::fitWeightFont()
{
    // As large as the room allows: the figures are what a person looks at from a distance. Sized
    // for the widest weight of the frames' kind so far, so that they keep their size as the digits
    // change; a word wider than that (Overload, unreadable) gets a smaller size of its own.
    QFont font = m_weight->font();
    font.setBold(true);
    font.setItalic(m_hasFrame && !m_last.reading.error && m_last.reading.checksumOk == std::optional<bool>(false));
    const QString shown = m_weight->text().isEmpty() ? QStringLiteral("0") : m_weight->text();
    QString text = shown;
    if (m_widestShown) {
        text = m_widest;
    } else if (!m_widest.isEmpty()) {
        const QFontMetrics measure(font);
        if (measure.horizontalAdvance(m_widest) >= measure.horizontalAdvance(shown))
            text = m_widest;
    }
    const QString fitted = QStringLiteral("%1 %2x%3 %4").arg(text).arg(m_weight->width()).arg(m_weight->height()).arg(font.italic());
    if (fitted == m_fittedFor)
        return;
    m_fittedFor = fitted;
    int size = std::max(12, m_weight->height() * 2 / 3);
    // A slanted figure reaches past its advance.
    const auto tooWide = [&] {
        font.setPixelSize(size);
        return size > 12 && QFontMetrics(font).horizontalAdvance(text) > m_weight->width() - 8 - (font.italic() ? size / 4 : 0);
    };
    if (tooWide()) {
        // The advance grows about as the size: straight to about the size that fits, then down
        // to the one that does.
        const int advance = QFontMetrics(font).horizontalAdvance(text) + (font.italic() ? size / 4 : 0);
        size = std::max(12, size * (m_weight->width() - 8) / std::max(1, advance));
        while (tooWide())
            --size;
    }
    m_weight->setFont(font);
}

void WeightPanel::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::LocaleChange)
        retranslate();
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::FontChange)
        reserveIndicatorWidths();
    QWidget::changeEvent(event);
}

void WeightPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitWeightFont();
}

}  // namespace monitor
