/*
 * Decides which tool chips the composer offers and how they look, working from a
 * ComposerToolInputs snapshot and keeping no state of its own. The canShow rules say whether a
 * built-in tool is offered, and the search and sandbox isActive rules build on them. The list
 * functions take the built-in chips from one shared builder in their own order, then add entries
 * for plug-ins and servers. The ids given to those entries are taken apart again in
 * ComposerModel::toggleTool, so a changed prefix must change there too.
 */
#include "widgets/composer/ComposerTools.h"
#include "l10n/L10nText.h"

#include <QSet>

using namespace Qt::StringLiterals;

namespace
{

// An unset text and an empty one count alike as missing.
bool composerHasText(const std::optional<QString> &text)
{
    return text && !text->isEmpty();
}

// Plug-ins with these names are left out while Pro Search is active, so the same ability is not
// listed twice.
bool isProSearchDuplicate(const QString &name)
{
    return name == u"web_search" || name == u"read_url";
}

QSet<QString> enabledIntegratedNames(const AppSettings &s)
{
    QSet<QString> names;
    if (!s.integratedMcps) return names;
    for (const IntegratedMcpConfig &mcp : *s.integratedMcps) {
        if (mcp.enabled) names.insert(mcp.name);
    }
    return names;
}

// An unset list means that every server is active; a list that is present but empty means that
// none is. toggledServerLabels relies on this difference.
bool serverIsActive(const AppSettings &s, const QString &label)
{
    return !s.activeMcpServerLabels || s.activeMcpServerLabels->contains(label);
}

// Steps A and B of the MCP count: `activeOnly` looks at enabled plug-ins and
// active servers only.
bool composerOtherMcps(const ComposerToolInputs &in, bool activeOnly)
{
    const AppSettings &s = in.settings;
    if (!s.enableToolUse) return false;
    // Plug-ins count only with an API token. If Pro Search is active and the only plug-in is
    // "web_search", the loop finds nothing and the answer depends on the servers below.
    if (composerHasText(s.apiToken) && s.integratedMcps) {
        const bool proSearch = ComposerTools::isProSearchActive(in);
        for (const IntegratedMcpConfig &mcp : *s.integratedMcps) {
            if (activeOnly && !mcp.enabled) continue;
            if (!proSearch || !isProSearchDuplicate(mcp.name)) return true;
        }
    }
    if (!s.mcpServers) return false;
    const QSet<QString> plugins = enabledIntegratedNames(s);
    for (const McpServerConfig &server : *s.mcpServers) {
        // A server that shares its label with an enabled plug-in is the same tool seen twice and
        // does not count on its own.
        if (plugins.contains(server.label)) continue;
        if (!activeOnly || serverIsActive(s, server.label)) return true;
    }
    return false;
}

// The built-in tools in the order a list asks for them: only those offered,
// each with its label, icon and state. Lists adjust labels and taps.
QList<ComposerToolChip> builtInToolChips(const ComposerToolInputs &in, const QStringList &order)
{
    // An id that is unknown or not currently offered is skipped, so the result can be shorter than
    // the order asked for.
    QList<ComposerToolChip> chips;
    for (const QString &id : order) {
        if (id == u"think" && in.canShowThinking) {
            chips.append({.id = id,
                          .label = l10nText("think"),
                          .icon = u"psychology"_s,
                          .active = ComposerTools::isThinkingActive(in),
                          .enabled = in.canControlThinking});
        } else if (id == u"proSearch" && ComposerTools::canShowProSearch(in)) {
            chips.append({.id = id,
                          .label = u"Pro Search"_s,
                          .icon = u"search"_s,
                          .active = ComposerTools::isProSearchActive(in)});
        } else if (id == u"codeSandbox" && ComposerTools::canShowCodeSandbox(in)) {
            chips.append({.id = id,
                          .label = l10nText("codeSandbox"),
                          .icon = u"terminal"_s,
                          .active = ComposerTools::isCodeSandboxActive(in)});
        } else if (id == u"searxng" && ComposerTools::canShowSearxng(in)) {
            chips.append({.id = id,
                          .label = u"SearXNG"_s,
                          .icon = u"travel_explore"_s,
                          .active = ComposerTools::isSearxngActive(in)});
        }
    }
    return chips;
}

// While a reply is generated the chips of a row take no taps.
void disableWhileGenerating(QList<ComposerToolChip> &chips, bool generating)
{
    // Only ever takes taps away: a chip that was already disabled, such as thinking that cannot be
    // controlled, stays so when no reply is running.
    for (ComposerToolChip &chip : chips)
        chip.enabled = chip.enabled && !generating;
}

} // namespace

