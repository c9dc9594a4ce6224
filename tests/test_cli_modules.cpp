// p03 loads its modules only for the commands that need them, as /proc/PID/maps of a running p03
// shows: encode and decode start with Qt Core alone, the port commands load theirs with Qt
// SerialPort and Qt Network, listen --mqtt libmosquitto too, listen --http Qt HTTP Server and Qt
// WebSockets; and a module missing, broken or of another version is said in one line.
#include "far_end.h"
#include "mqtt_broker.h"
#include "p03_process.h"
#include "p03_version.h"
#include "socat_pair.h"
#include "wait_for.h"
#include "worked_frame.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

namespace {

QString mapsOf(const QProcess& process)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(process.processId()));
    return maps.open(QIODevice::ReadOnly) ? QString::fromLatin1(maps.readAll()) : QString();
}

void stop(QProcess& process)
{
    process.kill();
    process.waitForFinished(5000);
}

// What only the port commands need, and what only listen --mqtt does.
const QStringList kPortLibraries = {"/p03-port-commands.so", "/libQt6SerialPort.so", "/libQt6Network.so"};
const QStringList kMqttLibraries = {"/p03-mqtt.so", "/libmosquitto.so", "/libssl.so"};
const QStringList kAlibiLibraries = {"/p03-alibi.so", "/libsqlite3.so"};
// And what only listen --http does.
const QStringList kHttpLibraries = {"/p03-http.so", "/libQt6HttpServer.so", "/libQt6WebSockets.so"};

TEST(P03Modules, EachCommandLoadsWhatItNeedsAndNothingMore)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    MqttBroker broker;
    ASSERT_TRUE(broker.start()) << qPrintable(broker.error());
    enum class Source { Stdin, Port };
    const struct {
        const char* name;
        QStringList args;
        Source source;
        QStringList loaded, notLoaded;
    } cases[] = {
        {"decode", {"decode", "--chunk", "18"}, Source::Stdin, {"/libQt6Core.so"},
         kPortLibraries + kMqttLibraries + kHttpLibraries + kAlibiLibraries},
        {"listen", {"listen"}, Source::Port, kPortLibraries, kMqttLibraries + kHttpLibraries + kAlibiLibraries},
        {"listen --mqtt", {"listen", "--mqtt", broker.url("plant")}, Source::Port, kPortLibraries + kMqttLibraries,
         kHttpLibraries + kAlibiLibraries},
        // Qt's TLS brings the SSL library with the service: only the MQTT module itself stays out.
        {"listen --http", {"listen", "--http", ":0"}, Source::Port, kPortLibraries + kHttpLibraries,
         QStringList{"/p03-mqtt.so", "/libmosquitto.so"} + kAlibiLibraries},
        // The service's weighings kept in a log: the alibi module with it, from the start.
        {"listen --http --alibi", {"listen", "--http", ":0", "--alibi", dir.filePath("log.db")}, Source::Port,
         kPortLibraries + kHttpLibraries + kAlibiLibraries, {"/p03-mqtt.so", "/libmosquitto.so"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SocatPair pair;
        ASSERT_TRUE(pair.isReady()) << qPrintable(pair.error());
        QProcess p03;
        p03.start(P03_EXE, c.source == Source::Port ? c.args + QStringList{"--port", pair.b()} : c.args);
        ASSERT_TRUE(p03.waitForStarted(10000));
        // Once a frame's record is out, the command has loaded all it will.
        FarEnd scale(pair.a());
        if (c.source == Source::Stdin) {
            p03.write(kWorkedFrameWithChecksum.data(), static_cast<qint64>(kWorkedFrameWithChecksum.size()));
        } else {
            ASSERT_TRUE(waitReading(p03, pair.b()));
            ASSERT_TRUE(scale.write(kWorkedFrameWithChecksum));
        }
        QByteArray out;
        ASSERT_TRUE(waitFor([&] {
            out += p03.readAllStandardOutput();
            return out.contains("Tara = 000000");
        }, 10000)) << p03.readAllStandardError().toStdString();
        const QString maps = mapsOf(p03);
        for (const QString& library : c.loaded)
            EXPECT_TRUE(maps.contains(library)) << library.toStdString() << " is not loaded";
        for (const QString& library : c.notLoaded)
            EXPECT_FALSE(maps.contains(library)) << library.toStdString() << " is loaded";
        stop(p03);
    }
}

// weigh loads the alibi module, and SQLite with it, only for a log: as soon as it waits for the
// scale, before any weighing.
TEST(P03Modules, WeighLoadsTheAlibiModuleOnlyForALog)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const struct {
        const char* name;
        QStringList args;
        QStringList loaded, notLoaded;
    } cases[] = {
        {"weigh", {"weigh"}, kPortLibraries, kMqttLibraries + kAlibiLibraries},
        {"weigh --alibi", {"weigh", "--alibi", dir.filePath("log.db")}, kPortLibraries + kAlibiLibraries, kMqttLibraries},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SocatPair pair;
        ASSERT_TRUE(pair.isReady()) << qPrintable(pair.error());
        QProcess p03;
        p03.start(P03_EXE, c.args + QStringList{"--port", pair.b(), "--stale", "60", "--timeout", "60"});
        ASSERT_TRUE(p03.waitForStarted(10000));
        ASSERT_TRUE(waitReading(p03, pair.b())) << p03.readAllStandardError().toStdString();
        const QString maps = mapsOf(p03);
        for (const QString& library : c.loaded)
            EXPECT_TRUE(maps.contains(library)) << library.toStdString() << " is not loaded";
        for (const QString& library : c.notLoaded)
            EXPECT_FALSE(maps.contains(library)) << library.toStdString() << " is loaded";
        stop(p03);
    }
}

