#include "pondrel_form.h"

#include "CommPortDriver.h"
#include "crash_reporter.h"
#include "link_label.h"
#include "mask_edit.h"
#include "message_box.h"
#include "port_messages.h"
#include "p03_assets.h"
#include "p03_encoder.h"
#include "p03_version.h"
#include "send_listing.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>

#include <string>

namespace {

const char kCaption[] = "Pondrel " P03_VERSION " - Simulador de Balanças P03 - por Ilmar Devasco";

const char kSendWarningText[] =
    "A porta serial não foi aberta, ou o dado não foi enviado completamente\r\n"
    " durante o tempo de envio.\r\n";

const char* const kPrecisionItems[] = {"DISPLAY x 10",   "DISPLAY x 1",     "DISPLAY x 0.1",
                                       "DISPLAY x 0.01", "DISPLAY x 0.001", "DISPLAY x 0.0001"};
const char* const kPrecisionMasks[] = {"999999;1;0", "999999;1;0", "9999,9;1;0",
                                       "999,99;1;0", "99,999;1;0", "9,9999;1;0"};
constexpr int kStartPrecision = 3;  // "DISPLAY x 0.01"

// Tabs drawn as flat buttons: no page frame, the chosen tab pressed in, the others flat until
// the pointer is over them.
const char kFlatTabsStyle[] =
    "QTabWidget::pane { border: none; }"
    "QTabBar::tab { padding: 4px 12px; margin: 2px 2px 4px 0px; border: 1px solid transparent; }"
    "QTabBar::tab:hover:!selected { border-color: palette(light) palette(dark) palette(dark) palette(light); }"
    "QTabBar::tab:selected { background: palette(midlight);"
    " border-color: palette(dark) palette(light) palette(light) palette(dark); }";

// The window was drawn with fonts these machines may not have; each list ends with what a plain
// Linux desktop has that measures closest.
QFont sansFont(int pixels, bool bold = false)
{
    QFont f;
    f.setFamilies({"MS Sans Serif", "Microsoft Sans Serif", "Liberation Sans", "Nimbus Sans",
                   "DejaVu Sans"});
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

QFont titleFont(int pixels, QFont::Weight weight)
{
    QFont f;
    f.setFamilies({"Arial Black", "Arial", "Liberation Sans", "Nimbus Sans", "DejaVu Sans"});
    f.setPixelSize(pixels);
    f.setWeight(weight);
    return f;
}

void setTextColor(QWidget* w, const QColor& color)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, color);
    w->setPalette(pal);
}

template <class Widget>
Widget* named(Widget* w, const char* name)
{
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

template <class Label = QLabel>
Label* makeLabel(QWidget* parent, const char* name, const QString& text, int x, int y,
                 const QFont& font)
{
    auto* label = named(new Label(text, parent), name);
    label->setFont(font);
    label->adjustSize();  // labels size themselves to their caption
    label->move(x, y);
    return label;
}

QGroupBox* makeGroup(QWidget* parent, const char* name, const QString& title, const QRect& place,
                     bool boldTitle = false)
{
    auto* group = named(new QGroupBox(title, parent), name);
    group->setGeometry(place);
    if (boldTitle) {
        // Only the caption is bold; the controls inside keep the window's font.
        group->setStyleSheet(QStringLiteral("QGroupBox#%1 { font-weight: bold; }").arg(group->objectName()));
    }
    return group;
}

QCheckBox* makeCheckBox(QWidget* parent, const char* name, const QString& text, int x, int y,
                        bool checked = false)
{
    auto* box = named(new QCheckBox(text, parent), name);
    box->setChecked(checked);
    box->adjustSize();
    box->move(x, y);
    return box;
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
        radio->adjustSize();
        radio->move(10 + (i / rows) * columnWidth, 20 + (i % rows) * 18);
        buttons->addButton(radio, i);
    }
    if (QAbstractButton* start = buttons->button(checked))
        start->setChecked(true);
    return buttons;
}

