// CommPortDriver on real pseudo-terminals joined by socat.

#include "CommPortDriver.h"
#include "socat_pair.h"
#include "wait_for.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <vector>

namespace {

// Runs the event loop for ms, idle in between.
void runEvents(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Every delivery a driver raises, kept apart so that tests can see how bytes were grouped.
struct Deliveries {
    std::vector<QByteArray> list;
    explicit Deliveries(CommPortDriver& driver)
    {
        QObject::connect(&driver, &CommPortDriver::ReceiveData, &driver,
                         [this](const char* p, quint32 n) { list.emplace_back(p, qsizetype(n)); });
    }
    QByteArray all() const
    {
        QByteArray out;
        for (const auto& d : list)
            out += d;
        return out;
    }
};

class CommTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(pair.isReady()) << qPrintable(pair.error()); }

    SocatPair pair;
};

// The descriptor this process holds on the pty behind a link, found through /proc.
std::optional<int> heldDescriptor(const QString& link)
{
    const QString target = QFileInfo(link).canonicalFilePath();
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& name : fds.entryList(QDir::Files | QDir::System)) {
        if (QFileInfo(fds.filePath(name)).symLinkTarget() == target)
            return name.toInt();
    }
    return std::nullopt;
}

}  // namespace

TEST(CommPortDriverNames, ComNamesMapToSerialDevices)
{
    struct Case {
        const char* name;
        const char* path;
    } const cases[] = {
        {"\\\\.\\COM1", "/dev/ttyS0"},
        {"\\\\.\\com2", "/dev/ttyS1"},
        {"\\\\.\\COM10", "/dev/ttyS9"},
        {"\\\\.\\COM0", "\\\\.\\COM0"},       // there is no COM0: left as it stands
        {"\\\\.\\COM1x", "\\\\.\\COM1x"},
        {"/dev/ttyUSB0", "/dev/ttyUSB0"},
        {"COM1", "COM1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CommPortDriver::devicePath(c.name), QString(c.path)) << c.name;
}

TEST(CommPortDriverNames, DefaultsAreTheLineSettings)
{
    const CommPortDriver d;
    EXPECT_EQ(d.PortName(), QStringLiteral("\\\\.\\COM1"));
    EXPECT_EQ(d.BaudRateValue(), 4800);
    EXPECT_EQ(d.DataBits(), QSerialPort::Data8);
    EXPECT_EQ(d.Parity(), QSerialPort::EvenParity);
    EXPECT_EQ(d.StopBits(), QSerialPort::TwoStop);
    EXPECT_FALSE(d.HwFlow());
    EXPECT_FALSE(d.SwFlow());
    EXPECT_EQ(d.PollingDelay(), 50);
    EXPECT_EQ(d.OutputTimeout(), 500);
    EXPECT_EQ(d.DeliveryMode(), CommPortDriver::Delivery::Poll);
    EXPECT_FALSE(d.IsPortOpen());
}

TEST_F(CommTest, OpenCloseAndIsPortOpen)
{
    CommPortDriver d;
    d.setPortName(pair.a());
    ASSERT_TRUE(d.OpenPort()) << qPrintable(d.errorString());
    EXPECT_TRUE(d.IsPortOpen());
    EXPECT_EQ(d.error(), CommPortDriver::NoError);
    EXPECT_TRUE(d.OpenPort());  // already open
    d.ClosePort();
    EXPECT_FALSE(d.IsPortOpen());
    EXPECT_FALSE(heldDescriptor(pair.a()).has_value()) << "the device is still held after ClosePort";
    d.ClosePort();  // nothing when closed
    EXPECT_FALSE(d.IsPortOpen());
    ASSERT_TRUE(d.OpenPort()) << qPrintable(d.errorString());
    EXPECT_TRUE(d.IsPortOpen());
}

TEST_F(CommTest, MissingDeviceFailsWithReason)
{
    QTemporaryDir dir;
    CommPortDriver d;
    const QString missing = dir.filePath("no-such-port");
    d.setPortName(missing);
    EXPECT_FALSE(d.OpenPort());
    EXPECT_FALSE(d.IsPortOpen());
    EXPECT_EQ(d.error(), CommPortDriver::DeviceNotFoundError);
}

TEST_F(CommTest, BusyDeviceIsRefusedAndTheHolderKeepsWorking)
{
    CommPortDriver holder, second, other;
    holder.setPortName(pair.a());
    other.setPortName(pair.b());
    ASSERT_TRUE(holder.OpenPort()) << qPrintable(holder.errorString());
    ASSERT_TRUE(other.OpenPort()) << qPrintable(other.errorString());

    // Through the same link, and through the pty's own name, which no lock file covers.
    for (const QString& name : {pair.a(), QFileInfo(pair.a()).canonicalFilePath()}) {
        second.setPortName(name);
        EXPECT_FALSE(second.OpenPort()) << qPrintable(name);
        EXPECT_FALSE(second.IsPortOpen());
        EXPECT_EQ(second.error(), CommPortDriver::DeviceBusyError);
    }

    Deliveries got(holder);
    ASSERT_TRUE(other.SendText("still here"));
    EXPECT_TRUE(waitFor([&] { return got.all() == "still here"; })) << got.all().constData();
}

TEST_F(CommTest, SettingsReachTheDevice)
{
    // What a pty keeps of a parity request is the kernel's choice: ask it directly first, so that
    // the test states what this machine holds rather than what we would like.
    bool ptyKeepsParity = false;
    {
        const int fd = ::open(QFile::encodeName(pair.b()).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(fd, 0);
        termios t{};
        ASSERT_EQ(::tcgetattr(fd, &t), 0);
        t.c_cflag |= PARENB;
        ::tcsetattr(fd, TCSANOW, &t);
        termios back{};
        ::tcgetattr(fd, &back);
        ptyKeepsParity = (back.c_cflag & PARENB) != 0;
        ::close(fd);
    }

    struct Case {
        const char* name;
        p03::LineSettings line;
        speed_t speed;
        tcflag_t size;
        bool twoStop;
        bool rtsCts, xonXoff;
    } const cases[] = {
        {"line settings", p03::LineSettings{}, B4800, CS8, true, false, false},
        // A pty holds 8 data bits whatever is asked, so only speed, stop bits and flow vary here.
        {"other settings", {.baudRate = 9600, .stopBits = 1}, B9600, CS8, false, false, false},
        {"hardware flow", {.flow = p03::LineFlow::Hardware}, B4800, CS8, true, true, false},
        {"software flow", {.baudRate = 19200, .stopBits = 1, .flow = p03::LineFlow::Software}, B19200, CS8, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CommPortDriver d;
        d.setPortName(pair.a());
        d.setLine(c.line);
        ASSERT_TRUE(d.OpenPort()) << qPrintable(d.errorString());
        const auto fd = heldDescriptor(pair.a());
        ASSERT_TRUE(fd.has_value());
        termios t{};
        ASSERT_EQ(::tcgetattr(*fd, &t), 0);
        EXPECT_EQ(cfgetispeed(&t), c.speed);
        EXPECT_EQ(cfgetospeed(&t), c.speed);
        EXPECT_EQ(t.c_cflag & CSIZE, c.size);
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.twoStop);
        EXPECT_EQ((t.c_cflag & PARENB) != 0, ptyKeepsParity)
            << "even parity where the device keeps it, none where it refuses it";
        EXPECT_EQ(t.c_cflag & PARODD, 0u);
        EXPECT_EQ((t.c_cflag & CRTSCTS) != 0, c.rtsCts);
        // Qt's software flow also lets any byte restart the output (IXANY).
        EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY), c.xonXoff ? tcflag_t(IXON | IXOFF | IXANY) : 0u);
        EXPECT_NE(t.c_cflag & CREAD, 0u);
        // Raw: no byte is changed or eaten on the way in.
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
        EXPECT_EQ(t.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP), 0u);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
        d.ClosePort();
    }
}

