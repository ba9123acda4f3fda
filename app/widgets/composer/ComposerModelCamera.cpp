// A photo from the camera, staged in the composer like a picked image.
#include "widgets/composer/ComposerModel.h"
#include "widgets/composer/MessageInputController.h"

#include "l10n/AppLocalizations.h"
#include "services/composer/CameraCapture.h"
#include "services/composer/CameraCapturePermissions.h"
#include "services/composer/ImagePickerHelper.h"

#include <QDebug>
#include <QImage>

#include <exception>

bool ComposerModel::cameraAvailable() const
{
    return CameraCapture::instance().hasCamera();
}

void ComposerModel::capturePhoto()
{
    // The task is not awaited: the outcome shows only through a notice or stagedChanged.
    capturePhotoAsync();
}

// Each refusal that the user can act on leaves a notice and yields false; true means exactly one
// photo was appended to m_images. The model and the camera are checked before permission is asked,
// so nobody is prompted for a photo that could not be used.
QCoro::Task<bool> ComposerModel::capturePhotoAsync()
{
    const AppLocalizations &texts = AppLocalizations::instance();
    CameraCapture &camera = CameraCapture::instance();
    if (!visionModelSelected()) {
        setNotice(QStringLiteral("The selected model does not read images; pick a vision model to send pictures."));
        co_return false;
    }
    if (!camera.hasCamera()) {
        setNotice(texts.text(QStringLiteral("noCameraAvailable")));
        co_return false;
    }
    // The composer can be destroyed while the coroutine is suspended, so this guard is taken
    // before the first co_await and tested after each one, before any member is touched.
    const QPointer<ComposerModel> self(this);
    // A photo taken after this composer went (the chat screen built another)
    // goes to the chat screen through its controller, for the next composer.
    const QPointer<MessageInputController> handOver(m_controller);
    const bool granted = co_await CameraCapturePermissions::ensureForCamera();
    if (!self) co_return false;
    if (!granted) {
        setNotice(texts.text(QStringLiteral("cameraAccessNeeded")));
        co_return false;
    }
    // The catch only records the message, because the composer may be gone by then and setNotice
    // needs it alive.
    std::optional<QImage> photo;
    QString failure;
    try {
        photo = co_await camera.capturePhoto();
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self) {
        if (handOver && failure.isEmpty() && photo && !photo->isNull())
            if (const std::optional<QString> path = ImagePickerHelper::savePastedImage(*photo))
                handOver->stageCameraPhoto(*path);
        co_return false;
    }
    if (!failure.isEmpty()) {
        qWarning().noquote() << QStringLiteral("📷 Camera capture failed: ") + failure;
        setNotice(texts.text(QStringLiteral("couldNotOpenCamera")));
        co_return false;
    }
    // A capture that ends without a picture and without an error is not reported.
    if (!photo || photo->isNull()) co_return false;
    const std::optional<QString> path = ImagePickerHelper::savePastedImage(*photo);
    if (!path) {
        setNotice(texts.text(QStringLiteral("couldNotOpenCamera")));
        co_return false;
    }
    m_images.append(*path);
    Q_EMIT stagedChanged();
    co_return true;
}
