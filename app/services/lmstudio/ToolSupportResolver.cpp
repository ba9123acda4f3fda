/*
 * Decides whether the selected model can call tools, asking the most direct source first: the
 * server's model list, then what the on-device catalogue or download entry says, then a rule for
 * the provider kind. The search option builds on that answer after its own settings checks. The
 * one piece of state is a replaceable on-device lookup on the shared instance, which has to be set
 * before the queries it should affect.
 */
#include "services/lmstudio/ToolSupportResolver.h"

#include "models/AppSettings.h"
#include "models/ProviderKind.h"
#include "services/ondevice/models/LocalModelCatalog.h"
#include "services/ondevice/models/LocalModelDownloadService.h"
#include "utils/OllamaToolSupport.h"

namespace
{

// What the on-device models know of a model: its catalogue row, else the
// description stored with its download.
std::optional<bool> knownOnDeviceToolSupport(const QString &localModelId)
{
    // A catalogue row settles the answer; the stored download entry is asked only for ids the
    // catalogue does not list.
    if (const std::optional<LocalModelSpec> listed = LocalModelCatalog::byId(localModelId))
        return listed->supportsToolCalls;
    if (const std::optional<LocalModelEntry> entry = LocalModelDownloadService::instance().entryById(localModelId))
        return entry->info.supportsToolCalls;
    return std::nullopt;
}

} // namespace

ToolSupportSettings ToolSupportSettings::from(const AppSettings &settings)
{
    // Absent texts become empty strings, which the resolver treats as not set. The local model id
    // stays optional and is unpacked where it is used.
    return ToolSupportSettings{.activeProviderKind = settings.activeProviderKind,
                               .selectedModel = settings.selectedModel.value_or(QString()),
                               .selectedLocalModelId = settings.selectedLocalModelId,
                               .enableToolUse = settings.enableToolUse,
                               .preferSearxng = settings.preferSearxng,
                               .searxngUrl = settings.searxngUrl.value_or(QString())};
}

ToolSupportResolver &ToolSupportResolver::instance()
{
    static ToolSupportResolver resolver;
    return resolver;
}

bool ToolSupportResolver::currentModelSupportsTools(const ToolSupportSettings &settings,
                                                    const std::optional<QList<LMStudioModel>> &availableModels) const
{
    const QString selected = settings.selectedModel.trimmed();
    if (availableModels && !selected.isEmpty()) {
        for (const LMStudioModel &m : *availableModels) {
            if (m.id.compare(settings.selectedModel, Qt::CaseInsensitive) != 0) {
                continue;
            }
            // An explicit flag decides in both directions, while the capability list below can
            // only confirm. A listed model with neither leaves the loop and is judged by its
            // provider kind.
            if (m.toolUseCapability) {
                return *m.toolUseCapability;
            }
            if (m.capabilities && m.capabilities->contains(QStringLiteral("tool_use"))) {
                return true;
            }
            break;
        }
    }
    const std::optional<ProviderKind> kind = ProviderKinds::fromName(settings.activeProviderKind);
    if (ProviderKinds::isOnDevice(kind)) {
        const QString local = settings.selectedLocalModelId.value_or(QString());
        if (local.isEmpty()) {
            return false;
        }
        // A model that nothing knows counts as unable to call tools, unlike the default for other
        // kinds at the end.
        return (m_onDevice ? m_onDevice(local) : knownOnDeviceToolSupport(local)).value_or(false);
    }
    if (kind == ProviderKind::appleIntelligence) {
        return true;
    }
    if (kind == ProviderKind::ollama) {
        // Judged from the model's name alone, since the list gave no answer by this point.
        return OllamaToolSupport::heuristic(settings.selectedModel);
    }
    // The remaining kinds are assumed capable, so a model missing from the list does not lose its
    // tools.
    return true;
}

bool ToolSupportResolver::providerSupportsToolCalling(const QString &) const
{
    return true;
}

bool ToolSupportResolver::canShowProSearch(const ToolSupportSettings &settings,
                                           const std::optional<QList<LMStudioModel>> &availableModels) const
{
    if (!settings.enableToolUse) {
        return false;
    }
    // The preference counts only together with an address: with preferSearxng on and an empty
    // searxngUrl, the model check still decides.
    if (settings.preferSearxng && !settings.searxngUrl.isEmpty()) {
        return false;
    }
    return currentModelSupportsTools(settings, availableModels);
}
