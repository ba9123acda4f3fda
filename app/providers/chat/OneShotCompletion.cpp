#include "providers/chat/OneShotCompletion.h"

#include "services/http/HttpError.h"
#include "services/http/HttpResponse.h"
#include "services/http/ServerHttpClient.h"
#include "services/integrations/SiriInferenceSnapshot.h"
#include "utils/JsonInput.h"

#include <QUrl>

#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

namespace
{

std::optional<QString> nonBlankText(const json &value)
{
    if (!value.is_string()) return std::nullopt;
    const QString text = QString::fromStdString(value.get<std::string>()).trimmed();
    if (text.isEmpty()) return std::nullopt;
    return text;
}

// A JSON reply without a charset is UTF-8; any other reply without one is Latin-1.
QString oneShotReplyText(const HttpResponse &response)
{
    const QByteArray type = response.contentType.toLower();
    if (!type.contains("charset=") && !type.contains("application/json")) return QString::fromLatin1(response.body);
    return response.text();
}

} // namespace

std::optional<QString> OneShotCompletion::textFromCompletion(const json &reply)
{
    if (!reply.is_object()) return std::nullopt;
    const auto choices = reply.find("choices");
    if (choices != reply.end() && choices->is_array() && !choices->empty() && choices->front().is_object()) {
        const json &choice = choices->front();
        const auto message = choice.find("message");
        if (message != choice.end() && message->is_object()) {
            if (const auto content = message->find("content"); content != message->end()) {
                if (std::optional<QString> text = nonBlankText(*content)) return text;
            }
            // Some servers put a structured answer in the reasoning field only.
            for (const char *key : {"reasoning_content", "reasoning"}) {
                const auto it = message->find(key);
                if (it != message->end() && it->is_string() && it->get<std::string>().find('{') != std::string::npos) {
                    return QString::fromStdString(it->get<std::string>()).trimmed();
                }
            }
        }
    }
    if (const auto content = reply.find("content"); content != reply.end()) return nonBlankText(*content);
    return std::nullopt;
}

QCoro::Task<QString> OneShotCompletion::cloud(CloudApiProvider provider, AppSettings settings, QString systemText,
                                              QString userText)
{
    const SiriInferenceSnapshot endpoint = SiriInferenceSnapshot::from(provider, settings);
    if (endpoint.url.isEmpty()) throw Error(QStringLiteral("No server is set up for this provider."));
    if (endpoint.model.isEmpty()) throw Error(QStringLiteral("No model selected."));
    const json body{{"model", endpoint.model.toStdString()},
                    {"messages", json::array({json{{"role", "system"}, {"content", systemText.toStdString()}},
                                              json{{"role", "user"}, {"content", userText.toStdString()}}})},
                    {"temperature", settings.temperature},
                    {"max_tokens", settings.maxTokens},
                    {"stream", false}};
    std::shared_ptr<ServerHttpClient> client = createServerHttpClient();
    const HttpResponse response = co_await client->fetch("POST", QUrl(endpoint.url), endpoint.headers,
                                                         QByteArray::fromStdString(body.dump()), kTimeoutMs);
    client->close();
    if (response.isTransportError()) throw HttpError(response.errorString, response.timedOut);
    if (response.status != 200) {
        throw Error(QStringLiteral("The model server returned HTTP %1.").arg(response.status));
    }
    const json reply = JsonInput::parse<json>(oneShotReplyText(response).toStdString(), false);
    std::optional<QString> text = reply.is_discarded() ? std::nullopt : textFromCompletion(reply);
    if (!text) throw Error(QStringLiteral("Empty response from model."));
    co_return *text;
}
