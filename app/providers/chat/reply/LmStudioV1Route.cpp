/*
 * Opens one V1 stream that continues the open chat's server session. The owner supplies the
 * session's response ID and warm flag, the pipeline the request and memory context, and the reply
 * session the client.
 */
#include "providers/chat/reply/LmStudioV1Route.h"

#include "providers/chat/ReplySession.h"
#include "providers/chat/reply/ReplyPipeline.h"
#include "providers/chat/reply/ServerRouteOwner.h"
#include "services/lmstudio/LMStudioService.h"
#include "services/lmstudio/V1ChatRequest.h"

#include <QDebug>

QCoro::AsyncGenerator<ChatStreamChunk> LmStudioV1Route::openStream(const QList<ChatMessage> &messages)
{
    const AppSettings &settings = m_pipeline.effective;
    const ServerRouteOwner::ServerSession session = m_owner.openChatServerSession();
    const std::optional<QString> &respId = session.previousResponseId;
    qInfo().noquote() << QStringLiteral("📡 Using V1 API (stateful, respId=%1)")
                             .arg(respId ? QStringLiteral("yes") : QStringLiteral("null"));
    V1ChatRequest request = m_pipeline.request().v1Request();
    request.messages = messages;
    request.memoryContext = m_pipeline.memoryContext;
    request.previousResponseId = respId;
    // Both are needed: a warm session without a response ID gives the server nothing to continue,
    // so the context is then sent in full.
    request.skipContextInjection = session.warm && respId.has_value();
    request.omitLoadParams = m_owner.omitsLoadParams(settings);
    return m_pipeline.session()->client(m_pipeline.request()).streamChatCompletionV1(request);
}
