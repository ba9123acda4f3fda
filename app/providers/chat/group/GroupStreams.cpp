/*
 * Turns one participant's request into a lazy stream of GroupEvent values, whichever back-end
 * answers. participantEvents works out the reply dialect at the call and hands the arguments to
 * one of the coroutines above it, which contacts the back-end once its first event is awaited. The
 * on-device, chat-completion and LM Studio paths each build a ReplyRequest with its ReplyMessages
 * and read the chunks of openReplyStream. A kind that cannot be asked yields a single error event
 * instead. The coroutines take their arguments by value because they outlive the call that made
 * them.
 */
#include "providers/chat/group/GroupStreams.h"

#include "models/ChatStreamChunk.h"
#include "models/CloudApiType.h"
#include "models/ProviderKind.h"
#include "providers/chat/group/GroupChatTurns.h"
#include "remote/RemoteHostBackends.h"
#include "services/chat/ReplyRequest.h"
#include "services/chat/ReplyStream.h"
#include "services/lmstudio/LMStudioService.h"
#include "services/ollama/OllamaService.h"
#include "services/ondevice/engine/LocalInferenceEngine.h"
#include "utils/ResponseParser.h"

#include <QDebug>

using json = nlohmann::ordered_json;

namespace
{

using Gen = QCoro::AsyncGenerator<GroupEvent>;

// The text is taken by value because the body first runs when the stream is read, when a caller's
// temporary string would be gone.
Gen oneError(QString message)
{
    co_yield GroupEvent::errorEvent(message);
}

// OpenAI-style and Ollama chunks as events, bracketed by chat.start and chat.end.
Gen openAiEvents(QCoro::AsyncGenerator<ChatStreamChunk> chunks, std::function<bool()> cancelled)
{
    co_yield GroupEvent::make(GroupEvent::Type::chatStart);
    auto it = co_await chunks.begin();
    while (it != chunks.end()) {
        // Tested before the chunk is used, so a cancelled reply yields nothing more except its
        // closing chat.end.
        if (cancelled && cancelled()) break;
        if (std::optional<GroupEvent> event = GroupEvent::fromOpenAiChunk(*it)) co_yield std::move(*event);
        co_await ++it;
    }
    co_yield GroupEvent::make(GroupEvent::Type::chatEnd);
}

// A chunk with a reasoning key becomes a reasoningDelta, any other a messageDelta, and empty
// pieces are dropped. No reasoning start or end events are sent, so a reader must cope with bare
// deltas.
Gen onDeviceEvents(GroupStreamArgs args)
{
    AppSettings engineSettings = args.settings;
    engineSettings.activeProviderKind = args.kind;
    // A kind without on-device weights keeps the local model choice of the turn's settings.
    if (GroupChatTurns::usesOnDeviceWeights(args.kind)) engineSettings.selectedLocalModelId = args.participant.modelId;
    ReplyRequest target = ReplyRequest::fromSettings(engineSettings);
    target.dialect = ReplyDialect::onDevice;
    ReplyMessages messages;
    messages.input = args.input;
    messages.imageUrls = args.imageUrls;
    messages.memoryContext = args.memoryBlock;
    messages.history = args.history;
    messages.systemText = engineSettings.systemPrompt;
    // The key differs per participant, so members of one group do not share a session: id "p1"
    // gives "group:p1".
    messages.sessionKey = QStringLiteral("group:") + args.participant.id;
    if (args.requestAway) args.requestAway();
    co_yield GroupEvent::make(GroupEvent::Type::chatStart);
    QCoro::AsyncGenerator<ChatStreamChunk> stream = openReplyStream(target, messages, std::nullopt, ReplyClients{});
    auto it = co_await stream.begin();
    while (it != stream.end()) {
        if (args.cancelled && args.cancelled()) {
            // The engine is a shared instance, so it is told to stop its active run before the
            // reader leaves the loop.
            LocalInferenceEngine::instance().cancelActive();
            break;
        }
        const ChatStreamChunk chunk = *it;
        const bool reasoning = chunk.has("reasoning");
        const QString piece = reasoning ? chunk.text("reasoning") : chunk.text("content");
        if (!piece.isEmpty())
            co_yield GroupEvent::make(reasoning ? GroupEvent::Type::reasoningDelta : GroupEvent::Type::messageDelta,
                                      piece);
        co_await ++it;
    }
    co_yield GroupEvent::make(GroupEvent::Type::chatEnd);
}

// A provider record's chat completions or Ollama's own API, and the home host's
// chat completions: the OpenAI-style message list, read as events.
Gen completionEvents(GroupStreamArgs args, ReplyDialect dialect)
{
    AppSettings settings = args.settings;
    std::optional<CloudApiType> cloudType;
    // The home host needs no provider record, and an empty participant model keeps the model
    // already in the settings. The other dialects read the record, so it must be set; there an
    // empty participant model falls back to the provider's selected one, or stays empty if it has
    // none.
    if (dialect == ReplyDialect::homeHost) {
        if (!args.participant.modelId.isEmpty()) settings.selectedModel = args.participant.modelId;
    } else {
        const CloudApiProvider &provider = *args.cloudProvider;
        QString model = args.participant.modelId;
        if (model.isEmpty() && provider.selectedModel) model = *provider.selectedModel;
        settings.selectedModel = model;
        cloudType = provider.type;
    }
    ReplyMessages messages;
    messages.formatted =
        GroupStreams::openAiMessages(args.imageUrls, args.input, args.memoryBlock, args.settings, args.history);
    ReplyRequest target = ReplyRequest::fromSettings(settings);
    target.configure(*args.client);
    target.dialect = dialect;
    target.cloudType = cloudType;
    if (dialect == ReplyDialect::ollama) {
        // Ollama's own API gives no sign of the request being written.
        if (args.requestAway) args.requestAway();
    } else {
        // Set before the stream is opened, so that the callback is in place when the request is
        // written.
        args.client->onStreamRequestSent = args.requestAway;
    }
    Gen events = openAiEvents(
        openReplyStream(target, messages, std::nullopt, ReplyClients{.server = args.client, .ollama = args.ollama}),
        args.cancelled);
    auto it = co_await events.begin();
    while (it != events.end()) {
        co_yield *it;
        co_await ++it;
    }
}

// Runs at most two requests. The first refused reasoning value is answered with changed settings
// and a new request; a second refusal reaches the reader as an ordinary error event.
Gen lmStudioEvents(GroupStreamArgs args)
{
    const ReplyRequest target = ReplyRequest::fromSettings(args.settings);
    target.configure(*args.client);
    args.client->onStreamRequestSent = args.requestAway;
    AppSettings settings = args.settings;
    ReplyMessages messages;
    // With a previous response id the server already holds the earlier turns, so the bare input is
    // enough. Without one they travel as text in front of it.
    messages.input = args.participant.lastResponseId ? args.input : args.injectedInput;
    messages.imageUrls = args.imageUrls;
    messages.memoryContext = args.memoryBlock;
    bool reasoningRetried = false;
    for (;;) {
        // A reasoning retry changes the settings the request is built from.
        ReplyRequest request = ReplyRequest::fromSettings(settings);
        request.dialect = ReplyDialect::lmStudioStateful;
        request.modelId = settings.selectedModel.value_or(args.participant.modelId);
        request.omitLoadParams = args.omitLoadParams;
        request.previousResponseId = args.participant.lastResponseId;
        QCoro::AsyncGenerator<ChatStreamChunk> stream =
            openReplyStream(request, messages, std::nullopt, ReplyClients{.server = args.client});
        bool retry = false;
        auto it = co_await stream.begin();
        while (it != stream.end()) {
            // A cancelled stream ends here without chat.end, so the reader has to check for
            // cancellation itself before it takes the missing event for a lost connection.
            if (args.cancelled && args.cancelled()) co_return;
            std::optional<GroupEvent> event = GroupEvent::fromStatefulChunk(*it);
            // The error is held back from the reader while a retry is possible. The life token is
            // tested before the callback because that callback works on objects of the engine.
            if (event && event->type == GroupEvent::Type::error && event->reasoningConfigError && !reasoningRetried &&
                args.reasoningRetry && !args.alive.expired()) {
                reasoningRetried = true;
                settings = co_await args.reasoningRetry(settings, event->error);
                retry = true;
                break;
            }
            if (event) co_yield std::move(*event);
            co_await ++it;
        }
        // The life token is tested again because the engine may have ended while the retry
        // callback was awaited.
        if (!retry || args.alive.expired()) co_return;
    }
}

} // namespace

