/*
 * Runs ServerProfileService on storage held in two hash maps and checks how it loads, migrates,
 * merges, orders and deletes server profiles. Most tests fill a MemoryStorage, build a service
 * from its make() callbacks, await load() and then read the profiles, the active id or the maps
 * themselves. storeProfiles() also sets the migrated mark, so tests that use it start from a
 * stored list, while tests with empty storage send load() through the migration from AppSettings
 * and the cloud providers. The callbacks point back into the storage, so it must be declared
 * before its service and outlive it.
 */
#include "services/profiles/ServerProfileService.h"
#include "models/AppSettings.h"

#include "support/TestUtil.h"

#include <QHash>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;
using json = nlohmann::ordered_json;

namespace
{

// The callbacks from make() capture this object's address, so it must not be moved or copied away
// while a service uses them.
struct MemoryStorage {
    QHash<QString, json> lists;
    QHash<QString, QString> strings;

    ServerProfileService::Storage make()
    {
        ServerProfileService::Storage s;
        // The key is taken by value because a reference parameter of a coroutine can dangle once
        // the coroutine suspends.
        s.loadList = [this](QString key) -> QCoro::Task<std::optional<json>> {
            // A key that was never saved gives nullopt, which the service can tell apart from a
            // saved empty list.
            if (!lists.contains(key)) co_return std::nullopt;
            co_return lists.value(key);
        };
        s.saveList = [this](QString key, json list) -> QCoro::Task<void> {
            lists.insert(key, list);
            co_return;
        };
        s.readString = [this](QString key) -> std::optional<QString> {
            if (!strings.contains(key)) return std::nullopt;
            return strings.value(key);
        };
        // A null value removes the key, so a later readString() gives nullopt and not an empty
        // string.
        s.writeString = [this](QString key, std::optional<QString> v) {
            if (v)
                strings.insert(key, *v);
            else
                strings.remove(key);
        };
        return s;
    }
    void storeProfiles(const QList<ServerProfile> &profiles, std::optional<QString> active = std::nullopt)
    {
        json list = json::array();
        for (const auto &p : profiles)
            list.push_back(p.toMap());
        lists.insert(ServerProfileService::kProfilesKey, list);
        // Marks the migration as done, so load() takes the list above as it stands instead of
        // building one from the settings.
        strings.insert(ServerProfileService::kMigratedKey, u"true"_s);
        if (active) strings.insert(ServerProfileService::kActiveIdKey, *active);
    }
};

// A larger minutesAgo means an older profile: 60 puts lastUsedAt 3600 seconds back. Deduplication
// and recent() order by this time.
ServerProfile lmStudio(const QString &id, const QString &url, int minutesAgo, const QString &name = u"LM"_s)
{
    ServerProfile p;
    p.id = id;
    p.name = name;
    p.kind = ServerProfileKind::lmStudio;
    p.baseUrl = url;
    p.lastUsedAt = QDateTime::currentDateTime().addSecs(-60 * minutesAgo);
    return p;
}

CloudApiProvider provider(const QString &id, CloudApiType type)
{
    CloudApiProvider p;
    p.id = id;
    p.name = id;
    p.type = type;
    p.apiKey = u"key-"_s + id;
    return p;
}

QStringList ids(const QList<ServerProfile> &list)
{
    QStringList out;
    for (const auto &p : list)
        out.append(p.id);
    return out;
}

} // namespace

TEST(ServerProfiles, UrlNormalisation)
{
    // One input covers four rules: spaces trimmed, host lowercased, a missing scheme filled with
    // http, and both trailing slashes dropped.
    EXPECT_EQ(ServerProfileService::normalizeServerUrl(u"  LocalHost:1234// "_s), u"http://localhost:1234"_s);
    EXPECT_EQ(ServerProfileService::normalizeServerUrl(u"HTTPS://X/"_s), u"https://x"_s);
    EXPECT_EQ(ServerProfileService::normalizeServerUrl(std::nullopt), QString());
}

