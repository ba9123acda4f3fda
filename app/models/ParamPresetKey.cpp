/*
 * Builds the text key that a model's preset is filed under. fromSettings takes the model id from
 * selectedModelId and hands it to build, which trims the parts, escapes each one and joins them.
 * Presets are found by the exact text, so a change to trimming or escaping makes keys stored
 * earlier miss.
 */
#include "models/ParamPresetKey.h"

#include "models/AppSettings.h"
#include "models/ProviderKind.h"

QString ParamPresetKey::escapeComponent(const QString &id)
{
    // A single colon inside an id is harmless, so "llama3:8b" stays readable as it is.
    const bool ambiguous =
        id.contains(QStringLiteral("::")) || id.contains(u'%') || id.startsWith(u':') || id.endsWith(u':');
    if (!ambiguous) return id;
    QString out = id;
    // The percent sign has to go first: "a::b" becomes "a%3A%3Ab", while the other order would
    // escape the new percent signs again and give "a%253A%253Ab".
    out.replace(u'%', QStringLiteral("%25"));
    out.replace(u':', QStringLiteral("%3A"));
    return out;
}

std::optional<QString> ParamPresetKey::build(const QString &providerKind, const std::optional<QString> &modelId,
                                             const std::optional<QString> &cloudProviderId)
{
    const QString model = modelId.value_or(QString()).trimmed();
    if (model.isEmpty()) return std::nullopt;
    QString kind = providerKind.trimmed();
    if (kind.isEmpty()) kind = ProviderKinds::name(ProviderKind::lmStudio);
    const QString provider = cloudProviderId.value_or(QString()).trimmed();
    const QString sep = QStringLiteral("::");
    // A cloud kind without a provider id falls through to the two-part form.
    if (ProviderKinds::isCloudProviderKind(ProviderKinds::fromName(kind)) && !provider.isEmpty())
        return escapeComponent(kind) + sep + escapeComponent(provider) + sep + escapeComponent(model);
    return escapeComponent(kind) + sep + escapeComponent(model);
}

std::optional<QString> ParamPresetKey::selectedModelId(const AppSettings &settings)
{
    const bool onDevice = ProviderKinds::isOnDevice(settings.providerKind());
    const QString id =
        (onDevice ? settings.selectedLocalModelId : settings.selectedModel).value_or(QString()).trimmed();
    if (id.isEmpty()) return std::nullopt;
    return id;
}

std::optional<QString> ParamPresetKey::fromSettings(const AppSettings &settings,
                                                    const std::optional<QString> &cloudProviderId)
{
    return build(settings.activeProviderKind, selectedModelId(settings), cloudProviderId);
}
