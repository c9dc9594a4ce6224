// Writes pictures of Pondrel's three pages for the documentation:
//   pondrel_screenshots OUTPUT_FOLDER [DEVICE]      (run under xvfb-run for real X rendering)
// The communication page is shown after one press of "Enviar" on DEVICE (one end of a socat pair),
// or with the port closed and the warning box left out when no device is given.
#include "CommPortDriver.h"
#include "message_box.h"
#include "pondrel_form.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTabWidget>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    if (argc != 2 && argc != 3)
        return 2;
    const QDir out(QString::fromLocal8Bit(argv[1]));
    p03::setMessageBoxFunction([](const p03::MessageBoxRequest&) { return QMessageBox::Ok; });

    TFormPondrel window;
    window.show();
    QApplication::processEvents();
    if (argc == 3) {
        window.cpDrv->setPortName(QString::fromLocal8Bit(argv[2]));
        window.BitBtn1Click();
    }
    window.BitBtn4Click();
    const char* const names[] = {"pondrel-comunicacao.png", "pondrel-configuracao.png", "pondrel-como-comprar.png"};
    for (int page = 0; page < 3; ++page) {
        window.PageControl1->setCurrentIndex(page);
        QApplication::processEvents();
        if (!window.grab().save(out.filePath(QString::fromLatin1(names[page]))))
            return 1;
    }
    return 0;
}
