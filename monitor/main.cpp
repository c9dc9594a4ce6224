/*
 * Reads the command line under a short-lived core application, then builds the graphical one and
 * runs the window until the user closes it. Names and version are set before both, since they are
 * static and outlive either object.
 */
#include "monitor_arguments.h"
#include "monitor_translations.h"
#include "monitor_window.h"
#include "p03_version.h"
#include "program_arguments.h"

#include <QApplication>

#include <optional>

int main(int argc, char* argv[])
{
    QApplication::setApplicationName(QStringLiteral("p03-monitor"));
    QApplication::setOrganizationName(QStringLiteral("p03tools"));
    QApplication::setApplicationVersion(QStringLiteral(P03_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("org.example.p03tools.p03-monitor"));
    const QStringList arguments = p03::argumentList(argc, argv);
    monitor::MonitorArguments args;
    {
        // Help, the version and a bad argument need no display, and are said in the user's language.
        QCoreApplication early(argc, argv);
        monitor::installTranslations();
        args = monitor::parseMonitorArguments(arguments);
    }
    if (args.exitCode >= 0)
        return args.exitCode;
    if (!p03::requireDisplay(QStringLiteral("p03-monitor"), arguments))
        return 1;

    QApplication app(argc, argv);
    // Translators belong to the application object they were installed on, and the early one is
    // gone, so they go in again for this one.
    monitor::installTranslations();
    // Translated only once the translations are in.
    QApplication::setApplicationDisplayName(QApplication::translate("MonitorWindow", "P03 Monitor"));
    monitor::MonitorWindow window;
    // The window's constructor has restored the last port; this overrides it.
    if (!args.port.isEmpty())
        window.setPort(args.port);
    window.show();
    return app.exec();
}
