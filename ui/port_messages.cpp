/*
 * Turns the error a port holds into the Portuguese texts the windows show. The box for a failed
 * connect and the tip for a lost device share one helper, so both word the same error alike. The
 * error is read at the moment of the call, so call these while the port still holds the one to
 * report.
 */
#include "port_messages.h"

#include "message_box.h"

namespace p03 {

namespace {

// The device as the user named it, then why.
QString deviceAndReason(const CommPortDriver& port)
{
    // Gives, for example, "/tmp/A: dispositivo não encontrado".
    return CommPortDriver::devicePath(port.PortName()) + QStringLiteral(": ") + portErrorReason(port.error());
}

}  // namespace

QString portErrorReason(CommPortDriver::PortError error)
{
    // There is no default label, so a compiler's switch warning can point out a new error kind
    // without a text; the return after the switch covers values outside the enumeration.
    switch (error) {
    case CommPortDriver::NoError:
        return QStringLiteral("nenhum erro");
    case CommPortDriver::DeviceNotFoundError:
        return QStringLiteral("dispositivo não encontrado");
    case CommPortDriver::PermissionError:
        return QStringLiteral("permissão negada (o usuário precisa fazer parte do grupo 'dialout')");
    case CommPortDriver::DeviceBusyError:
        return QStringLiteral("dispositivo ocupado (outro programa está com a porta aberta)");
    case CommPortDriver::NotSerialDeviceError:
        return QStringLiteral("não é um dispositivo serial");
    case CommPortDriver::OpenError:
        return QStringLiteral("não foi possível abrir o dispositivo");
    case CommPortDriver::NotOpenError:
        return QStringLiteral("a porta não está aberta");
    case CommPortDriver::WriteTimeoutError:
        return QStringLiteral("o dispositivo não aceitou os dados dentro do tempo de envio");
    case CommPortDriver::WriteError:
        return QStringLiteral("o dispositivo recusou os dados");
    case CommPortDriver::DeviceLostError:
        return QStringLiteral("o dispositivo foi desconectado; a porta foi fechada");
    }
    return QStringLiteral("erro desconhecido");
}

void showConnectFailedBox(QWidget* parent, const CommPortDriver& port)
{
    MessageBoxRequest box;
    box.parent = parent;
    box.icon = QMessageBox::Critical;
    box.title = QStringLiteral("Erro");
    box.text = QStringLiteral(
        "Não foi possível conectar a porta serial.\r\nVerifique as configurações e tente novamente...");
    // The reason goes into the details alone, which leaves the main text the same for every kind
    // of error.
    box.detail = deviceAndReason(port);
    showMessageBox(box);
}

QString portLostToolTip(const CommPortDriver& port)
{
    return QStringLiteral("A conexão foi perdida: ") + deviceAndReason(port);
}

}  // namespace p03
