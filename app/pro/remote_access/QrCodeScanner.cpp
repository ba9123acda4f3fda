/*
 * Runs a camera and looks for QR codes in its frames. start() builds the capture session, frames
 * reach feedFrame() on the scanner's thread, and decodeQr() reads them one at a time on a pool
 * thread; a text that was found comes back as detected(). m_active marks a running session and
 * m_decoding a decode in progress, and the two change independently.
 */
#include "pro/remote_access/QrCodeScanner.h"

#include "pro/remote_access/lazy/QrDecodeModule.h"
#include "services/lazyload/LazyModule.h"

#include <QCamera>
#include <QCameraDevice>
#include <QDebug>
#include <QFutureWatcher>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoFrame>
#include <QVideoSink>
#include <QtConcurrent/QtConcurrentRun>

#include <mutex>

std::optional<QString> QrCodeScanner::decodeQr(const QImage &image)
{
    if (image.isNull()) return std::nullopt;
    // zxing-cpp comes with the module, loaded by the first frame; without it no code is ever found.
    QString why;
    const auto *module = ModuleLoader::shared().interface<QrDecodeModule>(QLatin1String(QrDecodeModuleFile::kName),
                                                                          QrDecodeModuleFile::kEntry, &why);
    if (!module) {
        // Frames keep arriving while the module is missing, so the reason is logged once per
        // process.
        static std::once_flag warned;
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

QList<QrCodeScanner::Camera> QrCodeScanner::cameras()
{
    QList<Camera> out;
    for (const QCameraDevice &device : QMediaDevices::videoInputs())
        out.append({QString::fromUtf8(device.id()), device.description()});
    return out;
}

bool QrCodeScanner::hasCamera()
{
    return !QMediaDevices::videoInputs().isEmpty();
}

bool QrCodeScanner::start()
{
    stop();
    m_errorCode.clear();
    QCameraDevice chosen;
    for (const QCameraDevice &device : QMediaDevices::videoInputs()) {
        // A camera chosen by id has no fallback: if it is gone, start() fails with "camera not
        // found" instead of opening another one.
        if (m_cameraId.isEmpty() ? device.isDefault() : QString::fromUtf8(device.id()) == m_cameraId) chosen = device;
    }
    if (chosen.isNull() && m_cameraId.isEmpty()) chosen = QMediaDevices::defaultVideoInput();
    if (chosen.isNull()) {
        m_errorCode = m_cameraId.isEmpty() ? QStringLiteral("no camera") : QStringLiteral("camera not found");
        return false;
    }
    m_session = std::make_unique<QMediaCaptureSession>();
    // Camera and sink are children of the session, so resetting the session in stop() deletes them
    // too; the raw pointers must be cleared along with it.
    m_camera = new QCamera(chosen, m_session.get());
    m_sink = new QVideoSink(m_session.get());
    m_session->setCamera(m_camera);
    m_session->setVideoSink(m_sink);
    connect(m_sink, &QVideoSink::videoFrameChanged, this, &QrCodeScanner::_onVideoFrame);
    connect(m_camera, &QCamera::errorOccurred, this, [this](QCamera::Error error, const QString &text) {
        if (error != QCamera::NoError) _fail(text.isEmpty() ? QStringLiteral("camera error") : text);
    });
    m_active = true;
    m_camera->start();
    return true;
}

void QrCodeScanner::stop()
{
    m_active = false;
    if (m_camera) m_camera->stop();
    m_camera = nullptr;
    m_sink = nullptr;
    m_session.reset();
}

void QrCodeScanner::_fail(const QString &code)
{
    m_errorCode = code;
    // Stopping before the signal means a receiver finds the scanner already stopped; stop() leaves
    // m_errorCode alone, so the reason can still be read.
    stop();
    Q_EMIT failed(code);
}

void QrCodeScanner::_onVideoFrame(const QVideoFrame &frame)
{
    if (!m_active || !frame.isValid()) return;
    // Converting a frame costs time: skip it while the last one is still decoded.
    if (m_decoding) {
        m_lastFrame = frame.toImage();
        Q_EMIT frameChanged();
        return;
    }
    feedFrame(frame.toImage());
}

void QrCodeScanner::feedFrame(const QImage &frame)
{
    m_lastFrame = frame;
    Q_EMIT frameChanged();
    // The frame is published above in any case, but one that arrives during a decode is not queued
    // for decoding.
    if (m_decoding || frame.isNull()) return;
    m_decoding = true;
    auto *watcher = new QFutureWatcher<std::optional<QString>>(this);
    connect(watcher, &QFutureWatcher<std::optional<QString>>::finished, this, [this, watcher] {
        const std::optional<QString> text = watcher->result();
        watcher->deleteLater();
        m_decoding = false;
        // A code that stays in view is reported again by later decodes, so receivers must expect
        // repeats.
        if (text && !text->isEmpty()) Q_EMIT detected(*text);
    });
    // The worker has its own copy of the frame and calls a static method, so it does not touch the
    // scanner. The handler is connected before the future is set, so a quick result is not missed.
    watcher->setFuture(QtConcurrent::run([frame] { return QrCodeScanner::decodeQr(frame); }));
}
