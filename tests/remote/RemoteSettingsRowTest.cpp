// The remote access row of the settings list: its subtitle by pairing and
// state, the switch that stands in it once paired, and the page it opens.
#include "l10n/AppLocalizations.h"
#include "screens/settings/SettingsHubModel.h"
#include "screens/settings/SettingsListModel.h"
#include "support/FakeSettingsServices.h"
#include "support/SettingsProviderTestPeer.h"

#include <QVariantMap>

#include <gtest/gtest.h>

namespace
{

QVariantMap remoteRowOf(const SettingsListModel &list)
{
    for (const QVariant &section : list.sections())
        for (const QVariant &row : section.toMap().value(QStringLiteral("rows")).toList())
            if (row.toMap().value(QStringLiteral("id")).toString() == QLatin1String("remoteAccess")) return row.toMap();
    return {};
}

} // namespace

TEST(RemoteSettingsRow, SubtitleAndSwitchFollowThePairing)
{
    AppLocalizations::instance().applyLocaleSetting(QStringLiteral("en"));
    struct Case {
        const char *name;
        std::optional<QString> url;
        std::optional<QString> token;
        bool active;
        QString subtitle;
        bool hasSwitch;
    };
    const QString relay = QStringLiteral("https://relay.example/s/abc");
    const QString token = QStringLiteral("tok");
    const Case cases[] = {
        {"never paired", std::nullopt, std::nullopt, false, QStringLiteral("Access LM Studio from anywhere"), false},
        {"paired, on", relay, token, true, QStringLiteral("On: reach your computer from anywhere."), true},
        {"paired, off", relay, token, false,
         QStringLiteral("Off: uses your home network server. Your pairing is kept."), true},
        {"address without token, on", relay, std::nullopt, true, QStringLiteral("Connected remotely"), false},
        {"address without token, off", relay, QString(), false, QStringLiteral("Paired — not active"), false},
    };
    FakeSettingsServices fake;
    SettingsProvider provider(fake.make());
    SettingsListModel list;
    list.setSettingsProvider(&provider);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SettingsProviderTestPeer::record(provider).remoteServerUrl = c.url;
        SettingsProviderTestPeer::record(provider).remoteAuthToken = c.token;
        SettingsProviderTestPeer::record(provider).isRemoteActive = c.active;
        const QVariantMap row = remoteRowOf(list);
        ASSERT_FALSE(row.isEmpty());
        EXPECT_EQ(row.value(QStringLiteral("subtitle")).toString(), c.subtitle);
        EXPECT_EQ(row.value(QStringLiteral("remoteSwitch")).toBool(), c.hasSwitch);
        // Tapping the row opens the remote access screen either way.
        EXPECT_EQ(row.value(QStringLiteral("kind")).toInt(), int(SettingsListModel::RowKind::Open));
        EXPECT_TRUE(row.value(QStringLiteral("available")).toBool());
    }
    EXPECT_EQ(SettingsHubModel::pageForNavId(QStringLiteral("remoteAccess")), SettingsHubModel::Page::RemoteAccess);
}
