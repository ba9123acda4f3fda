/*
 * Keeps the settings sidebar and the detail pane in step with one selected navigation id. Taps on
 * a group or an entry end in selectNavId, which stores the id, opens its group, works out the
 * section key, refreshes the rows and emits selectionChanged. The navigation tree depends on the
 * advanced flag and the language, so rebuildTree makes it again when either changes, while
 * refreshRows only renews the open groups and the selection on the existing tree. Page and title
 * are computed from the selected id on each read, whereas the section key is stored.
 */
#include "screens/settings/SettingsHubModel.h"

#include "l10n/AppLocalizations.h"
#include "providers/settings/SettingsProvider.h"
#include "services/cloud/CloudBackend.h"
#include "services/cloud/CloudUser.h"

#include <QVariantMap>
#include <algorithm>

SettingsHubModel::SettingsHubModel(QObject *parent) : QObject(parent)
{
    rebuildTree();
    // The tree holds the entries' texts: a new language builds it again, so the
    // sidebar follows at once instead of when Settings is next opened.
    connect(&AppLocalizations::instance(), &AppLocalizations::languageChanged, this, &SettingsHubModel::rebuildTree);
    connect(&CloudBackend::instance(), &CloudBackend::authStateChanged, this, &SettingsHubModel::signedInChanged);
}

SettingsProvider *SettingsHubModel::settingsProvider() const
{
    return m_settings;
}

bool SettingsHubModel::signedIn() const
{
    // ready() is tested first, so currentUser() is only asked of a backend that is ready.
    return CloudBackend::ready() && !CloudUser::isGuest(CloudBackend::instance().currentUser());
}

void SettingsHubModel::setSettingsProvider(SettingsProvider *provider)
{
    if (m_settings == provider) return;
    // Drops every connection from the old provider to this object, otherwise its changes would go
    // on rebuilding the tree.
    if (m_settings) disconnect(m_settings, nullptr, this, nullptr);
    m_settings = provider;
    if (m_settings) {
        connect(m_settings, &SettingsProvider::changed, this, [this] {
            // The provider reports any settings change here; only a flipped advanced flag alters
            // the tree, so the rest are ignored.
            if (advanced() != m_lastAdvanced) rebuildTree();
        });
    }
    rebuildTree();
    Q_EMIT settingsProviderChanged();
}

bool SettingsHubModel::advanced() const
{
    return m_settings && m_settings->isAdvancedSettings();
}

// Emits nothing itself: advancedChanged comes from rebuildTree once the provider reports the
// change. Without a provider the call does nothing.
void SettingsHubModel::setAdvanced(bool value)
{
    if (m_settings && value != advanced()) m_settings->setAdvancedSettings(value);
}

void SettingsHubModel::rebuildTree()
{
    // The old flag is kept so that the signal goes out only on a real change and after the new
    // tree and rows are in place. A language change rebuilds the tree without it.
    const bool wasAdvanced = m_lastAdvanced;
    m_lastAdvanced = advanced();
    m_rows.setTree(buildSettingsNavTree(m_lastAdvanced));
    refreshRows();
    if (wasAdvanced != m_lastAdvanced) Q_EMIT advancedChanged();
}

QString SettingsHubModel::selectedTitle() const
{
    const QString id = selectedNavId();
    for (const SettingsNavGroup &group : m_rows.tree()) {
        if (group.id == id) return group.title;
        for (const SettingsNavLeaf &leaf : group.leaves)
            if (leaf.id == id) return leaf.title;
    }
    return {};
}

void SettingsHubModel::refreshRows()
{
    // The group of the selection is always shown open, without being remembered as opened.
    QSet<QString> open = m_expanded;
    if (const auto group = groupIdForNavId(selectedNavId(), m_rows.tree())) open.insert(*group);
    m_rows.setState(open, selectedNavId());
}

void SettingsHubModel::setInitialNavId(const QString &id)
{
    m_initialNavId = id;
    // "support" is asked for as a section of the list, other ids as screens. An empty id leaves
    // the current selection alone.
    if (!id.isEmpty()) selectNavId(id, id != u"support");
}

