#include "form1.h"

#include "CommPortDriver.h"
#include "link_label.h"
#include "message_box.h"
#include "port_messages.h"
#include "p03_assets.h"
#include "p03_text.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLocale>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTextEdit>

#include <optional>

namespace {

const char kCaption[] = "Kestavo 1.0 - Leitor de Balanças P03 - por Ilmar Devasco";

// The window was drawn with fonts these machines may not have; each list goes on with what a
// plain Linux desktop has that measures closest. For the small sans that is DejaVu Sans
// Condensed: its line height at 11 px is the 13 px the layout was made for, so the 21 lines of a
// listing fit their pane, and it is narrow enough that the settings' names end before their values.
QFont sansFont(int pixels, bool bold = false)
{
    QFont f;
    f.setFamilies({"MS Sans Serif", "Microsoft Sans Serif", "DejaVu Sans Condensed", "DejaVu Sans",
                   "Liberation Sans", "Nimbus Sans"});
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

QFont arialFont(int pixels, bool bold = false)
{
    QFont f;
    f.setFamilies({"Arial", "Liberation Sans", "Nimbus Sans", "DejaVu Sans"});
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}

QFont arialBlackFont(int pixels)
{
    QFont f;
    f.setFamilies({"Arial Black", "DejaVu Sans", "Liberation Sans", "Nimbus Sans"});
    f.setPixelSize(pixels);
    f.setWeight(QFont::Black);
    return f;
}

void setTextColor(QWidget* w, const QColor& color)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, color);
    w->setPalette(pal);
}

template <class Label>
Label* makeLabel(QWidget* parent, const char* name, const QString& text, int x, int y,
                 const QFont& font)
{
    auto* label = new Label(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setFont(font);
    label->adjustSize();  // labels size themselves to their caption
    label->move(x, y);
    return label;
}

QLabel* makeImage(QWidget* parent, const char* name, const QString& resource, const QRect& place)
{
    auto* image = new QLabel(parent);
    image->setObjectName(QString::fromLatin1(name));
    image->setPixmap(QPixmap(resource));
    // A picture larger than its control is clipped at the right and bottom, not scaled.
    image->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    image->setGeometry(place);
    return image;
}

QPlainTextEdit* makeTextPane(QWidget* parent, const char* name, const QRect& place)
{
    auto* pane = new QPlainTextEdit(parent);
    pane->setObjectName(QString::fromLatin1(name));
    pane->setReadOnly(true);
    pane->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    pane->setGeometry(place);
    return pane;
}

QString fromWire(const std::string& bytes)
{
    return QString::fromStdString(p03::cp1252ToUtf8(bytes));
}

const char kOrderingText[] =
    "Kestavo - leitor de balanças no protocolo P03\n"
    "\n"
    "O Kestavo abre uma porta serial, recebe o que a balança envia e mostra o texto recebido e a "
    "sua decodificação: as palavras de estado SWA, SWB e SWC com todos os seus indicadores, o "
    "peso com a posição do ponto decimal e a tara.\n"
    "\n"
    "Instalação\n"
    "Copie o programa para uma pasta de sua escolha e execute-o; não há nada a configurar. A linha "
    "serial é fixa: 4800 bps, 8 bits de dados, paridade par, 2 bits de parada, sem controle de "
    "fluxo. Para usar outra porta que não a primeira, inicie-o com: Kestavo --port DISPOSITIVO\n"
    "\n"
    "Como comprar\n"
    "A unidade de protocolo P03, com o código-fonte, é vendida por desenvolvedor e inclui um ano "
    "de atualizações. Peça a sua pelo e-mail ou pelas páginas indicadas acima; respondemos em um "
    "dia útil.\n"
    "\n"
    "Rotinas da unidade de protocolo\n"
    "Int_To_Bin(valor, tamanho) - o número como texto de bits\n"
    "Remove_Invalidos(texto) - retira NUL, STX, LF, CR e DC1\n"
    "Trata_Buffer(Buffer, SWA, SWB, SWC, Peso, Tara) - separa o texto recebido\n"
    "Trata_SWA(SWA, display, incremento, paridade_par) - ponto decimal e incremento\n"
    "Trata_SWB(SWB, peso_liquido, peso_negativo, sobrecarga, motion, auto_zerado, "
    "paridade_par) - estado do peso\n"
    "Trata_SWC(SWC, tecla_imprimir, expandido, paridade_par) - teclas e modo\n";

}  // namespace

