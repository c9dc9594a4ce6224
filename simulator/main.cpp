#include "CommPortDriver.h"
#include "crash_reporter.h"
#include "pondrel_args.h"
#include "pondrel_form.h"
#include "qt_translations.h"

int main(int argc, char* argv[])
{
    p03crash::CrashApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pondrel"));
    QApplication::setApplicationVersion(QStringLiteral("1.0"));
    // First of all: the reporter's helper process is this program started with an option of the
    // reporter's own, which install() recognises and serves without returning.
    p03crash::CrashReporter::install(p03crash::CrashSettings{});
    const PondrelArguments args = parsePondrelArguments(QApplication::arguments());
    if (args.exitCode >= 0)
        return args.exitCode;

    p03::installQtTranslations(app);
    TFormPondrel Form1;
    Form1.cpDrv->setPortName(args.port);
    Form1.show();
    return app.exec();
}
