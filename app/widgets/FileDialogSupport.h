#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QQmlEngine;
class QJSEngine;

// Opens Qt's own file and folder dialogs. With no native dialog on this
// desktop they are QML of Qt's that needs more modules than the dialog's own;
// opening one whose QML cannot load crashes, so each is opened through here:
// when the dialog cannot be shown, the user is told why and the caller ends
// its flow instead.
class FileDialogSupport : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static FileDialogSupport *create(QQmlEngine *engine, QJSEngine *);

    // Opens `dialog` (a FileDialog or FolderDialog). False, with a toast
    // saying why, when it cannot be shown.
    Q_INVOKABLE bool open(QObject *dialog);
    // Why no file dialog can be shown in this engine; empty when one can.
    Q_INVOKABLE QString unavailableReason();

private:
    explicit FileDialogSupport(QQmlEngine *engine);
    QPointer<QQmlEngine> m_engine;
    std::optional<QString> m_reason;
};
