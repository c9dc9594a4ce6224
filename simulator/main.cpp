#include "CommPortDriver.h"
#include "crash_reporter.h"
#include "headless_options.h"
#include "p03_version.h"
#include "pondrel_args.h"
#include "pondrel_form.h"
#include "qt_translations.h"

int main(int argc, char* argv[])
{
    // Help and the version answer without a display, where a QApplication would abort.
    if (p03::asksForHelpOrVersion(argc, argv)) {
        QCoreApplication core(argc, argv);
        const PondrelArguments args = parsePondrelArguments(QCoreApplication::arguments());
        if (args.exitCode >= 0)
            return args.exitCode;
    }
    p03crash::CrashApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pondrel"));
    QApplication::setApplicationVersion(QStringLiteral(P03_VERSION));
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
