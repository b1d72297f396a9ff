// Test main for the widget tests: widgets need a QApplication before any of
// them is created. Without a display the offscreen platform is used.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>

int main(int argc, char** argv)
{
    // Keep an explicit choice (e.g. xcb under Xvfb); default to offscreen.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
