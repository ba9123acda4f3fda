/*
 * Fills a chat-completions request from the pipeline's reply request, the messages it is given and
 * the memory context, and returns the stream that the reply session's own client opens for it.
 */
#include "providers/chat/reply/HomeHostRoute.h"

#include "providers/chat/ReplySession.h"
#include "providers/chat/reply/ReplyPipeline.h"
#include "services/lmstudio/LMStudioService.h"
#include "services/openai/ChatCompletionRequest.h"

#include <QDebug>

QCoro::AsyncGenerator<ChatStreamChunk> HomeHostRoute::openStream(const QList<ChatMessage> &messages)
{
    qInfo().noquote() << QStringLiteral("🔧 Using V0 API (user-facing tools: )");
    const ReplyRequest &target = m_pipeline.request();
    ChatCompletionRequest request = target.completionRequest();
    request.messages = messages;
    request.memoryContext = m_pipeline.memoryContext;
    return m_pipeline.session()->client(target).streamChatCompletion(request);
}
