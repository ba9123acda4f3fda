// The tool loop's failures that end a reply: an error chunk no retry applies
// to, and a server's refusal of the message layout.
#include "providers/chat/reply/ChatTurn.h"

#include "providers/chat/ChatErrorLines.h"
#include "providers/chat/ConversationList.h"
#include "providers/chat/OpenChat.h"

#include "models/ChatConversation.h"
#include "models/ChatStreamChunk.h"
#include "providers/chat/ReplySession.h"
#include "providers/chat/ReplyStreamHelpers.h"
#include "services/lmstudio/LMStudioService.h"
#include "utils/ChatMessageNormalizer.h"

#include <QRegularExpression>

#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

QCoro::Task<> ChatTurn::reportStreamFailure(std::shared_ptr<ReplySession> reply, ChatStreamChunk chunk,
                                            AppSettings settings)
{
    // An error a producer or the readiness check set first stays.
    if (reply->error) co_return;
    const json &values = chunk.values();
    const QString message = ReplyStreamHelpers::chunkErrorText(chunk);
    const std::optional<QString> type =
        chunk.has("error_type") ? std::optional<QString>(chunk.text("error_type")) : std::nullopt;
    const json messageValue = message.toStdString();
    const json errorValue = values.value("error", json());

    if (LMStudioService::isStreamClosedAfterStart(values) || LMStudioService::isStreamClosedAfterStart(messageValue)) {
        // Named with the context the model was loaded with, the likely cause.
        std::optional<int> context = LMStudioService::contextOverflowTokens(values).contextWindow;
        if (!context) context = static_cast<int>(loadedContextTokens(settings));
        if (context && *context < 1) context.reset();
        reply->error = LMStudioService::streamClosedAfterStartUserMessage(context, m_host.errors.largeUserImageBytes());
        reply->errorDetail = message;
        co_return;
    }
    for (const json *candidate : {&values, &messageValue, &errorValue}) {
        if (m_host.errors.setContextOverflowError(*candidate, reply.get())) co_return;
    }
    for (const json *candidate : {&values, &messageValue, &errorValue}) {
        if (m_host.errors.setHostInferenceError(*candidate, reply.get())) co_return;
    }
    const bool layout = co_await systemOrderFailure(reply, message);
    if (layout) co_return;
    if (m_host.errors.setSetupGuidanceError(messageValue, settings, std::nullopt, reply.get()) ||
        m_host.errors.applyLmsPluginError(message, settings, type, reply.get())) {
        co_return;
    }
    // The server's address stays out of the chat.
    static const QRegularExpression serverUrl(QStringLiteral("https?://[^\\s']+"));
    reply->error = QString(message).replace(serverUrl, QStringLiteral("[server]"));
    reply->errorDetail.reset();
}

QCoro::Task<bool> ChatTurn::systemOrderFailure(std::shared_ptr<ReplySession> reply, QString message)
{
    if (!ChatMessageNormalizer::isSystemMessageOrderError(message)) co_return false;
    const std::weak_ptr<int> alive = m_host.clock.lifeToken();
    reply->error = QStringLiteral("This model rejected the message layout (system message must be first). Try "
                                  "starting a new chat, or disable Pro Search / tools for this turn.");
    reply->errorDetail = message;
    // The server's copy of the chat has that layout: the next turn sends the
    // history afresh. Only the chat this reply belongs to is touched.
    if (m_open.conversation() && m_open.conversation()->id == reply->conversationId()) {
        if (m_open.conversation()->lastResponseId) {
            ChatConversation updated = *m_open.conversation();
            updated.lastResponseId.reset();
            co_await m_host.list.saveOpen(updated);
            if (alive.expired()) co_return true;
        }
        m_open.setSessionWarm(false);
    }
    co_return true;
}
