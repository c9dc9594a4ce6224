// The crash reporter: report file rule, the box and its buttons, exceptions escaping handlers, and a
// frozen GUI thread seen from a real process.

#include "crash_box.h"
#include "crash_platform.h"
#include "crash_report.h"
#include "crash_trace.h"
#include "crash_reporter.h"
#include "p03_decoder.h"
#include "wait_for.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <functional>
#include <latch>
#include <mutex>
#include <thread>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& list, std::ostream* out)
{
    *out << '[' << list.join(QStringLiteral("|")).toStdString() << ']';
}
QT_END_NAMESPACE

using p03crash::CrashBox;
using p03crash::CrashReporter;

namespace {

const QByteArray kHeader = QByteArray(p03crash::kReportHeader);

// A report of exactly `size` bytes (without the empty line that follows it in the file).
QByteArray sizedReport(int id, int size)
{
    QByteArray report = kHeader + "\nrelatorio " + QByteArray::number(id) + "\n";
    report += QByteArray(size - report.size() - 1, 'x') + "\n";
    return report;
}

QByteArray reportsFile(const QList<int>& ids, int size)
{
    QByteArray file;
    for (int id : ids)
        file += sizedReport(id, size) + "\n";
    return file;
}

QList<int> reportIds(const QByteArray& file)
{
    QList<int> ids;
    for (const QByteArray& line : file.split('\n'))
        if (line.startsWith("relatorio "))
            ids << line.mid(10).toInt();
    return ids;
}

QString readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void writeScript(const QString& path, const QString& body)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n" + body.toUtf8() + "\n");
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Arguments a stand-in script saved NUL-separated.
QStringList recordedArguments(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList args;
    QList<QByteArray> parts = file.readAll().split('\0');
    parts.removeLast();
    for (const QByteArray& part : parts)
        args << QString::fromUtf8(part);
    return args;
}

const char kRecordArgs[] = "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$0.args\"";

// Ends the test program with a failure when the thread that made it has not come back within the
// limit: a read that blocks for good must fail the test, not hang it.
class HangGuard {
public:
    HangGuard(const char* what, int seconds)
        : m_thread([this, what, seconds] {
            std::unique_lock lock(m_mutex);
            if (!m_wake.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_done; })) {
                std::fprintf(stderr, "FAILED: no return from %s within %d s\n", what, seconds);
                std::fflush(stderr);
                std::_Exit(1);
            }
        })
    {
    }
    ~HangGuard()
    {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_done = false;
    std::thread m_thread;
};

// Replaces the box's contact with the world for one test and records what happened.
class CrashFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        CrashReporter::resetHooks();
        auto& hooks = CrashReporter::hooks();
        hooks.exitProcess = [this](int status) { exits << status; };
        hooks.message = [this](QWidget*, const QString& text, bool warning) {
            messages << text;
            warnings << warning;
        };
        ASSERT_TRUE(temp.isValid());
    }
    void TearDown() override { CrashReporter::resetHooks(); }

    CrashBox::Context context(const QString& report = kHeader + "\nteste\n")
    {
        CrashBox::Context c;
        c.report = report;
        c.reportFolder = temp.path();
        c.reportFileName = QStringLiteral("relatorio_de_erro.txt");
        c.supportAddress = QStringLiteral("suporte@pondrel.example");
        c.endTarget = [this] { ++targetEnds; };
        return c;
    }

    QTemporaryDir temp;
    QList<int> exits;
    QStringList messages;
    QList<bool> warnings;
    int targetEnds = 0;
};

}  // namespace

// ---- report file ----

