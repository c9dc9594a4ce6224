// The one table of why a port or a TCP source failed, in the words each program speaks, and the
// one list of the system's ports with each adapter's stable name, as p03 ports prints it.
#include "port_list.h"
#include "port_reasons.h"
#include "ports_command.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using p03::Detail;
using p03::Language;
using p03::LinkFailure;

void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

LinkFailure serial(CommPortDriver::PortError error, const char* system = "")
{
    return {false, error, QString::fromUtf8(system)};
}

LinkFailure tcp(TcpSource::SourceError error, const char* system = "")
{
    return {true, error, QString::fromUtf8(system), 5000};
}

}  // namespace

// The texts the tools and the windows have always printed stay as they were; a detail the system
// did not give leaves no empty parentheses, and what the system says is taken as it stands.
TEST(PortReasons, EachProgramsWordsFromTheOneTable)
{
    LinkFailure timedOut = serial(CommPortDriver::WriteTimeoutError);
    timedOut.timeoutMs = 500;
    timedOut.unsentBytes = 3;
    timedOut.frameBytes = 18;
    const struct {
        const char* name;
        LinkFailure failure;
        Language language;
        Detail detail;
        const char* says;
    } cases[] = {
        {"the windows' box", serial(CommPortDriver::DeviceNotFoundError), Language::Portuguese, Detail::Plain,
         "dispositivo não encontrado"},
        {"the windows' box, busy", serial(CommPortDriver::DeviceBusyError, "Device or resource busy"),
         Language::Portuguese, Detail::Plain, "dispositivo ocupado (outro programa está com a porta aberta)"},
        {"p03, permission", serial(CommPortDriver::PermissionError, "Permission denied"), Language::English,
         Detail::Detailed, "permission denied (is the user in the 'dialout' group?)"},
        {"p03, not a serial device", serial(CommPortDriver::NotSerialDeviceError, "Inappropriate ioctl for device"),
         Language::English, Detail::Detailed, "not a serial device (Inappropriate ioctl for device)"},
        {"p03, not a serial device, the system silent", serial(CommPortDriver::NotSerialDeviceError),
         Language::English, Detail::Detailed, "not a serial device"},
        {"p03, a pulled adapter", serial(CommPortDriver::DeviceLostError, "hang-up"), Language::English,
         Detail::Detailed, "the device went away (hang-up); the port was closed"},
        {"the monitor, a pulled adapter", serial(CommPortDriver::DeviceLostError, "hang-up"), Language::Portuguese,
         Detail::Plain, "o dispositivo foi desconectado; a porta foi fechada"},
        {"p03 send, a stalled line", timedOut, Language::English, Detail::Detailed,
         "the device accepted nothing for 500 ms; 3 of 18 bytes were not sent"},
        {"p03 listen, nothing listens", tcp(TcpSource::RefusedError, "Connection refused"), Language::English,
         Detail::Detailed, "connection refused"},
        {"p03 listen, no answer", tcp(TcpSource::TimeoutError), Language::English, Detail::Detailed,
         "no answer within 5000 ms"},
        {"the monitor, no answer", tcp(TcpSource::TimeoutError), Language::Portuguese, Detail::Plain, "sem resposta"},
        {"the system's words as they stand", tcp(TcpSource::LostError, "reset {ms} by peer"), Language::English,
         Detail::Detailed, "the connection was lost (reset {ms} by peer)"},
        {"a kind the table does not know", serial(static_cast<CommPortDriver::PortError>(99), "odd"),
         Language::English, Detail::Plain, "odd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(p03::failureReason(c.failure, c.language, c.detail), QString::fromUtf8(c.says));
    }
}

// Each port gets the first link by name that leads to its device; a link to nothing is no name.
TEST(PortList, AnAdaptersStableNameIsTheFirstLinkToIt)
{
    QTemporaryDir dev;
    const QString usb0 = dev.filePath("ttyUSB0"), usb1 = dev.filePath("ttyUSB1"), byId = dev.filePath("by-id");
    for (const QString& device : {usb0, usb1}) {
        QFile f(device);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QDir().mkpath(byId));
    ASSERT_TRUE(QFile::link(usb0, byId + "/usb-B-port0"));
    ASSERT_TRUE(QFile::link(usb0, byId + "/usb-A-port0"));  // the same adapter by another link
    ASSERT_TRUE(QFile::link("../ttyUSB1", byId + "/usb-C-port0"));
    ASSERT_TRUE(QFile::link(dev.filePath("gone"), byId + "/usb-D-port0"));
    const auto found = p03::withStableNames({{usb0, "USB Serial Adapter", "", "A50285BI"}, {usb1, "", "", ""},
                                             {dev.filePath("ttyS0"), "", "", ""}},
                                            byId);
    ASSERT_EQ(found.size(), 3);
    EXPECT_EQ(found[0].stableName, byId + "/usb-A-port0");
    EXPECT_EQ(found[0].serialNumber, "A50285BI");
    EXPECT_EQ(found[1].stableName, byId + "/usb-C-port0");
    EXPECT_EQ(found[2].stableName, "");
    EXPECT_EQ(p03::withStableNames({{usb0, "", "", ""}}, dev.filePath("none")).first().stableName, "");
}

// p03 ports: the device, what it is, and the stable name, separated by tabs; what a driver or an
// adapter's firmware says cannot act on the terminal.
TEST(PortList, PortsPrintsEachPortOnALine)
{
    const QString byId = "/dev/serial/by-id/usb-USB_Serial_Adapter_A50285BI-if00-port0";
    EXPECT_EQ(p03::cli::portsListing({{"/dev/ttyUSB0", "USB Serial Adapter", byId, "A50285BI"},
                                      {"/dev/ttyS0", "", "", ""},
                                      {"/dev/ttyACM0", "Scale\x1b[2J", "", ""}}),
              "/dev/ttyUSB0\tUSB Serial Adapter, serial number A50285BI\t" + byId.toStdString()
                  + "\n/dev/ttyS0\t(no description)\n/dev/ttyACM0\tScale<ESC>[2J\n");
    EXPECT_EQ(p03::cli::portsListing({}),
              "no serial ports found (ptys of a virtual cable are not listed: give them to --port by path)\n");
}
