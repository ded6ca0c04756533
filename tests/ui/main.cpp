// GoogleTest inside a QApplication on the offscreen platform.

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    // Listing the tests (ctest's discovery) also needs a platform, and must never need a display.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("XDG_CURRENT_DESKTOP", "X-Quavella-Test", 0);
    // No test publishes a tray icon on the desktop it runs on: those that need a bus start their own.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quavella-test-bus", 1);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    return RUN_ALL_TESTS();
}
