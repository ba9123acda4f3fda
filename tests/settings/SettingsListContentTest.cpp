// The settings list's sections and rows: which rows the advanced flag and the
// active back-end show, and the labels of the idle TTL, app lock and language.
#include "l10n/AppLocalizations.h"
#include "screens/settings/SettingsListModel.h"
#include "support/FakeSettingsServices.h"
#include "support/TestUtil.h"

#include <QTest>
#include <QVariantMap>
#include <gtest/gtest.h>

namespace
{

// Returns the ids in the order the section shows them, so callers check row order as well. A key
// that no section carries gives an empty list rather than an error.
QStringList rowIds(const SettingsListModel &list, const QString &key)
{
    QStringList ids;
    for (const QVariant &section : list.sections()) {
        const QVariantMap map = section.toMap();
        if (map.value(QStringLiteral("key")).toString() != key) continue;
        for (const QVariant &row : map.value(QStringLiteral("rows")).toList())
            ids.append(row.toMap().value(QStringLiteral("id")).toString());
    }
    return ids;
}

TEST(SettingsListContent, AdvancedAndBackEndDecideTheRows)
{
    AppLocalizations::instance().applyLocaleSetting(QStringLiteral("en"));
    FakeSettingsServices fake;
    SettingsProvider provider(fake.make());
    provider.setAdvancedSettings(false);
    SettingsListModel list;
    list.setSettingsProvider(&provider);

    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(rowIds(list, QStringLiteral("DATA")), (QStringList{"data.cloudBackup", "data.memory", "data.appLock"}));
    EXPECT_EQ(rowIds(list, QStringLiteral("ADVANCED FEATURES")), (QStringList{"arenaShare", "advanced.tools"}));
    EXPECT_EQ(list.sections().first().toMap().value(QStringLiteral("servers")).toBool(), true);

    provider.setAdvancedSettings(true);
    // The back-end changes after the list got its provider, so the checks below hold only if
    // sections() follows later changes of the settings. copyWith replaces just the named field.
    TestUtil::await(
        provider.updateSettings(provider.settings().copyWith({.activeProviderKind = QStringLiteral("lmStudio")})));
    EXPECT_EQ(rowIds(list, QStringLiteral("ADVANCED FEATURES")),
              (QStringList{"showRuntimeInfo", "arenaShare", "embeddingModel", "semanticSearch", "idleTtl",
                           "advanced.tools"}));
    EXPECT_TRUE(rowIds(list, QStringLiteral("MODELS")).contains(QStringLiteral("models.parameters")));
    // Both kinds lose embeddingModel, semanticSearch and idleTtl while the advanced flag stays on,
    // so those rows depend on the back-end and showRuntimeInfo on the flag.
    for (const char *kind : {"onDeviceGguf", "ollama"}) {
        SCOPED_TRACE(kind);
        TestUtil::await(
            provider.updateSettings(provider.settings().copyWith({.activeProviderKind = QString::fromLatin1(kind)})));
        EXPECT_EQ(rowIds(list, QStringLiteral("ADVANCED FEATURES")),
                  (QStringList{"showRuntimeInfo", "arenaShare", "advanced.tools"}));
    }

    // The arena switch also records that sharing was accepted.
    list.setSwitch(QStringLiteral("arenaShare"), false);
    // The switch is turned off, yet acceptance is still recorded. The change may land after
    // setSwitch returns, hence the wait before the second field is read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return provider.settings().hasAcceptedArenaDataShare; }));
    EXPECT_FALSE(provider.settings().arenaShareAnonymousResults);
}

TEST(SettingsListContent, Labels)
{
    AppLocalizations::instance().applyLocaleSetting(QStringLiteral("en"));
    struct TtlCase {
        std::optional<qint64> minutes;
        const char *label;
    };
    // 90 splits into 60 + 30 and names both parts, 60 and 120 drop the minutes and differ in
    // singular and plural, 45 has no hour part, and an absent value names the default.
    for (const TtlCase &c : {TtlCase{90, "Auto-unload after 1 hr 30 min"}, TtlCase{60, "Auto-unload after 1 hour"},
                             TtlCase{120, "Auto-unload after 2 hours"}, TtlCase{45, "Auto-unload after 45 min"},
                             TtlCase{std::nullopt, "Using LM Studio default (60 min)"}})
        EXPECT_EQ(SettingsListModel::idleTtlLabel(c.minutes), QString::fromUtf8(c.label));
    EXPECT_EQ(SettingsListModel::appLockTimeoutLabel(300), QStringLiteral("5 minutes"));
    EXPECT_EQ(SettingsListModel::appLockTimeoutLabel(0), QStringLiteral("Immediately"));
    // A number of seconds without a label of its own falls back to the label of 0.
    EXPECT_EQ(SettingsListModel::appLockTimeoutLabel(42), QStringLiteral("Immediately"));
    EXPECT_EQ(SettingsListModel::languageDisplayName(QStringLiteral("pt")), QStringLiteral("System Default"));
    EXPECT_EQ(SettingsListModel::languageDisplayName(QStringLiteral("de")), QStringLiteral("Deutsch"));

    FakeSettingsServices fake;
    SettingsProvider provider(fake.make());
    TestUtil::await(provider.updateSettings(provider.settings().copyWith({.locale = QStringLiteral("pt")})));
    SettingsListModel list;
    list.setSettingsProvider(&provider);
    // The stored pt is not among the offered languages, so no row may be marked, not even the
    // first one.
    for (const QVariant &option : list.languages())
        EXPECT_FALSE(option.toMap().value(QStringLiteral("selected")).toBool());
    // An empty string picks the first row; it is stored as no locale at all, not as an empty code.
    list.chooseLanguage(QString());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !provider.settings().locale; }));
    EXPECT_TRUE(list.languages().first().toMap().value(QStringLiteral("selected")).toBool());
}

} // namespace
