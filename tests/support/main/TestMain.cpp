#include <gtest/gtest.h>

#include <QGuiApplication>

#include "services/storage/InMemorySecureStore.h"
#include "services/storage/SecretStore.h"

// Every test program runs with a GUI application (offscreen in CI), so tests
// can use timers, sockets, coroutines and the QML engine alike.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    ::testing::InitGoogleTest(&argc, argv);
    QGuiApplication app(argc, argv);
    // Tests never touch the desktop's real keyring.
    SecretStore::instance().setBackend(std::make_unique<InMemorySecureStore>());
    return RUN_ALL_TESTS();
}
