#include "port_messages.h"

#include "message_box.h"
#include "port_reasons.h"

namespace p03 {

namespace {

// The device as the user named it, then why.
QString deviceAndReason(const CommPortDriver& port)
{
    return CommPortDriver::devicePath(port.PortName()) + QStringLiteral(": ") + portErrorReason(port);
}

}  // namespace

QString portErrorReason(const CommPortDriver& port)
{
    return failureReason(LinkFailure::of(port), Language::Portuguese);
}

QString connectFailedDetail(const QString& program, const QString& device, const QString& reason,
                            const QList<FoundPort>& found)
{
    QString text = device + QStringLiteral(": ") + reason + QStringLiteral("\n\n");
    // The example to type: a port found other than the one that failed, by its stable name when it
    // has one (a menu entry should name the adapter, not the order it was plugged in).
#ifdef _WIN32
    QString example = QStringLiteral("COM3");
#else
    QString example = QStringLiteral("/dev/ttyUSB0");
#endif
    if (found.isEmpty()) {
#ifdef _WIN32
        text += QStringLiteral("Nenhuma porta serial foi encontrada neste computador.\n");
#else
        text += QStringLiteral("Nenhuma porta serial foi encontrada neste computador (as portas virtuais, como as "
                               "de um par socat, não aparecem: indique-as pelo caminho).\n");
#endif
    } else {
        text += QStringLiteral("Portas seriais encontradas neste computador:\n");
        bool chosen = false;
        for (const FoundPort& port : found) {
            text += QStringLiteral("  ") + port.device;
            if (!port.description.isEmpty())
                text += QStringLiteral(" (") + port.description + QStringLiteral(")");
            text += QStringLiteral("\n");
            if (!port.stableName.isEmpty())
                text += QStringLiteral("    ") + port.stableName + QStringLiteral("\n");
            if (!chosen && port.device != device && port.stableName != device) {
                example = port.stableName.isEmpty() ? port.device : port.stableName;
                chosen = true;
            }
        }
    }
    text += QStringLiteral("\nPara usar outra porta, inicie o programa num terminal, indicando-a:\n  ") + program
            + QStringLiteral(" --port ") + example;
#ifdef _WIN32
    // The Start menu's entries are shortcuts: the port goes at the end of the shortcut's target.
    text += QStringLiteral("\nPara abri-la pelo menu Iniciar, crie um atalho do programa e acrescente\n--port ")
            + example + QStringLiteral(" ao fim do seu campo Destino.");
#else
    text += QStringLiteral("\nPara abri-la pelo menu de aplicativos, crie uma entrada de menu sua\ncom --port (veja "
                           "\"A menu entry for an adapter\" no README,\nou man ")
            + program + QStringLiteral(").");
#endif
    return text;
}

void showConnectFailedBox(QWidget* parent, const CommPortDriver& port, const QString& program)
{
    MessageBoxRequest box;
    box.parent = parent;
    box.icon = QMessageBox::Critical;
    box.title = QStringLiteral("Erro");
    box.text = QStringLiteral(
        "Não foi possível conectar a porta serial.\r\nVerifique as configurações e tente novamente...");
    box.detail = connectFailedDetail(program, CommPortDriver::devicePath(port.PortName()), portErrorReason(port),
                                     foundPorts());
    showMessageBox(box);
}

QString portLostToolTip(const CommPortDriver& port)
{
    return QStringLiteral("A conexão foi perdida: ") + deviceAndReason(port);
}

}  // namespace p03