SettingsHubModel::Page SettingsHubModel::pageForNavId(const QString &id)
{
    if (id == u"data.appLock") return Page::AppLockSettings;
    if (id == u"account") return Page::Account;
    // The server screen also points on-device users to their own models.
    if (id == u"models.selection") return Page::ServerModelManagement;
    if (id == u"models.parameters") return Page::ModelParameters;
    if (id == u"models.personas") return Page::SystemPrompts;
    if (id == u"data.analytics") return Page::Analytics;
    if (id == u"data.memory") return Page::Memory;
    if (id == u"data.cloudBackup") return Page::CloudBackup;
    if (id == u"advanced.tools") return Page::ToolSettings;
    if (id == u"imageGeneration") return Page::ImageGenerationSettings;
    if (id == u"appearance") return Page::AppearanceSettings;
    if (id == u"desktopHost") return Page::DesktopHost;
    if (id == u"transcription") return Page::TranscriptionSettings;
    if (id == u"voice") return Page::VoiceSettings;
    if (id == u"remoteAccess") return Page::RemoteAccess;
    if (id == u"legal.privacy") return Page::PrivacyPolicy;
    if (id == u"legal.terms") return Page::TermsOfService;
    if (id == u"support.featureRequests") return Page::FeatureRequests;
    if (id == u"legal.changelog") return Page::Changelog;
    return Page::NoPage;
}

void SettingsHubModel::toggleGroup(const QString &groupId)
{
    // remove() returns false when the group was not open, and then it is inserted. Closing the
    // group of the selection only changes what is remembered: refreshRows still shows it open
    // until the selection moves elsewhere.
    if (!m_expanded.remove(groupId)) m_expanded.insert(groupId);
    refreshRows();
}

void SettingsHubModel::tapGroupHeader(const QString &groupId)
{
    const auto &tree = m_rows.tree();
    const auto it = std::find_if(tree.begin(), tree.end(), [&](const SettingsNavGroup &g) { return g.id == groupId; });
    if (it == tree.end()) return;
    // A header tap opens a group but never closes it, hence the test before toggleGroup. That call
    // refreshes the rows without rebuilding the tree, so the iterator stays usable below.
    if (!it->leaves.isEmpty() && !m_expanded.contains(groupId)) toggleGroup(groupId);
    // A group with a single screen skips the list and opens that screen.
    if (it->leaves.size() == 1 && it->leaves.first().kind == SettingsNavKind::screen)
        selectNavId(it->leaves.first().id, true);
    else
        selectNavId(groupId, pageForNavId(groupId) != Page::NoPage);
}

void SettingsHubModel::tapEntry(const QString &entryId)
{
    for (const SettingsNavGroup &group : m_rows.tree()) {
        for (const SettingsNavLeaf &leaf : group.leaves) {
            if (leaf.id != entryId) continue;
            if (leaf.kind == SettingsNavKind::action) {
                // The list is brought to the server section before the signal, so a receiver
                // already finds the new selection.
                selectNavId(QStringLiteral("server"), false);
                Q_EMIT actionRequested(entryId);
            } else {
                selectNavId(entryId, leaf.kind == SettingsNavKind::screen);
            }
            return;
        }
    }
}

void SettingsHubModel::selectNavId(const QString &id, bool asScreen)
{
    m_selected = id;
    if (const auto group = groupIdForNavId(id, m_rows.tree())) m_expanded.insert(*group);
    m_sectionKey.clear();
    // A section key is set only when the list is to be shown. For example ("server", false) has no
    // page and gets its mapped section, or "server" itself if there is no mapping; ("appearance",
    // false) has a page, so the key stays empty.
    if (!asScreen && pageForNavId(id) == Page::NoPage) m_sectionKey = hubSectionIdForNav(id).value_or(id);
    refreshRows();
    Q_EMIT selectionChanged();
}

void SettingsHubModel::closePage()
{
    if (page() == Page::NoPage) return;
    // The id is copied before it is cleared because the section key is derived from it. With no
    // selection the id reads as "server", which has no page, so the pane returns to the list.
    const QString closed = m_selected;
    m_selected.clear();
    m_sectionKey = hubSectionIdForNav(closed).value_or(QString());
    refreshRows();
    Q_EMIT selectionChanged();
}

QVariantList SettingsHubModel::sections() const
{
    QVariantList result;
    for (const SettingsNavGroup &group : m_rows.tree()) {
        QVariantList entries;
        for (const SettingsNavLeaf &leaf : group.leaves) {
            // Only screen entries can be unavailable, namely when the page map has no page for
            // them.
            const bool available = leaf.kind != SettingsNavKind::screen || pageForNavId(leaf.id) != Page::NoPage;
            entries.append(QVariantMap{{QStringLiteral("id"), leaf.id},
                                       {QStringLiteral("title"), leaf.title},
                                       {QStringLiteral("available"), available}});
        }
        result.append(QVariantMap{{QStringLiteral("group"), group.id},
                                  {QStringLiteral("key"), hubSectionIdForNav(group.id).value_or(group.id)},
                                  {QStringLiteral("title"), group.title},
                                  {QStringLiteral("entries"), entries}});
    }
    return result;
}
