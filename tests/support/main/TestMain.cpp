#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QThreadPool>

#include <openssl/crypto.h>

#include "services/storage/InMemorySecureStore.h"
#include "services/storage/SecretStore.h"
#include "widgets/ControlsStyle.h"

// Sanitizer settings of every test process, also when a test program is run by
// hand: stop at the first report, with its stack.
extern "C" const char *__asan_default_options()
{
    return "abort_on_error=1:halt_on_error=1:detect_stack_use_after_return=1";
}
extern "C" const char *__ubsan_default_options()
{
    return "halt_on_error=1:print_stacktrace=1";
}

// Every test program runs with a GUI application (offscreen in CI), so tests
// can use timers, sockets, coroutines and the QML engine alike.
int main(int argc, char **argv)
{
    // OpenSSL's exit handler deletes its per-thread keys; a thread that used
    // TLS (a network manager's HTTP thread, a pool worker) and ends after it
    // then never frees its thread state, and LeakSanitizer reports that state
    // depending on which exit handler runs first. Without the handler, what
    // OpenSSL holds at exit stays reachable and every thread frees its own.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    qputenv("PARVEL_TEST", "1");
    // Test machines run no sound server, and the PulseAudio device provider of
    // GStreamer 1.22 leaks its connection when it cannot reach one; Qt's
    // GStreamer back-end probes it as soon as any Qt Multimedia object or device
    // list is made. Tests therefore use Qt's FFmpeg back-end, which lists
    // devices itself (the App keeps the default, GStreamer).
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND")) qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    // The build stamps every resource with one fixed date (so the compiler cache
    // hits), so the QML engine's disk cache could not tell an edited file from
    // its cached form.
    qputenv("QML_DISABLE_DISK_CACHE", "1");
    ::testing::InitGoogleTest(&argc, argv);
    QGuiApplication app(argc, argv);
    ControlsStyle::use();
    // Tests never touch the desktop's real keyring.
    SecretStore::instance().setBackend(std::make_unique<InMemorySecureStore>());
    const int failed = RUN_ALL_TESTS();
    // Objects the last test handed to deleteLater (a closed stream's client)
    // go now; nothing spins the event loop after the last test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Let the pool's workers finish while the process is whole.
    QThreadPool::globalInstance()->waitForDone();
    return failed;
}
