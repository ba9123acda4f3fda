#pragma once

#include "models/CloudApiType.h"
#include "models/HttpHeaders.h"
#include "models/ProviderKind.h"

#include <QList>

#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

// One configured OpenAI-style API: a hosted service with the user's key, any
// compatible server, or a local oMLX/Ollama/Jan/Unsloth server.
struct CloudApiProvider {
    QString id;
    QString name;
    CloudApiType type = CloudApiType::openaiCompatible;
    QString apiKey;
    std::optional<QString> baseUrl;
    std::optional<QString> selectedModel;
    bool isEnabled = true;
    std::optional<HttpHeaders> customHeaders;
    bool customHeadersEnabled = false;

    struct Changes {
        std::optional<QString> baseUrl = {};
        std::optional<bool> isEnabled = {};
        std::optional<QString> name = {};
        std::optional<QString> selectedModel = {};
    };
    // Omitted values keep the old ones; nothing can be cleared here.
    CloudApiProvider copyWith(const Changes &changes) const;

    // The base URL every request of this provider starts with.
    QString effectiveBaseUrl() const;
    QString modelsUrl() const;
    // The dialect requests to this provider are built in.
    CloudApiType requestApiType() const;

    // Stored form, without the API key (that lives in the secure store).
    nlohmann::ordered_json toMap() const;
    // Throws JsonFormatError when "id" or "name" is missing or not text.
    // An older stored "apiKey" is read as the key.
    static CloudApiProvider fromMap(const nlohmann::ordered_json &map);

    // The first provider, in stored order, whose type serves the kind
    // (ProviderKinds::isServedByType); none for the kinds no provider serves.
    static std::optional<CloudApiProvider> firstServing(std::optional<ProviderKind> kind,
                                                        const QList<CloudApiProvider> &providers);

    bool operator==(const CloudApiProvider &other) const = default;
};

// A generic provider pointed at OpenAI's own API is treated as OpenAI.
std::optional<CloudApiType> effectiveChatApiType(std::optional<CloudApiType> type, const QString &baseUrl);