// A picture centred in a strip of the panel, scaled down (never up) to fit `size`.
QLabel* makeImage(QWidget* parent, const char* name, const QString& resource, const QRect& strip)
{
    auto* image = named(new QLabel(parent), name);
    QPixmap picture(resource);
    if (picture.width() > strip.width() || picture.height() > strip.height())
        picture = picture.scaled(strip.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    image->setPixmap(picture);
    image->setAlignment(Qt::AlignCenter);
    image->setGeometry(strip.x(), strip.y(), strip.width(), qMax(1, picture.height()));
    return image;
}

QByteArray toWire(const QString& text)
{
    // Only the digits and the blanks of a field reach the frame; any other character just has to
    // stay a non-digit, which Latin-1's '?' for the unrepresentable ones does.
    return text.left(static_cast<int>(p03::kMaxText)).toLatin1();
}

std::string toUtf8(const QString& text)
{
    return text.toUtf8().toStdString();
}

const char kOrderingText[] =
    "Pondrel - simulador de balanças no protocolo P03\n"
    "\n"
    "O Pondrel faz o papel da balança: digite o peso e a tara, marque os indicadores das "
    "palavras de estado SWA, SWB e SWC e pressione Enviar. O programa monta o quadro P03, "
    "mostra o que vai enviar, decodificado, e o escreve na porta serial, um quadro a cada "
    "pressionar.\n"
    "\n"
    "Instalação\n"
    "Copie o programa para uma pasta de sua escolha e execute-o; não há nada a configurar. A linha "
    "serial é fixa: 4800 bps, 8 bits de dados, paridade par, 2 bits de parada, sem controle de "
    "fluxo. Para usar outra porta que não a primeira, inicie-o com: Pondrel --port DISPOSITIVO\n"
    "\n"
    "Como comprar\n"
    "O simulador, com o código-fonte da unidade de protocolo P03, é vendido por desenvolvedor e "
    "inclui um ano de atualizações. Peça o seu pelo e-mail ou pelas páginas indicadas acima; "
    "respondemos em um dia útil.\n"
    "\n"
    "Rotinas do montador de quadros\n"
    "Monta_SWA(idx_precisao, idx_incremento, paridade_par) - palavra de estado A\n"
    "Monta_SWB(peso_liquido, peso_negativo, sobrecarga, motion, auto_zerado, paridade_par) - "
    "palavra de estado B\n"
    "Monta_SWC(tecla_imprimir, expandido, paridade_par) - palavra de estado C\n"
    "Formata_Campo(campo, largura) - os dígitos do campo, com zeros à esquerda\n"
    "Monta_String(SWA, SWB, SWC, Peso, Tara, checksum, resultado) - o quadro completo\n";

}  // namespace

TFormPondrel::TFormPondrel(QWidget* parent)
    : QWidget(parent)
{
    p03::initAssets();
    setObjectName(QStringLiteral("FormPondrel"));
    setWindowTitle(QString::fromUtf8(kCaption));
    setFont(sansFont(11));
    setFixedSize(663, 543);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);

    PageControl1 = named(new QTabWidget(this), "PageControl1");
    PageControl1->setGeometry(8, 8, 417, 527);
    PageControl1->setStyleSheet(QString::fromLatin1(kFlatTabsStyle));
    PageControl1->tabBar()->setFont(sansFont(12, true));
    buildCommunicationPage();
    buildSettingsPage();
    buildOrderingPage();
    PageControl1->setCurrentWidget(TabSheet1);

    buildSidePanel();

    cpDrv = named(new CommPortDriver(this), "cpDrv");
    cpDrv->setPortName(QStringLiteral("\\\\.\\COM1"));
    cpDrv->setBaudRateValue(4800);
    cpDrv->setDataBits(QSerialPort::Data8);
    cpDrv->setParity(QSerialPort::EvenParity);
    cpDrv->setStopBits(QSerialPort::TwoStop);
    cpDrv->setHwFlow(false);
    cpDrv->setSwFlow(false);
    // Nothing listens to what arrives: the component drops it.
    connect(cpDrv, &CommPortDriver::PortLost, this, &TFormPondrel::cpDrvPortLost);

    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        m_focusTracking = connect(app, &QApplication::focusChanged, this, &TFormPondrel::trackFocus);

    updateButtons();

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TFormPondrel::~TFormPondrel()
{
    // No focus news may reach this window once QWidget's destructor has begun deleting its controls.
    disconnect(m_focusTracking);
}

