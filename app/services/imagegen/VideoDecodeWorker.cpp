/*
 * Turns requests into signals around one decoder: open() comes first, and each nextFrame() on an
 * open video answers with a picture, an end or a failure. The generation number is passed back
 * untouched.
 */
#include "services/imagegen/VideoDecodeWorker.h"

void VideoDecodeWorker::open(const QString &path)
{
    QString error;
    m_open = m_decoder.open(path, &error);
    if (!m_open) {
        Q_EMIT failed(error);
        return;
    }
    Q_EMIT opened(m_decoder.size(), m_decoder.durationMs());
}

void VideoDecodeWorker::nextFrame(quint64 generation, bool loops)
{
    if (!m_open) return;
    std::optional<VideoFrameDecoder::Frame> frame = m_decoder.next();
    // Looping needs an earlier picture; otherwise a file without any would be rewound for nothing.
    if (!frame && m_decoder.error().isEmpty() && loops && m_anyFrame && m_decoder.seek(0)) frame = m_decoder.next();
    if (frame) {
        m_anyFrame = true;
        Q_EMIT frameReady(frame->image, frame->ptsMs, generation);
        return;
    }
    // A file that never gave a picture, or broke off, counts as failed.
    if (!m_decoder.error().isEmpty() || !m_anyFrame) {
        // After a failure further requests are ignored until another open() succeeds.
        m_open = false;
        Q_EMIT failed(m_decoder.error().isEmpty() ? QStringLiteral("The video holds no pictures") : m_decoder.error());
        return;
    }
    Q_EMIT ended(generation);
}

void VideoDecodeWorker::seekTo(qint64 positionMs)
{
    if (m_open) m_decoder.seek(positionMs);
}
