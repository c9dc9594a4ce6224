// Preloaded (LD_PRELOAD) into the installed Pondrel by test_install, which cannot link the program
// it checks. Once the window is up it does what a person would to reach the crash reporter: on
// "Configuração" it ticks "Ativa" and "ChekSum" and types a blank tare, then presses "Enviar" on
// "Comunicação". The report the box copied to the clipboard is written to the file named by
// P03_PROBE_REPORT, and "Fechar Aplicativo" ends the program. What goes wrong is said on standard
// error, and the program ends with status 3.

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QFile>
#include <QLineEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "installed_pondrel_probe: %s\n", what);
    std::fflush(stderr);
    std::_Exit(3);
}

template <typename T>
T* child(QWidget* window, const char* name)
{
    auto* found = window->findChild<T*>(QString::fromLatin1(name));
    if (!found)
        fail(name);
    return found;
}

void clickTab(QTabWidget* tabs, int index)
{
    QTabBar* bar = tabs->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
    if (tabs->currentIndex() != index)
        fail("a page did not open");
}

// Runs inside the box's own event loop, which the click on "Enviar" does not leave.
void readTheBox()
{
    QWidget* box = QApplication::activeModalWidget();
    if (!box || box->objectName() != QStringLiteral("CrashBox")) {
        QTimer::singleShot(20, readTheBox);
        return;
    }
    QFile out(qEnvironmentVariable("P03_PROBE_REPORT"));
    if (!out.open(QIODevice::WriteOnly) || out.write(QGuiApplication::clipboard()->text().toUtf8()) < 0)
        fail("the report could not be written");
    out.close();
    QTest::mouseClick(child<QAbstractButton>(box, "BtnFechar"), Qt::LeftButton);
    fail("\"Fechar Aplicativo\" did not end the program");
}

void drive()
{
    QWidget* window = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->isVisible() && top->findChild<QAbstractButton*>(QStringLiteral("BitBtn4")))
            window = top;
    }
    if (!window) {
        QTimer::singleShot(20, drive);
        return;
    }
    auto* pages = child<QTabWidget>(window, "PageControl1");
    clickTab(pages, 1);
    QTest::mouseClick(child<QAbstractButton>(window, "CheckBox2"), Qt::LeftButton);  // "Ativa"
    QTest::mouseClick(child<QAbstractButton>(window, "CheckBox4"), Qt::LeftButton);  // "ChekSum"
    auto* tare = child<QLineEdit>(window, "MaskEdit2");
    QTest::mouseClick(tare, Qt::LeftButton, {}, QPoint(2, tare->height() / 2));
    QTest::keyClicks(tare, QStringLiteral("      "));
    if (tare->displayText() != QStringLiteral("      "))
        fail("the tare did not take the blanks");
    clickTab(pages, 0);
    QTimer::singleShot(0, readTheBox);
    QTest::mouseClick(child<QAbstractButton>(window, "BitBtn4"), Qt::LeftButton);  // "Enviar"
    fail("\"Enviar\" did not open the crash box");
}

void start()
{
    QTimer::singleShot(0, drive);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(start)
