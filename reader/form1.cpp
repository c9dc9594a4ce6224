/*
 * Builds the reader's window in code and turns deliveries from the serial port into text. The
 * constructor fills three tab pages and a side panel at fixed pixel positions, then connects
 * cpDrv's ReceiveData signal to cpDrvReceiveData. That slot feeds the bytes to m_receive, which
 * calls back with decoded batches; the last batch goes to the two text panes and the failures go
 * to the failure box. Wire text is Windows-1252 and is converted on the way to the screen, while
 * listings and the window's own texts are UTF-8.
 */
#include "form1.h"

#include "CommPortDriver.h"
#include "link_label.h"
#include "message_box.h"
#include "window_parts.h"
#include "p03_assets.h"
#include "p03_text.h"
#include "p03_version.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLocale>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTextEdit>

#include <optional>
#include <tuple>

namespace {

// P03_VERSION has to be a string literal, because it is joined to its neighbours at compile time.
const char kCaption[] = "Kestavo " P03_VERSION " - Leitor de Balanças P03 - por Ilmar Devasco";

using p03::FontFace;
using p03::makeLabel;
using p03::windowFont;

// The window's own face at the layout's sizes.
QFont sansFont(int pixels, bool bold = false)
{
    return windowFont(FontFace::Sans, pixels, bold);
}

// The scroll bar is always on, so the width left for text, and with it the line wrapping, stays
// the same when a listing outgrows the pane.
QPlainTextEdit* makeTextPane(QWidget* parent, const char* name, const QRect& place)
{
    auto* pane = new QPlainTextEdit(parent);
    pane->setObjectName(QString::fromLatin1(name));
    pane->setReadOnly(true);
    pane->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    pane->setGeometry(place);
    return pane;
}

// For bytes as received only: text that is already UTF-8 would have its accented letters decoded
// twice.
QString fromWire(const std::string& bytes)
{
    return QString::fromStdString(p03::cp1252ToUtf8(bytes));
}

// Neighbouring literals join without a break, so lines end only at an explicit \n and the long
// sentence wraps to the width of its box.
const char kAbout[] =
    "Kestavo - leitor de balanças no protocolo P03\n"
    "\n"
    "O Kestavo abre uma porta serial, recebe o que a balança envia e mostra o texto recebido e a "
    "sua decodificação: as palavras de estado SWA, SWB e SWC com todos os seus indicadores, o "
    "peso com a posição do ponto decimal e a tara.";

const char kRoutines[] =
    "Rotinas da unidade de protocolo\n"
    "Int_To_Bin(valor, tamanho) - o número como texto de bits\n"
    "Remove_Invalidos(texto) - retira NUL, STX, LF, CR e DC1\n"
    "Trata_Buffer(Buffer, SWA, SWB, SWC, Peso, Tara) - separa o texto recebido\n"
    "Trata_SWA(SWA, display, incremento, paridade_par) - ponto decimal e incremento\n"
    "Trata_SWB(SWB, peso_liquido, peso_negativo, sobrecarga, motion, auto_zerado, "
    "paridade_par) - estado do peso\n"
    "Trata_SWC(SWC, tecla_imprimir, expandido, paridade_par) - teclas e modo";

}  // namespace

// The separator starts as the default locale's decimal point, passed on as UTF-8, so it can be
// longer than one byte. PageControl1 must exist before the three page builders run, since they add
// their tabs to it, and the order of those calls is the order of the tabs.
TForm1::TForm1(QWidget* parent)
    : p03::ScaleWindow("Form1", QString::fromUtf8(kCaption), {729, 572}, parent)
    , m_receive(QLocale().decimalPoint().toStdString())
{
    PageControl1 = p03::named(new QTabWidget(this), "PageControl1");
    PageControl1->setGeometry(8, 8, 457, 521);
    buildCommunicationPage();
    buildSettingsPage();
    buildOrderingPage();
    PageControl1->setCurrentWidget(TabSheet2);

    buildSidePanel();

    // Qt hands on the bare pointer and not a copy of the bytes, so the slot has to run while the
    // sender's buffer is still alive.
    connect(cpDrv, &CommPortDriver::ReceiveData, this, &TForm1::cpDrvReceiveData);
    // The window is the box's Qt parent and deletes it, so there is no delete here.
    m_failureBox = new ReadFailureBox(this);
    m_failureBox->setStillWanted([this] { return cpDrv->IsPortOpen(); });
    finishWindow();
}

// Positions inside the panel are relative to it. The panes run from 16 to 16 + 401 = 417 of its
// 433 pixels, and the right button ends there too, at 280 + 137 = 417; a change to one width needs
// the others changed with it.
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

    Label1 = makeLabel(Panel3, "Label1", QStringLiteral("Texto Recebido:"), {16, 8}, sansFont(13));
    RichEdit = makeTextPane(Panel3, "RichEdit", QRect(16, 24, 401, 33));
    Label2 = makeLabel(Panel3, "Label2", QStringLiteral("Texto Tratado:"), {16, 64}, sansFont(13));
    RichEdited = makeTextPane(Panel3, "RichEdited", QRect(16, 80, 401, 321));

    makePortButtons(Panel3, QRect(16, 412, 137, 41), QRect(280, 412, 137, 41), 11);
}

