#pragma once

#include "receive_logic.h"

#include <QWidget>

class CommPortDriver;
class QFrame;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTextEdit;

namespace p03 {
class LinkLabel;
}

// The reader's one window: the received and decoded texts with the port buttons, the fixed line
// settings, the ordering information, and the white side panel. The port's state is cpDrv's; the
// gathered text of the current batch is the receive logic's.
class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheet2 = nullptr;
    QFrame* Panel3 = nullptr;
    QLabel* Label1 = nullptr;
    QPlainTextEdit* RichEdit = nullptr;
    QLabel* Label2 = nullptr;
    QPlainTextEdit* RichEdited = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* BitBtn2 = nullptr;

    QWidget* TabSheet3 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QLabel* Label7 = nullptr;   // the settings table: names Label7, 9, 11, 13, 15;
    QLabel* Label8 = nullptr;   // values Label8, 10, 12, 14, 16
    QLabel* Label9 = nullptr;
    QLabel* Label10 = nullptr;
    QLabel* Label11 = nullptr;
    QLabel* Label12 = nullptr;
    QLabel* Label13 = nullptr;
    QLabel* Label14 = nullptr;
    QLabel* Label15 = nullptr;
    QLabel* Label16 = nullptr;

    QWidget* TabSheet1 = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    QLabel* Label17 = nullptr;  // heading
    QLabel* Label18 = nullptr;  // subtitle
    QLabel* Label19 = nullptr;  // company
    QLabel* Label20 = nullptr;  // address and telephone, four lines
    QLabel* Label21 = nullptr;
    QLabel* Label22 = nullptr;
    QLabel* Label23 = nullptr;
    p03::LinkLabel* Label30 = nullptr;  // e-mail: looks like a link, does nothing
    p03::LinkLabel* Label29 = nullptr;  // web addresses, opened by Label29Click
    p03::LinkLabel* Label32 = nullptr;
    p03::LinkLabel* Label33 = nullptr;
    QTextEdit* RichEdit1 = nullptr;

    QFrame* Panel1 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Image1 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* Image4 = nullptr;
    QLabel* Image3 = nullptr;

    CommPortDriver* cpDrv = nullptr;

    // What the receive logic has gathered towards the next batch (Windows-1252).
    const std::string& texto_acumulado() const { return m_receive.texto_acumulado(); }
    // The separator the formatted weight is written with; the user's locale's by default.
    void setDecimalSeparator(const QString& separator);

public slots:
    void BitBtn1Click();
    void BitBtn2Click();
    void Label29Click();
    void cpDrvReceiveData(const char* DataPtr, quint32 DataSize);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void FormClose();
    void updateButtons();
    void cpDrvPortLost();
    void buildCommunicationPage();
    void buildSettingsPage();
    void buildOrderingPage();
    void buildSidePanel();

    p03::ReceiveLogic m_receive;
    bool m_errorBoxOpen = false;
};

// The framework's rule for an error's message in its standard box: a full stop is added when the
// message ends in a character whose code is above that of the full stop.
QString withFullStop(const QString& message);
