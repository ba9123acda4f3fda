#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorofwd.h>

class ChatProvider;
class SettingsProvider;

// What the chat screen stores when a composer tool switch flips: the global
// setting through the settings holder, then the open chat's per-chat key of
// the same name through the chat engine (thinking is stored per chat only).
class ChatToolSwitches : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ChatProvider *chatProvider MEMBER m_chat NOTIFY providersChanged)
    Q_PROPERTY(SettingsProvider *settingsProvider MEMBER m_settings NOTIFY providersChanged)

public:
    explicit ChatToolSwitches(QObject *parent = nullptr);

    // `tool` is "proSearch", "searxng", "codeSandbox", "think" (with `value`),
    // "server" or "integrated" (with the label or name in `target`).
    Q_INVOKABLE void apply(const QString &tool, bool value, const QString &target);
    QCoro::Task<void> applyAsync(QString tool, bool value, QString target);

Q_SIGNALS:
    void providersChanged();

private:
    QPointer<ChatProvider> m_chat;
    QPointer<SettingsProvider> m_settings;
};
