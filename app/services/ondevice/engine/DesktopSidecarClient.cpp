/*
 * Sends a chat request to the local server run by the runtime manager and passes the streamed
 * chunks on to the reader. requestBody builds the JSON, while ChatCompletionsStream does the
 * streaming through two hooks: one posts the body, the other words a refusal. For as long as a
 * reply is being read, the manager is told that a local stream is active.
 */
#include "services/ondevice/engine/DesktopSidecarClient.h"

#include "l10n/L10nText.h"
#include "models/ChatStreamChunk.h"
#include "services/ondevice/engine/LocalInferenceError.h"
#include "services/openai/ChatCompletionsStream.h"
#include "services/runtime/DesktopRuntimeManager.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QScopedPointer>
#include <QUrl>

#include <nlohmann/json.hpp>
#include <qcoro/qcoroasyncgenerator.h>

#include <memory>

QString DesktopSidecarClient::baseUrl() const
{
    return m_manager.baseUrl();
}

QByteArray DesktopSidecarClient::requestBody(int maxTokens, const QList<ChatMessageNormalizer::Turn> &messages,
                                             double temperature, double topP, const QStringList &images)
{
    // The ordered variant keeps keys in insertion order, so the same input gives the same bytes.
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    // Found in a first pass because images belong to one message only: with user turns at 0 and 2
    // they go to 2. Without a user turn the index stays -1 and no images are sent.
    qsizetype lastUser = -1;
    for (qsizetype i = 0; i < messages.size(); ++i)
        if (messages.at(i).role == QLatin1String("user")) lastUser = i;
    for (qsizetype i = 0; i < messages.size(); ++i) {
        const ChatMessageNormalizer::Turn &m = messages.at(i);
        nlohmann::ordered_json message{{"role", m.role.toStdString()}};
        // Content becomes a list of parts, text first, only for the message that carries images;
        // the others keep a plain string.
        if (i == lastUser && !images.isEmpty()) {
            nlohmann::ordered_json parts = nlohmann::ordered_json::array();
            parts.push_back({{"type", "text"}, {"text", m.content.toStdString()}});
            for (const QString &url : images)
                parts.push_back({{"type", "image_url"}, {"image_url", {{"url", url.toStdString()}}}});
            message["content"] = std::move(parts);
        } else {
            message["content"] = m.content.toStdString();
        }
        list.push_back(std::move(message));
    }
    const nlohmann::ordered_json body{{"model", "local"},        {"stream", true}, {"temperature", temperature},
                                      {"max_tokens", maxTokens}, {"top_p", topP},  {"messages", std::move(list)}};
    // dump throws on invalid UTF-8; toStdString above supplies the strings as UTF-8.
    return QByteArray::fromStdString(body.dump());
}

QCoro::AsyncGenerator<ChatStreamChunk> DesktopSidecarClient::streamChat(int maxTokens,
                                                                        QList<ChatMessageNormalizer::Turn> messages,
                                                                        double temperature, double topP,
                                                                        QStringList images)
{
    // A generator body starts running when the reader asks for the first chunk, so this checks the
    // server at that moment, and the exception surfaces there too, not at the call.
    if (!m_manager.isRunning()) throw LocalInferenceError(l10nText("desktopSidecarNotRunning"));
    DesktopRuntimeManager &manager = m_manager;
    // The mark is set only after the running check, and the guard follows directly, so each true
    // is paired with one false.
    manager.markLocalStream(true);
    // Released on every way out: the end, a failure, or a reader that stops.
    struct ReleaseStream {
        DesktopRuntimeManager &manager;
        ~ReleaseStream() { manager.markLocalStream(false); }
    } release{manager};

    // Deleted later, never here: the reply ends inside one of its own signals
    // when the last event arrives, and the manager takes its replies with it.
    const std::unique_ptr<QNetworkAccessManager, QScopedPointerObjectDeleteLater<QNetworkAccessManager>> network(
        new QNetworkAccessManager);
    const QUrl url(manager.baseUrl() + QStringLiteral("/v1/chat/completions"));
    // Address and key are read once here and copied into the hook, so a post uses the values from
    // the start of this stream.
    const QByteArray key = manager.apiKey().toLatin1();
    ChatCompletionsStream::Request request;
    request.body = requestBody(maxTokens, messages, temperature, topP, images);
    ChatCompletionsStream::Hooks hooks;
    // The hook holds a bare pointer. That works because network is declared before stream and
    // locals are destroyed in reverse order, so the manager is released after the generator that
    // may call the hook.
    QNetworkAccessManager *client = network.get();
    hooks.send = [client, url, key](const QByteArray &body) {
        QNetworkRequest post(url);
        post.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        post.setRawHeader("Accept", "text/event-stream");
        post.setRawHeader("Authorization", "Bearer " + key);
        return client->post(post, body);
    };
    // Turns the HTTP status and the response body into one localized sentence for the reader.
    hooks.parseErrorResponse = [](const QString &body, int status) {
        return l10nText("desktopSidecarChatFailed",
                        {{QStringLiteral("status"), status}, {QStringLiteral("body"), body}});
    };
    QCoro::AsyncGenerator<ChatStreamChunk> stream = ChatCompletionsStream::run(request, hooks);
    auto it = co_await stream.begin();
    while (it != stream.end()) {
        co_yield *it;
        co_await ++it;
    }
}
