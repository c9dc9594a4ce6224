#include "CommPortDriver.h"
#include "form1.h"
#include "headless_options.h"
#include "kestavo_args.h"
#include "p03_version.h"
#include "qt_translations.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    // Help and the version answer without a display, where a QApplication would abort.
    if (p03::asksForHelpOrVersion(argc, argv)) {
        QCoreApplication core(argc, argv);
        const KestavoArguments args = parseKestavoArguments(QCoreApplication::arguments());
        if (args.exitCode >= 0)
            return args.exitCode;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kestavo"));
    QApplication::setApplicationVersion(QStringLiteral(P03_VERSION));
    const KestavoArguments args = parseKestavoArguments(QApplication::arguments());
    if (args.exitCode >= 0)
        return args.exitCode;

    p03::installQtTranslations(app);
    TForm1 Form1;
    Form1.cpDrv->setPortName(args.port);
    Form1.show();
    return app.exec();
}
