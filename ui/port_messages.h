#pragma once

#include "CommPortDriver.h"

#include <QString>

class QWidget;

namespace p03 {

// Why the port failed, in the windows' words, chosen from the component's error kind.
QString portErrorReason(CommPortDriver::PortError error);

// The "Erro" box both windows show when "Conectar" fails: the fixed two-line text, and the device
// with the reason in the details pane for a user who wants to know more.
void showConnectFailedBox(QWidget* parent, const CommPortDriver& port);

// What "Conectar" says when pointed at after the device went away while open.
QString portLostToolTip(const CommPortDriver& port);

}  // namespace p03
