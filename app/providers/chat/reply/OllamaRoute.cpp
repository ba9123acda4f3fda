/*
 * Converts the messages to chat-completions form, wraps them in an Ollama request with the
 * pipeline's memory context, and streams it through the owner's shared Ollama client, not through
 * a client of the reply session.
 */
#include "providers/chat/reply/OllamaRoute.h"

#include "providers/chat/reply/ReplyPipeline.h"
#include "providers/chat/reply/ServerRouteOwner.h"
#include "services/ollama/OllamaService.h"
#include "services/openai/ChatCompletionMessages.h"

#include <QDebug>

#include <nlohmann/json.hpp>

QCoro::AsyncGenerator<ChatStreamChunk> OllamaRoute::openStream(const QList<ChatMessage> &messages)
{
    qInfo().noquote() << QStringLiteral("🦙 Using native Ollama /api/chat");
    // Ollama's client turns the image parts into its own "images" list.
    ChatCompletionRequest request = m_pipeline.request().ollamaRequest(ChatCompletionMessages::fromMessages(messages));
    request.memoryContext = m_pipeline.memoryContext;
    return m_owner.ollamaClient().streamChat(std::move(request));
}
