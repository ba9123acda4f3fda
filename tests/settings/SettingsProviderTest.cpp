/*
 * Drives a SettingsProvider on top of fake services and checks the resulting settings, the saved
 * documents and the order of the calls it makes. The fixture's make() wires a provider to the
 * fake, and service calls and change notifications land in one shared log, fake.calls, so
 * positions in that log prove ordering. Setters return before their write has happened, so a test
 * must run settle() or await a task before it looks at fake.saves. SettingsProviderTestPeer puts
 * the provider into a state directly, without going through the setters under test. The relay
 * token test at the end is different: it also changes process-wide client singletons, and has to
 * restore them.
 */
#include "services/cloudapi/CloudApiService.h"
#include "services/ollama/OllamaService.h"
#include "support/FakeSettingsServices.h"

#include "models/ParamPresetResolver.h"
#include "support/SettingsProviderTestPeer.h"
#include "support/TestUtil.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace
{

// Member order matters: provider is declared after fake, so it is destroyed first and the fake it
// calls into is still alive at that point.
struct ProviderFixture : ::testing::Test {
    FakeSettingsServices fake;
    std::unique_ptr<SettingsProvider> provider;
    QStringList notifications;

    // Replaces any provider the fixture already holds, so a reference from an earlier make() must
    // not be used after a second one.
    SettingsProvider &make()
    {
        provider = std::make_unique<SettingsProvider>(fake.make());
        // The short delay, in milliseconds, keeps the tests quick while still leaving a gap in
        // which several changes can gather into one write.
        provider->setSaveDelay(5);
        // Notifications go into the same log as the service calls, which lets a test compare the
        // position of "notify" with that of any service call.
        QObject::connect(provider.get(), &SettingsProvider::changed, [this] { fake.calls.append(u"notify"_s); });
        return *provider;
    }
    // Forces out a write that is still waiting and blocks until it is done. Without it, checks on
    // fake.saves would race against the save delay.
    void settle() { TestUtil::await(provider->flushPendingSave()); }
    int count(const QString &call) const { return int(fake.calls.count(call)); }
};

// Creation and update time get the same value, so a merge that compares ages depends on this one
// argument. The text must be valid ISO 8601, since the parse result is dereferenced unchecked.
SystemPrompt persona(const QString &id, const QString &content = QString(),
                     const char *updated = "2024-01-01T00:00:00.000")
{
    const Timestamp t = *Timestamp::fromIso8601(QString::fromLatin1(updated));
    SystemPrompt p;
    p.id = id;
    p.name = u"Name "_s + id;
    p.content = content;
    p.createdAt = t;
    p.updatedAt = t;
    return p;
}

CloudApiProvider cloudProvider(const QString &id, CloudApiType type, bool enabled = true)
{
    CloudApiProvider p;
    p.id = id;
    p.name = id;
    p.type = type;
    p.isEnabled = enabled;
    return p;
}

} // namespace

TEST_F(ProviderFixture, StartupLoadRunsItsStepsInOrderAndNotifiesOnceAtTheEnd)
{
    auto &p = make();
    TestUtil::await(p.loadSettings());
    // The whole log is compared, not just relative positions, so an added, repeated or dropped
    // step fails here. There is no "save" in the list: loading default settings writes nothing.
    // The single "notify" comes before the model list is fetched, so listeners hear of the loaded
    // settings without waiting for that fetch.
    const QStringList expected{u"loadSettings"_s,
                               u"reconcileContextWindowWithLoad"_s,
                               u"setWhisperModelId"_s,
                               u"reconcileOnDeviceEngineSelection"_s,
                               u"resumeInterruptedDownloads"_s,
                               u"loadReasoningSupport"_s,
                               u"ensureBuiltinPersonas"_s,
                               u"syncRemoteAuthToken"_s,
                               u"hasUsedAppForDays"_s,
                               u"updateWidgetPersonas"_s,
                               u"loadCloudProviders"_s,
                               u"restoreLocalProviderUrls"_s,
                               u"loadServerProfiles"_s,
                               u"notify"_s,
                               u"loadModelsAfterStartup"_s};
    EXPECT_EQ(fake.calls, expected);
    EXPECT_FALSE(p.connectionError().has_value());
}

TEST_F(ProviderFixture, StartupResumesRemoteAccessAndStartsUsbBridge)
{
    AppSettings s;
    s.remoteServerUrl = u"https://relay/x"_s;
    s.remoteAuthToken = u"t"_s;
    s.remoteAutoReconnect = true;
    s.usbModeEnabled = true;
    fake.stored = s;
    auto &p = make();
    TestUtil::await(p.loadSettings());
    // indexOf gives -1 for a call that was never logged, so a missing later step makes the "less
    // than" check fail instead of passing unnoticed.
    const auto at = [&](const char *name) { return fake.calls.indexOf(QString::fromLatin1(name)); };
    EXPECT_LT(at("syncRemoteAuthToken"), at("resumeRemoteAccess"));
    EXPECT_LT(at("resumeRemoteAccess"), at("startUsbBridge"));
    EXPECT_LT(at("startUsbBridge"), at("listenToUsbConnection"));
    // Starting the USB bridge moves the server URL from its stored value to the local end of the
    // bridge.
    EXPECT_EQ(p.settings().serverUrl, u"http://127.0.0.1:2347"_s);
}

