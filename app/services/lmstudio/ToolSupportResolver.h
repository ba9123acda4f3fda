#pragma once

#include "models/LMStudioModel.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

struct AppSettings;

// The settings values the resolver reads (taken from AppSettings by its callers).
struct ToolSupportSettings {
    QString activeProviderKind;
    QString selectedModel;
    std::optional<QString> selectedLocalModelId;
    bool enableToolUse = false;
    bool preferSearxng = false;
    QString searxngUrl;

    static ToolSupportSettings from(const AppSettings &settings);
};

// Whether the model that will answer can call tools, from what is known about it.
class ToolSupportResolver
{
public:
    static ToolSupportResolver &instance();

    bool currentModelSupportsTools(const ToolSupportSettings &settings,
                                   const std::optional<QList<LMStudioModel>> &availableModels = std::nullopt) const;
    bool providerSupportsToolCalling(const QString &providerKind) const;
    bool canShowProSearch(const ToolSupportSettings &settings,
                          const std::optional<QList<LMStudioModel>> &availableModels) const;

    // `supportsToolCalls` of an on-device model; nullopt when nothing knows it.
    // The on-device catalogue, else the model's downloaded entry, unless a
    // test puts its own lookup in place (an empty one restores those).
    using OnDeviceLookup = std::function<std::optional<bool>(const QString &localModelId)>;
    void setOnDeviceLookup(OnDeviceLookup lookup) { m_onDevice = std::move(lookup); }

private:
    ToolSupportResolver() = default;
    OnDeviceLookup m_onDevice;
};
