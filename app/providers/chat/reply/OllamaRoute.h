#pragma once

#include "providers/chat/reply/StreamedReplyRoute.h"

// Ollama's own /api/chat, for a provider record of the Ollama type.
class OllamaRoute : public StreamedReplyRoute
{
public:
    using StreamedReplyRoute::StreamedReplyRoute;

protected:
    QCoro::AsyncGenerator<ChatStreamChunk> openStream(const QList<ChatMessage> &messages) override;
};
