#include "pondrel_form.h"

#include "CommPortDriver.h"
#include "crash_reporter.h"
#include "link_label.h"
#include "mask_edit.h"
#include "message_box.h"
#include "window_parts.h"
#include "p03_assets.h"
#include "frame_builder.h"
#include "p03_encoder.h"
#include "p03_frame.h"
#include "p03_version.h"
#include "send_listing.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFocusEvent>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>

#include <algorithm>
#include <string>
#include <tuple>
#include <utility>

namespace {

const char kCaption[] = "Pondrel " P03_VERSION " - Simulador de Balanças P03 - por Ilmar Devasco";

const char kSendWarningText[] =
    "A porta serial não foi aberta, ou o dado não foi enviado completamente\r\n"
    " durante o tempo de envio.\r\n";

// The weight field's layout for each "Precisão" item (p03::kDisplayItems).
const char* const kPrecisionMasks[] = {"999999;1;0", "999999;1;0", "9999,9;1;0",
                                       "999,99;1;0", "99,999;1;0", "9,9999;1;0"};
constexpr int kStartPrecision = 3;  // "DISPLAY x 0.01"

// Tabs drawn as flat buttons: no page frame, the chosen tab pressed in, the others flat until
// the pointer is over them.
const char kFlatTabsStyle[] =
    "QTabBar::tab { padding: 4px 12px; margin: 2px 2px 4px 0px; border: 1px solid transparent; }"
    "QTabBar::tab:hover:!selected { border-color: palette(light) palette(dark) palette(dark) palette(light); }"
    "QTabBar::tab:selected { background: palette(midlight);"
    " border-color: palette(dark) palette(light) palette(light) palette(dark); }";

using p03::FontFace;
using p03::makeLabel;
using p03::named;
using p03::windowFont;

// The window's own face at the layout's sizes.
QFont sansFont(int pixels, bool bold = false)
{
    return windowFont(FontFace::Sans, pixels, bold);
}

// The window's font as the controls inside a group with a bold title need it: not bold.
QFont regularFont(const QWidget* parent)
{
    QFont font = parent->font();
    font.setBold(false);
    return font;
}

QGroupBox* makeGroup(QWidget* parent, const char* name, const QString& title, const QRect& place,
                     bool boldTitle = false)
{
    auto* group = named(new QGroupBox(title, parent), name);
    group->setGeometry(place);
    QFont font = regularFont(parent);
    font.setBold(boldTitle);
    group->setFont(font);
    return group;
}

QCheckBox* makeCheckBox(QWidget* parent, const char* name, const QString& text, int x, int y,
                        bool checked = false)
{
    auto* box = named(new QCheckBox(text, parent), name);
    box->setFont(regularFont(parent));
    box->setChecked(checked);
    box->adjustSize();
    box->move(x, y);
    return box;
}

// The height of a check box or radio button line: what the style and the font need.
int choiceRowHeight(const QFont& font)
{
    QCheckBox probe(QStringLiteral("Xg"));
    probe.setFont(font);
    return std::max(18, probe.sizeHint().height());
}

// The top of the next control under `above`.
int below(const QWidget* above)
{
    return above->geometry().bottom() + 5;
}

// A radio group: its items as radio buttons laid out in `columns`, their ids the item indexes.
QButtonGroup* makeRadioItems(QGroupBox* group, const QStringList& items, int columns, int checked)
{
    auto* buttons = new QButtonGroup(group);
    buttons->setObjectName(group->objectName() + QStringLiteral("Buttons"));
    buttons->setExclusive(true);
    const int rows = (static_cast<int>(items.size()) + columns - 1) / columns;
    const int columnWidth = (group->width() - 16) / columns;
    for (int i = 0; i < items.size(); ++i) {
        auto* radio = new QRadioButton(items[i], group);
        radio->setObjectName(group->objectName() + QStringLiteral("Item%1").arg(i));
        radio->setFont(regularFont(group));
        radio->adjustSize();
        radio->move(10 + (i / rows) * columnWidth, 20 + (i % rows) * choiceRowHeight(radio->font()));
        buttons->addButton(radio, i);
    }
    if (QAbstractButton* start = buttons->button(checked))
        start->setChecked(true);
    return buttons;
}

// A field as the frame and the listing read it: the text as displayed, cut as every text of the
// encoder is. Only its digits and blanks reach the frame, and in UTF-8 every other character stays
// bytes that are neither.
std::string fieldText(const MaskEdit* field)
{
    return field->Text().left(static_cast<int>(p03::kMaxText)).toUtf8().toStdString();
}

QStringList itemTexts(const auto& items)
{
    QStringList texts;
    for (const char* item : items)
        texts << QString::fromLatin1(item);
    return texts;
}

const char kAbout[] =
    "Pondrel - simulador de balanças no protocolo P03\n"
    "\n"
    "O Pondrel faz o papel da balança: digite o peso e a tara, marque os indicadores das "
    "palavras de estado SWA, SWB e SWC e pressione Enviar. O programa monta o quadro P03, "
    "mostra o que vai enviar, decodificado, e o escreve na porta serial, um quadro a cada "
    "pressionar.";

const char kRoutines[] =
    "Rotinas do montador de quadros\n"
    "Monta_SWA(idx_precisao, idx_incremento, paridade_par) - palavra de estado A\n"
    "Monta_SWB(peso_liquido, peso_negativo, sobrecarga, motion, auto_zerado, paridade_par) - "
    "palavra de estado B\n"
    "Monta_SWC(tecla_imprimir, expandido, paridade_par) - palavra de estado C\n"
    "Formata_Campo(campo, largura) - os dígitos do campo, com zeros à esquerda\n"
    "Monta_String(SWA, SWB, SWC, Peso, Tara, checksum, resultado) - o quadro completo";

}  // namespace