TEST(CrashReportFile, AppendsAndDropsOldestWholeReports)
{
    struct Case {
        const char* name;
        QList<int> existing;
        int existingSize;
        int newSize;
        QList<int> kept;  // ids left, the new report being 99
    };
    const Case cases[] = {
        {"first report in an empty file", {}, 0, 500, {99}},
        {"appended after the others", {1, 2}, 500, 500, {1, 2, 99}},
        // 49 reports of 1000 bytes + their empty lines (49049) + 950 + 1 = exactly 50000 bytes.
        {"exactly 50000 bytes stays whole",
         [] { QList<int> ids; for (int i = 1; i <= 49; ++i) ids << i; return ids; }(), 1000, 950, {}},
        {"one byte past 50000 drops the oldest until under 37500",
         [] { QList<int> ids; for (int i = 1; i <= 49; ++i) ids << i; return ids; }(), 1000, 951, {}},
        {"a newest report bigger than 37500 is kept alone", {1, 2, 3}, 10000, 40000, {99}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray existing = reportsFile(c.existing, c.existingSize);
        const QByteArray result = p03crash::appendAndTrim(existing, sizedReport(99, c.newSize));
        const qint64 untrimmed = existing.size() + c.newSize + 1;
        EXPECT_TRUE(result.endsWith(sizedReport(99, c.newSize) + "\n"));
        EXPECT_TRUE(result.startsWith(kHeader));
        if (untrimmed <= p03crash::kReportFileLimit) {
            EXPECT_EQ(result.size(), untrimmed);
            EXPECT_EQ(result, existing + sizedReport(99, c.newSize) + "\n");
        } else if (!c.kept.isEmpty()) {
            EXPECT_EQ(reportIds(result), c.kept);
        } else {
            // Dropped reports are whole: what is left is a run of the newest ones, the smallest run
            // under the bound.
            EXPECT_LT(result.size(), p03crash::kReportFileKeep);
            EXPECT_GE(result.size() + c.existingSize + 1, p03crash::kReportFileKeep);
            const QList<int> ids = reportIds(result);
            ASSERT_FALSE(ids.isEmpty());
            EXPECT_EQ(ids.last(), 99);
            for (int i = 0; i + 2 < ids.size(); ++i)
                EXPECT_EQ(ids[i] + 1, ids[i + 1]);
            EXPECT_EQ(result, existing.mid(existing.indexOf(sizedReport(ids.first(), c.existingSize))) +
                                  sizedReport(99, c.newSize) + "\n");
        }
    }
}

TEST(CrashReportFile, WritesThroughTheDiskAndRefusesAnUnusableFolder)
{
    QTemporaryDir temp;
    const QString path = temp.filePath(QStringLiteral("relatorio_de_erro.txt"));
    QString error;
    ASSERT_TRUE(p03crash::appendReportToFile(path, QString::fromUtf8(sizedReport(1, 200)), &error)) << error.toStdString();
    ASSERT_TRUE(p03crash::appendReportToFile(path, QString::fromUtf8(sizedReport(2, 200)), &error)) << error.toStdString();
    EXPECT_EQ(readAll(path).toUtf8(), reportsFile({1, 2}, 200));
    EXPECT_EQ(QDir(temp.path()).entryList(QDir::Files), QStringList{QStringLiteral("relatorio_de_erro.txt")});

    // A "folder" that is a file cannot be written, even by root.
    const QString blocked = path + QStringLiteral("/relatorio_de_erro.txt");
    error.clear();
    EXPECT_FALSE(p03crash::appendReportToFile(blocked, QStringLiteral("x\n"), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(readAll(path).toUtf8(), reportsFile({1, 2}, 200));

    // A file whose reader waits for the kernel's next message, chosen as root: refused, not read.
    if (::geteuid() == 0) {
        HangGuard guard("a report saved onto /proc/kmsg", 60);
        error.clear();
        EXPECT_FALSE(p03crash::appendReportToFile(QStringLiteral("/proc/kmsg"), QStringLiteral("x\n"), &error));
        EXPECT_FALSE(error.isEmpty());
    }
}

// ---- an exception escaping an event handler ----

namespace {

[[gnu::noinline]] void convertTypedWeight(const std::string& text)
{
    // Used after the call, so that the call is not a tail call and this frame stays on the stack.
    const int weight = p03::toInteger(text);
    std::printf("peso %d\n", weight);
}

struct SeenBox {
    QString title, text, report, clipboard, screenshotPath;
    QImage screenshot;
    QStringList captions;
    bool closeHasFocus = false, continueEnabled = false, topmost = false;
    CrashBox::Outcome outcome = CrashBox::Outcome::None;
};

}  // namespace

TEST_F(CrashFixture, ExceptionFromAHandlerOpensTheBoxAndTheProgramGoesOn)
{
    // Long: one crash followed from the throw to the program going on, with the box and the report
    // read at the moment each exists.
    QWidget window;
    auto* throwing = new QPushButton(QStringLiteral("Enviar"), &window);
    auto* counting = new QPushButton(QStringLiteral("Contar"), &window);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(throwing);
    layout->addWidget(counting);
    bool ranPastThrow = false;
    int counted = 0;
    QObject::connect(throwing, &QPushButton::clicked, [&] {
        convertTypedWeight("12a");
        ranPastThrow = true;
    });
    QObject::connect(counting, &QPushButton::clicked, [&] { ++counted; });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    QList<SeenBox> boxes;
    bool nestedThrow = true;
    CrashReporter::hooks().execBox = [&](CrashBox& box) {
        // A second failure while the box is open joins this report instead of opening another box.
        if (nestedThrow) {
            nestedThrow = false;
            QTimer::singleShot(0, &box, [] { convertTypedWeight("12b"); });
        }
        QTimer::singleShot(50, &box, [&] {
            SeenBox seen;
            seen.title = box.windowTitle();
            seen.text = box.findChild<QLabel*>(QStringLiteral("CrashText"))->text();
            seen.clipboard = QGuiApplication::clipboard()->text();
            for (QPushButton* b : box.findChildren<QPushButton*>())
                seen.captions << b->text();
            seen.closeHasFocus = box.focusWidget() == box.closeButton();
            seen.continueEnabled = box.continueButton()->isEnabled();
            seen.topmost = box.windowFlags() & Qt::WindowStaysOnTopHint;
            seen.report = box.report();
            seen.screenshot = box.screenshot();
            seen.screenshotPath = box.screenshotPath();
            boxes << seen;
            box.continueButton()->click();
        });
        box.exec();
        boxes.last().outcome = box.outcome();
    };

    QTest::mouseClick(throwing, Qt::LeftButton);
    ASSERT_EQ(boxes.size(), 1);
    const SeenBox& seen = boxes.first();
    EXPECT_FALSE(ranPastThrow);
    EXPECT_EQ(seen.outcome, CrashBox::Outcome::Continue);
    EXPECT_TRUE(exits.isEmpty());
    EXPECT_TRUE(seen.title.startsWith(QFileInfo(QCoreApplication::applicationFilePath()).fileName() + " - "));
    EXPECT_EQ(seen.text, QStringLiteral("Este programa executou uma operação ilegal."));
    EXPECT_EQ(seen.captions, (QStringList{"Enviar Relatório de Erros", "Salvar Relatório de Erros",
                                          "Imprimir Relatório de Erros", "Vizualizar Relatório de Erros",
                                          "Continuar Aplicativo", "Reiniciar Aplicativo", "Fechar Aplicativo"}));
    EXPECT_TRUE(seen.closeHasFocus);
    EXPECT_TRUE(seen.continueEnabled);
    EXPECT_TRUE(seen.topmost);
    EXPECT_TRUE(seen.clipboard.startsWith(QString::fromUtf8(p03crash::kReportHeader)));
    EXPECT_TRUE(seen.report.startsWith(seen.clipboard));
    // The program's window as it was when the box opened, ready to be attached to a mail (and not
    // written anywhere until then).
    EXPECT_EQ(seen.screenshot.size(), window.frameGeometry().size());
    EXPECT_TRUE(seen.screenshotPath.isEmpty());

    // The report: class, message, the throw site's functions, and the machine it happened on.
    EXPECT_TRUE(seen.report.contains("Exceção: p03::ConvertError\n"));
    EXPECT_TRUE(seen.report.contains("Mensagem: '12a' is not a valid integer value\n"));
    EXPECT_TRUE(seen.report.contains("p03::toInteger")) << seen.report.toStdString();
    EXPECT_TRUE(seen.report.contains("convertTypedWeight")) << seen.report.toStdString();
    for (const char* label : {"Data e hora: ", "Computador: ", "Usuário: ", "Sistema operacional: ", "Idioma: ",
                              "Tempo ligado do sistema: ", "Tempo em execução do programa: ", "Processador: ",
                              "Memória: ", "Disco: ", "Modo de vídeo: ", "Executável: ", "Linha de comando: ",
                              "Outras threads do programa:"})
        EXPECT_TRUE(seen.report.contains(QString::fromUtf8(label))) << label;
    EXPECT_TRUE(seen.report.contains(QStringLiteral("Processo: %1\n").arg(QCoreApplication::applicationPid())));
    EXPECT_EQ(seen.report.count(QString::fromUtf8(p03crash::kReportHeader)), 2);
    EXPECT_TRUE(seen.report.contains("'12b' is not a valid integer value"));

    // The program goes on: other handlers run, and a later failure gets a box of its own.
    QTest::mouseClick(counting, Qt::LeftButton);
    EXPECT_EQ(counted, 1);
    QTest::mouseClick(throwing, Qt::LeftButton);
    EXPECT_EQ(boxes.size(), 2);
    EXPECT_EQ(boxes.last().report.count(QString::fromUtf8(p03crash::kReportHeader)), 1);
}

TEST_F(CrashFixture, ExplicitReportsAndExceptionsOfAnyTypeOpenTheBox)
{
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"Exceção: p03::ConvertError\nMensagem: '1,5' is not a valid integer value\n",
         [] {
             try {
                 p03::toInteger("1,5");
             } catch (...) {
                 CrashReporter::report(std::current_exception());
             }
         }},
        {"Exceção: int\n", [] { QTimer::singleShot(0, [] { throw 42; }); }},
    };
    for (const auto& [expected, act] : cases) {
        SCOPED_TRACE(expected);
        QString report;
        CrashReporter::hooks().execBox = [&](CrashBox& box) { report = box.report(); };
        act();
        ASSERT_TRUE(waitFor([&] { return !report.isEmpty(); }, 5000));
        EXPECT_TRUE(report.contains(QString::fromUtf8(expected))) << report.toStdString();
    }
}

// ---- the box's buttons ----

TEST_F(CrashFixture, BoxShowsFreezeTextAndGreysContinueWhenTheProgramCannotGoOn)
{
    CrashBox::Context c = context();
    c.freeze = true;
    c.canContinue = false;
    CrashBox box(c);
    EXPECT_EQ(box.findChild<QLabel*>(QStringLiteral("CrashText"))->text(), QStringLiteral("O aplicativo parece estar travado.."));
    EXPECT_FALSE(box.continueButton()->isEnabled());
    box.continueButton()->click();
    EXPECT_EQ(box.outcome(), CrashBox::Outcome::None);
}

TEST_F(CrashFixture, ViewWidensTheBoxAndTheButtonDisappears)
{
    CrashBox box(context());
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    const int narrow = box.width();
    EXPECT_FALSE(box.isReportShown());
    QTest::mouseClick(box.viewButton(), Qt::LeftButton);
    EXPECT_TRUE(box.isReportShown());
    EXPECT_TRUE(box.viewButton()->isHidden());
    EXPECT_GE(box.width(), narrow + 500);
    EXPECT_EQ(box.findChild<QPlainTextEdit*>()->toPlainText(), box.report());
    EXPECT_TRUE(exits.isEmpty());
}

TEST_F(CrashFixture, EveryWayOfClosingTheBoxEndsTheProgram)
{
    const std::pair<const char*, std::function<void(CrashBox&)>> ways[] = {
        {"Fechar Aplicativo", [](CrashBox& box) { QTest::mouseClick(box.closeButton(), Qt::LeftButton); }},
        {"title bar", [](CrashBox& box) { box.close(); }},
        {"Escape", [](CrashBox& box) { QTest::keyClick(&box, Qt::Key_Escape); }},
        {"Enter on the focused button", [](CrashBox& box) { QTest::keyClick(box.focusWidget(), Qt::Key_Return); }},
    };
    for (const auto& [name, act] : ways) {
        SCOPED_TRACE(name);
        exits.clear();
        targetEnds = 0;
        CrashBox box(context());
        box.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
        act(box);
        EXPECT_EQ(exits, QList<int>{1});
        EXPECT_EQ(targetEnds, 1);
        EXPECT_EQ(box.outcome(), CrashBox::Outcome::Close);
        EXPECT_FALSE(box.isVisible());
    }
}

TEST_F(CrashFixture, RestartStartsTheSameProgramWithTheSameArguments)
{
    const QString program = temp.filePath(QStringLiteral("pondrel-standin"));
    writeScript(program, QString::fromLatin1(kRecordArgs));
    CrashBox::Context c = context();
    c.program = program;
    c.arguments = QStringList{"--port", "/dev/pts/7", "com espaço", ""};
    CrashBox box(c);
    box.restartButton()->click();
    ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(program + ".args"); }, 10000));
    EXPECT_TRUE(waitFor([&] { return recordedArguments(program + ".args") == c.arguments; }, 5000))
        << recordedArguments(program + ".args").join('|').toStdString();
    EXPECT_EQ(exits, QList<int>{0});
    EXPECT_EQ(targetEnds, 1);
    EXPECT_EQ(box.outcome(), CrashBox::Outcome::Restart);

    // A program that cannot be started is said, and the box stays.
    exits.clear();
    c.program = temp.filePath(QStringLiteral("missing"));
    CrashBox stays(c);
    stays.restartButton()->click();
    EXPECT_TRUE(exits.isEmpty());
    EXPECT_EQ(messages.value(0), QStringLiteral("Não foi possível reiniciar o aplicativo."));
    EXPECT_EQ(stays.outcome(), CrashBox::Outcome::None);
}

