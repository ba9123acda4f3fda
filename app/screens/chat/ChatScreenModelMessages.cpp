// The chat screen's message actions: which a bubble offers, and editing,
// regenerating, switching versions and branching through the chat engine.
#include "screens/chat/ChatScreenModel.h"

#include "l10n/AppLocalizations.h"
#include "providers/chat/ChatProvider.h"
#include "providers/chat/group/GroupChatEngine.h"
#include "providers/settings/SettingsProvider.h"
#include "screens/chat/ChatListScroll.h"
#include "screens/chat/ChatModelLoadPresenter.h"
#include "screens/chat/MessageActions.h"
#include "screens/chat/TranscriptShare.h"
#include "screens/personas/PersonaAppearanceView.h"
#include "screens/personas/SavedPrompt.h"
#include "services/speech/KokoroSpeakerResolver.h"

#include <nlohmann/json.hpp>

#include <QPointer>

#include <algorithm>

// Gives an empty list outside a group chat and when the cast can't be read; otherwise one map per
// participant, in the order the engine returns them.
QVariantList ChatScreenModel::groupParticipants() const
{
    QVariantList out;
    if (!m_chat || !m_chat->isGroupChat()) return out;
    QList<GroupChatParticipant> cast;
    try {
        cast = m_chat->groupChat().participants();
    } catch (const std::exception &) {
        // An unreadable list offers no names; the chat's banner says why.
        return out;
    }
    // Gives the reference something to bind to when no settings provider is set; the pictures are
    // then worked out from default settings. It is static so that the reference stays valid for
    // the whole loop.
    static const AppSettings noSettings;
    const AppSettings &settings = m_settings ? m_settings->settings() : noSettings;
    for (const GroupChatParticipant &p : cast) {
        QVariantMap entry{{QStringLiteral("id"), p.id},
                          {QStringLiteral("name"), p.displayName},
                          // The picture its replies carry (its persona's focus and colour).
                          {QStringLiteral("avatar"), PersonaAppearanceView::forParticipant(p, settings)}};
        // The key is left out when the participant has no colour, so a reader must test for its
        // presence rather than for a zero value.
        if (p.color) entry.insert(QStringLiteral("color"), quint32(*p.color));
        out.append(entry);
    }
    return out;
}

// The counterpart of groupParticipants(), which returns the same empty list for a failed read as
// for no group chat. A non-empty text here tells the two apart.
QString ChatScreenModel::groupReadError() const
{
    if (!m_chat) return {};
    return m_chat->groupChat().participantsReadError().value_or(QString());
}

// The state that decides the choice comes in as arguments and none of it is read from m_chat, so
// the caller must pass current values. The role is compared with exactly "user"; any other role
// counts as not the user's.
QVariantList ChatScreenModel::messageActions(const QString &role, const QString &content, bool isStreaming,
                                             bool isLatestTurn, bool sending, bool groupChat) const
{
    const AppLocalizations &texts = AppLocalizations::instance();
    QVariantList out;
    for (const MessageActions::Action &action : MessageActions::forMessage({.isUser = role == u"user",
                                                .isStreaming = isStreaming,
                                                .isLatestTurn = isLatestTurn,
                                                .sending = sending,
                                                .groupChat = groupChat,
                                                .transcription = TranscriptShare::isTranscriptionReply(role, content)}))
        out.append(QVariantMap{{QStringLiteral("value"), action.value},
                               {QStringLiteral("label"), texts.text(action.textKey)},
                               {QStringLiteral("icon"), action.icon},
                               {QStringLiteral("destructive"), action.destructive}});
    return out;
}

int ChatScreenModel::versionForSwipe(double velocity, int current, int versionCount) const
{
    return MessageActions::versionForSwipe(velocity, current, versionCount);
}

// Carries out a chosen action on one message. An unknown action or a message id that is no longer
// in the list does nothing.
void ChatScreenModel::runMessageAction(const QString &value, const QString &messageId)
{
    if (!m_chat) return;
    // Sharing is handled before the busy check because it only reads the conversation and copies
    // text, so it also works while a reply is running.
    if (value == u"share") {
        shareTranscript(messageId);
        return;
    }
    // A menu opened before a send began can still deliver its choice, so the state is tested again
    // here.
    if (m_chat->isSendingMessage()) return;
    const QList<ChatMessage> &messages = m_chat->currentMessages();
    const auto it = std::find_if(messages.cbegin(), messages.cend(),
                                 [&messageId](const ChatMessage &m) { return m.id == messageId; });
    if (it == messages.cend()) return;
    // Editing and deleting only ask for a dialog; no message changes yet. Further down, the group
    // test must stay ahead of the plain "regenerate" branch, which matches the same value and ends
    // in regenerate(), where a group chat is turned away.
    if (value == u"edit")
        Q_EMIT editDialogRequested(messageId, it->content, it->role == u"user");
    else if (value == u"delete")
        Q_EMIT deleteDialogRequested(messageId);
    else if (value == u"regenerate" && m_chat->isGroupChat())
        regenerateGroupReply(messageId);
    else if (value == u"regenerate")
        regenerate();
    else if (value == u"branch")
        branchFrom(messageId);
}

// The text is looked up by message id in the conversation's settings JSON, not taken from the
// bubble. If there is none, nothing is copied and no toast appears.
void ChatScreenModel::shareTranscript(const QString &messageId)
{
    if (!m_chat || !m_chat->currentConversation()) return;
    const QString text = TranscriptShare::textFor(messageId, m_chat->currentConversation()->settings.json());
    if (text.isEmpty()) return;
    copyText(text);
    Q_EMIT toastRequested(AppLocalizations::instance().text(QStringLiteral("copiedToClipboard")));
}