TFormPondrel::TFormPondrel(QWidget* parent)
    : p03::ScaleWindow("FormPondrel", QString::fromUtf8(kCaption), {663, 543}, parent)
{
    // The page control fills the window, inside the layout's 8-pixel margins.
    PageControl1 = named(new QTabWidget(this), "PageControl1");
    PageControl1->setGeometry(rect().adjusted(8, 8, -8, -8));
    // Only the tab bar has a style sheet: below a widget with one, Qt no longer hands the
    // window's font down to the controls, and every page would be drawn in the desktop's font.
    PageControl1->setDocumentMode(true);
    PageControl1->tabBar()->setStyleSheet(QString::fromLatin1(kFlatTabsStyle));
    PageControl1->tabBar()->setFont(sansFont(12, true));
    TabSheet1 = named(new QWidget, "TabSheet1");
    TabSheet2 = named(new QWidget, "TabSheet2");
    TabSheet3 = named(new QWidget, "TabSheet3");
    PageControl1->addTab(TabSheet1, QStringLiteral("Comunicação"));
    PageControl1->addTab(TabSheet2, QStringLiteral("Configuração"));
    PageControl1->addTab(TabSheet3, QStringLiteral("Como Comprar?"));
    // The pages are laid out before the window is first shown, when Qt has not sized them yet.
    PageControl1->tabBar()->ensurePolished();
    m_pageSize = QSize(PageControl1->width(), PageControl1->height() - PageControl1->tabBar()->sizeHint().height());
    buildCommunicationPage();
    buildSettingsPage();
    buildOrderingPage();
    PageControl1->setCurrentWidget(TabSheet1);

    // Nothing listens to what cpDrv receives: the component drops it.
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        m_focusTracking = connect(app, &QApplication::focusChanged, this, &TFormPondrel::trackFocus);
    finishWindow();
}

TFormPondrel::~TFormPondrel()
{
    // No focus news may reach this window once QWidget's destructor has begun deleting its controls.
    disconnect(m_focusTracking);
}