TEST_F(CrashFixture, SaveStartsBesideTheProgramAndAsksAgainWhenTheFolderIsNotWritable)
{
    const QString good = temp.filePath(QStringLiteral("escolhido.txt"));
    const QString blocked = good + QStringLiteral("/relatorio_de_erro.txt");  // under a file
    {
        QFile old(good);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(sizedReport(1, 300) + "\n");
    }
    QStringList offered;
    QStringList answers{blocked, good};
    CrashReporter::hooks().askSaveFile = [&](QWidget*, const QString& start) {
        offered << start;
        return answers.takeFirst();
    };
    CrashBox box(context(QString::fromUtf8(sizedReport(2, 300))));
    box.saveButton()->click();

    EXPECT_EQ(offered, (QStringList{QDir(temp.path()).filePath("relatorio_de_erro.txt"), blocked}));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(warnings.first());
    EXPECT_TRUE(messages.first().contains(QStringLiteral("Escolha outra pasta"))) << messages.first().toStdString();
    EXPECT_EQ(readAll(good).toUtf8(), reportsFile({1, 2}, 300));
    EXPECT_TRUE(box.statusText().contains(good));

    // Cancel writes nothing and says nothing.
    CrashReporter::hooks().askSaveFile = [](QWidget*, const QString&) { return QString(); };
    box.saveButton()->click();
    EXPECT_EQ(readAll(good).toUtf8(), reportsFile({1, 2}, 300));
    EXPECT_EQ(messages.size(), 1);
    EXPECT_TRUE(exits.isEmpty());
}

