// Writes the monitor's menu icons, drawn by the same code as its window icon:
//   p03_monitor_icons FOLDER ID      (FOLDER/SIZExSIZE/apps/ID.png for every size of the menus)
#include "monitor_icon.h"

#include <QDir>
#include <QGuiApplication>

#include <cstdio>

int main(int argc, char* argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: p03_monitor_icons FOLDER ID\n");
        return 2;
    }
    for (int size : {16, 24, 32, 48, 64, 128, 256}) {
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(QString::fromLocal8Bit(argv[1])).arg(size);
        const QString path = QStringLiteral("%1/%2.png").arg(dir, QString::fromLocal8Bit(argv[2]));
        if (!QDir().mkpath(dir) || !monitor::monitorIconImage(size).save(path)) {
            std::fprintf(stderr, "p03_monitor_icons: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