void TFormPondrel::buildCommunicationPage()
{
    // A left column of the weight with "Enviar" over the listing and the port buttons; the white
    // side panel on the right.
    constexpr int kColumnWidth = 405;
    Panel3 = named(new QFrame(TabSheet1), "Panel3");
    Panel3->setGeometry(4, 4, kColumnWidth, 64);
    // A lowered outer and a raised inner bevel read as an etched line around the panel.
    Panel3->setFrameStyle(QFrame::Box | QFrame::Sunken);

    Label37 = makeLabel(Panel3, "Label37", QStringLiteral("Peso (Kg):"), {12, 8}, sansFont(12, true));
    MaskEdit1 = named(new MaskEdit(QString::fromLatin1(kPrecisionMasks[kStartPrecision]), Panel3), "MaskEdit1");
    MaskEdit1->setFont(windowFont(FontFace::Verdana, 27, true));
    MaskEdit1->setGeometry(12, 24, 170, 36);

    BitBtn4 = named(new QPushButton(QIcon(QPixmap(p03::kSendIcon)), QStringLiteral("&Enviar"), Panel3), "BitBtn4");
    BitBtn4->setFont(sansFont(12, true));
    BitBtn4->setIconSize(QSize(24, 24));
    BitBtn4->setGeometry(264, 16, 125, 38);
    // The window's default button: Enter reaches it from every control but another button
    // (keyPressEvent), Alt+E from everywhere through its caption's mnemonic.
    BitBtn4->setDefault(true);
    connect(BitBtn4, &QPushButton::clicked, this, &TFormPondrel::BitBtn4Click);

    const int groupTop = Panel3->geometry().bottom() + 4;
    GroupBox3 = named(new QGroupBox(TabSheet1), "GroupBox3");
    GroupBox3->setGeometry(4, groupTop, kColumnWidth, m_pageSize.height() - 4 - groupTop);
    const int inner = kColumnWidth - 24;

    // From the bottom up: the port buttons, the sent frame and its caption; the listing takes the
    // rest, which is room for its 21 lines in the project's fonts.
    const int buttonTop = GroupBox3->height() - 6 - 30;
    const int editTop = buttonTop - 4 - 24;
    const int captionTop = editTop - 15;
    Label3 = makeLabel(GroupBox3, "Label3", QStringLiteral(" String Tratada:"), {12, 6}, sansFont(12));
    RichEdited = named(new QPlainTextEdit(GroupBox3), "RichEdited");
    RichEdited->setReadOnly(true);
    RichEdited->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    RichEdited->setGeometry(12, 21, inner, captionTop - 2 - 21);

    Label1 = makeLabel(GroupBox3, "Label1", QStringLiteral("String Enviada pela Serial:"), {12, captionTop},
                       sansFont(12));
    Edit1 = named(new QLineEdit(GroupBox3), "Edit1");
    Edit1->setGeometry(12, editTop, inner, 24);

    makePortButtons(GroupBox3, QRect(12, buttonTop, 137, 30), QRect(12 + inner - 137, buttonTop, 137, 30), 12);

    buildSidePanel(QRect(4 + kColumnWidth + 6, 4, m_pageSize.width() - 4 - kColumnWidth - 6 - 4,
                         m_pageSize.height() - 8));
}

namespace {

// Check boxes one under the other from `y`, `row` apart; the result is the top of what comes next.
int addCheckBoxes(QWidget* group, int y, int row, std::initializer_list<std::pair<QCheckBox**, const char*>> boxes,
                  const QStringList& captions)
{
    int i = 0;
    for (const auto& [member, name] : boxes) {
        *member = makeCheckBox(group, name, captions[i++], 12, y);
        y += row;
    }
    return y + 6;
}

}  // namespace

void TFormPondrel::buildSettingsPage()
{
    // The line settings across the top; under them the protocol's choices in three columns.
    const int width = m_pageSize.width() - 8;
    GroupBox1 = makeGroup(TabSheet2, "GroupBox1", QStringLiteral(" Configurações de acesso serial COM1: "),
                          QRect(4, 4, width, m_pageSize.height() / 2));
    const auto rows = p03::buildLineSettings(GroupBox1, {.firstLabel = 4, .top = 22, .step = 18, .nameX = 12,
                                                         .valueX = 0, .pixels = 12});
    QLabel** const members[] = {&Label4, &Label5, &Label6, &Label7, &Label8,
                                &Label9, &Label10, &Label11, &Label12, &Label13};
    for (std::size_t i = 0; i < rows.size(); ++i)
        *members[i] = rows[i];
    GroupBox1->resize(width, rows.back()->geometry().bottom() + 8);

    const int top = GroupBox1->geometry().bottom() + 7;
    GroupBox2 = makeGroup(TabSheet2, "GroupBox2", QStringLiteral(" Configuração do Protocolo P03:"),
                          QRect(4, top, width, m_pageSize.height() - 4 - top));
    const int column = (width - 8 - 8 - 2 * 6) / 3;
    const auto columnAt = [&](int i, int y) { return QRect(8 + i * (column + 6), y, column, m_pageSize.height()); };
    buildSwaColumn(columnAt(0, 20));
    buildSwbAndSwcColumn(columnAt(1, 20));
    buildTareColumn(columnAt(2, 20));

    int bottom = 0;
    for (const QWidget* group : {GroupBox4, GroupBox6, GroupBox7})
        bottom = std::max(bottom, group->geometry().bottom());
    GroupBox2->resize(width, bottom + 8);
}

