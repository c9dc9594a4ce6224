#pragma once

#include <QDialog>
#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace p03crash {

inline constexpr char kIllegalOperationText[] = "Este programa executou uma operação ilegal.";
inline constexpr char kFreezeText[] = "O aplicativo parece estar travado..";
inline constexpr char kMailSubject[] = "Relatório de Erros";
inline constexpr char kMailSentText[] = "O e-mail foi enviado com sucesso";
inline constexpr char kMailFailedText[] = "Erro ao tentar enviar o e-mail.";

// The box shown after a crash or a freeze. Every action waits for a click; the outside world is
// reached only through CrashReporter::hooks().
class CrashBox : public QDialog {
    Q_OBJECT
public:
    enum class Outcome { None, Continue, Restart, Close };

    struct Context {
        QString report;
        bool freeze = false;
        bool canContinue = true;
        QImage screenshot;             // taken when the box opens; written only for a mail
        QString program;               // what a restart starts again
        QStringList arguments;
        QString reportFolder;          // where the save dialog starts
        QString supportAddress;
        QString reportFileName;
        // Ends the program the report is about before a close or a restart, when that program is
        // not this process (a frozen program seen from the helper process).
        std::function<void()> endTarget;
    };

    explicit CrashBox(Context context, QWidget* parent = nullptr);

    const Context& context() const { return m_context; }
    QString report() const { return m_context.report; }
    QImage screenshot() const { return m_context.screenshot; }
    // Where the screenshot was written for a mail; empty until the user mails the report.
    QString screenshotPath() const { return m_screenshotPath; }
    // A further failure while this box is open joins its report instead of opening a second box.
    void appendReport(const QString& report);
    Outcome outcome() const { return m_outcome; }
    QString statusText() const;
    bool isReportShown() const;

    QPushButton* sendButton() const { return m_send; }
    QPushButton* saveButton() const { return m_save; }
    QPushButton* printButton() const { return m_print; }
    QPushButton* viewButton() const { return m_view; }
    QPushButton* continueButton() const { return m_continue; }
    QPushButton* restartButton() const { return m_restart; }
    QPushButton* closeButton() const { return m_close; }

public slots:
    void sendReport();
    void saveReport();
    void printReport();
    void viewReport();
    void continueApplication();
    void restartApplication();
    void closeApplication();

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    // The left column (icon, text, status line and the seven buttons) and the report beside it.
    QWidget* makePanel();
    static QPlainTextEdit* makeReportView(const QString& report);
    void setStatus(const QString& text);
    void finish(Outcome outcome);

    Context m_context;
    QString m_screenshotPath;
    Outcome m_outcome = Outcome::None;
    QLabel* m_status = nullptr;
    QPlainTextEdit* m_reportView = nullptr;
    QPushButton* m_send = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_print = nullptr;
    QPushButton* m_view = nullptr;
    QPushButton* m_continue = nullptr;
    QPushButton* m_restart = nullptr;
    QPushButton* m_close = nullptr;
};

}  // namespace p03crash