namespace GroupStreams
{

QString notAvailableMessage(const QString &kind)
{
    QString name = RemoteHostBackends::displayName(kind);
    // A kind without a display name is shown by its raw name, so the message never starts
    // empty-handed for a known kind string.
    if (name.isEmpty()) name = kind;
    return name + QStringLiteral(" is not available for this participant. Open Group Chat setup to pick a backend.");
}

QString missingCloudProviderMessage(const QString &displayName)
{
    return QStringLiteral("Cloud provider for ") + displayName +
           QStringLiteral(" is not configured. Open Group Chat setup to fix.");
}

json openAiMessages(const std::optional<QStringList> &imageUrls, const QString &input,
                    const std::optional<QString> &memoryBlock, const AppSettings &settings,
                    const QList<ChatMessage> &history)
{
    json messages = json::array();
    QString system = settings.systemPrompt.trimmed();
    if (memoryBlock && !memoryBlock->trimmed().isEmpty()) system += QStringLiteral("\n\n") + *memoryBlock;
    // With neither prompt nor memory no system message is sent, rather than an empty one.
    if (!system.isEmpty()) messages.push_back(json{{"role", "system"}, {"content", system.toStdString()}});
    for (const ChatMessage &m : history) {
        // System text is already at the head of the list, and tool and mcp rows are not sent as
        // turns of the conversation.
        if (m.role == QLatin1String("system") || m.role == QLatin1String("tool") || m.role == QLatin1String("mcp"))
            continue;
        // An assistant row is cut down to its parsed answer, so reasoning kept in the stored
        // content is not sent back to the model. Other rows go out unchanged.
        const QString content =
            m.role == QLatin1String("assistant") ? ResponseParser::parse(m.content).answer.trimmed() : m.content;
        messages.push_back(json{{"role", m.role.toStdString()}, {"content", content.toStdString()}});
    }
    // With images the content becomes an array, the text first and then one part per URL: two
    // images give three parts. Without images it stays a plain string.
    if (imageUrls && !imageUrls->isEmpty()) {
        json parts = json::array({json{{"type", "text"}, {"text", input.toStdString()}}});
        for (const QString &url : *imageUrls)
            parts.push_back(json{{"type", "image_url"}, {"image_url", {{"url", url.toStdString()}}}});
        messages.push_back(json{{"role", "user"}, {"content", parts}});
    } else {
        messages.push_back(json{{"role", "user"}, {"content", input.toStdString()}});
    }
    return messages;
}

QCoro::AsyncGenerator<GroupEvent> participantEvents(GroupStreamArgs args)
{
    const std::optional<ProviderKind> kind = ProviderKinds::fromName(args.kind);
    const ReplyDialect dialect = ReplyDialects::forChat(kind, args.cloudProvider);
    switch (dialect) {
    case ReplyDialect::onDevice:
        return onDeviceEvents(std::move(args));
    case ReplyDialect::openAiCompatible:
    case ReplyDialect::ollama:
    case ReplyDialect::homeHost:
        return completionEvents(std::move(args), dialect);
    case ReplyDialect::lmStudioV1:
        // A participant on LM Studio continues its own server-side session.
        return lmStudioEvents(std::move(args));
    case ReplyDialect::unconfigured:
    case ReplyDialect::lmStudioStateful:
    case ReplyDialect::completionOnce:
        break;
    }
    // Reached by the dialects that have no stream here. For a cloud kind the message names the
    // participant, for any other the back-end.
    if (ProviderKinds::isCloudProviderKind(kind))
        return oneError(missingCloudProviderMessage(args.participant.displayName));
    return oneError(notAvailableMessage(args.kind));
}

} // namespace GroupStreams
