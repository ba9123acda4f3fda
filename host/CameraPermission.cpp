#include "CameraPermission.h"

#include "services/media/lazy/MediaModule.h"
#include "utils/LazyModule.h"

QVariantMap CameraPermission::answerFor(bool hasCamera)
{
    return QVariantMap{
        {QStringLiteral("camera"), hasCamera},
        {QStringLiteral("status"), hasCamera ? QStringLiteral("authorized") : QStringLiteral("unavailable")}};
}

QVariantMap CameraPermission::currentAnswer()
{
    // Qt Multimedia comes with the module; without it there is no camera to offer.
    QString why;
    const MediaModule *media = ModuleLoader::shared().interface<MediaModule>(&why);
    return answerFor(media && !media->cameras().isEmpty());
}
