// One request without tools or history, for the engine's own jobs (chat
// titles, compaction summaries), on whichever back-end the chat uses.
#include "providers/chat/reply/OneShotRoute.h"

#include "models/ChatMessage.h"
#include "models/ChatStreamChunk.h"
#include "models/CloudApiType.h"
#include "models/ProviderKind.h"
#include "services/chat/ReplyRequest.h"
#include "services/chat/ReplyStream.h"
#include "services/lmstudio/LMStudioService.h"
#include "services/ollama/OllamaService.h"

#include <nlohmann/json.hpp>
#include <qcoro/qcoroasyncgenerator.h>

#include <stdexcept>

namespace
{

// Raises the chunk's error text as a runtime_error, with a fixed text when it is empty, so the
// caller never gets a blank message.
[[noreturn]] void throwOneShotRouteChunkError(const ChatStreamChunk &chunk)
{
    QString text = chunk.text("error");
    if (text.isEmpty()) text = QStringLiteral("Unknown error");
    throw std::runtime_error(text.toStdString());
}

} // namespace

// The job is taken by value, so the references to its fields below stay valid across suspensions.
// The Ollama service is only borrowed and must outlive the task. A cancelled job returns what has
// arrived so far; an error chunk on a server route throws, and the partial text is lost.
QCoro::Task<OneShotReply> OneShotRoute::run(Job job, OllamaService &ollama)
{
    const AppSettings &settings = job.settings;
    const QString &systemText = job.systemText;
    const QString &userText = job.userText;
    const std::function<bool()> &cancelled = job.cancelled;
    const std::optional<ProviderKind> kind = settings.providerKind();
    const std::optional<CloudApiProvider> &cloud = job.cloud;
    const bool onDevice = ProviderKinds::isOnDevice(kind);
    // True for a cloud kind, and also for a cloud record whose kind does not speak LM Studio's
    // HTTP API.
    const bool openAiStyle =
        ProviderKinds::isCloudProviderKind(kind) || (cloud && !ProviderKinds::usesLmStudioHttp(kind));
    // A request of its own: never shares the chat's client or its stream, but
    // carries the same headers and relay as the chat's requests.
    ReplyRequest target = ReplyRequest::fromSettings(settings);
    // Declared before the streams that use it, so it is destroyed after them.
    LMStudioService client;
    target.configure(client);
    // Waits for running LM Studio streams to finish first. On-device and Ollama jobs skip the
    // wait; settings without a provider kind do not.
    if (!onDevice && kind != ProviderKind::ollama) co_await LMStudioService::waitForStreamsIdle();
    // An empty std::function means the job cannot be cancelled. It is tested first because calling
    // an empty one throws.
    const auto stop = [&cancelled] { return cancelled && cancelled(); };
    const ReplyClients clients{.server = &client, .ollama = &ollama};
    OneShotReply reply;
    ReplyMessages messages;

    // The engine takes a single system text, so the non-empty parts are joined by a blank line:
    // "A", "" and "B" give "A\n\nB". Only content is collected on this path, not reasoning.
    if (onDevice) {
        QStringList systemParts;
        for (const QString &part : QStringList{systemText} + job.moreSystemTexts)
            if (!part.isEmpty()) systemParts.append(part);
        messages.systemText = systemParts.join(QStringLiteral("\n\n"));
        messages.input = userText;
        target.dialect = ReplyDialect::onDevice;
        QCoro::AsyncGenerator<ChatStreamChunk> stream = openReplyStream(target, messages, std::nullopt, clients);
        auto it = co_await stream.begin();
        while (it != stream.end() && !stop()) {
            reply.content += (*it).text("content");
            co_await ++it;
        }
        co_return reply;
    }

    // System texts come first and the user text last. Unlike the on-device path, empty system
    // texts are kept as messages.
    nlohmann::ordered_json history =
        nlohmann::ordered_json::array({{{"role", "system"}, {"content", systemText.toStdString()}}});
    for (const QString &more : job.moreSystemTexts)
        history.push_back({{"role", "system"}, {"content", more.toStdString()}});
    history.push_back({{"role", "user"}, {"content", userText.toStdString()}});
    // An Ollama provider uses the native API when it has no cloud record or when the record's type
    // supports that API. This is tested before openAiStyle, so it wins when both hold.
    const bool ollamaNative = kind == ProviderKind::ollama && (!cloud || CloudApiTypes::usesNativeChatApi(cloud->type));
    if (ollamaNative) {
        target.dialect = ReplyDialect::ollama;
        messages.formatted = history;
    } else if (openAiStyle) {
        target.dialect = ReplyDialect::openAiCompatible;
        target.cloudType = cloud ? std::optional<CloudApiType>(cloud->type) : std::nullopt;
        messages.formatted = history;
    } else {
        // LM Studio gets message records. They all carry the job's own time, so their order in the
        // list is what tells them apart in sequence.
        const Timestamp at = job.at;
        QList<ChatMessage> records{ChatMessage{.id = QStringLiteral("oneshot_sys"),
                                               .content = systemText,
                                               .role = QStringLiteral("system"),
                                               .timestamp = at}};
        for (const QString &more : job.moreSystemTexts)
            records.append(ChatMessage{.id = QStringLiteral("oneshot_sys"),
                                       .content = more,
                                       .role = QStringLiteral("system"),
                                       .timestamp = at});
        records.append(ChatMessage{
            .id = QStringLiteral("oneshot_usr"), .content = userText, .role = QStringLiteral("user"), .timestamp = at});
        messages.records = std::move(records);
        // The native stream is given the formatted history as well as the records; the one-piece
        // endpoint gets the records alone.
        if (job.lmStudioNativeStream) {
            target.dialect = ReplyDialect::lmStudioV1;
            target.omitLoadParams = true;
            messages.formatted = history;
        } else {
            // LM Studio's OpenAI endpoint, answered in one piece.
            target.dialect = ReplyDialect::completionOnce;
        }
    }
    const bool lmStudioEvents = target.dialect == ReplyDialect::lmStudioV1;
    QCoro::AsyncGenerator<ChatStreamChunk> stream = openReplyStream(target, messages, std::nullopt, clients);
    auto it = co_await stream.begin();
    // The stop test runs before each chunk is read, so a job cancelled while waiting does not take
    // in the chunk that ended the wait.
    while (it != stream.end() && !stop()) {
        const ChatStreamChunk chunk = *it;
        if (chunk.isError()) throwOneShotRouteChunkError(chunk);
        // Content and reasoning are tested separately, so a chunk that holds both adds to both.
        if (chunk.has("content")) reply.content += chunk.text("content");
        if (chunk.has("reasoning")) reply.reasoning += chunk.text("reasoning");
        if (lmStudioEvents) {
            // The final output is kept as JSON text for the caller to read and is not merged into
            // the content here. Other dialects report a finish reason instead, and the last one
            // seen stays.
            if (chunk.has("type") && chunk.text("type") == QLatin1String("chat.end") &&
                chunk.values().contains("output"))
                reply.chatEndOutput = QByteArray::fromStdString(chunk.values().at("output").dump());
        } else if (chunk.has("finish_reason")) {
            reply.finishReason = chunk.text("finish_reason");
        }
        co_await ++it;
    }
    co_return reply;
}
