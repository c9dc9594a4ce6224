// What the programs do when the port misbehaves: the device goes away while open and comes back,
// a write that the device never takes, and a device the user may not open. The windows are built
// for real (offscreen); p03 runs as a process; every port is one end of a socat pty pair.
#include "CommPortDriver.h"
#include "box_recorder.h"
#include "far_end.h"
#include "worked_frame.h"
#include "form1.h"
#include "message_box.h"
#include "pondrel_form.h"
#include "socat_pair.h"
#include "wait_for.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace std::string_literals;

void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

const QString kSendWarning = QString::fromUtf8(
    "A porta serial não foi aberta, ou o dado não foi enviado completamente\r\n durante o tempo de envio.\r\n");

// What the windows say about a device, in their own language: its path, then why.
QString lostTip(const QString& device)
{
    return QString::fromUtf8("A conexão foi perdida: ") + device
           + QString::fromUtf8(": o dispositivo foi desconectado; a porta foi fechada");
}

// The worked frame at the simulator's start values: what "&Enviar" writes before anything is changed.
const QByteArray kStartFrame("\x02\x2c\x31\x60" "000000" "000000" "\r", 17);
// A frame whose weight is no number: the reader shows its error box.
const std::string kBadFrame = "\x02\x2c\x31\x60" "00x234" "000000" "\r"s;

template <class Window>
void expectClosedButtons(const Window& w)
{
    EXPECT_FALSE(w.cpDrv->IsPortOpen());
    EXPECT_TRUE(w.BitBtn1->isEnabled());
    EXPECT_FALSE(w.BitBtn2->isEnabled());
}

template <class Window>
void expectOpenButtons(const Window& w)
{
    EXPECT_TRUE(w.cpDrv->IsPortOpen()) << w.cpDrv->errorString().toStdString();
    EXPECT_FALSE(w.BitBtn1->isEnabled());
    EXPECT_TRUE(w.BitBtn2->isEnabled());
}

class ReaderFaults : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pair.isReady()) << pair.error().toStdString();
        QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));
        form = std::make_unique<TForm1>();
        form->cpDrv->setPortName(pair.b());
        form->show();
    }
    void TearDown() override
    {
        form.reset();
        QLocale::setDefault(QLocale::system());
    }

    // "Conectar" with a scale on the other end.
    void connectWithScale()
    {
        scale = std::make_unique<FarEnd>(pair.a());
        ASSERT_TRUE(scale->isOpen());
        form->BitBtn1->click();
        expectOpenButtons(*form);
    }

    bool showsWeight(const QString& formatted)
    {
        return waitFor([&] { return form->RichEdited->toPlainText().contains("Peso Formatado = " + formatted); });
    }

    SocatPair pair;
    BoxRecorder recorder;
    std::unique_ptr<TForm1> form;
    std::unique_ptr<FarEnd> scale;
};

class SimulatorFaults : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pair.isReady()) << pair.error().toStdString();
        window.cpDrv->setPortName(pair.a());
        window.show();
    }

    SocatPair pair;
    BoxRecorder recorder;
    TFormPondrel window;
};

}  // namespace

TEST_F(ReaderFaults, DeviceGoesAwayWhileTheErrorBoxIsOpen)
{
    ASSERT_NO_FATAL_FAILURE(connectWithScale());
    // The cable is pulled while the user looks at the error box: the window goes on behind it, so
    // the buttons follow the loss at once.
    ASSERT_TRUE(scale->write(kBadFrame));
    ASSERT_TRUE(waitFor([] { return shownMessageBox() != nullptr; }));
    QMessageBox* box = shownMessageBox();
    scale.reset();
    pair.stop();
    EXPECT_TRUE(waitFor([&] { return form->BitBtn1->isEnabled(); }));
    EXPECT_EQ(shownMessageBox(), box);
    pressOk(*box);
    expectClosedButtons(*form);
    EXPECT_TRUE(recorder.boxes.empty());

    // Back again: after the quiet moment the next bad frame shows its box again, a good one decodes.
    ASSERT_TRUE(pair.start()) << pair.error().toStdString();
    ASSERT_NO_FATAL_FAILURE(connectWithScale());
    ASSERT_TRUE(scale->write(kBadFrame));
    EXPECT_TRUE(waitFor([] { return shownMessageBox() != nullptr; }, 10000));
    ASSERT_TRUE(scale->write(kWorkedFrame));
    EXPECT_TRUE(showsWeight("12,34"));
    if (QMessageBox* again = shownMessageBox())
        pressOk(*again);
}