void TFormPondrel::buildSwaColumn(const QRect& place)
{
    const int column = place.width();
    const int row = choiceRowHeight(font());
    GroupBox4 = makeGroup(GroupBox2, "GroupBox4", QStringLiteral(" SWA: "), place, true);
    RadioGroup1 = makeGroup(GroupBox4, "RadioGroup1", QStringLiteral(" Precisão: "),
                            QRect(8, 20, column - 16, 20 + 6 * row + 4));
    RadioGroup1Buttons = makeRadioItems(RadioGroup1, itemTexts(p03::kDisplayItems), 1, kStartPrecision);
    for (QAbstractButton* item : RadioGroup1Buttons->buttons())
        item->installEventFilter(this);
    RadioGroup5 = makeGroup(GroupBox4, "RadioGroup5", QStringLiteral(" Tamanho Incremento: "),
                            QRect(8, below(RadioGroup1), column - 16, 20 + row + 4));
    RadioGroup5Buttons = makeRadioItems(RadioGroup5, itemTexts(p03::kIncrementItems), 3, 0);
    GroupBox4->resize(column, addCheckBoxes(GroupBox4, below(RadioGroup5), row, {{&CheckBox13, "CheckBox13"}},
                                            {QStringLiteral("Paridade Par")}));
}

void TFormPondrel::buildSwbAndSwcColumn(const QRect& place)
{
    const int column = place.width();
    const int row = choiceRowHeight(font());
    GroupBox5 = makeGroup(GroupBox2, "GroupBox5", QStringLiteral(" SWB: "), place, true);
    GroupBox5->resize(column, addCheckBoxes(GroupBox5, 20, row,
                                            {{&CheckBox5, "CheckBox5"}, {&CheckBox6, "CheckBox6"},
                                             {&CheckBox7, "CheckBox7"}, {&CheckBox8, "CheckBox8"},
                                             {&CheckBox9, "CheckBox9"}, {&CheckBox1, "CheckBox1"}},
                                            {QStringLiteral("Peso Líquido"), QStringLiteral("Peso Negativo"),
                                             QStringLiteral("Sobrecarga"), QStringLiteral("Motion"),
                                             QStringLiteral("Auto Zerado"), QStringLiteral("Paridade Par")}));
    CheckBox5->setChecked(true);

    GroupBox6 = makeGroup(GroupBox2, "GroupBox6", QStringLiteral(" SWC: "),
                          QRect(place.x(), below(GroupBox5), column, place.height()), true);
    GroupBox6->resize(column, addCheckBoxes(GroupBox6, 20, row,
                                            {{&CheckBox10, "CheckBox10"}, {&CheckBox11, "CheckBox11"},
                                             {&CheckBox12, "CheckBox12"}},
                                            {QStringLiteral("Tecla Imprimir"), QStringLiteral("Expandido"),
                                             QStringLiteral("Paridade Par")}));
}

void TFormPondrel::buildTareColumn(const QRect& place)
{
    const int column = place.width();
    const int row = choiceRowHeight(font());
    GroupBox7 = makeGroup(GroupBox2, "GroupBox7", QString(), place);
    GroupBox8 = makeGroup(GroupBox7, "GroupBox8", QStringLiteral(" Tara: "), QRect(8, 6, column - 16, 100));
    const int tareTop = addCheckBoxes(GroupBox8, 20, row, {{&CheckBox2, "CheckBox2"}}, {QStringLiteral("Ativa")});
    connect(CheckBox2, &QCheckBox::toggled, this, &TFormPondrel::CheckBox2Click);
    MaskEdit2 = named(new MaskEdit(QStringLiteral("cccccc;1;0"), GroupBox8), "MaskEdit2");
    MaskEdit2->setGeometry(10, tareTop - 4, 100, 24);
    MaskEdit2->setEnabled(false);
    GroupBox8->resize(GroupBox8->width(), below(MaskEdit2) + 2);

    RadioGroup4 = makeGroup(GroupBox7, "RadioGroup4", QStringLiteral(" Transmissão: "),
                            QRect(8, below(GroupBox8), column - 16, 20 + 2 * row + 4));
    RadioGroup4Buttons = makeRadioItems(RadioGroup4, {"Demanda", "Contínuo"}, 1, 0);
    RadioGroup4->setEnabled(false);  // one frame per press; nothing reads it

    GroupBox9 = makeGroup(GroupBox7, "GroupBox9", QString(), QRect(8, below(RadioGroup4), column - 16, 100));
    GroupBox9->resize(GroupBox9->width(),
                      addCheckBoxes(GroupBox9, 6, row, {{&CheckBox3, "CheckBox3"}, {&CheckBox4, "CheckBox4"}},
                                    {QStringLiteral("Sensor de Movimento"), QStringLiteral("ChekSum")}));
    CheckBox3->setEnabled(false);  // there is no motion sensor to simulate
    GroupBox7->resize(column, below(GroupBox9) + 2);
}

