#include "providers/chat/group/GroupStreams.h"

#include "models/ChatStreamChunk.h"
#include "models/CloudApiType.h"
#include "models/ProviderKind.h"
#include "pro/groupchat/GroupChatTurns.h"
#include "providers/ChatProvider.h"
#include "providers/chat/reply/ReplyRequest.h"
#include "services/lmstudio/LMStudioService.h"
#include "services/lmstudio/RemoteHostBackends.h"
#include "services/lmstudio/StatefulChatRequest.h"
#include "services/ollama/OllamaService.h"
#include "services/ondevice/LocalInferenceEngine.h"
#include "utils/ResponseParser.h"

#include <QDebug>

using json = nlohmann::ordered_json;

namespace
{

using Gen = QCoro::AsyncGenerator<GroupEvent>;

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
        if (cancelled && cancelled()) break;
        if (std::optional<GroupEvent> event = GroupEvent::fromOpenAiChunk(*it)) co_yield std::move(*event);
        co_await ++it;
    }
    co_yield GroupEvent::make(GroupEvent::Type::chatEnd);
}

Gen onDeviceEvents(GroupStreamArgs args)
{
    AppSettings engineSettings = args.settings;
    engineSettings.activeProviderKind = args.kind;
    if (GroupChatTurns::usesOnDeviceWeights(args.kind)) engineSettings.selectedLocalModelId = args.participant.modelId;
    LocalInferenceEngine::Request request;
    request.userText = args.input;
    request.history = args.history;
    request.settings = OnDeviceChatSettings::of(engineSettings);
    request.systemText = engineSettings.systemPrompt;
    request.imageUrls = args.imageUrls;
    request.memoryContext = args.memoryBlock;
    request.sessionKey = QStringLiteral("group:") + args.participant.id;
    if (args.requestAway) args.requestAway();
    co_yield GroupEvent::make(GroupEvent::Type::chatStart);
    QCoro::AsyncGenerator<ChatStreamChunk> stream = LocalInferenceEngine::instance().streamChat(request);
    auto it = co_await stream.begin();
    while (it != stream.end()) {
        if (args.cancelled && args.cancelled()) {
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

Gen cloudEvents(GroupStreamArgs args)
{
    if (!args.cloudProvider) {
        co_yield GroupEvent::errorEvent(GroupStreams::missingCloudProviderMessage(args.participant.displayName));
        co_return;
    }
    const CloudApiProvider provider = *args.cloudProvider;
    AppSettings settings = args.settings;
    QString model = args.participant.modelId;
    if (model.isEmpty() && provider.selectedModel) model = *provider.selectedModel;
    settings.selectedModel = model;
    const json messages =
        GroupStreams::openAiMessages(args.imageUrls, args.input, args.memoryBlock, args.settings, args.history);
    const ReplyRequest target = ReplyRequest::fromSettings(settings);
    target.configure(*args.client);
    if (CloudApiTypes::usesNativeChatApi(provider.type)) {
        if (args.requestAway) args.requestAway();
        Gen events = openAiEvents(args.ollama->streamChat(target.ollamaRequest(messages)), args.cancelled);
        auto it = co_await events.begin();
        while (it != events.end()) {
            co_yield *it;
            co_await ++it;
        }
        co_return;
    }
    ChatCompletionRequest request = target.completionRequest(provider.type);
    request.formattedMessages = messages;
    args.client->onStreamRequestSent = args.requestAway;
    Gen events = openAiEvents(args.client->streamChatCompletion(request), args.cancelled);
    auto it = co_await events.begin();
    while (it != events.end()) {
        co_yield *it;
        co_await ++it;
    }
}

Gen homeHostEvents(GroupStreamArgs args)
{
    AppSettings settings = args.settings;
    if (!args.participant.modelId.isEmpty()) settings.selectedModel = args.participant.modelId;
    const json messages =
        GroupStreams::openAiMessages(args.imageUrls, args.input, args.memoryBlock, args.settings, args.history);
    const ReplyRequest target = ReplyRequest::fromSettings(settings);
    target.configure(*args.client);
    ChatCompletionRequest request = target.completionRequest();
    request.formattedMessages = messages;
    args.client->onStreamRequestSent = args.requestAway;
    Gen events = openAiEvents(args.client->streamChatCompletion(request), args.cancelled);
    auto it = co_await events.begin();
    while (it != events.end()) {
        co_yield *it;
        co_await ++it;
    }
}

Gen lmStudioEvents(GroupStreamArgs args)
{
    const ReplyRequest target = ReplyRequest::fromSettings(args.settings);
    target.configure(*args.client);
    args.client->onStreamRequestSent = args.requestAway;
    AppSettings settings = args.settings;
    const QString input = args.participant.lastResponseId ? args.input : args.injectedInput;
    bool reasoningRetried = false;
    for (;;) {
        // A reasoning retry changes the settings the request is built from.
        StatefulChatRequest request = ReplyRequest::fromSettings(settings).statefulRequest();
        request.input = input;
        request.model = settings.selectedModel.value_or(args.participant.modelId);
        request.imageUrls = args.imageUrls;
        request.memoryContext = args.memoryBlock;
        request.omitLoadParams = args.omitLoadParams;
        request.previousResponseId = args.participant.lastResponseId;
        QCoro::AsyncGenerator<ChatStreamChunk> stream = args.client->streamStatefulChat(request);
        bool retry = false;
        auto it = co_await stream.begin();
        while (it != stream.end()) {
            if (args.cancelled && args.cancelled()) co_return;
            std::optional<GroupEvent> event = GroupEvent::fromStatefulChunk(*it);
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
        if (!retry || args.alive.expired()) co_return;
    }
}

} // namespace

namespace GroupStreams
{

QString notAvailableMessage(const QString &kind)
{
    QString name = RemoteHostBackends::displayName(kind);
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
    if (!system.isEmpty()) messages.push_back(json{{"role", "system"}, {"content", system.toStdString()}});
    for (const ChatMessage &m : history) {
        if (m.role == QLatin1String("system") || m.role == QLatin1String("tool") || m.role == QLatin1String("mcp"))
            continue;
        const QString content =
            m.role == QLatin1String("assistant") ? ResponseParser::parse(m.content).answer.trimmed() : m.content;
        messages.push_back(json{{"role", m.role.toStdString()}, {"content", content.toStdString()}});
    }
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
    if (GroupChatTurns::isOnDeviceKind(args.kind)) return onDeviceEvents(std::move(args));
    if (ProviderKinds::isCloudProviderKind(kind)) return cloudEvents(std::move(args));
    if (kind == ProviderKind::parvelDesktop) return homeHostEvents(std::move(args));
    if (kind == ProviderKind::lmStudio) return lmStudioEvents(std::move(args));
    return oneError(notAvailableMessage(args.kind));
}

} // namespace GroupStreams
