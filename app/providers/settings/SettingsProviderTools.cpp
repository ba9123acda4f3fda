// Tool switches, the user's MCP servers and the model server's MCP plug-ins.
#include "SettingsProvider.h"

#include <QSet>

// Each setter builds a copy of m_settings with the named fields changed and hands it to
// _assignSaveNotify. A field left unset in the changes keeps its present value.
void SettingsProvider::updateEnableToolUse(bool value)
{
    _assignSaveNotify(m_settings.copyWith({.enableToolUse = value}));
}

void SettingsProvider::updateEnableWebSearch(bool value)
{
    _assignSaveNotify(m_settings.copyWith({.enableWebSearch = value}));
}

void SettingsProvider::updatePreferSearxng(bool value)
{
    _assignSaveNotify(m_settings.copyWith({.preferSearxng = value}));
}

void SettingsProvider::updateUnlimitedToolCalls(bool value)
{
    _assignSaveNotify(m_settings.copyWith({.unlimitedToolCalls = value}));
}

void SettingsProvider::updateEnableCodeSandbox(bool value)
{
    // The sandbox is a tool: switching it on also switches tool use on.
    AppSettings::Changes c{.enableToolUse = value ? std::optional<bool>(true) : std::nullopt,
                           .enableCodeSandbox = value};
    // Switching off passes nullopt for enableToolUse, so tool use stays as it was.
    _assignSaveNotify(m_settings.copyWith(c));
}

void SettingsProvider::updateSearchResultsCount(qint64 value)
{
    _assignSaveNotify(m_settings.copyWith({.searchResultsCount = value}));
}

void SettingsProvider::updateSearXngUrl(const QString &url)
{
    // An unset field means "unchanged", so removing the address needs its own clear flag.
    if (url.isEmpty())
        _assignSaveNotify(m_settings.copyWith({.clearSearxngUrl = true}));
    else
        _assignSaveNotify(m_settings.copyWith({.searxngUrl = url}));
}

void SettingsProvider::updateMcpServers(const QList<McpServerConfig> &servers)
{
    _assignSaveNotify(m_settings.copyWith({.mcpServers = servers}));
}

void SettingsProvider::updateIntegratedMcps(const QList<IntegratedMcpConfig> &mcps)
{
    _assignSaveNotify(m_settings.copyWith({.integratedMcps = mcps}));
}

void SettingsProvider::addIntegratedMcp(const QString &name)
{
    auto list = m_settings.integratedMcps.value_or(QList<IntegratedMcpConfig>{});
    // Names act as keys here: a name already listed ends the call with nothing saved.
    for (const auto &m : list)
        if (m.name == name) return;
    list.append({name, true});
    _assignSaveNotify(m_settings.copyWith({.integratedMcps = list}));
}

void SettingsProvider::removeIntegratedMcp(const QString &name)
{
    auto list = m_settings.integratedMcps.value_or(QList<IntegratedMcpConfig>{});
    // Drops every entry with this name; the list is saved even when none matched.
    list.removeIf([&](const IntegratedMcpConfig &m) { return m.name == name; });
    _assignSaveNotify(m_settings.copyWith({.integratedMcps = list}));
}

void SettingsProvider::renameIntegratedMcp(const QString &oldName, const QString &newName)
{
    if (oldName == newName) return;
    auto list = m_settings.integratedMcps.value_or(QList<IntegratedMcpConfig>{});
    // A new name that is already taken leaves the list as it is, so a rename cannot make two
    // entries share a name.
    for (const auto &m : list)
        if (m.name == newName) return;
    for (auto &m : list)
        if (m.name == oldName) {
            // Changed in place, so the entry keeps its position. An unknown old name falls through
            // the loop and nothing is saved.
            m = m.copyWith({.name = newName});
            _assignSaveNotify(m_settings.copyWith({.integratedMcps = list}));
            return;
        }
}

void SettingsProvider::toggleIntegratedMcp(const QString &name)
{
    auto list = m_settings.integratedMcps.value_or(QList<IntegratedMcpConfig>{});
    for (auto &m : list)
        if (m.name == name) m.enabled = !m.enabled;
    _assignSaveNotify(m_settings.copyWith({.integratedMcps = list}));
}

void SettingsProvider::toggleMcpServer(const QString &label)
{
    QStringList all;
    for (const auto &s : m_settings.mcpServers.value_or(QList<McpServerConfig>{}))
        all.append(s.label);
    // No stored list means all servers are active. With a, b and c configured and nothing stored,
    // toggling b stores a and c.
    QStringList active = m_settings.activeMcpServerLabels.value_or(all);
    if (active.contains(label))
        active.removeAll(label);
    else
        active.append(label);
    // Every configured server on again is stored as none, which means "all".
    const QSet<QString> activeSet(active.begin(), active.end());
    const QSet<QString> allSet(all.begin(), all.end());
    // Compared as sets because a label switched on again goes to the end: toggling b once more
    // gives a, c, b, which still counts as all and clears the stored list.
    if (activeSet == allSet)
        _assignSaveNotify(m_settings.copyWith({.clearActiveMcpServerLabels = true}));
    else
        _assignSaveNotify(m_settings.copyWith({.activeMcpServerLabels = active}));
}
