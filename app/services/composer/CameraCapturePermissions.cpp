/*
 * Asks the host over a method channel for camera access and gives true only for a reply map whose
 * "camera" entry is the bool true. A missing handler is the one outcome that is tried again; a
 * failed call or a reply of another shape ends with false at once.
 */
#include "services/composer/CameraCapturePermissions.h"

#include "services/channels/MethodChannel.h"

#include <QDebug>
#include <QVariantMap>

#include <qcoro/qcorotimer.h>

#include <chrono>

QCoro::Task<bool> CameraCapturePermissions::ensureForCamera()
{
    const MethodChannel channel(QStringLiteral("parvel/macos_privacy"), ChannelSide::App);
    for (int attempt = 1; attempt <= 8; ++attempt) {
        const MethodResult result = co_await channel.invokeMethod(QStringLiteral("requestCameraPermission"));
        if (result.kind == MethodResult::Kind::NoHandler) {
            // The waits grow from 50 to 400 ms, 1800 ms in total, before a host that never
            // registers a handler counts as a refusal.
            co_await QCoro::sleepFor(std::chrono::milliseconds(attempt * 50));
            continue;
        }
        if (!result.isSuccess()) {
            qInfo().noquote() << QStringLiteral("📷 macOS camera permission request failed: ") + result.failureText();
            co_return false;
        }
        if (result.value.typeId() != QMetaType::QVariantMap) co_return false;
        const QVariantMap reply = result.value.toMap();
        const QVariant camera = reply.value(QStringLiteral("camera"));
        // Only a real true counts: the text "true" is no answer.
        const bool granted = camera.typeId() == QMetaType::Bool && camera.toBool();
        qInfo().noquote() << QStringLiteral("📷 macOS privacy: camera=%1 status=%2")
                                 .arg(granted ? QStringLiteral("true") : QStringLiteral("false"),
                                      reply.value(QStringLiteral("status")).toString());
        co_return granted;
    }
    co_return false;
}
