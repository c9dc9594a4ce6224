#pragma once

class QCoreApplication;

namespace p03 {

// The programs speak Brazilian Portuguese whatever the user's language, so Qt's own texts (the
// details button of a message box, the context menus of text fields) should too. Loads Qt's
// Brazilian Portuguese translation when the system has it; without it Qt's texts stay English.
bool installQtTranslations(QCoreApplication& app);

}  // namespace p03
