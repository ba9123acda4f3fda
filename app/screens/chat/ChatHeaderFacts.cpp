/*
 * Works out the labels and menu entries of the chat header from the open conversation and the app
 * settings. A conversation's own settings come first and the app-wide selection fills the gaps,
 * with fixed or localised texts where neither has a value. Persona lookup feeds the model and
 * provider labels, because a persona may bring its own defaults. The functions keep no state and
 * return values, so the caller has to ask again after a change.
 */
#include "screens/chat/ChatHeaderFacts.h"

#include "l10n/AppLocalizations.h"
#include "models/ChatTitle.h"
#include "models/LMStudioModel.h"
#include "models/ProviderKind.h"
#include "remote/RemoteHostBackends.h"
#include "services/personas/PersonaLabels.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace
{
QString headerText(const char *key)
{
    return AppLocalizations::instance().text(QString::fromLatin1(key));
}

// Returns a pointer into the conversation's settings, so use it before the conversation changes or
// goes away. Null means that there is no conversation or no such key. A key stored with a JSON
// null gives a non-null pointer, and callers rely on that difference.
const nlohmann::ordered_json *chatSetting(const std::optional<ChatConversation> &conversation, const char *key)
{
    if (!conversation) return nullptr;
    return conversation->settings.find(key);
}

// Strings are taken without the quotes that dump would add, and null becomes empty text. Other
// values use their JSON form, so a number 42 gives "42" instead of the exception that
// get<std::string> would throw.
QString jsonAsText(const nlohmann::ordered_json &value)
{
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    if (value.is_null()) return QString();
    return QString::fromStdString(value.dump());
}

// An absent or empty id, a missing list and an id that is no longer saved all give nullopt. The
// result is a copy, so changing it does not change the settings.
std::optional<SystemPrompt> personaById(const AppSettings &settings, const std::optional<QString> &id)
{
    if (!id || id->isEmpty() || !settings.savedSystemPrompts) return std::nullopt;
    for (const SystemPrompt &p : *settings.savedSystemPrompts)
        if (p.id == *id) return p;
    return std::nullopt;
}
} // namespace

QVariantMap ChatGlassMenuItem::toVariantMap() const
{
    return {{QStringLiteral("id"), id},
            {QStringLiteral("label"), label},
            {QStringLiteral("icon"), icon},
            {QStringLiteral("enabled"), enabled},
            {QStringLiteral("showBadge"), showBadge},
            {QStringLiteral("badgeColor"), badgeColor}};
}

