#pragma once

#include "window_parts.h"

#include <QIcon>
#include <QWidget>

#include <array>

class CommPortDriver;
class QCloseEvent;
class QFrame;
class QGroupBox;
class QLabel;
class QPushButton;
class QTabWidget;
class QTextEdit;

namespace p03 {

class LinkLabel;

// The icon of the program whose window has this object name ("FormPondrel", "Form1"), in every
// size compiled in; the same pictures as the icons of the programs' menu entries.
QIcon programIcon(const char* windowName);
// The program of that window, as its command is typed: "Pondrel", "Kestavo".
QString programName(const char* windowName);

// What both programs' windows are made of besides their pages: a fixed-size window in the small
// face, the serial-port component with its two buttons, the page control, the white side panel,
// and the handlers that go with them. Each window builds its pages and places these parts.
class ScaleWindow : public QWidget {
    Q_OBJECT
public:
    QTabWidget* PageControl1 = nullptr;
    QPushButton* BitBtn1 = nullptr;  // "Conectar"
    QPushButton* BitBtn2 = nullptr;  // "Desconectar"
    QFrame* Panel1 = nullptr;
    CommPortDriver* cpDrv = nullptr;  // the P03 line settings and the 50 ms poll are its defaults
    // On the ordering page: the e-mail address looks like a link and does nothing; the three web
    // addresses are opened by Label29Click; the text box says what the program is and how to buy it.
    LinkLabel *Label30 = nullptr, *Label29 = nullptr, *Label32 = nullptr, *Label33 = nullptr;
    QTextEdit* RichEdit1 = nullptr;

public slots:
    // "Conectar": opens the port when it is closed; a failure is the "Erro" box, with the reason in
    // its details. The buttons then follow the port.
    void BitBtn1Click();
    // "Desconectar", also run by FormClose: closes the port when it is open.
    void BitBtn2Click();
    // Any web-address label: the desktop opens its caption.
    void Label29Click();

protected:
    // `outerSize` is the window's size with frame and title bar, as the layout was drawn.
    ScaleWindow(const char* objectName, const QString& caption, QSize outerSize, QWidget* parent);

    // The two buttons, where the window puts them.
    void makePortButtons(QWidget* parent, const QRect& connectPlace, const QRect& disconnectPlace, int fontPixels);
    // The ordering page's group on `page`; its captions go to `labels` (heading, subtitle, maker,
    // four lines of address), the links and the text box to this shell's members.
    QGroupBox* makeOrderingPage(QWidget* page, const char* groupName, const QRect& place, int firstLabel,
                                const OrderingTexts& texts, bool editableText, const std::array<QLabel**, 7>& labels);
    // Called last by the window's constructor.
    void finishWindow();

    void FormClose();
    void closeEvent(QCloseEvent* event) override;

private:
    // "Conectar" exactly when the port is closed, "Desconectar" exactly when it is open, as the
    // component says at this moment: a failed open or a lost device both leave it closed.
    void updateButtons();
    // The device went away while open: no box; "Conectar" says why when pointed at.
    void cpDrvPortLost();
};

}  // namespace p03
