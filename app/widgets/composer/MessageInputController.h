#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

class ComposerModel;

// The handle through which the chat screen drives a composer it does not own:
// the composer attaches itself while it exists; every call does nothing while
// none is attached, so the chat screen may call at any time.
class MessageInputController : public QObject
{
    Q_OBJECT
    QML_ELEMENT

public:
    using QObject::QObject;

    void attach(ComposerModel *composer);
    // Clears the handle only when it still holds `composer`.
    void detach(const ComposerModel *composer);
    ComposerModel *attached() const;

    Q_INVOKABLE void setText(const QString &text);
    Q_INVOKABLE void insertTranslatePromptFromClipboard();
    Q_INVOKABLE void showAttachmentMenu();
    Q_INVOKABLE void pickVisionImage();
    Q_INVOKABLE void capturePhoto();
    // A camera photo whose composer went while the camera was open: the chat
    // screen stages it for the next composer.
    void stageCameraPhoto(const QString &path) { Q_EMIT cameraPhotoStaged(path); }

Q_SIGNALS:
    void cameraPhotoStaged(const QString &path);

private:
    QPointer<ComposerModel> m_composer;
};
