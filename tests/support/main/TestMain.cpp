#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QThreadPool>

#include <openssl/crypto.h>

#include <link.h>

#include <cstdio>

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

// Owned by the sanitizer's allocator (declared weak: a build without it has none).
extern "C" int __sanitizer_get_ownership(const volatile void *p) __attribute__((weak));

namespace
{

// The libraries loaded after the start whose thread-local block the main thread
// got from malloc. LeakSanitizer's exit check misreads such a block in about
// one run in 256 and crashes after every test passed (tests/CMakeLists.txt):
// found here in every run instead, they are loaded with the programs there.
int lateThreadLocalBlocks()
{
    if (!__sanitizer_get_ownership) return 0;
    int found = 0;
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *count) {
            if (info->dlpi_tls_modid == 0 || !info->dlpi_tls_data) return 0;
            // A block aligned to 32 bytes or more never starts where the check misreads it.
            for (int i = 0; i < info->dlpi_phnum; ++i)
                if (info->dlpi_phdr[i].p_type == PT_TLS && info->dlpi_phdr[i].p_align > 16) return 0;
            if (!__sanitizer_get_ownership(info->dlpi_tls_data)) return 0;
            std::fprintf(stderr,
                         "%s was loaded after the start and the main thread used its thread-local data: "
                         "LeakSanitizer's exit check crashes on such a block now and then. Load it with the "
                         "test programs (tests/CMakeLists.txt).\n",
                         info->dlpi_name);
            ++*static_cast<int *>(count);
            return 0;
        },
        &found);
    return found;
}

} // namespace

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
    // The app's own program, started by the tests, loads the App's library
    // after its first frame, so that library's thread-local block is one
    // LeakSanitizer's exit check misreads now and then (see lateThreadLocalBlocks).
    // Its processes leave the sanitizer's record of such blocks off: the check
    // still reaches them through glibc's own table of the thread's blocks, so
    // no leak goes unseen; a root less could only add reports.
    const QByteArray asanOptions = qgetenv("ASAN_OPTIONS");
    qputenv("ASAN_OPTIONS", asanOptions + (asanOptions.isEmpty() ? "" : ":") + "intercept_tls_get_addr=0");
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
    int failed = RUN_ALL_TESTS();
    if (lateThreadLocalBlocks() > 0) failed = 1;
    // Objects the last test handed to deleteLater (a closed stream's client)
    // go now; nothing spins the event loop after the last test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Let the pool's workers finish while the process is whole.
    QThreadPool::globalInstance()->waitForDone();
    return failed;
}
