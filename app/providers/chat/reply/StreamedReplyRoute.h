#pragma once

#include "models/ChatMessage.h"
#include "models/ChatStreamChunk.h"
#include "models/CloudApiProvider.h"
#include "services/chat/ReplyDialect.h"

#include <QList>
#include <QStringList>

#include <qcoro/qcoroasyncgenerator.h>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class ReplyPipeline;
class ServerRouteOwner;

// One streamed reply without tools from a server: the live row, the request of
// system prompt, fitted history and turn, the stream read into the row, and the
// finished reply stored. The dialects differ only in how the stream is opened
// (openReplyStream): a provider record's chat completions or Ollama's own API,
// LM Studio's chat API continuing the chat's server-side session, or the home
// host. A kind no dialect serves fails when its request would be made.
class StreamedReplyRoute
{
public:
    StreamedReplyRoute(ServerRouteOwner &owner, ReplyPipeline &pipeline, ReplyDialect dialect,
                       std::optional<CloudApiProvider> provider = std::nullopt)
        : m_owner(owner), m_pipeline(pipeline), m_dialect(dialect), m_provider(std::move(provider))
    {
    }
    StreamedReplyRoute(const StreamedReplyRoute &) = delete;
    StreamedReplyRoute &operator=(const StreamedReplyRoute &) = delete;

    // The route of the pipeline's effective settings.
    static std::unique_ptr<StreamedReplyRoute> forPipeline(ServerRouteOwner &owner, ReplyPipeline &pipeline);

    QCoro::Task<> run();

private:
    // The request of the turn; `messages` are the system prompt, the fitted
    // history and the turn with its images.
    QCoro::AsyncGenerator<ChatStreamChunk> openStream(const QList<ChatMessage> &messages);

    ServerRouteOwner &m_owner;
    ReplyPipeline &m_pipeline;
    ReplyDialect m_dialect;
    // The provider record the chat is routed to, if any.
    std::optional<CloudApiProvider> m_provider;
    // The turn's images as the server's batch takes them.
    std::optional<QStringList> m_images;

    QCoro::Task<> beginOutput();
    QList<ChatMessage> requestMessages() const;
};
