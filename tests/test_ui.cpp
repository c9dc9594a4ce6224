// What both windows share and needs no window: the programs' command line, and the details of the
// box that says the port could not be opened.
#include "port_messages.h"
#include "program_arguments.h"

#include <QCoreApplication>
#include <QFile>
#include <QSerialPortInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Readable failures: gtest prints a QString as its text.
void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

// Covers the three outcomes of the parser through its exit code: -1 with a port to open, 0 when
// only help or the version was asked for, 2 for a command line it rejects.
TEST(ProgramArguments, OnlyThePortCanBeChosen)
{
    const auto parse = [](QStringList args) {
        // The list must begin with the program's name, as QCoreApplication::arguments() gives it.
        // Without it the first real argument would stand in that place.
        args.prepend("Kestavo");
        return p03::parseProgramArguments("Kestavo", "Reads frames.", args);
    };
    EXPECT_EQ(parse({}).port, "\\\\.\\COM1");
    EXPECT_EQ(parse({}).exitCode, -1);
    EXPECT_EQ(parse({"--port", "/dev/ttyUSB0"}).port, "/dev/ttyUSB0");
    EXPECT_EQ(parse({"--port=/tmp/A"}).port, "/tmp/A");
    // A relative path comes back as typed; it is not made absolute.
    EXPECT_EQ(parse({"--port", "relative/B"}).port, "relative/B");
    // Qt's own options are left to the application object.
    const p03::ProgramArguments withQt = parse({"-qwindowgeometry", "+40+60", "--port", "/tmp/A", "-platform", "xcb"});
    EXPECT_EQ(withQt.exitCode, -1);
    EXPECT_EQ(withQt.port, "/tmp/A");
    // An unknown option, a stray argument, a missing value, an empty one, a blank one, and the
    // port given twice: each must be rejected rather than fall back to the default port or pick
    // one of the two.
    for (const QStringList& bad : {QStringList{"--bogus"}, QStringList{"extra"}, QStringList{"--port"},
                                   QStringList{"--port", ""}, QStringList{"--port", " "},
                                   QStringList{"--port", "a", "--port", "b"}})
        EXPECT_EQ(parse(bad).exitCode, 2) << bad.join(' ').toStdString();
    EXPECT_EQ(parse({"--help"}).exitCode, 0);
    EXPECT_EQ(parse({"--version"}).exitCode, 0);
}

// Started from the menu, a program opens its default port and its user cannot type --port: the
// box's details name the ports found and how to start with one, by the adapter's stable name when
// it has one.
TEST(ConnectFailedDetail, NamesThePortsFoundAndHowToStartWithOne)
{
    // %1, the program, stands twice and %2, the port of the example, once. The arg() call with
    // both values below fills them in a single pass, so the text put in for %1 is not searched for
    // markers again.
    const QString howTo = QString::fromUtf8(
        "\nPara usar outra porta, inicie o programa num terminal, indicando-a:\n  %1 --port %2\n"
        "Para abri-la pelo menu de aplicativos, crie uma entrada de menu sua\ncom --port (veja \"A menu entry for an "
        "adapter\" no README,\nou man %1).");
    const QString missing = QString::fromUtf8("dispositivo não encontrado");
    const QString byId = "/dev/serial/by-id/usb-USB_Serial_Adapter_A50285BI-if00-port0";
    // The first port has a description and a link by id, the second has neither, so its line in
    // the list is the bare device.
    const QList<p03::FoundPort> usbAndConsole{{"/dev/ttyUSB0", "USB Serial Adapter", byId, ""}, {"/dev/ttyS0", "", "", ""}};
    struct {
        const char* what;
        QString program, device;
        QList<p03::FoundPort> found;
        // The example is the first port found that is not the one that failed, by its stable name
        // if it has one. When byId failed, the adapter is passed over although its device is
        // /dev/ttyUSB0, and /dev/ttyS0 is named. With no other port left, /dev/ttyUSB0 stands in
        // as a sample.
        QString list, example;
    } const cases[] = {
        {"nothing found", "Kestavo", "/dev/ttyS0", {},
         QString::fromUtf8("Nenhuma porta serial foi encontrada neste computador (as portas virtuais, como as de "
                           "um par socat, não aparecem: indique-as pelo caminho).\n"),
         "/dev/ttyUSB0"},
        {"an adapter by its stable name", "Pondrel", "/dev/ttyS0", usbAndConsole,
         "Portas seriais encontradas neste computador:\n  /dev/ttyUSB0 (USB Serial Adapter)\n    " + byId
             + "\n  /dev/ttyS0\n",
         byId},
        {"never the port that failed", "Kestavo", byId, usbAndConsole,
         "Portas seriais encontradas neste computador:\n  /dev/ttyUSB0 (USB Serial Adapter)\n    " + byId
             + "\n  /dev/ttyS0\n",
         "/dev/ttyS0"},
        {"only the port that failed", "Kestavo", "/dev/ttyS0", {{"/dev/ttyS0", "", "", ""}},
         "Portas seriais encontradas neste computador:\n  /dev/ttyS0\n", "/dev/ttyUSB0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(p03::connectFailedDetail(c.program, c.device, missing, c.found),
                  c.device + ": " + missing + "\n\n" + c.list + howTo.arg(c.program, c.example));
    }
}

TEST(ConnectFailedDetail, AnAdaptersStableNameIsItsLinkById)
{
    // The test runs on the machine's real ports, since the link has to lead to a device that the
    // search itself reports. With no port there is nothing to link to, and first() below needs a
    // list that is not empty.
    const auto ports = QSerialPortInfo::availablePorts();
    if (ports.isEmpty())
        GTEST_SKIP() << "this machine reports no serial port";
    QTemporaryDir byId;
    const QString link = byId.filePath("usb-Test_Adapter-if00-port0");
    // QFile::link takes the target first and the new link's name second. The temporary directory
    // plays the part of the system's directory of links.
    ASSERT_TRUE(QFile::link(ports.first().systemLocation(), link));
    const auto found = p03::foundPorts(byId.path());
    ASSERT_EQ(found.size(), ports.size());
    EXPECT_EQ(found.first().device, ports.first().systemLocation());
    EXPECT_EQ(found.first().stableName, link);
    // Only the first port was given a link, so the others must come back with an empty name and
    // not borrow that one.
    for (qsizetype i = 1; i < found.size(); ++i)
        EXPECT_EQ(found[i].stableName, "") << found[i].device.toStdString();
    // A directory that does not exist costs only the stable names: the ports are still listed.
    EXPECT_EQ(p03::foundPorts(byId.filePath("none")).first().stableName, "");
}

}  // namespace