TEST_F(ReaderFaults, FramesGoOnArrivingWhileTheErrorBoxIsOpen)
{
    ASSERT_NO_FATAL_FAILURE(connectWithScale());
    // Reading goes on behind the box: a frame sent meanwhile is shown while the box is still open,
    // instead of piling up in memory and arriving all at once when the user closes it.
    ASSERT_TRUE(scale->write(kBadFrame));
    ASSERT_TRUE(waitFor([] { return shownMessageBox() != nullptr; }));
    QMessageBox* box = shownMessageBox();
    ASSERT_TRUE(scale->write(kWorkedFrame));
    EXPECT_TRUE(showsWeight("12,34")) << "nothing was delivered while the box was open";
    EXPECT_EQ(shownMessageBox(), box);
    EXPECT_EQ(shownMessageBoxes(), 1);
    pressOk(*box);
    expectOpenButtons(*form);
}

// The loss itself, "Conectar" while the device is missing and again once it is back: the shell's,
// in test_windows_shared.
TEST_F(SimulatorFaults, ASendAfterTheDeviceWentAwayWarnsAndTheButtonsFollow)
{
    FarEnd computer(pair.b());
    ASSERT_TRUE(computer.isOpen());
    window.BitBtn1->click();
    expectOpenButtons(window);
    window.BitBtn4->click();
    EXPECT_EQ(computer.readUntilQuiet(300), kStartFrame);
    EXPECT_TRUE(recorder.boxes.empty());

    // Gone, and "&Enviar" pressed before the window has had a chance to notice: the send finds
    // out itself, warns, and the buttons follow at once.
    pair.stop();
    window.BitBtn4->click();
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].title, QString::fromUtf8("Atenção!"));
    EXPECT_EQ(recorder.boxes[0].text, kSendWarning);
    EXPECT_TRUE(window.Edit1->text().isEmpty());
    expectClosedButtons(window);
    EXPECT_EQ(window.BitBtn1->toolTip(), lostTip(pair.a()));
}

TEST_F(SimulatorFaults, SendTheDeviceNeverTakesWarnsAndIsNotSentLater)
{
    // Nobody reads B: once socat and both ptys hold what they can, A takes nothing more. A second
    // writer on A, opened before "Conectar", fills it up.
    FarEnd filler(pair.a(), O_WRONLY);
    ASSERT_TRUE(filler.isOpen());
    window.BitBtn1->click();
    expectOpenButtons(window);
    const QByteArray block(4096, 'f');
    QElapsedTimer idle;
    idle.start();
    while (idle.elapsed() < 300) {
        if (::write(filler.fd(), block.constData(), block.size()) > 0)
            idle.restart();
        else
            QThread::msleep(10);
    }

    window.BitBtn4->click();
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].title, QString::fromUtf8("Atenção!"));
    EXPECT_EQ(recorder.boxes[0].text, kSendWarning);
    EXPECT_TRUE(window.Edit1->text().isEmpty());
    expectOpenButtons(window);

    // The computer starts reading: the filler's bytes arrive, the abandoned frame never does.
    FarEnd computer(pair.b(), O_RDONLY);
    ASSERT_TRUE(computer.isOpen());
    const QByteArray drained = computer.readUntilQuiet(800);
    EXPECT_GT(drained.size(), 0);
    EXPECT_EQ(drained.count('f'), drained.size()) << "a byte of the abandoned frame went out later";

    // The port is still good: the next "&Enviar" goes out whole, once.
    window.BitBtn4->click();
    EXPECT_EQ(computer.readUntilQuiet(300), kStartFrame);
    EXPECT_EQ(recorder.boxes.size(), 1u);
}