namespace {

// The names of the files in one folder that anything opened while it was watched: inotify sees
// every open and read, whoever makes them.
class OpenedFiles {
public:
    explicit OpenedFiles(const QString& folder)
        : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        m_watching = m_fd >= 0 && ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), IN_OPEN | IN_ACCESS) >= 0;
    }
    ~OpenedFiles()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isWatching() const { return m_watching; }
    QStringList names()
    {
        alignas(inotify_event) char buffer[4096];
        for (ssize_t got; (got = ::read(m_fd, buffer, sizeof buffer)) > 0;) {
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // The folder itself is opened to be listed; that is not reading a file.
                if (event->len > 0 && !(event->mask & IN_ISDIR) && !m_names.contains(QString::fromUtf8(event->name)))
                    m_names << QString::fromUtf8(event->name);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return m_names;
    }

private:
    int m_fd;
    bool m_watching = false;
    QStringList m_names;
};

// Files whose names say nothing of their type, beside an older report and a folder.
void makeFilesOfNoTellingName(const QDir& folder)
{
    for (const char* name : {"dados", "leia-me", "anterior.txt", "sub/dentro"}) {
        ASSERT_TRUE(folder.mkpath(QFileInfo(folder.filePath(QString::fromUtf8(name))).path()));
        QFile file(folder.filePath(QString::fromUtf8(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\necho conteúdo\n");
    }
}

// Prints to a file, as the user picks it among the printers when it is not the one shown.
void choosePdfPrinter(QComboBox* printers)
{
    const int pdf = printers->findText(QStringLiteral("PDF"), Qt::MatchContains);
    ASSERT_GE(pdf, 0);
    if (printers->currentIndex() == pdf)
        return;
    QTest::mouseClick(printers, Qt::LeftButton);
    QAbstractItemView* list = printers->view();
    ASSERT_TRUE(waitFor([&] { return list->isVisible(); }));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(pdf, 0)).center());
    ASSERT_EQ(printers->currentIndex(), pdf);
}

// A user in Qt's file dialog: types `folder` into the file name field, and as root the folder where
// /proc/kmsg blocks whoever reads it, then gives up. The dialog may list only some of the entries
// (`offers`); it learns about every file all the same. What the completer offered is kept.
struct FileDialogUser {
    explicit FileDialogUser(QStringList offers)
        : offers(std::move(offers))
    {
        this->offers.sort();
    }

    void use(QFileDialog* dialog, const QString& folder)
    {
        used = true;
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        auto* model = dialog->findChild<QFileSystemModel*>();
        ASSERT_TRUE(name && model);
        ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
        // What the completer offers for the typed folder once the dialog knows what each entry is.
        const auto offered = [&](const QString& typed, const QStringList& expected) {
            QStringList seen;
            const bool done = waitFor([&] {
                QAbstractItemView* popup = name->completer()->popup();
                seen.clear();
                for (int row = 0; popup->isVisible() && row < popup->model()->rowCount(); ++row)
                    seen << popup->model()->index(row, 0).data().toString();
                for (const QString& entry : expected)
                    if (!seen.contains(entry) || model->type(model->index(typed + entry)).isEmpty())
                        return false;
                return true;
            }, 20000);
            EXPECT_TRUE(done) << typed.toStdString() << " offered: " << seen.join(' ').toStdString();
            // The entries the dialog does not show are looked at in the same pass; a moment more
            // lets a late one be seen.
            QTest::qWait(300);
            return seen;
        };
        // The field holds the proposed name; the user replaces it with a folder.
        const auto type = [&](const QString& text) {
            QTest::mouseClick(name, Qt::LeftButton);
            QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(name, text);
        };
        type(folder + QLatin1Char('/'));
        listed = offered(folder + QLatin1Char('/'), offers);
        listed.sort();
        if (::geteuid() == 0) {
            type(QStringLiteral("/proc/"));
            procListed = offered(QStringLiteral("/proc/"), {"self", "sys"});
        }
        // The first Escape may only close the completer's list.
        QTest::keyClick(dialog, Qt::Key_Escape);
        if (dialog->isVisible())
            QTest::keyClick(dialog, Qt::Key_Escape);
    }

    // What must hold once the dialog has gone, with the names of the folder's files that were opened.
    void expectNothingRead(const QStringList& opened) const
    {
        EXPECT_TRUE(used);
        EXPECT_EQ(listed, offers);
        if (::geteuid() == 0) {
            EXPECT_TRUE(procListed.contains("sys"));
        }
        EXPECT_EQ(opened, QStringList{});
    }

    QStringList offers;
    bool used = false;
    QStringList listed, procListed;
};

}  // namespace

