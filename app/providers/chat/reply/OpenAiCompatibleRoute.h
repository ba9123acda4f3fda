#pragma once

#include "models/CloudApiProvider.h"
#include "providers/chat/reply/StreamedReplyRoute.h"

// A hosted cloud provider or a local OpenAI-style server (oMLX, Jan, Unsloth):
// the chat-completions stream with the headers the provider's type needs.
class OpenAiCompatibleRoute : public StreamedReplyRoute
{
public:
    OpenAiCompatibleRoute(ServerRouteOwner &owner, ReplyPipeline &pipeline, CloudApiProvider provider)
        : StreamedReplyRoute(owner, pipeline), m_provider(std::move(provider))
    {
    }

protected:
    QCoro::AsyncGenerator<ChatStreamChunk> openStream(const QList<ChatMessage> &messages) override;

private:
    CloudApiProvider m_provider;
};