QString withFullStop(const QString& message)
{
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + QLatin1Char('.');
    return message;
}

TForm1::TForm1(QWidget* parent)
    : QWidget(parent)
    , m_receive(QLocale().decimalPoint().toStdString())
{
    p03::initAssets();
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QString::fromUtf8(kCaption));
    setFont(sansFont(11));
    setFixedSize(729, 572);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setGeometry(8, 8, 457, 521);
    buildCommunicationPage();
    buildSettingsPage();
    buildOrderingPage();
    PageControl1->setCurrentWidget(TabSheet2);

    buildSidePanel();

    cpDrv = new CommPortDriver(this);
    cpDrv->setObjectName(QStringLiteral("cpDrv"));
    cpDrv->setPortName(QStringLiteral("\\\\.\\COM1"));
    cpDrv->setBaudRateValue(4800);
    cpDrv->setDataBits(QSerialPort::Data8);
    cpDrv->setParity(QSerialPort::EvenParity);
    cpDrv->setStopBits(QSerialPort::TwoStop);
    cpDrv->setHwFlow(false);
    cpDrv->setSwFlow(false);
    cpDrv->setPollingDelay(50);
    connect(cpDrv, &CommPortDriver::ReceiveData, this, &TForm1::cpDrvReceiveData);
    connect(cpDrv, &CommPortDriver::PortLost, this, &TForm1::cpDrvPortLost);

    updateButtons();

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TForm1::~TForm1() = default;

void TForm1::buildCommunicationPage()
{
    TabSheet2 = new QWidget;
    TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
    PageControl1->addTab(TabSheet2, QStringLiteral("Comunicação"));

    Panel3 = new QFrame(TabSheet2);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    Panel3->setGeometry(8, 16, 433, 465);
    // A lowered outer and a raised inner bevel read as an etched line around the panel.
    Panel3->setFrameStyle(QFrame::Box | QFrame::Sunken);
    Panel3->setLineWidth(1);

    Label1 = makeLabel<QLabel>(Panel3, "Label1", QStringLiteral("Texto Recebido:"), 16, 8, sansFont(13));
    RichEdit = makeTextPane(Panel3, "RichEdit", QRect(16, 24, 401, 33));
    Label2 = makeLabel<QLabel>(Panel3, "Label2", QStringLiteral("Texto Tratado:"), 16, 64, sansFont(13));
    RichEdited = makeTextPane(Panel3, "RichEdited", QRect(16, 80, 401, 321));

    const auto button = [&](const char* name, const QString& text, const QString& icon, int x) {
        auto* b = new QPushButton(QIcon(QPixmap(icon)), text, Panel3);
        b->setObjectName(QString::fromLatin1(name));
        b->setFont(sansFont(11, true));
        b->setIconSize(QSize(24, 24));
        b->setGeometry(x, 412, 137, 41);
        return b;
    };
    BitBtn1 = button("BitBtn1", QStringLiteral("Conectar"), p03::kPlugIcon, 16);
    BitBtn2 = button("BitBtn2", QStringLiteral("Desconectar"), p03::kPlugOffIcon, 280);
    connect(BitBtn1, &QPushButton::clicked, this, &TForm1::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TForm1::BitBtn2Click);
}

