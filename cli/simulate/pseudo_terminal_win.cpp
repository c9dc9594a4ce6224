#include "pseudo_terminal.h"

// Windows has no pseudo-terminals that a program opens as a serial port.
PseudoTerminal::~PseudoTerminal() = default;

bool PseudoTerminal::open(const QString&, const p03::LineSettings&, QString& error)
{
    error = QStringLiteral("pseudo-terminals are not available on this system: use --tcp or --port");
    return false;
}

void PseudoTerminal::close() {}

bool PseudoTerminal::isPeerPresent() const
{
    return false;
}