TEST_F(CrashFixture, SaveDialogNeverReadsTheFilesItLists)
{
    ASSERT_NO_FATAL_FAILURE(makeFilesOfNoTellingName(QDir(temp.path())));
    OpenedFiles opened(temp.path());
    ASSERT_TRUE(opened.isWatching());

    // The real dialog, as the box shows it: folders and reports only.
    CrashReporter::resetHooks();
    CrashReporter::hooks().exitProcess = [this](int status) { exits << status; };
    FileDialogUser user({"sub", "anterior.txt"});
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog && dialog->isVisible() && !user.used)
            user.use(dialog, temp.path());
    });
    watch.start();

    CrashBox box(context());
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    {
        HangGuard guard("the save dialog", 90);
        QTest::mouseClick(box.saveButton(), Qt::LeftButton);
    }
    // The dialog's helpers leave pooled threads behind; later tests count the program's threads.
    QThreadPool::globalInstance()->waitForDone();
    user.expectNothingRead(opened.names());
    EXPECT_TRUE(exits.isEmpty());
}

TEST_F(CrashFixture, ThePrintDialogsFileDialogNeverReadsTheFilesItLists)
{
    ASSERT_NO_FATAL_FAILURE(makeFilesOfNoTellingName(QDir(temp.path())));
    OpenedFiles opened(temp.path());
    ASSERT_TRUE(opened.isWatching());

    // The real print dialog: the user picks printing to a file, one of the folder's files at first,
    // presses the button beside the file name, and uses the file dialog it opens as above; then
    // cancels the printing.
    CrashReporter::resetHooks();
    CrashReporter::hooks().exitProcess = [this](int status) { exits << status; };
    FileDialogUser user({"anterior.txt", "dados", "leia-me", "sub"});
    bool browsed = false;
    QTimer watch;
    watch.setInterval(10);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            if (!user.used)
                user.use(dialog, temp.path());
            return;
        }
        auto* print = qobject_cast<QPrintDialog*>(modal);
        if (!print)
            return;
        if (browsed) {
            QTest::keyClick(print, Qt::Key_Escape);
            return;
        }
        browsed = true;
        auto* printers = print->findChild<QComboBox*>(QStringLiteral("printers"));
        auto* fileName = print->findChild<QLineEdit*>(QStringLiteral("filename"));
        auto* browse = print->findChild<QAbstractButton*>(QStringLiteral("fileBrowser"));
        ASSERT_TRUE(printers && fileName && browse);
        ASSERT_NO_FATAL_FAILURE(choosePdfPrinter(printers));
        QTest::mouseClick(fileName, Qt::LeftButton);
        QTest::keyClick(fileName, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(fileName, QDir(temp.path()).filePath(QStringLiteral("dados")));
        ASSERT_TRUE(browse->isEnabled());
        // The file dialog runs a loop of its own: pressed from here, this watch would wait for it.
        QTimer::singleShot(0, browse, [browse] { QTest::mouseClick(browse, Qt::LeftButton); });
    });
    watch.start();

    CrashBox box(context());
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    {
        HangGuard guard("the print dialog", 90);
        QTest::mouseClick(box.printButton(), Qt::LeftButton);
    }
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_TRUE(browsed);
    user.expectNothingRead(opened.names());
    EXPECT_TRUE(exits.isEmpty());
}

TEST_F(CrashFixture, PrintGoesThroughThePrintDialogToAPdf)
{
    const QString pdf = temp.filePath(QStringLiteral("relatorio.pdf"));
    bool cancel = true;
    CrashReporter::hooks().askPrinter = [&](QWidget*, QPrinter& printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        return !cancel;
    };
    CrashBox box(context());
    box.printButton()->click();
    EXPECT_FALSE(QFileInfo::exists(pdf));
    cancel = false;
    box.printButton()->click();
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.read(5) == "%PDF-");
    EXPECT_TRUE(exits.isEmpty());
}

TEST_F(CrashFixture, MailHandsTheReportAndScreenshotToXdgEmail)
{
    const QString bin = temp.filePath(QStringLiteral("bin"));
    QDir().mkpath(bin);
    const QString script = QDir(bin).filePath(QStringLiteral("xdg-email"));
    QImage screenshot(8, 8, QImage::Format_RGB32);
    screenshot.fill(Qt::red);
    const QByteArray savedPath = qgetenv("PATH");

    struct Case {
        const char* name;
        const char* exit;
        bool sent;
    };
    for (const Case& c : {Case{"client accepted", "exit 0", true}, Case{"client failed", "exit 3", false},
                          Case{"no mail tool", nullptr, false}}) {
        SCOPED_TRACE(c.name);
        messages.clear();
        QFile::remove(script);
        QFile::remove(script + ".args");
        if (c.exit)
            writeScript(script, QString::fromLatin1(kRecordArgs) + "\n" + c.exit);
        // Without the stand-in, nothing named xdg-email can be found at all.
        qputenv("PATH", c.exit ? bin.toUtf8() + ":" + savedPath : bin.toUtf8());
        CrashBox::Context ctx = context(QStringLiteral("relatório com \"aspas\", $HOME e ; rm -rf x\n"));
        ctx.screenshot = screenshot;
        CrashBox box(ctx);
        box.sendButton()->click();
        // The attachment is written at this press, in a private folder under the temporary folder.
        EXPECT_EQ(QFileInfo(box.screenshotPath()).fileName(), QStringLiteral("screenShot.png"));
        EXPECT_EQ(QFileInfo(QFileInfo(box.screenshotPath()).absolutePath()).absolutePath(), QDir::temp().absolutePath());
        EXPECT_EQ(QImage(box.screenshotPath()).pixel(3, 3), screenshot.pixel(3, 3));
        const QString expected = QString::fromUtf8(c.sent ? "O e-mail foi enviado com sucesso" : "Erro ao tentar enviar o e-mail.");
        EXPECT_EQ(box.statusText(), expected);
        EXPECT_EQ(messages, QStringList{expected});
        if (c.exit) {
            EXPECT_EQ(recordedArguments(script + ".args"),
                      (QStringList{"--subject", "Relatório de Erros", "--attach", box.screenshotPath(), "--body", ctx.report,
                                   "suporte@pondrel.example"}));
        }
        EXPECT_TRUE(box.isEnabled());
    }
    qputenv("PATH", savedPath);
    EXPECT_TRUE(exits.isEmpty());
}

