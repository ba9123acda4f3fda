#include "services/composer/CameraCapture.h"

#include <QCamera>
#include <QCameraDevice>
#include <QImageCapture>
#include <QMediaCaptureSession>
#include <QMediaDevices>

#include <qcoro/qcorosignal.h>

#include <memory>
#include <stdexcept>

namespace
{

CameraCapture *&cameraCaptureOverride()
{
    static CameraCapture *camera = nullptr;
    return camera;
}

// How long the camera may take to start and deliver one frame.
constexpr int kCameraCaptureTimeoutMs = 15000;

} // namespace

CameraCapture &CameraCapture::instance()
{
    static CameraCapture builtIn;
    CameraCapture *installed = cameraCaptureOverride();
    return installed ? *installed : builtIn;
}

void CameraCapture::setInstanceForTests(CameraCapture *camera)
{
    cameraCaptureOverride() = camera;
}

bool CameraCapture::hasCamera() const
{
    return !QMediaDevices::videoInputs().isEmpty();
}

QCoro::Task<std::optional<QImage>> CameraCapture::capturePhoto()
{
    const QCameraDevice device = QMediaDevices::defaultVideoInput();
    if (device.isNull()) throw std::runtime_error("No camera is available on this computer.");
    // One object tree per photo, gone when the photo is taken or the wait ends.
    auto session = std::make_unique<QMediaCaptureSession>();
    auto *camera = new QCamera(device, session.get());
    auto *capture = new QImageCapture(session.get());
    capture->setQuality(QImageCapture::VeryHighQuality);
    session->setCamera(camera);
    session->setImageCapture(capture);

    std::optional<QImage> photo;
    QString failure;
    QObject::connect(capture, &QImageCapture::imageCaptured, session.get(),
                     [&photo](int, const QImage &image) { photo = image; });
    QObject::connect(capture, &QImageCapture::errorOccurred, session.get(),
                     [&failure](int, QImageCapture::Error, const QString &text) { failure = text; });
    QObject::connect(camera, &QCamera::errorOccurred, session.get(),
                     [&failure](QCamera::Error, const QString &text) { failure = text; });
    camera->start();
    if (!capture->isReadyForCapture()) {
        co_await qCoro(capture, &QImageCapture::readyForCaptureChanged,
                       std::chrono::milliseconds(kCameraCaptureTimeoutMs));
    }
    if (failure.isEmpty() && capture->isReadyForCapture()) {
        capture->capture();
        if (!photo && failure.isEmpty()) {
            co_await qCoro(capture, &QImageCapture::imageCaptured, std::chrono::milliseconds(kCameraCaptureTimeoutMs));
        }
    }
    camera->stop();
    if (!failure.isEmpty()) throw std::runtime_error(failure.toStdString());
    if (!photo && !capture->isReadyForCapture()) throw std::runtime_error("The camera did not start.");
    co_return photo;
}
