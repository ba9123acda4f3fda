#pragma once

#include "services/media/lazy/MediaModule.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>

// Reads pairing QR codes from a camera: Qt Multimedia delivers the frames,
// zxing-cpp (the module libparvel-qr.so, loaded by the first frame) decodes
// them on a pool thread, one frame at a time (frames that come while one is
// decoded are skipped, so a slow decode never piles up).
// The camera is chosen by id (the default one when none is set); tests hand
// in frames themselves.
class QrCodeScanner : public QObject
{
    Q_OBJECT
public:
    struct Camera {
        QString id;
        QString description;
    };

    explicit QrCodeScanner(QObject *parent = nullptr);
    ~QrCodeScanner() override;

    // The text of the first QR code in the image; none when there is none.
    static std::optional<QString> decodeQr(const QImage &image);

    static QList<Camera> cameras();
    static bool hasCamera();
    void setCameraId(const QString &id) { m_cameraId = id; }
    QString cameraId() const { return m_cameraId; }

    // Opens the chosen camera; false (with errorCode) when it cannot start.
    // A failure later on comes through `failed`.
    bool start();
    void stop();
    bool isActive() const { return m_active; }
    QString errorCode() const { return m_errorCode; }
    QImage lastFrame() const { return m_lastFrame; }

    // A frame to show and to decode (from the camera or a test).
    void feedFrame(const QImage &frame);
    // True while a frame is being decoded.
    bool isDecoding() const { return m_decoding; }

Q_SIGNALS:
    void frameChanged();
    void detected(const QString &text);
    void failed(const QString &errorCode);

private:
    void _onCameraFrame(const QImage &frame);
    void _fail(const QString &code);

    QString m_cameraId;
    std::unique_ptr<MediaModule::CameraStream> m_stream;
    QImage m_lastFrame;
    QString m_errorCode;
    bool m_active = false;
    bool m_decoding = false;
};
