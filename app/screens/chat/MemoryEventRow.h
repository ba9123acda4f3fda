#pragma once

#include "services/memory/MemoryService.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class ChatProvider;

Q_MOC_INCLUDE("providers/chat/ChatProvider.h")

// The memory row under a reply: what the memory tools changed while it was
// written, summed up as one chip. Follows the chat engine, so an undo in the
// dialog (or a new write) shows at once; an empty list hides the row.
class MemoryEventRow : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ChatProvider *chatProvider READ chatProvider WRITE setChatProvider NOTIFY sourceChanged)
    Q_PROPERTY(QString messageId READ messageId WRITE setMessageId NOTIFY sourceChanged)
    Q_PROPERTY(int count READ count NOTIFY eventsChanged)
    Q_PROPERTY(bool allLore READ allLore NOTIFY eventsChanged)
    Q_PROPERTY(bool anyUpdate READ anyUpdate NOTIFY eventsChanged)
    // AppIcon name and the label's catalogue key; the colour is the primary
    // colour's unless every event is a character note.
    Q_PROPERTY(QString icon READ icon NOTIFY eventsChanged)
    Q_PROPERTY(QString labelKey READ labelKey NOTIFY eventsChanged)

public:
    explicit MemoryEventRow(QObject *parent = nullptr);

    ChatProvider *chatProvider() const;
    void setChatProvider(ChatProvider *provider);
    QString messageId() const { return m_messageId; }
    void setMessageId(const QString &id);

    int count() const { return m_events.size(); }
    bool allLore() const { return allLore(m_events); }
    bool anyUpdate() const { return anyUpdate(m_events); }
    QString icon() const { return allLore() ? QStringLiteral("menu_book") : QStringLiteral("psychology"); }
    QString labelKey() const;

    // The amber of character notes.
    static QColor loreColor() { return QColor::fromRgba(0xFFC77B33); }
    static bool allLore(const QList<MemoryEvent> &events);
    // An existing memory was changed (updated or deleted), not only new ones saved.
    static bool anyUpdate(const QList<MemoryEvent> &events);

Q_SIGNALS:
    void sourceChanged();
    void eventsChanged();

private:
    void reload();

    QPointer<ChatProvider> m_chat;
    QMetaObject::Connection m_connection;
    QString m_messageId;
    QList<MemoryEvent> m_events;
};
