#pragma once

#include "services/imagegen/VideoFrameDecoder.h"

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

// The decoding side of an on-screen video: lives on a thread of its own and
// hands out one picture per request, so the screen decides the pace.
class VideoDecodeWorker : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    void open(const QString &path);
    // The next picture; at the end of the stream it starts again when `loops`.
    void nextFrame(quint64 generation, bool loops);
    void seekTo(qint64 positionMs);

Q_SIGNALS:
    void opened(QSize size, qint64 durationMs);
    void failed(const QString &message);
    void frameReady(const QImage &image, qint64 ptsMs, quint64 generation);
    void ended(quint64 generation);

private:
    VideoFrameDecoder m_decoder;
    bool m_open = false;
    bool m_anyFrame = false;
};