void TFormPondrel::buildCommunicationPage()
{
    TabSheet1 = named(new QWidget, "TabSheet1");
    PageControl1->addTab(TabSheet1, QStringLiteral("Comunicação"));

    Panel3 = named(new QFrame(TabSheet1), "Panel3");
    Panel3->setGeometry(4, 4, 405, 68);
    // A lowered outer and a raised inner bevel read as an etched line around the panel.
    Panel3->setFrameStyle(QFrame::Box | QFrame::Sunken);

    Label37 = makeLabel(Panel3, "Label37", QStringLiteral("Peso (Kg):"), 12, 8, sansFont(12, true));
    MaskEdit1 = named(new MaskEdit(QString::fromLatin1(kPrecisionMasks[kStartPrecision]), Panel3), "MaskEdit1");
    QFont weightFont;
    weightFont.setFamilies({"Verdana", "DejaVu Sans", "Liberation Sans"});
    weightFont.setPointSize(20);
    weightFont.setBold(true);
    MaskEdit1->setFont(weightFont);
    MaskEdit1->setGeometry(12, 24, 170, 36);

    BitBtn4 = named(new QPushButton(QIcon(QPixmap(p03::kSendIcon)), QStringLiteral("&Enviar"), Panel3), "BitBtn4");
    BitBtn4->setFont(sansFont(12, true));
    BitBtn4->setIconSize(QSize(24, 24));
    BitBtn4->setGeometry(264, 16, 125, 38);
    // The window's default button: Enter reaches it from every control but another button
    // (keyPressEvent), Alt+E from everywhere through its caption's mnemonic.
    BitBtn4->setDefault(true);
    connect(BitBtn4, &QPushButton::clicked, this, &TFormPondrel::BitBtn4Click);

    GroupBox3 = named(new QGroupBox(TabSheet1), "GroupBox3");
    GroupBox3->setGeometry(4, 76, 405, 418);

    Label3 = makeLabel(GroupBox3, "Label3", QStringLiteral(" String Tratada:"), 12, 8, sansFont(12));
    RichEdited = named(new QPlainTextEdit(GroupBox3), "RichEdited");
    RichEdited->setReadOnly(true);
    RichEdited->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    RichEdited->setGeometry(12, 24, 381, 306);

    Label1 = makeLabel(GroupBox3, "Label1", QStringLiteral("String Enviada pela Serial:"), 12, 334, sansFont(12));
    Edit1 = named(new QLineEdit(GroupBox3), "Edit1");
    Edit1->setGeometry(12, 350, 381, 24);

    const auto button = [&](const char* name, const QString& text, const QString& icon, int x) {
        auto* b = named(new QPushButton(QIcon(QPixmap(icon)), text, GroupBox3), name);
        b->setFont(sansFont(12, true));
        b->setIconSize(QSize(24, 24));
        b->setGeometry(x, 380, 137, 32);
        return b;
    };
    BitBtn1 = button("BitBtn1", QStringLiteral("Conectar"), p03::kPlugIcon, 12);
    BitBtn2 = button("BitBtn2", QStringLiteral("Desconectar"), p03::kPlugOffIcon, 256);
    connect(BitBtn1, &QPushButton::clicked, this, &TFormPondrel::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TFormPondrel::BitBtn2Click);
}

