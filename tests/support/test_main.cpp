// The main of every test program that needs a Qt application object: an offscreen QApplication
// (windows are built for real, without a display), then GoogleTest. Under Wine the windows are
// Qt's Windows ones on Wine's display (its runner starts a virtual X server): Qt's offscreen
// platform does not end there.
#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
#ifndef _WIN32
    qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
