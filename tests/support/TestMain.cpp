#include <QApplication>

#include <gtest/gtest.h>

// Every test binary gets an application object: the clipboard, timers, QML and dialogs all
// want one. Without a display the offscreen platform stands in.
int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