void TFormPondrel::buildSettingsPage()
{
    TabSheet2 = named(new QWidget, "TabSheet2");
    PageControl1->addTab(TabSheet2, QStringLiteral("Configuração"));

    GroupBox1 = makeGroup(TabSheet2, "GroupBox1", QStringLiteral(" Configurações de acesso serial COM1: "),
                          QRect(4, 4, 405, 118));
    // Fixed texts: this page describes the line the program uses, it does not read the port.
    struct Row {
        const char* nameLabel;
        const char* valueLabel;
        QLabel** name;
        QLabel** value;
        const char* nameText;
        const char* valueText;
    };
    const Row rows[] = {
        {"Label4", "Label5", &Label4, &Label5, "Taxa de Transmissão:", "4800"},
        {"Label6", "Label7", &Label6, &Label7, "Bits de Dados:", "8"},
        {"Label8", "Label9", &Label8, &Label9, "Paridade:", "Par"},
        {"Label10", "Label11", &Label10, &Label11, "Bits de Parada:", "2"},
        {"Label12", "Label13", &Label12, &Label13, "Controle de Fluxo:", "Nenhum"},
    };
    int y = 22;
    for (const Row& row : rows) {
        *row.name = makeLabel(GroupBox1, row.nameLabel, QString::fromUtf8(row.nameText), 16, y, sansFont(12, true));
        *row.value = makeLabel(GroupBox1, row.valueLabel, QString::fromUtf8(row.valueText), 176, y, sansFont(12));
        y += 18;
    }

    GroupBox2 = makeGroup(TabSheet2, "GroupBox2", QStringLiteral(" Configuração do Protocolo P03:"),
                          QRect(4, 128, 405, 363));

    GroupBox4 = makeGroup(GroupBox2, "GroupBox4", QStringLiteral(" SWA: "), QRect(8, 20, 192, 228), true);
    RadioGroup1 = makeGroup(GroupBox4, "RadioGroup1", QStringLiteral(" Precisão: "), QRect(8, 20, 176, 132));
    QStringList precisionItems;
    for (const char* item : kPrecisionItems)
        precisionItems << QString::fromLatin1(item);
    RadioGroup1Buttons = makeRadioItems(RadioGroup1, precisionItems, 1, kStartPrecision);
    RadioGroup5 = makeGroup(GroupBox4, "RadioGroup5", QStringLiteral(" Tamanho Incremento: "), QRect(8, 156, 176, 42));
    RadioGroup5Buttons = makeRadioItems(RadioGroup5, {"1", "2", "5"}, 3, 0);
    CheckBox13 = makeCheckBox(GroupBox4, "CheckBox13", QStringLiteral("Paridade Par"), 12, 204);

    GroupBox5 = makeGroup(GroupBox2, "GroupBox5", QStringLiteral(" SWB: "), QRect(206, 20, 191, 136), true);
    CheckBox5 = makeCheckBox(GroupBox5, "CheckBox5", QStringLiteral("Peso Líquido"), 12, 20, true);
    CheckBox6 = makeCheckBox(GroupBox5, "CheckBox6", QStringLiteral("Peso Negativo"), 12, 38);
    CheckBox7 = makeCheckBox(GroupBox5, "CheckBox7", QStringLiteral("Sobrecarga"), 12, 56);
    CheckBox8 = makeCheckBox(GroupBox5, "CheckBox8", QStringLiteral("Motion"), 12, 74);
    CheckBox9 = makeCheckBox(GroupBox5, "CheckBox9", QStringLiteral("Auto Zerado"), 12, 92);
    CheckBox1 = makeCheckBox(GroupBox5, "CheckBox1", QStringLiteral("Paridade Par"), 12, 110);

    GroupBox6 = makeGroup(GroupBox2, "GroupBox6", QStringLiteral(" SWC: "), QRect(8, 254, 192, 82), true);
    CheckBox10 = makeCheckBox(GroupBox6, "CheckBox10", QStringLiteral("Tecla Imprimir"), 12, 20);
    CheckBox11 = makeCheckBox(GroupBox6, "CheckBox11", QStringLiteral("Expandido"), 12, 38);
    CheckBox12 = makeCheckBox(GroupBox6, "CheckBox12", QStringLiteral("Paridade Par"), 12, 56);

    GroupBox7 = makeGroup(GroupBox2, "GroupBox7", QString(), QRect(206, 158, 191, 196));
    GroupBox8 = makeGroup(GroupBox7, "GroupBox8", QStringLiteral(" Tara: "), QRect(8, 6, 175, 68));
    CheckBox2 = makeCheckBox(GroupBox8, "CheckBox2", QStringLiteral("Ativa"), 10, 20);
    connect(CheckBox2, &QCheckBox::toggled, this, &TFormPondrel::CheckBox2Click);
    MaskEdit2 = named(new MaskEdit(QStringLiteral("cccccc;1;0"), GroupBox8), "MaskEdit2");
    MaskEdit2->setGeometry(10, 38, 100, 24);
    MaskEdit2->setEnabled(false);

    RadioGroup4 = makeGroup(GroupBox7, "RadioGroup4", QStringLiteral(" Transmissão: "), QRect(8, 78, 175, 60));
    RadioGroup4Buttons = makeRadioItems(RadioGroup4, {"Demanda", "Contínuo"}, 1, 0);
    RadioGroup4->setEnabled(false);  // one frame per press; nothing reads it

    GroupBox9 = makeGroup(GroupBox7, "GroupBox9", QString(), QRect(8, 142, 175, 48));
    CheckBox3 = makeCheckBox(GroupBox9, "CheckBox3", QStringLiteral("Sensor de Movimento"), 10, 6);
    CheckBox3->setEnabled(false);  // there is no motion sensor to simulate
    CheckBox4 = makeCheckBox(GroupBox9, "CheckBox4", QStringLiteral("ChekSum"), 10, 25);
}