TEST(ServerProfiles, StoredFormReadsLeniently)
{
    // Every field but the id is unusable or absent, and each falls back instead of failing the
    // whole entry: unknown enum names take a default, the number 1 becomes the text "1", and the
    // bad date still ends as a valid one.
    const json m = json::parse(R"({"id":"a","kind":"weird","cloudType":"nope","customHeaders":{"h":1},
                                   "lastUsedAt":"bad"})");
    const ServerProfile p = ServerProfile::fromMap(m);
    EXPECT_EQ(p.name, u"Server"_s);
    EXPECT_EQ(p.kind, ServerProfileKind::lmStudio);
    EXPECT_EQ(p.cloudType, CloudApiType::openaiCompatible);
    EXPECT_EQ(p.customHeaders->value(u"h"_s), u"1"_s);
    EXPECT_TRUE(p.lastUsedAt.isValid());
    // The id is the one field without a fallback, since nothing else could identify the profile.
    EXPECT_THROW(ServerProfile::fromMap(json::parse(R"({"name":"x"})")), std::exception);

    ServerProfile full = lmStudio(u"x"_s, u"http://h"_s, 0);
    full.apiKey = u"k"_s;
    full.customHeaders = TextMap{{u"a"_s, u"b"_s}};
    EXPECT_EQ(ServerProfile::fromMap(full.toMap()).toMap(), full.toMap());
    // The expected text holds a non-breaking hyphen (U+2011), so an ordinary "-" would not match.
    EXPECT_EQ(ServerProfile::usb().subtitle(), QString::fromUtf8("Cable to the computer — no Wi\u2011Fi needed"));
}

TEST(ServerProfiles, MigrationSkipsDefaultAndRelayServersAndAddsCloudProviders)
{
    for (const QString &url : QStringList{u"HTTP://LOCALHOST:1234/"_s, u"https://relay.parvel.app/r/abc"_s}) {
        MemoryStorage storage;
        ServerProfileService service(storage.make());
        AppSettings s;
        s.serverUrl = url;
        s.hasCompletedOnboarding = true;
        TestUtil::await(service.load(s, {provider(u"p1"_s, CloudApiType::openai)}, std::nullopt));
        EXPECT_EQ(ids(service.profiles()), (QStringList{u"on_device"_s, u"p1"_s})) << url.toStdString();
        EXPECT_EQ(storage.strings.value(ServerProfileService::kMigratedKey), u"true"_s);
    }
    MemoryStorage storage;
    ServerProfileService service(storage.make());
    AppSettings s;
    // An address on the local network is neither default nor relay, so it becomes a profile of its
    // own and takes the API token with it: two entries with the on-device one.
    s.serverUrl = u"http://192.168.1.9:1234"_s;
    s.hasCompletedOnboarding = true;
    s.apiToken = u"tok"_s;
    TestUtil::await(service.load(s, {}, std::nullopt));
    ASSERT_EQ(service.profiles().size(), 2);
    EXPECT_EQ(service.profiles()[1].apiKey, u"tok"_s);
    EXPECT_EQ(service.activeId, service.profiles()[1].id); // kind lmStudio: first LM Studio profile
}

TEST(ServerProfiles, DeduplicationMergesTheWinnerWithTheLoser)
{
    ServerProfile first = lmStudio(u"a"_s, u"http://h:1234"_s, 60, u"First"_s);
    first.apiKey = u"k"_s;
    // Same server as the first apart from the trailing slash, but with no name and no key, so
    // whatever the merged profile shows in those fields must come from the loser.
    const ServerProfile second = lmStudio(u"b"_s, u"http://h:1234/"_s, 1, QString());

    // The second was used later and the first is not active: the second wins, merged.
    MemoryStorage storage;
    // No active id is stored, so the time of last use decides: 1 minute ago beats 60.
    storage.storeProfiles({ServerProfile::onDevice(), first, second});
    ServerProfileService service(storage.make());
    TestUtil::await(service.load(AppSettings{}, {}, std::nullopt));
    ASSERT_EQ(ids(service.profiles()), (QStringList{u"on_device"_s, u"b"_s}));
    EXPECT_EQ(service.profiles()[1].name, u"First"_s);
    EXPECT_EQ(service.profiles()[1].apiKey, u"k"_s);

    // The first is active: it stays unchanged.
    MemoryStorage storage2;
    // Being active outweighs being recent: "a" wins although it is 59 minutes older.
    storage2.storeProfiles({ServerProfile::onDevice(), first, second}, u"a"_s);
    ServerProfileService service2(storage2.make());
    TestUtil::await(service2.load(AppSettings{}, {}, std::nullopt));
    ASSERT_EQ(ids(service2.profiles()), (QStringList{u"on_device"_s, u"a"_s}));
    // Compares the whole profile, so a winner that already has its name and key must take nothing
    // from the loser.
    EXPECT_EQ(service2.profiles()[1], first);
}

