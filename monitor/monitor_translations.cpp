/*
 * Loads the monitor's own translation and Qt's for a locale and installs both in the application.
 * The two translators and the language live in function-local statics, because the application
 * keeps bare pointers to installed translators and they have to outlive the call. An application
 * object must exist first.
 */
#include "monitor_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

// Outside any namespace: the macro declares the resource's function.
static void initTranslationResources()
{
    Q_INIT_RESOURCE(p03_monitor_translations);
}

namespace monitor {

namespace {

std::unique_ptr<QTranslator>& ownTranslator()
{
    static std::unique_ptr<QTranslator> translator;
    return translator;
}

p03::Language& languageInstalled()
{
    static p03::Language language = p03::Language::English;
    return language;
}

std::unique_ptr<QTranslator>& qtTranslator()
{
    static std::unique_ptr<QTranslator> translator;
    return translator;
}

}  // namespace

bool installTranslations(const QLocale& locale)
{
    // The translations are compiled into the library; a static library's resources are registered
    // only when something calls for them.
    initTranslationResources();
    // Both go before anything is loaded, so no text of the former language stays when the new one
    // has no file.
    for (auto* slot : {&ownTranslator(), &qtTranslator()}) {
        if (*slot) {
            QCoreApplication::removeTranslator(slot->get());
            slot->reset();
        }
    }
    auto own = std::make_unique<QTranslator>();
    const bool found = own->load(locale, QStringLiteral("p03-monitor"), QStringLiteral("_"), QStringLiteral(":/i18n"));
    // Set before the translator is installed: installing sends a LanguageChange, and texts remade
    // on it ask textLanguage().
    languageInstalled() = found && own->language().startsWith(QLatin1String("pt")) ? p03::Language::Portuguese
                                                                                   : p03::Language::English;
    if (found) {
        QCoreApplication::installTranslator(own.get());
        ownTranslator() = std::move(own);
    }
    auto qt = std::make_unique<QTranslator>();
    // Without Qt's file the result is the same: it tells of the monitor's own texts alone.
    if (qt->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(qt.get());
        qtTranslator() = std::move(qt);
    }
    return found;
}

p03::Language textLanguage()
{
    return languageInstalled();
}

}  // namespace monitor
