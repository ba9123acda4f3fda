/*
 * Carries camera frames to the decoder and the found text back to listeners. start() opens a
 * stream whose frames pass through _onCameraFrame to feedFrame, which publishes each frame and
 * starts a decode on a pool thread when none is running. A future watcher brings the result back
 * to the scanner's thread, where detected is emitted. stop() closes the stream but does not cancel
 * a running decode, whose text is still reported.
 */
#include "remote/QrCodeScanner.h"

#include "remote/lazy/QrDecodeModule.h"
#include "services/media/lazy/MediaModule.h"
#include "utils/LazyModule.h"

#include <QDebug>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

#include <mutex>

std::optional<QString> QrCodeScanner::decodeQr(const QImage &image)
{
    if (image.isNull()) return std::nullopt;
    // zxing-cpp comes with the module, loaded by the first frame; without it no code is ever found.
    QString why;
    const auto *module = ModuleLoader::shared().interface<QrDecodeModule>(&why);
    if (!module) {
        static std::once_flag warned;
        // This runs for every decoded frame, so the missing module is logged once only.
        std::call_once(warned, [&why] { qWarning().noquote() << "QR codes:" << why; });
        return std::nullopt;
    }
    return module->decode(image.convertToFormat(QImage::Format_Grayscale8));
}

QrCodeScanner::QrCodeScanner(QObject *parent) : QObject(parent) {}

QrCodeScanner::~QrCodeScanner()
{
    stop();
}

namespace
{

// Qt Multimedia comes with the module, loaded by the first look for a camera.
const MediaModule *cameraModule()
{
    QString why;
    const MediaModule *media = ModuleLoader::shared().interface<MediaModule>(&why);
    if (!media) {
        static std::once_flag warned;
        std::call_once(warned, [&why] { qWarning().noquote() << "Cameras:" << why; });
    }
    return media;
}

} // namespace

QList<QrCodeScanner::Camera> QrCodeScanner::cameras()
{
    QList<Camera> out;
    if (const MediaModule *media = cameraModule()) {
        for (const MediaModule::Camera &camera : media->cameras())
            out.append({camera.id, camera.description});
    }
    return out;
}

bool QrCodeScanner::hasCamera()
{
    const MediaModule *media = cameraModule();
    return media && !media->cameras().isEmpty();
}

bool QrCodeScanner::start()
{
    // Drops any earlier stream first, so start() can be called again after a change of camera id.
    stop();
    m_errorCode.clear();
    const MediaModule *media = cameraModule();
    if (!media) {
        // With no module there is nothing to search: the code says whether a particular camera was
        // asked for or just any.
        m_errorCode = m_cameraId.isEmpty() ? QStringLiteral("no camera") : QStringLiteral("camera not found");
        return false;
    }
    m_stream = media->openCamera(
        m_cameraId, [this](const QImage &frame) { _onCameraFrame(frame); },
        [this](const QString &text) { _fail(text); }, &m_errorCode);
    if (!m_stream) return false;
    // Set before the stream starts, because _onCameraFrame drops frames while this is false.
    m_active = true;
    m_stream->start();
    return true;
}

void QrCodeScanner::stop()
{
    // Cleared before the stream is destroyed, so a frame handed over during the teardown is
    // ignored.
    m_active = false;
    m_stream.reset();
}

void QrCodeScanner::_fail(const QString &code)
{
    m_errorCode = code;
    // Stopped before the signal, so a listener finds isActive() false and can call start() at
    // once; stop() leaves the error code in place.
    stop();
    Q_EMIT failed(code);
}

void QrCodeScanner::_onCameraFrame(const QImage &frame)
{
    if (!m_active) return;
    // Decoding costs time: while the last frame is still decoded, this one is only shown.
    if (m_decoding) {
        m_lastFrame = frame;
        Q_EMIT frameChanged();
        return;
    }
    feedFrame(frame);
}

void QrCodeScanner::feedFrame(const QImage &frame)
{
    m_lastFrame = frame;
    Q_EMIT frameChanged();
    if (m_decoding || frame.isNull()) return;
    m_decoding = true;
    // The watcher is a child of the scanner: if the scanner goes first, the handler never runs.
    auto *watcher = new QFutureWatcher<std::optional<QString>>(this);
    connect(watcher, &QFutureWatcher<std::optional<QString>>::finished, this, [this, watcher] {
        const std::optional<QString> text = watcher->result();
        watcher->deleteLater();
        m_decoding = false;
        if (text && !text->isEmpty()) Q_EMIT detected(*text);
    });
    // The task holds its own copy of the image (shared data, so cheap) and no pointer to the
    // scanner, which may be gone before the decode ends.
    watcher->setFuture(QtConcurrent::run([frame] { return QrCodeScanner::decodeQr(frame); }));
}