void TFormPondrel::buildOrderingPage()
{
    TabSheet3 = named(new QWidget, "TabSheet3");
    PageControl1->addTab(TabSheet3, QStringLiteral("Como Comprar?"));

    GroupBox10 = makeGroup(TabSheet3, "GroupBox10", QString(), QRect(4, 4, 405, 487));
    Label14 = makeLabel(GroupBox10, "Label14", QStringLiteral("Adquira o Pondrel!"), 16, 10,
                        titleFont(30, QFont::Bold));
    setTextColor(Label14, QColor(0xcc, 0, 0));
    Label15 = makeLabel(GroupBox10, "Label15",
                        QStringLiteral("Simulador de balanças no protocolo P03, com o código-fonte"), 16, 52,
                        sansFont(12, true));
    setTextColor(Label15, QColor(0, 0x80, 0x80));
    Label16 = makeLabel(GroupBox10, "Label16", QStringLiteral("Velquor Automação Ltda."), 16, 78, sansFont(13, true));
    Label17 = makeLabel(GroupBox10, "Label17", QStringLiteral("Rua dos Pesos e Medidas, 1200 - sala 7"), 16, 98,
                        sansFont(11));
    Label18 = makeLabel(GroupBox10, "Label18", QStringLiteral("Distrito Industrial - Vila Quelmar - XX"), 16, 112,
                        sansFont(11));
    Label19 = makeLabel(GroupBox10, "Label19", QStringLiteral("CEP 00000-000"), 16, 126, sansFont(11));
    Label20 = makeLabel(GroupBox10, "Label20", QStringLiteral("Telefone: (00) 0000-0000"), 16, 140, sansFont(11));

    Label30 = makeLabel<p03::LinkLabel>(GroupBox10, "Label30", QStringLiteral("vendas@velquor.example"), 16, 162,
                                        sansFont(11));
    Label29 = makeLabel<p03::LinkLabel>(GroupBox10, "Label29", QStringLiteral("https://www.velquor.example/"), 16,
                                        178, sansFont(11));
    Label32 = makeLabel<p03::LinkLabel>(GroupBox10, "Label32",
                                        QStringLiteral("https://www.velquor.example/pondrel/comprar"), 16, 194,
                                        sansFont(11));
    Label33 = makeLabel<p03::LinkLabel>(GroupBox10, "Label33", QStringLiteral("https://forum.serialidade.example/"),
                                        16, 210, sansFont(11));
    for (p03::LinkLabel* link : {Label29, Label32, Label33})
        connect(link, &p03::LinkLabel::clicked, this, &TFormPondrel::Label29Click);

    RichEdit1 = named(new QTextEdit(GroupBox10), "RichEdit1");
    RichEdit1->setAcceptRichText(false);
    RichEdit1->setReadOnly(true);
    RichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    RichEdit1->setGeometry(16, 232, 373, 241);
    RichEdit1->setPlainText(QString::fromUtf8(kOrderingText));
}

