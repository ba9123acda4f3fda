#pragma once

#include "services/speech/SpeechWorkerProtocol.h"

#include <QByteArray>
#include <QtEndian>

#include <cerrno>
#include <optional>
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
