// The voice settings model: start, status chips and their re-checks, the
// pickers, the sliders and the advanced card, and the hub's voice entry.
#include "VoiceSettingsRig.h"

#include "screens/settings/SettingsHubModel.h"
#include "screens/voicesettings/AdminVoiceImportModel.h"
#include "services/community/FeatureRequestService.h"
#include "utils/AppAdminConfig.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QSignalSpy>

using namespace Qt::StringLiterals;

namespace
{
// Puts a stand-alone Whisper model folder on disk under the manager's models root. The assertion
// inside returns from this helper alone, so a file that can't be opened fails the test but doesn't
// stop the code that called it.
void installWhisperFiles(const QString &id)
{
    const QString folder =
        QDir(WhisperModelManager::modelsRoot()).filePath(QStringLiteral("sherpa-onnx-whisper-") + id);
    QDir().mkpath(folder);
    // One byte per file is enough for checkWhisperModel() to count the model as present, which is
    // what the callers go on to check.
    for (const char *name : {"m-encoder.onnx", "m-decoder.onnx", "tokens.txt"}) {
        QFile file(QDir(folder).filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
}

// Keeps the order of the options, so comparing the result checks the order of a picker as well as
// its content. An option without an "id" shows up as an empty string instead of being skipped.
QStringList ids(const QVariantList &options)
{
    QStringList out;
    for (const QVariant &o : options)
        out << o.toMap().value(QStringLiteral("id")).toString();
    return out;
}

// Gives the id of the first option marked as selected, or an empty string when none is. It stops
// at the first match, so it doesn't reveal a second marked option.
QString selectedId(const QVariantList &options)
{
    for (const QVariant &o : options)
        if (o.toMap().value(QStringLiteral("selected")).toBool())
            return o.toMap().value(QStringLiteral("id")).toString();
    return {};
}
} // namespace

// Follows the entry along three routes that have to agree: the mapping from navigation id to page,
// the entry listed in the hub's sections, and the page the hub is on after a tap.
TEST(VoiceSettingsHub, TheVoiceEntryOpensTheVoiceSettingsScreen)
{
    EXPECT_EQ(SettingsHubModel::pageForNavId(QStringLiteral("voice")), SettingsHubModel::Page::VoiceSettings);
    SettingsHubModel hub;
    // Without this flag the loop would pass just as well if no section held a voice entry.
    bool found = false;
    for (const QVariant &section : hub.sections()) {
        for (const QVariant &entry : section.toMap().value(QStringLiteral("entries")).toList()) {
            const QVariantMap e = entry.toMap();
            if (e.value(QStringLiteral("id")) != QStringLiteral("voice")) continue;
            found = true;
            EXPECT_TRUE(e.value(QStringLiteral("available")).toBool());
        }
    }
    EXPECT_TRUE(found);
    hub.tapEntry(QStringLiteral("voice"));
    EXPECT_EQ(hub.page(), SettingsHubModel::Page::VoiceSettings);
}

// An account counts as a moderator if either list holds it, so an admin needs no second entry. The
// comparison is exact, including case: "MOD-7" is refused although "mod-7" is listed.
TEST(VoiceSettingsModerators, AdminsAndListedModeratorsOnly)
{
    AppAdminConfig::setAdminAccountIds({QStringLiteral("admin-1")});
    FeatureRequestService::setModeratorAccountIds({QStringLiteral("mod-7")});
    // An empty account id and no account at all are separate rows, because the account callback
    // can return either one, and both have to mean "not a moderator".
    const struct {
        std::optional<QString> account;
        bool moderator;
    } cases[] = {
        {QStringLiteral("admin-1"), true},
        {QStringLiteral("mod-7"), true},
        {QStringLiteral("someone"), false},
        {QString(), false},
        {std::nullopt, false},
        {QStringLiteral("MOD-7"), false},
    };
    for (const auto &c : cases) {
        // The callback captures the row by reference. That holds because the service is destroyed
        // at the end of the same pass through the loop.
        FeatureRequestService service([&c] { return c.account; });
        EXPECT_EQ(TestUtil::await(service.isModerator()), c.moderator) << c.account.value_or(u"<none>"_s).toStdString();
    }
    // Both lists are static and would outlive this test, so they are emptied for the tests that
    // run after it. The loop uses EXPECT, not ASSERT, so a failing row still gets here.
    AppAdminConfig::setAdminAccountIds({});
    FeatureRequestService::setModeratorAccountIds({});
}

// Without a system recogniser only Whisper listens: a stored "system" becomes
// "whisper", the picker offers Whisper alone, and the chip says "Needs
// download" until a model is there, with the staying download prompt.
TEST_F(VoiceSettingsRig, WithoutASystemRecogniserOnlyWhisperListens)
{
    AppSettings::Changes c;
    c.voiceSttProvider = QStringLiteral("system");
    change(c);
    // The spy is in place before initServices(), since the prompt is emitted while that runs.
    QSignalSpy prompts(model.get(), &VoiceSettingsModel::persistentSnack);
    TestUtil::await(model->initServices());
    // The setting itself is rewritten, so the change from "system" to "whisper" lasts beyond what
    // the picker shows.
    EXPECT_EQ(stored().voiceSttProvider, QStringLiteral("whisper"));
    EXPECT_TRUE(model->whisperOnly());
    EXPECT_EQ(ids(model->sttProviderOptions()), QStringList{QStringLiteral("whisper")});
    EXPECT_EQ(selectedId(model->sttProviderOptions()), QStringLiteral("whisper"));
    EXPECT_EQ(model->sttPickerSubtitle(),
              AppLocalizations::instance().text(QStringLiteral("voiceSttMacosRequiresWhisper")));
    EXPECT_FALSE(model->listeningReady());
    EXPECT_EQ(model->listeningStatusValue(), AppLocalizations::instance().text(QStringLiteral("voiceNeedsDownload")));
    // One prompt exactly, and an assertion that stops the test, because the next line reads the
    // first recorded signal. Its second argument names the action the prompt offers.
    ASSERT_EQ(prompts.count(), 1);
    EXPECT_EQ(prompts.at(0).at(1).toString(), QStringLiteral("downloadWhisper"));
    EXPECT_TRUE(model->ttsAvailable()); // espeak-ng is there
    // A single entry means that start-up turned to Whisper alone. The locale is written with an
    // underscore here, while the settings use a hyphen.
    EXPECT_EQ(listening, QStringList{QStringLiteral("whisper@en_US")});
    // Nothing to fall back to: the hint that says so is not shown.
    EXPECT_FALSE(model->whisper().systemFallback);

    // The model files appear after start-up, so the chip is right only after checkWhisperModel()
    // has looked again. Only the start of the subtitle is compared, which leaves the text after
    // the size free.
    installWhisperFiles(QStringLiteral("tiny"));
    TestUtil::await(model->checkWhisperModel());
    EXPECT_TRUE(model->listeningReady());
    EXPECT_EQ(model->listeningStatusValue(), QStringLiteral("Whisper"));
    EXPECT_TRUE(model->whisperModelSubtitle().startsWith(QStringLiteral("Tiny · ~110 MB · ")));
}

// With a system recogniser both engines are offered, a stored "system" stays,
// and the chip follows the listening engine's answer.
TEST_F(VoiceSettingsRig, WithASystemRecogniserBothEnginesAreOffered)
{
    // Both switches are set before initServices(), so start-up meets a system recogniser that
    // exists but answers no. The engine is then offered in the picker while the chip still says it
    // is unavailable: being offered and being ready are separate things.
    systemRecognizer = true;
    listeningAnswer = false;
    AppSettings::Changes c;
    c.voiceSttProvider = QStringLiteral("system");
    change(c);
    TestUtil::await(model->initServices());
    EXPECT_EQ(stored().voiceSttProvider, QStringLiteral("system"));
    EXPECT_EQ(ids(model->sttProviderOptions()), (QStringList{QStringLiteral("system"), QStringLiteral("whisper")}));
    EXPECT_TRUE(model->whisper().systemFallback);
    EXPECT_EQ(model->listeningStatusValue(), AppLocalizations::instance().text(QStringLiteral("voiceUnavailable")));
    // Changing the answer is followed by a retry, which asks the engine again and brings the chip
    // up to date.
    listeningAnswer = true;
    QSignalSpy snacks(model.get(), &VoiceSettingsModel::snack);
    TestUtil::await(model->retryListeningStatus());
    EXPECT_TRUE(model->listeningReady());
    EXPECT_EQ(model->listeningStatusValue(), AppLocalizations::instance().text(QStringLiteral("voiceSttOnDevice")));
    // The retry may show more than one message, so the last one is taken as the result, and only
    // its ending is compared.
    ASSERT_FALSE(snacks.isEmpty());
    EXPECT_TRUE(
        snacks.last().at(0).toString().endsWith(AppLocalizations::instance().text(QStringLiteral("voiceAvailable"))));
}

// The cloud engine is stored, yet the chip still answers for the system voices. The retry works
// without initServices() having run first, and it gives its result both as one message and as the
// chip's value.
TEST_F(VoiceSettingsRig, TheSpeakingChipReportsTheSystemVoicesWhateverTheEngine)
{
    AppSettings::Changes c;
    c.voiceTtsProvider = QStringLiteral("elevenlabs");
    change(c);
    QSignalSpy snacks(model.get(), &VoiceSettingsModel::snack);
    TestUtil::await(model->retrySpeakingStatus());
    EXPECT_TRUE(model->ttsAvailable());
    ASSERT_EQ(snacks.count(), 1);
    EXPECT_EQ(snacks.at(0).at(0).toString(), AppLocalizations::instance().text(QStringLiteral("voiceAvailable")));
    EXPECT_EQ(model->status().speakingValue, AppLocalizations::instance().text(QStringLiteral("voiceAvailable")));
}

// Voices nobody can hear are not available: without a sound output the chip
// says so at the start and after a retry, however ready the voices are.
TEST_F(VoiceSettingsRig, WithoutASoundOutputSpeakingIsNotAvailable)
{
    // Set before start-up, so that the very first status already takes the missing output into
    // account.
    soundOutput = false;
    TestUtil::await(model->initServices());
    const QString unavailable = AppLocalizations::instance().text(QStringLiteral("voiceUnavailable"));
    EXPECT_FALSE(model->ttsAvailable());
    EXPECT_EQ(model->status().speakingValue, unavailable);
    // Created after initServices(), so the count below covers the retry alone.
    QSignalSpy snacks(model.get(), &VoiceSettingsModel::snack);
    TestUtil::await(model->retrySpeakingStatus());
    EXPECT_FALSE(model->status().speakingReady);
    ASSERT_EQ(snacks.count(), 1);
    EXPECT_EQ(snacks.at(0).at(0).toString(), unavailable);
    // A sound output plugged in: the next retry finds it.
    soundOutput = true;
    TestUtil::await(model->retrySpeakingStatus());
    EXPECT_TRUE(model->status().speakingReady);
}

// An id that isn't known, such as "espeak", and an empty id both get the system voice's label, so
// a stale stored value still shows a usable name. Product names are fixed text and don't go
// through the translations.
TEST_F(VoiceSettingsRig, ProviderLabelsFallBackToTheSystemVoice)
{
    // A row fills in either labelKey or literal and leaves the other null. The loop looks at
    // literal first and reads labelKey only when literal is null.
    const struct {
        const char *id;
        const char *labelKey;
        const char *literal;
    } cases[] = {
        {"native", "voiceTtsSystemVoice", nullptr},
        {"kokoro", "voiceTtsOnDeviceNeural", nullptr},
        {"kokoro_remote", "voiceTtsPcVoice", nullptr},
        {"elevenlabs", nullptr, "ElevenLabs"},
        {"grok", nullptr, "Grok"},
        {"espeak", "voiceTtsSystemVoice", nullptr},
        {"", "voiceTtsSystemVoice", nullptr},
    };
    for (const auto &c : cases) {
        const QString expected = c.literal ? QString::fromLatin1(c.literal)
                                           : AppLocalizations::instance().text(QString::fromLatin1(c.labelKey));
        EXPECT_EQ(VoiceSettingsModel::ttsProviderLabel(QString::fromLatin1(c.id)), expected) << c.id;
    }
}

// Choosing a cloud voice without a key opens its key sheet and keeps the old
// engine; every other choice is stored at once.
TEST_F(VoiceSettingsRig, ChoosingASpeakingEngine)
{
    // The returned string tells the caller which key sheet to open, and empty means that there is
    // none to open. For "elevenlabs" the id comes back and the store still says "native"; for
    // "kokoro" the result is empty and the store has changed.
    EXPECT_EQ(ids(model->ttsProviderOptions()),
              (QStringList{"native", "kokoro", "kokoro_remote", "elevenlabs", "grok"}));
    EXPECT_EQ(model->chooseTtsProvider(QStringLiteral("elevenlabs")), QStringLiteral("elevenlabs"));
    EXPECT_EQ(stored().voiceTtsProvider, QStringLiteral("native"));
    EXPECT_EQ(model->chooseTtsProvider(QStringLiteral("grok")), QStringLiteral("grok"));
    EXPECT_EQ(stored().voiceTtsProvider, QStringLiteral("native"));
    EXPECT_EQ(model->chooseTtsProvider(QStringLiteral("kokoro")), QString());
    EXPECT_EQ(stored().voiceTtsProvider, QStringLiteral("kokoro"));
    EXPECT_EQ(selectedId(model->ttsProviderOptions()), QStringLiteral("kokoro"));
    // An unknown id also returns an empty string, but nothing is stored. The return value alone
    // therefore doesn't tell a caller whether the choice was taken.
    EXPECT_EQ(model->chooseTtsProvider(QStringLiteral("bogus")), QString());
    EXPECT_EQ(stored().voiceTtsProvider, QStringLiteral("kokoro"));
}

TEST_F(VoiceSettingsRig, RecognitionLanguagesAreSortedAndKeepAnUnlistedChoice)
{
    AppSettings::Changes c;
    c.voiceSttLanguage = QStringLiteral("fi-FI");
    change(c);
    const QVariantList options = model->sttLanguageOptions();
    // The 18 listed languages plus the stored "fi-FI", which isn't one of them. Once "de-DE" is
    // chosen below, the extra row goes and the count is back to 18.
    EXPECT_EQ(options.size(), 19);
    EXPECT_EQ(selectedId(options), QStringLiteral("fi-FI"));
    QStringList names;
    for (const QVariant &o : options)
        names << o.toMap().value(QStringLiteral("title")).toString();
    // QString's own comparison orders by character code, not by the rules of a locale, and the
    // picker has to match that. The unlisted language is sorted in among the others, not added at
    // the end.
    QStringList sorted = names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(names, sorted);
    model->chooseSttLanguage(QStringLiteral("de-DE"));
    EXPECT_EQ(stored().voiceSttLanguage, QStringLiteral("de-DE"));
    // The choice reaches the listening engine at once, with the hyphen turned into an underscore:
    // "de-DE" arrives as "de_DE".
    EXPECT_EQ(listening.last(), QStringLiteral("whisper@de_DE"));
    EXPECT_EQ(model->sttLanguageOptions().size(), 18); // de-DE is one of the list
}

// The spoken-reply languages come from the system voices (never Hebrew);
// picking one clears the chosen voice; the voice search is trimmed and
// matches names, titles and subtitles.
TEST_F(VoiceSettingsRig, SpokenLanguagesAndTheSystemVoiceSearch)
{
    // The languages are drawn from the voices the engine has loaded, so it is initialised here
    // directly, without the model's own start-up.
    ASSERT_TRUE(TestUtil::await(system->initialize()));
    const QVariantList languages = model->spokenLanguageOptions();
    // An empty list would let the loop below pass without checking anything.
    ASSERT_FALSE(languages.isEmpty());
    for (const QVariant &o : languages)
        EXPECT_FALSE(o.toMap().value(QStringLiteral("id")).toString().toLower().startsWith(u"he"));
    AppSettings::Changes c;
    // Gives the language choice a stored voice to clear. A voice kept from another language would
    // no longer fit the new one.
    c.voiceName = QStringLiteral("something");
    change(c);
    model->chooseSpokenLanguage(QStringLiteral("en-GB"));
    EXPECT_EQ(stored().voiceLanguage, QStringLiteral("en-GB"));
    EXPECT_FALSE(stored().voiceName.has_value());
    EXPECT_EQ(system->language(), QStringLiteral("en-GB"));

    const QVariantList all = model->systemVoiceOptions(QString());
    ASSERT_FALSE(all.isEmpty());
    const QVariantMap first = all.first().toMap();
    // The search text is made from the first voice's own title, so the test doesn't depend on
    // which voices are installed. It is then put in upper case and padded with spaces, so a search
    // that respected case or kept the spaces would miss it.
    const QString probe = first.value(QStringLiteral("title")).toString().toLower();
    const QVariantList found = model->systemVoiceOptions(QStringLiteral("  ") + probe.toUpper() + QStringLiteral(" "));
    EXPECT_TRUE(ids(found).contains(first.value(QStringLiteral("id")).toString()));
    EXPECT_TRUE(model->systemVoiceOptions(QStringLiteral("zzzz-no-such-voice")).isEmpty());
    model->chooseSystemVoice(first.value(QStringLiteral("id")).toString());
    // The setting holds the voice's id, while the row on the screen shows its title.
    EXPECT_EQ(stored().voiceName, first.value(QStringLiteral("id")).toString());
    EXPECT_EQ(model->choices().voiceSelectionValue, first.value(QStringLiteral("title")).toString());
    // An empty id means "no particular voice", and it is stored as an absent value, not as an
    // empty name.
    model->chooseSystemVoice(QString());
    EXPECT_FALSE(stored().voiceName.has_value());

    // Starts from empty changes, so the earlier voiceName isn't sent again. No voice has the
    // language "xx-YY", which leaves the voice list empty.
    c = {};
    c.voiceLanguage = QStringLiteral("xx-YY");
    change(c);
    QSignalSpy snacks(model.get(), &VoiceSettingsModel::snack);
    // The question has a side effect: when there is nothing to pick, it also shows the message. It
    // is called once here so that the count of one holds.
    EXPECT_FALSE(model->canPickSystemVoice());
    ASSERT_EQ(snacks.count(), 1);
    EXPECT_EQ(snacks.at(0).at(0).toString(),
              AppLocalizations::instance().text(QStringLiteral("voiceNoVoicesAvailable")));
}

// Sliders store at once, in their ranges and steps, and reach the engines.
TEST_F(VoiceSettingsRig, SlidersApplyAtOnce)
{
    // A value within the range passes through unchanged, to the settings and to the engine alike.
    model->setSpeechRate(0.7);
    EXPECT_DOUBLE_EQ(stored().voiceSpeechRate, 0.7);
    EXPECT_DOUBLE_EQ(system->speechRate(), 0.7);
    // Pitch 9 lies above the range and is cut to 2.0 before it is stored, so the settings and the
    // engine hold the same value.
    model->setPitch(9);
    EXPECT_DOUBLE_EQ(stored().voicePitch, 2.0);
    EXPECT_DOUBLE_EQ(system->pitch(), 2.0);
    // Pauses are whole seconds: 7.6 is rounded to 8, not cut to 7. Then 0 is raised to the minimum
    // of 1, and a listening time of 1000 is lowered to 300.
    model->setPauseSeconds(7.6);
    EXPECT_EQ(stored().voiceSttPauseForSeconds, 8);
    model->setPauseSeconds(0);
    EXPECT_EQ(stored().voiceSttPauseForSeconds, 1);
    model->setListenSeconds(1000);
    EXPECT_EQ(stored().voiceSttListenForSeconds, 300);

    // The speed slider has one stored value, voiceKokoroSpeed, whichever engine is chosen. With
    // "grok" selected, the speed also arrives at the engine object held in eleven.
    AppSettings::Changes c;
    c.voiceTtsProvider = QStringLiteral("grok");
    change(c);
    model->setSpeed(1.5);
    EXPECT_DOUBLE_EQ(stored().voiceKokoroSpeed, 1.5);
    EXPECT_DOUBLE_EQ(eleven->speed(), 1.5);
    c = {};
    c.voiceTtsProvider = QStringLiteral("kokoro_remote");
    change(c);
    // 0.1 is below the range and becomes 0.5, which the label writes as "0.5x".
    model->setSpeed(0.1);
    EXPECT_DOUBLE_EQ(remote->speed, 0.5);
    EXPECT_EQ(model->advanced().speedLabel, QStringLiteral("0.5x"));
    // The 0.7 from the first step is still there, so changing the engine and its speed leaves the
    // speech rate alone.
    EXPECT_EQ(model->advanced().rateLabel, QStringLiteral("70%"));
}

TEST_F(VoiceSettingsRig, TheAdvancedCardFollowsTheEngineAndTheModels)
{
    // Stores the engine and then reads the rows. The engine stays stored, so the checks after the
    // last call run with "kokoro_remote".
    const auto rowsFor = [&](const char *tts) {
        AppSettings::Changes c;
        c.voiceTtsProvider = QString::fromLatin1(tts);
        change(c);
        return model->advancedRows();
    };
    // The rows are compared in order. Only the system voice has rate and pitch; the other engines
    // have a single speed row at most, while pause and listen belong to listening and stay in all
    // four lists.
    EXPECT_EQ(rowsFor("native"), (QStringList{"rate", "pitch", "pause", "listen"}));
    EXPECT_EQ(rowsFor("kokoro"), (QStringList{"pause", "listen"})); // no pack ready
    EXPECT_EQ(rowsFor("elevenlabs"), (QStringList{"speed", "pause", "listen"}));
    // A Whisper model found by the check adds the delete row at the end, and it doesn't depend on
    // the speaking engine.
    installWhisperFiles(QStringLiteral("tiny"));
    TestUtil::await(model->checkWhisperModel());
    EXPECT_EQ(rowsFor("kokoro_remote"), (QStringList{"speed", "pause", "listen", "deleteWhisper"}));

    EXPECT_TRUE(model->advanced().shown);
    AppSettings::Changes c;
    // The experience level hides the whole card, even though the engine still has rows to show.
    c.aiExperienceLevel = QStringLiteral("beginner");
    change(c);
    EXPECT_FALSE(model->advanced().shown);
}

// Access starts as refused and is granted only by the answer to loadVoiceImportAccess(). A second
// model is made for the moderator, so the test says nothing about a model whose answer changes
// later.
TEST_F(VoiceSettingsRig, TheImportRowIsForModeratorsOnly)
{
    TestUtil::await(model->loadVoiceImportAccess());
    EXPECT_FALSE(model->choices().canImportVoicePacks);
    moderator = true;
    auto second = makeModel();
    TestUtil::await(second->loadVoiceImportAccess());
    EXPECT_TRUE(second->choices().canImportVoicePacks);
}

// The speaker picker lists the eleven English speakers; a choice reaches the
// on-device and PC voices.
TEST_F(VoiceSettingsRig, TheSpeakerPicker)
{
    const QVariantList speakers = model->speakerOptions();
    // Stops the test on a wrong count, because the code below reads the speaker at index 7.
    ASSERT_EQ(speakers.size(), 11);
    EXPECT_EQ(selectedId(speakers), QStringLiteral("0"));
    EXPECT_EQ(speakers.at(7).toMap().value(QStringLiteral("title")).toString(), QStringLiteral("Emma (British)"));
    // Both engines get the speaker although neither is the selected one, so a later switch to
    // either already has the right voice.
    model->chooseSpeaker(9);
    EXPECT_EQ(stored().voiceKokoroSpeakerId, 9);
    EXPECT_EQ(onDevice->lastVoice.speakerId, 9);
    EXPECT_EQ(remote->speakerId, 9);
}

// The voice-import screen's release-page action puts the toolkit's text-to-
// speech release page on the clipboard before it says it did.
TEST(VoiceImportReleasePage, CopiesTheReleasePageThenSaysSo)
{
    // Replaces whatever was on the clipboard, so a copy left by an earlier run can't make the
    // check pass.
    QGuiApplication::clipboard()->setText(QStringLiteral("something else"));
    AdminVoiceImportModel model;
    QSignalSpy said(&model, &AdminVoiceImportModel::message);
    model.copyReleasePage();
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("https://github.com/k2-fsa/sherpa-onnx/releases/tag/tts-models"));
    ASSERT_EQ(said.size(), 1);
    EXPECT_TRUE(said[0][0].toString().startsWith(QStringLiteral("Release page URL copied")));
}