void TFormPondrel::buildSidePanel()
{
    Panel1 = named(new QFrame(this), "Panel1");
    Panel1->setGeometry(432, 12, 223, 523);
    Panel1->setFrameStyle(QFrame::Box | QFrame::Plain);
    Panel1->setLineWidth(1);
    Panel1->setAutoFillBackground(true);
    QPalette pal = Panel1->palette();
    pal.setColor(QPalette::Window, Qt::white);
    Panel1->setPalette(pal);

    // Inside the border, from top to bottom: the scale, the title, the two logos.
    const QRect inside = Panel1->contentsRect();
    const int inner = inside.width();
    Image1 = makeImage(Panel1, "Image1", p03::kScalePicture, QRect(inside.x(), 8, inner, 236));

    // The title, centred under the scale.
    const auto titleLine = [&](const char* name, const QString& text, const QFont& font, const QColor& color,
                               int y) {
        auto* label = named(new QLabel(text, Panel1), name);
        label->setFont(font);
        setTextColor(label, color);
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        label->setGeometry(inside.x(), y, inner, QFontMetrics(font).height());
        return label;
    };
    const int titleTop = Image1->geometry().bottom() + 6;
    Label21 = titleLine("Label21", QStringLiteral("Simulador de"), titleFont(24, QFont::Normal), Qt::blue, titleTop);
    Label22 = titleLine("Label22", QStringLiteral("Balança"), titleFont(32, QFont::Black), Qt::red,
                        Label21->geometry().bottom() - 2);
    Label23 = titleLine("Label23", QStringLiteral("Protocolo P03"), titleFont(22, QFont::Black),
                        QColor(0, 0x80, 0), Label22->geometry().bottom() - 2);

    const int logoTop = Label23->geometry().bottom() + 6;
    const int logoSpace = inside.bottom() - 4 - logoTop;
    Image2 = makeImage(Panel1, "Image2", p03::kPartnerLogo, QRect(inside.x(), logoTop, inner, logoSpace / 2));
    const int makerTop = Image2->geometry().bottom() + 4;
    Image3 = makeImage(Panel1, "Image3", p03::kMakerLogo,
                       QRect(inside.x(), makerTop, inner, inside.bottom() - 4 - makerTop));

    Label2 = makeLabel(Panel1, "Label2", QStringLiteral("v" P03_VERSION), 6, 4, sansFont(11));
    Label2->raise();
}

QString TFormPondrel::weightMask(int precisionIndex)
{
    if (precisionIndex < 0 || precisionIndex >= static_cast<int>(std::size(kPrecisionMasks)))
        return {};
    return QString::fromLatin1(kPrecisionMasks[precisionIndex]);
}

void TFormPondrel::updateButtons()
{
    // Read from the component at this moment: a failed open or a lost device both leave it closed.
    const bool open = cpDrv->IsPortOpen();
    BitBtn1->setEnabled(!open);
    BitBtn2->setEnabled(open);
}

void TFormPondrel::BitBtn1Click()
{
    if (!cpDrv->IsPortOpen()) {
        if (cpDrv->OpenPort()) {
            BitBtn1->setToolTip({});
        } else {
            const QString detail = cpDrv->lastError();
            p03::showConnectFailedBox(
                this, detail.isEmpty() ? CommPortDriver::devicePath(cpDrv->PortName()) : detail);
        }
    }
    updateButtons();
}

void TFormPondrel::BitBtn2Click()
{
    if (cpDrv->IsPortOpen())
        cpDrv->ClosePort();
    updateButtons();
}

void TFormPondrel::cpDrvPortLost(const QString& reason)
{
    // No box: the buttons show the port closed, and "Conectar" says why when pointed at.
    BitBtn1->setToolTip(p03::portLostToolTip(reason));
    updateButtons();
}

