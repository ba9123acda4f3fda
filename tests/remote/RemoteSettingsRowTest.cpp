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

// Walks the sections in order and returns the first row with this id, or an empty map when no
// section holds it. It asks the list for its sections on each call, so a row fetched after a
// record change is a new one.
QVariantMap rowOf(const SettingsListModel &list, const QString &id)
{
    for (const QVariant &section : list.sections())
        for (const QVariant &row : section.toMap().value(QStringLiteral("rows")).toList())
            if (row.toMap().value(QStringLiteral("id")).toString() == id) return row.toMap();
    return {};
}

} // namespace

// The switch needs both halves of a pairing, an address and a token that is not empty. The
// subtitle also follows the active flag: the same address and token read "On: …" or "Off: …",
// while an address alone reads "Connected remotely" or "Paired — not active".
TEST(RemoteSettingsRow, SubtitleAndSwitchFollowThePairing)
{
    // The subtitles are compared as English text, so the locale is fixed before a row is read.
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
    // The last two cases differ in how the token is absent: one has none, the other an empty
    // string. Both must count as not paired, so neither row gets the switch.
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
    // The list keeps working on the provider it is given by pointer. Declared after it, the list
    // is destroyed first.
    list.setSettingsProvider(&provider);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The three fields are written straight into the record without a pairing step. Every case
        // sets all of them, so nothing carries over from the case before.
        SettingsProviderTestPeer::record(provider).remoteServerUrl = c.url;
        SettingsProviderTestPeer::record(provider).remoteAuthToken = c.token;
        SettingsProviderTestPeer::record(provider).isRemoteActive = c.active;
        const QVariantMap row = rowOf(list, QStringLiteral("remoteAccess"));
        // A missing row would read as false for the switch, and the cases without one would then
        // pass for the wrong reason.
        ASSERT_FALSE(row.isEmpty());
        EXPECT_EQ(row.value(QStringLiteral("subtitle")).toString(), c.subtitle);
        // A key that is not in the map also converts to false, so a row may leave the entry out or
        // store false.
        EXPECT_EQ(row.value(QStringLiteral("remoteSwitch")).toBool(), c.hasSwitch);
        // Tapping the row opens the remote access screen either way.
        EXPECT_EQ(row.value(QStringLiteral("kind")).toInt(), int(SettingsListModel::RowKind::Open));
        EXPECT_TRUE(row.value(QStringLiteral("available")).toBool());
    }
    EXPECT_EQ(SettingsHubModel::pageForNavId(QStringLiteral("remoteAccess")), SettingsHubModel::Page::RemoteAccess);
}

// The Image Generation row: off, through the paired host (its back-end and how
// it is reached), or this machine's server address.
TEST(RemoteSettingsRow, TheImageGenerationRowNamesThePairedHost)
{
    AppLocalizations::instance().applyLocaleSetting(QStringLiteral("en"));
    struct Case {
        const char *name;
        bool enabled;
        bool remote;
        QString provider;
        QStringList hostBackends;
        QString serverUrl;
        QString subtitle;
    };
    // The two lists stand for two kinds of host. The one that offers parvelDesktop is named "Zudu"
    // in the subtitle, the one with lmStudio alone "Connect".
    const QStringList home{QStringLiteral("parvelDesktop"), QStringLiteral("lmStudio")};
    const QStringList connect{QStringLiteral("lmStudio")};
    const QString server = QStringLiteral("http://127.0.0.1:8188");
    // The "off" case has an active pairing and a server address as well, so it shows that the
    // disabled state comes before both.
    const Case cases[] = {
        {"off", false, true, QStringLiteral("comfyui"), home, server, QStringLiteral("Disabled")},
        {"home host, ComfyUI", true, true, QStringLiteral("comfyui"), home, server, QStringLiteral("ComfyUI via Zudu")},
        {"home host, AUTOMATIC1111", true, true, QStringLiteral("a1111"), home, QString(),
         QStringLiteral("AUTOMATIC1111 via Zudu")},
        {"connect host, on-device", true, true, QStringLiteral("onDevice"), connect, QString(),
         QStringLiteral("On-device via Connect")},
        {"this machine's server", true, false, QStringLiteral("comfyui"), home, server,
         QStringLiteral("Enabled — http://127.0.0.1:8188")},
        {"no server", true, false, QStringLiteral("comfyui"), home, QString(),
         QStringLiteral("Enabled — Not configured")},
    };
    FakeSettingsServices fake;
    SettingsProvider provider(fake.make());
    SettingsListModel list;
    list.setSettingsProvider(&provider);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppSettings &s = SettingsProviderTestPeer::record(provider);
        s.imageGenEnabled = c.enabled;
        s.isRemoteActive = c.remote;
        // The pairing is the same in every case, so the active flag alone decides between the
        // host's name and this machine's address.
        s.remoteServerUrl = QStringLiteral("https://relay.example/s/abc");
        s.remoteAuthToken = QStringLiteral("tok");
        s.remoteBackends = c.hostBackends;
        s.imageGenProvider = c.provider;
        s.imageGenServerUrl = c.serverUrl;
        // No separate check for the row is needed here: a missing one gives an empty subtitle,
        // which no case expects.
        EXPECT_EQ(rowOf(list, QStringLiteral("imageGeneration")).value(QStringLiteral("subtitle")).toString(),
                  c.subtitle);
    }
}