void TFormPondrel::buildOrderingPage()
{
    // The text is the user's to read, not to change.
    GroupBox10 = makeOrderingPage(
        TabSheet3, "GroupBox10", QRect(QPoint(4, 4), m_pageSize - QSize(8, 8)), 14,
        {QStringLiteral("Pondrel"), QStringLiteral("Simulador de balanças no protocolo P03, com o código-fonte"),
         QString::fromUtf8(kAbout), QString::fromUtf8(kRoutines)},
        /*editableText=*/false, {&Label14, &Label15, &Label16, &Label17, &Label18, &Label19, &Label20});
}

void TFormPondrel::buildSidePanel(const QRect& place)
{
    Panel1 = p03::makeSidePanel(TabSheet1, "Panel1", place, QFrame::Box | QFrame::Plain);

    // Inside the border, from top to bottom: the scale, the title, the two logos. The title's
    // lines and the logos keep their sizes; the scale takes what is left.
    const QRect inside = Panel1->contentsRect();
    const QFont titleFonts[] = {windowFont(FontFace::Arial, 24), windowFont(FontFace::ArialBlack, 32),
                                windowFont(FontFace::ArialBlack, 22)};
    int titleHeight = 0;
    for (const QFont& font : titleFonts)
        titleHeight += QFontMetrics(font).height() - 2;
    constexpr int kLogoHeight = 75;
    const int scaleHeight = std::min(236, inside.height() - 8 - 6 - titleHeight - 6 - 2 * kLogoHeight - 4 - 4);
    Image1 = p03::makeImage(Panel1, "Image1", p03::kScalePicture, QRect(inside.x(), 8, inside.width(), scaleHeight),
                            p03::ImageFit::FitCentred);

    // The title, centred under the scale.
    const auto titleLine = [&](const char* name, const QString& text, int line, const QColor& color, int y) {
        return p03::makeCentredLine(Panel1, name, text, titleFonts[line], color,
                                    QRect(inside.x(), y, inside.width(), 0));
    };
    Label21 = titleLine("Label21", QStringLiteral("Simulador de"), 0, Qt::blue, Image1->geometry().bottom() + 6);
    Label22 = titleLine("Label22", QStringLiteral("Balança"), 1, Qt::red, Label21->geometry().bottom() - 2);
    Label23 = titleLine("Label23", QStringLiteral("Protocolo P03"), 2, QColor(0, 0x80, 0),
                        Label22->geometry().bottom() - 2);

    const int logoTop = Label23->geometry().bottom() + 6;
    const int logoSpace = inside.bottom() - 4 - logoTop;
    Image2 = p03::makeImage(Panel1, "Image2", p03::kPartnerLogo, QRect(inside.x(), logoTop, inside.width(), logoSpace / 2),
                            p03::ImageFit::FitCentred);
    const int makerTop = Image2->geometry().bottom() + 4;
    Image3 = p03::makeImage(Panel1, "Image3", p03::kMakerLogo,
                            QRect(inside.x(), makerTop, inside.width(), inside.bottom() - 4 - makerTop),
                            p03::ImageFit::FitCentred);

    Label2 = makeLabel(Panel1, "Label2", QStringLiteral("v" P03_VERSION), {6, 4}, sansFont(11));
    Label2->raise();
}

QString TFormPondrel::weightMask(int precisionIndex)
{
    if (precisionIndex < 0 || precisionIndex >= static_cast<int>(std::size(kPrecisionMasks)))
        return {};
    return QString::fromLatin1(kPrecisionMasks[precisionIndex]);
}





void TFormPondrel::CheckBox2Click()
{
    if (!CheckBox2->isChecked())
        MaskEdit2->setText(QStringLiteral("000000"));
    MaskEdit2->setEnabled(CheckBox2->isChecked());
}


void TFormPondrel::RadioGroup1Exit()
{
    const QString mask = weightMask(RadioGroup1Buttons->checkedId());
    if (!mask.isEmpty())
        MaskEdit1->setEditMask(mask);  // clears as well
    else
        MaskEdit1->clear();
}

