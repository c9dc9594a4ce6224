/*
 * Holds the behaviour both windows share: opening and closing the serial port, and showing its
 * state on two buttons. The constructor sets up the window and the port object; the derived window
 * then places the buttons and the ordering page, and calls finishWindow, which needs the buttons
 * to exist. After a press, a loss or a close, updateButtons asks the port object whether it is
 * open, so no separate flag can drift from it. The object name given at construction also selects
 * the icon and the program name shown in error details.
 */
#include "scale_window.h"

#include "CommPortDriver.h"
#include "link_label.h"
#include "p03_assets.h"
#include "port_messages.h"
#include "window_parts.h"

#include <QCloseEvent>
#include <QDirIterator>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>

#include <tuple>

namespace p03 {

// Another window name gives an empty string, which programIcon turns into an icon without
// pictures.
QString programName(const char* windowName)
{
    return qstrcmp(windowName, "FormPondrel") == 0 ? QStringLiteral("Pondrel")
           : qstrcmp(windowName, "Form1") == 0    ? QStringLiteral("Kestavo")
                                                  : QString();
}

QIcon programIcon(const char* windowName)
{
    // The simulator's icon is the whole scale, the reader's the indicator it reads.
    const QString program = programName(windowName).toLower();
    QIcon icon;
    if (program.isEmpty())
        return icon;
    // Searches the resource folders below the icons for one file name, such as "pondrel.png", and
    // adds each match to the same icon; Qt then picks the size that suits the place.
    QDirIterator sizes(QStringLiteral(":/p03/icons"), {program + QStringLiteral(".png")}, QDir::Files,
                       QDirIterator::Subdirectories);
    while (sizes.hasNext())
        icon.addFile(sizes.next());
    return icon;
}

ScaleWindow::ScaleWindow(const char* objectName, const QString& caption, QSize outerSize, QWidget* parent)
    : QWidget(parent)
{
    initAssets();
    setObjectName(QString::fromLatin1(objectName));
    setWindowTitle(caption);
    setWindowIcon(programIcon(objectName));
    setFont(windowFont(FontFace::Sans, 11));
    // With a frame of 8 by 35 pixels taken off, an outer size of 500 x 400 becomes a fixed inside
    // of 492 x 365.
    setFixedSize(clientSizeFor(outerSize));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint);
    // A child of the window, so Qt deletes it along with the window.
    cpDrv = named(new CommPortDriver(this), "cpDrv");
    connect(cpDrv, &CommPortDriver::PortLost, this, &ScaleWindow::cpDrvPortLost);
}

void ScaleWindow::makePortButtons(QWidget* parent, const QRect& connectPlace, const QRect& disconnectPlace,
                                  int fontPixels)
{
    const auto button = [&](const char* name, const QString& text, const QString& icon, const QRect& place) {
        auto* b = named(new QPushButton(QIcon(QPixmap(icon)), text, parent), name);
        b->setFont(windowFont(FontFace::Sans, fontPixels, true));
        b->setIconSize(QSize(24, 24));
        b->setGeometry(place);
        return b;
    };
    BitBtn1 = button("BitBtn1", QStringLiteral("Conectar"), kPlugIcon, connectPlace);
    BitBtn2 = button("BitBtn2", QStringLiteral("Desconectar"), kPlugOffIcon, disconnectPlace);
    connect(BitBtn1, &QPushButton::clicked, this, &ScaleWindow::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &ScaleWindow::BitBtn2Click);
}

QGroupBox* ScaleWindow::makeOrderingPage(QWidget* page, const char* groupName, const QRect& place, int firstLabel,
                                         const OrderingTexts& texts, bool editableText,
                                         const std::array<QLabel**, 7>& labels)
{
    const OrderingPage made = buildOrderingPage(page, groupName, place, firstLabel, texts, editableText);
    // Each entry is the address of a label pointer belonging to the derived window, so none may be
    // null.
    for (std::size_t i = 0; i < labels.size(); ++i)
        *labels[i] = made.labels[i];
    // Assigns by position: the order here must match that of OrderingPage::links, or a click would
    // open the wrong caption.
    std::tie(Label30, Label29, Label32, Label33) = std::tuple_cat(made.links);
    RichEdit1 = made.RichEdit1;
    // Label30 is not among these, so clicking it does nothing.
    for (LinkLabel* link : made.web)
        connect(link, &LinkLabel::clicked, this, &ScaleWindow::Label29Click);
    return made.group;
}

void ScaleWindow::finishWindow()
{
    updateButtons();
    // On a free area of 1920 x 1040 at the origin, a 492 x 365 window goes to 959 - 245 = 714 and
    // 519 - 182 = 337. With no screen the position is left alone.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void ScaleWindow::updateButtons()
{
    const bool open = cpDrv->IsPortOpen();
    BitBtn1->setEnabled(!open);
    BitBtn2->setEnabled(open);
}

void ScaleWindow::BitBtn1Click()
{
    // The slot is public and can be called while the button is disabled, so the port's state is
    // tested here as well.
    if (!cpDrv->IsPortOpen()) {
        // Whatever this press brings replaces the news of an earlier loss.
        BitBtn1->setToolTip({});
        if (!cpDrv->OpenPort())
            showConnectFailedBox(this, *cpDrv, programName(qPrintable(objectName())));
    }
    updateButtons();
}

void ScaleWindow::BitBtn2Click()
{
    if (cpDrv->IsPortOpen())
        cpDrv->ClosePort();
    updateButtons();
}

void ScaleWindow::cpDrvPortLost()
{
    BitBtn1->setToolTip(portLostToolTip(*cpDrv));
    updateButtons();
}

void ScaleWindow::Label29Click()
{
    // sender() is null when the slot is called directly instead of by a signal; the cast then
    // yields null and nothing is opened.
    if (const auto* label = qobject_cast<const QLabel*>(sender()))
        openLinkCaption(label->text());
}

void ScaleWindow::FormClose()
{
    BitBtn2Click();
}

// Closes the port first, then accepts without asking, so the window cannot refuse to close.
void ScaleWindow::closeEvent(QCloseEvent* event)
{
    FormClose();
    event->accept();
}

}  // namespace p03