void TFormPondrel::CheckBox2Click()
{
    if (!CheckBox2->isChecked())
        MaskEdit2->setText(QStringLiteral("000000"));
    MaskEdit2->setEnabled(CheckBox2->isChecked());
}

void TFormPondrel::Label29Click()
{
    if (const auto* label = qobject_cast<const QLabel*>(sender()))
        p03::openLinkCaption(label->text());
}

void TFormPondrel::RadioGroup1Exit()
{
    const QString mask = weightMask(RadioGroup1Buttons->checkedId());
    if (!mask.isEmpty())
        MaskEdit1->setEditMask(mask);  // clears as well
    else
        MaskEdit1->clear();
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
    const bool left = m_focusInRadioGroup1 && !inGroup;
    m_focusInRadioGroup1 = inGroup;
    if (left)
        RadioGroup1Exit();
}

void TFormPondrel::BitBtn4Click()
{
    RichEdited->clear();
    Edit1->clear();

    const int precision = RadioGroup1Buttons->checkedId();
    const int increment = RadioGroup5Buttons->checkedId();
    p03::SendChoices in;
    in.display = precision >= 0 ? toUtf8(RadioGroup1Buttons->button(precision)->text()) : std::string();
    in.incremento = increment >= 0 ? toUtf8(RadioGroup5Buttons->button(increment)->text()) : std::string();
    in.swaParidadePar = CheckBox13->isChecked();
    in.pesoLiquido = CheckBox5->isChecked();
    in.pesoNegativo = CheckBox6->isChecked();
    in.sobrecarga = CheckBox7->isChecked();
    in.motion = CheckBox8->isChecked();
    in.autoZerado = CheckBox9->isChecked();
    in.swbParidadePar = CheckBox1->isChecked();
    in.teclaImprimir = CheckBox10->isChecked();
    in.expandido = CheckBox11->isChecked();
    in.swcParidadePar = CheckBox12->isChecked();
    const QString peso = MaskEdit1->Text().left(static_cast<int>(p03::kMaxText));
    const QString tara = MaskEdit2->Text().left(static_cast<int>(p03::kMaxText));
    in.peso = toUtf8(peso);
    in.tara = toUtf8(tara);
    in.checksum = CheckBox4->isChecked();

    // No item chosen reads as an index out of range, which the encoder maps to its fallback.
    const auto index = [](int id) { return static_cast<std::uint8_t>(id < 0 ? 0xFF : id); };
    const std::uint8_t SWA = p03::Monta_SWA(index(precision), index(increment), in.swaParidadePar);
    const std::uint8_t SWB = p03::Monta_SWB(in.pesoLiquido, in.pesoNegativo, in.sobrecarga, in.motion,
                                            in.autoZerado, in.swbParidadePar);
    const std::uint8_t SWC = p03::Monta_SWC(in.teclaImprimir, in.expandido, in.swcParidadePar);

    std::string frame;
    try {
        p03::Monta_String(SWA, SWB, SWC, toWire(peso).toStdString(), toWire(tara).toStdString(), in.checksum,
                          frame);
    } catch (...) {
        // Nothing listed, nothing sent: the error goes where every unexpected one goes, and the
        // window and the port stay as they were.
        p03crash::CrashReporter::report(std::current_exception());
        return;
    }

    for (const std::string& line : p03::sendListing(in, SWA, SWB, SWC))
        RichEdited->appendPlainText(QString::fromStdString(line));
    RichEdited->moveCursor(QTextCursor::Start);  // the listing is read from its first line

    if (cpDrv->SendText(QByteArray(frame.data(), static_cast<qsizetype>(frame.size())))) {
        Edit1->setText(QString::fromStdString(p03::frameForDisplay(frame)));
    } else {
        p03::MessageBoxRequest box;
        box.parent = this;
        box.icon = QMessageBox::Warning;
        box.title = QStringLiteral("Atenção!");
        box.text = QString::fromUtf8(kSendWarningText);
        p03::showMessageBox(box);
    }
}

void TFormPondrel::FormClose()
{
    BitBtn2Click();
}

void TFormPondrel::closeEvent(QCloseEvent* event)
{
    FormClose();
    event->accept();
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
