// Runs one of the real windows offscreen, presses "Conectar" and prints what happened, so that a
// test can watch a connect made by another user (one without rights on the device).
//
// usage: port_fault_probe kestavo|pondrel DEVICE
// Prints one line per box the window asked for, then the state of the port and its buttons:
//   box<TAB>title<TAB>text<TAB>detail      (line breaks shown as \n)
//   state<TAB>open=0|1<TAB>conectar=0|1<TAB>desconectar=0|1
// Then, for every line read from standard input, presses "Conectar" again and prints the same.
#include "CommPortDriver.h"
#include "form1.h"
#include "message_box.h"
#include "pondrel_form.h"

#include <QApplication>
#include <QPushButton>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

namespace {

QString oneLine(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String("\\n"));
    text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    text.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return text;
}

void print(const QString& line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = QApplication::arguments();
    if (args.size() != 3 || (args[1] != "kestavo" && args[1] != "pondrel")) {
        std::fputs("usage: port_fault_probe kestavo|pondrel DEVICE\n", stderr);
        return 2;
    }

    p03::setMessageBoxFunction([](const p03::MessageBoxRequest& r) {
        print(QStringLiteral("box\t%1\t%2\t%3").arg(oneLine(r.title), oneLine(r.text), oneLine(r.detail)));
        return QMessageBox::Ok;
    });

    std::unique_ptr<QWidget> window;
    CommPortDriver* port = nullptr;
    QPushButton* conectar = nullptr;
    QPushButton* desconectar = nullptr;
    if (args[1] == "kestavo") {
        auto form = std::make_unique<TForm1>();
        port = form->cpDrv;
        conectar = form->BitBtn1;
        desconectar = form->BitBtn2;
        window = std::move(form);
    } else {
        auto form = std::make_unique<TFormPondrel>();
        port = form->cpDrv;
        conectar = form->BitBtn1;
        desconectar = form->BitBtn2;
        window = std::move(form);
    }
    port->setPortName(args[2]);
    window->show();

    const auto press = [&] {
        conectar->click();
        QCoreApplication::processEvents();
        print(QStringLiteral("state\topen=%1\tconectar=%2\tdesconectar=%3")
                  .arg(int(port->IsPortOpen()))
                  .arg(int(conectar->isEnabled()))
                  .arg(int(desconectar->isEnabled())));
    };
    press();
    std::string line;
    while (std::getline(std::cin, line))
        press();
    return 0;
}
