#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

class ChatProvider;

Q_MOC_INCLUDE("providers/chat/ChatProvider.h")

// Whether a stored reply was ended by the repetition guard or stopped (by the
// user), read from the stop reason in its statistics, so the line under the
// reply says why it stops short.
class ReplyStopMark : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ChatProvider *chatProvider READ chatProvider WRITE setChatProvider NOTIFY sourceChanged)
    Q_PROPERTY(QString messageId READ messageId WRITE setMessageId NOTIFY sourceChanged)
    Q_PROPERTY(bool stoppedByRepetition READ stoppedByRepetition NOTIFY markChanged)
    Q_PROPERTY(bool stopped READ stopped NOTIFY markChanged)

public:
    explicit ReplyStopMark(QObject *parent = nullptr);

    ChatProvider *chatProvider() const;
    void setChatProvider(ChatProvider *provider);
    QString messageId() const { return m_messageId; }
    void setMessageId(const QString &id);
    bool stoppedByRepetition() const { return m_stoppedByRepetition; }
    bool stopped() const { return m_stopped; }

Q_SIGNALS:
    void sourceChanged();
    void markChanged();

private:
    void reload();

    QPointer<ChatProvider> m_chat;
    QMetaObject::Connection m_connection;
    QString m_messageId;
    bool m_stoppedByRepetition = false;
    bool m_stopped = false;
};
