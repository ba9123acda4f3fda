#include <gtest/gtest.h>

#include <QGuiApplication>

// Every test program runs with a GUI application (offscreen in CI), so tests
// can use timers, sockets, coroutines and the QML engine alike.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    ::testing::InitGoogleTest(&argc, argv);
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
