#include "CameraPermission.h"

#include <QCameraDevice>
#include <QMediaDevices>

QVariantMap CameraPermission::answerFor(bool hasCamera)
{
    return QVariantMap{
        {QStringLiteral("camera"), hasCamera},
        {QStringLiteral("status"), hasCamera ? QStringLiteral("authorized") : QStringLiteral("unavailable")}};
}

QVariantMap CameraPermission::currentAnswer()
{
    return answerFor(!QMediaDevices::videoInputs().isEmpty());
}
