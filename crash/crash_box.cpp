/*
 * Shows a modal crash dialog and carries out what its buttons ask: mail, save, print or view the
 * report, or continue, restart or close the application. The report text in m_context is the one
 * source for all of these, so text appended later reaches them too. The first four actions leave
 * the box open. The last three end it through finish, which records the outcome; until then the
 * outcome is None, and closing the window by other means counts as closing the application.
 */
#include "crash_box.h"

#include "crash_report.h"
#include "crash_reporter.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTextDocument>
#include <QVBoxLayout>

namespace p03crash {

CrashBox::CrashBox(Context context, QWidget* parent)
    : QDialog(parent)
    , m_context(std::move(context))
{
    setObjectName(QStringLiteral("CrashBox"));
    setWindowTitle(QFileInfo(QCoreApplication::applicationFilePath()).fileName() +
                   QStringLiteral(" - Relatório de Erros"));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setModal(true);

    // Creates the buttons too, so m_close may be used only after this call.
    QWidget* panel = makePanel();
    m_reportView = makeReportView(m_context.report);

    auto* root = new QHBoxLayout(this);
    root->addWidget(panel);
    root->addWidget(m_reportView, 1);
    root->setSizeConstraint(QLayout::SetMinimumSize);

    // The buttons keep their width when the report appears beside them.
    panel->setFixedWidth(qMax(panel->sizeHint().width(), 340));

    // Enter closes the application unless another button is clicked; the focus starts there as
    // well.
    m_close->setDefault(true);
    m_close->setFocus();
}

// Builds the left column and fills in the status and button members. The widgets start without a
// parent; the layouts give them one when they are installed on the panel, and the panel itself
// gets its parent from the constructor's layout.
QWidget* CrashBox::makePanel()
{
    auto* icon = new QLabel;
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(48, 48));
    icon->setAlignment(Qt::AlignTop);
    auto* text = new QLabel(QString::fromUtf8(m_context.freeze ? kFreezeText : kIllegalOperationText));
    text->setObjectName(QStringLiteral("CrashText"));
    text->setWordWrap(true);
    auto* head = new QHBoxLayout;
    head->addWidget(icon);
    head->addWidget(text, 1);

    m_status = new QLabel;
    m_status->setObjectName(QStringLiteral("CrashStatus"));
    m_status->setWordWrap(true);

    auto makeButton = [this](const char* caption, const char* name, void (CrashBox::*slot)()) {
        auto* button = new QPushButton(QString::fromUtf8(caption));
        button->setObjectName(QString::fromLatin1(name));
        // Without this, a button in a dialog becomes the default when it gets the focus, taking
        // that role from m_close.
        button->setAutoDefault(false);
        connect(button, &QPushButton::clicked, this, slot);
        return button;
    };
    m_send = makeButton("Enviar Relatório de Erros", "BtnEnviar", &CrashBox::sendReport);
    m_save = makeButton("Salvar Relatório de Erros", "BtnSalvar", &CrashBox::saveReport);
    m_print = makeButton("Imprimir Relatório de Erros", "BtnImprimir", &CrashBox::printReport);
    m_view = makeButton("Vizualizar Relatório de Erros", "BtnVizualizar", &CrashBox::viewReport);
    m_continue = makeButton("Continuar Aplicativo", "BtnContinuar", &CrashBox::continueApplication);
    m_restart = makeButton("Reiniciar Aplicativo", "BtnReiniciar", &CrashBox::restartApplication);
    m_close = makeButton("Fechar Aplicativo", "BtnFechar", &CrashBox::closeApplication);
    m_continue->setEnabled(m_context.canContinue);

    auto* buttons = new QVBoxLayout;
    for (QPushButton* button : {m_send, m_save, m_print, m_view, m_continue, m_restart, m_close})
        buttons->addWidget(button);
    buttons->addStretch();

    auto* panel = new QWidget;
    auto* left = new QVBoxLayout(panel);
    left->setContentsMargins(0, 0, 0, 0);
    left->addLayout(head);
    left->addWidget(m_status);
    left->addLayout(buttons);
    return panel;
}

// The view starts hidden, so the box opens narrow until viewReport shows it. Lines are not wrapped
// and the font is fixed, which keeps columns aligned.
QPlainTextEdit* CrashBox::makeReportView(const QString& report)
{
    auto* view = new QPlainTextEdit(report);
    view->setObjectName(QStringLiteral("CrashReportView"));
    view->setReadOnly(true);
    view->setLineWrapMode(QPlainTextEdit::NoWrap);
    view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    view->setMinimumWidth(560);
    view->hide();
    return view;
}

void CrashBox::appendReport(const QString& report)
{
    // The stored text and the view change together: "A" followed by "B" becomes "A", a line break,
    // "B", whether or not the view is showing.
    m_context.report += QLatin1Char('\n') + report;
    m_reportView->setPlainText(m_context.report);
}

QString CrashBox::statusText() const
{
    return m_status->text();
}

bool CrashBox::isReportShown() const
{
    // Asks whether the view itself was hidden, not whether it is on screen, so the answer does not
    // depend on the box being visible.
    return !m_reportView->isHidden();
}

void CrashBox::setStatus(const QString& text)
{
    m_status->setText(text);
}

