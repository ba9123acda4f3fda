/*
 * Opens the reply stream for a chat routed to a provider record, turning the pipeline's request
 * into a chat-completions request shaped by the provider's type.
 */
#include "providers/chat/reply/OpenAiCompatibleRoute.h"

#include "models/CloudApiType.h"
#include "providers/chat/ReplySession.h"
#include "providers/chat/reply/ReplyPipeline.h"
#include "services/lmstudio/LMStudioService.h"
#include "services/openai/ChatCompletionRequest.h"

#include <QDebug>

QCoro::AsyncGenerator<ChatStreamChunk> OpenAiCompatibleRoute::openStream(const QList<ChatMessage> &messages)
{
    qInfo().noquote() << QStringLiteral("☁️ Using cloud API (") + CloudApiTypes::displayName(m_provider.type) +
                             QLatin1Char(')');
    // Built by the pipeline's settle(), which has to run before this route opens its stream.
    const ReplyRequest &target = m_pipeline.request();
    ChatCompletionRequest request = target.completionRequest(m_provider.type);
    request.messages = messages;
    request.memoryContext = m_pipeline.memoryContext;
    return m_pipeline.session()->client(target).streamChatCompletion(request);
}