TEST_F(CrashFixture, NothingIsWrittenUntilTheReportIsMailed)
{
    QTemporaryDir tempFolder;
    ASSERT_TRUE(tempFolder.isValid());
    const QByteArray savedTemp = qgetenv("TMPDIR");
    qputenv("TMPDIR", tempFolder.path().toUtf8());
    auto written = [&] {
        QStringList files;
        QDirIterator it(tempFolder.path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            files << QDir(tempFolder.path()).relativeFilePath(it.next());
        return files;
    };

    QWidget window;
    auto* throwing = new QPushButton(QStringLiteral("Enviar"), &window);
    QObject::connect(throwing, &QPushButton::clicked, [] { convertTypedWeight("1x"); });
    window.resize(200, 80);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    QList<p03crash::MailMessage> mails;
    QSize attachedSize;
    CrashReporter::hooks().sendMail = [&](QWidget*, const p03crash::MailMessage& mail) {
        mails << mail;
        attachedSize = QImage(mail.attachment).size();
        return true;
    };
    QStringList beforeMail, afterMail, afterSecondMail;
    QString report;
    CrashReporter::hooks().execBox = [&](CrashBox& box) {
        report = box.report();
        beforeMail = written();
        QTest::mouseClick(box.sendButton(), Qt::LeftButton);
        afterMail = written();
        QTest::mouseClick(box.sendButton(), Qt::LeftButton);
        afterSecondMail = written();
        QTest::mouseClick(box.continueButton(), Qt::LeftButton);
    };
    QTest::mouseClick(throwing, Qt::LeftButton);
    qputenv("TMPDIR", savedTemp);

    EXPECT_EQ(beforeMail, QStringList{});
    ASSERT_EQ(mails.size(), 2);
    const QString folder = QStringLiteral("p03-crash-%1-").arg(QCoreApplication::applicationPid());
    ASSERT_EQ(afterMail.size(), 2) << afterMail.join(' ').toStdString();
    EXPECT_TRUE(afterMail.contains(QFileInfo(mails[0].attachment).dir().dirName()));
    EXPECT_TRUE(QFileInfo(mails[0].attachment).dir().dirName().startsWith(folder)) << mails[0].attachment.toStdString();
    EXPECT_EQ(QFileInfo(mails[0].attachment).fileName(), QStringLiteral("screenShot.png"));
    EXPECT_EQ(QFileInfo(QFileInfo(mails[0].attachment).absolutePath()).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
    // The mail stand-in found the program's window attached, as it was when the box opened.
    EXPECT_EQ(attachedSize, window.frameGeometry().size());
    EXPECT_EQ(mails[0].subject, QStringLiteral("Relatório de Erros"));
    EXPECT_EQ(mails[0].to, QStringLiteral("suporte@pondrel.example"));
    EXPECT_EQ(mails[0].body, report);
    // A second mail from the same box attaches the same file.
    EXPECT_EQ(mails[1].attachment, mails[0].attachment);
    EXPECT_EQ(afterSecondMail, afterMail);
}

// ---- the stack of every thread ----

namespace {

// The threads of this process, as the kernel lists them.
QStringList taskIds()
{
    return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
}

char taskState(p03crash::ThreadId id)
{
    QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(id));
    if (!stat.open(QIODevice::ReadOnly))
        return '?';
    const QByteArray line = stat.readAll();
    return line.at(line.lastIndexOf(')') + 2);
}

// Each thread's part of a report, by thread id.
QMap<qint64, QString> stacksById(const QString& report)
{
    QMap<qint64, QString> stacks;
    const QString heading = QStringLiteral("Pilha da thread ");
    for (qsizetype at = report.indexOf(heading); at >= 0;) {
        const qsizetype next = report.indexOf(heading, at + 1);
        const QString part = report.mid(at, next < 0 ? -1 : next - at);
        stacks.insert(part.mid(heading.size()).section(QLatin1Char(' '), 0, 0).toLongLong(), part);
        at = next;
    }
    return stacks;
}

// Two workers of the program's own: one busy in its own code, one blocked in a system call.
[[gnu::noinline]] void spinWeighingLoop(const std::atomic<bool>& stop, std::atomic<quint64>& rounds)
{
    while (!stop.load())
        rounds.fetch_add(1);
    std::printf("voltas %llu\n", static_cast<unsigned long long>(rounds.load()) & 1);
}

[[gnu::noinline]] int waitForScaleByte(int fd, std::atomic<bool>& waiting)
{
    char byte = 0;
    waiting.store(true);
    const ssize_t got = ::read(fd, &byte, 1);
    return got == 1 ? byte : -1;
}

struct Workers {
    Workers()
    {
        if (::pipe(pipe) != 0)
            return;
        spinner = std::thread([this] {
            spinnerId = p03crash::platform::currentThreadId();
            spinWeighingLoop(stop, rounds);
        });
        reader = std::thread([this] {
            readerId = p03crash::platform::currentThreadId();
            readResult = waitForScaleByte(pipe[0], waiting);
        });
    }
    ~Workers()
    {
        stop.store(true);
        if (readResult.load() == -2 && ::write(pipe[1], "x", 1) != 1)
            std::abort();
        spinner.join();
        reader.join();
        ::close(pipe[0]);
        ::close(pipe[1]);
    }
    // Both running, and the reader asleep in read().
    bool ready() const
    {
        return spinnerId.load() && readerId.load() && waiting.load() && rounds.load() > 0 &&
               taskState(readerId.load()) == 'S';
    }

    int pipe[2] = {-1, -1};
    std::atomic<bool> stop{false}, waiting{false};
    std::atomic<quint64> rounds{0};
    std::atomic<p03crash::ThreadId> spinnerId{0}, readerId{0};
    std::atomic<int> readResult{-2};
    std::thread spinner, reader;
};

}  // namespace

TEST_F(CrashFixture, ReportHoldsTheStackOfEveryThreadAndTheThreadsGoOn)
{
    const qsizetype threadsBefore = taskIds().size();
    Workers workers;
    ASSERT_TRUE(waitFor([&] { return workers.ready(); }, 10000));

    QString report;
    QStringList threadsAtReport;
    bool spunWhileOpen = false;
    CrashReporter::hooks().execBox = [&](CrashBox& box) {
        report = box.report();
        threadsAtReport = taskIds();
        // Nothing is paused while the box is open.
        const quint64 atOpen = workers.rounds.load();
        spunWhileOpen = waitFor([&] { return workers.rounds.load() > atOpen + 1000; }, 10000);
        box.continueButton()->click();
    };
    try {
        convertTypedWeight("9z");
    } catch (...) {
        CrashReporter::report(std::current_exception());
    }
    ASSERT_FALSE(report.isEmpty());
    EXPECT_TRUE(spunWhileOpen);

    // One stack per thread the kernel lists: this program has none but this one and the two workers.
    const QMap<qint64, QString> stacks = stacksById(report);
    EXPECT_EQ(threadsBefore, 1);
    EXPECT_EQ(stacks.size(), 3) << report.toStdString();
    EXPECT_EQ(stacks.size(), threadsAtReport.size());
    for (const QString& id : threadsAtReport)
        EXPECT_TRUE(stacks.contains(id.toLongLong())) << id.toStdString();
    EXPECT_FALSE(report.contains(QStringLiteral("sem resposta"))) << report.toStdString();

    // The failing thread keeps its throw site; each worker shows its own function.
    const QString failing = stacks.value(p03crash::platform::currentThreadId());
    EXPECT_TRUE(failing.contains(QStringLiteral("(onde a exceção foi lançada)")));
    EXPECT_TRUE(failing.contains(QStringLiteral("convertTypedWeight"))) << failing.toStdString();
    const QString spinner = stacks.value(workers.spinnerId.load());
    const QString reader = stacks.value(workers.readerId.load());
    EXPECT_TRUE(spinner.contains(QStringLiteral("spinWeighingLoop"))) << spinner.toStdString();
    EXPECT_FALSE(spinner.contains(QStringLiteral("waitForScaleByte")));
    EXPECT_TRUE(reader.contains(QStringLiteral("waitForScaleByte"))) << reader.toStdString();
    EXPECT_FALSE(reader.contains(QStringLiteral("spinWeighingLoop")));

    // The question did not disturb the blocked call: it goes on waiting and gets its byte.
    EXPECT_EQ(workers.readResult.load(), -2);
    ASSERT_EQ(::write(workers.pipe[1], "P", 1), 1);
    EXPECT_TRUE(waitFor([&] { return workers.readResult.load() == 'P'; }, 10000));
}

TEST(CrashThreadStacks, ReportsMadeAtTheSameTimeBothGetEveryStack)
{
    Workers workers;
    ASSERT_TRUE(waitFor([&] { return workers.ready(); }, 10000));
    // Two threads asking at once, each also asked by the other: both exist before either asks, and
    // neither ends before both are done.
    std::vector<p03crash::platform::ThreadStack> first, second;
    std::latch started(2), done(2);
    auto ask = [&](std::vector<p03crash::platform::ThreadStack>* stacks) {
        started.arrive_and_wait();
        *stacks = p03crash::platform::otherThreadStacks(p03crash::kThreadAnswerMs);
        done.arrive_and_wait();
    };
    std::thread a(ask, &first);
    std::thread b(ask, &second);
    a.join();
    b.join();
    // This thread, the two workers and the other asking thread.
    for (const auto* stacks : {&first, &second}) {
        ASSERT_EQ(stacks->size(), 4u);
        for (const auto& thread : *stacks)
            EXPECT_TRUE(thread.answered && !thread.frames.empty()) << thread.id << " " << thread.name.toStdString();
    }
}

// ---- real processes: a frozen GUI thread, an exception nobody catches, a start ----

namespace {

// Alive and not a zombie: a box process ends as a child of whoever adopted it.
bool running(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    return line.at(line.lastIndexOf(')') + 2) != 'Z';
}

QStringList ourFolders(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("p03-crash-*")}, QDir::AllEntries | QDir::Hidden);
}

