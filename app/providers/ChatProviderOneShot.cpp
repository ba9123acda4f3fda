// One request without tools or history, for the engine's own jobs (chat
// titles, compaction summaries), on whichever back-end the chat uses.
#include "providers/ChatProvider.h"

#include "models/ChatStreamChunk.h"
#include "models/CloudApiType.h"
#include "providers/SettingsProvider.h"
#include "providers/chat/OneShotReply.h"
#include "services/lmstudio/LMStudioService.h"
#include "services/ollama/OllamaService.h"
#include "services/ondevice/LocalInferenceEngine.h"
#include "services/openai/ChatCompletionRequest.h"
#include "services/openai/CompletionSettings.h"

#include <nlohmann/json.hpp>
#include <qcoro/qcoroasyncgenerator.h>

#include <stdexcept>

namespace
{

bool oneShotIsOnDevice(const QString &kind)
{
    return kind == QLatin1String("onDeviceGguf") || kind == QLatin1String("onDeviceMlx");
}

[[noreturn]] void throwOneShotChunkError(const ChatStreamChunk &chunk)
{
    QString text = chunk.text("error");
    if (text.isEmpty()) text = QStringLiteral("Unknown error");
    throw std::runtime_error(text.toStdString());
}

} // namespace

QCoro::Task<OneShotReply> ChatProvider::_oneShotCompletion(AppSettings settings, QString systemText, QString userText,
                                                           std::function<bool()> cancelled)
{
    const QString kind = settings.activeProviderKind;
    const std::optional<CloudApiProvider> cloud = _resolveEffectiveCloudProvider(settings);
    const bool openAiStyle = SettingsProvider::isCloudProviderKind(kind) ||
                             (cloud && kind != QLatin1String("lmStudio") && kind != QLatin1String("parvelDesktop"));
    // A request of its own: never shares the chat's client or its stream.
    LMStudioService client;
    if (!oneShotIsOnDevice(kind) && kind != QLatin1String("ollama")) co_await LMStudioService::waitForStreamsIdle();
    const auto stop = [&cancelled] { return cancelled && cancelled(); };
    OneShotReply reply;

    if (oneShotIsOnDevice(kind)) {
        LocalInferenceEngine::Request request;
        request.settings = settings;
        request.systemText = systemText;
        request.userText = userText;
        QCoro::AsyncGenerator<ChatStreamChunk> stream = LocalInferenceEngine::instance().streamChat(request);
        auto it = co_await stream.begin();
        while (it != stream.end() && !stop()) {
            reply.content += (*it).text("content");
            co_await ++it;
        }
        co_return reply;
    }

    const nlohmann::ordered_json history =
        nlohmann::ordered_json::array({{{"role", "system"}, {"content", systemText.toStdString()}},
                                       {{"role", "user"}, {"content", userText.toStdString()}}});
    const bool ollamaNative =
        kind == QLatin1String("ollama") && (!cloud || CloudApiTypes::usesNativeChatApi(cloud->type));
    if (ollamaNative || openAiStyle) {
        std::optional<QCoro::AsyncGenerator<ChatStreamChunk>> stream;
        if (ollamaNative) {
            OllamaService &ollama = m_ollama ? *m_ollama : OllamaService::instance();
            stream.emplace(ollama.streamChat(settings.apiToken, settings.serverUrl, history, settings));
        } else {
            ChatCompletionRequest request;
            request.apiToken = settings.apiToken;
            request.baseUrl = settings.serverUrl;
            request.formattedMessages = history;
            request.settings = completionSettingsOf(settings);
            if (cloud) {
                request.cloudProviderType = cloud->type;
                const HttpHeaders extra = CloudApiTypes::extraHeaders(cloud->type);
                if (!extra.entries().isEmpty()) request.extraHeaders = extra;
            }
            stream.emplace(client.streamChatCompletion(request));
        }
        auto it = co_await stream->begin();
        while (it != stream->end() && !stop()) {
            const ChatStreamChunk chunk = *it;
            if (chunk.isError()) throwOneShotChunkError(chunk);
            if (chunk.has("content")) reply.content += chunk.text("content");
            if (chunk.has("reasoning")) reply.reasoning += chunk.text("reasoning");
            if (chunk.has("finish_reason")) reply.finishReason = chunk.text("finish_reason");
            co_await ++it;
        }
        co_return reply;
    }

    const Timestamp at = now();
    const QList<ChatMessage> messages{
        ChatMessage{.id = QStringLiteral("oneshot_sys"),
                    .content = systemText,
                    .role = QStringLiteral("system"),
                    .timestamp = at},
        ChatMessage{
            .id = QStringLiteral("oneshot_usr"), .content = userText, .role = QStringLiteral("user"), .timestamp = at}};
    const ChatCompletionResult result = co_await client.getChatCompletion(
        settings.serverUrl, messages, completionSettingsOf(settings), settings.apiToken);
    reply.content = result.content;
    reply.reasoning = result.reasoning.value_or(QString());
    reply.finishReason = result.finishReason;
    co_return reply;
}
