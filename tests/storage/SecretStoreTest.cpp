/*
 * Checks that SecretStore splits saved settings, lists and single strings between a preferences
 * file and a secure backend, and joins them again on load. Most cases save through the fixture's
 * store, then look at the file and the backend's entries separately. Others make the backend
 * refuse, disappear or pause, and follow how saves are held and land once it answers.
 * SettingsService is run on the same pair for its error handling and its first-launch date. Waits
 * run the event loop, which timer retries and signals depend on.
 */
#include "StorageTestEnv.h"

#include "services/storage/InMemorySecureStore.h"
#include "services/storage/Preferences.h"
#include "services/storage/SecretStore.h"
#include "services/storage/SettingsService.h"
#include "support/FakeKeyring.h"
#include "support/TestUtil.h"

#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

namespace
{

// A settings document with secrets at each depth the store has to handle: top-level strings, a
// header map, and fields inside list items. It also has an empty secret and null ones, which must
// not turn into stored entries. Each call parses a new copy, so a test may change its own.
Json settingsDocument()
{
    return Json::parse(R"({
        "serverUrl": "http://localhost:1234",
        "apiToken": "tok-123",
        "cfAccessClientSecret": "cf-secret",
        "customRequestHeaders": {"X-Key": "hdr-secret"},
        "temperature": 0.7,
        "mcpServers": [
            {"label": "one", "url": "http://a", "authorization": "Bearer mcp-1", "headers": {"H": "mcp-h"}},
            {"label": "two", "url": "http://b", "authorization": null, "headers": null}
        ],
        "voiceElevenLabsApiKey": "eleven-key",
        "voiceGrokApiKey": "",
        "remoteAuthToken": "remote-tok",
        "remoteEncryptionKey": "enc-key"
    })");
}

// Texts searched for in the raw file. They are matched as substrings, so "mcp-1" also catches
// "Bearer mcp-1", and none has a quote or backslash that JSON escaping would alter. The last three
// come from the profile and passphrase tests, not from settingsDocument(); a new secret value in a
// test needs an entry here to be looked for.
const char *const kSecretTexts[] = {"tok-123",    "cf-secret", "hdr-secret", "mcp-1",       "mcp-h",      "eleven-key",
                                    "remote-tok", "enc-key",   "sk-profile", "profile-hdr", "pass phrase"};

// Gives each test an empty in-memory backend, a store that owns it and a preferences file under
// the test's root.
class SecretStoreTest : public StorageTest
{
protected:
    void SetUp() override
    {
        StorageTest::SetUp();
        auto backend = std::make_unique<InMemorySecureStore>();
        // The raw pointer is taken before the move, as the unique_ptr is null afterwards. The
        // store owns the backend, so tests that call setBackend() work with a pointer to the new
        // one instead of m_backend.
        m_backend = backend.get();
        m_store = std::make_unique<SecretStore>(std::move(backend));
        m_prefs = std::make_unique<Preferences>(root() + "/prefs.json");
    }

    // No secret text appears anywhere in the preferences file.
    void expectNoSecretOnDisk()
    {
        QFile file(m_prefs->filePath());
        // A missing file fails here, so this also proves that something was written. The assertion
        // leaves only this helper; the calling test goes on.
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        for (const char *secret : kSecretTexts)
            EXPECT_FALSE(text.contains(secret)) << secret;
    }

    InMemorySecureStore *m_backend = nullptr;
    std::unique_ptr<SecretStore> m_store;
    std::unique_ptr<Preferences> m_prefs;
};

} // namespace