TEST(P03Modules, AModuleMissingBrokenOrOfAnotherVersionIsSaidInOneLine)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // p03 as installed, but in a folder of the test's own, with its modules put there case by case.
    const QString p03 = dir.filePath("bin/p03");
    ASSERT_TRUE(QDir().mkpath(dir.filePath("bin")) && QFile::copy(P03_EXE, p03));
    const QString modules = dir.filePath(P03_MODULE_DIR);
    const QString portModule = modules + "/p03-port-commands.so";
    const QString mqttModule = modules + "/p03-mqtt.so";
    const QString alibiModule = modules + "/p03-alibi.so";
    ASSERT_TRUE(QDir().mkpath(modules));
    const QString garbage = dir.filePath("garbage.so");
    {
        QFile file(garbage);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("not a module\n") > 0);
    }
    const QString listenHelp = "p03 listen: ";
    const QStringList mqttArgs = {"listen", "--port", "tcp://127.0.0.1:9", "--mqtt", "mqtt://127.0.0.1:9/plant"};
    const struct {
        const char* name;
        QString portFrom, mqttFrom;  // copied into place; empty: none there
        QStringList args;
        QString error;  // the whole of standard error; a trailing "*": the line starts so
    } cases[] = {
        {"no port commands' module", "", "", {"listen", "--help"},
         "the port commands' module " + portModule + " is missing (it is installed with p03, from the same package)"},
        {"not a shared object", garbage, "", {"listen", "--help"},
         "cannot load the port commands' module " + portModule + ": *"},
        {"another module in its place", MQTT_MODULE, "", {"send", "--help"},
         portModule + " is not the port commands' module (it has no p03_port_module)"},
        {"another version", OTHER_VERSION_MODULE, "", {"ports"},
         "the port commands' module " + portModule + " is of version 0.0-other, p03 of version " P03_VERSION
         ": both must come from one installation"},
        {"no MQTT module", PORT_MODULE, "", mqttArgs,
         "mqtt://127.0.0.1:9/plant: the MQTT module " + mqttModule
             + " is missing (it is installed with p03, from the same package)"},
        {"a broken MQTT module", PORT_MODULE, garbage, mqttArgs,
         "mqtt://127.0.0.1:9/plant: cannot load the MQTT module " + mqttModule + ": *"},
        {"no alibi module", PORT_MODULE, "", {"alibi", "verify", "log.db"},
         "the alibi module " + alibiModule + " is missing (it is installed with p03, from the same package)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(portModule);
        QFile::remove(mqttModule);
        if (!c.portFrom.isEmpty())
            ASSERT_TRUE(QFile::copy(c.portFrom, portModule));
        if (!c.mqttFrom.isEmpty())
            ASSERT_TRUE(QFile::copy(c.mqttFrom, mqttModule));
        QProcess process;
        process.start(p03, c.args);
        ASSERT_TRUE(process.waitForFinished(20000));
        const QString command = c.args.first();
        const QString err = QString::fromUtf8(process.readAllStandardError());
        EXPECT_EQ(process.exitCode(), 1) << err.toStdString();
        EXPECT_EQ(process.readAllStandardOutput(), "");
        const QString expected = "p03 " + command + ": " + c.error;
        if (expected.endsWith('*'))
            EXPECT_TRUE(err.startsWith(expected.chopped(1)) && err.count('\n') == 1 && err.endsWith('\n'))
                << err.toStdString();
        else
            EXPECT_EQ(err.toStdString(), expected.toStdString() + "\n");

        // What needs no module still works, and the usage still names every command.
        QProcess encode;
        encode.start(p03, {"encode", "--hex"});
        ASSERT_TRUE(encode.waitForFinished(20000));
        EXPECT_EQ(encode.exitCode(), 0);
        EXPECT_EQ(encode.readAllStandardOutput(), "02 2c 30 60 30 30 30 30 30 30 30 30 30 30 30 30 0d\n");
        QProcess usage;
        usage.start(p03, {"--help"});
        ASSERT_TRUE(usage.waitForFinished(20000));
        const QString text = QString::fromUtf8(usage.readAllStandardOutput());
        for (const char* name : {"encode", "decode", "send", "listen", "replay", "ports", "simulate", "weigh", "alibi"})
            EXPECT_TRUE(text.contains(QStringLiteral("\n  %1 ").arg(QLatin1String(name)))) << name;
    }
}

}  // namespace
