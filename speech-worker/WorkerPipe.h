#pragma once

#include "services/speech/SpeechWorkerProtocol.h"

#include <QByteArray>
#include <QtEndian>

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/uio.h>
#include <unistd.h>

// The worker's side of the pipe to the App, shared by every role: whole
// writes to stdout, exact reads from stdin, and one frame at a time.
namespace WorkerPipe
{

inline bool writeAll(const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, data, size_t(left));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        left -= n;
    }
    return true;
}

// One frame without copying its payload: header and payload in one write
// where the pipe takes them, so the App wakes once for both.
inline bool writeFrame(quint32 id, char kind, const QByteArray &payload)
{
    char header[SpeechWorkerProtocol::kHeaderBytes];
    qToLittleEndian<quint32>(quint32(4 + 1 + payload.size()), header);
    qToLittleEndian<quint32>(id, header + 4);
    header[8] = kind;
    iovec parts[2] = {{header, sizeof header}, {const_cast<char *>(payload.constData()), size_t(payload.size())}};
    int first = 0;
    while (first < 2) {
        const ssize_t n = ::writev(STDOUT_FILENO, parts + first, 2 - first);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        size_t done = size_t(n);
        while (first < 2 && done >= parts[first].iov_len) {
            done -= parts[first].iov_len;
            ++first;
        }
        if (first < 2) {
            parts[first].iov_base = static_cast<char *>(parts[first].iov_base) + done;
            parts[first].iov_len -= done;
        }
    }
    return true;
}

// Asks for a larger pipe buffer on standard output; where the output is no
// pipe or the system refuses, the default stays.
inline void widenOutput(int bytes)
{
#ifdef F_SETPIPE_SZ
    ::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, bytes);
#else
    (void)bytes;
#endif
}

inline bool readExactly(char *into, size_t count)
{
    while (count > 0) {
        const ssize_t n = ::read(STDIN_FILENO, into, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        into += n;
        count -= size_t(n);
    }
    return true;
}

// The next frame from the App; none at the end of input or on a broken stream.
inline std::optional<SpeechWorkerProtocol::Frame> readFrame()
{
    char lengthBytes[4];
    if (!readExactly(lengthBytes, 4)) return std::nullopt;
    const quint32 length = qFromLittleEndian<quint32>(lengthBytes);
    if (length < 5 || length > SpeechWorkerProtocol::kMaxFrameBytes) return std::nullopt;
    QByteArray rest(int(length), Qt::Uninitialized);
    if (!readExactly(rest.data(), length)) return std::nullopt;
    SpeechWorkerProtocol::Frame frame;
    frame.id = qFromLittleEndian<quint32>(rest.constData());
    frame.kind = rest.at(4);
    frame.payload = rest.mid(5);
    return frame;
}

} // namespace WorkerPipe