TEST_F(CommTest, EveryByteValueArrivesUnchangedBothWays)
{
    QByteArray all;
    for (int i = 0; i < 256; ++i)
        all += char(i);
    CommPortDriver a, b;
    a.setPortName(pair.a());
    b.setPortName(pair.b());
    ASSERT_TRUE(a.OpenPort()) << qPrintable(a.errorString());
    ASSERT_TRUE(b.OpenPort()) << qPrintable(b.errorString());
    Deliveries atA(a), atB(b);

    ASSERT_TRUE(a.SendText(all)) << qPrintable(a.errorString());
    EXPECT_TRUE(waitFor([&] { return atB.all().size() >= 256; }));
    EXPECT_EQ(atB.all().toHex(), all.toHex());

    ASSERT_TRUE(b.SendText(all)) << qPrintable(b.errorString());
    EXPECT_TRUE(waitFor([&] { return atA.all().size() >= 256; }));
    EXPECT_EQ(atA.all().toHex(), all.toHex());
}

TEST_F(CommTest, BytesOfOnePollComeAsOneDelivery)
{
    CommPortDriver reader, writer;
    reader.setPortName(pair.a());
    reader.setPollingDelay(400);
    writer.setPortName(pair.b());
    ASSERT_TRUE(reader.OpenPort()) << qPrintable(reader.errorString());
    ASSERT_TRUE(writer.OpenPort()) << qPrintable(writer.errorString());
    Deliveries got(reader);

    // Line up with the poll: right after a delivery, the next tick is a whole period away.
    ASSERT_TRUE(writer.SendText("s"));
    ASSERT_TRUE(waitFor([&] { return !got.list.empty(); }));
    got.list.clear();

    // Three writes with the event loop running between them, well inside one period.
    QElapsedTimer written;
    written.start();
    for (const char* part : {"\x02" "12345", "67890", "ABCDE\r"}) {
        ASSERT_TRUE(writer.SendText(part));
        runEvents(20);
    }
    // The three must fall inside one poll period, or the check says nothing.
    if (written.elapsed() >= 250)
        GTEST_SKIP() << "the machine took " << written.elapsed() << " ms for three writes, too slow to test a poll of 50 ms";
    EXPECT_TRUE(waitFor([&] { return !got.list.empty(); }));
    runEvents(100);
    ASSERT_EQ(got.list.size(), 1u);
    EXPECT_EQ(got.list.front(), QByteArray("\x02" "1234567890ABCDE\r"));

    // Nothing is delivered when nothing came.
    runEvents(900);
    EXPECT_EQ(got.list.size(), 1u);
}

