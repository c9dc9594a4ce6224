/*
 * Builds the fonts, captions, pictures and pages of the windows as children of the parent widget
 * passed in, so Qt deletes them with that parent. Captions made by makeLabel are sized to their
 * text and then handed to fitCaption, which shifts or shrinks them against the parent's current
 * size. A group therefore needs its geometry before captions are put on it. lineSettingsValues
 * turns the line's constants into text for both the settings page and the installation note, so
 * the two agree.
 */
#include "window_parts.h"

#include "link_label.h"
#include "p03_frame.h"

#include <QColor>
#include <QFontMetrics>
#include <QGroupBox>
#include <QPalette>
#include <QPixmap>
#include <QStyle>
#include <QTextEdit>

#include <algorithm>

namespace p03 {

// Qt tries the families in the order listed. For ArialBlack the `bold` argument has no effect,
// because the weight is fixed at Black.
QFont windowFont(FontFace face, int pixels, bool bold)
{
    QFont font;
    switch (face) {
    case FontFace::Sans:
        font.setFamilies({"MS Sans Serif", "Liberation Sans", "DejaVu Sans"});
        break;
    case FontFace::Arial:
        font.setFamilies({"Arial", "Liberation Sans", "DejaVu Sans"});
        break;
    case FontFace::ArialBlack:
        font.setFamilies({"Arial Black", "DejaVu Sans", "Liberation Sans"});
        break;
    case FontFace::Verdana:
        font.setFamilies({"Verdana", "DejaVu Sans", "Liberation Sans"});
        break;
    }
    font.setPixelSize(pixels);
    if (face == FontFace::ArialBlack)
        font.setWeight(QFont::Black);
    else
        font.setBold(bold);
    return font;
}

void setTextColor(QWidget* widget, const QColor& color)
{
    // Works on a copy of the widget's palette, so its other colours stay as they are.
    QPalette pal = widget->palette();
    pal.setColor(QPalette::WindowText, color);
    widget->setPalette(pal);
}

namespace {

// One pixel smaller, whether the font was given in pixels or in points.
bool shrink(QFont& font)
{
    // A font set in points reports a pixel size of -1 and falls through to the second test, which
    // takes off half a point. At 6 pixels, or at 5 points or less, the result is false, and that
    // is what ends the callers' loops when a text can never fit.
    if (font.pixelSize() > 6) {
        font.setPixelSize(font.pixelSize() - 1);
        return true;
    }
    if (font.pixelSize() <= 0 && font.pointSizeF() > 5) {
        font.setPointSizeF(font.pointSizeF() - 0.5);
        return true;
    }
    return false;
}

}  // namespace

void fitCaption(QLabel* label, QRect room)
{
    QWidget* parent = label->parentWidget();
    if (!parent)
        return;
    if (room.isEmpty())
        room = parent->contentsRect();
    QFont font = label->font();
    // shrink runs only while the caption is too wide, and the size hint is measured again after
    // each new font.
    while (label->sizeHint().width() > room.width() && shrink(font))
        label->setFont(font);
    // The label's present size counts as well as its text. One that was 250 wide in a room of 200
    // comes out 200 wide even after its font has shrunk, and so ends up at the room's left edge.
    QRect place(label->pos(), label->sizeHint().expandedTo(label->size()).boundedTo(room.size()));
    // With a room from 0 to 199, a caption at x = 150 and 80 wide ends at 229; it is moved to end
    // at 199 and so starts at 120.
    if (place.right() > room.right())
        place.moveRight(room.right());
    if (place.bottom() > room.bottom())
        place.moveBottom(room.bottom());
    // Since the size is already limited to the room, moving to the left or top edge cannot push
    // the opposite side out.
    place.moveLeft(std::max(place.left(), room.left()));
    place.moveTop(std::max(place.top(), room.top()));
    label->setGeometry(place);
}

namespace {

// Where a one-line caption's glyphs are drawn, in its parent's coordinates.
QRect inkOf(const QLabel* label)
{
    const QFontMetrics fm(label->font());
    const QRect text = label->style()->itemTextRect(fm, label->contentsRect(), label->alignment(), true, label->text());
    const QRect tight = fm.tightBoundingRect(label->text());
    // The tight rectangle is measured from the baseline, hence the ascent: with the text's top at
    // 0, an ascent of 20 and a tight top of -15, the ink starts at 5.
    return QRect(text.left() + tight.left(), text.top() + fm.ascent() + tight.top(), tight.width(), tight.height())
        .translated(label->pos());
}

}  // namespace

// Both labels must have the same parent, as their ink is compared in parent coordinates.
void keepClearBelow(QLabel* lower, const QLabel* upper)
{
    const QRect above = inkOf(upper);
    const QRect ink = inkOf(lower);
    // If the upper ink ends at 50 and the lower starts at 46, the lower label moves 50 + 1 - 46 =
    // 5 pixels down. Captions that stand side by side do not intersect and stay put.
    if (ink.intersects(above))
        lower->move(lower->x(), lower->y() + above.bottom() + 1 - ink.top());
    // This also runs when nothing moved, and it can lift the label again if the move took it past
    // the parent's bottom.
    fitCaption(lower);
}

QLabel* makeCentredLine(QWidget* parent, const char* name, const QString& text, QFont font, const QColor& color,
                        const QRect& room)
{
    auto* label = named(new QLabel(text, parent), name);
    // The body is empty because shrink does its work in the condition. `font` is this function's
    // own copy, so the caller's font keeps its size.
    while (QFontMetrics(font).horizontalAdvance(text) > room.width() && shrink(font)) {
    }
    label->setFont(font);
    setTextColor(label, color);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // The height comes from the final font; the height of `room` plays no part.
    label->setGeometry(room.x(), room.y(), room.width(), QFontMetrics(font).height());
    return label;
}

QLabel* makeImage(QWidget* parent, const char* name, const QString& resource, const QRect& place, ImageFit fit)
{
    auto* image = named(new QLabel(parent), name);
    QPixmap picture(resource);
    if (fit == ImageFit::Clip) {
        image->setPixmap(picture);
        image->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        image->setGeometry(place);
        return image;
    }
    // A 300 x 100 picture for a place of 150 x 200 becomes 150 x 50, and the label is then 150
    // wide and 50 tall.
    if (picture.width() > place.width() || picture.height() > place.height())
        picture = picture.scaled(place.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    image->setPixmap(picture);
    image->setAlignment(Qt::AlignCenter);
    // A picture that failed to load has height 0; the label still gets one pixel.
    image->setGeometry(place.x(), place.y(), place.width(), std::max(1, picture.height()));
    return image;
}

QFrame* makeSidePanel(QWidget* parent, const char* name, const QRect& place, int frameStyle)
{
    auto* panel = named(new QFrame(parent), name);
    panel->setGeometry(place);
    panel->setFrameStyle(frameStyle);
    panel->setLineWidth(1);
    // Without this, a child widget does not paint its palette's Window colour and the white would
    // not show.
    panel->setAutoFillBackground(true);
    QPalette pal = panel->palette();
    pal.setColor(QPalette::Window, Qt::white);
    panel->setPalette(pal);
    return panel;
}

// The order is a contract: buildLineSettings pairs the values with its names by index, and
// installationNote picks them by number. If both flow constants were set, hardware would be the
// one shown.
QStringList lineSettingsValues()
{
    const char* parity = kParity == LineParity::Even ? "Par" : kParity == LineParity::Odd ? "Ímpar" : "Nenhuma";
    const char* flow = kHardwareFlow ? "Hardware (RTS/CTS)" : kSoftwareFlow ? "Software (XON/XOFF)" : "Nenhum";
    return {QString::number(kBaudRate), QString::number(kDataBits), QString::fromUtf8(parity),
            QString::number(kStopBits), QString::fromUtf8(flow)};
}

std::array<QLabel*, 10> buildLineSettings(QGroupBox* group, const LineSettingsLayout& layout)
{
    static const char* const kNames[] = {"Taxa de Transmissão:", "Bits de Dados:", "Paridade:",
                                         "Bits de Parada:", "Controle de Fluxo:"};
    const QStringList values = lineSettingsValues();
    const QFont nameFont = windowFont(FontFace::Sans, layout.pixels, true);
    int widest = 0;
    for (const char* name : kNames)
        widest = std::max(widest, QFontMetrics(nameFont).horizontalAdvance(QString::fromUtf8(name)));
    // layout.valueX is a minimum. With nameX 16 and a widest name of 140, the values start at 168
    // when valueX is 0, and at 200 when it is 200.
    const int valueX = std::max(layout.valueX, layout.nameX + widest + 12);

    std::array<QLabel*, 10> labels{};
    int y = layout.top;
    for (int row = 0; row < 5; ++row) {
        // Names take the even steps and values the odd: with firstLabel 10, row 2 makes Label14
        // and Label15, stored at indexes 4 and 5.
        const QByteArray nameId = "Label" + QByteArray::number(layout.firstLabel + 2 * row);
        const QByteArray valueId = "Label" + QByteArray::number(layout.firstLabel + 2 * row + 1);
        labels[2 * row] = makeLabel(group, nameId.constData(), QString::fromUtf8(kNames[row]),
                                    QPoint(layout.nameX, y), nameFont);
        labels[2 * row + 1] = makeLabel(group, valueId.constData(), values[row], QPoint(valueX, y),
                                        windowFont(FontFace::Sans, layout.pixels));
        y += layout.step;
    }
    return labels;
}

namespace {

QString installationNote(const QString& program)
{
    // Values that fall inside a sentence are put in lower case below.
    const QStringList line = lineSettingsValues();
    return QStringLiteral("Instalação\n"
                          "Copie o programa para uma pasta de sua escolha e execute-o; não há nada a configurar. "
                          "A linha serial é fixa: %1 bps, %2 bits de dados, paridade %3, %4 bits de parada, "
                          "controle de fluxo: %5. Para usar outra porta que não a primeira, inicie-o com: "
                          "%6 --port DISPOSITIVO")
        .arg(line[0], line[1], line[2].toLower(), line[3], line[4].toLower(), program);
}

}  // namespace

OrderingPage buildOrderingPage(QWidget* page, const char* groupName, const QRect& place, int firstLabel,
                               const OrderingTexts& texts, bool editableText)
{
    // The maker's details, the same for both programs.
    const QString heading = QStringLiteral("Adquira o %1!").arg(texts.program);
    const QString address[] = {QStringLiteral("Velquor Automação Ltda."),
                               QStringLiteral("Rua dos Pesos e Medidas, 1200 - sala 7"),
                               QStringLiteral("Distrito Industrial - Vila Quelmar - XX"), QStringLiteral("CEP 00000-000"),
                               QStringLiteral("Telefone: (00) 0000-0000")};
    const QString email = QStringLiteral("vendas@velquor.example");
    const QString web[] = {QStringLiteral("https://www.velquor.example/"),
                           QStringLiteral("https://www.velquor.example/%1/comprar").arg(texts.program.toLower()),
                           QStringLiteral("https://forum.serialidade.example/")};

    OrderingPage p;
    p.group = named(new QGroupBox(page), groupName);
    // Must come before the captions, which are fitted to the group's size as they are made.
    p.group->setGeometry(place);

    int number = firstLabel;
    const auto label = [&](const QString& text, int y, const QFont& font) {
        // The number grows with each call, so the order of the calls decides the object names:
        // heading firstLabel, last address line firstLabel + 6.
        const QByteArray id = "Label" + QByteArray::number(number++);
        return makeLabel(p.group, id.constData(), text, QPoint(16, y), font);
    };
    p.labels[0] = label(heading, 12, windowFont(FontFace::Arial, 32, true));
    setTextColor(p.labels[0], QColor(0xcc, 0, 0));
    p.labels[1] = label(texts.subtitle, 54, windowFont(FontFace::Sans, 13, true));
    setTextColor(p.labels[1], QColor(0, 0x80, 0x80));
    p.labels[2] = label(address[0], 80, windowFont(FontFace::Sans, 13, true));
    // These four lines land at y = 100, 114, 128 and 142 and fill labels[3] to labels[6].
    for (int i = 1; i < 5; ++i)
        p.labels[static_cast<std::size_t>(i) + 2] = label(address[i], 86 + 14 * i, windowFont(FontFace::Sans, 11));

    const QFont linkFont = windowFont(FontFace::Sans, 11);
    p.links[0] = makeLabel<LinkLabel>(p.group, "Label30", email, QPoint(16, 164), linkFont);
    const char* const webNames[] = {"Label29", "Label32", "Label33"};
    for (std::size_t i = 0; i < p.web.size(); ++i) {
        p.web[i] = makeLabel<LinkLabel>(p.group, webNames[i], web[i], QPoint(16, 180 + 16 * static_cast<int>(i)),
                                        linkFont);
        // Both arrays point to the same label. The e-mail label is only in `links`, so code that
        // goes through `web` to connect clicks passes it by.
        p.links[i + 1] = p.web[i];
    }

    p.RichEdit1 = named(new QTextEdit(p.group), "RichEdit1");
    p.RichEdit1->setAcceptRichText(false);
    p.RichEdit1->setReadOnly(!editableText);
    p.RichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The box takes what is left below the links, with 16 pixels free at the bottom: a group 400
    // high gives it 400 - 232 - 16 = 152.
    p.RichEdit1->setGeometry(16, 232, place.width() - 32, place.height() - 232 - 16);
    p.RichEdit1->setPlainText(
        QStringLiteral("%1\n\n%2\n\nComo comprar\n%3 é vendido por desenvolvedor, com o código-fonte da unidade de "
                       "protocolo P03, e inclui um ano de atualizações. Peça o seu pelo e-mail ou pelas páginas "
                       "indicadas acima; respondemos em um dia útil.\n\n%4")
            .arg(texts.about, installationNote(texts.program), texts.program, texts.routines));
    return p;
}

}  // namespace p03
