#include "l10n/AppLocalizations.h"
#include "screens/settings/SettingsHubModel.h"
#include "screens/settings/SettingsNavTree.h"
#include "support/FakeSettingsServices.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace
{
QStringList leafIds(const QList<SettingsNavGroup> &tree, const QString &groupId)
{
    QStringList ids;
    for (const auto &group : tree)
        if (group.id == groupId)
            for (const auto &leaf : group.leaves)
                ids.append(leaf.id);
    return ids;
}

int leafCount(const QList<SettingsNavGroup> &tree)
{
    int n = 0;
    for (const auto &group : tree)
        n += int(group.leaves.size());
    return n;
}

// Row of the hub's navigation list with the given id and role value.
QVariant navRole(SettingsNavRows &rows, const QString &id, int role)
{
    for (int i = 0; i < rows.rowCount(); ++i)
        if (rows.data(rows.index(i), SettingsNavRows::IdRole).toString() == id &&
            rows.data(rows.index(i), SettingsNavRows::IsGroupRole).toBool() ==
                (id == rows.data(rows.index(i), SettingsNavRows::GroupIdRole).toString()))
            return rows.data(rows.index(i), role);
    return {};
}

// A hub over basic settings in English.
struct HubRig {
    HubRig()
    {
        AppLocalizations::instance().applyLocaleSetting(u"en"_s);
        provider.setAdvancedSettings(false);
        hub.setSettingsProvider(&provider);
    }
    FakeSettingsServices fake;
    SettingsProvider provider{fake.make()};
    SettingsHubModel hub;
};
} // namespace

TEST(SettingsNavTree, GroupsEntriesAndLookups)
{
    AppLocalizations::instance().applyLocaleSetting(u"en"_s);
    const auto basic = buildSettingsNavTree(false);
    const auto advanced = buildSettingsNavTree(true);
    EXPECT_EQ(basic.size(), 13);
    EXPECT_EQ(leafCount(basic), 18);
    EXPECT_EQ(leafCount(advanced), 20);
    EXPECT_EQ(leafIds(basic, u"models"_s), QStringList({u"models.selection"_s, u"models.personas"_s}));
    EXPECT_EQ(leafIds(basic, u"data"_s), QStringList({u"data.cloudBackup"_s, u"data.memory"_s, u"data.appLock"_s}));
    EXPECT_EQ(leafIds(advanced, u"models"_s).at(1), u"models.parameters"_s);
    EXPECT_EQ(basic.at(0).title, u"Server"_s);
    EXPECT_EQ(basic.at(10).id, u"advanced"_s);
    EXPECT_EQ(groupIdForNavId(u"data.memory"_s, basic), u"data"_s);
    EXPECT_EQ(groupIdForNavId(u"appearance"_s, basic), u"appearance"_s);
    EXPECT_FALSE(groupIdForNavId(u"models.parameters"_s, basic).has_value());
    EXPECT_FALSE(groupIdForNavId(u"nowhere"_s, basic).has_value());
    for (const auto &[text, stripped] :
         {std::pair{u"A"_s, u"A"_s}, std::pair{u"Server"_s, u"Server"_s},
          std::pair{u"DESKTOP HOST"_s, u"Desktop Host"_s}, std::pair{u"ADVANCED FEATURES"_s, u"Advanced Features"_s},
          std::pair{u"数据"_s, u"数据"_s}})
        EXPECT_EQ(stripSettingsSectionCase(text), stripped);
    EXPECT_EQ(hubSectionIdForNav(u"language"_s), u"language"_s);
    EXPECT_EQ(hubSectionIdForNav(u"desktopHost"_s), u"DESKTOP HOST"_s);
    EXPECT_EQ(hubSectionIdForNav(u"data"_s), u"DATA"_s);
    EXPECT_FALSE(hubSectionIdForNav(u"models.selection"_s).has_value());
}