TEST_F(CommTest, SendTextFailsWhenClosed)
{
    CommPortDriver d;
    d.setPortName(pair.a());
    EXPECT_FALSE(d.SendText("abc"));
    EXPECT_EQ(d.error(), CommPortDriver::NotOpenError);
    EXPECT_EQ(d.unsentBytes(), 3);
}

TEST_F(CommTest, SendTextGivesUpWhenTheOtherEndNeverReads)
{
    // Nobody opens B, so once the ptys and socat have buffered what they can, writes block.
    // A second descriptor on A, opened before the driver takes the port, makes sure that A's
    // queue is full to the last byte before the frame is sent.
    const int filler = ::open(QFile::encodeName(pair.a()).constData(), O_WRONLY | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(filler, 0);
    const auto fillUp = [&] {
        const QByteArray block(4096, 'f');
        QElapsedTimer idle;
        idle.start();
        while (idle.elapsed() < 300) {
            if (::write(filler, block.constData(), block.size()) > 0)
                idle.restart();
            else
                QThread::msleep(10);
        }
    };

    CommPortDriver d;
    d.setPortName(pair.a());
    ASSERT_TRUE(d.OpenPort()) << qPrintable(d.errorString());

    EXPECT_FALSE(d.SendText(QByteArray(1 << 20, 'x')));
    EXPECT_EQ(d.error(), CommPortDriver::WriteTimeoutError) << qPrintable(d.errorString());

    fillUp();
    const QByteArray frame("\x02" "AB0001234000000\r", 17);
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(d.SendText(frame));
    // It waited for the device for the output timeout before it gave up.
    EXPECT_GE(t.elapsed(), 450);
    EXPECT_EQ(d.error(), CommPortDriver::WriteTimeoutError) << qPrintable(d.errorString());
    EXPECT_EQ(d.unsentBytes(), 17);
    EXPECT_TRUE(d.IsPortOpen());
    ::close(filler);
}

TEST_F(CommTest, OtherEndVanishingClosesThePortOnce)
{
    for (const auto mode : {CommPortDriver::Delivery::Poll, CommPortDriver::Delivery::OnArrival}) {
        SCOPED_TRACE(mode == CommPortDriver::Delivery::Poll ? "poll" : "on arrival");
        CommPortDriver d;
        d.setDeliveryMode(mode);
        d.setPortName(pair.a());
        ASSERT_TRUE(d.OpenPort()) << qPrintable(d.errorString());
        std::vector<CommPortDriver::PortError> lost;
        QObject::connect(&d, &CommPortDriver::PortLost, &d, [&] { lost.push_back(d.error()); });

        pair.stop();
        EXPECT_TRUE(waitFor([&] { return !lost.empty(); }));
        rusage before{};
        ::getrusage(RUSAGE_SELF, &before);
        EXPECT_FALSE(d.IsPortOpen());
        ASSERT_EQ(lost.size(), 1u);
        EXPECT_EQ(lost.front(), CommPortDriver::DeviceLostError);
        EXPECT_EQ(d.error(), CommPortDriver::DeviceLostError);

        // No second report and no busy loop afterwards.
        runEvents(1000);
        EXPECT_EQ(lost.size(), 1u);
        rusage after{};
        ::getrusage(RUSAGE_SELF, &after);
        const auto cpuMs = [](const rusage& r) {
            return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000.0
                   + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1000.0;
        };
        EXPECT_LT(cpuMs(after) - cpuMs(before), 100.0) << "CPU spent in the second after the loss";
        EXPECT_FALSE(d.SendText("x"));

        ASSERT_TRUE(pair.start()) << qPrintable(pair.error());
        ASSERT_TRUE(d.OpenPort()) << qPrintable(d.errorString());
        CommPortDriver b;
        b.setPortName(pair.b());
        ASSERT_TRUE(b.OpenPort()) << qPrintable(b.errorString());
        Deliveries got(b);
        ASSERT_TRUE(d.SendText("back"));
        EXPECT_TRUE(waitFor([&] { return got.all() == "back"; }));
    }
}

TEST_F(CommTest, SendingIntoAVanishedDeviceReportsTheLoss)
{
    CommPortDriver d;
    d.setPortName(pair.a());
    ASSERT_TRUE(d.OpenPort()) << qPrintable(d.errorString());
    int lost = 0;
    QObject::connect(&d, &CommPortDriver::PortLost, &d, [&] { ++lost; });
    pair.stop();
    // No event loop in between: the send itself finds out.
    EXPECT_FALSE(d.SendText("abc"));
    EXPECT_FALSE(d.IsPortOpen());
    runEvents(300);
    EXPECT_EQ(lost, 1);
}

TEST_F(CommTest, BytesWaitingBeforeOpenAreDropped)
{
    CommPortDriver writer, reader;
    writer.setPortName(pair.b());
    reader.setPortName(pair.a());
    ASSERT_TRUE(writer.OpenPort());
    ASSERT_TRUE(writer.SendText("old frame"));
    runEvents(200);  // let socat carry it into A, where nobody listens yet
    ASSERT_TRUE(reader.OpenPort()) << qPrintable(reader.errorString());
    Deliveries got(reader);
    ASSERT_TRUE(writer.SendText("new"));
    EXPECT_TRUE(waitFor([&] { return got.all().size() >= 3; }));
    runEvents(150);
    EXPECT_EQ(got.all(), QByteArray("new"));
}

TEST_F(CommTest, EveryFrameReportedSentOnAStalledLineArrivesOnceItMoves)
{
    CommPortDriver sender, receiver;
    sender.setPortName(pair.a());
    receiver.setPortName(pair.b());
    ASSERT_TRUE(sender.OpenPort()) << qPrintable(sender.errorString());
    ASSERT_TRUE(receiver.OpenPort()) << qPrintable(receiver.errorString());
    Deliveries got(receiver);

    // Numbered frames into a line that carries nothing: the device takes them until its queues
    // are full, then a send times out.
    const auto frame = [](int n) {
        return QByteArray("\x02" "ABC") + QByteArray::number(n).rightJustified(6, '0') + "000000\r";
    };
    pair.pause();
    int sent = 0;
    while (sent < 200000 && sender.SendText(frame(sent)))
        ++sent;
    ASSERT_EQ(sender.error(), CommPortDriver::WriteTimeoutError) << sent << " frames were taken";
    ASSERT_GT(sent, 0);
    const qint64 firstPartOut = frame(sent).size() - sender.unsentBytes();

    // Closing and opening again in between must not throw away what the device had taken.
    sender.ClosePort();
    ASSERT_TRUE(sender.OpenPort()) << qPrintable(sender.errorString());

    pair.resume();
    QByteArray expected;
    for (int n = 0; n < sent; ++n)
        expected += frame(n);
    expected += frame(sent).left(firstPartOut);
    EXPECT_TRUE(waitFor([&] { return got.all().size() >= expected.size(); }, 20000))
        << got.all().size() << " of " << expected.size() << " bytes arrived";
    runEvents(300);
    EXPECT_EQ(got.all().size(), expected.size());
    EXPECT_TRUE(got.all() == expected) << "the frames reported sent did not arrive whole and in order";

    // The abandoned rest never follows: the next frame comes right after.
    ASSERT_TRUE(sender.SendText(frame(sent + 1))) << qPrintable(sender.errorString());
    EXPECT_TRUE(waitFor([&] { return got.all().size() >= expected.size() + frame(0).size(); }));
    runEvents(300);
    EXPECT_TRUE(got.all() == expected + frame(sent + 1));
}

TEST_F(CommTest, OnArrivalDeliversWithoutWaitingForThePoll)
{
    CommPortDriver reader, writer;
    reader.setPortName(pair.a());
    reader.setDeliveryMode(CommPortDriver::Delivery::OnArrival);
    reader.setPollingDelay(600000);  // a poll could not deliver anything within this test
    writer.setPortName(pair.b());
    ASSERT_TRUE(reader.OpenPort()) << qPrintable(reader.errorString());
    ASSERT_TRUE(writer.OpenPort()) << qPrintable(writer.errorString());
    Deliveries got(reader);

    QByteArray sent;
    for (const char* part : {"\x02" "12345", "67890", "ABCDE\r"}) {
        ASSERT_TRUE(writer.SendText(part));
        sent += part;
        EXPECT_TRUE(waitFor([&] { return got.all() == sent; })) << got.all().constData();
    }
}
