/*
 * Sends one system text and one user text to a model and hands back the finished answer as one
 * string. cloud() works over HTTP: it posts a non-streamed request, decodes the body with
 * replyText() and picks the answer out with textFromCompletion(). apple() and joinedText() instead
 * drain a chunk stream and append its content pieces in order. Nothing is kept between calls, and
 * cloud() reports its problems as exceptions.
 */
#include "services/integrations/OneShotRequests.h"

#include "l10n/L10nText.h"
#include "models/ChatStreamChunk.h"
#include "services/http/HttpError.h"
#include "services/http/HttpResponse.h"
#include "services/http/ServerHttpClient.h"
#include "services/integrations/SiriInferenceSnapshot.h"
#include "services/ondevice/engine/AppleIntelligenceEndpoint.h"
#include "utils/JsonInput.h"

#include <QUrl>

#include <nlohmann/json.hpp>
#include <qcoro/qcoroasyncgenerator.h>

using json = nlohmann::ordered_json;

namespace
{

// Whitespace is dropped before the emptiness test, so " hi " gives "hi", while a blank string,
// null or an array gives none and lets the caller look in the next place.
std::optional<QString> oneShotNonBlank(const json &value)
{
    if (!value.is_string()) return std::nullopt;
    const QString text = QString::fromStdString(value.get<std::string>()).trimmed();
    if (text.isEmpty()) return std::nullopt;
    return text;
}

} // namespace

QString OneShotRequests::replyText(const HttpResponse &response)
{
    // Lower-cased first, so that a header written "Charset=UTF-8" still matches below. A bare
    // text/plain body is read as Latin-1, where every byte maps to a character.
    const QByteArray type = response.contentType.toLower();
    if (!type.contains("charset=") && !type.contains("application/json")) return QString::fromLatin1(response.body);
    return response.text();
}

std::optional<QString> OneShotRequests::textFromCompletion(const json &reply)
{
    if (!reply.is_object()) return std::nullopt;
    const auto choices = reply.find("choices");
    if (choices != reply.end() && choices->is_array() && !choices->empty() && choices->front().is_object()) {
        const json &choice = choices->front();
        const auto message = choice.find("message");
        if (message != choice.end() && message->is_object()) {
            if (const auto content = message->find("content"); content != message->end()) {
                if (std::optional<QString> text = oneShotNonBlank(*content)) return text;
            }
            // Some servers put a structured answer in the reasoning field only.
            for (const char *key : {"reasoning_content", "reasoning"}) {
                // The field counts only when it holds a brace: {"a":1} is taken, while "Let me
                // think" is passed over and not returned as the answer.
                const auto it = message->find(key);
                if (it != message->end() && it->is_string() && it->get<std::string>().find('{') != std::string::npos) {
                    return QString::fromStdString(it->get<std::string>()).trimmed();
                }
            }
        }
    }
    // Reached when the choices gave nothing usable, so a top-level content never overrides a
    // message.
    if (const auto content = reply.find("content"); content != reply.end()) return oneShotNonBlank(*content);
    return std::nullopt;
}

QCoro::Task<QString> OneShotRequests::cloud(CloudApiProvider provider, AppSettings settings, QString systemText,
                                            QString userText)
{
    const SiriInferenceSnapshot endpoint = SiriInferenceSnapshot::from(provider, settings);
    const QString url = endpoint.endpoint.value_or(QString());
    const QString model = endpoint.model.value_or(QString());
    if (url.isEmpty()) throw Failure(QStringLiteral("No server is set up for this provider."));
    if (model.isEmpty()) throw Failure(l10nText("noModelSelectedError"));
    // The settings' own values: the snapshot's limits are for shortcuts only.
    const json body{{"model", model.toStdString()},
                    {"messages", json::array({json{{"role", "system"}, {"content", systemText.toStdString()}},
                                              json{{"role", "user"}, {"content", userText.toStdString()}}})},
                    {"temperature", settings.temperature},
                    {"max_tokens", settings.maxTokens},
                    {"stream", false}};
    std::shared_ptr<ServerHttpClient> client = createServerHttpClient();
    const HttpResponse response = co_await client->fetch("POST", QUrl(url), endpoint.headers,
                                                         QByteArray::fromStdString(body.dump()), kCloudTimeoutMs);
    // Closed before the checks below, so that none of their throws leaves the client open.
    client->close();
    // Tested before the status: a failed exchange keeps its own error text and timeout flag and is
    // not reported as an HTTP status.
    if (response.isTransportError()) throw HttpError(response.errorString, response.timedOut);
    if (response.status != 200) {
        throw Failure(QStringLiteral("The model server returned HTTP %1.").arg(response.status));
    }
    const json reply = JsonInput::parse<json>(replyText(response).toStdString(), false);
    // A body that does not parse and a reply without usable text end in the same Failure.
    std::optional<QString> text = reply.is_discarded() ? std::nullopt : textFromCompletion(reply);
    if (!text) throw Failure(QStringLiteral("Empty response from model."));
    co_return *text;
}

QCoro::Task<QString> OneShotRequests::apple(AppSettings settings, QString systemText, QString userText)
{
    AppleIntelligenceEndpoint endpoint;
    const QString prompt = systemText + QStringLiteral("\n\n") + userText;
    QCoro::AsyncGenerator<ChatStreamChunk> stream =
        endpoint.streamCompletion(prompt, int(settings.maxTokens), settings.temperature);
    QString joined;
    // Awaiting begin() runs the stream up to its first chunk; a stream without chunks equals end()
    // at once and gives an empty string.
    auto it = co_await stream.begin();
    while (it != stream.end()) {
        joined += (*it).text("content");
        co_await ++it;
    }
    co_return joined;
}

QCoro::Task<QString> OneShotRequests::joinedText(QCoro::AsyncGenerator<ChatStreamChunk> stream)
{
    QString joined;
    auto it = co_await stream.begin();
    while (it != stream.end()) {
        const ChatStreamChunk chunk = *it;
        // An error chunk discards what was joined so far: after "Hel" and an error the caller gets
        // the Failure, not "Hel".
        if (chunk.isError()) throw Failure(chunk.text("error"));
        joined += chunk.text("content");
        co_await ++it;
    }
    co_return joined;
}