// Text of nothing but whitespace is refused, but accepted text is passed on untrimmed.
void ChatScreenModel::editMessage(const QString &messageId, const QString &text, bool andRegenerate)
{
    if (!m_chat || !m_settings || m_chat->isSendingMessage() || text.trimmed().isEmpty()) return;
    editAsync(messageId, text, andRegenerate);
}

// The strings are taken by value because the coroutine can outlive the caller's references once it
// suspends.
QCoro::Task<> ChatScreenModel::editAsync(QString messageId, QString text, bool andRegenerate)
{
    QPointer<ChatScreenModel> self(this);
    // Done before the wait, so that the userScrolledAway() check after it can take account of
    // scrolling that happened meanwhile.
    if (andRegenerate && m_autoScroll) m_scroll->setState(false, false);
    co_await m_chat->editing().editMessage(messageId, text, m_settings->settings(), andRegenerate, m_settings,
                                           m_presenter);
    // The model may have been destroyed during the wait; reading m_autoScroll or m_scroll would
    // then touch freed memory.
    if (!self) co_return;
    if (andRegenerate && m_autoScroll && !m_scroll->userScrolledAway()) Q_EMIT scrollToBottomRequested(true);
}

// Takes no message id: it acts on the last response. Group chats are turned away because their
// replies are regenerated from a given message through regenerateGroupReply().
void ChatScreenModel::regenerate()
{
    if (!m_chat || !m_settings || m_chat->isSendingMessage() || m_chat->isGroupChat()) return;
    regenerateAsync();
}

// No member is used after the wait, so no QPointer guard is needed. Code added after it would need
// one, as in editAsync().
QCoro::Task<> ChatScreenModel::regenerateAsync()
{
    co_await m_chat->editing().regenerateLastResponse(m_settings->settings(), m_settings, m_presenter);
}

// Does not test for a group chat itself; runMessageAction() calls it only when the chat is one.
void ChatScreenModel::regenerateGroupReply(const QString &messageId)
{
    if (!m_chat || !m_settings || m_chat->isSendingMessage()) return;
    regenerateGroupReplyAsync(messageId);
}

QCoro::Task<> ChatScreenModel::regenerateGroupReplyAsync(QString messageId)
{
    co_await m_chat->groupChat().regenerateFromGroupMessage(messageId, m_settings->settings());
}

// A negative index is dropped here, so the engine is handed only zero or more.
void ChatScreenModel::selectVersion(const QString &messageId, int index)
{
    if (!m_chat || index < 0) return;
    selectVersionAsync(messageId, index);
}

QCoro::Task<> ChatScreenModel::selectVersionAsync(QString messageId, int index)
{
    co_await m_chat->editing().setActiveAlternative(messageId, index);
}

void ChatScreenModel::branchFrom(const QString &messageId)
{
    if (!m_chat || m_chat->isSendingMessage() || m_chat->isGroupChat()) return;
    branchAsync(messageId);
}

// Creates the branch, then moves the screen to it: the new id is stored, the change announced, the
// scroll state reset and the screen recomputed, in that order.
QCoro::Task<> ChatScreenModel::branchAsync(QString messageId)
{
    QPointer<ChatScreenModel> self(this);
    // The engine opens the branch itself; the screen must not pull its old
    // conversation back meanwhile.
    const bool wasScheduled = m_reselectScheduled;
    m_reselectScheduled = true;
    const std::optional<QString> branch = co_await m_chat->editing().branchFromMessage(messageId);
    if (!self) co_return;
    // The earlier value is put back rather than false, so a reselection that was already scheduled
    // before the branch still counts as scheduled.
    m_reselectScheduled = wasScheduled;
    // Without a branch the screen keeps its conversation id and is only recomputed, with no signal
    // for a changed conversation and no toast.
    if (!branch) {
        recompute();
        co_return;
    }
    // Both fields are set before the signals go out, so a handler that reads the model back finds
    // the new conversation.
    m_conversationId = *branch;
    m_initialSelectionDone = true;
    Q_EMIT parametersChanged();
    Q_EMIT conversationChanged(*branch);
    m_scroll->setState(false, false);
    recompute();
    Q_EMIT toastRequested(AppLocalizations::instance().text(QStringLiteral("branchCreated")));
}

// In a one-to-one chat the answer is the header's persona, whatever the message id. In a group
// chat the message leads to its participant and from there to the persona; if any step finds
// nothing, the result is empty.
QString ChatScreenModel::profilePersonaIdForMessage(const QString &messageId) const
{
    if (!m_chat || !m_settings) return {};
    if (!m_chat->isGroupChat()) return m_header.editablePersonaId;
    const std::optional<ChatConversation> &conversation = m_chat->currentConversation();
    if (!conversation) return {};
    for (const ChatMessage &message : m_chat->currentMessages()) {
        if (message.id != messageId) continue;
        const std::optional<GroupChatParticipant> participant =
            KokoroSpeakerResolver::participantForMessage(&*conversation, message);
        if (!participant || !participant->personaId) return {};
        // The participant's persona id is looked up among the saved prompts, so an id with no
        // match there yields an empty string instead of a dangling id.
        const std::optional<SystemPrompt> persona = savedPrompt(m_settings->settings(), *participant->personaId);
        return persona ? persona->id : QString();
    }
    return {};
}