TEST(SettingsHub, SelectionGroupsAndThePageMap)
{
    HubRig rig;
    SettingsProvider &provider = rig.provider;
    SettingsHubModel &hub = rig.hub;
    QAbstractItemModelTester tester(hub.navRows(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    auto &rows = *hub.navRows();

    // Nothing selected: "server" is selected and open, and the pane shows the list.
    EXPECT_EQ(hub.selectedNavId(), u"server"_s);
    EXPECT_TRUE(navRole(rows, u"server"_s, SettingsNavRows::SelectedRole).toBool());
    EXPECT_TRUE(navRole(rows, u"server.add"_s, SettingsNavRows::OpenRole).toBool());
    EXPECT_EQ(hub.page(), SettingsHubModel::Page::NoPage);

    // The closed "data" group: its header opens it and scrolls the list to DATA.
    EXPECT_FALSE(navRole(rows, u"data.memory"_s, SettingsNavRows::OpenRole).toBool());
    hub.tapGroupHeader(u"data"_s);
    EXPECT_EQ(hub.selectedNavId(), u"data"_s);
    EXPECT_EQ(hub.sectionKey(), u"DATA"_s);
    EXPECT_TRUE(navRole(rows, u"data.memory"_s, SettingsNavRows::OpenRole).toBool());

    // An entry with a screen opens it in the pane; its group header shows active.
    hub.tapEntry(u"data.appLock"_s);
    EXPECT_EQ(hub.page(), SettingsHubModel::Page::AppLockSettings);
    EXPECT_TRUE(navRole(rows, u"data"_s, SettingsNavRows::ActiveRole).toBool());
    EXPECT_TRUE(navRole(rows, u"data.appLock"_s, SettingsNavRows::SelectedRole).toBool());

    // The group of the selection stays open even when its chevron closes it.
    hub.toggleGroup(u"data"_s);
    EXPECT_TRUE(navRole(rows, u"data.memory"_s, SettingsNavRows::OpenRole).toBool());

    // "Add Server" is an action: it selects "server" and asks for the sheet.
    QSignalSpy actions(&hub, &SettingsHubModel::actionRequested);
    hub.tapEntry(u"server.add"_s);
    EXPECT_EQ(hub.selectedNavId(), u"server"_s);
    ASSERT_EQ(actions.count(), 1);
    EXPECT_EQ(actions.at(0).at(0).toString(), u"server.add"_s);

    // Advanced settings add entries without losing the selection.
    const int before = rows.rowCount();
    hub.setAdvanced(true);
    EXPECT_EQ(provider.settings().aiExperienceLevel, u"power"_s);
    EXPECT_EQ(rows.rowCount(), before + 2);
    EXPECT_EQ(hub.selectedNavId(), u"server"_s);

    SettingsHubModel jump;
    jump.setInitialNavId(u"support"_s);
    EXPECT_EQ(jump.sectionKey(), u"SUPPORT"_s);
    jump.setInitialNavId(u"data.appLock"_s);
    EXPECT_EQ(jump.page(), SettingsHubModel::Page::AppLockSettings);
}

// The navigation's one Tab stop: it follows the selection, steps over the
// entries of closed groups, stops at both ends, and a group that closes over
// it hands it to the group's header.
TEST(SettingsHub, TheKeyRowFollowsTheSelectionAndSkipsClosedGroups)
{
    HubRig rig;
    SettingsHubModel &hub = rig.hub;
    auto &rows = *hub.navRows();
    const auto rowOf = [&](const QString &id, bool group) {
        for (int i = 0; i < rows.rowCount(); ++i)
            if (rows.data(rows.index(i), SettingsNavRows::IdRole).toString() == id &&
                rows.data(rows.index(i), SettingsNavRows::IsGroupRole).toBool() == group)
                return i;
        return -1;
    };
    QSignalSpy moved(&rows, &SettingsNavRows::keyRowChanged);

    // "server" is selected at first: the stop is its header; Up at the top stays.
    EXPECT_EQ(rows.keyRow(), rowOf(u"server"_s, true));
    EXPECT_EQ(rows.shownRowFrom(0, -1), 0);
    // "server" is open: Down goes to its entry, then past the closed groups' entries.
    EXPECT_EQ(rows.shownRowFrom(rowOf(u"server"_s, true), 1), rowOf(u"server.add"_s, false));
    EXPECT_EQ(rows.shownRowFrom(rowOf(u"server.add"_s, false), 1), rowOf(u"desktopHost"_s, true));
    EXPECT_EQ(rows.shownRowFrom(rowOf(u"desktopHost"_s, true), 1), rowOf(u"models"_s, true));
    EXPECT_EQ(rows.shownRowFrom(rowOf(u"desktopHost"_s, true), -1), rowOf(u"server.add"_s, false));
    // "support" is the last group: Down from it stays (its entry is hidden).
    EXPECT_EQ(rows.shownRowFrom(rowOf(u"support"_s, true), 1), rowOf(u"support"_s, true));

    // A hidden row is not taken; a shown one is.
    rows.setKeyRow(rowOf(u"data.memory"_s, false));
    EXPECT_EQ(rows.keyRow(), rowOf(u"server"_s, true));
    rows.setKeyRow(rowOf(u"models"_s, true));
    EXPECT_EQ(rows.keyRow(), rowOf(u"models"_s, true));

    // A new selection takes the stop.
    hub.tapEntry(u"data.appLock"_s);
    EXPECT_EQ(rows.keyRow(), rowOf(u"data.appLock"_s, false));
    // The stop on an entry of a group that closes goes to the group's header.
    hub.toggleGroup(u"models"_s);
    rows.setKeyRow(rowOf(u"models.personas"_s, false));
    ASSERT_EQ(rows.keyRow(), rowOf(u"models.personas"_s, false));
    hub.toggleGroup(u"models"_s);
    EXPECT_EQ(rows.keyRow(), rowOf(u"models"_s, true));
    EXPECT_GT(moved.count(), 0);
}
