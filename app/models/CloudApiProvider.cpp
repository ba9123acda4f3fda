/*
 * Turns a provider's settings into what a request needs and converts them to and from stored JSON.
 * fromMap builds a provider, effectiveBaseUrl settles the address from the user's text or the
 * type's default, and modelsUrl and requestApiType both build on that result. An address on
 * OpenAI's own host affects both the base URL and the dialect of a generic provider.
 */
#include "models/CloudApiProvider.h"

#include "utils/HostedServices.h"
#include "utils/JsonFormatError.h"
#include "utils/JsonSupport.h"
#include "utils/ServerUrl.h"

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;
using json = nlohmann::ordered_json;

CloudApiProvider CloudApiProvider::copyWith(const Changes &changes) const
{
    CloudApiProvider out = *this;
    // An empty text still counts as given: it replaces the old address, and effectiveBaseUrl then
    // falls back to the type's default.
    if (changes.baseUrl) out.baseUrl = changes.baseUrl;
    if (changes.isEnabled) out.isEnabled = *changes.isEnabled;
    if (changes.name) out.name = *changes.name;
    if (changes.selectedModel) out.selectedModel = changes.selectedModel;
    return out;
}

QString CloudApiProvider::effectiveBaseUrl() const
{
    const QString raw = (baseUrl && !baseUrl->isEmpty()) ? *baseUrl : CloudApiTypes::defaultBaseUrl(type);
    // True for types whose chat path brings its own "/v1/"; false for Gemini ("/v1beta/...") and
    // Z.AI ("/chat/completions").
    const bool strip = CloudApiTypes::chatPath(type).startsWith(u"/v1/"_s);
    const QString normalized = ServerUrl::normalizeCloudBaseUrl(raw, strip);
    // An address recognised as OpenAI's own is reduced to the plain host, whatever else the user
    // typed.
    if (ServerUrl::isHostedOpenAiBaseUrl(normalized)) {
        return u"https://"_s + HostedServices::openAiApiHost();
    }
    return normalized;
}

QString CloudApiProvider::modelsUrl() const
{
    return effectiveBaseUrl() + CloudApiTypes::modelsPath(type);
}

CloudApiType CloudApiProvider::requestApiType() const
{
    return effectiveChatApiType(type, effectiveBaseUrl()).value_or(type);
}

json CloudApiProvider::toMap() const
{
    json out = json::object();
    out["id"] = id.toStdString();
    out["name"] = name.toStdString();
    out["type"] = CloudApiTypes::name(type).toStdString();
    // Unset values are written as null, so the keys are present in every stored map. Both arms of
    // ?: must have one type, hence the explicit json wrapping.
    out["baseUrl"] = baseUrl ? json(baseUrl->toStdString()) : json(nullptr);
    out["selectedModel"] = selectedModel ? json(selectedModel->toStdString()) : json(nullptr);
    out["isEnabled"] = isEnabled;
    if (customHeaders) {
        json headers = json::object();
        for (const auto &[k, v] : customHeaders->entries()) {
            headers[k.toStdString()] = v.toStdString();
        }
        out["customHeaders"] = headers;
    } else {
        out["customHeaders"] = nullptr;
    }
    out["customHeadersEnabled"] = customHeadersEnabled;
    return out;
}

CloudApiProvider CloudApiProvider::fromMap(const json &map)
{
    if (!map.is_object()) {
        throw JsonFormatError("", "expected an object");
    }
    CloudApiProvider p;
    // Checked before the reads below, so at() and get() cannot throw their own errors in place of
    // JsonFormatError.
    for (const char *key : {"id", "name"}) {
        const auto it = map.find(key);
        if (it == map.end() || !it->is_string()) {
            throw JsonFormatError(key, "missing or not text");
        }
    }
    p.id = QString::fromStdString(map.at("id").get<std::string>());
    p.name = QString::fromStdString(map.at("name").get<std::string>());
    const auto type = map.find("type");
    // An unknown type name falls back to the generic type instead of making the whole provider
    // unreadable.
    p.type = (type != map.end() && type->is_string())
                 ? CloudApiTypes::fromName(QString::fromStdString(type->get<std::string>()))
                       .value_or(CloudApiType::openaiCompatible)
                 : CloudApiType::openaiCompatible;
    p.baseUrl = Json::optString(map, "baseUrl");
    p.selectedModel = Json::optString(map, "selectedModel");
    const auto enabled = map.find("isEnabled");
    p.isEnabled = (enabled != map.end() && enabled->is_boolean()) ? enabled->get<bool>() : true;
    const auto headersEnabled = map.find("customHeadersEnabled");
    p.customHeadersEnabled =
        (headersEnabled != map.end() && headersEnabled->is_boolean()) ? headersEnabled->get<bool>() : false;
    const auto headers = map.find("customHeaders");
    // Anything but an object leaves the headers unset; an empty object gives a set but empty list.
    if (headers != map.end() && headers->is_object()) {
        HttpHeaders h;
        for (auto it = headers->begin(); it != headers->end(); ++it) {
            h.set(QString::fromStdString(it.key()), Json::textOf(it.value()));
        }
        p.customHeaders = h;
    }
    const auto key = map.find("apiKey");
    if (key != map.end() && key->is_string()) {
        p.apiKey = QString::fromStdString(key->get<std::string>());
    }
    return p;
}

// Changes the type only when it is missing or openaiCompatible: OpenRouter pointed at the OpenAI
// host stays OpenRouter, and a missing type on another host stays missing.
std::optional<CloudApiType> effectiveChatApiType(std::optional<CloudApiType> type, const QString &baseUrl)
{
    if (type != CloudApiType::openai && ServerUrl::isHostedOpenAiBaseUrl(baseUrl) &&
        (!type || *type == CloudApiType::openaiCompatible)) {
        return CloudApiType::openai;
    }
    return type;
}

std::optional<CloudApiProvider> CloudApiProvider::firstServing(std::optional<ProviderKind> kind,
                                                               const QList<CloudApiProvider> &providers)
{
    for (const CloudApiProvider &p : providers) {
        // isEnabled plays no part, so a disabled provider can be returned.
        if (ProviderKinds::isServedByType(kind, p.type)) return p;
    }
    return std::nullopt;
}