// The tooltip falls back to the label at the moment of conversion, so it follows a label that was
// translated or shortened beforehand.
QVariantMap ComposerToolChip::toVariant() const
{
    return {{u"id"_s, id},
            {u"label"_s, label},
            {u"icon"_s, icon},
            {u"active"_s, active},
            {u"enabled"_s, enabled},
            {u"iconOnly"_s, iconOnly},
            {u"tooltip"_s, tooltip.isEmpty() ? label : tooltip}};
}

// The preference has no effect without an address, so Pro Search is not hidden in favour of a
// search that has nowhere to go.
bool ComposerTools::preferSearxng(const AppSettings &s)
{
    return s.preferSearxng && composerHasText(s.searxngUrl);
}

bool ComposerTools::canShowProSearch(const ComposerToolInputs &in)
{
    return in.settings.enableToolUse && !preferSearxng(in.settings) && in.modelSupportsTools;
}

bool ComposerTools::isProSearchActive(const ComposerToolInputs &in)
{
    return canShowProSearch(in) && in.settings.enableWebSearch;
}

// Both searches share the enableWebSearch switch. With an address set, tools allowed and the
// preference off, both are offered while web search is off; once it is on, Pro Search is active
// and SearXNG disappears. With the preference on, only SearXNG is offered.
bool ComposerTools::canShowSearxng(const ComposerToolInputs &in)
{
    const AppSettings &s = in.settings;
    return composerHasText(s.searxngUrl) && s.enableToolUse && in.modelSupportsTools && !s.useMcpToolsOnly &&
           (preferSearxng(s) || !isProSearchActive(in));
}

// With the preference off, web search being on makes Pro Search active and hides SearXNG, so this
// holds only when SearXNG is preferred.
bool ComposerTools::isSearxngActive(const ComposerToolInputs &in)
{
    return canShowSearxng(in) && in.settings.enableWebSearch;
}

bool ComposerTools::canShowCodeSandbox(const ComposerToolInputs &in)
{
    return !in.codeSandboxUrl.isEmpty() && in.settings.enableToolUse && in.modelSupportsTools &&
           !in.settings.useMcpToolsOnly;
}

bool ComposerTools::isCodeSandboxActive(const ComposerToolInputs &in)
{
    return canShowCodeSandbox(in) && in.settings.enableCodeSandbox;
}

// Every value but "off" counts as thinking, whether or not the chip is shown or can be used.
bool ComposerTools::isThinkingActive(const ComposerToolInputs &in)
{
    return in.settings.reasoning != u"off";
}

bool ComposerTools::hasOtherMcps(const ComposerToolInputs &in)
{
    return composerOtherMcps(in, false);
}

bool ComposerTools::otherMcpsActive(const ComposerToolInputs &in)
{
    return composerOtherMcps(in, true);
}

// Asks what is offered, not what is on, so a tool that is switched off still counts.
bool ComposerTools::hasMcpTools(const ComposerToolInputs &in)
{
    return in.canShowThinking || canShowProSearch(in) || canShowCodeSandbox(in) || canShowSearxng(in) ||
           hasOtherMcps(in);
}

QList<ComposerToolChip> ComposerTools::desktopChips(const ComposerToolInputs &in, bool narrow, bool generating)
{
    // The labels set here are starting values; the loop below shortens two of them for a narrow
    // window.
    QList<ComposerToolChip> chips = builtInToolChips(in, {u"proSearch"_s, u"codeSandbox"_s, u"searxng"_s, u"think"_s});
    for (ComposerToolChip &chip : chips) {
        chip.iconOnly = narrow;
        if (narrow && chip.id == u"proSearch") chip.label = l10nText("search");
        if (narrow && chip.id == u"codeSandbox") chip.label = l10nText("code");
        if (chip.id == u"think") {
            chip.tooltip =
                in.canControlThinking ? l10nText("reasoningHelpShort") : l10nText("reasoningNotExposedChatHint");
        }
    }
    disableWhileGenerating(chips, generating);
    // mcpSheetRows does not look at this switch itself, so the plug-ins and servers have to be
    // held back here.
    if (!in.settings.enableToolUse) return chips;
    QList<ComposerToolChip> mcp = mcpSheetRows(in);
    disableWhileGenerating(mcp, generating);
    // In a narrow window three rows shrink to one chip, "MCP 3", whose id makes toggleTool ask for
    // the sheet. A single row gains nothing from that and keeps its own chip.
    if (narrow && mcp.size() >= 2) {
        chips.append({.id = u"mcpSheet"_s,
                      .label = u"MCP "_s + QString::number(mcp.size()),
                      .icon = u"extension"_s,
                      .active = true,
                      .enabled = !generating});
    } else {
        chips.append(mcp);
    }
    return chips;
}