class DemoProcess : public CrashFixture {
protected:
    // `press`: the object name of the button the box process presses; none leaves its box open.
    void start(const QStringList& arguments, const QString& press = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TMPDIR"), temp.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("CRASH_DEMO_BOX_LOG"), boxLog());
        env.insert(QStringLiteral("CRASH_DEMO_BOX_PRESS"), press);
        demo.setProcessEnvironment(env);
        demo.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        clock.start();
        demo.start(QStringLiteral(CRASH_DEMO_EXE), arguments);
        ASSERT_TRUE(demo.waitForStarted(10000));
    }
    QString boxLog() const { return temp.filePath(QStringLiteral("box.json")); }
    // Waits for the box process to show its box, and reads what it showed.
    void waitForBox()
    {
        ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(boxLog()); }, 30000)) << "no box process";
        boxAfterMs = clock.elapsed();
        QFile log(boxLog());
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        box = QJsonDocument::fromJson(log.readAll()).object();
        helper = box.value(QStringLiteral("pid")).toInteger();
        helperStart = p03crash::platform::processStartTime(helper);
        report = box.value(QStringLiteral("report")).toString();
    }
    void TearDown() override
    {
        if (helper && p03crash::platform::processStartTime(helper) == helperStart)
            ::kill(static_cast<pid_t>(helper), SIGKILL);
        if (demo.state() != QProcess::NotRunning) {
            demo.kill();
            demo.waitForFinished(5000);
        }
        CrashFixture::TearDown();
    }

    QProcess demo;
    QElapsedTimer clock;
    qint64 helper = 0, helperStart = -1;
    qint64 boxAfterMs = 0;
    QJsonObject box;
    QString report;
};

}  // namespace

