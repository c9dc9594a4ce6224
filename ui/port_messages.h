#pragma once

#include "CommPortDriver.h"
#include "port_list.h"

#include <QList>
#include <QString>

class QWidget;

namespace p03 {

// Why the port failed, in the windows' words (port_reasons.h): the plain Portuguese of its kind.
QString portErrorReason(const CommPortDriver& port);

// The details of the "Erro" box: the device and why, then the ports found and how to start the
// program with one of them. Started from the applications menu, the program opens its default
// port; its user cannot type --port there.
QString connectFailedDetail(const QString& program, const QString& device, const QString& reason,
                            const QList<FoundPort>& found);

// The "Erro" box both windows show when "Conectar" fails: the fixed two-line text, and in the
// details pane the device with the reason and the ports to use instead.
void showConnectFailedBox(QWidget* parent, const CommPortDriver& port, const QString& program);

// What "Conectar" says when pointed at after the device went away while open.
QString portLostToolTip(const CommPortDriver& port);

}  // namespace p03
