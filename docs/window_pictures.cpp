// Takes the pictures of both windows (README, field guide), as a user would see them after one frame went
// from Pondrel to Kestavo over a virtual cable:
//   window_pictures OUTPUT_FOLDER      (docs/take_pictures.sh runs it under xvfb-run)
// Writes pondrel-<page>.png and kestavo-<page>.png for every page, both-windows.png, the two
// boxes a user meets first: pondrel-atencao.png ("Enviar" on a closed port) and kestavo-erro.png
// ("Conectar" on a missing device; kestavo-erro-detalhes.png with its details open), and the
// reader's error box for frames it cannot read (kestavo-erro-leitura.png).
#include "CommPortDriver.h"
#include "caption_fit.h"
#include "form1.h"
#include "mask_edit.h"
#include "message_box.h"
#include "pondrel_form.h"
#include "qt_translations.h"
#include "socat_pair.h"
#include "wait_for.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QCheckBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <cstdio>

namespace {

bool save(const QPixmap& picture, const QDir& folder, const QString& name)
{
    const QString path = folder.filePath(name);
    if (!picture.save(path)) {
        std::fprintf(stderr, "window_pictures: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// Every page of a window, shown by a click on its tab.
bool savePages(QWidget* window, QTabWidget* tabs, const QDir& folder, const QString& prefix)
{
    const char* const pages[] = {"comunicacao", "configuracao", "como-comprar"};
    for (int i = 0; i < tabs->count(); ++i) {
        clickTab(tabs, i);
        QTest::qWait(100);
        if (!save(window->grab(), folder, prefix + QLatin1String(pages[i]) + QLatin1String(".png")))
            return false;
    }
    clickTab(tabs, 0);
    return true;
}

// The real box that `press` opens, pictured once it is shown (with its details open, when asked
// for), then closed.
bool saveBox(const std::function<void()>& press, const QDir& folder, const QString& name, bool details = false)
{
    bool saved = false;
    QTimer closer;
    closer.setInterval(50);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        closer.stop();
        if (details) {
            for (QAbstractButton* button : box->buttons()) {
                if (box->buttonRole(button) == QMessageBox::ActionRole)
                    QTest::mouseClick(button, Qt::LeftButton);
            }
        }
        QTest::qWait(200);
        saved = save(box->grab(), folder, name);
        box->button(QMessageBox::Ok)->click();
    });
    closer.start();
    press();
    // A box that does not hold up the window is shown after press() has returned.
    waitFor([&] { return saved; });
    return saved;
}

// The two first boxes, before anything is connected.
bool pictureFirstBoxes(TFormPondrel& pondrel, TForm1& kestavo, const QDir& folder)
{
    if (!saveBox([&] { QTest::mouseClick(pondrel.BitBtn4, Qt::LeftButton); }, folder, "pondrel-atencao.png"))
        return false;
    kestavo.cpDrv->setPortName(QStringLiteral("/dev/p03-no-such-device"));
    return saveBox([&] { QTest::mouseClick(kestavo.BitBtn1, Qt::LeftButton); }, folder, "kestavo-erro.png")
           && saveBox([&] { QTest::mouseClick(kestavo.BitBtn1, Qt::LeftButton); }, folder,
                      "kestavo-erro-detalhes.png", true);
}

// Connected on both ends; 123,45 typed and sent with the checksum on.
bool connectAndSend(TFormPondrel& pondrel, TForm1& kestavo, const SocatPair& cable)
{
    pondrel.cpDrv->setPortName(cable.a());
    kestavo.cpDrv->setPortName(cable.b());
    QTest::mouseClick(kestavo.BitBtn1, Qt::LeftButton);
    QTest::mouseClick(pondrel.BitBtn1, Qt::LeftButton);
    if (!pondrel.cpDrv->IsPortOpen() || !kestavo.cpDrv->IsPortOpen()) {
        std::fprintf(stderr, "window_pictures: the windows could not connect\n");
        return false;
    }
    clickTab(pondrel.PageControl1, 1);
    QTest::mouseClick(pondrel.CheckBox4, Qt::LeftButton);
    clickTab(pondrel.PageControl1, 0);
    QTest::mouseClick(pondrel.MaskEdit1, Qt::LeftButton, {}, QPoint(4, pondrel.MaskEdit1->height() / 2));
    QTest::keyClick(pondrel.MaskEdit1, Qt::Key_Home);
    QTest::keyClicks(pondrel.MaskEdit1, QStringLiteral("12345"));
    QTest::mouseClick(pondrel.BitBtn4, Qt::LeftButton);
    if (!waitFor([&] { return !kestavo.RichEdited->toPlainText().isEmpty(); })) {
        std::fprintf(stderr, "window_pictures: Kestavo received nothing\n");
        return false;
    }
    return true;
}

// Side by side, as on a desktop.
bool pictureBoth(TFormPondrel& pondrel, TForm1& kestavo, const QDir& folder)
{
    const QPixmap left = pondrel.grab();
    const QPixmap right = kestavo.grab();
    QPixmap both(left.width() + 16 + right.width(), std::max(left.height(), right.height()));
    both.fill(QColor(0x30, 0x30, 0x30));
    QPainter painter(&both);
    painter.drawPixmap(0, 0, left);
    painter.drawPixmap(left.width() + 16, 0, right);
    painter.end();
    return save(both, folder, QStringLiteral("both-windows.png"));
}

// The reader's error box for two frames whose weight is no number, in one delivery.
bool pictureReadError(TForm1& kestavo, const QDir& folder)
{
    const std::string bad = "\x02\x2c\x31\x60" "0\x1b[2J0" "000000\r";
    const std::string bad2 = bad + "\x02\x2c\x31\x60" "lo wor" "000000\r";
    return saveBox([&] { kestavo.cpDrvReceiveData(bad2.data(), static_cast<quint32>(bad2.size())); }, folder,
                   QStringLiteral("kestavo-erro-leitura.png"));
}

}  // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    p03::installQtTranslations(app);
    if (argc != 2) {
        std::fprintf(stderr, "usage: window_pictures OUTPUT_FOLDER\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    SocatPair cable;
    if (!cable.isReady()) {
        std::fprintf(stderr, "window_pictures: no virtual cable: %s\n", qPrintable(cable.error()));
        return 1;
    }

    TFormPondrel pondrel;
    TForm1 kestavo;
    pondrel.move(0, 0);
    kestavo.move(pondrel.frameGeometry().width() + 8, 0);
    pondrel.show();
    kestavo.show();
    QTest::qWait(300);

    const bool pictured = pictureFirstBoxes(pondrel, kestavo, folder) && connectAndSend(pondrel, kestavo, cable)
                          && savePages(&pondrel, pondrel.PageControl1, folder, QStringLiteral("pondrel-"))
                          && savePages(&kestavo, kestavo.PageControl1, folder, QStringLiteral("kestavo-"))
                          && pictureBoth(pondrel, kestavo, folder) && pictureReadError(kestavo, folder);
    return pictured ? 0 : 1;
}
