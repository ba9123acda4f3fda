#pragma once

#include <QImage>

#include <qcoro/qcorotask.h>

#include <optional>

// The camera as the composer uses it: whether this computer has one and one
// photo taken with it. The built-in form goes through Qt Multimedia (the
// first video input Qt finds); tests install another.
class CameraCapture
{
public:
    virtual ~CameraCapture() = default;

    static CameraCapture &instance();
    // Tests install another camera; nullptr restores the built-in one.
    static void setInstanceForTests(CameraCapture *camera);

    virtual bool hasCamera() const;
    // One photo from the default camera; none when nothing was taken. Throws
    // std::runtime_error with the camera's failure text.
    virtual QCoro::Task<std::optional<QImage>> capturePhoto();
};
