#pragma once

#include "models/CloudApiType.h"
#include "models/OrderedMap.h"

#include <QDateTime>
#include <QString>
#include <nlohmann/json_fwd.hpp>
#include <optional>

// What a saved server connects to. Stored by name.
enum class ServerProfileKind { onDevice, lmStudio, usb, cloud };

// One saved place to chat with: this machine, an LM Studio server, LM Studio over
// USB, or a cloud or local OpenAI-style provider. apiKey and customHeaders are secrets.
struct ServerProfile {
    QString id;
    QString name;
    ServerProfileKind kind = ServerProfileKind::lmStudio;
    std::optional<CloudApiType> cloudType;
    std::optional<QString> baseUrl;
    std::optional<QString> apiKey;
    std::optional<TextMap> customHeaders;
    bool customHeadersEnabled = false;
    QDateTime lastUsedAt;

    static QString kindName(ServerProfileKind kind);
    static std::optional<ServerProfileKind> kindFromName(const QString &name);

    static ServerProfile onDevice(const std::optional<QDateTime> &lastUsedAt = std::nullopt);
    static ServerProfile usb();

    // id, kind and cloudType never change. For name, customHeadersEnabled and
    // lastUsedAt none keeps; baseUrl, apiKey and customHeaders clear by flag.
    struct Changes {
        std::optional<QString> name = std::nullopt;
        std::optional<QString> baseUrl = std::nullopt;
        bool clearBaseUrl = false;
        std::optional<QString> apiKey = std::nullopt;
        bool clearApiKey = false;
        std::optional<TextMap> customHeaders = std::nullopt;
        bool clearCustomHeaders = false;
        std::optional<bool> customHeadersEnabled = std::nullopt;
        std::optional<QDateTime> lastUsedAt = std::nullopt;
    };
    ServerProfile copyWith(const Changes &changes) const;

    // All nine keys, in field order.
    nlohmann::ordered_json toMap() const;
    // Lenient except for the id: a missing or non-text id throws JsonFormatError.
    static ServerProfile fromMap(const nlohmann::ordered_json &map);

    QString typeLabel() const;
    QString displayTitle() const;
    QString subtitle() const;
    bool isDeletable() const { return kind != ServerProfileKind::onDevice; }

    friend bool operator==(const ServerProfile &, const ServerProfile &) = default;
};