// Lists only what is in use, so every row is marked active; fullMcpBar also shows what is switched
// off.
QList<ComposerToolChip> ComposerTools::mcpSheetRows(const ComposerToolInputs &in)
{
    const AppSettings &s = in.settings;
    QList<ComposerToolChip> rows;
    QSet<QString> noted;
    const bool coveredByProSearch = canShowProSearch(in) && s.enableWebSearch;
    if (s.integratedMcps) {
        for (const IntegratedMcpConfig &mcp : *s.integratedMcps) {
            if (!mcp.enabled) continue;
            // Noted before the Pro Search test on purpose: when the "web_search" plug-in is
            // dropped as covered, a server labelled "web_search" must not slip in through the loop
            // below.
            noted.insert(mcp.name);
            if (coveredByProSearch && isProSearchDuplicate(mcp.name)) continue;
            rows.append({.id = u"integrated:"_s + mcp.name, .label = mcp.name, .icon = u"extension"_s, .active = true});
        }
    }
    if (s.mcpServers) {
        for (const McpServerConfig &server : *s.mcpServers) {
            if (noted.contains(server.label) || !serverIsActive(s, server.label)) continue;
            rows.append({.id = u"server:"_s + server.label, .label = server.label, .icon = u"hub"_s, .active = true});
        }
    }
    return rows;
}

QList<ComposerToolChip> ComposerTools::fullMcpBar(const ComposerToolInputs &in, bool generating)
{
    const AppSettings &s = in.settings;
    // Without an API token no plug-in chips are listed, so no plug-in may hide a server of the
    // same label either.
    const QSet<QString> plugins = composerHasText(s.apiToken) ? enabledIntegratedNames(s) : QSet<QString>();
    QList<ComposerToolChip> chips = builtInToolChips(in, {u"think"_s, u"proSearch"_s, u"codeSandbox"_s});
    if (composerHasText(s.apiToken) && s.integratedMcps) {
        const bool proSearch = isProSearchActive(in);
        for (const IntegratedMcpConfig &mcp : *s.integratedMcps) {
            if (proSearch && isProSearchDuplicate(mcp.name)) continue;
            chips.append(
                {.id = u"integrated:"_s + mcp.name, .label = mcp.name, .icon = u"extension"_s, .active = mcp.enabled});
        }
    }
    if (s.mcpServers) {
        for (const McpServerConfig &server : *s.mcpServers) {
            if (plugins.contains(server.label)) continue;
            chips.append({.id = u"server:"_s + server.label,
                          .label = server.label,
                          .icon = u"extension"_s,
                          .active = serverIsActive(s, server.label)});
        }
    }
    // SearXNG is asked for separately because it belongs after the plug-ins and servers; the
    // disabling follows so that it covers this chip too.
    chips.append(builtInToolChips(in, {u"searxng"_s}));
    disableWhileGenerating(chips, generating);
    return chips;
}

QList<ComposerToolChip> ComposerTools::collapsedIcons(const ComposerToolInputs &in)
{
    QList<ComposerToolChip> icons = builtInToolChips(in, {u"think"_s, u"proSearch"_s, u"codeSandbox"_s});
    // One chip stands for all plug-ins and servers: it appears if there are any and is lit if at
    // least one is active.
    if (hasOtherMcps(in)) {
        icons.append({.id = u"expandBars"_s,
                      .label = l10nText("mcpLabel"),
                      .icon = u"extension"_s,
                      .active = otherMcpsActive(in)});
    }
    icons.append(builtInToolChips(in, {u"searxng"_s}));
    return icons;
}

// Returns the new list to store, or nullopt for "all active", the unset state that serverIsActive
// understands. With servers a and b and nothing stored, toggling a gives [b]; toggling a again
// gives [b, a], which is every server, and so nullopt.
std::optional<QStringList> ComposerTools::toggledServerLabels(const AppSettings &s, const QString &label)
{
    QStringList all;
    if (s.mcpServers) {
        for (const McpServerConfig &server : *s.mcpServers)
            all.append(server.label);
    }
    // An unset list is first written out in full, so the first toggle switches one server off and
    // leaves the others on.
    QStringList active = s.activeMcpServerLabels ? *s.activeMcpServerLabels : all;
    if (active.contains(label))
        active.removeAll(label);
    else
        active.append(label);
    // Sorted copies make the comparison ignore order, while the returned list keeps its own.
    QStringList sortedActive = active;
    QStringList sortedAll = all;
    sortedActive.sort();
    sortedAll.sort();
    if (sortedActive == sortedAll) return std::nullopt;
    return active;
}
