// A small window to try the crash reporter: one button throws from its click handler, the other
// blocks the GUI thread. Options (all optional):
//   --freeze-limit MS   the watchdog's limit (default 60000)
//   --freeze-for MS     how long "freeze" blocks (default: twice the limit)
//   --freeze-after MS   freeze by itself this long after start
//   --throw-after MS    throw by itself this long after start
//   --throw-in-thread   throw from a worker thread, where nothing catches it
//   --quit-after MS     end by itself this long after start
// For the tests, two environment variables act in the box process that a freeze or a failure on a
// worker thread starts: CRASH_DEMO_BOX_LOG names a file where it writes what its box shows (as JSON),
// CRASH_DEMO_BOX_PRESS the object name of a button it then presses instead of waiting for a user.

#include "crash_box.h"
#include "crash_reporter.h"
#include "p03_version.h"

#include <QDir>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QSaveFile>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

int optionValue(const QStringList& args, const QString& name, int fallback)
{
    const qsizetype at = args.indexOf(name);
    bool ok = false;
    const int value = at >= 0 ? args.value(at + 1).toInt(&ok) : 0;
    return ok ? value : fallback;
}

[[gnu::noinline]] void convertWeightText(const QString& text)
{
    bool ok = false;
    text.toInt(&ok);
    if (!ok)
        throw std::invalid_argument("'" + text.toStdString() + "' is not a valid integer value");
}

[[gnu::noinline]] void blockGuiThread(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void watchBoxForTests()
{
    const QString log = qEnvironmentVariable("CRASH_DEMO_BOX_LOG");
    if (log.isEmpty())
        return;
    p03crash::CrashReporter::hooks().execBox = [log](p03crash::CrashBox& box) {
        QJsonObject seen;
        seen[QStringLiteral("pid")] = QCoreApplication::applicationPid();
        seen[QStringLiteral("report")] = box.report();
        seen[QStringLiteral("text")] = box.findChild<QLabel*>(QStringLiteral("CrashText"))->text();
        seen[QStringLiteral("canContinue")] = box.continueButton()->isEnabled();
        seen[QStringLiteral("program")] = box.context().program;
        seen[QStringLiteral("arguments")] = QJsonArray::fromStringList(box.context().arguments);
        seen[QStringLiteral("screenshot")] = !box.screenshot().isNull();
        seen[QStringLiteral("tempEntries")] = QJsonArray::fromStringList(
            QDir::temp().entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
        QSaveFile out(log);
        if (out.open(QIODevice::WriteOnly)) {
            out.write(QJsonDocument(seen).toJson());
            out.commit();
        }
        const QString press = qEnvironmentVariable("CRASH_DEMO_BOX_PRESS");
        if (auto* button = box.findChild<QPushButton*>(press); button && !press.isEmpty())
            button->click();
        else
            box.exec();
    };
}

}  // namespace

int main(int argc, char** argv)
{
    p03crash::CrashApplication app(argc, argv);
    app.setApplicationVersion(QStringLiteral(P03_VERSION));
    const QStringList args = app.arguments();
    watchBoxForTests();
    p03crash::CrashSettings settings;
    settings.freezeLimitMs = optionValue(args, QStringLiteral("--freeze-limit"), settings.freezeLimitMs);
    p03crash::CrashReporter::install(settings);

    const int freezeFor = optionValue(args, QStringLiteral("--freeze-for"), 2 * settings.freezeLimitMs);

    QWidget window;
    window.setWindowTitle(QStringLiteral("crash_demo"));
    auto* label = new QLabel(QStringLiteral("Cliques: 0"));
    auto* throwButton = new QPushButton(QStringLiteral("throw"));
    auto* freezeButton = new QPushButton(QStringLiteral("freeze"));
    auto* countButton = new QPushButton(QStringLiteral("contar"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(throwButton);
    buttons->addWidget(freezeButton);
    buttons->addWidget(countButton);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(label);
    layout->addLayout(buttons);

    int clicks = 0;
    QObject::connect(countButton, &QPushButton::clicked, [&] { label->setText(QStringLiteral("Cliques: %1").arg(++clicks)); });
    QObject::connect(throwButton, &QPushButton::clicked, [] { convertWeightText(QStringLiteral("12a")); });
    QObject::connect(freezeButton, &QPushButton::clicked, [freezeFor] { blockGuiThread(freezeFor); });

    const int freezeAfter = optionValue(args, QStringLiteral("--freeze-after"), -1);
    if (freezeAfter >= 0)
        QTimer::singleShot(freezeAfter, freezeButton, &QPushButton::click);
    const int throwAfter = optionValue(args, QStringLiteral("--throw-after"), -1);
    if (throwAfter >= 0)
        QTimer::singleShot(throwAfter, throwButton, &QPushButton::click);
    const int quitAfter = optionValue(args, QStringLiteral("--quit-after"), -1);
    if (quitAfter >= 0)
        QTimer::singleShot(quitAfter, &app, &QCoreApplication::quit);

    std::thread worker;
    if (args.contains(QStringLiteral("--throw-in-thread")))
        worker = std::thread([] { convertWeightText(QStringLiteral("x1")); });

    window.resize(320, 120);
    window.show();
    const int status = app.exec();
    if (worker.joinable())
        worker.join();
    return status;
}
