#pragma once

#include <QObject>
#include <QRectF>
#include <QStandardPaths>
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

    // Where a save dialog opens: the user's folder of that kind, made when a
    // new account has none yet (the home folder when the desktop names none).
    static QUrl saveFolder(QStandardPaths::StandardLocation kind);
    // The file a save dialog's answer names. A folder (one picked in the
    // dialog's path bar, say) means the proposed name inside it.
    static QString saveTargetPath(const QUrl &chosen, const QString &proposedName);

private:
    ShareHelpers() = default;
    QString m_lastError;
};