TEST(ServerProfiles, CloudProfilesCollideOnlyWithTheSameId)
{
    ServerProfile c1;
    c1.id = u"c1"_s;
    c1.kind = ServerProfileKind::cloud;
    c1.cloudType = CloudApiType::openai;
    c1.baseUrl = u"https://api.example"_s;
    ServerProfile c2 = c1;
    c2.id = u"c2"_s;
    MemoryStorage storage;
    // The stored list has no on-device entry, and load() puts one in front.
    storage.storeProfiles({c1, c2}, u"gone"_s);
    ServerProfileService service(storage.make());
    TestUtil::await(service.load(AppSettings{}, {}, std::nullopt));
    EXPECT_EQ(ids(service.profiles()), (QStringList{u"on_device"_s, u"c1"_s, u"c2"_s}));
    EXPECT_EQ(service.activeId, u"on_device"_s); // the stored id named no profile
    ServerProfile c3 = c1;
    c3.id = u"c3"_s;
    // The lookup is wider than the merge on load: c3 has a new id yet matches by its other fields,
    // and the first match, c1, is returned.
    EXPECT_EQ(service.findDuplicateOf(c3)->id, u"c1"_s);
}

TEST(ServerProfiles, OnDeviceProfileIsRenamedKeptAndNeverDeleted)
{
    ServerProfile od = ServerProfile::onDevice();
    // An older stored name, which load() replaces with the current one.
    od.name = u"On-Device"_s;
    MemoryStorage storage;
    storage.storeProfiles({od, lmStudio(u"a"_s, u"http://a"_s, 5)}, u"a"_s);
    ServerProfileService service(storage.make());
    AppSettings s;
    // USB mode alone makes load() add the USB profile, which is not in the stored list.
    s.usbModeEnabled = true;
    TestUtil::await(service.load(s, {}, std::nullopt));
    EXPECT_EQ(service.profiles()[0].name, u"Run AI on this device"_s);
    EXPECT_TRUE(service.byId(u"lm_studio_usb"_s).has_value());

    // The saved list is compared as a whole, so a refused delete must not change the order or a
    // single field.
    const json before = storage.lists.value(ServerProfileService::kProfilesKey);
    TestUtil::await(service.deleteProfile(u"on_device"_s));
    EXPECT_EQ(storage.lists.value(ServerProfileService::kProfilesKey), before);
    // This was the active profile, so the choice falls back to the on-device one, both in memory
    // and in storage.
    TestUtil::await(service.deleteProfile(u"a"_s));
    EXPECT_EQ(service.activeId, u"on_device"_s);
    EXPECT_EQ(storage.strings.value(ServerProfileService::kActiveIdKey), u"on_device"_s);
}

TEST(ServerProfiles, RecentGivesTheActiveOneAndTheLatestOthers)
{
    MemoryStorage storage;
    storage.storeProfiles({ServerProfile::onDevice(QDateTime::currentDateTime().addDays(-9)),
                           lmStudio(u"a"_s, u"http://a"_s, 50), lmStudio(u"b"_s, u"http://b"_s, 5),
                           lmStudio(u"c"_s, u"http://c"_s, 1)},
                          u"a"_s);
    ServerProfileService service(storage.make());
    TestUtil::await(service.load(AppSettings{}, {}, std::nullopt));
    // The active "a" leads although it was used 50 minutes ago; then come "c" at 1 minute and "b"
    // at 5. The on-device profile, nine days old, is the fourth and is cut off.
    EXPECT_EQ(ids(service.recent()), (QStringList{u"a"_s, u"c"_s, u"b"_s}));
    TestUtil::await(service.deleteProfile(u"c"_s));
    // With "c" gone, the on-device profile moves up into the third place.
    EXPECT_EQ(service.recent().size(), 3);
}

TEST(ServerProfiles, ActiveIdIsInferredFromTheSettings)
{
    struct Case {
        const char *kind;
        bool usb;
        const char *expected;
    };
    // Nothing is stored, so load() has to work out the id. USB mode wins over the plain LM Studio
    // kind, "ollama" and "cloud" each find the provider of their type although both are in the
    // list, and a kind that matches no profile ends on the on-device one.
    for (const Case c :
         {Case{"onDeviceMlx", false, "on_device"}, Case{"lmStudio", true, "lm_studio_usb"}, Case{"ollama", false, "o1"},
          Case{"cloud", false, "p1"}, Case{"parvelDesktop", false, "on_device"}}) {
        MemoryStorage storage;
        ServerProfileService service(storage.make());
        AppSettings s;
        s.activeProviderKind = QString::fromLatin1(c.kind);
        s.usbModeEnabled = c.usb;
        TestUtil::await(service.load(
            s, {provider(u"o1"_s, CloudApiType::ollama), provider(u"p1"_s, CloudApiType::openai)}, std::nullopt));
        EXPECT_EQ(service.activeId, QString::fromLatin1(c.expected)) << c.kind;
    }
}
