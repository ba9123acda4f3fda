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
    const AppSettings &settings = m_pipeline.effective;
    // Ollama's client turns the image parts into its own "images" list.
    const nlohmann::ordered_json history = ChatCompletionMessages::fromMessages(messages);
    return m_owner.ollamaClient().streamChat(settings.apiToken, settings.serverUrl, history, settings,
                                             m_pipeline.memoryContext);
}
