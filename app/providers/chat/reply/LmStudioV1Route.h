#pragma once

#include "providers/chat/reply/StreamedReplyRoute.h"

// LM Studio's chat API: the chat's server-side session continues from its last
// response, and a warm session skips sending the history again.
class LmStudioV1Route : public StreamedReplyRoute
{
public:
    using StreamedReplyRoute::StreamedReplyRoute;

protected:
    QCoro::AsyncGenerator<ChatStreamChunk> openStream(const QList<ChatMessage> &messages) override;
};