TEST_F(ProviderFixture, UsbBridgeFailureTurnsUsbOffAndRestoresTheLocalUrl)
{
    AppSettings s;
    s.usbModeEnabled = true;
    // The state a USB session leaves behind: the active URL is the bridge's, and the user's own
    // address is parked in savedLocalServerUrl.
    s.serverUrl = u"http://127.0.0.1:2347"_s;
    s.savedLocalServerUrl = u"http://192.168.1.5:1234"_s;
    fake.stored = s;
    fake.usbFails = true;
    auto &p = make();
    TestUtil::await(p.loadSettings());
    EXPECT_FALSE(p.settings().usbModeEnabled);
    EXPECT_EQ(p.settings().serverUrl, u"http://192.168.1.5:1234"_s);
    // Guards the last() call below, which must not be made on an empty list.
    ASSERT_FALSE(fake.saves.isEmpty());
    EXPECT_FALSE(fake.saves.last().usbModeEnabled);
    // The save is awaited before the load goes on.
    EXPECT_LT(fake.calls.indexOf(u"save"_s), fake.calls.indexOf(u"hasUsedAppForDays"_s));
}

// One row of the startup table: the stored settings to load, and what the end of the load should
// report and start.
struct KindCase {
    const char *kind;
    bool remote;
    const char *serverUrl;
    bool withProvider;
    const char *expectedError; // nullptr: none
    bool loadsModels;
};

class StartupGuidance : public ProviderFixture, public ::testing::WithParamInterface<KindCase>
{
};

TEST_P(StartupGuidance, EndOfLoadReportsWhatIsMissing)
{
    const auto c = GetParam();
    AppSettings s;
    s.activeProviderKind = QString::fromLatin1(c.kind);
    s.serverUrl = QString::fromLatin1(c.serverUrl);
    s.isRemoteActive = c.remote;
    // The remote URL is set only together with the remote switch, so a remote row can have an
    // empty serverUrl and still name a server.
    if (c.remote) s.remoteServerUrl = u"https://relay.example/r"_s;
    fake.stored = s;
    if (c.withProvider) fake.providers = {cloudProvider(u"p1"_s, CloudApiType::openai)};
    auto &p = make();
    // An old error is planted first. That way a cleared error can be told from one that was never
    // set, and a new message from a leftover.
    SettingsProviderTestPeer::connectionError(p) = u"old"_s;
    TestUtil::await(p.loadSettings());
    // For a row without an expected error, the text is checked only for on-device kinds, where the
    // planted "old" must be gone. The other kinds go on to load models, and for them loadsModels
    // is the check.
    if (c.expectedError) {
        EXPECT_EQ(p.connectionError(), QString::fromLatin1(c.expectedError));
    } else if (QString::fromLatin1(c.kind).startsWith(u"onDevice")) {
        EXPECT_FALSE(p.connectionError().has_value());
    }
    EXPECT_EQ(fake.calls.contains(u"loadModelsAfterStartup"_s), c.loadsModels);
}

// The rows come in contrasting groups. Cloud without a provider reports an error and loads no
// models, while with one it loads them. With lmStudio and an empty serverUrl, the error appears
// only when remote access is off. On-device needs neither a server nor a provider, and loads no
// model list.
INSTANTIATE_TEST_SUITE_P(Table, StartupGuidance,
                         ::testing::Values(KindCase{"onDeviceMlx", false, "", false, nullptr, false},
                                           KindCase{"cloud", false, "", false, "No cloud provider configured", false},
                                           KindCase{"cloud", false, "", true, nullptr, true},
                                           KindCase{"lmStudio", false, "", false, "No server URL configured", false},
                                           KindCase{"lmStudio", true, "", false, nullptr, true},
                                           KindCase{"lmStudio", false, "http://x:1234", false, nullptr, true}));