TEST_F(SecretStoreTest, SettingsDocumentRoundTripsWithSecretsOnlyInTheSecureStore)
{
    const Json document = settingsDocument();
    TestUtil::await(m_store->saveObject(*m_prefs, document));
    expectNoSecretOnDisk();
    EXPECT_TRUE(m_prefs->getString("app_settings")->contains("serverUrl"));

    // A fresh process: nothing cached, everything read from the secure store.
    SecretStore fresh(std::make_unique<InMemorySecureStore>());
    // The in-memory entries do not outlive their object, so they are copied by hand to stand for a
    // keyring that survives a restart. The second Preferences likewise starts from the file and
    // not from values held in memory.
    auto *freshBackend = static_cast<InMemorySecureStore *>(&fresh.backend());
    for (auto it = m_backend->entries().begin(); it != m_backend->entries().end(); ++it)
        freshBackend->setEntry(it.key(), it.value());
    Preferences reread(m_prefs->filePath());
    const std::optional<Json> loaded = TestUtil::await(fresh.loadObject(reread));
    ASSERT_TRUE(loaded);
    Json expected = document;
    expected["voiceGrokApiKey"] = nullptr; // an empty secret is not kept
    expected["mcpServers"][1]["authorization"] = nullptr;
    // Json is ordered_json, which compares members in sequence, so the secrets must come back at
    // their old positions and not just with their old values.
    EXPECT_EQ(*loaded, expected);
    EXPECT_FALSE(fresh.hasDegraded());
}

TEST_F(SecretStoreTest, NothingSavedLoadsAsNothing)
{
    EXPECT_FALSE(TestUtil::await(m_store->loadObject(*m_prefs)));
    EXPECT_FALSE(TestUtil::await(m_store->loadList(*m_prefs, "server_profiles_v1")));
    // Loading must not create the file as a side effect.
    EXPECT_FALSE(QFile::exists(m_prefs->filePath()));
}

TEST_F(SecretStoreTest, UnchangedSecretsAreNotWrittenAgain)
{
    TestUtil::await(m_store->saveObject(*m_prefs, settingsDocument()));
    // Taken after the first save, so the next comparison counts just the writes of the second one,
    // in which temperature alone went from 0.7 to 0.2.
    const int writes = m_backend->writeCount();
    Json changed = settingsDocument();
    changed["temperature"] = 0.2;
    TestUtil::await(m_store->saveObject(*m_prefs, changed));
    EXPECT_EQ(m_backend->writeCount(), writes);
    changed["apiToken"] = nullptr; // clearing a secret removes its entry
    TestUtil::await(m_store->saveObject(*m_prefs, changed));
    EXPECT_FALSE(m_backend->entries().contains("app_settings/apiToken"));
}

// Follows one null apiToken through three saves. While the store is locked the save is held; after
// recovery a save of the degraded copy still keeps the key, since that null meant "could not be
// read"; once a good load has handed out "tok-123", the same null means "cleared" and removes the
// entry.
TEST_F(SecretStoreTest, LockedStoreDegradesKeepsStoredKeysAndRecovers)
{
    TestUtil::await(m_store->saveObject(*m_prefs, settingsDocument()));
    // A copy and not a reference, because the backend it comes from is replaced below and the
    // entries are compared again after that.
    const auto storedEntries = m_backend->entries();
    const std::optional<QString> storedText = m_prefs->getString("app_settings");

    // Next start: the keyring is locked.
    auto backend = std::make_unique<InMemorySecureStore>();
    InMemorySecureStore *locked = backend.get();
    for (auto it = storedEntries.begin(); it != storedEntries.end(); ++it)
        locked->setEntry(it.key(), it.value());
    locked->setAvailable(false);
    m_store->setBackend(std::move(backend));
    // Set up before the locked load, so it would also count a signal sent too early.
    QSignalSpy again(m_store.get(), &SecretStore::answeringAgain);

    std::optional<Json> loaded = TestUtil::await(m_store->loadObject(*m_prefs));
    ASSERT_TRUE(loaded);
    // An unreadable secret loads as null and the load itself succeeds, which is why hasDegraded()
    // is needed to tell it from a secret that was never set.
    EXPECT_TRUE((*loaded)["apiToken"].is_null());
    EXPECT_EQ((*loaded)["temperature"], 0.7) << "what the file holds is read";
    EXPECT_TRUE(m_store->hasDegraded());
    EXPECT_EQ(m_store->availability(), SecretStore::Availability::notAnswering);
    EXPECT_FALSE(m_store->mayWrite());

    // A save meanwhile writes nothing at all: not the file, not the keyring.
    const Json withoutKeys = *loaded;
    (*loaded)["temperature"] = 0.1;
    TestUtil::await(m_store->saveObject(*m_prefs, *loaded));
    // The whole stored text is compared, so the new temperature of 0.1 must not have reached the
    // file either.
    EXPECT_EQ(m_prefs->getString("app_settings"), storedText);
    EXPECT_EQ(locked->writeCount(), 0);
    EXPECT_TRUE(m_store->hasHeldWrites());

    // The keyring opens: the held save lands, and the stored keys stay.
    locked->setAvailable(true);
    // True here means the store answered again. The same call further down gives false, as nothing
    // is degraded by then.
    EXPECT_TRUE(TestUtil::await(m_store->retryDegraded()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return again.count() == 1; }));
    EXPECT_FALSE(m_store->hasDegraded());
    EXPECT_FALSE(m_store->hasHeldWrites());
    // Equal to the entries from before the lock: the held save carried null secrets, and landing
    // it must not delete the stored ones.
    EXPECT_EQ(locked->entries(), storedEntries);
    expectNoSecretOnDisk();
    // A save of what the degraded load gave (before the owner read again)
    // still leaves the keys alone.
    TestUtil::await(m_store->saveObject(*m_prefs, withoutKeys));
    EXPECT_EQ(locked->entries(), storedEntries);
    loaded = TestUtil::await(m_store->loadObject(*m_prefs));
    EXPECT_EQ((*loaded)["apiToken"], "tok-123");
    EXPECT_EQ((*loaded)["mcpServers"][0]["headers"]["H"], "mcp-h");
    EXPECT_FALSE(TestUtil::await(m_store->retryDegraded()));
    // Once handed out, a real change of a key is written again.
    (*loaded)["apiToken"] = nullptr;
    TestUtil::await(m_store->saveObject(*m_prefs, *loaded));
    EXPECT_FALSE(locked->entries().contains("app_settings/apiToken"));
}

