// What both windows share and needs no window: the programs' command line.
#include "program_arguments.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

TEST(ProgramArguments, OnlyThePortCanBeChosen)
{
    // QCommandLineParser takes the first entry as the program's name, so without the prepended one
    // "--port" itself would be skipped.
    const auto parse = [](QStringList args) {
        args.prepend("Kestavo");
        return p03::parseProgramArguments("Kestavo", "Reads frames.", args);
    };
    EXPECT_EQ(parse({}).port, "\\\\.\\COM1");
    // -1 means there is no reason to end and the program goes on; the 0 and 2 further down are
    // codes to leave with.
    EXPECT_EQ(parse({}).exitCode, -1);
    EXPECT_EQ(parse({"--port", "/dev/ttyUSB0"}).port, "/dev/ttyUSB0");
    EXPECT_EQ(parse({"--port=/tmp/A"}).port, "/tmp/A");
    EXPECT_EQ(parse({"--port", "relative/B"}).port, "relative/B");
    // Qt's own options are left to the application object.
    const p03::ProgramArguments withQt = parse({"-qwindowgeometry", "+40+60", "--port", "/tmp/A", "-platform", "xcb"});
    EXPECT_EQ(withQt.exitCode, -1);
    EXPECT_EQ(withQt.port, "/tmp/A");
    // Unknown option, stray argument, missing value, empty value, blank value and repeated option:
    // each has to end with 2.
    for (const QStringList& bad : {QStringList{"--bogus"}, QStringList{"extra"}, QStringList{"--port"},
                                   QStringList{"--port", ""}, QStringList{"--port", " "},
                                   QStringList{"--port", "a", "--port", "b"}})
        EXPECT_EQ(parse(bad).exitCode, 2) << bad.join(' ').toStdString();
    EXPECT_EQ(parse({"--help"}).exitCode, 0);
    EXPECT_EQ(parse({"--version"}).exitCode, 0);
}

}  // namespace
