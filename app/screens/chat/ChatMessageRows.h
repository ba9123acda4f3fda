#pragma once

#include "models/ChatMessage.h"
#include "models/FileAttachment.h"

#include <QAbstractListModel>
#include <QPointer>
#include <QSet>
#include <QtQml/qqmlregistration.h>

#include <optional>

class ChatProvider;
class MessageListModel;

// The open chat's messages newest first, for a list laid out bottom to top
// (row 0 is the newest message, at the bottom). Follows the engine's row model
// signal for signal, mirrored, and adds what the bubble derives per message.
class ChatMessageRows : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the chat screen's model")

public:
    enum Role {
        // The source model's roles keep their values; these come after them.
        SourceIndexRole = Qt::UserRole + 100,
        IsTraceRole,      // a tool step shown as a badge of the next reply, not as a bubble
        IsLatestTurnRole, // the reply belongs to the chat's latest exchange
        TimeTextRole,     // "09:05"
        ShortModelRole,   // the model id after its last "/"
        AnswerRole,       // the reply without its reasoning
        ReasoningRole,    // the reasoning of a reply, empty when none
        IsGreetingRole,   // the persona's unsaved greeting
        VersionCountRole, // versions of a reply (its stored alternatives and itself), 0 when it has none
        VersionIndexRole, // the slot of the version shown
        StatChipsRole,    // [{icon, label}] of the reply's statistics
        InfoChipsRole,    // [{icon, label}] of its model and runtime
        TokenLineRole,    // "120 tokens (100 + 20)", empty without token usage

        // [{id, fileName, kind, color, icon, shortLabel, detail}] of the message's documents
        FileAttachmentsRole,
        // The message's pictures as addresses an Image loads: data URLs as
        // stored, stored paths as file URLs, "" for a path that no longer resolves.
        ImagesRole,
        // [{role, content}] of the tool steps before a reply, oldest first (empty for others)
        ToolMessagesRole,
        // The reply's thinking time in ms, -1 when unknown
        ThinkingDurationRole,
    };
    Q_ENUM(Role)

    explicit ChatMessageRows(QObject *parent = nullptr);

    void setProvider(ChatProvider *provider);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Row of the message at the given index of the engine's list (oldest first).
    Q_INVOKABLE int rowForSourceIndex(int sourceIndex) const;
    // Row of the message with this id, or -1.
    Q_INVOKABLE int rowForMessageId(const QString &id) const;

    // The attachment with this id on the message with this id, or none.
    std::optional<FileAttachment> fileAttachment(const QString &messageId, const QString &attachmentId) const;

    static bool isTraceContent(const QString &content);
    // The tool steps that belong to the reply at `index` of `messages`
    // (oldest first): the trace messages right before it, back to the
    // previous user or assistant message.
    static QList<int> toolMessageIndexes(const QList<ChatMessage> &messages, int index);
    // A stored picture as an address an Image loads (see ImagesRole).
    static QString imageAddress(const QString &stored);
    static QString formatClock(const QDateTime &time);
    static QString shortModelLabel(const QString &model);

private:
    int sourceRow(int row) const;
    int sourceCount() const;
    void latestTurnsMayHaveChanged();

    QPointer<ChatProvider> m_provider;
    QPointer<MessageListModel> m_source;
    QList<QMetaObject::Connection> m_connections;
};