TEST_F(SecretStoreTest, ASaveWhileTheStoreDoesNotAnswerIsHeldAndTheLatestLandsWhenItAnswers)
{
    // Short intervals let the timer's retry fall well inside the wait below.
    m_store->setRetryIntervals(20, 40);
    QSignalSpy again(m_store.get(), &SecretStore::answeringAgain);
    m_backend->setAvailable(false);
    TestUtil::await(m_store->saveObject(*m_prefs, settingsDocument()));
    // Differs from the first save in a plain field and in a secret, so the check after recovery
    // shows that both halves come from the later save.
    Json later = settingsDocument();
    later["temperature"] = 0.2;
    later["apiToken"] = "tok-456";
    TestUtil::await(m_store->saveObject(*m_prefs, later));
    const Json profiles = Json::parse(R"([{"id": "p1", "name": "Box", "apiKey": "sk-profile"}])");
    // Held next to the settings document under its own key; a later save replaces just the held
    // one of the same key.
    TestUtil::await(m_store->saveList(*m_prefs, "server_profiles_v1", profiles));
    EXPECT_FALSE(QFile::exists(m_prefs->filePath())) << "nothing written, in clear or otherwise";
    EXPECT_TRUE(m_backend->entries().isEmpty());
    EXPECT_EQ(m_store->availability(), SecretStore::Availability::notAnswering);
    EXPECT_TRUE(m_store->retryScheduled()) << "asked again on a timer";

    // The retry on the timer finds it answering: the latest of each lands.
    m_backend->setAvailable(true);
    // Nothing calls retryDegraded() here. The wait runs the event loop, and the store's own timer
    // has to find the backend answering.
    ASSERT_TRUE(QTest::qWaitFor([&] { return again.count() == 1; }, 10000));
    EXPECT_TRUE(m_store->isAnswering());
    EXPECT_FALSE(m_store->retryScheduled());
    // Entries hold JSON text, so a string is stored with its quotes: tok-456 becomes "tok-456",
    // quotes included.
    EXPECT_EQ(m_backend->entries().value("app_settings/apiToken"), "\"tok-456\"");
    EXPECT_EQ(m_backend->entries().value("server_profiles_v1/p1/apiKey"), "\"sk-profile\"");
    const std::optional<Json> loaded = TestUtil::await(m_store->loadObject(*m_prefs));
    ASSERT_TRUE(loaded);
    EXPECT_EQ((*loaded)["temperature"], 0.2);
    expectNoSecretOnDisk();
}

