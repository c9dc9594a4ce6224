#pragma once

#include "read_failure_box.h"
#include "receive_logic.h"
#include "scale_window.h"

class QFrame;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QTextEdit;

// The reader's one window: the received and decoded texts with the port buttons, the fixed line
// settings, the ordering information, and the white side panel (PageControl1, BitBtn1, BitBtn2,
// Panel1 and cpDrv come with the shell both windows share). The port's state is cpDrv's; the
// gathered text of the current batch is the receive logic's.
class TForm1 : public p03::ScaleWindow {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);

    // "Comunicação": the received text and its listing over the port buttons.
    QWidget* TabSheet2 = nullptr;
    QFrame* Panel3 = nullptr;
    QLabel *Label1 = nullptr, *Label2 = nullptr;
    QPlainTextEdit *RichEdit = nullptr, *RichEdited = nullptr;

    // "Configuração": the settings table, names Label7, 9, 11, 13, 15 and values Label8, 10, 12, 14, 16.
    QWidget* TabSheet3 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QLabel *Label7 = nullptr, *Label8 = nullptr, *Label9 = nullptr, *Label10 = nullptr, *Label11 = nullptr,
           *Label12 = nullptr, *Label13 = nullptr, *Label14 = nullptr, *Label15 = nullptr, *Label16 = nullptr;

    // "Como Comprar?": heading, subtitle, company, four lines of address (the links and the text
    // box come with the shell).
    QWidget* TabSheet1 = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    QLabel *Label17 = nullptr, *Label18 = nullptr, *Label19 = nullptr, *Label20 = nullptr, *Label21 = nullptr,
           *Label22 = nullptr, *Label23 = nullptr;

    // The side panel's captions and pictures.
    QLabel *Label3 = nullptr, *Label4 = nullptr, *Label5 = nullptr, *Label6 = nullptr;
    QLabel *Image1 = nullptr, *Image3 = nullptr, *Image4 = nullptr;

    // What the receive logic has gathered towards the next batch (Windows-1252).
    const std::string& texto_acumulado() const { return m_receive.texto_acumulado(); }
    // The separator the formatted weight is written with; the user's locale's by default.
    void setDecimalSeparator(const QString& separator);
    // The box that tells of batches that could not be read.
    ReadFailureBox* failureBox() const { return m_failureBox; }

public slots:
    void cpDrvReceiveData(const char* DataPtr, quint32 DataSize);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildCommunicationPage();
    void buildSettingsPage();
    void buildOrderingPage();
    void buildSidePanel();

    p03::ReceiveLogic m_receive;
    ReadFailureBox* m_failureBox = nullptr;
};
