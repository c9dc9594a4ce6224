// The crash reporter on its portable platform file, where it does less than on Linux: the stack of
// the failing thread as it is where the exception was caught, no other thread's, no freeze watch, no
// helper process, and a mail handed to the desktop as a mailto address. Built with test_crash.cpp,
// whose tests that hold everywhere run against it too.

#include "crash_box.h"
#include "crash_reporter.h"
#include "p03_decoder.h"
#include "url_recorder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

using p03crash::CrashBox;
using p03crash::CrashReporter;

namespace {

// The box's contact with the world replaced for one test: nothing shown, nothing ended.
struct QuietHooks {
    QuietHooks()
    {
        CrashReporter::resetHooks();
        CrashReporter::hooks().message = [this](QWidget*, const QString& text, bool) { messages << text; };
        CrashReporter::hooks().exitProcess = [this](int status) { exits << status; };
    }
    ~QuietHooks() { CrashReporter::resetHooks(); }
    QStringList messages;
    QList<int> exits;
};

}  // namespace

TEST(CrashPortable, AReportHoldsTheStackWhereTheExceptionWasCaught)
{
    QuietHooks hooks;
    QString report;
    CrashReporter::hooks().execBox = [&](CrashBox& box) { report = box.report(); };
    QPushButton button(QStringLiteral("Enviar"));
    QObject::connect(&button, &QPushButton::clicked, [] { p03::toInteger("12a"); });
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
    QTest::mouseClick(&button, Qt::LeftButton);

    ASSERT_FALSE(report.isEmpty());
    EXPECT_TRUE(report.contains("Exceção: p03::ConvertError\n")) << report.toStdString();
    EXPECT_TRUE(report.contains("Mensagem: '12a' is not a valid integer value\n"));
    // No throw is recorded: the failing thread's stack is the one that caught it, which holds the
    // handler's callers, and the report says which it is.
    EXPECT_TRUE(report.contains("(onde a exceção foi capturada):\n")) << report.toStdString();
    EXPECT_TRUE(report.contains("CrashApplication::notify")) << report.toStdString();
    EXPECT_FALSE(report.contains("pilha não disponível"));
    // What the system does not tell is said, not made up.
    EXPECT_TRUE(report.contains("Tempo ligado do sistema: (desconhecido)\n")) << report.toStdString();
    EXPECT_TRUE(hooks.exits.isEmpty());
}

TEST(CrashPortable, AFreezeAndAFailureOffTheGuiThreadOpenNoBoxAndAreSaidOnStandardError)
{
    QTemporaryDir temp;
    ASSERT_TRUE(temp.isValid());
    const QString boxLog = temp.filePath(QStringLiteral("box.json"));
    struct Case {
        const char* name;
        QStringList arguments;
        bool crashes;
        const char* said;  // on standard error; nullptr: nothing
    };
    const Case cases[] = {
        // The GUI thread blocked for three times the limit, then the program ends by itself.
        {"freeze", {"--freeze-limit", "1000", "--freeze-after", "200", "--freeze-for", "3000", "--quit-after", "3300"},
         false, nullptr},
        {"exception escaping a worker thread", {"--throw-in-thread"}, true, "'x1' is not a valid integer value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QProcess demo;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("TMPDIR"), temp.path());
        env.insert(QStringLiteral("CRASH_DEMO_BOX_LOG"), boxLog);
        demo.setProcessEnvironment(env);
        demo.start(QStringLiteral(CRASH_DEMO_EXE), c.arguments);
        ASSERT_TRUE(demo.waitForFinished(30000));
        const QString err = QString::fromUtf8(demo.readAllStandardError());
        EXPECT_EQ(demo.exitStatus() == QProcess::CrashExit, c.crashes) << err.toStdString();
        if (!c.crashes) {
            EXPECT_EQ(demo.exitCode(), 0);
        }
        EXPECT_FALSE(err.contains(QStringLiteral("não responde"))) << err.toStdString();
        if (c.said) {
            EXPECT_TRUE(err.contains(QString::fromUtf8(c.said))) << err.toStdString();
        }
        EXPECT_FALSE(QFileInfo::exists(boxLog)) << "a box was shown";
    }
}

TEST(CrashPortable, AMailGoesToTheDesktopAsAMailtoAddressNamingThePicture)
{
    QuietHooks hooks;
    UrlRecorder desktop({QStringLiteral("mailto")});
    CrashBox::Context context;
    context.report = QStringLiteral("relatório com \"aspas\", & = + %20 # ?\ne uma segunda linha\n");
    context.supportAddress = QStringLiteral("suporte@pondrel.example");
    context.screenshot = QImage(8, 8, QImage::Format_RGB32);
    context.screenshot.fill(Qt::red);
    CrashBox box(context);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    QTest::mouseClick(box.sendButton(), Qt::LeftButton);

    ASSERT_EQ(desktop.urls.size(), 1);
    const QUrl url = desktop.urls[0];
    EXPECT_EQ(url.scheme(), QStringLiteral("mailto"));
    EXPECT_EQ(url.path(), QStringLiteral("suporte@pondrel.example"));
    const QUrlQuery query(url);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded), QStringLiteral("Relatório de Erros"));
    // The address carries no attachment: the body names the picture, written as for any mail.
    ASSERT_FALSE(box.screenshotPath().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(box.screenshotPath()));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded),
              context.report + QStringLiteral("\nImagem da tela para anexar: ") + box.screenshotPath() + QLatin1Char('\n'));
    EXPECT_EQ(box.statusText(), QStringLiteral("O e-mail foi enviado com sucesso"));
    EXPECT_EQ(hooks.messages, QStringList{QStringLiteral("O e-mail foi enviado com sucesso")});
    EXPECT_TRUE(hooks.exits.isEmpty());
}
