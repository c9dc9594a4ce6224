#include "CommPortDriver.h"
#include "form1.h"
#include "kestavo_args.h"
#include "qt_translations.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kestavo"));
    QApplication::setApplicationVersion(QStringLiteral("1.0"));
    const KestavoArguments args = parseKestavoArguments(QApplication::arguments());
    if (args.exitCode >= 0)
        return args.exitCode;

    p03::installQtTranslations(app);
    TForm1 Form1;
    Form1.cpDrv->setPortName(args.port);
    Form1.show();
    return app.exec();
}