void CrashBox::sendReport()
{
    // The screenshot is the mail's attachment: written now, once per box, in a folder of its own.
    if (m_screenshotPath.isEmpty() && !m_context.screenshot.isNull()) {
        const QString folder = makePrivateFolder();
        const QString path = QDir(folder).filePath(QStringLiteral("screenShot.png"));
        // The path is kept only after a successful save. Otherwise the mail goes without an
        // attachment, and the next click tries again.
        if (!folder.isEmpty() && m_context.screenshot.save(path, "PNG"))
            m_screenshotPath = path;
    }
    MailMessage mail;
    mail.to = m_context.supportAddress;
    mail.subject = QString::fromUtf8(kMailSubject);
    mail.body = m_context.report;
    mail.attachment = m_screenshotPath;
    const bool sent = CrashReporter::hooks().sendMail(this, mail);
    const QString text = QString::fromUtf8(sent ? kMailSentText : kMailFailedText);
    setStatus(text);
    CrashReporter::hooks().message(this, text, !sent);
}

// Asks for a file until the report is written or the user cancels; a cancel leaves the status line
// as it was.
void CrashBox::saveReport()
{
    QString start = QDir(m_context.reportFolder).filePath(m_context.reportFileName);
    for (;;) {
        const QString path = CrashReporter::hooks().askSaveFile(this, start);
        if (path.isEmpty())
            return;
        QString error;
        if (appendReportToFile(path, m_context.report, &error)) {
            setStatus(QStringLiteral("Relatório salvo em %1").arg(QDir::toNativeSeparators(path)));
            return;
        }
        CrashReporter::hooks().message(
            this,
            QStringLiteral("Não foi possível gravar o relatório em \"%1\" (%2).\nEscolha outra pasta.")
                .arg(QDir::toNativeSeparators(path), error),
            true);
        // The next dialog starts from the path that failed, so the user need not find the way back
        // from the default folder.
        start = path;
    }
}

void CrashBox::printReport()
{
    QPrinter printer;
    if (!CrashReporter::hooks().askPrinter(this, printer))
        return;
    QTextDocument document;
    document.setDefaultFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    document.setPlainText(m_context.report);
    document.print(&printer);
    setStatus(QStringLiteral("Relatório enviado para impressão."));
}

// Widens the box once to make room for the report. There is no way back to the narrow form: the
// button that leads here is hidden.
void CrashBox::viewReport()
{
    const QRect narrow = geometry();
    m_reportView->show();
    m_view->hide();
    // A box of 400 by 360 becomes 1040 by 520. Only the horizontal centre is carried over below;
    // the top edge stays where it was.
    QRect wide(narrow.topLeft(), QSize(narrow.width() + 640, qMax(narrow.height(), 520)));
    // Grow around the box's centre and stay on the screen.
    wide.moveCenter(QPoint(narrow.center().x(), wide.center().y()));
    if (const QScreen* here = screen()) {
        const QRect room = here->availableGeometry();
        // Shrinking comes before moving: a box larger than the room would give qBound a lower
        // limit above its upper one.
        wide.setSize(wide.size().boundedTo(room.size()));
        // QRect's right() is the last column inside, hence the + 1: in a room from 0 to 1919, a
        // box 1040 wide may start at 880 at most.
        wide.moveLeft(qBound(room.left(), wide.left(), room.right() - wide.width() + 1));
        wide.moveTop(qBound(room.top(), wide.top(), room.bottom() - wide.height() + 1));
    }
    setGeometry(wide);
    m_close->setFocus();
}

void CrashBox::continueApplication()
{
    // The slot is public and can be called while its button is disabled, so the condition is
    // checked again.
    if (m_context.canContinue)
        finish(Outcome::Continue);
}

void CrashBox::restartApplication()
{
    // The old program is ended before the new one starts, so the two do not overlap. If the start
    // fails the box stays open, and a later restart or close calls endTarget again, so it must
    // bear repeated calls.
    if (m_context.endTarget)
        m_context.endTarget();
    if (!CrashReporter::hooks().startDetached(m_context.program, m_context.arguments)) {
        CrashReporter::hooks().message(this, QStringLiteral("Não foi possível reiniciar o aplicativo."), true);
        return;
    }
    finish(Outcome::Restart);
    CrashReporter::hooks().exitProcess(0);
}

void CrashBox::closeApplication()
{
    if (m_context.endTarget)
        m_context.endTarget();
    // The outcome is recorded before the exit hook runs, so it can be read if that hook returns.
    // The exit code is 1 here and 0 after a restart.
    finish(Outcome::Close);
    CrashReporter::hooks().exitProcess(1);
}

void CrashBox::finish(Outcome outcome)
{
    // Set before done(), because closeEvent and reject read it: finding None there, they would
    // begin closing the application again.
    m_outcome = outcome;
    done(outcome == Outcome::Continue ? QDialog::Accepted : QDialog::Rejected);
}

void CrashBox::closeEvent(QCloseEvent* event)
{
    if (m_outcome == Outcome::None) {
        // closeApplication ends the dialog itself through finish, so this event is dropped. Once
        // an outcome is set, the event takes its normal course.
        event->ignore();
        closeApplication();
        return;
    }
    QDialog::closeEvent(event);
}

// QDialog::reject is not called: the dialog is ended by done() inside finish, and a call after an
// outcome is set does nothing.
void CrashBox::reject()
{
    // Escape and the title bar's close button both mean "Fechar Aplicativo".
    if (m_outcome == Outcome::None)
        closeApplication();
}

}  // namespace p03crash
