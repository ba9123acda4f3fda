#pragma once

#include <QObject>
#include <QRectF>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

// Hands text or a file on from any control. This platform has no share sheet:
// text goes to the clipboard and a file is saved where the user chose. The
// anchor rectangle is kept for a share sheet that needs one.
class ShareHelpers : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static ShareHelpers &instance();
    static ShareHelpers *create(class QQmlEngine *, class QJSEngine *);

    // The control's (a Qt Quick item's) box in global coordinates; (0, 0, 1, 1) when it has none yet.
    Q_INVOKABLE static QRectF shareOriginFor(QObject *control);
    // Copies the text (the subject is for a share sheet; the clipboard has no use for it).
    Q_INVOKABLE bool shareTextFromContext(QObject *control, const QString &text, const QString &subject = QString());
    // Saves a copy of the file at `destination`, replacing a file there. False
    // with `lastError` set when it could not.
    Q_INVOKABLE bool shareFileFromContext(QObject *control, const QString &path, const QUrl &destination);
    Q_INVOKABLE QString lastError() const { return m_lastError; }

private:
    ShareHelpers() = default;
    QString m_lastError;
};
