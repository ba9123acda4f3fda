#pragma once

#include "models/ComfyUiWorkflowField.h"
#include "models/IntegratedMcpConfig.h"
#include "models/McpServerConfig.h"
#include "models/OrderedMap.h"
#include "models/ParamPreset.h"
#include "models/ProviderKind.h"
#include "models/SystemPrompt.h"
#include "utils/Timestamp.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <nlohmann/json_fwd.hpp>
#include <optional>

enum class ThemeMode { system, light, dark };

using ParamPresetMap = OrderedMap<ParamPreset>;

// The one settings record: every global preference of the app. Immutable by
// convention: the settings owner replaces it whole through copyWith. Its JSON form
// is the settings document "app_settings".
//
// The fields, their defaults, document order and reading forms come from one table,
// settings_fields.json; scripts/gen_app_settings.py writes the member list, the
// copyWith arguments, toJson/fromJson and copyWith from it.
struct AppSettings {
#include "models/AppSettingsFields.inc"

    // Arguments of copyWith. A field not given keeps its value; `clearX` empties an
    // optional field (and wins over a value given for it). iconTheme, useMcpToolsOnly,
    // liveActivityEnabled, speculativeDecodingEnabled, voiceRemoteKokoroUrl and
    // voiceRemoteKokoroModel have no argument: a copy always carries them over.
    struct Changes {
#include "models/AppSettingsChanges.inc"
    };

    AppSettings copyWith(const Changes &changes) const;

    // The settings document: the 160 stored keys in their fixed order, null for
    // absent values; expressionLabels is never written.
    nlohmann::ordered_json toJson() const;
    // Reads a decoded document key by key. Throws JsonFormatError (with the key) when
    // the document is not an object or a value breaks its key's reading form.
    static AppSettings fromJson(const nlohmann::ordered_json &doc);

    // Legacy migration and tolerant readers of the document (see AppSettingsReaders.cpp).
    static std::optional<TextMap> _migrateCustomRequestHeaders(const nlohmann::ordered_json &doc);
    static bool _legacyCustomHeadersConfigured(const nlohmann::ordered_json &doc);
    static TextMap _parseStringMap(const nlohmann::ordered_json &value);
    static ParamPresetMap _parseParamPresetMap(const nlohmann::ordered_json &value);
    static QList<ComfyUiWorkflowField> _parseComfyWorkflowFields(const nlohmann::ordered_json &value);

    // Start-up repair of the list and map fields. The C++ types already rule out
    // ill-typed values, so this is a plain copy; it is kept as the one place the
    // settings owner calls after loading.
    AppSettings repairListFields() const;

    // Derived values; computed on each call, never stored.
    // activeProviderKind read as a kind; none for a kind this build does not know.
    std::optional<ProviderKind> providerKind() const;
    bool isReasoningEnabled() const;
    bool hasApiToken() const;
    bool isAdvancedSettings() const;
    bool showsSpritePanel() const;
    bool showsSpriteAvatars() const;
    bool hasGrokApiKey() const;
    bool hasElevenLabsApiKey() const;
    QString voiceGrokApiKeyMasked() const;
    QString voiceElevenLabsApiKeyMasked() const;
    std::optional<SystemPrompt> selectedSystemPrompt() const;
    QString effectiveSystemPrompt() const;
    QList<McpServerConfig> activeMcpServers() const;
    QList<IntegratedMcpConfig> activeIntegratedMcps() const;
    std::optional<TextMap> effectiveExtraHeaders() const;
    bool isActiveRelayUrl(const QString &url) const;
    QString effectiveImageGenUrl() const;
    std::optional<TextMap> imageGenRelayHeaders() const;
    QString effectiveImageGenNegativePrompt() const;
    bool isImageGenReady() const;
    QString effectiveVoiceRemoteKokoroUrl() const;
    std::optional<TextMap> voiceRemoteKokoroHeaders() const;

    // The stored keys whose values are secrets (kept in the secure store, never in
    // the preferences file), and the secret keys inside each mcpServers entry.
    static const QStringList &secretKeys();
    static const QStringList &mcpServerSecretKeys();

    friend bool operator==(const AppSettings &, const AppSettings &) = default;
};