TEST_F(DemoProcess, FrozenGuiThreadBringsUpTheFreezeBoxAndCloseEndsTheProgram)
{
    const QStringList args{"--freeze-limit", "1000", "--freeze-after", "200", "--freeze-for", "120000"};
    start(args, QStringLiteral("BtnFechar"));
    ASSERT_NO_FATAL_FAILURE(waitForBox());
    // Ten unanswered questions a tenth of the limit apart: not before the limit, and while the GUI
    // thread is still frozen (it comes back after 120 s).
    EXPECT_GE(boxAfterMs, 1200);
    EXPECT_LT(boxAfterMs, 120000);
    EXPECT_EQ(box.value("text").toString(), QStringLiteral("O aplicativo parece estar travado.."));
    EXPECT_TRUE(box.value("canContinue").toBool());
    EXPECT_EQ(box.value("program").toString(), QStringLiteral(CRASH_DEMO_EXE));
    EXPECT_EQ(box.value("arguments").toVariant().toStringList(), args);
    EXPECT_TRUE(box.value("screenshot").toBool());
    EXPECT_TRUE(report.contains("A thread principal não respondeu por 1000 ms"));
    // The frozen thread's own stack, taken while it was frozen, and every other thread's.
    const QMap<qint64, QString> stacks = stacksById(report);
    const QString frozen = stacks.value(demo.processId());
    EXPECT_TRUE(frozen.contains("(travada)")) << report.toStdString();
    EXPECT_TRUE(frozen.contains("blockGuiThread")) << report.toStdString();
    EXPECT_TRUE(report.contains("p03-watchdog"));
    EXPECT_GE(stacks.size(), 2);
    EXPECT_FALSE(report.contains("sem resposta")) << report.toStdString();
    // The report reached the box without a file.
    EXPECT_EQ(box.value("tempEntries").toVariant().toStringList().filter("p03-crash-"), QStringList{});

    // "Fechar Aplicativo", pressed in the box process, ends the frozen program and the box process.
    EXPECT_TRUE(demo.waitForFinished(10000));
    EXPECT_TRUE(waitFor([&] { return !running(helper); }, 10000));
    EXPECT_EQ(ourFolders(temp.path()), QStringList{});
}

TEST_F(DemoProcess, ExceptionEscapingAWorkerThreadShowsABoxThatCannotContinue)
{
    start({"--throw-in-thread"});
    ASSERT_NO_FATAL_FAILURE(waitForBox());
    EXPECT_EQ(box.value("text").toString(), QStringLiteral("Este programa executou uma operação ilegal."));
    EXPECT_FALSE(box.value("canContinue").toBool());
    EXPECT_TRUE(report.contains("Exceção: std::invalid_argument\n"));
    EXPECT_TRUE(report.contains("'x1' is not a valid integer value"));
    EXPECT_TRUE(report.contains("convertWeightText")) << report.toStdString();
    // The GUI thread, which did not fail, gives its stack too.
    const QString gui = stacksById(report).value(demo.processId());
    EXPECT_TRUE(gui.contains("QCoreApplication::exec")) << report.toStdString();
    EXPECT_FALSE(report.contains("sem resposta")) << report.toStdString();
    // Nothing written while the box is open.
    EXPECT_EQ(box.value("tempEntries").toVariant().toStringList().filter("p03-crash-"), QStringList{});
    EXPECT_EQ(ourFolders(temp.path()), QStringList{});

    // With its box gone, the failed program ends instead of hanging.
    ASSERT_TRUE(running(helper));
    ::kill(static_cast<pid_t>(helper), SIGKILL);
    EXPECT_TRUE(demo.waitForFinished(10000));
    EXPECT_EQ(demo.exitStatus(), QProcess::CrashExit);
}

TEST_F(DemoProcess, APrivateFolderGoesOnlyWhenNoMailCanStillNeedIt)
{
    QProcess ended;
    ended.start(QStringLiteral("true"), QStringList{});
    ASSERT_TRUE(ended.waitForStarted(10000));
    const qint64 endedPid = ended.processId();
    ASSERT_TRUE(ended.waitForFinished(10000));
    ASSERT_FALSE(running(endedPid));

    // Folder and attachment as a mail left them, then aged: the folder's own time and the file's.
    const auto age = [](const QString& path, qint64 seconds) {
        const timespec then{::time(nullptr) - seconds, 0};
        const timespec times[2] = {then, then};
        return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
    };
    struct Case {
        const char* name;
        qint64 pid;
        qint64 folderAge, fileAge;  // seconds
        bool stays;
    };
    const qint64 day = p03crash::kPrivateFolderKeepSeconds;
    const Case cases[] = {
        {"ended run, mailed a minute ago: the mail client may not have read it yet", endedPid, 60, 60, true},
        {"ended run, untouched for two days", endedPid, 2 * day, 2 * day, false},
        {"ended run, just under the keeping time", endedPid, day - 600, day - 600, true},
        {"ended run, old folder with a file written lately", endedPid, 2 * day, 60, true},
        {"running program, untouched for two days", QCoreApplication::applicationPid(), 2 * day, 2 * day, true},
    };
    QStringList folders;
    for (const Case& c : cases) {
        const QString folder = temp.filePath(QStringLiteral("p03-crash-%1-Ab%2Cd").arg(c.pid).arg(folders.size(), 2, 10, QLatin1Char('0')));
        const QString file = QDir(folder).filePath(QStringLiteral("screenShot.png"));
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(QImage(4, 4, QImage::Format_RGB32).save(file));
        ASSERT_TRUE(age(file, c.fileAge) && age(folder, c.folderAge)) << c.name;
        folders << folder;
    }
    const QString notOurs = temp.filePath(QStringLiteral("p03-crash-notas"));
    ASSERT_TRUE(QDir().mkpath(notOurs));
    ASSERT_TRUE(age(notOurs, 2 * day));

    start({"--quit-after", "0"});
    ASSERT_TRUE(demo.waitForFinished(30000));
    EXPECT_EQ(demo.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(demo.exitCode(), 0);
    for (qsizetype i = 0; i < folders.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(QFileInfo::exists(QDir(folders[i]).filePath(QStringLiteral("screenShot.png"))), cases[i].stays);
        EXPECT_EQ(QFileInfo::exists(folders[i]), cases[i].stays);
    }
    EXPECT_TRUE(QFileInfo::exists(notOurs));
}

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Screenshots of the boxes opened here go to a folder of this run, not the machine's temp folder.
    QTemporaryDir runTemp;
    qputenv("TMPDIR", runTemp.path().toUtf8());
    p03crash::CrashApplication app(argc, argv);
    p03crash::CrashSettings settings;
    settings.freezeDetection = false;
    CrashReporter::install(settings);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
