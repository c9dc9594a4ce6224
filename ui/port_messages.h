#pragma once

#include <QString>

class QWidget;

namespace p03 {

// The "Erro" box both windows show when "Conectar" fails: the fixed two-line text, and the device
// with the reason in the details pane for a user who wants to know more.
void showConnectFailedBox(QWidget* parent, const QString& detail);

// What "Conectar" says when pointed at after the device went away while open.
QString portLostToolTip(const QString& reason);

}  // namespace p03