// The counterpart of the held-save test. A store that does not answer may hold older keys, so the
// file is left untouched; an absent one has none to protect, so the plain fields are written at
// once and just the secrets wait.
TEST_F(SecretStoreTest, WhereNoStoreRunsTheDocumentIsWrittenWithoutItsSecretsAndTheyLandOnceOneAppears)
{
    // A desktop with no keyring at all: nothing stored there can be replaced,
    // so the settings are kept across runs; the secrets wait for a store.
    m_store->setRetryIntervals(20, 40);
    QSignalSpy again(m_store.get(), &SecretStore::answeringAgain);
    m_backend->setAbsent(true);
    TestUtil::await(m_store->saveObject(*m_prefs, settingsDocument()));
    const Json profiles = Json::parse(R"([{"id": "p1", "name": "Box", "apiKey": "sk-profile"}])");
    TestUtil::await(m_store->saveList(*m_prefs, "server_profiles_v1", profiles));
    // False says the string is not kept yet. It is still held, and its entry appears once the
    // backend does.
    EXPECT_FALSE(TestUtil::await(m_store->saveString(*m_prefs, "cloud_host_session", QStringLiteral("session"))));
    EXPECT_EQ(m_store->availability(), SecretStore::Availability::absent);
    EXPECT_FALSE(m_store->isAvailable()) << "keys typed now are kept for this run only";
    EXPECT_FALSE(m_store->mayWrite());
    EXPECT_TRUE(m_store->retryScheduled()) << "a keyring started later is found";
    ASSERT_TRUE(QFile::exists(m_prefs->filePath()));
    // A second Preferences reads the file itself, which shows that the document reached the disk
    // and not just memory.
    Preferences reread(m_prefs->filePath());
    const Json document =
        Json::parse(reread.getString(SecretStore::settingsDocumentKey()).value_or("{}").toStdString());
    EXPECT_EQ(document["temperature"], 0.7);
    EXPECT_EQ(document["serverUrl"], "http://localhost:1234");
    expectNoSecretOnDisk();
    EXPECT_TRUE(m_backend->entries().isEmpty());

    m_backend->setAbsent(false);
    // Each of the three saves must land from this one recovery: the document's secrets, the
    // profile's key and the single string.
    ASSERT_TRUE(QTest::qWaitFor([&] { return again.count() == 1; }, 10000));
    EXPECT_EQ(m_backend->entries().value("app_settings/apiToken"), "\"tok-123\"");
    EXPECT_EQ(m_backend->entries().value("server_profiles_v1/p1/apiKey"), "\"sk-profile\"");
    EXPECT_EQ(m_backend->entries().value("cloud_host_session"), "\"session\"");
    expectNoSecretOnDisk();
}

TEST_F(SecretStoreTest, SecretLeftInAnOldDocumentMovesAtTheNextSave)
{
    // Puts a secret in clear into the document while the backend is empty. The load has to take
    // the value from the document, and the next save has to move it to the backend and strip it
    // from the file.
    m_prefs->setString("app_settings", R"({"serverUrl":"x","apiToken":"tok-123"})");
    std::optional<Json> loaded = TestUtil::await(m_store->loadObject(*m_prefs));
    EXPECT_EQ((*loaded)["apiToken"], "tok-123");
    TestUtil::await(m_store->saveObject(*m_prefs, *loaded));
    expectNoSecretOnDisk();
    EXPECT_EQ(m_backend->entries().value("app_settings/apiToken"), "\"tok-123\"");
}

