// The composer's tool chips and switches.
#include "widgets/composer/ComposerModel.h"

#include "l10n/AppLocalizations.h"
#include "models/AppSettings.h"
#include "providers/chat/ChatProvider.h"
#include "providers/chat/ChatReasoningToggle.h"
#include "providers/chat/ChatSettingsKeys.h"
#include "providers/chat/ToolLoopRules.h"
#include "providers/settings/SettingsProvider.h"
#include "services/lmstudio/ToolSupportResolver.h"
#include "widgets/GlassToast.h"

#include <QColor>

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;

namespace
{

// Falls back to the given English text when the catalogue returns an empty one.
QString composerText(const char *key, const QString &fallback)
{
    const QString text = AppLocalizations::instance().text(QLatin1String(key));
    return text.isEmpty() ? fallback : text;
}

// Catalogue texts for the chips whose labels are localised.
QVariantList localisedChips(const QList<ComposerToolChip> &chips)
{
    QVariantList out;
    // Works on a copy of each chip, so the caller's list keeps its labels. The sandbox chip is
    // translated only while it carries the full English name; the short label that a narrow window
    // gives it must survive.
    for (ComposerToolChip chip : chips) {
        if (chip.id == u"think") {
            chip.label = composerText("think", chip.label);
        } else if (chip.id == u"codeSandbox" && chip.label == u"Code Sandbox") {
            chip.label = composerText("codeSandbox", chip.label);
        } else if (chip.id == u"expandBars") {
            chip.label = composerText("mcpLabel", chip.label);
        }
        out.append(chip.toVariant());
    }
    return out;
}

void composerToast(const QString &icon, const QString &message, const QColor &accent)
{
    GlassToast::instance().show(icon, message, accent);
}

} // namespace

// Gathers everything the ComposerTools rules look at into one snapshot. It is built afresh on each
// call, so a chip list always reflects the current settings, model and conversation rather than a
// cached state.
ComposerToolInputs ComposerModel::toolInputs() const
{
    ComposerToolInputs in;
    in.settings = effectiveSettings();
    // Without a settings provider the model list is empty, and the checks below still run on it.
    const QList<LMStudioModel> models = m_settings ? m_settings->availableModels() : QList<LMStudioModel>();
    in.modelSupportsTools =
        ToolSupportResolver::instance().currentModelSupportsTools(ToolSupportSettings::from(in.settings), models);
    // Stays unset when no conversation is open, since the provider is read from the conversation's
    // own settings.
    std::optional<QString> cloudProviderId;
    if (m_chat && m_chat->currentConversation()) {
        cloudProviderId = ChatSettingsKeys::nonEmptyString(m_chat->currentConversation()->settings.json(),
                                                           ChatSettingsKeys::cloudProviderId, true);
    }
    ChatReasoningToggle::ModelResolver resolver;
    if (m_settings) {
        // Holds its own copy of the settings pointer instead of the composer, and tests it again
        // at the time of the call.
        resolver = [settings = m_settings](const QString &id) -> std::optional<LMStudioModel> {
            return settings ? settings->resolveLmStudioModel(id) : std::nullopt;
        };
    }
    const ChatReasoningToggle::Providers providers =
        m_chat ? m_chat->reasoningToggle().providers() : ChatReasoningToggle::Providers{};
    in.canShowThinking = ChatReasoningToggle::shouldShow(models, cloudProviderId, resolver, in.settings, providers);
    // Showing and controlling are separate answers: a model may think without letting the user
    // switch it, and its chip is then shown but disabled.
    in.canControlThinking = ChatReasoningToggle::canControl(cloudProviderId, in.settings);
    in.codeSandboxUrl = ToolLoopRules::codeSandboxAddress(in.settings);
    return in;
}

QVariantList ComposerModel::desktopChips() const
{
    return localisedChips(ComposerTools::desktopChips(toolInputs(), m_narrow, m_generating));
}

QVariantList ComposerModel::fullMcpBar() const
{
    return localisedChips(ComposerTools::fullMcpBar(toolInputs(), m_generating));
}

