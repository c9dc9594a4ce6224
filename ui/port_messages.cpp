#include "port_messages.h"

#include "message_box.h"

namespace p03 {

void showConnectFailedBox(QWidget* parent, const QString& detail)
{
    MessageBoxRequest box;
    box.parent = parent;
    box.icon = QMessageBox::Critical;
    box.title = QStringLiteral("Erro");
    box.text = QStringLiteral(
        "Não foi possível conectar a porta serial.\r\nVerifique as configurações e tente novamente...");
    box.detail = detail;
    showMessageBox(box);
}

QString portLostToolTip(const QString& reason)
{
    return QStringLiteral("A conexão foi perdida: ") + reason;
}

}  // namespace p03