// An item's secrets are filed under list key, item id and field, as in
// server_profiles_v1/p1/apiKey. They follow the id and not the position, so the list can shrink
// without p2 picking up the key of p1.
TEST_F(SecretStoreTest, ProfileListKeepsSecretsPerIdAndDropsRemovedOnes)
{
    const Json profiles = Json::parse(R"([
        {"id": "p1", "name": "Home", "apiKey": "sk-profile", "customHeaders": {"X": "profile-hdr"}},
        {"id": "p2", "name": "Work", "apiKey": null, "customHeaders": {}}
    ])");
    TestUtil::await(m_store->saveList(*m_prefs, "server_profiles_v1", profiles));
    expectNoSecretOnDisk();

    SecretStore fresh(std::make_unique<InMemorySecureStore>());
    for (auto it = m_backend->entries().begin(); it != m_backend->entries().end(); ++it)
        static_cast<InMemorySecureStore &>(fresh.backend()).setEntry(it.key(), it.value());
    const std::optional<Json> loaded = TestUtil::await(fresh.loadList(*m_prefs, "server_profiles_v1"));
    ASSERT_TRUE(loaded);
    EXPECT_EQ((*loaded)[0]["apiKey"], "sk-profile");
    EXPECT_EQ((*loaded)[0]["customHeaders"]["X"], "profile-hdr");
    EXPECT_EQ((*loaded)[1]["name"], "Work");

    // Json::array makes a list of one item, p2. Since p1 is missing from it, its stored key has to
    // go as well.
    TestUtil::await(m_store->saveList(*m_prefs, "server_profiles_v1", Json::array({profiles[1]})));
    EXPECT_FALSE(m_backend->entries().contains("server_profiles_v1/p1/apiKey"));
}

// Unlike a document, a single string leaves no trace in the preferences, not even a file. Saving
// nullopt deletes the entry, and a later load gives nothing.
TEST_F(SecretStoreTest, SingleStringsLiveOnlyInTheSecureStore)
{
    TestUtil::await(m_store->saveString(*m_prefs, "backup_passphrase", QStringLiteral("pass phrase")));
    EXPECT_EQ(TestUtil::await(m_store->loadString(*m_prefs, "backup_passphrase")), QStringLiteral("pass phrase"));
    EXPECT_FALSE(QFile::exists(m_prefs->filePath()));
    TestUtil::await(m_store->saveString(*m_prefs, "backup_passphrase", std::nullopt));
    EXPECT_FALSE(TestUtil::await(m_store->loadString(*m_prefs, "backup_passphrase")));
    EXPECT_TRUE(m_backend->entries().isEmpty());
}

// Covers two kinds of bad text: "{not json" does not parse, while "[1, 2]" parses but its items
// are not objects. The exceptions of nlohmann::json do not derive from std::runtime_error, so a
// bare parse error would not match the expected type.
TEST_F(SecretStoreTest, UndecodableStoredTextReachesTheCaller)
{
    m_prefs->setString("app_settings", "{not json");
    EXPECT_TRUE(failsWith<std::runtime_error>(m_store->loadObject(*m_prefs)));
    m_prefs->setString("server_profiles_v1", "[1, 2]");
    EXPECT_TRUE(failsWith<std::runtime_error>(m_store->loadList(*m_prefs, "server_profiles_v1")));
}

// Where SecretStore throws on broken text, the service returns nothing, the same answer as for a
// document that was never saved. The failed load must leave the text in place, and a later save
// must work in spite of it.
TEST_F(SecretStoreTest, SettingsDocumentErrorsBecomeLogLinesAndNothing)
{
    SettingsService service(*m_prefs, *m_store);
    EXPECT_FALSE(TestUtil::await(service.loadSettingsDocument()));
    m_prefs->setString("app_settings", "not json");
    EXPECT_FALSE(TestUtil::await(service.loadSettingsDocument()));
    // The broken text stays until the next save replaces it.
    EXPECT_EQ(m_prefs->getString("app_settings"), QStringLiteral("not json"));
    TestUtil::await(service.saveSettingsDocument(settingsDocument()));
    EXPECT_EQ((*TestUtil::await(service.loadSettingsDocument()))["apiToken"], "tok-123");
}

