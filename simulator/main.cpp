#include "CommPortDriver.h"
#include "crash_reporter.h"
#include "program_arguments.h"
#include "p03_version.h"
#include "pondrel_form.h"
#include "qt_translations.h"

int main(int argc, char* argv[])
{
    QApplication::setApplicationName(QStringLiteral("Pondrel"));
    QApplication::setApplicationVersion(QStringLiteral(P03_VERSION));
    // Before the application object: help, the version and a bad argument need no display. The
    // crash reporter's helper process is this program with an option of the reporter's own.
    const p03::ProgramArguments args = p03::parseProgramArguments(
        QStringLiteral("Pondrel"),
        QStringLiteral("Pondrel: simulates a scale speaking P03. Each press of \"Enviar\" writes one frame\n"
                       "(STX, SWA, SWB, SWC, six weight digits, six tare digits, CR, optional checksum)\n"
                       "to the serial port."),
        p03::argumentList(argc, argv), {QStringLiteral("p03-crash-box")});
    if (args.exitCode >= 0)
        return args.exitCode;
    if (!p03::requireDisplay(QStringLiteral("Pondrel"), p03::argumentList(argc, argv)))
        return 1;

    p03crash::CrashApplication app(argc, argv);
    // The reporter's helper process is served here and never returns.
    p03crash::CrashReporter::install(p03crash::CrashSettings{});
    p03::installQtTranslations(app);
    TFormPondrel Form1;
    Form1.cpDrv->setPortName(args.port);
    Form1.show();
    return app.exec();
}
