// The engine's side of what a reply's pipeline and routes use: the few
// answers longer than a forward (ChatProviderReplyHost.h holds the rest).
#include "providers/ChatProviderReplyHost.h"

#include "providers/SettingsProvider.h"
#include "providers/chat/ReplySession.h"
#include "services/ollama/OllamaService.h"

// Rewrites the row in place. The split is held in its own value first, so the old content has been
// read in full before it is overwritten. Expression and image prompt are replaced along with it,
// including with empty values when the split has none.
void ChatProvider::ReplyHost::splitReplyTags(ChatMessage &message) const
{
    const AssistantImageContent split = _assistantContentWithImagePrompt(message.content, std::nullopt, false);
    message.content = split.content;
    message.expression = split.expression;
    message.imagePrompt = split.imagePrompt;
}

std::optional<QString> ChatProvider::ReplyHost::replyStatus() const
{
    return m_reply->status();
}

bool ChatProvider::ReplyHost::modelLoadNoticeShown() const
{
    // Two flags count: the reply's own and the one kept with the open chat, so the notice also
    // shows as present when just one of them is set.
    return m_reply->isModelLoading || p.m_open.ownModelLoading();
}

bool ChatProvider::ReplyHost::omitsLoadParams(const AppSettings &settings) const
{
    const SettingsProvider *provider = p.m_open.settingsHolderOf(*m_reply);
    // Without a settings holder the answer is false, so load parameters are sent as usual. A
    // missing model name is asked about as an empty string.
    return provider && provider->shouldOmitLoadParamsInChat(settings.selectedModel.value_or(QString()));
}

OllamaService &ChatProvider::ReplyHost::ollamaClient()
{
    return p.ollamaService();
}

ServerRouteOwner::ServerSession ChatProvider::ReplyHost::openChatServerSession() const
{
    // With no open conversation there is no response id to continue from, while the warm flag is
    // still read from the open-chat state.
    return ServerSession{.previousResponseId =
                             p.m_open.conversation() ? p.m_open.conversation()->lastResponseId : std::nullopt,
                         .warm = p.m_open.sessionWarm()};
}

bool ChatProvider::ReplyHost::openChatIsFresh() const
{
    const std::optional<QString> summary = p.compactSummary();
    // Two rows with a blank summary count as fresh; three rows do not, nor does one row with a
    // summary that has text.
    return p.m_open.messages().size() <= 2 && (!summary || summary->trimmed().isEmpty());
}

QCoro::Task<QString> ChatProvider::storeToolRecord(ReplyPtr reply, QString role, QString content)
{
    const std::weak_ptr<int> alive = m_lifeToken;
    const ChatMessage message{.id = newConversationId(), .content = content, .role = role, .timestamp = now()};
    co_await m_open.storeInsertMessage(message, reply->conversationId());
    // The engine may be gone after the store write, so no member is touched from here. The message
    // lives in the coroutine's own frame, so its id can still be returned.
    if (alive.expired()) co_return message.id;
    if (m_open.isOpen(*reply)) {
        // The live reply stays last, below the traces LM Studio's own tool calls leave mid-stream.
        const bool liveLast = !m_open.messages().isEmpty() && m_open.messages().last().id == reply->tempMessageId();
        // With five rows and the live one last, the record goes in at index 4 and pushes the live
        // row to 5. Without a live row at the end it goes in at index 5, which appends it.
        m_open.messages().insert(liveLast ? m_open.messages().size() - 1 : m_open.messages().size(), message);
    }
    m_open.notifyListeners();
    co_return message.id;
}
