// One request without tools or history, for the engine's own jobs (chat
// titles, compaction summaries), on whichever back-end the chat uses.
#include "providers/chat/reply/OneShotRoute.h"

#include "models/ChatMessage.h"
#include "models/ChatStreamChunk.h"
#include "models/CloudApiType.h"
#include "models/ProviderKind.h"
#include "providers/chat/reply/ReplyRequest.h"
#include "services/lmstudio/LMStudioService.h"
#include "services/lmstudio/V1ChatRequest.h"
#include "services/ollama/OllamaService.h"
#include "services/ondevice/LocalInferenceEngine.h"
#include "services/openai/ChatCompletionRequest.h"

#include <nlohmann/json.hpp>
#include <qcoro/qcoroasyncgenerator.h>

#include <stdexcept>

namespace
{

[[noreturn]] void throwOneShotRouteChunkError(const ChatStreamChunk &chunk)
{
    QString text = chunk.text("error");
    if (text.isEmpty()) text = QStringLiteral("Unknown error");
    throw std::runtime_error(text.toStdString());
}

} // namespace

QCoro::Task<OneShotReply> OneShotRoute::run(Job job, OllamaService &ollama)
{
    const AppSettings &settings = job.settings;
    const QString &systemText = job.systemText;
    const QString &userText = job.userText;
    const std::function<bool()> &cancelled = job.cancelled;
    const std::optional<ProviderKind> kind = settings.providerKind();
    const std::optional<CloudApiProvider> &cloud = job.cloud;
    const bool onDevice = ProviderKinds::isOnDevice(kind);
    const bool openAiStyle =
        ProviderKinds::isCloudProviderKind(kind) || (cloud && !ProviderKinds::usesLmStudioHttp(kind));
    // A request of its own: never shares the chat's client or its stream, but
    // carries the same headers and relay as the chat's requests.
    const ReplyRequest target = ReplyRequest::fromSettings(settings);
    LMStudioService client;
    target.configure(client);
    if (!onDevice && kind != ProviderKind::ollama) co_await LMStudioService::waitForStreamsIdle();
    const auto stop = [&cancelled] { return cancelled && cancelled(); };
    OneShotReply reply;

    if (onDevice) {
        LocalInferenceEngine::Request request;
        request.settings = OnDeviceChatSettings::of(settings);
        QStringList systemParts;
        for (const QString &part : QStringList{systemText} + job.moreSystemTexts)
            if (!part.isEmpty()) systemParts.append(part);
        request.systemText = systemParts.join(QStringLiteral("\n\n"));
        request.userText = userText;
        QCoro::AsyncGenerator<ChatStreamChunk> stream = LocalInferenceEngine::instance().streamChat(request);
        auto it = co_await stream.begin();
        while (it != stream.end() && !stop()) {
            reply.content += (*it).text("content");
            co_await ++it;
        }
        co_return reply;
    }

    nlohmann::ordered_json history =
        nlohmann::ordered_json::array({{{"role", "system"}, {"content", systemText.toStdString()}}});
    for (const QString &more : job.moreSystemTexts)
        history.push_back({{"role", "system"}, {"content", more.toStdString()}});
    history.push_back({{"role", "user"}, {"content", userText.toStdString()}});
    const bool ollamaNative = kind == ProviderKind::ollama && (!cloud || CloudApiTypes::usesNativeChatApi(cloud->type));
    if (ollamaNative || openAiStyle) {
        std::optional<QCoro::AsyncGenerator<ChatStreamChunk>> stream;
        if (ollamaNative) {
            stream.emplace(ollama.streamChat(target.ollamaRequest(history)));
        } else {
            ChatCompletionRequest request =
                target.completionRequest(cloud ? std::optional<CloudApiType>(cloud->type) : std::nullopt);
            request.formattedMessages = history;
            stream.emplace(client.streamChatCompletion(request));
        }
        auto it = co_await stream->begin();
        while (it != stream->end() && !stop()) {
            const ChatStreamChunk chunk = *it;
            if (chunk.isError()) throwOneShotRouteChunkError(chunk);
            if (chunk.has("content")) reply.content += chunk.text("content");
            if (chunk.has("reasoning")) reply.reasoning += chunk.text("reasoning");
            if (chunk.has("finish_reason")) reply.finishReason = chunk.text("finish_reason");
            co_await ++it;
        }
        co_return reply;
    }

    const Timestamp at = job.at;
    QList<ChatMessage> messages{ChatMessage{
        .id = QStringLiteral("oneshot_sys"), .content = systemText, .role = QStringLiteral("system"), .timestamp = at}};
    for (const QString &more : job.moreSystemTexts)
        messages.append(ChatMessage{
            .id = QStringLiteral("oneshot_sys"), .content = more, .role = QStringLiteral("system"), .timestamp = at});
    messages.append(ChatMessage{
        .id = QStringLiteral("oneshot_usr"), .content = userText, .role = QStringLiteral("user"), .timestamp = at});
    if (job.lmStudioNativeStream) {
        V1ChatRequest v1 = target.v1Request();
        v1.formattedMessages = history;
        v1.messages = messages;
        v1.omitLoadParams = true;
        QCoro::AsyncGenerator<ChatStreamChunk> stream = client.streamChatCompletionV1(v1);
        auto it = co_await stream.begin();
        while (it != stream.end() && !stop()) {
            const ChatStreamChunk chunk = *it;
            if (chunk.isError()) throwOneShotRouteChunkError(chunk);
            if (chunk.has("content")) reply.content += chunk.text("content");
            if (chunk.has("reasoning")) reply.reasoning += chunk.text("reasoning");
            if (chunk.has("type") && chunk.text("type") == QLatin1String("chat.end") &&
                chunk.values().contains("output"))
                reply.chatEndOutput = QByteArray::fromStdString(chunk.values().at("output").dump());
            co_await ++it;
        }
        co_return reply;
    }
    const ChatCompletionResult result =
        co_await client.getChatCompletion(target.baseUrl, messages, target.generation, target.apiToken);
    reply.content = result.content;
    reply.reasoning = result.reasoning.value_or(QString());
    reply.finishReason = result.finishReason;
    co_return reply;
}