void TForm1::buildSettingsPage()
{
    TabSheet3 = new QWidget;
    TabSheet3->setObjectName(QStringLiteral("TabSheet3"));
    PageControl1->addTab(TabSheet3, QStringLiteral("Configuração"));

    GroupBox1 = new QGroupBox(QStringLiteral(" Configurações de acesso serial no protocolo P03: "),
                              TabSheet3);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setFont(sansFont(13));
    GroupBox1->setGeometry(8, 8, 433, 153);

    // Fixed texts: this page describes the line the programs use, it does not read the port.
    struct Row {
        const char* nameLabel;
        const char* valueLabel;
        QLabel** name;
        QLabel** value;
        const char* nameText;
        const char* valueText;
    };
    const Row rows[] = {
        {"Label7", "Label8", &Label7, &Label8, "Taxa de Transmissão:", "4800"},
        {"Label9", "Label10", &Label9, &Label10, "Bits de Dados:", "8"},
        {"Label11", "Label12", &Label11, &Label12, "Paridade:", "Par"},
        {"Label13", "Label14", &Label13, &Label14, "Bits de Parada:", "2"},
        {"Label15", "Label16", &Label15, &Label16, "Controle de Fluxo:", "Nenhum"},
    };
    int y = 24;
    for (const Row& row : rows) {
        *row.name = makeLabel<QLabel>(GroupBox1, row.nameLabel, QString::fromUtf8(row.nameText), 16, y,
                                      sansFont(13, true));
        *row.value = makeLabel<QLabel>(GroupBox1, row.valueLabel, QString::fromUtf8(row.valueText), 176,
                                       y, sansFont(13));
        y += 24;
    }
}

void TForm1::buildOrderingPage()
{
    TabSheet1 = new QWidget;
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    PageControl1->addTab(TabSheet1, QStringLiteral("Como Comprar?"));

    GroupBox2 = new QGroupBox(TabSheet1);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    GroupBox2->setGeometry(8, 8, 433, 473);

    Label17 = makeLabel<QLabel>(GroupBox2, "Label17", QStringLiteral("Adquira o Kestavo!"), 16, 12,
                                arialFont(32, true));
    setTextColor(Label17, QColor(0xcc, 0, 0));
    Label18 = makeLabel<QLabel>(GroupBox2, "Label18",
                                QStringLiteral("Leitor de balanças P03, com o código-fonte"),
                                16, 54, sansFont(13, true));
    setTextColor(Label18, QColor(0, 0x80, 0x80));
    Label19 = makeLabel<QLabel>(GroupBox2, "Label19", QStringLiteral("Velquor Automação Ltda."), 16, 80,
                                sansFont(13, true));
    Label20 = makeLabel<QLabel>(GroupBox2, "Label20", QStringLiteral("Rua dos Pesos e Medidas, 1200 - sala 7"),
                                16, 100, sansFont(11));
    Label21 = makeLabel<QLabel>(GroupBox2, "Label21", QStringLiteral("Distrito Industrial - Vila Quelmar - XX"),
                                16, 114, sansFont(11));
    Label22 = makeLabel<QLabel>(GroupBox2, "Label22", QStringLiteral("CEP 00000-000"), 16, 128, sansFont(11));
    Label23 = makeLabel<QLabel>(GroupBox2, "Label23", QStringLiteral("Telefone: (00) 0000-0000"), 16, 142,
                                sansFont(11));

    Label30 = makeLabel<p03::LinkLabel>(GroupBox2, "Label30", QStringLiteral("vendas@velquor.example"), 16,
                                        164, sansFont(11));
    Label29 = makeLabel<p03::LinkLabel>(GroupBox2, "Label29", QStringLiteral("https://www.velquor.example/"),
                                        16, 180, sansFont(11));
    Label32 = makeLabel<p03::LinkLabel>(GroupBox2, "Label32",
                                        QStringLiteral("https://www.velquor.example/kestavo/comprar"), 16, 196,
                                        sansFont(11));
    Label33 = makeLabel<p03::LinkLabel>(GroupBox2, "Label33", QStringLiteral("https://forum.serialidade.example/"),
                                        16, 212, sansFont(11));
    for (p03::LinkLabel* link : {Label29, Label32, Label33})
        connect(link, &p03::LinkLabel::clicked, this, &TForm1::Label29Click);

    RichEdit1 = new QTextEdit(GroupBox2);
    RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
    RichEdit1->setAcceptRichText(false);
    RichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    RichEdit1->setGeometry(16, 232, 401, 225);
    RichEdit1->setPlainText(QString::fromUtf8(kOrderingText));
}

