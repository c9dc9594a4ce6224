#pragma once

#include "scale_window.h"

class MaskEdit;
class QButtonGroup;
class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTextEdit;

namespace p03 {
struct FrameChoices;
}

// The simulator's one window: the weight field and "Enviar" with the listing of what was sent,
// the port buttons and the white side panel, the fixed line settings and the status choices, the
// ordering information (PageControl1, BitBtn1, BitBtn2, Panel1 and cpDrv come with the shell both
// windows share). Every choice lives in its control; the port's state is cpDrv's.
class TFormPondrel : public p03::ScaleWindow {
    Q_OBJECT
public:
    explicit TFormPondrel(QWidget* parent = nullptr);
    ~TFormPondrel() override;

    // "Comunicação": the weight and "Enviar", the listing, the sent frame, the port buttons, and
    // the side panel: "v1.0" (Label2), the scale (Image1), the three-line title (Label21 to 23),
    // the GIF logo (Image2) and the JPEG logo (Image3).
    QWidget* TabSheet1 = nullptr;
    QFrame* Panel3 = nullptr;
    QLabel* Label37 = nullptr;
    MaskEdit* MaskEdit1 = nullptr;
    QPushButton* BitBtn4 = nullptr;
    QGroupBox* GroupBox3 = nullptr;
    QLabel *Label3 = nullptr, *Label1 = nullptr;
    QPlainTextEdit* RichEdited = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLabel *Label2 = nullptr, *Label21 = nullptr, *Label22 = nullptr, *Label23 = nullptr;
    QLabel *Image1 = nullptr, *Image2 = nullptr, *Image3 = nullptr;

    // "Configuração": the line settings (names Label4, 6, 8, 10, 12; values Label5, 7, 9, 11, 13),
    // then the protocol's choices in the sub-groups " SWA: " (GroupBox4), " SWB: " (GroupBox5),
    // " SWC: " (GroupBox6) and two without caption (GroupBox7, and GroupBox9 inside it), with the
    // tare in " Tara: " (GroupBox8). The button groups' ids are the items' indexes.
    QWidget* TabSheet2 = nullptr;
    QGroupBox *GroupBox1 = nullptr, *GroupBox2 = nullptr;
    QLabel *Label4 = nullptr, *Label5 = nullptr, *Label6 = nullptr, *Label7 = nullptr, *Label8 = nullptr,
           *Label9 = nullptr, *Label10 = nullptr, *Label11 = nullptr, *Label12 = nullptr, *Label13 = nullptr;
    QGroupBox *GroupBox4 = nullptr, *RadioGroup1 = nullptr, *RadioGroup5 = nullptr;
    QButtonGroup *RadioGroup1Buttons = nullptr, *RadioGroup5Buttons = nullptr;
    QCheckBox* CheckBox13 = nullptr;
    QGroupBox* GroupBox5 = nullptr;
    QCheckBox *CheckBox5 = nullptr, *CheckBox6 = nullptr, *CheckBox7 = nullptr, *CheckBox8 = nullptr,
              *CheckBox9 = nullptr, *CheckBox1 = nullptr;
    QGroupBox* GroupBox6 = nullptr;
    QCheckBox *CheckBox10 = nullptr, *CheckBox11 = nullptr, *CheckBox12 = nullptr;
    QGroupBox *GroupBox7 = nullptr, *GroupBox8 = nullptr, *RadioGroup4 = nullptr, *GroupBox9 = nullptr;
    QCheckBox* CheckBox2 = nullptr;
    MaskEdit* MaskEdit2 = nullptr;
    QButtonGroup* RadioGroup4Buttons = nullptr;
    QCheckBox *CheckBox3 = nullptr, *CheckBox4 = nullptr;

    // "Como Comprar?": headline, paragraph, maker, address, post code and telephone (the links and
    // the text box come with the shell).
    QWidget* TabSheet3 = nullptr;
    QGroupBox* GroupBox10 = nullptr;
    QLabel *Label14 = nullptr, *Label15 = nullptr, *Label16 = nullptr, *Label17 = nullptr, *Label18 = nullptr,
           *Label19 = nullptr, *Label20 = nullptr;

    // The weight masks by "Precisão" item index.
    static QString weightMask(int precisionIndex);

public slots:
    void BitBtn4Click();
    void CheckBox2Click();
    void RadioGroup1Exit();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void trackFocus(QWidget* old, QWidget* now);
    void buildCommunicationPage();
    void buildSettingsPage();
    // The three columns of the protocol's choices, each at `place` inside GroupBox2.
    void buildSwaColumn(const QRect& place);
    void buildSwbAndSwcColumn(const QRect& place);
    void buildTareColumn(const QRect& place);
    void buildOrderingPage();
    void buildSidePanel(const QRect& place);
    // What "Enviar" sends, as the controls hold it now.
    p03::FrameChoices frameChoices() const;

    QSize m_pageSize;  // the inside of every page
    bool m_userInRadioGroup1 = false;  // the user moved the focus into the group and it is still there
    bool m_catchingUp = false;         // handling the input that waited behind a failed send
    QMetaObject::Connection m_focusTracking;
};
