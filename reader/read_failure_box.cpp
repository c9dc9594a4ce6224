/*
 * Moves between three states held in m_box and m_quiet: idle, box open, and quiet after a close.
 * report() opens, updates or counts depending on the state, and the end of the quiet moment either
 * opens a box for what was counted or returns to idle.
 */
#include "read_failure_box.h"

#include "message_box.h"

#include <QGuiApplication>
#include <QMessageBox>

QString withFullStop(const QString& message)
{
    // A final letter or "?" (63) gains a stop; "." (46) and "!" (33) do not.
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + QLatin1Char('.');
    return message;
}

ReadFailureBox::ReadFailureBox(QWidget* window, std::chrono::milliseconds quiet)
    : QObject(window)
    , m_window(window)
{
    m_quiet.setSingleShot(true);
    m_quiet.setInterval(quiet);
    connect(&m_quiet, &QTimer::timeout, this, &ReadFailureBox::quietEnded);
}

ReadFailureBox::~ReadFailureBox()
{
    dismiss();
}

QString ReadFailureBox::text(const QString& latest, int more)
{
    QString shown = withFullStop(latest);
    if (more == 1)
        shown += QString::fromUtf8("\n\nMais 1 texto recebido não pôde ser lido.");
    else if (more > 1)
        shown += QString::fromUtf8("\n\nMais %1 textos recebidos não puderam ser lidos.").arg(more);
    return shown;
}

void ReadFailureBox::report(const QString& message, int count)
{
    if (count <= 0)
        return;
    m_latest = message;
    if (m_box) {
        m_more += count;
        p03::setMessageBoxText(*m_box, text(m_latest, m_more));
    } else if (m_quiet.isActive()) {
        m_waiting += count;
    } else {
        // The latest failure is shown itself, so a count of 3 gives 2 more.
        m_more = count - 1;
        open();
    }
}

void ReadFailureBox::open()
{
    p03::MessageBoxRequest request;
    request.parent = m_window;
    request.icon = QMessageBox::Critical;
    request.title = QGuiApplication::applicationDisplayName();
    request.text = text(m_latest, m_more);
    // Released because WA_DeleteOnClose makes the box delete itself.
    m_box = p03::makeMessageBox(request).release();
    m_box->setWindowModality(Qt::ApplicationModal);
    m_box->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_box, &QDialog::finished, this, &ReadFailureBox::boxClosed);
    m_box->show();
}

void ReadFailureBox::boxClosed()
{
    // Cleared at once, since the closed box may not be deleted yet and report() must not update
    // it.
    m_box = nullptr;
    m_more = 0;
    m_waiting = 0;
    m_quiet.start();
}

void ReadFailureBox::quietEnded()
{
    if (m_waiting == 0)
        return;
    const int more = m_waiting - 1;
    // Reset before the question, so a refusal drops the waiting failures.
    m_waiting = 0;
    if (m_stillWanted && !m_stillWanted())
        return;
    m_more = more;
    open();
}

void ReadFailureBox::dismiss()
{
    m_quiet.stop();
    m_waiting = 0;
    if (m_box) {
        QMessageBox* box = m_box;
        m_box = nullptr;
        // Without this, closing the box would run boxClosed() and start the quiet timer again.
        disconnect(box, nullptr, this, nullptr);
        box->close();
    }
}
