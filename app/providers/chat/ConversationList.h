#pragma once

#include "models/ChatConversation.h"
#include "providers/chat/ChatClock.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <nlohmann/json_fwd.hpp>
#include <optional>

#include <qcoro/qcorotask.h>

class ICloudSyncService;
class OpenChat;

// The listed conversations (drafts included), their unread marks and the
// previews of their last replies, with the lookups and the saves that keep
// the list and the open chat's record the same.
class ConversationList
{
public:
    ConversationList(OpenChat &open, ChatClock clock) : m_open(open), m_clock(std::move(clock)) {}

    // Told of deleted and pruned conversations, so a sync never brings them back.
    void setICloudSyncService(ICloudSyncService *sync) { m_icloudSync = sync; }
    ICloudSyncService *icloudSync() const { return m_icloudSync; }

    // ---- The list ----
    const QList<ChatConversation> &all() const { return m_conversations; }
    // The list without drafts, as the screens show it.
    QList<ChatConversation> listed() const;
    std::optional<ChatConversation> byId(const QString &id) const;
    // The newest record of a conversation, open or not: the open one's while it
    // is open (it may be ahead of the list), else the listed one.
    std::optional<ChatConversation> known(const QString &id) const;
    // The listed conversations with their unread marks and previews, for QML.
    QVariantList forQml() const;

    bool isLoading() const { return m_isLoading; }
    void setLoading(bool loading) { m_isLoading = loading; }

    bool isUnread(const QString &conversationId) const { return m_unread.contains(conversationId); }
    // A reply was stored in a chat that is not open.
    void markUnread(const QString &conversationId) { m_unread.insert(conversationId); }
    void markRead(const QString &conversationId) { m_unread.remove(conversationId); }
    std::optional<QString> assistantPreviewFor(const QString &conversationId) const
    {
        return m_previews.value(conversationId);
    }

    // ---- Upkeep ----
    // Puts the conversation at the top of the list, in place of its older copy.
    void putFirst(const ChatConversation &conversation);
    void replace(const ChatConversation &conversation);
    // Puts the conversation in the list: new ones first, a newer copy moves up.
    void sync(const ChatConversation &conversation);
    // Drops a deleted conversation with its preview and unread mark.
    void forget(const QString &id);
    // A draft nothing is being sent in or generated for.
    bool canDiscardEmptyDraft(const ChatConversation &conversation) const;

    // Reads the list from the store (silent: no loading line, and no
    // notification when nothing changed) and throws out empty drafts.
    QCoro::Task<> load(bool silent = false);
    QCoro::Task<> refreshAssistantPreviews(std::optional<QStringList> ids = std::nullopt);

    // ---- Saving ----
    QCoro::Task<> update(ChatConversation conversation);
    QCoro::Task<> updateOpenChatSettings(nlohmann::ordered_json settings);
    // Writes a patch over a chat's settings (open or not).
    QCoro::Task<> patchSettings(QString conversationId, nlohmann::ordered_json patch);
    QCoro::Task<> saveSettings(ChatConversation conversation, nlohmann::ordered_json settings, bool isOpen);
    // Stores the conversation and puts it in the list (and open, when it is the open one).
    QCoro::Task<> saveOpen(ChatConversation updated);
    QCoro::Task<> clearDraftFlagIfNeeded(QString conversationId);

private:
    QCoro::Task<> pruneEmptyDrafts();

    OpenChat &m_open;
    ChatClock m_clock;
    ICloudSyncService *m_icloudSync = nullptr;
    QList<ChatConversation> m_conversations;
    bool m_isLoading = false;
    QSet<QString> m_unread;
    QHash<QString, std::optional<QString>> m_previews;
};