TEST_F(SecretStoreTest, FirstLaunchDateIsStoredOnceAndBadTextIsReplaced)
{
    SettingsService service(*m_prefs, *m_store);
    // Asking for the date is what stores it, so the second call must return the same moment and
    // not a new one.
    const QDateTime first = TestUtil::await(service.getFirstLaunchDate());
    EXPECT_TRUE(m_prefs->getString("first_launch_date"));
    EXPECT_EQ(TestUtil::await(service.getFirstLaunchDate()), first);
    EXPECT_FALSE(TestUtil::await(service.hasUsedAppForDays()));

    // Text that is no date must give a valid date and be overwritten, or each start would meet the
    // same bad value.
    m_prefs->setString("first_launch_date", "yesterday-ish");
    const QDateTime replaced = TestUtil::await(service.getFirstLaunchDate());
    EXPECT_TRUE(replaced.isValid());
    EXPECT_NE(m_prefs->getString("first_launch_date"), QStringLiteral("yesterday-ish"));

    // Six fraction digits are accepted and cut to milliseconds: .123456 reads as .123. The text
    // has no zone, and the expected value is parsed the same way, so the check holds in whatever
    // zone the test runs.
    m_prefs->setString("first_launch_date", "2024-01-01T10:00:00.123456");
    EXPECT_EQ(TestUtil::await(service.getFirstLaunchDate()).toMSecsSinceEpoch(),
              QDateTime::fromString("2024-01-01T10:00:00.123", Qt::ISODateWithMs).toMSecsSinceEpoch());
    EXPECT_TRUE(TestUtil::await(service.hasUsedAppForDays()));
}

// Uses the overload that takes both moments, so the clock plays no part. Six days and 23 hours is
// not enough; exactly seven days is.
TEST(SettingsServiceDays, SevenWholeDaysCount)
{
    const QDateTime first = QDateTime::fromString("2024-03-01T12:00:00.000", Qt::ISODateWithMs);
    EXPECT_FALSE(SettingsService::hasUsedAppForDays(first, first.addDays(6).addSecs(23 * 3600)));
    EXPECT_TRUE(SettingsService::hasUsedAppForDays(first, first.addDays(7)));
}

