#pragma once

// The crash reporter of Pondrel.
//
//   int main(int argc, char** argv) {
//       p03crash::CrashApplication app(argc, argv);
//       p03crash::CrashReporter::install(p03crash::CrashSettings{});   // before any window
//       MainWindow w; w.show();
//       return app.exec();
//   }
//
// Exceptions escaping an event handler end that handler and open the crash box; the program goes on
// when the user picks "Continuar Aplicativo". A watchdog thread raises a freeze box, shown by a helper
// process (the same executable started with a hidden option) because the frozen GUI thread cannot.

#include "crash_box.h"
#include "crash_platform.h"

#include <QApplication>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>

class QPrinter;
class QWidget;

namespace p03crash {

struct CrashSettings {
    bool freezeDetection = true;
    int freezeLimitMs = 60000;
    // Where "Enviar Relatório de Erros" sends reports. An invented address on a reserved domain.
    QString supportAddress = QStringLiteral("suporte@pondrel.example");
    QString reportFileName = QStringLiteral("relatorio_de_erro.txt");
};

// Everything the crash box does to the outside world, so tests can watch it without blocking; only
// the files the user asks for (the saved report, the mailed screenshot) are written directly.
struct CrashHooks {
    // Shows the box and returns when it is done (default: QDialog::exec).
    std::function<void(CrashBox&)> execBox;
    // Asks where to save; returns an empty string on cancel. `startPath` is folder + proposed name.
    std::function<QString(QWidget* parent, const QString& startPath)> askSaveFile;
    // Lets the user pick a printer; false on cancel (default: QPrintDialog).
    std::function<bool(QWidget* parent, QPrinter& printer)> askPrinter;
    // Hands a mail to the desktop's mail client; false when it could not (default: xdg-email).
    std::function<bool(QWidget* parent, const MailMessage& mail)> sendMail;
    // A small information or warning box over the crash box.
    std::function<void(QWidget* parent, const QString& text, bool warning)> message;
    // Starts a program detached (restart); false when it could not be started.
    std::function<bool(const QString& program, const QStringList& arguments)> startDetached;
    // Ends this process at once with the given status (close, restart).
    std::function<void(int status)> exitProcess;
};

class CrashReporter {
public:
    // Call once, after the application object and before the first window. In a helper process
    // started to show a freeze box, this shows that box and never returns.
    static void install(const CrashSettings& settings = {});

    // Reports an exception that escaped a handler. On the GUI thread the box is shown before this
    // returns; "Continuar Aplicativo" returns, the other buttons may end the process.
    static void report(std::exception_ptr error);

    static CrashHooks& hooks();
    static void resetHooks();
};

// A QApplication whose notify hands everything escaping an event handler to the reporter.
class CrashApplication : public QApplication {
public:
    CrashApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace p03crash
