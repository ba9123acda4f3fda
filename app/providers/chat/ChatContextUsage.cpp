// How full the open chat's context is: the servers' own counts where replies
// reported them, a tokenizer's count where the server offers one, and an
// estimate (marked as such) for the rest.
#include "providers/chat/ChatContextUsage.h"

#include "providers/chat/ChatEffectiveSettings.h"
#include "providers/chat/ChatHistory.h"
#include "providers/chat/OpenChat.h"

#include "models/HttpHeaders.h"
#include "providers/chat/FailedMessages.h"
#include "services/http/HttpResponse.h"
#include "services/http/ServerHttpClient.h"
#include "utils/JsonInput.h"

#include <QUrl>

#include <nlohmann/json.hpp>

namespace
{

// llama-server's tokenizer lies beside its OpenAI routes, at the root.
QString tokenizerUrlFor(const QString &serverUrl)
{
    QString base = serverUrl.trimmed();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    if (base.endsWith(QLatin1String("/v1"))) base.chop(3);
    return base + QStringLiteral("/tokenize");
}

} // namespace

ContextUsageCount ChatContextUsage::count(const QString &draft, const AppSettings &settings) const
{
    QList<ContextUsageMessage> messages;
    for (const ChatMessage &m : m_history.messagesAfterCompact(m_open.messages())) {
        if (!FailedMessages::isTempId(m.id)) messages.append(ContextUsageMessage::fromMessage(m));
    }
    return ContextUsage::count(m_history.compactSummary(), draft, messages,
                               m_effective.apply(settings).effectiveSystemPrompt());
}

QCoro::Task<ContextUsageCount> ChatContextUsage::countWithTokenizer(QString draft, AppSettings settings)
{
    ContextUsageCount usage = count(draft, settings);
    if (!usage.isEstimate()) co_return usage;
    const ChatEffectiveSettings &layers = m_effective;
    const AppSettings effective = layers.applyCloudRouting(layers.apply(settings));
    const std::optional<CloudApiProvider> provider = layers.resolveCloudProvider(effective);
    // Only an OpenAI-compatible server may be llama-server; others keep the estimate.
    if (!provider || provider->type != CloudApiType::openaiCompatible) co_return usage;

    const nlohmann::json body = {{"content", usage.estimatedTexts.join(QStringLiteral("\n\n")).toStdString()},
                                 {"add_special", false}};
    HttpHeaders headers;
    headers.set(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
    if (effective.apiToken && !effective.apiToken->isEmpty()) {
        headers.set(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + *effective.apiToken);
    }
    const std::shared_ptr<ServerHttpClient> client = createServerHttpClient();
    const HttpResponse response = co_await client->fetch("POST", QUrl(tokenizerUrlFor(effective.serverUrl)), headers,
                                                         QByteArray::fromStdString(body.dump()), 10000);
    if (response.status != 200) co_return usage;
    const nlohmann::json parsed = JsonInput::parse<nlohmann::json>(response.body.toStdString(), false);
    if (!parsed.is_object() || !parsed.contains("tokens") || !parsed["tokens"].is_array()) co_return usage;
    usage.counted += static_cast<qint64>(parsed["tokens"].size());
    usage.estimated = 0;
    usage.estimatedTexts.clear();
    co_return usage;
}
