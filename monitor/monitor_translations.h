#pragma once

#include "port_reasons.h"

#include <QLocale>

namespace monitor {

// Installs the monitor's texts in the language of `locale` (English and Brazilian Portuguese are
// in the program; any other language gets English), and Qt's own texts in the same language when
// the system has them. Installing again replaces what was installed before. Returns whether the
// monitor's own translation was found.
bool installTranslations(const QLocale& locale = QLocale::system());

// The language of the texts installed, for the words the monitor shares with the other programs
// (port_reasons.h): English until a Portuguese translation is installed.
p03::Language textLanguage();

}  // namespace monitor
