// Secrets of the settings and of saved server profiles stay out of the
// preferences file on disk, and come back whole on the next start.
#include "support/FakeSettingsServices.h"

#include "services/profiles/ServerProfileService.h"
#include "services/storage/InMemorySecureStore.h"
#include "services/storage/Preferences.h"
#include "services/storage/SecretStore.h"
#include "support/TestUtil.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;

namespace
{

// Runs the settings and profile services over one preferences file and one secure store, then
// starts them a second time over the same two. The helpers join the parts: storageOn gives the
// profile service its lists through SecretStore and its plain strings through Preferences, and
// servicesOn hands the provider the loading of the profiles as well. Both return functions that
// hold references, so the stores and the profile service must outlive whatever is built from them.
ServerProfileService::Storage storageOn(Preferences &prefs, SecretStore &secrets)
{
    ServerProfileService::Storage s;
    s.loadList = [&](QString key) { return secrets.loadList(prefs, key); };
    s.saveList = [&](QString key, nlohmann::ordered_json list) -> QCoro::Task<void> {
        co_await secrets.saveList(prefs, key, list);
    };
    // The flag written below as a boolean has to come back as text, so the boolean is tried first:
    // a stored true is read as "true", and a key without one falls through to getString.
    s.readString = [&](QString key) -> std::optional<QString> {
        if (const auto flag = prefs.getBool(key)) return *flag ? u"true"_s : u"false"_s;
        return prefs.getString(key);
    };
    s.writeString = [&](QString key, std::optional<QString> value) {
        if (!value)
            prefs.remove(key);
        else if (key == ServerProfileService::kMigratedKey)
            prefs.setBool(key, *value == u"true");
        else
            prefs.setString(key, *value);
    };
    return s;
}

SettingsProvider::Services servicesOn(FakeSettingsServices &fake, Preferences &prefs, SecretStore &secrets,
                                      ServerProfileService &profiles)
{
    auto s = fake.make();
    storeSettingsIn(s, prefs, secrets);
    s.cloud.loadServerProfiles = [&](AppSettings settings) { return profiles.load(settings, {}, std::nullopt); };
    return s;
}

} // namespace

TEST(SettingsSecretsOnDisk, ProfileAndSettingsSecretsNeverReachThePreferencesFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(u"preferences.json"_s);
    // Each text is searched for as a substring, so profile-hdr-4 is found even behind the Bearer
    // prefix that the header value carries.
    const QList<QByteArray> secretTexts = {"tok-secret-1", "hdr-secret-2", "sk-profile-3", "profile-hdr-4",
                                           "cf-secret-5"};
    auto backend = std::make_unique<InMemorySecureStore>();
    // SecretStore takes ownership of the backend; this plain pointer only looks into it and stays
    // valid while secrets lives.
    InMemorySecureStore *keys = backend.get();
    SecretStore secrets(std::move(backend));
    {
        // The first run lives in this block, so its provider and Preferences are gone before the
        // file is read. secrets stays outside: the next start needs the same keys.
        Preferences prefs(path);
        ServerProfileService profiles(storageOn(prefs, secrets));
        FakeSettingsServices fake;
        SettingsProvider provider(servicesOn(fake, prefs, secrets, profiles));
        TestUtil::await(provider.loadSettings());

        AppSettings next = provider.settings();
        next.serverUrl = u"http://192.168.1.7:1234"_s;
        next.apiToken = u"tok-secret-1"_s;
        next.customRequestHeaders = TextMap{{u"X-Api-Key"_s, u"hdr-secret-2"_s}};
        next.customHeadersEnabled = true;
        next.cfAccessClientSecret = u"cf-secret-5"_s;
        TestUtil::await(provider.updateSettings(next));

        ServerProfile profile;
        profile.id = u"p1"_s;
        profile.name = u"Studio PC"_s;
        profile.kind = ServerProfileKind::lmStudio;
        profile.baseUrl = u"http://192.168.1.7:1234"_s;
        profile.apiKey = u"sk-profile-3"_s;
        profile.customHeaders = TextMap{{u"Authorization"_s, u"Bearer profile-hdr-4"_s}};
        profile.customHeadersEnabled = true;
        profile.lastUsedAt = QDateTime::currentDateTime();
        TestUtil::await(profiles.upsert(profile));
        // Awaited inside the block, so a save still waiting is done before the provider goes.
        TestUtil::await(provider.flushPendingSave());
    }

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray onDisk = file.readAll();
    // Without these three checks an empty or unwritten file would pass the search for secrets.
    ASSERT_TRUE(onDisk.contains("app_settings"));
    ASSERT_TRUE(onDisk.contains("server_profiles_v1"));
    ASSERT_TRUE(onDisk.contains("Studio PC"));
    for (const QByteArray &secret : secretTexts)
        EXPECT_FALSE(onDisk.contains(secret)) << secret.constData();
    // The secrets were put in the secure store, not merely dropped.
    EXPECT_FALSE(keys->entries().isEmpty());

    // The next start reads everything back from both stores: nothing is lost.
    Preferences prefs(path);
    ServerProfileService profiles(storageOn(prefs, secrets));
    FakeSettingsServices fake;
    SettingsProvider provider(servicesOn(fake, prefs, secrets, profiles));
    TestUtil::await(provider.loadSettings());
    EXPECT_EQ(provider.settings().apiToken, u"tok-secret-1"_s);
    EXPECT_EQ(provider.settings().cfAccessClientSecret, u"cf-secret-5"_s);
    ASSERT_TRUE(provider.settings().customRequestHeaders.has_value());
    EXPECT_EQ(provider.settings().customRequestHeaders->value(u"X-Api-Key"_s), u"hdr-secret-2"_s);
    const auto stored = profiles.byId(u"p1"_s);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->apiKey, u"sk-profile-3"_s);
    ASSERT_TRUE(stored->customHeaders.has_value());
    EXPECT_EQ(stored->customHeaders->value(u"Authorization"_s), u"Bearer profile-hdr-4"_s);
}
