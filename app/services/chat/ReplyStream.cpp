#include "services/chat/ReplyStream.h"

#include "services/chat/ReplyRequest.h"
#include "services/lmstudio/LMStudioService.h"
#include "services/lmstudio/StatefulChatRequest.h"
#include "services/lmstudio/V1ChatRequest.h"
#include "services/ollama/OllamaService.h"
#include "services/ondevice/engine/LocalInferenceEngine.h"
#include "services/ondevice/engine/OnDeviceLLMService.h"
#include "services/openai/ChatCompletionMessages.h"
#include "services/openai/ChatCompletionRequest.h"

#include <stdexcept>

using json = nlohmann::ordered_json;

namespace
{

LMStudioService &serverClientOf(const ReplyClients &clients)
{
    if (!clients.server) throw std::logic_error("A reply stream needs its server client.");
    return *clients.server;
}

// The answer of a call without a stream, as the one chunk a stream would end with.
QCoro::AsyncGenerator<ChatStreamChunk> completionOnceStream(LMStudioService &client, QString baseUrl,
                                                            QList<ChatMessage> messages,
                                                            ChatCompletionSettings generation,
                                                            std::optional<QString> apiToken, int timeoutMs)
{
    const ChatCompletionResult result = co_await client.getChatCompletion(std::move(baseUrl), std::move(messages),
                                                                          std::move(generation), apiToken, timeoutMs);
    json values = json::object();
    values["content"] = result.content.toStdString();
    if (result.reasoning) values["reasoning"] = result.reasoning->toStdString();
    if (result.finishReason) values["finish_reason"] = result.finishReason->toStdString();
    co_yield ChatStreamChunk(std::move(values));
}

} // namespace

QCoro::AsyncGenerator<ChatStreamChunk> openReplyStream(const ReplyRequest &request, const ReplyMessages &messages,
                                                       const std::optional<json> &tools, ReplyClients clients)
{
    switch (request.dialect) {
    case ReplyDialect::unconfigured:
        break;
    case ReplyDialect::openAiCompatible:
    case ReplyDialect::homeHost: {
        ChatCompletionRequest completion = request.completionRequest(request.cloudType);
        completion.messages = messages.records;
        completion.formattedMessages = messages.formatted;
        completion.memoryContext = messages.memoryContext;
        completion.tools = tools;
        completion.includeUsage = request.includeUsage;
        return serverClientOf(clients).streamChatCompletion(std::move(completion));
    }
    case ReplyDialect::ollama: {
        if (!clients.ollama) throw std::logic_error("An Ollama reply stream needs its client.");
        // Ollama's client turns the image parts into its own "images" list.
        json history = messages.formatted
                           ? *messages.formatted
                           : ChatCompletionMessages::fromMessages(messages.records.value_or(QList<ChatMessage>()));
        ChatCompletionRequest chat = request.ollamaRequest(std::move(history));
        chat.memoryContext = messages.memoryContext;
        chat.tools = tools;
        return clients.ollama->streamChat(std::move(chat));
    }
    case ReplyDialect::lmStudioV1: {
        V1ChatRequest v1 = request.v1Request();
        v1.messages = messages.records;
        v1.formattedMessages = messages.formatted;
        v1.memoryContext = messages.memoryContext;
        v1.tools = tools;
        v1.extraIntegrations = request.extraIntegrations;
        v1.previousResponseId = request.previousResponseId;
        v1.skipContextInjection = request.skipContextInjection;
        v1.omitLoadParams = request.omitLoadParams;
        return serverClientOf(clients).streamChatCompletionV1(std::move(v1));
    }
    case ReplyDialect::lmStudioStateful: {
        StatefulChatRequest stateful = request.statefulRequest();
        stateful.input = messages.input;
        stateful.imageUrls = messages.imageUrls;
        stateful.memoryContext = messages.memoryContext;
        stateful.omitLoadParams = request.omitLoadParams;
        stateful.previousResponseId = request.previousResponseId;
        stateful.store = request.storeOnServer;
        return serverClientOf(clients).streamStatefulChat(std::move(stateful));
    }
    case ReplyDialect::onDevice: {
        if (request.inProcessEngine) {
            return OnDeviceLLMService::instance().streamChat(messages.history, request.onDevice, messages.systemText,
                                                             messages.input, messages.imageUrls,
                                                             messages.memoryContext);
        }
        LocalInferenceEngine::Request local;
        local.history = messages.history;
        local.settings = request.onDevice;
        local.systemText = messages.systemText.value_or(QString());
        local.userText = messages.input;
        local.imageUrls = messages.imageUrls;
        local.memoryContext = messages.memoryContext;
        local.sessionKey = messages.sessionKey;
        return LocalInferenceEngine::instance().streamChat(std::move(local));
    }
    case ReplyDialect::completionOnce:
        return completionOnceStream(serverClientOf(clients), request.baseUrl,
                                    messages.records.value_or(QList<ChatMessage>()), request.generation,
                                    request.apiToken,
                                    request.completionTimeoutMs.value_or(LMStudioService::kOneShotTimeoutMs));
    }
    throw std::runtime_error(QString(QStringLiteral("No ") + request.kindName +
                                     QStringLiteral(" provider configured. Open Settings and save your server URL."))
                                 .toStdString());
}
