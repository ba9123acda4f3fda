#pragma once

#include "providers/chat/reply/StreamedReplyRoute.h"

// The paired home host: its OpenAI-style chat-completions stream, through its
// relay when one is in use.
class HomeHostRoute : public StreamedReplyRoute
{
public:
    using StreamedReplyRoute::StreamedReplyRoute;

protected:
    QCoro::AsyncGenerator<ChatStreamChunk> openStream(const QList<ChatMessage> &messages) override;
};
