#pragma once

#include <QWidget>

class CommPortDriver;
class MaskEdit;
class QButtonGroup;
class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTextEdit;

namespace p03 {
class LinkLabel;
}

// The simulator's one window: the weight field and "Enviar" with the listing of what was sent,
// the port buttons, the fixed line settings and the status choices, the ordering information and
// the white side panel. Every choice lives in its control; the port's state is cpDrv's.
class TFormPondrel : public QWidget {
    Q_OBJECT
public:
    explicit TFormPondrel(QWidget* parent = nullptr);
    ~TFormPondrel() override;

    QTabWidget* PageControl1 = nullptr;

    // "Comunicação"
    QWidget* TabSheet1 = nullptr;
    QFrame* Panel3 = nullptr;
    QLabel* Label37 = nullptr;
    MaskEdit* MaskEdit1 = nullptr;
    QPushButton* BitBtn4 = nullptr;
    QGroupBox* GroupBox3 = nullptr;
    QLabel* Label3 = nullptr;
    QPlainTextEdit* RichEdited = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* BitBtn2 = nullptr;

    // "Configuração"
    QWidget* TabSheet2 = nullptr;
    QGroupBox* GroupBox1 = nullptr;  // the line settings, shown only
    QLabel* Label4 = nullptr;        // names Label4, 6, 8, 10, 12; values Label5, 7, 9, 11, 13
    QLabel* Label5 = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* Label7 = nullptr;
    QLabel* Label8 = nullptr;
    QLabel* Label9 = nullptr;
    QLabel* Label10 = nullptr;
    QLabel* Label11 = nullptr;
    QLabel* Label12 = nullptr;
    QLabel* Label13 = nullptr;
    QGroupBox* GroupBox2 = nullptr;  // the protocol choices
    QGroupBox* GroupBox4 = nullptr;  // " SWA: "
    QGroupBox* RadioGroup1 = nullptr;
    QButtonGroup* RadioGroup1Buttons = nullptr;  // ids are the item indexes
    QGroupBox* RadioGroup5 = nullptr;
    QButtonGroup* RadioGroup5Buttons = nullptr;
    QCheckBox* CheckBox13 = nullptr;
    QGroupBox* GroupBox5 = nullptr;  // " SWB: "
    QCheckBox* CheckBox5 = nullptr;
    QCheckBox* CheckBox6 = nullptr;
    QCheckBox* CheckBox7 = nullptr;
    QCheckBox* CheckBox8 = nullptr;
    QCheckBox* CheckBox9 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QGroupBox* GroupBox6 = nullptr;  // " SWC: "
    QCheckBox* CheckBox10 = nullptr;
    QCheckBox* CheckBox11 = nullptr;
    QCheckBox* CheckBox12 = nullptr;
    QGroupBox* GroupBox7 = nullptr;  // right, without caption
    QGroupBox* GroupBox8 = nullptr;  // " Tara: "
    QCheckBox* CheckBox2 = nullptr;
    MaskEdit* MaskEdit2 = nullptr;
    QGroupBox* RadioGroup4 = nullptr;
    QButtonGroup* RadioGroup4Buttons = nullptr;
    QGroupBox* GroupBox9 = nullptr;  // without caption
    QCheckBox* CheckBox3 = nullptr;
    QCheckBox* CheckBox4 = nullptr;

    // "Como Comprar?"
    QWidget* TabSheet3 = nullptr;
    QGroupBox* GroupBox10 = nullptr;
    QLabel* Label14 = nullptr;  // headline
    QLabel* Label15 = nullptr;  // paragraph
    QLabel* Label16 = nullptr;  // maker
    QLabel* Label17 = nullptr;  // address, post code, telephone
    QLabel* Label18 = nullptr;
    QLabel* Label19 = nullptr;
    QLabel* Label20 = nullptr;
    p03::LinkLabel* Label30 = nullptr;  // e-mail: looks like a link, does nothing
    p03::LinkLabel* Label29 = nullptr;  // web addresses, opened by Label29Click
    p03::LinkLabel* Label32 = nullptr;
    p03::LinkLabel* Label33 = nullptr;
    QTextEdit* RichEdit1 = nullptr;

    // Side panel
    QFrame* Panel1 = nullptr;
    QLabel* Label2 = nullptr;  // "v1.0"
    QLabel* Image1 = nullptr;  // the scale
    QLabel* Label21 = nullptr;  // the three-line title
    QLabel* Label22 = nullptr;
    QLabel* Label23 = nullptr;
    QLabel* Image2 = nullptr;  // GIF logo
    QLabel* Image3 = nullptr;  // JPEG logo

    CommPortDriver* cpDrv = nullptr;

    // The weight masks by "Precisão" item index.
    static QString weightMask(int precisionIndex);

public slots:
    void BitBtn1Click();
    void BitBtn2Click();
    void BitBtn4Click();
    void CheckBox2Click();
    void Label29Click();
    void RadioGroup1Exit();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormClose();
    void updateButtons();
    void cpDrvPortLost();
    void trackFocus(QWidget* old, QWidget* now);
    void buildCommunicationPage();
    void buildSettingsPage();
    void buildOrderingPage();
    void buildSidePanel(const QRect& place);

    QSize m_pageSize;  // the inside of every page
    bool m_userInRadioGroup1 = false;  // the user moved the focus into the group and it is still there
    QMetaObject::Connection m_focusTracking;
};