TEST(CommandLineFaults, SendThatTheDeviceNeverTakesEndsWithTheReason)
{
    SocatPair pair;
    ASSERT_TRUE(pair.isReady()) << pair.error().toStdString();
    QProcess send;
    send.start(P03_EXE, {"send", "--port", pair.a(), "--count", "0", "--interval", "0"});
    ASSERT_TRUE(send.waitForFinished(20000)) << "p03 send never gave up";
    EXPECT_EQ(send.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(send.exitCode(), 1);
    const QString err = QString::fromLocal8Bit(send.readAllStandardError());
    EXPECT_TRUE(err.startsWith("p03 send: " + pair.a() + ": the device accepted nothing for 500 ms")) << err.toStdString();
    EXPECT_EQ(err.count('\n'), 1) << err.toStdString();
}

TEST(CommandLineFaults, EveryFrameReportedSentOnAStalledLineArrivesOnceItMoves)
{
    SocatPair pair;
    ASSERT_TRUE(pair.isReady()) << pair.error().toStdString();
    QProcess encode;
    encode.start(P03_EXE, {"encode", "--checksum"});
    ASSERT_TRUE(encode.waitForFinished(10000));
    const QByteArray frame = encode.readAllStandardOutput();
    ASSERT_EQ(frame.size(), 18);

    // The computer has the port open, but the cable carries nothing until it is resumed.
    FarEnd computer(pair.b(), O_RDONLY);
    ASSERT_TRUE(computer.isOpen());
    pair.pause();
    QProcess send;
    send.start(P03_EXE, {"send", "--port", pair.a(), "--count", "0", "--interval", "0", "--checksum", "--verbose"});
    ASSERT_TRUE(send.waitForFinished(30000)) << "p03 send never gave up";
    EXPECT_EQ(send.exitCode(), 1);
    const QStringList err = QString::fromLocal8Bit(send.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(err.size(), 2) << err.join('|').toStdString();
    EXPECT_TRUE(err[0].startsWith("p03 send: " + pair.a() + ": the device accepted nothing for 500 ms"))
        << err[0].toStdString();
    int sent = 0;
    ASSERT_EQ(std::sscanf(err[1].toLatin1().constData(), "p03 send: %d frames sent", &sent), 1)
        << err[1].toStdString();
    ASSERT_GT(sent, 0);

    // p03 has ended; the cable moves again: every frame it reported sent arrives, and at most a
    // first part of the one it gave up on.
    pair.resume();
    const QByteArray got = computer.readUntilQuiet(800);
    EXPECT_EQ(got.size() / frame.size(), sent) << got.size() << " bytes arrived";
    EXPECT_TRUE(got.left(sent * frame.size()) == frame.repeated(sent)) << "a frame reported sent arrived broken";
    EXPECT_TRUE(frame.startsWith(got.mid(sent * frame.size()))) << "what follows is not a first part of a frame";
}

namespace {

// A device its user may not open: the pty behind pair.b() gets `mode`. Root opens any device
// whatever its mode, so as root the program runs as the unprivileged user "nobody" instead.
class PermissionFaults : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pair.isReady()) << pair.error().toStdString();
        if (::geteuid() == 0) {
            setpriv = QStandardPaths::findExecutable("setpriv");
            if (setpriv.isEmpty())
                GTEST_SKIP() << "running as root and setpriv (util-linux) is missing: no way to open "
                                "the device as a user without rights";
            // The folder of the links must be passable for that user; only the device is closed.
            const QString folder = QFileInfo(pair.b()).absolutePath();
            ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
        }
    }

    void setMode(mode_t mode)
    {
        ASSERT_EQ(::chmod(QFile::encodeName(pair.b()).constData(), mode), 0) << std::strerror(errno);
    }

    // Starts program (with its arguments) as a user without rights on the device.
    void start(QProcess& process, const QString& program, const QStringList& args)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        if (!setpriv.isEmpty()) {
            env.insert("HOME", QDir::tempPath());
            env.remove("XDG_RUNTIME_DIR");
        }
        process.setProcessEnvironment(env);
        if (setpriv.isEmpty()) {
            process.start(program, args);
        } else {
            process.start(setpriv, QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", program} + args);
        }
        ASSERT_TRUE(process.waitForStarted(10000)) << process.errorString().toStdString();
    }

    static QString readLine(QProcess& process)
    {
        const QDeadlineTimer deadline(20000);
        while (!process.canReadLine() && !deadline.hasExpired() && process.state() == QProcess::Running)
            process.waitForReadyRead(100);
        return QString::fromUtf8(process.readLine()).trimmed();
    }

    SocatPair pair;
    QString setpriv;
};

}  // namespace

