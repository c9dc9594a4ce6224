// A serial port that opens itself again, in-process on real ptys: the far end's socat ended and
// started again on the same links, a device that is there but busy, and the same port without
// reopening.
#include "CommPortDriver.h"
#include "far_end.h"
#include "reopening_port.h"
#include "socat_pair.h"
#include "wait_for.h"

#include <QFile>
#include <QMetaEnum>

#include <gtest/gtest.h>

#include <sys/file.h>

namespace {

// What the port and its reopening say, in order.
struct Said {
    std::vector<std::string> events;
    QByteArray bytes;
    explicit Said(ReopeningPort& port)
    {
        QObject::connect(&port, &ReopeningPort::lost, &port, [this] { events.push_back("lost"); });
        QObject::connect(&port, &ReopeningPort::opened, &port, [this] { events.push_back("opened"); });
        QObject::connect(&port, &ReopeningPort::openRefused, &port, [this, &port] {
            events.push_back("refused " + std::string(QMetaEnum::fromType<CommPortDriver::PortError>().valueToKey(port.port().error())));
        });
        QObject::connect(&port.port(), &CommPortDriver::ReceiveData, &port,
                         [this](const char* p, quint32 n) { bytes.append(p, qsizetype(n)); });
    }
};

class Reopening : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(pair.isReady()) << qPrintable(pair.error());
        driver.setPortName(pair.b());
        driver.setDeliveryMode(CommPortDriver::Delivery::OnArrival);
    }
    SocatPair pair;
    CommPortDriver driver;
};

}  // namespace

TEST_F(Reopening, TheDeviceIsOpenedAgainEachTimeItComesBack)
{
    ReopeningPort port(driver);
    port.setReopen(true);
    Said said(port);
    ASSERT_TRUE(port.open());
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        pair.stop();
        ASSERT_TRUE(waitFor([&] { return said.events.size() == 2u * round - 1; }));
        EXPECT_TRUE(port.isWaiting());
        EXPECT_FALSE(driver.IsPortOpen());
        ASSERT_TRUE(pair.start());
        ASSERT_TRUE(waitFor([&] { return driver.IsPortOpen(); }));
        EXPECT_EQ(port.reopenings(), round);
        // The new device is read, with the settings the port had.
        FarEnd far(pair.a());
        ASSERT_TRUE(far.write("round"));
        ASSERT_TRUE(waitFor([&] { return said.bytes.endsWith("round"); }));
    }
    EXPECT_EQ(said.events, (std::vector<std::string>{"lost", "opened", "lost", "opened", "lost", "opened"}));
}

TEST_F(Reopening, ADeviceThatIsThereButBusyIsSaidOnceAndWaitedFor)
{
    ReopeningPort port(driver);
    port.setReopen(true);
    Said said(port);
    ASSERT_TRUE(port.open());
    pair.stop();
    ASSERT_TRUE(waitFor([&] { return said.events.size() == 1; }));
    ASSERT_TRUE(pair.start());
    // Another program holds the new device before the port gets to it.
    const int holder = ::open(QFile::encodeName(pair.b()).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    ASSERT_TRUE(waitFor([&] { return said.events.size() == 2; }));
    waitFor([] { return false; }, 600);  // several more looks, none of them said
    EXPECT_EQ(said.events, (std::vector<std::string>{"lost", "refused DeviceBusyError"}));
    ::close(holder);
    ASSERT_TRUE(waitFor([&] { return driver.IsPortOpen(); }));
    EXPECT_EQ(said.events.back(), "opened");
}

TEST_F(Reopening, WithoutReopeningALostPortStaysClosed)
{
    ReopeningPort port(driver);
    Said said(port);
    ASSERT_TRUE(port.open());
    pair.stop();
    ASSERT_TRUE(waitFor([&] { return !said.events.empty(); }));
    ASSERT_TRUE(pair.start());
    waitFor([] { return false; }, 600);
    EXPECT_FALSE(driver.IsPortOpen());
    EXPECT_FALSE(port.isWaiting());
    EXPECT_EQ(said.events, std::vector<std::string>{"lost"});
    EXPECT_EQ(driver.error(), CommPortDriver::DeviceLostError);
}

TEST_F(Reopening, ADeviceNotThereAtFirstIsWaitedFor)
{
    pair.stop();
    ReopeningPort port(driver);
    port.setReopen(true);
    Said said(port);
    EXPECT_FALSE(port.open());
    EXPECT_EQ(driver.error(), CommPortDriver::DeviceNotFoundError);
    EXPECT_TRUE(port.isWaiting());
    ASSERT_TRUE(pair.start());
    ASSERT_TRUE(waitFor([&] { return driver.IsPortOpen(); }));
    EXPECT_EQ(said.events, std::vector<std::string>{"opened"});
    EXPECT_EQ(port.reopenings(), 0);  // the first open, late
}