TEST_F(ProviderFixture, UnreadableDocumentIsKeptBeforeTheFirstSave)
{
    fake.unreadableText = uR"({"maxTokens":"2048","savedSystemPrompts":[]})"_s;
    auto &p = make();
    TestUtil::await(p.loadSettings());
    // A document that cannot be read yields plain defaults instead of a failed load.
    EXPECT_EQ(p.settings(), AppSettings{});
    EXPECT_TRUE(fake.preferences.isEmpty()); // nothing saved yet, nothing to keep yet

    p.updateHideAvatars(false);
    settle();
    ASSERT_EQ(fake.preferences.size(), 1);
    EXPECT_TRUE(fake.preferences[0].first.startsWith(u"app_settings_unreadable_"_s));
    EXPECT_NE(fake.preferences[0].first, u"app_settings"_s);
    EXPECT_EQ(fake.preferences[0].second, *fake.unreadableText);
    // The order is the point of the test: the raw text has to be kept before a save can replace it
    // with the defaults plus the new change.
    EXPECT_LT(fake.calls.indexOf(u"writePreference"_s), fake.calls.indexOf(u"save"_s));

    p.updateHideAvatars(true); // kept once, not again
    settle();
    EXPECT_EQ(fake.preferences.size(), 1);
}

TEST_F(ProviderFixture, ALoadWritesAChangeStillWaitingForItsSaveFirst)
{
    auto &p = make();
    TestUtil::await(p.loadSettings());
    p.setSaveDelay(60'000); // the change would wait a minute for its write
    p.updateChatIconSize(18);
    // Clears the log of the first load, so that the positions compared below belong to the second
    // load alone.
    fake.calls.clear();
    TestUtil::await(p.loadSettings());
    ASSERT_FALSE(fake.saves.isEmpty());
    EXPECT_DOUBLE_EQ(fake.saves.last().chatIconSize, 18);
    // Were the load to read first, it would bring back the stored state from before the icon size
    // changed.
    EXPECT_LT(fake.calls.indexOf(u"save"_s), fake.calls.indexOf(u"loadSettings"_s));
}

TEST_F(ProviderFixture, RapidSetterCallsCoalesceIntoFewWritesAndTheLastStateWins)
{
    auto &p = make();
    QSignalSpy spy(&p, &SettingsProvider::changed);
    // The values run from 10.0 to 19.9, inside the allowed 10 to 24, so no call is clamped and the
    // last one can be recognised in the saved document.
    for (int i = 0; i < 100; ++i)
        p.updateChatFontSize(10.0 + i * 0.1);
    EXPECT_EQ(spy.count(), 100); // every change is announced at once
    settle();
    // Notifications and writes are counted apart: one hundred announcements, yet a single write
    // that carries the final state.
    EXPECT_EQ(p.savesIssued(), 1);
    ASSERT_EQ(fake.saves.size(), 1);
    EXPECT_DOUBLE_EQ(fake.saves.last().chatFontSize, 10.0 + 99 * 0.1);
}

TEST_F(ProviderFixture, ChangesDuringASlowWriteAreWrittenAfterIt)
{
    // This slows the write itself, unlike setSaveDelay(), which sets how long a change waits
    // before its write starts.
    fake.saveDelayMs = 20;
    auto &p = make();
    p.updateChatIconSize(12);
    // The fake logs the call when the write begins, so the next two changes arrive while 12 is
    // still being written.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fake.calls.count(u"save"_s) == 1; }, 5000)); // first write under way
    p.updateChatIconSize(13);
    p.updateChatIconSize(14);
    settle();
    // Two writes, not three: 12 goes out first, then 13 and 14 share the follow-up, which holds
    // 14.
    ASSERT_EQ(fake.saves.size(), 2);
    EXPECT_DOUBLE_EQ(fake.saves.last().chatIconSize, 14);
}

TEST_F(ProviderFixture, UpdateSettingsWaitsForItsSaveAndClearsErrorForOnDevice)
{
    fake.saveDelayMs = 10;
    auto &p = make();
    SettingsProviderTestPeer::connectionError(p) = u"unreachable"_s;
    AppSettings next = p.settings();
    next.activeProviderKind = u"appleIntelligence"_s;
    // There is no settle() here on purpose. Awaiting the update must itself cover the 10 ms write,
    // or the size check below fails.
    TestUtil::await(p.updateSettings(next));
    ASSERT_EQ(fake.saves.size(), 1);
    EXPECT_EQ(fake.saves.last().activeProviderKind, u"appleIntelligence"_s);
    EXPECT_FALSE(p.connectionError().has_value());

    SettingsProviderTestPeer::connectionError(p) = u"unreachable"_s;
    // Only the switch to an on-device kind drops the error. For a cloud provider the old message
    // may still apply, so it stays.
    next.activeProviderKind = u"cloud"_s;
    TestUtil::await(p.updateSettings(next));
    EXPECT_EQ(p.connectionError(), u"unreachable"_s);
}

TEST_F(ProviderFixture, UpdateSettingsSwapsTheRememberedModelBetweenSlots)
{
    auto &p = make();
    SettingsProviderTestPeer::record(p).selectedModel = u"local-model"_s;
    AppSettings next = p.settings();
    next.serverUrl = u"http://other:1234"_s;
    // next still carries "local-model", copied from the current settings. The model remembered for
    // the new URL takes precedence over it.
    next.selectedModelByServer.insert(u"local:http://other:1234"_s, u"other-model"_s);
    TestUtil::await(p.updateSettings(next));
    EXPECT_EQ(p.settings().selectedModel, u"other-model"_s);
    EXPECT_EQ(p.settings().selectedModelByServer.value(u"local:http://localhost:1234"_s), u"local-model"_s);

    // Without a remembered model the passed-in one stays when it differs.
    next = p.settings();
    next.serverUrl = u"http://third:1234"_s;
    // No entry exists for the third server. "picked" differs from the current "other-model", so it
    // counts as a deliberate choice and is kept.
    next.selectedModel = u"picked"_s;
    TestUtil::await(p.updateSettings(next));
    EXPECT_EQ(p.settings().selectedModel, u"picked"_s);
}

TEST_F(ProviderFixture, SettersClampTrimAndIgnoreAsTheySay)
{
    auto &p = make();
    // Sizes outside the range are moved to the nearest limit, not rejected: 30 becomes 24 and 8
    // becomes 10.
    p.updateChatFontSize(30);
    EXPECT_DOUBLE_EQ(p.settings().chatFontSize, 24);
    p.updateChatFontSize(8);
    EXPECT_DOUBLE_EQ(p.settings().chatFontSize, 10);
    p.updateChatBackgroundOverlayOpacity(-5);
    EXPECT_DOUBLE_EQ(p.settings().chatBackgroundOverlayOpacity, 0);
    p.updateChatBackgroundOverlayOpacity(150);
    EXPECT_DOUBLE_EQ(p.settings().chatBackgroundOverlayOpacity, 100);
    p.updateChatIconSize(9.5);
    EXPECT_DOUBLE_EQ(p.settings().chatIconSize, 10);
    p.updateChatIconSize(17);
    EXPECT_DOUBLE_EQ(p.settings().chatIconSize, 17);
    p.updateVoiceGrokVoiceId(u" eve "_s);
    EXPECT_EQ(p.settings().voiceGrokVoiceId, u"eve"_s);
    // Trimming comes before the emptiness test, so a value made only of spaces clears the setting
    // instead of storing an empty string.
    p.updateVoiceGrokVoiceId(u" "_s);
    EXPECT_FALSE(p.settings().voiceGrokVoiceId.has_value());
    // Set as given, never trimmed or cleared: an empty level is a level.
    p.updateAiExperienceLevel(QString());
    EXPECT_EQ(p.settings().aiExperienceLevel, QString());
    p.updatePreferredUserName(u"   "_s);
    EXPECT_FALSE(p.settings().preferredUserName.has_value());
    p.updatePreferredUserName(u"  Ann "_s);
    EXPECT_EQ(p.settings().preferredUserName, u"Ann"_s);
    p.updateVoiceGrokApiKey(u"  "_s);
    EXPECT_FALSE(p.settings().voiceGrokApiKey.has_value());
    p.updateVoiceElevenLabsApiKey(u" k "_s);
    EXPECT_EQ(p.settings().voiceElevenLabsApiKey, u"k"_s);
    p.updateVoiceElevenLabsApiKey(std::nullopt);
    EXPECT_FALSE(p.settings().voiceElevenLabsApiKey.has_value());
    // The advanced switch has its effect through the experience level: turning it off stores
    // "beginner" over the empty level set above.
    p.setAdvancedSettings(false);
    EXPECT_EQ(p.settings().aiExperienceLevel, u"beginner"_s);
    EXPECT_FALSE(p.isAdvancedSettings());
    p.updateUserAvatar(u"avatars/me.png"_s);
    p.updateUserAvatar(std::nullopt);
    EXPECT_FALSE(p.settings().userAvatarPath.has_value());
}

TEST_F(ProviderFixture, SettersThatChangeNothingStayQuiet)
{
    auto &p = make();
    QSignalSpy spy(&p, &SettingsProvider::changed);
    // An unknown mode is ignored without a notification, and the current "both" remains.
    p.updateExpressionSpriteMode(u"huge"_s);
    p.clearConnectionError();
    p.markFullWidthAssistantNudgeShown(); // saves, never notifies
    // Of all the calls in this block only this one notifies. The repeat finds the panel already
    // collapsed, which gives the count of 1.
    p.setSpritePanelCollapsed(true);
    p.setSpritePanelCollapsed(true);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(p.settings().expressionSpriteMode, u"both"_s);
    EXPECT_TRUE(p.settings().fullWidthAssistantNudgeShown);
    settle();
    // Read after settle(), so writes still waiting from the calls above are already counted and
    // any increase must come from the repeated mark.
    const int writes = p.savesIssued();
    p.markFullWidthAssistantNudgeShown();
    settle();
    EXPECT_EQ(p.savesIssued(), writes);
}

TEST_F(ProviderFixture, WhisperModelChangeNotifiesBeforeTheEnginesReset)
{
    auto &p = make();
    QStringList order;
    auto services = fake.make();
    services.speech.resetWhisperEngine = [&]() -> QCoro::Task<void> {
        order.append(u"reset"_s);
        // This keyword is what makes the lambda a coroutine; without it the body would have no
        // task to return.
        co_return;
    };
    // With no co_ keyword this is an ordinary function, so its exception is thrown at the call
    // itself and not through an awaited task. The update has to cope with that too.
    services.speech.disposeWhisperFileWorker = [&]() -> QCoro::Task<void> {
        order.append(u"dispose"_s);
        throw std::runtime_error("worker gone");
    };
    provider = std::make_unique<SettingsProvider>(services);
    QObject::connect(provider.get(), &SettingsProvider::changed, [&] { order.append(u"notify"_s); });
    TestUtil::await(provider->updateWhisperModelId(u"tiny"_s)); // unchanged: nothing at all
    EXPECT_TRUE(order.isEmpty());
    TestUtil::await(provider->updateWhisperModelId(u"base"_s));
    // Listeners learn of the new model before either engine step runs, and the reset comes before
    // the dispose, whose failure therefore cannot prevent it.
    EXPECT_EQ(order, (QStringList{u"notify"_s, u"reset"_s, u"dispose"_s}));
    (void)p;
}

// ---- Personas ----

TEST_F(ProviderFixture, DuplicateSelectAndDeletePersonas)
{
    auto &p = make();
    SettingsProviderTestPeer::record(p).savedSystemPrompts =
        QList<SystemPrompt>{persona(u"builtin_persona_default"_s, u"d"_s), persona(u"a"_s, u"A text"_s)};
    // The copy goes to the end of the list with a fresh "sp_" id and its own creation time, while
    // name and content derive from the source.
    p.duplicateSystemPrompt(u"a"_s);
    auto list = *p.settings().savedSystemPrompts;
    ASSERT_EQ(list.size(), 3);
    EXPECT_TRUE(list[2].id.startsWith(u"sp_"_s));
    EXPECT_EQ(list[2].name, u"Name a (Copy)"_s);
    EXPECT_EQ(list[2].content, u"A text"_s);
    EXPECT_GT(list[2].createdAt, list[1].createdAt);
    p.duplicateSystemPrompt(u"missing"_s);
    EXPECT_EQ(p.settings().savedSystemPrompts->size(), 3);

    p.selectSystemPrompt(u"a"_s);
    EXPECT_EQ(p.settings().systemPrompt, u"A text"_s);
    // Selecting nothing means falling back to the built-in default persona, so an id is still
    // stored.
    p.selectSystemPrompt(std::nullopt);
    EXPECT_EQ(p.settings().selectedSystemPromptId, u"builtin_persona_default"_s);

    // Editing the prompt writes through to the selected persona in the list, here the default one
    // at index 0.
    p.updateSystemPrompt(u"edited"_s);
    EXPECT_EQ(p.settings().savedSystemPrompts->at(0).content, u"edited"_s);

    p.selectSystemPrompt(u"a"_s);
    // Marks the persona as synced, so the deletion must also drop its id from the sync list, stamp
    // the time of that change and remember the deletion.
    SettingsProviderTestPeer::record(p).homeSyncPersonaIds = {u"a"_s};
    p.deleteSystemPrompt(u"a"_s);
    EXPECT_EQ(p.settings().selectedSystemPromptId, u"builtin_persona_default"_s);
    // The prompt text is emptied by the deletion; it does not take over the "edited" content of
    // the default persona.
    EXPECT_EQ(p.settings().systemPrompt, QString());
    EXPECT_TRUE(p.settings().homeSyncPersonaIds.isEmpty());
    EXPECT_TRUE(p.settings().homeSyncPersonasUpdatedAt.has_value());
    EXPECT_EQ(count(u"rememberDeletedPersona"_s), 1);

    const int before = int(p.settings().savedSystemPrompts->size());
    // The built-in persona cannot be deleted; the request leaves the list as it was.
    p.deleteSystemPrompt(u"builtin_persona_default"_s);
    EXPECT_EQ(p.settings().savedSystemPrompts->size(), before);
}

TEST_F(ProviderFixture, HomeSyncMergeKeepsNewerCopiesAndReportsChanges)
{
    auto &p = make();
    // The update times decide the merge. The local "a" is from February, so the January copy loses
    // and the March copy below wins, while "b" is identical on both sides.
    SettingsProviderTestPeer::record(p).savedSystemPrompts =
        QList<SystemPrompt>{persona(u"a"_s, u"mine"_s, "2024-02-01T00:00:00.000"), persona(u"b"_s, u"b"_s)};
    SettingsProviderTestPeer::record(p).homeSyncPersonaIds = {u"a"_s, u"b"_s};
    QSignalSpy spy(&p, &SettingsProvider::changed);

    // Older or identical copies, same flag and ids in another order: nothing happens.
    bool changed = TestUtil::await(p.applyHomeSyncPersonas(
        false, {persona(u"a"_s, u"theirs"_s, "2024-01-01T00:00:00.000"), persona(u"b"_s, u"b"_s)}, {u"b"_s, u"a"_s}));
    EXPECT_FALSE(changed);
    EXPECT_EQ(spy.count(), 0);

    changed = TestUtil::await(p.applyHomeSyncPersonas(
        false, {persona(u"a"_s, u"newer"_s, "2024-03-01T00:00:00.000"), persona(u"c"_s, u"new"_s)}, {u"a"_s, u"b"_s}));
    EXPECT_TRUE(changed);
    EXPECT_EQ(spy.count(), 1);
    const auto list = *p.settings().savedSystemPrompts;
    ASSERT_EQ(list.size(), 3);
    // The newer copy replaces "a" in its place at index 0. The unknown "c" is appended after "b",
    // and "b" survives although the incoming list lacks it.
    EXPECT_EQ(list[0].content, u"newer"_s);
    EXPECT_EQ(list[2].id, u"c"_s);
    ASSERT_FALSE(fake.saves.isEmpty()); // awaited
    EXPECT_EQ(fake.saves.last().savedSystemPrompts->size(), 3);

    // The result tells whether the sync list changed: false for an id that was not in it, true
    // once "b" is taken out.
    EXPECT_FALSE(TestUtil::await(p.removeHomeSyncPersonas({u"builtin_persona_default"_s})));
    EXPECT_TRUE(TestUtil::await(p.removeHomeSyncPersonas({u"b"_s})));
    EXPECT_EQ(p.settings().homeSyncPersonaIds, QStringList{u"a"_s});
}

TEST_F(ProviderFixture, PersonaSyncIsScheduledOnlyWhenBothSwitchesAreOn)
{
    auto &p = make();
    p.addSystemPrompt(persona(u"x"_s));
    EXPECT_EQ(count(u"scheduleHomeSync"_s), 0);
    TestUtil::await(p.setHomeSyncEnabled(true));
    // Turning sync on also records that the user has been asked about it.
    EXPECT_TRUE(p.settings().homeSyncPrompted);
    TestUtil::await(p.setHomeSyncPersonasEnabled(false));
    // Neither enabling home sync nor switching personas off schedules anything. The first run
    // comes from switching personas on, and each added persona after that asks for another.
    EXPECT_EQ(count(u"scheduleHomeSync"_s), 0);
    TestUtil::await(p.setHomeSyncPersonasEnabled(true));
    EXPECT_EQ(count(u"scheduleHomeSync"_s), 1);
    p.addSystemPrompt(persona(u"y"_s));
    EXPECT_EQ(count(u"scheduleHomeSync"_s), 2);
}

// ---- Tools and MCP ----

TEST_F(ProviderFixture, McpSwitches)
{
    auto &p = make();
    p.updateMcpServers({{u"A"_s, u"a"_s, {}, {}}, {u"B"_s, u"b"_s, {}, {}}, {u"C"_s, u"c"_s, {}, {}}});
    // No value for the active labels means that every server is active. Switching B off from there
    // spells out the rest, A and C. Switching it on again completes the set, which is stored as no
    // value once more.
    p.toggleMcpServer(u"B"_s);
    EXPECT_EQ(p.settings().activeMcpServerLabels, (QStringList{u"A"_s, u"C"_s}));
    p.toggleMcpServer(u"B"_s);
    EXPECT_FALSE(p.settings().activeMcpServerLabels.has_value());

    p.updateMcpServers({});
    // With no servers configured there is no full set to subtract from, so the toggled label is
    // simply listed as active.
    p.toggleMcpServer(u"X"_s);
    EXPECT_EQ(p.settings().activeMcpServerLabels, QStringList{u"X"_s});

    QSignalSpy spy(&p, &SettingsProvider::changed);
    p.addIntegratedMcp(u"m1"_s);
    p.addIntegratedMcp(u"m1"_s);
    p.addIntegratedMcp(u"m2"_s);
    EXPECT_EQ(spy.count(), 2);
    // Both renames are refused without a notification: "m2" is already taken, and "zz" does not
    // exist.
    p.renameIntegratedMcp(u"m1"_s, u"m2"_s);
    p.renameIntegratedMcp(u"zz"_s, u"m3"_s);
    EXPECT_EQ(spy.count(), 2);
    p.toggleIntegratedMcp(u"m1"_s);
    EXPECT_FALSE(p.settings().integratedMcps->at(0).enabled);
    // Renaming keeps the entry's position and its switched-off state.
    p.renameIntegratedMcp(u"m1"_s, u"m9"_s);
    EXPECT_EQ(p.settings().integratedMcps->at(0).name, u"m9"_s);
    EXPECT_FALSE(p.settings().integratedMcps->at(0).enabled);

    p.updateEnableCodeSandbox(true);
    EXPECT_TRUE(p.settings().enableToolUse);
    // The link works one way: the sandbox turns tool use on, but switching the sandbox off leaves
    // tool use enabled.
    p.updateEnableCodeSandbox(false);
    EXPECT_TRUE(p.settings().enableToolUse);
    p.updateSearXngUrl(QString());
    EXPECT_FALSE(p.settings().searxngUrl.has_value());
}

// ---- Presets ----

TEST_F(ProviderFixture, PresetsAndThePreferLoadedList)
{
    auto &p = make();
    p.preferLoadedParamsForChat(u"m1"_s);
    p.preferLoadedParamsForChat(u"m1"_s);
    EXPECT_EQ(p.settings().modelsPreferLoadedParams, QStringList{u"m1"_s});

    // Starting from the current settings means that each field changed below is the only
    // difference the provider can react to.
    ParamPreset preset = ParamPresetResolver::fromSettings(p.settings());
    preset.temperature = 0.2; // sampling only: list stays
    p.upsertModelParamPreset(u"lmStudio::m1"_s, preset);
    EXPECT_EQ(p.settings().modelsPreferLoadedParams, QStringList{u"m1"_s});
    preset.contextWindow = 8192; // load-relevant: list emptied
    p.upsertModelParamPreset(u"lmStudio::m1"_s, preset);
    EXPECT_TRUE(p.settings().modelsPreferLoadedParams.isEmpty());
    EXPECT_EQ(p.settings().modelParamPresets.value(u"lmStudio::m1"_s).contextWindow, 8192);

    QSignalSpy spy(&p, &SettingsProvider::changed);
    p.clearModelParamPreset(u"nope"_s);
    // An empty key is ignored, just like clearing a preset that does not exist.
    p.upsertModelParamPreset(QString(), preset);
    EXPECT_EQ(spy.count(), 0);
    p.clearModelParamPreset(u"lmStudio::m1"_s);
    EXPECT_TRUE(p.settings().modelParamPresets.isEmpty());

    ParamPreset global;
    // With no load length given, the context window stands in for it, so 16384 ends up in
    // loadContextLength.
    global.loadContextLength = std::nullopt;
    global.contextWindow = 16384;
    p.applyGlobalParamPreset(global);
    EXPECT_EQ(p.settings().loadContextLength, 16384);

    SettingsProviderTestPeer::record(p).selectedModel = u"gpt-4o"_s;
    SettingsProviderTestPeer::record(p).activeProviderKind = u"cloud"_s;
    fake.providers = {cloudProvider(u"p1"_s, CloudApiType::openai)};
    // Cloud keys carry the provider id between kind and model, so the same model name at two
    // providers gets separate presets. Local keys such as "lmStudio::m1" have no such part.
    EXPECT_EQ(p.currentModelParamKey(), u"cloud::p1::gpt-4o"_s);
}

// ---- Cloud resolution ----

TEST(CloudResolution, PrefersTheActiveProviderOfTheRightKind)
{
    const CloudApiProvider ollama1 = cloudProvider(u"o1"_s, CloudApiType::ollama);
    const CloudApiProvider ollama2 = cloudProvider(u"o2"_s, CloudApiType::ollama);
    const CloudApiProvider openai = cloudProvider(u"p"_s, CloudApiType::openai);
    // Disabled on purpose, to show that resolution still returns it when it is the only provider
    // that fits.
    const CloudApiProvider mistral = cloudProvider(u"m"_s, CloudApiType::mistral, false);
    const QList<CloudApiProvider> all{ollama1, ollama2, openai};

    EXPECT_EQ(CloudProfiles::resolveFor(u"ollama"_s, all, u"o2"_s)->id, u"o2"_s);
    // The active id belongs to a provider of the wrong kind, so the first fitting one in list
    // order is taken instead.
    EXPECT_EQ(CloudProfiles::resolveFor(u"ollama"_s, all, u"p"_s)->id, u"o1"_s);
    // Ollama entries do not count as "cloud", even when active, so the choice falls on "m".
    EXPECT_EQ(CloudProfiles::resolveFor(u"cloud"_s, {ollama1, mistral}, u"o1"_s)->id, u"m"_s);
    EXPECT_FALSE(CloudProfiles::resolveFor(u"cloud"_s, {ollama1, ollama2}, {}).has_value());
    EXPECT_FALSE(CloudProfiles::resolveFor(u"lmStudio"_s, all, {}).has_value());
    EXPECT_EQ(CloudProfiles::resolveForKind(u"cloud"_s, all)->id, u"p"_s);
}

TEST_F(ProviderFixture, GuidanceFlags)
{
    auto &p = make();
    SettingsProviderTestPeer::record(p).activeProviderKind = u"parvelDesktop"_s;
    SettingsProviderTestPeer::connectionError(p) = u"down"_s;
    EXPECT_TRUE(p.needsConnectionHelp());
    EXPECT_FALSE(p.needsGetStartedGuidance());
    // The connection error is still set; only the kind changes, and with it the kind of guidance
    // offered.
    SettingsProviderTestPeer::record(p).activeProviderKind = u"lmStudio"_s;
    EXPECT_TRUE(p.needsGetStartedGuidance());
    // One ready local model is enough to end the guidance, even with the error still in place.
    fake.readyLocalModels = 1;
    EXPECT_FALSE(p.needsGetStartedGuidance());
    SettingsProviderTestPeer::record(p).serverUrl.clear();
    EXPECT_TRUE(p.needsSetup());
    // An active remote with a URL makes up for the empty local server URL.
    SettingsProviderTestPeer::record(p).isRemoteActive = true;
    SettingsProviderTestPeer::record(p).remoteServerUrl = u"https://relay/x"_s;
    EXPECT_FALSE(p.needsSetup());
}

TEST_F(ProviderFixture, QmlSeesSettingsWithoutSecrets)
{
    auto &p = make();
    SettingsProviderTestPeer::record(p).apiToken = u"secret-token"_s;
    SettingsProviderTestPeer::record(p).mcpServers = QList<McpServerConfig>{{u"A"_s, u"a"_s, u"Bearer x"_s, {}}};
    // The peer writes past the setters, so the change has to be announced by hand before the QML
    // side is read.
    p.notifyListeners();
    auto *face = p.property("settings").value<QObject *>();
    ASSERT_NE(face, nullptr);
    // Shows that reading through this object works, so that the missing names below really mean
    // they are withheld.
    EXPECT_EQ(face->property("serverUrl").toString(), u"http://localhost:1234"_s);
    // Neither the secret fields nor the MCP list (which carries their authorisation) reach QML.
    for (const char *name : {"apiToken", "cfAccessClientSecret", "customRequestHeaders", "voiceElevenLabsApiKey",
                             "voiceGrokApiKey", "remoteAuthToken", "remoteEncryptionKey", "mcpServers"})
        EXPECT_LT(face->metaObject()->indexOfProperty(name), 0) << name;
    // Only the owner's model-list fetch sets the loading flag (what it shows during a fetch: the models tests).
    const QMetaObject *owner = p.metaObject();
    const QMetaProperty loading = owner->property(owner->indexOfProperty("isLoadingModels"));
    // Needed before the next check: a property that is not found also reports itself as not
    // writable, which would let a renamed property pass.
    ASSERT_TRUE(loading.isValid());
    EXPECT_FALSE(loading.isWritable());
}

TEST_F(ProviderFixture, RelayTokenReachesTheSharedClientsOnlyWhileRemoteAccessIsOn)
{
    struct Case {
        const char *name;
        bool remoteActive;
        std::optional<QString> expectedToken;
        std::optional<QString> expectedUrl;
    };
    const Case cases[] = {
        {"remote on", true, u"secret-token"_s, u"https://relay.example/r/1"_s},
        {"remote off", false, std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        // Stale values force the provider to act in both rows: the hook must overwrite them when
        // remote is on and clear them when it is off.
        OllamaService::instance().remoteAuthToken = u"stale"_s;
        CloudApiService::instance().remoteServerUrl = u"stale"_s;
        AppSettings s;
        // URL and token are stored in both rows, so the remote switch alone decides whether the
        // clients receive them.
        s.remoteServerUrl = u"https://relay.example/r/1"_s;
        s.remoteAuthToken = u"secret-token"_s;
        s.isRemoteActive = c.remoteActive;
        fake.stored = s;
        auto services = fake.make();
        // The real hook, so the process-wide clients are what is checked.
        services.remote.syncRemoteAuthToken = SettingsProvider::defaultServices().remote.syncRemoteAuthToken;
        SettingsProvider p(std::move(services));
        TestUtil::await(p.loadSettings());
        EXPECT_EQ(OllamaService::instance().remoteAuthToken, c.expectedToken) << c.name;
        EXPECT_EQ(OllamaService::instance().remoteServerUrl, c.expectedUrl) << c.name;
        EXPECT_EQ(CloudApiService::instance().remoteAuthToken, c.expectedToken) << c.name;
        EXPECT_EQ(CloudApiService::instance().remoteServerUrl, c.expectedUrl) << c.name;
    }
    // The singletons outlive this test, so the token and URL are removed to keep them out of later
    // tests in the same process.
    OllamaService::instance().remoteAuthToken.reset();
    OllamaService::instance().remoteServerUrl.reset();
    CloudApiService::instance().remoteAuthToken.reset();
    CloudApiService::instance().remoteServerUrl.reset();
}
