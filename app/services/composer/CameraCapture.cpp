/*
 * Answers camera questions through a media module loaded on demand, behind an instance that tests
 * can replace. Without the module, hasCamera returns false while capturePhoto fails with the
 * loader's reason.
 */
#include "services/composer/CameraCapture.h"

#include "services/media/lazy/MediaModule.h"
#include "utils/LazyModule.h"

#include <stdexcept>

namespace
{

CameraCapture *&cameraCaptureOverride()
{
    static CameraCapture *camera = nullptr;
    return camera;
}

} // namespace

CameraCapture &CameraCapture::instance()
{
    static CameraCapture builtIn;
    // Looked up on every call, so a replacement takes effect at once and null brings the built-in
    // back.
    CameraCapture *installed = cameraCaptureOverride();
    return installed ? *installed : builtIn;
}

void CameraCapture::setInstanceForTests(CameraCapture *camera)
{
    cameraCaptureOverride() = camera;
}

bool CameraCapture::hasCamera() const
{
    // Qt Multimedia comes with the module, loaded by the first question.
    QString why;
    const MediaModule *media = ModuleLoader::shared().interface<MediaModule>(&why);
    return media && !media->cameras().isEmpty();
}

QCoro::Task<std::optional<QImage>> CameraCapture::capturePhoto()
{
    QString why;
    const MediaModule *media = ModuleLoader::shared().interface<MediaModule>(&why);
    // Thrown inside a coroutine, so it reaches the caller at co_await.
    if (!media) throw std::runtime_error("The camera cannot be used: " + why.toStdString());
    co_return co_await media->capturePhoto();
}
