/*
 * Carries a Unix signal into the Qt event loop: the handler writes the signal's number to one end
 * of a socket pair, and a notifier on the other end turns it into quitRequested. The pair is
 * global because a signal handler is given no object. Handlers are installed last and removed
 * first, so that a signal does not write to a closed socket.
 */
#include "QuitSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

int g_quitPipe[2] = {-1, -1};
constexpr int kQuitSignals[] = {SIGTERM, SIGINT, SIGHUP};

void onQuitSignal(int signal)
{
    // The signal may land between a failed call and the reading of its errno, so the handler puts
    // the value back.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    // Async-signal-safe: one byte, never blocking (the socket is non-blocking).
    [[maybe_unused]] const ssize_t written = ::write(g_quitPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

QuitSignals::QuitSignals(QObject *parent) : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, g_quitPipe) != 0) {
        qWarning("parvel: no quit signal handling: %s", strerror(errno));
        g_quitPipe[0] = g_quitPipe[1] = -1;
        return;
    }
    m_notifier = new QSocketNotifier(g_quitPipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitSignals::onReadable);
    struct sigaction action = {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : kQuitSignals)
        ::sigaction(signal, &action, nullptr);
}

QuitSignals::~QuitSignals()
{
    if (g_quitPipe[0] < 0) return;
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int signal : kQuitSignals)
        ::sigaction(signal, &action, nullptr);
    delete m_notifier;
    m_notifier = nullptr;
    ::close(g_quitPipe[0]);
    ::close(g_quitPipe[1]);
    g_quitPipe[0] = g_quitPipe[1] = -1;
}

void QuitSignals::onReadable()
{
    unsigned char byte = 0;
    int last = 0;
    // The read end does not block, so the loop stops once the socket is empty. SIGTERM (15) and
    // then SIGINT (2) waiting together give one quitRequested(2).
    while (::read(g_quitPipe[0], &byte, 1) == 1)
        last = byte;
    if (last != 0) Q_EMIT quitRequested(last);
}