TEST_F(SecretStoreTest, PreferencesSurviveReloadAndDamagedFileIsSetAside)
{
    m_prefs->setBool("flag", true);
    m_prefs->setStringList("list", {"a", "b"});
    Preferences again(m_prefs->filePath());
    EXPECT_EQ(again.getBool("flag"), true);
    EXPECT_EQ(again.getStringList("list"), QStringList({"a", "b"}));
    // A value saved as a bool is not handed out as a string.
    EXPECT_FALSE(again.getString("flag"));

    QFile file(m_prefs->filePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{broken");
    // Closing flushes the broken text, so the next Preferences is sure to read it.
    file.close();
    Preferences damaged(m_prefs->filePath());
    EXPECT_TRUE(damaged.keys().isEmpty());
    // The damaged file is gone from its path, so a later save starts a new one instead of writing
    // over it.
    EXPECT_FALSE(QFile::exists(m_prefs->filePath()));
}

TEST_F(SecretStoreTest, AWriteWaitingForItsEntryResumesOnceWhenOtherWritesEndTogether)
{
    // Writes of two entries end in the same turn of the event loop while a
    // second write of the first entry waits for it: the waiting write must go
    // on exactly once, after the first, and never be woken a second time.
    auto backend = std::make_unique<FakeKeyring>();
    FakeKeyring *gated = backend.get();
    // From here writes stop inside the keyring until releaseAll(), which lets the test choose when
    // they end.
    gated->hold();
    m_store->setBackend(std::move(backend));
    bool firstA = false, firstB = false, secondA = false;
    // Sets its flag when the save ends, so the test can watch three saves at once without blocking
    // on one. The task is moved into the coroutine, but the flag is a reference, so the flags are
    // declared before the tasks.
    auto track = [](QCoro::Task<bool> task, bool &done) -> QCoro::Task<void> {
        co_await std::move(task);
        done = true;
    };
    auto t1 = track(m_store->saveString(*m_prefs, u"a"_qs, u"1"_qs), firstA);
    auto t2 = track(m_store->saveString(*m_prefs, u"b"_qs, u"1"_qs), firstB);
    auto t3 = track(m_store->saveString(*m_prefs, u"a"_qs, u"2"_qs), secondA);
    // Two and not three: a=1 and b=1 have reached the keyring, while a=2 is still queued in the
    // store behind a=1.
    ASSERT_TRUE(QTest::qWaitFor([&] { return gated->waiting() == 2; }, 5000));
    gated->releaseAll();
    // Both first writes end together, and then a=2 arrives at the keyring, which holds it again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return firstA && firstB && gated->waiting() == 1; }, 5000));
    QTest::qWait(50); // any late wake-up of the waiting write would land here
    EXPECT_EQ(gated->waiting(), 1);
    EXPECT_FALSE(secondA);
    gated->releaseAll();
    ASSERT_TRUE(QTest::qWaitFor([&] { return secondA; }, 5000));
    // Exactly three writes, with a=2 last. A second wake-up would add a fourth, and a missing wait
    // could put a=2 before a=1.
    EXPECT_EQ(gated->written, (QStringList{u"a=\"1\""_qs, u"b=\"1\""_qs, u"a=\"2\""_qs}));
}

// Walks one store through unknown, answering, refusing and back. The signal count grows by one per
// change of state, so repeated saves during the same outage must not raise it.
TEST_F(SecretStoreTest, AvailabilityLeavesNotAnsweringOnlyWithAReadAndSaysWhetherAStringWasKept)
{
    QSignalSpy changes(m_store.get(), &SecretStore::availabilityChanged);
    EXPECT_TRUE(m_store->isAvailable()) << "assumed until the store says otherwise";
    EXPECT_EQ(m_store->availability(), SecretStore::Availability::unknown);
    EXPECT_TRUE(TestUtil::await(m_store->probeAvailability()));
    EXPECT_TRUE(m_store->isAnswering());
    EXPECT_EQ(changes.count(), 1);

    // No keyring: the probe says so before any key is typed, and a save reports that it was not kept.
    m_backend->setAvailable(false);
    EXPECT_FALSE(TestUtil::await(m_store->probeAvailability()));
    EXPECT_FALSE(m_store->isAvailable());
    EXPECT_EQ(changes.count(), 2);
    EXPECT_FALSE(TestUtil::await(m_store->saveString(*m_prefs, "pin", QStringLiteral("v1"))));
    // The store must not take the repeated value for an unchanged one and report it as kept,
    // because the first attempt never reached the backend.
    EXPECT_FALSE(TestUtil::await(m_store->saveString(*m_prefs, "pin", QStringLiteral("v1"))))
        << "the same value again is still not kept";
    EXPECT_FALSE(QFile::exists(m_prefs->filePath())) << "nothing in clear instead";

    // A value given up on is never written by a later retry.
    m_store->discardUnwritten("pin");
    EXPECT_FALSE(m_store->hasHeldWrites());
    m_backend->setAvailable(true);
    TestUtil::await(m_store->retryDegraded());
    EXPECT_TRUE(m_store->isAnswering());
    // The third change is the return to answering; the two refused saves in between added none.
    EXPECT_EQ(changes.count(), 3);
    EXPECT_FALSE(m_backend->entries().contains("pin"));

    EXPECT_TRUE(TestUtil::await(m_store->saveString(*m_prefs, "pin", QStringLiteral("v2"))));
    // Removing a value reports true as well, since the backend carried out the request.
    EXPECT_TRUE(TestUtil::await(m_store->saveString(*m_prefs, "pin", std::nullopt)));
    EXPECT_FALSE(m_backend->entries().contains("pin"));

    // A refused write stops the answers; a text saved then asks the store
    // again at once, and a read that succeeds is what lets it write.
    m_backend->setAvailable(false);
    EXPECT_FALSE(TestUtil::await(m_store->saveString(*m_prefs, "pin", QStringLiteral("v3"))));
    EXPECT_EQ(m_store->availability(), SecretStore::Availability::notAnswering);
    m_backend->setAvailable(true);
    // No probe or retry comes between the two saves: this one has to ask the store itself, find it
    // answering and then write "v4".
    EXPECT_TRUE(TestUtil::await(m_store->saveString(*m_prefs, "pin", QStringLiteral("v4"))));
    EXPECT_TRUE(m_store->isAnswering());
    EXPECT_EQ(m_backend->entries().value("pin"), "\"v4\"");

    // A read that the store refuses is told apart from an absent text.
    m_backend->setAvailable(false);
    // readString() returns two facts: answered says whether the store replied, and value whether
    // it had a text. A caller that looked at value alone would take a locked store for an empty
    // one.
    EXPECT_FALSE(TestUtil::await(m_store->readString(*m_prefs, "other")).answered);
    m_backend->setAvailable(true);
    const SecretStore::StringRead absent = TestUtil::await(m_store->readString(*m_prefs, "other"));
    EXPECT_TRUE(absent.answered);
    EXPECT_FALSE(absent.value.has_value());
}
