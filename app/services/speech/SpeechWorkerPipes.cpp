#include "services/speech/SpeechWorkerPipes.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace
{
void closeFd(int &fd)
{
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// A write to a worker that has died must fail with EPIPE, not end the App:
// SIGPIPE is ignored unless someone installed a handler, as QProcess does
// before it first writes to a child.
void ignoreBrokenPipes()
{
    struct sigaction current = {};
    if (::sigaction(SIGPIPE, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) return;
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, nullptr);
}
} // namespace

SpeechWorkerPipes::SpeechWorkerPipes(QObject *parent) : QObject(parent) {}

SpeechWorkerPipes::~SpeechWorkerPipes()
{
    closeChildEnds();
    closeWrite();
    closeRead();
}

bool SpeechWorkerPipes::open()
{
    ignoreBrokenPipes();
    int toWorker[2];
    int fromWorker[2];
    if (::pipe2(toWorker, O_CLOEXEC) != 0) return false;
    if (::pipe2(fromWorker, O_CLOEXEC) != 0) {
        ::close(toWorker[0]);
        ::close(toWorker[1]);
        return false;
    }
    m_childIn = toWorker[0];
    m_childOut = fromWorker[1];
    m_writeFd = toWorker[1];
    m_readFd = fromWorker[0];
    // The App's ends never block the event loop: a full pipe keeps the rest.
    ::fcntl(m_writeFd, F_SETFL, ::fcntl(m_writeFd, F_GETFL) | O_NONBLOCK);
    ::fcntl(m_readFd, F_SETFL, ::fcntl(m_readFd, F_GETFL) | O_NONBLOCK);
    m_readNotifier = new QSocketNotifier(m_readFd, QSocketNotifier::Read, this);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &SpeechWorkerPipes::readable);
    m_writeNotifier = new QSocketNotifier(m_writeFd, QSocketNotifier::Write, this);
    m_writeNotifier->setEnabled(false);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, [this] { flush(); });
    return true;
}

void SpeechWorkerPipes::attachChild(int input, int output)
{
    // Out of the way first, so that neither end is overwritten by the other's
    // dup2; the copies are close-on-exec, the standard ones are not.
    const int in = ::fcntl(input, F_DUPFD_CLOEXEC, 3);
    const int out = ::fcntl(output, F_DUPFD_CLOEXEC, 3);
    ::dup2(in, STDIN_FILENO);
    ::dup2(out, STDOUT_FILENO);
}

void SpeechWorkerPipes::closeChildEnds()
{
    closeFd(m_childIn);
    closeFd(m_childOut);
}

bool SpeechWorkerPipes::write(const QByteArray &bytes)
{
    if (m_writeFd < 0) return false;
    if (m_pending.isEmpty()) {
        m_pending = bytes;
        m_pendingFrom = 0;
    } else {
        m_pending.append(bytes);
    }
    return flush();
}

bool SpeechWorkerPipes::flush()
{
    while (m_writeFd >= 0 && m_pendingFrom < m_pending.size()) {
        // A worker gone makes this fail with EPIPE (see ignoreBrokenPipes).
        const ssize_t n =
            ::write(m_writeFd, m_pending.constData() + m_pendingFrom, size_t(m_pending.size() - m_pendingFrom));
        if (n > 0) {
            m_pendingFrom += n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            m_writeNotifier->setEnabled(true);
            return true;
        }
        closeWrite();
        return false;
    }
    m_pending.clear();
    m_pendingFrom = 0;
    if (m_writeNotifier) m_writeNotifier->setEnabled(false);
    return m_writeFd >= 0;
}

// Both may run inside their notifier's own signal: the notifier goes later.
void SpeechWorkerPipes::closeWrite()
{
    if (m_writeNotifier) {
        m_writeNotifier->setEnabled(false);
        m_writeNotifier->deleteLater();
    }
    m_writeNotifier = nullptr;
    closeFd(m_writeFd);
    m_pending.clear();
    m_pendingFrom = 0;
}

void SpeechWorkerPipes::closeRead()
{
    if (m_readNotifier) {
        m_readNotifier->setEnabled(false);
        m_readNotifier->deleteLater();
    }
    m_readNotifier = nullptr;
    closeFd(m_readFd);
}

QByteArray SpeechWorkerPipes::readAvailable()
{
    QByteArray out;
    while (m_readFd >= 0) {
        int waiting = 0;
        if (::ioctl(m_readFd, FIONREAD, &waiting) != 0 || waiting <= 0) waiting = 4096;
        const qsizetype at = out.size();
        out.resize(at + waiting);
        const ssize_t n = ::read(m_readFd, out.data() + at, size_t(waiting));
        if (n > 0) {
            out.resize(at + n);
            continue;
        }
        out.resize(at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        // End of the worker's output (or a broken pipe): nothing more comes.
        closeRead();
    }
    return out;
}
