// FIXME: stand-in for the parts of the cloud provider types that the settings code
// calls, until the model-server clients land; delete this file on that merge.
#include "models/CloudApiType.h"
#include "services/http/HttpHeaders.h"

// Goes through set, so a name listed twice keeps one entry with the last value.
HttpHeaders::HttpHeaders(std::initializer_list<Entry> entries)
{
    for (const auto &e : entries)
        set(e.first, e.second);
}

// Replaces in place: A, B and then A again leaves the order A, B with the new value for A. The
// search before the append keeps names unique.
void HttpHeaders::set(const QString &name, const QString &value)
{
    for (auto &e : m_entries)
        if (e.first == name) {
            e.second = value;
            return;
        }
    m_entries.append({name, value});
}

namespace CloudApiTypes {

QList<CloudApiType> all()
{
    return {CloudApiType::openai, CloudApiType::openRouter,      CloudApiType::mistral, CloudApiType::deepSeek,
            CloudApiType::gemini, CloudApiType::openaiCompatible, CloudApiType::zAi,     CloudApiType::vercelAiGateway,
            CloudApiType::omlx,   CloudApiType::ollama,          CloudApiType::jan,     CloudApiType::unsloth};
}

QString name(CloudApiType type)
{
    // Indexed by the enumerator's number, so the entries must stand in the enum's declaration
    // order. A new enumerator needs its entry here too, or the lookup goes wrong.
    static const char *names[] = {"openai", "openRouter",      "mistral", "deepSeek", "gemini", "openaiCompatible",
                                  "zAi",    "vercelAiGateway", "omlx",    "ollama",   "jan",    "unsloth"};
    return QString::fromLatin1(names[int(type)]);
}

std::optional<CloudApiType> fromName(const QString &n)
{
    // An exact match against name(), so "openai" is found and "OpenAI" is not.
    for (auto t : all())
        if (name(t) == n)
            return t;
    return std::nullopt;
}

QString displayName(CloudApiType type)
{
    // Bound to the enum's order in the same way as the table in name().
    static const char *names[] = {"OpenAI",  "OpenRouter",        "Mistral", "DeepSeek", "Google AI Studio",
                                  "A.I Compatible API", "Z.AI", "Vercel AI Gateway", "oMLX", "Ollama",
                                  "JAN AI",  "Unsloth"};
    return QString::fromLatin1(names[int(type)]);
}

QString providerKind(CloudApiType type)
{
    switch (type) {
    case CloudApiType::omlx:
    case CloudApiType::ollama:
    case CloudApiType::jan:
    case CloudApiType::unsloth:
        return name(type);
    // The other types share one kind, for which isFreeLocalKind gives false.
    default:
        return QStringLiteral("cloud");
    }
}

bool isFreeLocalKind(const QString &kind)
{
    return kind == u"ollama" || kind == u"omlx" || kind == u"jan" || kind == u"unsloth";
}

} // namespace CloudApiTypes
