/*
 * Starts the reader: arguments, display check, application object, window and event loop, in that
 * order, with the first two able to end the program early.
 */
#include "CommPortDriver.h"
#include "form1.h"
#include "program_arguments.h"
#include "p03_version.h"
#include "qt_translations.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication::setApplicationName(QStringLiteral("Kestavo"));
    QApplication::setApplicationVersion(QStringLiteral(P03_VERSION));
    // Before the application object: help, the version and a bad argument need no display.
    const p03::ProgramArguments args = p03::parseProgramArguments(
        QStringLiteral("Kestavo"),
        QStringLiteral("Kestavo: reads P03 scale frames from a serial port and shows them raw and decoded."),
        p03::argumentList(argc, argv));
    if (args.exitCode >= 0)
        return args.exitCode;
    if (!p03::requireDisplay(QStringLiteral("Kestavo"), p03::argumentList(argc, argv)))
        return 1;

    QApplication app(argc, argv);
    // Installed before the form, so that texts looked up while it is built are already translated.
    p03::installQtTranslations(app);
    // Declared after app and so destroyed before it, as widgets must be.
    TForm1 Form1;
    Form1.cpDrv->setPortName(args.port);
    Form1.show();
    return app.exec();
}
