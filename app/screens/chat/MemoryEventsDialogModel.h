#pragma once

#include "services/memory/MemoryService.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <qcoro/qcorotask.h>

class ChatProvider;

Q_MOC_INCLUDE("providers/chat/ChatProvider.h")

// The dialog of one reply's memory changes. Its list is a snapshot taken on
// opening and refreshed after each undo, not a live view.
class MemoryEventsDialogModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ChatProvider *chatProvider MEMBER m_chat NOTIFY chatProviderChanged)
    Q_PROPERTY(QString messageId READ messageId NOTIFY eventsChanged)
    // [{icon, content, subtitle}], one per change.
    Q_PROPERTY(QVariantList events READ events NOTIFY eventsChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

public:
    explicit MemoryEventsDialogModel(QObject *parent = nullptr);

    QString messageId() const { return m_messageId; }
    QVariantList events() const;
    bool busy() const { return m_busy; }
    const QList<MemoryEvent> &_events() const { return m_events; }

    // Takes the reply's changes as they are now.
    Q_INVOKABLE void open(const QString &messageId);
    // Reverts the change in this row, then reads the reply's list again.
    Q_INVOKABLE void undo(int index);
    QCoro::Task<bool> undoAt(int index);

    // "Updated · preference", "Saved · general", "Deleted · work".
    static QString subtitleFor(const MemoryEvent &event);

Q_SIGNALS:
    void chatProviderChanged();
    void eventsChanged();
    void busyChanged();

private:
    void reload();

    QPointer<ChatProvider> m_chat;
    QString m_messageId;
    QList<MemoryEvent> m_events;
    bool m_busy = false;
};