void TForm1::buildSidePanel()
{
    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(472, 12, 241, 517);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setAutoFillBackground(true);
    QPalette pal = Panel1->palette();
    pal.setColor(QPalette::Window, Qt::white);
    Panel1->setPalette(pal);

    // Made in this order, so that later controls lie on top where they overlap.
    Label3 = makeLabel<QLabel>(Panel1, "Label3", QStringLiteral("v1.0"), 8, 8, sansFont(11));
    Image1 = makeImage(Panel1, "Image1", p03::kScalePicture, QRect(32, 8, 173, 233));
    Label4 = makeLabel<QLabel>(Panel1, "Label4", QStringLiteral("Comunicação com"), 8, 232, arialFont(27));
    setTextColor(Label4, Qt::blue);
    Label5 = makeLabel<QLabel>(Panel1, "Label5", QStringLiteral("Balança"), 64, 256, arialBlackFont(37));
    setTextColor(Label5, Qt::red);
    Label6 = makeLabel<QLabel>(Panel1, "Label6", QStringLiteral("Protocolo P03"), 24, 304, arialBlackFont(27));
    setTextColor(Label6, Qt::red);
    Image4 = makeImage(Panel1, "Image4", p03::kPartnerLogo, QRect(96, 360, 137, 75));
    Image3 = makeImage(Panel1, "Image3", p03::kMakerLogo, QRect(8, 432, 0, 0));
    Image3->resize(Image3->pixmap().size());  // this control takes its picture's size
}

void TForm1::setDecimalSeparator(const QString& separator)
{
    m_receive.setDecimalSeparator(separator.toStdString());
}

void TForm1::updateButtons()
{
    // Read from the component at this moment: a failed open or a lost device both leave it closed.
    const bool open = cpDrv->IsPortOpen();
    BitBtn1->setEnabled(!open);
    BitBtn2->setEnabled(open);
}

void TForm1::BitBtn1Click()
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

void TForm1::BitBtn2Click()
{
    if (cpDrv->IsPortOpen())
        cpDrv->ClosePort();
    updateButtons();
}

void TForm1::cpDrvPortLost(const QString& reason)
{
    // No box: the buttons show the port closed, and "Conectar" says why when pointed at.
    BitBtn1->setToolTip(p03::portLostToolTip(reason));
    updateButtons();
}

void TForm1::Label29Click()
{
    if (const auto* label = qobject_cast<const QLabel*>(sender()))
        p03::openLinkCaption(label->text());
}

void TForm1::FormClose()
{
    BitBtn2Click();
}

void TForm1::closeEvent(QCloseEvent* event)
{
    FormClose();
    event->accept();
}

void TForm1::cpDrvReceiveData(const char* DataPtr, quint32 DataSize)
{
    // Everything this delivery changes is done before a box is shown: the poll goes on while a
    // modal box is open and brings the next delivery into this handler meanwhile.
    std::optional<std::string> received;
    std::string listing;
    std::optional<std::string> failure;
    m_receive.receive(DataPtr, DataSize, [&](const p03::DecodedBatch& batch) {
        // Several batches in one delivery: the panes show the last, as if each had replaced the one
        // before; a failure among them is still reported.
        received = batch.received;
        listing = batch.listing;
        if (batch.error)
            failure = batch.error;
    });
    if (!received)
        return;

    // Both panes are replaced whole: one layout per pane instead of one per added line.
    RichEdit->setPlainText(fromWire(*received));
    // UTF-8 already: its received characters were decoded where they were put beside the
    // separator, which comes from the user's locale and may be any character.
    RichEdited->setPlainText(QString::fromStdString(listing));

    if (!failure || m_errorBoxOpen)
        return;
    m_errorBoxOpen = true;
    p03::MessageBoxRequest box;
    box.parent = this;
    box.icon = QMessageBox::Critical;
    box.title = QGuiApplication::applicationDisplayName();
    box.text = withFullStop(fromWire(*failure));
    p03::showMessageBox(box);
    m_errorBoxOpen = false;
}