bool TFormPondrel::eventFilter(QObject* watched, QEvent* event)
{
    // Only the user brings the focus into the group: with the mouse, Tab or a shortcut, or by
    // using a button the focus already sat on. Qt also puts the focus there by itself, when it
    // shows the page (the group's first button takes it), and that is not the user entering.
    switch (event->type()) {
    case QEvent::FocusIn:
        switch (static_cast<QFocusEvent*>(event)->reason()) {
        case Qt::MouseFocusReason:
        case Qt::TabFocusReason:
        case Qt::BacktabFocusReason:
        case Qt::ShortcutFocusReason:
            m_userInRadioGroup1 = true;
            break;
        default:
            break;
        }
        break;
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
        m_userInRadioGroup1 = true;
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void TFormPondrel::trackFocus(QWidget* /*old*/, QWidget* now)
{
    // Leaving the group is the focus moving from one of its buttons to another control of this
    // window, or being taken away while the window stays active (the page holding the group was
    // switched away). Moving between its buttons, a box or another window taking over, and the
    // window losing the activation are not.
    if (now ? now->window() != this : QApplication::activeWindow() != this)
        return;
    const bool inGroup = now && RadioGroup1->isAncestorOf(now);
    if (!inGroup && std::exchange(m_userInRadioGroup1, false))
        RadioGroup1Exit();
}

p03::FrameChoices TFormPondrel::frameChoices() const
{
    // The button groups' ids are the items' indexes; none chosen is -1, which the encoder maps to
    // its fallback.
    p03::FrameChoices choices;
    choices.display = RadioGroup1Buttons->checkedId();
    choices.increment = RadioGroup5Buttons->checkedId();
    choices.swaParity = CheckBox13->isChecked();
    choices.net = CheckBox5->isChecked();
    choices.negative = CheckBox6->isChecked();
    choices.overload = CheckBox7->isChecked();
    choices.motion = CheckBox8->isChecked();
    choices.autoZero = CheckBox9->isChecked();
    choices.swbParity = CheckBox1->isChecked();
    choices.printKey = CheckBox10->isChecked();
    choices.expanded = CheckBox11->isChecked();
    choices.swcParity = CheckBox12->isChecked();
    choices.weight = fieldText(MaskEdit1);
    choices.tare = fieldText(MaskEdit2);
    choices.checksum = CheckBox4->isChecked();
    return choices;
}

void TFormPondrel::BitBtn4Click()
{
    // A press that waited behind a failed send is dropped, as the warning box would have dropped it.
    if (m_catchingUp)
        return;
    RichEdited->clear();
    Edit1->clear();

    const p03::FrameChoices choices = frameChoices();
    std::string frame;
    try {
        frame = p03::buildFrame(choices, p03::Dialect::Classic);
    } catch (...) {
        // Nothing listed, nothing sent: the error goes where every unexpected one goes, and the
        // window and the port stay as they were.
        p03crash::CrashReporter::report(std::current_exception());
        return;
    }

    // Behind STX, the status bytes sit at their payload positions.
    const auto status = [&frame](std::size_t pos) { return static_cast<std::uint8_t>(frame[pos]); };
    for (const std::string& line : p03::sendListing(choices, status(p03::kSwaPos), status(p03::kSwbPos),
                                                    status(p03::kSwcPos)))
        RichEdited->appendPlainText(QString::fromStdString(line));
    RichEdited->moveCursor(QTextCursor::Start);  // the listing is read from its first line

    if (cpDrv->SendText(QByteArray(frame.data(), static_cast<qsizetype>(frame.size())))) {
        Edit1->setText(QString::fromStdString(p03::frameForDisplay(frame)));
    } else {
        // The send held the window, and what the user did meanwhile is waiting: a close of the
        // window among it would be refused once the box is open, and lost. So everything the window
        // system holds for the program is handled first (not only what was read already); after a
        // close there is no window left to warn.
        const bool shown = isVisible();
        m_catchingUp = true;
        QGuiApplication::sync();
        m_catchingUp = false;
        if (shown && !isVisible())
            return;
        p03::MessageBoxRequest box;
        box.parent = this;
        box.icon = QMessageBox::Warning;
        box.title = QStringLiteral("Atenção!");
        box.text = QString::fromUtf8(kSendWarningText);
        p03::showMessageBox(box);
    }
}



void TFormPondrel::keyPressEvent(QKeyEvent* event)
{
    // Enter that no control took: a focused button is pressed, otherwise the default button.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) {
        auto* focused = qobject_cast<QPushButton*>(focusWidget());
        QPushButton* target = focused ? focused : BitBtn4;
        if (target->isEnabled() && target->isVisible())
            target->click();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}