void TForm1::buildSettingsPage()
{
    TabSheet3 = p03::named(new QWidget, "TabSheet3");
    PageControl1->addTab(TabSheet3, QStringLiteral("Configuração"));

    GroupBox1 = p03::named(new QGroupBox(QStringLiteral(" Configurações de acesso serial no protocolo P03: "),
                                         TabSheet3),
                           "GroupBox1");
    GroupBox1->setFont(sansFont(13));
    GroupBox1->setGeometry(8, 8, 433, 153);
    const auto rows = p03::buildLineSettings(GroupBox1, {.firstLabel = 7, .top = 24, .step = 24, .nameX = 16,
                                                         .valueX = 176, .pixels = 13});
    // Row i is stored in the i-th member, so this list must keep the order in which
    // buildLineSettings returns its labels, starting with the one named by firstLabel. The loop
    // runs to rows.size(), which must not exceed the ten entries here.
    QLabel** const members[] = {&Label7, &Label8, &Label9, &Label10, &Label11,
                                &Label12, &Label13, &Label14, &Label15, &Label16};
    for (std::size_t i = 0; i < rows.size(); ++i)
        *members[i] = rows[i];
}

void TForm1::buildOrderingPage()
{
    TabSheet1 = p03::named(new QWidget, "TabSheet1");
    PageControl1->addTab(TabSheet1, QStringLiteral("Como Comprar?"));

    // The label members are still null at this point, so their addresses are handed over and not
    // their values.
    GroupBox2 = makeOrderingPage(TabSheet1, "GroupBox2", QRect(8, 8, 433, 473), 17,
                                 {QStringLiteral("Kestavo"), QStringLiteral("Leitor de balanças P03, com o código-fonte"),
                                  QString::fromUtf8(kAbout), QString::fromUtf8(kRoutines)},
                                 /*editableText=*/true,
                                 {&Label17, &Label18, &Label19, &Label20, &Label21, &Label22, &Label23});
}

void TForm1::buildSidePanel()
{
    // The panel starts at 472, seven pixels right of the tabs (8 + 457 = 465), and both end at the
    // same height: 12 + 517 and 8 + 521 are 529.
    Panel1 = p03::makeSidePanel(this, "Panel1", QRect(472, 12, 241, 517), QFrame::Panel | QFrame::Raised);

    // Made in this order, so that later controls lie on top where they overlap.
    Label3 = makeLabel(Panel1, "Label3", QStringLiteral("v" P03_VERSION), {8, 8}, sansFont(11));
    Image1 = p03::makeImage(Panel1, "Image1", p03::kScalePicture, QRect(32, 8, 173, 233), p03::ImageFit::Clip);
    Label4 = makeLabel(Panel1, "Label4", QStringLiteral("Comunicação com"), {8, 232}, windowFont(FontFace::Arial, 27));
    p03::setTextColor(Label4, Qt::blue);
    Label5 = makeLabel(Panel1, "Label5", QStringLiteral("Balança"), {64, 256}, windowFont(FontFace::ArialBlack, 37));
    p03::setTextColor(Label5, Qt::red);
    Label6 = makeLabel(Panel1, "Label6", QStringLiteral("Protocolo P03"), {24, 304},
                       windowFont(FontFace::ArialBlack, 27));
    p03::setTextColor(Label6, Qt::red);
    // The captions' tops leave less room than their fonts may need: Label4 has a 27 pixel font and
    // Label5 starts 24 pixels below it. Label5 is settled first because Label6 is then measured
    // against it.
    p03::keepClearBelow(Label5, Label4);
    p03::keepClearBelow(Label6, Label5);
    Image4 = p03::makeImage(Panel1, "Image4", p03::kPartnerLogo, QRect(96, 360, 137, 75), p03::ImageFit::Clip);
    // Only the corner (8, 432) matters in this rectangle; the resize that follows gives the label
    // its width and height.
    Image3 = p03::makeImage(Panel1, "Image3", p03::kMakerLogo, QRect(8, 432, 0, 0), p03::ImageFit::Clip);
    Image3->resize(Image3->pixmap().size());  // this control takes its picture's size
}

// Affects batches decoded from now on; text already in the panes is not rewritten.
void TForm1::setDecimalSeparator(const QString& separator)
{
    m_receive.setDecimalSeparator(separator.toStdString());
}

void TForm1::cpDrvReceiveData(const char* DataPtr, quint32 DataSize)
{
    // Stays empty when the delivery completes no batch, which differs from a batch whose text is
    // empty: in the first case the panes keep what they show.
    std::optional<std::string> received;
    std::string listing;
    std::string lastFailure;
    int failures = 0;
    // The callback captures these locals by reference, so it must not be kept or called after
    // receive() returns. With three batches of which the first and third fail, it leaves the
    // third's text and listing, the third's message and a count of 2.
    m_receive.receive(DataPtr, DataSize, [&](const p03::DecodedBatch& batch) {
        // Several batches in one delivery: the panes show the last, as if each had replaced the one
        // before; the failures among them are counted and the last one told.
        received = batch.received;
        listing = batch.listing();
        // A failed batch still replaces the panes, so the user can see what could not be read. A
        // good batch after it does not clear the failure.
        if (batch.error) {
            lastFailure = *batch.error;
            ++failures;
        }
    });
    if (!received)
        return;

    // Both panes are replaced whole: one layout per pane instead of one per added line.
    RichEdit->setPlainText(fromWire(*received));
    // UTF-8 already: its received characters were decoded where they were put beside the
    // separator, which comes from the user's locale and may be any character.
    RichEdited->setPlainText(QString::fromStdString(listing));

    // One report covers the whole delivery. The message can quote the received weight, so it is
    // converted like the received text.
    if (failures != 0)
        m_failureBox->report(fromWire(lastFailure), failures);
}

void TForm1::closeEvent(QCloseEvent* event)
{
    // An open error box would keep the program alive after its window has gone.
    m_failureBox->dismiss();
    ScaleWindow::closeEvent(event);
}