TEST_F(PermissionFaults, WindowsShowTheErrorBoxWithTheReasonAndConnectOnceAllowed)
{
    struct Case {
        const char* window;
        mode_t mode;  // what the user may do: read only, or write only
    };
    const Case cases[] = {{"kestavo", 0444}, {"pondrel", 0222}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        ASSERT_NO_FATAL_FAILURE(setMode(c.mode));
        QProcess probe;
        ASSERT_NO_FATAL_FAILURE(start(probe, PROBE_EXE, {c.window, pair.b()}));

        const QStringList box = readLine(probe).split('\t');
        ASSERT_EQ(box.size(), 4) << box.join('|').toStdString() << probe.readAllStandardError().toStdString();
        EXPECT_EQ(box[0], "box");
        EXPECT_EQ(box[1], "Erro");
        EXPECT_EQ(box[2], QString::fromUtf8("Não foi possível conectar a porta serial.\\nVerifique as "
                                            "configurações e tente novamente..."));
        // The details: the device and why, then the ports found and how to start with another.
        EXPECT_EQ(box[3].section("\\n", 0, 0),
                  pair.b() + QString::fromUtf8(": permissão negada (o usuário precisa fazer parte do grupo 'dialout')"));
        const QString program = c.window == std::string("kestavo") ? "Kestavo" : "Pondrel";
        EXPECT_TRUE(box[3].contains("\\n  " + program + " --port ")) << box[3].toStdString();
        EXPECT_EQ(readLine(probe), "state\topen=0\tconectar=1\tdesconectar=0");

        // The user is given the rights and presses "Conectar" again.
        ASSERT_NO_FATAL_FAILURE(setMode(0666));
        probe.write("again\n");
        probe.closeWriteChannel();
        EXPECT_EQ(readLine(probe), "state\topen=1\tconectar=0\tdesconectar=1");
        ASSERT_TRUE(probe.waitForFinished(20000));
        EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(probe.exitCode(), 0);
        EXPECT_EQ(probe.readAllStandardOutput(), "") << "no further box";
    }
}

TEST_F(PermissionFaults, ListenEndsWithTheReason)
{
    ASSERT_NO_FATAL_FAILURE(setMode(0));
    QProcess listen;
    ASSERT_NO_FATAL_FAILURE(start(listen, P03_EXE, {"listen", "--port", pair.b()}));
    ASSERT_TRUE(listen.waitForFinished(20000));
    EXPECT_EQ(listen.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(listen.exitCode(), 1);
    EXPECT_EQ(QString::fromLocal8Bit(listen.readAllStandardError()),
              "p03 listen: " + pair.b() + ": permission denied (is the user in the 'dialout' group?)\n");
    EXPECT_EQ(listen.readAllStandardOutput(), "");
}
