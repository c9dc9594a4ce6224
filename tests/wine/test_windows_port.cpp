// The serial port on Windows, on COM1 and COM2 of a socat pair that the runner maps before the
// program starts (wine_run.sh): the names users type, the line settings as Windows holds them
// (GetCommState), and a port that is missing, taken or pulled, in the component's terms and in the
// windows' words.
#include "CommPortDriver.h"
#include "far_end.h"
#include "form1.h"
#include "message_box.h"
#include "p03_frame.h"
#include "socat_pair.h"
#include "wait_for.h"

#include <QPushButton>
#include <QSerialPort>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <windows.h>

namespace {

// Wine's COM ports are the host's devices; some of what Windows itself does they cannot show.
bool underWine()
{
    return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

HANDLE handleOf(CommPortDriver& driver)
{
    auto* port = driver.findChild<QSerialPort*>();
    return port ? reinterpret_cast<HANDLE>(port->handle()) : INVALID_HANDLE_VALUE;
}

struct Port : ::testing::Test {
    SocatPair pair;
};

TEST_F(Port, TheNamesUsersTypeOpenTheSamePort)
{
    ASSERT_TRUE(pair.isReady()) << pair.error().toStdString();
    FarEnd farEnd(pair.b());
    ASSERT_TRUE(farEnd.isOpen());
    for (const char* name : {"COM1", "\\\\.\\COM1", "com1", "\\\\.\\com1"}) {
        SCOPED_TRACE(name);
        CommPortDriver driver;
        driver.setPortName(QString::fromLatin1(name));
        ASSERT_TRUE(driver.OpenPort()) << driver.errorString().toStdString();
        ASSERT_TRUE(driver.SendText(QByteArray(name) + '\n'));
        EXPECT_EQ(farEnd.readAtLeast(int(strlen(name)) + 1), QByteArray(name) + '\n');
        farEnd.forget();
        driver.ClosePort();
    }
}

TEST_F(Port, TheLineSettingsReachThePort)
{
    ASSERT_TRUE(pair.isReady()) << pair.error().toStdString();
    struct Case {
        const char* what;
        p03::LineSettings line;
        BYTE byteSize, parity, stopBits;
    } cases[] = {
        {"the P03 line, 4800 8E2", p03::LineSettings{}, 8, EVENPARITY, TWOSTOPBITS},
        {"9600 7E1", {9600, 7, p03::LineParity::Even, 1, p03::LineFlow::None}, 7, EVENPARITY, ONESTOPBIT},
        {"2400 8N1", {2400, 8, p03::LineParity::None, 1, p03::LineFlow::None}, 8, NOPARITY, ONESTOPBIT},
        {"19200 8O1", {19200, 8, p03::LineParity::Odd, 1, p03::LineFlow::None}, 8, ODDPARITY, ONESTOPBIT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CommPortDriver driver;
        driver.setPortName(QStringLiteral("COM1"));
        driver.setLine(c.line);
        ASSERT_TRUE(driver.OpenPort()) << driver.errorString().toStdString();
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        ASSERT_TRUE(::GetCommState(handleOf(driver), &dcb));
        EXPECT_EQ(dcb.BaudRate, DWORD(c.line.baudRate));
        // Wine reads the settings back from the host's device, and a Linux pty keeps eight data
        // bits and no parity whatever it is given.
        if (!underWine()) {
            EXPECT_EQ(dcb.ByteSize, c.byteSize);
            EXPECT_EQ(dcb.Parity, c.parity);
        }
        EXPECT_EQ(dcb.StopBits, c.stopBits);
        EXPECT_FALSE(dcb.fOutxCtsFlow);
        EXPECT_FALSE(dcb.fOutX);
        EXPECT_FALSE(dcb.fInX);
        driver.ClosePort();
    }
}

TEST_F(Port, AMissingPortAndATakenOneSaySo)
{
    ASSERT_TRUE(pair.isReady()) << pair.error().toStdString();
    CommPortDriver missing;
    missing.setPortName(QStringLiteral("\\\\.\\COM9"));
    EXPECT_FALSE(missing.OpenPort());
    EXPECT_EQ(missing.error(), CommPortDriver::DeviceNotFoundError) << missing.errorString().toStdString();

    CommPortDriver first, second;
    first.setPortName(QStringLiteral("COM1"));
    second.setPortName(QStringLiteral("\\\\.\\COM1"));
    ASSERT_TRUE(first.OpenPort()) << first.errorString().toStdString();
    EXPECT_FALSE(second.OpenPort());
    // Windows gives a COM port to one program at a time; Wine lets a second one in, and then
    // fails its settings on the pty ("Invalid parameter").
    if (!underWine())
        EXPECT_EQ(second.error(), CommPortDriver::DeviceBusyError) << second.errorString().toStdString();
    EXPECT_FALSE(second.errorString().isEmpty());
    // The first keeps working.
    FarEnd farEnd(pair.b());
    ASSERT_TRUE(first.SendText("ok"));
    EXPECT_EQ(farEnd.readAtLeast(2), "ok");
}

TEST_F(Port, TheWindowsSayWhyInTheirOwnWords)
{
    ASSERT_TRUE(pair.isReady()) << pair.error().toStdString();
    std::vector<p03::MessageBoxRequest> boxes;
    p03::setMessageBoxFunction([&](const p03::MessageBoxRequest& r) {
        boxes.push_back(r);
        return QMessageBox::Ok;
    });
    CommPortDriver holder;
    holder.setPortName(QStringLiteral("COM2"));
    ASSERT_TRUE(holder.OpenPort());
    struct Case {
        const char* port;
        const char* detail;
    } cases[] = {
        {"\\\\.\\COM9", "COM9: dispositivo não encontrado"},
        {"COM2", "COM2: dispositivo ocupado (outro programa está com a porta aberta)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        if (underWine() && QByteArray(c.port) == "COM2")
            continue;  // Wine lets a second program in: see AMissingPortAndATakenOneSaySo
        boxes.clear();
        TForm1 kestavo;
        kestavo.cpDrv->setPortName(QString::fromUtf8(c.port));
        kestavo.show();
        QTest::mouseClick(kestavo.BitBtn1, Qt::LeftButton);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].title, QStringLiteral("Erro"));
        EXPECT_EQ(boxes[0].text, QStringLiteral("Não foi possível conectar a porta serial.\r\n"
                                                "Verifique as configurações e tente novamente..."));
        // The device and why first; then the ports found and how to start with one, as Windows
        // does it.
        EXPECT_EQ(boxes[0].detail.section(QLatin1Char('\n'), 0, 0), QString::fromUtf8(c.detail));
        EXPECT_TRUE(boxes[0].detail.contains(QStringLiteral("\n  Kestavo --port COM"))) << boxes[0].detail.toStdString();
        EXPECT_TRUE(boxes[0].detail.contains(QString::fromUtf8("ao fim do seu campo Destino."))) << boxes[0].detail.toStdString();
        EXPECT_FALSE(kestavo.cpDrv->IsPortOpen());
    }
    p03::setMessageBoxFunction({});
}

// Last: the cable does not come back.
TEST_F(Port, ZZAPulledCableClosesThePortAndSaysSo)
{
    ASSERT_TRUE(pair.isReady()) << pair.error().toStdString();
    // Wine reads nothing and writes into the void once the far end of a pty is gone: it gives no
    // error a program could see (measured: ten seconds of reads and writes, no error).
    if (underWine())
        GTEST_SKIP() << "Wine reports no error for a pty whose far end is gone";
    CommPortDriver driver;
    driver.setPortName(QStringLiteral("COM1"));
    ASSERT_TRUE(driver.OpenPort()) << driver.errorString().toStdString();
    QSignalSpy lost(&driver, &CommPortDriver::PortLost);
    pair.stop();
    // A reader learns it when it next reads; a sender when it next writes.
    EXPECT_TRUE(waitFor([&] {
        if (driver.IsPortOpen())
            driver.SendText("x");
        return !lost.isEmpty();
    }, 10000));
    EXPECT_FALSE(driver.IsPortOpen());
    EXPECT_EQ(driver.error(), CommPortDriver::DeviceLostError) << driver.errorString().toStdString();
}

}  // namespace