// Takes no account of a running reply, unlike desktopChips and fullMcpBar, which receive
// m_generating and disable their chips.
QVariantList ComposerModel::collapsedIcons() const
{
    return localisedChips(ComposerTools::collapsedIcons(toolInputs()));
}

QVariantList ComposerModel::mcpSheetRows() const
{
    return localisedChips(ComposerTools::mcpSheetRows(toolInputs()));
}

bool ComposerModel::hasMcpTools() const
{
    return ComposerTools::hasMcpTools(toolInputs());
}

// Changes no tool setting itself: it works out what the tap asks for and announces it with
// toolToggled. The ids are those that ComposerTools puts on the chips, so both sides must agree on
// them.
void ComposerModel::toggleTool(const QString &id)
{
    if (id == u"expandBars") {
        setBarsExpanded(true);
        return;
    }
    if (id == u"mcpSheet") {
        Q_EMIT mcpSheetRequested();
        return;
    }
    // Only the prefix of 11 characters is cut, so "integrated:a:b" gives the name "a:b". The false
    // is a fixed filler, not the wanted state: the receiver gets just the name to toggle.
    if (id.startsWith(u"integrated:")) {
        Q_EMIT toolToggled(u"integrated"_s, false, id.mid(11));
        return;
    }
    // As above, with a prefix of 7 characters.
    if (id.startsWith(u"server:")) {
        Q_EMIT toolToggled(u"server"_s, false, id.mid(7));
        return;
    }
    // The switches with their toasts: icon, texts on and off, accent when on.
    struct Switch {
        const char *id;
        const char *icon;
        const char *onKey;
        const char *onText;
        const char *offKey;
        const char *offText;
        QColor accent;
    };
    // Holds keys and English fallbacks rather than finished texts. The table is built once, but
    // the catalogue is asked at each tap, so the toast follows the current language. An id without
    // a row here ends in neither a signal nor a toast.
    static const Switch switches[] = {
        {"proSearch", "search", "proSearchEnabled", "Pro Search enabled", "proSearchDisabled", "Pro Search disabled",
         QColor(0x8B, 0x6C, 0xFF)},
        {"searxng", "travel_explore", "", "SearXNG enabled", "", "SearXNG disabled", QColor(0x1D, 0xE9, 0xB6)},
        {"codeSandbox", "terminal", "codeSandboxEnabled", "Code Sandbox enabled", "codeSandboxDisabled",
         "Code Sandbox disabled", QColor(0x14, 0xB8, 0xA6)},
        {"think", "psychology", "thinkingEnabled", "Thinking on for this chat", "thinkingDisabled",
         "Thinking off for this chat", QColor(0x9B, 0x87, 0xF5)},
    };
    const ComposerToolInputs in = toolInputs();
    for (const Switch &sw : switches) {
        if (id != QLatin1String(sw.id)) continue;
        // A chat that cannot switch thinking ignores the tap altogether.
        if (id == u"think" && !in.canControlThinking) return;
        // These are the same rules that light the chips. Reading a raw setting instead could
        // disagree with what is shown: Pro Search, for one, counts as off when it is not offered,
        // even with web search enabled.
        const bool on = id == u"proSearch"     ? ComposerTools::isProSearchActive(in)
                        : id == u"searxng"     ? ComposerTools::isSearxngActive(in)
                        : id == u"codeSandbox" ? ComposerTools::isCodeSandboxActive(in)
                                               : ComposerTools::isThinkingActive(in);
        // The opposite of what is shown; the chips change when the settings do.
        const bool value = !on;
        // The new value is fixed before the signal goes out, because a receiver may change the
        // settings at once; a state read afterwards would give the toast the wrong text.
        Q_EMIT toolToggled(id, value, QString());
        composerToast(QLatin1String(sw.icon),
                      value ? composerText(sw.onKey, QString::fromUtf8(sw.onText))
                            : composerText(sw.offKey, QString::fromUtf8(sw.offText)),
                      value ? sw.accent : QColor(0x79, 0x74, 0x7e));
        return;
    }
}