namespace ChatHeaderFacts
{

std::optional<QString> activePersonaId(const std::optional<ChatConversation> &conversation, const AppSettings &settings)
{
    // The key's presence decides. A stored null or empty string means that this chat has no
    // persona, and the app-wide selection is not consulted.
    if (const auto *id = chatSetting(conversation, "systemPromptId")) {
        const QString text = jsonAsText(*id);
        return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
    }
    // A prompt written for this chat replaces the selected persona, even when its stored value is
    // empty.
    if (chatSetting(conversation, "systemPrompt")) return std::nullopt;
    return settings.selectedSystemPromptId;
}

// Gives nothing for a group chat, and nothing when the active id matches no saved persona.
std::optional<SystemPrompt> editablePersona(const std::optional<ChatConversation> &conversation,
                                            const AppSettings &settings, bool isGroupChat)
{
    if (isGroupChat) return std::nullopt;
    return personaById(settings, activePersonaId(conversation, settings));
}

// On-device kinds, Apple Intelligence and cloud have labels of their own, and all cloud providers
// share one. Any other kind is looked up by its raw name among the remote host backends.
QString providerDisplayName(const QString &kind, const std::optional<QString> &cloudProviderId)
{
    Q_UNUSED(cloudProviderId);
    if (ProviderKinds::isOnDevice(ProviderKinds::fromName(kind))) return headerText("voiceSttOnDevice");
    if (ProviderKinds::fromName(kind) == ProviderKind::appleIntelligence) return QStringLiteral("Apple Intelligence");
    if (ProviderKinds::fromName(kind) == ProviderKind::cloud) return headerText("addServerGroupCloud");
    return RemoteHostBackends::displayName(kind);
}

// A group chat returns early with joined member labels. Otherwise the persona is settled first,
// then the chat's model override, and then either the persona's defaults or the app's active
// provider supply the model and provider.
PersonaAndModel resolve(const std::optional<ChatConversation> &conversation, const AppSettings &settings,
                        bool isGroupChat, QList<GroupMember> members,
                        const std::optional<QString> &resolvedCloudProviderId, const QString &anyModelLabel)
{
    if (isGroupChat) {
        // The list is the function's own copy, so the caller's order is untouched. The stable sort
        // keeps members with equal order values in the sequence given.
        std::stable_sort(members.begin(), members.end(),
                         [](const GroupMember &a, const GroupMember &b) { return a.order < b.order; });
        QStringList names;
        QStringList models;
        for (const GroupMember &m : members) {
            names.append(m.displayName);
            // Members without a model share one dash, and repeated models are listed once: ids
            // "a", "", "a" give "a, —". Names are not merged, so two members with the same name
            // both appear.
            const QString model = m.modelId.isEmpty() ? QStringLiteral("—") : m.modelId;
            if (!models.contains(model)) models.append(model);
        }
        return {.personaName = names.isEmpty() ? QStringLiteral("Group Chat") : names.join(QStringLiteral(", ")),
                .modelName = models.isEmpty() ? QStringLiteral("Multiple models") : models.join(QStringLiteral(", ")),
                .providerName = std::nullopt};
    }

    // Follows the same precedence as activePersonaId, but also records why there is no persona, so
    // that the label can tell an emptied choice from a custom prompt. A change to one must be made
    // in the other.
    std::optional<QString> personaId;
    QString fallbackName = headerText("defaultLabel");
    if (const auto *id = chatSetting(conversation, "systemPromptId")) {
        const QString text = jsonAsText(*id);
        if (text.isEmpty())
            fallbackName = QStringLiteral("Custom / none");
        else
            personaId = text;
    } else if (!conversation) {
        personaId = settings.selectedSystemPromptId;
    } else if (chatSetting(conversation, "systemPrompt")) {
        fallbackName = QStringLiteral("Custom prompt");
    } else {
        personaId = settings.selectedSystemPromptId;
    }
    // An id whose persona was deleted finds nothing and shows the default label.
    const std::optional<SystemPrompt> persona = personaById(settings, personaId);
    const QString personaName = persona ? PersonaLabels::shownName(*persona) : fallbackName;

    std::optional<QString> modelOverride;
    // A stored null counts as no override, like a missing key.
    if (const auto *model = chatSetting(conversation, "model"); model && !model->is_null())
        modelOverride = jsonAsText(*model);
    const QString overrideText = modelOverride.value_or(QString());

    // A persona with a default provider or model sets both labels, unless the chat overrides the
    // model with a different one.
    if (persona && (persona->defaultProviderKind || persona->defaultModelId)) {
        const QString personaModel = persona->defaultModelId.value_or(QString());
        // Labels are compared instead of ids, so two ids that read the same to the user do not
        // count as a change. A persona that names no model cannot differ, so it shows
        // anyModelLabel even when the chat has an override.
        const bool overrideDiffers =
            !overrideText.isEmpty() && !personaModel.isEmpty() &&
            LMStudioModel::friendlyLabel(overrideText) != LMStudioModel::friendlyLabel(personaModel);
        if (!overrideDiffers) {
            const QString label = personaModel.isEmpty() ? anyModelLabel : LMStudioModel::friendlyLabel(personaModel);
            // A persona may set a model without a provider; the app's active provider is then
            // named.
            const QString kind = persona->defaultProviderKind.value_or(settings.activeProviderKind);
            return {.personaName = personaName,
                    .modelName = label,
                    .providerName = providerDisplayName(kind, persona->defaultCloudProviderId)};
        }
    }

    const QString &kind = settings.activeProviderKind;
    QString model;
    // The override comes first, then the app's selection, then a placeholder. On-device and server
    // models are selected in separate settings, so the right one must be read for the kind.
    if (ProviderKinds::isOnDevice(ProviderKinds::fromName(kind))) {
        model = !overrideText.isEmpty() ? overrideText : settings.selectedLocalModelId.value_or(QString());
        if (model.isEmpty()) model = QStringLiteral("On-device model");
    } else {
        model = !overrideText.isEmpty() ? overrideText : settings.selectedModel.value_or(QString());
        if (model.isEmpty())
            model = ProviderKinds::fromName(kind) == ProviderKind::cloud ? QStringLiteral("Cloud model")
                                                                         : headerText("noModelSelected");
    }
    const std::optional<QString> providerId =
        resolvedCloudProviderId ? resolvedCloudProviderId : (persona ? persona->defaultCloudProviderId : std::nullopt);
    // The placeholders go through friendlyLabel as well, since by now they are held in the same
    // variable as a model id.
    return {.personaName = personaName,
            .modelName = LMStudioModel::friendlyLabel(model),
            .providerName = providerDisplayName(kind, providerId)};
}

// The order of the append calls is the order of the menu. With every input false the result is
// settings, customize, app_settings, quick_support and export, the last one disabled.
QList<ChatGlassMenuItem> menuItems(const MenuInputs &in)
{
    QList<ChatGlassMenuItem> items;
    if (in.searchAvailable)
        items.append({.id = QStringLiteral("search"),
                      .label = headerText("searchMessagesTooltip"),
                      .icon = QStringLiteral("search")});
    // Exactly one of the two settings entries is added. Their badge leaves the colour empty and so
    // takes the theme's primary colour.
    if (in.isGroupChat)
        items.append({.id = QStringLiteral("group_settings"),
                      .label = QStringLiteral("Group Chat Settings"),
                      .icon = QStringLiteral("group"),
                      .showBadge = in.hasOverrides});
    else
        items.append({.id = QStringLiteral("settings"),
                      .label = headerText("chatSettingsMenuItem"),
                      .icon = QStringLiteral("tune"),
                      .showBadge = in.hasOverrides});
    items.append({.id = QStringLiteral("customize"),
                  .label = headerText("chatAppearanceMenuLabel"),
                  .icon = QStringLiteral("palette")});
    if (in.hasGeneratedImages)
        items.append({.id = QStringLiteral("gallery"),
                      .label = headerText("generatedImagesGallery"),
                      .icon = QStringLiteral("photo_library")});
    // The desktop shell leaves out both the app settings and the support entry. Elsewhere the two
    // share the unread badge, and the green is set only while that badge shows.
    if (!in.desktopShell) {
        const QString green = QStringLiteral("#00E676");
        items.append({.id = QStringLiteral("app_settings"),
                      .label = headerText("settingsTitle"),
                      .icon = QStringLiteral("settings"),
                      .showBadge = in.supportUnread,
                      .badgeColor = in.supportUnread ? green : QString()});
        items.append({.id = QStringLiteral("quick_support"),
                      .label = QStringLiteral("Quick Support"),
                      .icon = QStringLiteral("support_agent"),
                      .showBadge = in.supportUnread,
                      .badgeColor = in.supportUnread ? green : QString()});
    }
    // Export stays in the menu for an empty chat, but disabled, so the entry does not come and go.
    items.append({.id = QStringLiteral("export"),
                  .label = headerText("exportAndShare"),
                  .icon = QStringLiteral("share"),
                  .enabled = in.hasMessages});
    return items;
}

QString title(const std::optional<ChatConversation> &conversation)
{
    // A new chat keeps the stored English default until it is named; it reads
    // in the user's language.
    if (conversation && ChatTitle::isStoredDefault(conversation->title)) return headerText("newChat");
    // An empty title is treated like a missing conversation and falls through to the fallback
    // text.
    if (conversation && !conversation->title.isEmpty()) return conversation->title;
    return headerText("chatHeaderFallbackTitle");
}

} // namespace ChatHeaderFacts
