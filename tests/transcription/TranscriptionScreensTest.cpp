// The view models of the transcription screens: the settings screen, the
// transcribe dialog, the job card in a bubble and the progress banner.
#include "TranscriptionTestKit.h"
#include "support/FakeClipPlayer.h"
#include "support/QuickItems.h"
#include "support/ShownQmlView.h"

#include "models/ChatConversation.h"
#include "providers/chat/ChatProvider.h"
#include "screens/transcription/TranscribeConfigModel.h"
#include "screens/transcription/TranscriptionJobCardModel.h"
#include "screens/transcription/TranscriptionProgressBannerModel.h"
#include "screens/transcription/TranscriptionSettingsModel.h"
#include "screens/transcription/TranscriptionTexts.h"
#include "services/downloads/SpeechDownloads.h"
#include "services/speech/AudioClipPlayer.h"
#include "services/transcription/TranscriptionRepository.h"
#include "services/transcription/TranscriptionService.h"
#include "support/TestUtil.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace
{
// Drives the transcription view models through their setters and reads back the texts and flags a
// screen would show. The fixture writes a small wav file and hands each model a fake player, so a
// test reports the length and moves playback itself. Jobs reach the models by two roads: rows
// stored in the repository, which are loaded asynchronously and must be awaited, and the active
// job of the service singleton, which shows at once. That singleton and the download base outlive
// a test, so TearDown resets them. The last test does the same work through a real QML dialog and
// the mouse.
class TranscriptionScreens : public TranscriptionHome
{
protected:
    void SetUp() override
    {
        TranscriptionHome::SetUp();
        audio = path(QStringLiteral("talk.wav"));
        // The file only has to exist and be readable. The lengths the tests expect, such as 83240
        // ms, come from the fake player, not from these samples.
        TranscriptionKit::writePcmWav(audio, 16000, TranscriptionKit::toneSamples(16000, 0.2));
    }
    void TearDown() override
    {
        // The service is a singleton: a job left active here would still be running for the next
        // test's cards and banners.
        TranscriptionService::instance().setActiveJobForTesting(std::nullopt);
        SpeechDownloads::setReleaseBaseForTesting(QString());
        TranscriptionHome::TearDown();
    }
    // A model whose player is a fake (owned by the model) on a virtual clock:
    // the test says when the length is known and where playback is.
    template <typename Model> FakeClipPlayer *withFakePlayer(Model &model)
    {
        auto player = std::make_unique<FakeClipPlayer>();
        player->lengthMs = 0; // unknown until the test sets or reports it
        FakeClipPlayer *raw = player.get();
        // A lambda that captured the unique_ptr itself could not be copied, and std::function
        // accepts only copyable callables. The shared holder keeps the lambda copyable while the
        // player still has one owner.
        auto holder = std::make_shared<std::unique_ptr<FakeClipPlayer>>(std::move(player));
        // The player can be taken once; a second call would return null. Until the model asks for
        // it the holder keeps it alive, and after that the returned raw pointer is good only as
        // long as the model keeps its player.
        model.setPlayerFactory([holder]() -> std::unique_ptr<AudioClipPlayer> { return std::move(*holder); });
        return raw;
    }
    // A job with just enough to be listed. Its source path does not exist, so it has nothing to
    // play unless a test adds a stored file, and createdMs decides its place in the job list.
    static TranscriptionJob screenJob(const QString &id, TranscriptionJobStatus status, qint64 createdMs)
    {
        TranscriptionJob job;
        job.id = id;
        job.title = QStringLiteral("talk ") + id;
        job.sourceAudioPath = QStringLiteral("/nowhere/talk.wav");
        job.status = status;
        job.createdAt = QDateTime::fromMSecsSinceEpoch(createdMs);
        job.updatedAt = job.createdAt;
        return job;
    }

    // Path of the wav file that SetUp writes anew for each test, so a test may delete it.
    QString audio;
};
} // namespace

TEST(TranscriptionScreenTexts, TimesQualitiesAndDownloadLines)
{
    // Milliseconds, then the dialog's and the card's text. Parts of a second are dropped (59999
    // gives 00:59), negative times read as zero and minutes run on past 59. Only the last row
    // tells the two apart: 6e9 ms is 100000 minutes in the dialog, while the card shows 16666:39,
    // which is 999999 seconds.
    const std::tuple<double, const char *, const char *> times[] = {
        {0, "00:00", "00:00"},     {83240, "01:23", "01:23"}, {3600000, "60:00", "60:00"},
        {59999, "00:59", "00:59"}, {-5, "00:00", "00:00"},    {6e9, "100000:00", "16666:39"},
    };
    for (const auto &[ms, dialog, card] : times) {
        EXPECT_EQ(TranscriptionTexts::formatDialogMs(ms), QString::fromUtf8(dialog)) << ms;
        EXPECT_EQ(TranscriptionTexts::formatCardMs(ms), QString::fromUtf8(card)) << ms;
    }
    // At 0 there is no percentage, and by 0.85 the wording has changed from downloading to
    // finishing up, though the number goes on to 100%.
    const std::pair<double, const char *> lines[] = {
        {0, "Starting download…"}, {0.5, "Downloading… 50%"}, {0.85, "Finishing up… 85%"}, {1, "Finishing up… 100%"}};
    for (const auto &[progress, line] : lines)
        EXPECT_EQ(TranscriptionTexts::downloadLine(progress), QString::fromUtf8(line)) << progress;
    EXPECT_EQ(TranscriptionTexts::qualityLabel(QStringLiteral("base")), QStringLiteral("Balanced"));
    EXPECT_EQ(TranscriptionTexts::qualityHint(QStringLiteral("large-v3")),
              QStringLiteral("Highest accuracy — slowest and heaviest"));

    TranscriptionJob job;
    job.status = TranscriptionJobStatus::running;
    EXPECT_EQ(TranscriptionTexts::jobStatusLine(job), QStringLiteral("Transcribing…"));
    job.progressLabel = QStringLiteral("Transcribing segment 2…");
    EXPECT_EQ(TranscriptionTexts::jobStatusLine(job), QStringLiteral("Transcribing segment 2…"));
    // The progress label from the running state is still set here, and a pending job must not show
    // it.
    job.status = TranscriptionJobStatus::pending;
    EXPECT_EQ(TranscriptionTexts::jobStatusLine(job), QStringLiteral("Pending"));
}

TEST_F(TranscriptionScreens, TheDialogProbesTrimsAndReturnsTheChoices)
{
    TranscribeConfigModel config;
    // The preferences come before loadPrefs, which reads the remembered choices from them.
    config.setPreferences(preferences.get());
    // The fake has to be in place before a file is chosen, because choosing is what starts the
    // probe for the length.
    FakeClipPlayer *player = withFakePlayer(config);
    config.loadPrefs();
    EXPECT_EQ(config.language(), QStringLiteral("auto"));
    EXPECT_FALSE(config.canStart());
    EXPECT_EQ(config.fileTitle(), QStringLiteral("Choose audio file"));
    EXPECT_EQ(config.fileSubtitle(), QStringLiteral("WAV, MP3, M4A, AAC, CAF, FLAC…"));

    config.chooseFile(QUrl::fromLocalFile(audio));
    // The length arrives later: no start until then.
    EXPECT_TRUE(config.probing());
    EXPECT_FALSE(config.canStart());
    player->reportLength(83240);
    EXPECT_FALSE(config.probing());
    EXPECT_TRUE(config.canStart());
    EXPECT_EQ(config.fileTitle(), QStringLiteral("talk.wav"));
    // 83240 ms is 83.24 s, shown with one decimal.
    EXPECT_EQ(config.fileSubtitle(), QStringLiteral("Duration: 83.2s"));
    EXPECT_TRUE(config.showTrim());
    // The end of the range follows the reported length, so an untouched range spans the whole
    // file.
    EXPECT_EQ(config.trimEndMs(), 83240);

    // Untouched range: the whole file.
    QSignalSpy accepted(&config, &TranscribeConfigModel::accepted);
    // These three choices are checked twice: in the options sent with accepted, and in a second
    // model that reads the preferences.
    config.setIncludeTimestamps(false);
    config.setGranularity(QStringLiteral("word"));
    config.setLanguage(QStringLiteral("de"));
    // Start does two things at once: it emits accepted with the file path and the options as JSON
    // text, and it stores the choices. The asserts stop the test here, since accepted[0] below
    // needs that one signal.
    ASSERT_TRUE(config.start());
    ASSERT_EQ(accepted.size(), 1);
    EXPECT_EQ(accepted[0][0].toString(), audio);
    const TranscriptionOptions options = TranscriptionOptions::fromJsonText(accepted[0][1].toString());
    EXPECT_FALSE(options.includeTimestamps);
    EXPECT_EQ(options.timestampGranularity, QStringLiteral("word")); // kept while timestamps are off
    EXPECT_EQ(options.language, QStringLiteral("de"));
    EXPECT_EQ(options.trimStartMs, 0);
    // With a known length the whole file is sent as 0 to 83240. An end of 0 is what a file of
    // unknown length gives, as the next test shows.
    EXPECT_EQ(options.trimEndMs, 83240);
    // Remembered for the next dialog.
    TranscribeConfigModel next;
    // This model gets no file and no player, so what it reports after loadPrefs can only come from
    // the preferences.
    next.setPreferences(preferences.get());
    next.loadPrefs();
    EXPECT_FALSE(next.includeTimestamps());
    EXPECT_EQ(next.granularity(), QStringLiteral("word"));
    EXPECT_EQ(next.language(), QStringLiteral("de"));
}

TEST_F(TranscriptionScreens, CancelWritesNothingAndABadFileStillCounts)
{
    {
        // The inner scope destroys the model before the preferences are checked, so a write on
        // closing would be noticed too.
        TranscribeConfigModel config;
        config.setPreferences(preferences.get());
        FakeClipPlayer *player = withFakePlayer(config);
        config.loadPrefs();
        config.setLanguage(QStringLiteral("fr"));
        // Set before the choice, so that the load started by chooseFile is the one that fails.
        player->loadFails = true;
        config.chooseFile(audio);
        // A failed load ends the probe as well; otherwise the dialog would wait for a length that
        // does not come. Without a length there is no range to trim and the options carry an end
        // of 0.
        EXPECT_FALSE(config.probing());
        EXPECT_FALSE(config.showTrim());
        EXPECT_EQ(config.fileSubtitle(), QStringLiteral("Click to change file"));
        EXPECT_EQ(TranscriptionOptions::fromJsonText(config.optionsJson()).trimEndMs, 0);
        // Closed without starting.
    }
    // Neither loadPrefs nor setLanguage may write: the choice of "fr" lived only in the model.
    EXPECT_TRUE(preferences->keys().isEmpty());
}

TEST_F(TranscriptionScreens, APreviewPlaysOnlyTheSection)
{
    TranscribeConfigModel config;
    FakeClipPlayer *player = withFakePlayer(config);
    // The length is set before the file is chosen, so the range 2000 to 6000 lies inside a known
    // 10000 ms.
    player->lengthMs = 10000;
    config.chooseFile(audio);
    config.setTrim(2000, 6000);
    config.togglePreview();
    EXPECT_TRUE(config.previewing());
    EXPECT_TRUE(player->calls.contains(QStringLiteral("seek 2000")));
    // Emptied so that the next check sees only the calls made by the change of the end, not the
    // seek that began the preview.
    player->calls.clear();
    config.setTrim(2000, 5000); // only the end: no seek
    // The calls are joined into one string to catch a seek to whatever position.
    EXPECT_FALSE(player->calls.join(u',').contains(QStringLiteral("seek")));
    config.setTrim(3000, 5000); // the start: seek there
    EXPECT_TRUE(player->calls.contains(QStringLiteral("seek 3000")));
    // The end is the first moment no longer played: at 4999 the preview goes on, at 5000 it stops,
    // and the player itself must have stopped too, not just the model's flag.
    player->moveTo(4999);
    EXPECT_TRUE(config.previewing());
    player->moveTo(5000);
    EXPECT_FALSE(config.previewing());
    EXPECT_FALSE(player->playing);

    // A second file: whole range again, preview stopped.
    const QString other = path(QStringLiteral("other.wav"));
    TranscriptionKit::writePcmWav(other, 16000, TranscriptionKit::toneSamples(16000, 0.1));
    // The preview is started again so that choosing the second file has something to stop.
    config.togglePreview();
    // The model keeps the same player for the second file, so its length is changed before the
    // choice. The old range of 3000 to 5000 must give way to 0 to 4000.
    player->lengthMs = 4000;
    config.chooseFile(other);
    EXPECT_FALSE(config.previewing());
    EXPECT_EQ(config.trimStartMs(), 0);
    EXPECT_EQ(config.trimEndMs(), 4000);
    EXPECT_EQ(config.fileSubtitle(), QStringLiteral("Duration: 4.0s"));
}

TEST_F(TranscriptionScreens, LanguageSearchKeepsTableOrderInAnyCase)
{
    for (const char *query : {"en", "EN"}) {
        const QVariantList rows = TranscribeConfigModel::languageRows(QString::fromUtf8(query));
        QStringList names;
        for (const QVariant &row : rows)
            names << row.toMap().value(QStringLiteral("name")).toString();
        // All three names contain "en", and only English begins with it. A search that put the
        // better match first would fail here, because the rows keep the order of the table.
        EXPECT_LT(names.indexOf(QStringLiteral("Armenian")), names.indexOf(QStringLiteral("English"))) << query;
        EXPECT_LT(names.indexOf(QStringLiteral("English")), names.indexOf(QStringLiteral("Slovenian"))) << query;
        // indexOf gives -1 for a missing name, which would pass the comparisons above. With
        // Armenian found, the other two must be present as well, since their indexes are larger.
        EXPECT_GE(names.indexOf(QStringLiteral("Armenian")), 0) << query;
    }
    const QVariantList all = TranscribeConfigModel::languageRows(QString());
    // Without a query the whole table comes back. Its first row has an empty subtitle, and the row
    // after it shows its code in capitals.
    ASSERT_EQ(all.size(), 101);
    EXPECT_EQ(all[0].toMap().value(QStringLiteral("subtitle")).toString(), QString());
    EXPECT_EQ(all[1].toMap().value(QStringLiteral("subtitle")).toString(), QStringLiteral("AF"));
}

TEST_F(TranscriptionScreens, TheCardReadsItsJobAndPlaysTheTrimmedSection)
{
    // Only the chat's settings entry knows this job.
    const QJsonObject entry = QJsonDocument::fromJson(R"({"jobId":"77","title":"memo","status":"complete",
        "durationMs":12000.9,"options":{"includeTimestamps":true,"timestampGranularity":"word",
        "language":"xx","trimStartMs":2000,"trimEndMs":5000}})")
                                  .object();
    // The audio path is known only at run time, so it is added to the parsed entry instead of
    // being written into the JSON.
    QVariantMap entryMap = entry.toVariantMap();
    entryMap.insert(QStringLiteral("audioPath"), audio);
    TranscriptionJobCardModel card;
    FakeClipPlayer *player = withFakePlayer(card);
    // An entry for another job stands first, so the card has to look for its own id and cannot
    // simply take the first one.
    card.setChatSettings({{QStringLiteral("transcriptions"), QVariantList{QVariantMap{{"jobId", "other"}}, entryMap}}});
    card.setJobId(QStringLiteral("77"));
    // The card looks its job up asynchronously, so nothing below holds until loading has ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !card.loading(); }, 5000));
    EXPECT_EQ(card.title(), QStringLiteral("memo"));
    EXPECT_EQ(card.statusText(), QStringLiteral("Transcribed"));
    // The entry holds 12000.9 and the fraction is cut off, not rounded up to 12001.
    EXPECT_EQ(card.knownDurationMs(), 12000);
    // The chips come in a fixed order: subtitles, granularity, section, language. The table has no
    // name for "xx", so its code is shown in capitals.
    EXPECT_EQ(card.chips(), (QStringList{QStringLiteral("Subtitles on"), QStringLiteral("Words"),
                                         QStringLiteral("00:02 – 00:05"), QStringLiteral("XX")}));
    // The time line covers the section from 2 to 5 seconds, not the 12 seconds of the clip.
    EXPECT_EQ(card.timeLine(), QStringLiteral("00:02 / 00:05"));
    EXPECT_TRUE(card.canPlay());

    card.togglePlay();
    EXPECT_TRUE(card.playing());
    EXPECT_TRUE(player->calls.contains(QStringLiteral("seek 2000")));
    player->moveTo(3500);
    // The bar measures the section, not the clip: (3500 - 2000) / (5000 - 2000) = 0.5.
    EXPECT_DOUBLE_EQ(card.barValue(), 0.5);
    player->moveTo(5000);
    EXPECT_FALSE(card.playing());
    // Reaching the end also rewinds to the start of the section, so the next play begins at 2000
    // again.
    EXPECT_EQ(player->position, 2000);

    // The audio is gone: nothing to play.
    QFile::remove(audio);
    // The card was not told about the removal: canPlay has to look at the disk when it is asked.
    EXPECT_FALSE(card.canPlay());
}

TEST_F(TranscriptionScreens, TrimsCountOnlyWhenTheyCutSomething)
{
    // Start and end are the job's trim options in milliseconds, and known is its stored length,
    // which may be absent. The chip is the text expected for the section.
    struct Case {
        double start, end;
        std::optional<qint64> known;
        bool trimmed;
        const char *chip;
    };
    // An end of 0 means no end was set, and an end equal to the length cuts nothing. In the last
    // row only the start is set, so the end shown is the known length: 1500 to 9000 ms reads 00:01
    // to 00:09.
    const Case cases[] = {
        {0, 0, 9000, false, "Full clip"},
        {0, 9000, 9000, false, "Full clip"},
        {0, 4000, 9000, true, "00:00 – 00:04"},
        {0, 4000, std::nullopt, false, "Full clip"}, // no known length: an end alone is no trim
        {1500, 0, 9000, true, "00:01 – 00:09"},
    };
    for (const Case &c : cases) {
        TranscriptionJob job = screenJob(QStringLiteral("5"), TranscriptionJobStatus::complete, 5);
        job.options.trimStartMs = c.start;
        job.options.trimEndMs = c.end;
        job.durationMs = c.known;
        // Each round stores under the same id and so replaces the row before it; a new card then
        // loads the fresh row.
        TestUtil::await(TranscriptionRepository::instance().upsert(job));
        TranscriptionJobCardModel card;
        card.setJobId(job.id);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !card.loading(); }, 5000));
        EXPECT_EQ(card._isTrimmed(), c.trimmed) << c.start << ".." << c.end;
        // The section chip is third, after subtitles and granularity.
        EXPECT_EQ(card.chips().at(2), QString::fromUtf8(c.chip)) << c.start << ".." << c.end;
        EXPECT_FALSE(card.canPlay()); // the stored path does not exist
    }
}

TEST_F(TranscriptionScreens, TheCardAndBannerFollowTheRunningJob)
{
    ChatProvider chat;
    DatabaseService db;
    chat.setDatabaseService(&db);
    TestUtil::await(chat.createNewConversation({.title = QStringLiteral("Talk")}));
    TranscriptionProgressBannerModel banner;
    banner.setChatProvider(&chat);
    EXPECT_FALSE(banner.shown());

    TranscriptionJob job = screenJob(QStringLiteral("9"), TranscriptionJobStatus::running, 9);
    // The banner belongs to one chat, so the job has to carry the id of the open one to be shown.
    job.conversationId = chat.currentConversationId();
    job.progress = 0.43;
    job.progressLabel = QStringLiteral("Transcribing segment 3…");
    TranscriptionJobCardModel card;
    // The job is not stored in the repository: what the card shows below comes from the service's
    // active job.
    card.setJobId(job.id);
    QSignalSpy bannerChanges(&banner, &TranscriptionProgressBannerModel::changed);
    TranscriptionService::instance().setActiveJobForTesting(job);
    // At least one change is asked for, not an exact count: this step is about the banner waking
    // up at all.
    EXPECT_GE(bannerChanges.size(), 1);
    EXPECT_TRUE(banner.shown());
    EXPECT_EQ(banner.percentText(), QStringLiteral("43%"));
    EXPECT_EQ(banner.label(), QStringLiteral("Transcribing segment 3…"));
    EXPECT_TRUE(card.showLiveProgress());
    EXPECT_EQ(card.status(), QStringLiteral("running"));
    // The card keeps to the plain status text, while the label with the segment number goes to the
    // banner.
    EXPECT_EQ(card.statusText(), QStringLiteral("Transcribing…"));
    // The card passes the raw fraction on; the banner turns the same 0.43 into "43%".
    EXPECT_DOUBLE_EQ(card.liveProgress(), 0.43);
    // The chat engine's notices while the job runs wake the banner only when it changed.
    bannerChanges.clear();
    for (int i = 0; i < 10; ++i)
        chat.notifyListeners();
    EXPECT_EQ(bannerChanges.size(), 0);
    // Only the progress differs in this copy, and it must cause exactly one change, since a second
    // would redraw the banner for nothing.
    TranscriptionService::instance().setActiveJobForTesting(job.copyWith({.progress = 0.5}));
    EXPECT_EQ(bannerChanges.size(), 1);
    EXPECT_EQ(banner.percentText(), QStringLiteral("50%"));

    // Another chat is open: no banner there.
    chat.openChat().setConversation(std::nullopt);
    TestUtil::await(chat.createNewConversation({.title = QStringLiteral("Other")}));
    // If the new chat had the same id, the banner would rightly stay, so the test makes sure first
    // that the chat really changed.
    ASSERT_NE(chat.currentConversationId(), *job.conversationId);
    // The job is still active and running; the banner hides only because another conversation is
    // open.
    EXPECT_FALSE(banner.shown());
    // The finished job is still the service's active one, so the card must judge by its status and
    // not merely by its presence.
    TranscriptionService::instance().setActiveJobForTesting(job.copyWith({.status = TranscriptionJobStatus::complete}));
    EXPECT_FALSE(card.showLiveProgress());
    EXPECT_EQ(card.statusText(), QStringLiteral("Transcribed"));
}

TEST_F(TranscriptionScreens, TheSettingsScreenListsModelsAndJobs)
{
    TranscriptionSettingsModel screen;
    // The model rows arrive asynchronously after construction, so the state of the screen is read
    // only once all six are there.
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen.modelRows().size() == 6; }, 5000));
    EXPECT_FALSE(screen.selectedReady());
    EXPECT_EQ(screen.statusTitle(), QStringLiteral("Download a model"));
    EXPECT_EQ(screen.statusSubtitle(), QStringLiteral("Pick a quality below, then download once."));
    EXPECT_TRUE(screen.showDownloadButton());
    EXPECT_EQ(screen.downloadButtonText(), QStringLiteral("Download Fastest"));
    EXPECT_TRUE(screen.jobs().isEmpty());

    // The screen does not learn of the installed models or the stored jobs until refreshNow below,
    // so everything is put in place first.
    installModels();
    TranscriptionJob old = screenJob(QStringLiteral("100"), TranscriptionJobStatus::complete, 100);
    old.conversationId = QStringLiteral("c1");
    old.segments = {{0, 900, QStringLiteral("hello")}};
    old.plainText = QStringLiteral("hello");
    old.storedAudioPath = path(QStringLiteral("stored.wav"));
    // The job gets its own copy of the audio, so that deleting it can be told apart from deleting
    // the picked file.
    ASSERT_TRUE(QFile::copy(audio, *old.storedAudioPath));
    TestUtil::await(TranscriptionRepository::instance().upsert(old));
    TestUtil::await(TranscriptionRepository::instance().upsert(
        screenJob(QStringLiteral("200"), TranscriptionJobStatus::failed, 200)));
    TestUtil::await(screen.refreshNow());

    EXPECT_TRUE(screen.selectedReady());
    EXPECT_EQ(screen.statusTitle(), QStringLiteral("Ready to transcribe"));
    // Only the beginning is fixed here: the quality name of the selected model.
    EXPECT_TRUE(screen.statusSubtitle().startsWith(QStringLiteral("Fastest · ")));
    const QVariantMap tiny = screen.modelRows().first().toMap();
    EXPECT_EQ(tiny.value(QStringLiteral("id")).toString(), QStringLiteral("tiny"));
    EXPECT_TRUE(tiny.value(QStringLiteral("subtitle")).toString().endsWith(QStringLiteral(" · Downloaded")));
    EXPECT_FALSE(screen.showDownloadButton());

    const QVariantList jobs = screen.jobsForQml();
    ASSERT_EQ(jobs.size(), 2);
    // The list is newest first, so job 200 stands before job 100 although it was stored later.
    const QVariantMap newest = jobs[0].toMap();
    EXPECT_EQ(newest.value(QStringLiteral("statusLine")).toString(), QStringLiteral("Failed"));
    // This job has no conversation to open and no segments to make subtitles from, so both flags
    // are off and openJob refuses it.
    EXPECT_FALSE(newest.value(QStringLiteral("canOpen")).toBool());
    EXPECT_FALSE(newest.value(QStringLiteral("hasSrt")).toBool());
    EXPECT_FALSE(screen.openJob(QStringLiteral("200")));
    EXPECT_TRUE(jobs[1].toMap().value(QStringLiteral("hasSrt")).toBool());
    // The segment from 0 to 900 ms becomes one numbered block with a comma before the milliseconds
    // and no line break at the end.
    EXPECT_EQ(screen.srtText(QStringLiteral("100")), QStringLiteral("1\n00:00:00,000 --> 00:00:00,900\nhello"));
    EXPECT_EQ(screen.plainText(QStringLiteral("200")), QString());

    // A running job shows live, without reading the table again.
    TranscriptionJob live = screenJob(QStringLiteral("300"), TranscriptionJobStatus::running, 300);
    live.progress = 0.5;
    TranscriptionService::instance().setActiveJobForTesting(live);
    // Two stored rows and the active one. Job 300 was not stored, so it can only come from the
    // service, and it goes on top.
    ASSERT_EQ(screen.jobs().size(), 3);
    EXPECT_EQ(screen.jobs().first().id, QStringLiteral("300"));

    // Deleting takes the table row and the job's stored audio copy together.
    TestUtil::await(screen.deleteNow(QStringLiteral("100")));
    EXPECT_FALSE(QFile::exists(*old.storedAudioPath));
    EXPECT_TRUE(QFile::exists(audio)); // the picked file stays
    EXPECT_FALSE(TestUtil::await(TranscriptionRepository::instance().getById(QStringLiteral("100"))));
}

TEST_F(TranscriptionScreens, AFailedDownloadShowsItsError)
{
    // Nothing listens on this port, so the download fails quickly and without reaching the
    // network.
    SpeechDownloads::setReleaseBaseForTesting(QStringLiteral("http://127.0.0.1:%1").arg(TestUtil::closedPort()));
    TranscriptionSettingsModel screen;
    WhisperModelManager::instance().setSelectedModelId(QStringLiteral("no-such-model"));
    // An unknown selected id falls back to the fastest model instead of leaving the button without
    // a name.
    EXPECT_EQ(screen.downloadButtonText(), QStringLiteral("Download Fastest"));
    TestUtil::await(screen.downloadNow(QStringLiteral("base")));
    EXPECT_FALSE(screen.downloading());
    // The wording of the error is left open; it only has to be there once the download has ended.
    EXPECT_FALSE(screen.downloadError().isEmpty());
    // Asking for a download also selects that model, and the selection stays when the download
    // fails.
    EXPECT_EQ(screen.selectedModelId(), QStringLiteral("base"));
}

// A job's title becomes the proposed file name: nothing in it leaves the
// chosen folder or names a hidden file.
TEST_F(TranscriptionScreens, ExportNamesComeFromTheTitleAndStayInTheFolder)
{
    struct Case {
        const char *title;
        const char *kind;
        const char *name;
    };
    // The kind picks the ending: "srt" gives .srt and "share" gives .txt. Separators and other
    // forbidden characters become single spaces, and leading dots go, so "../../etc/passwd" ends
    // as "etc passwd". A title with nothing left is replaced by "Transcript".
    const QList<Case> cases{
        {"Team talk", "srt", "Team talk.srt"}, {"../../etc/passwd", "share", "etc passwd.txt"},
        {"a/b: c?*", "srt", "a b c.srt"},      {"...", "share", "Transcript.txt"},
        {"", "srt", "Transcript.srt"},
    };
    TranscriptionSettingsModel screen;
    for (int i = 0; i < cases.size(); ++i) {
        // The row number is part of the id, so the second loop finds the job of each case again as
        // 500 + i.
        TranscriptionJob job = screenJob(QString::number(500 + i), TranscriptionJobStatus::complete, 500 + i);
        job.title = QString::fromUtf8(cases[i].title);
        TestUtil::await(TranscriptionRepository::instance().upsert(job));
    }
    TestUtil::await(screen.refreshNow());
    for (int i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].title);
        EXPECT_EQ(screen.exportFileName(QString::number(500 + i), QString::fromLatin1(cases[i].kind)),
                  QString::fromLatin1(cases[i].name));
    }
    // A job without text says so and writes nothing.
    QSignalSpy said(&screen, &TranscriptionSettingsModel::message);
    // Job 500 has a title but no transcript, so the export is refused before a file is created.
    // The refusal arrives as one message whose second argument is false.
    EXPECT_FALSE(screen.saveExport(QStringLiteral("500"), QStringLiteral("share"),
                                   QUrl::fromLocalFile(path(QStringLiteral("x.txt")))));
    ASSERT_EQ(said.size(), 1);
    EXPECT_FALSE(said[0][1].toBool());
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("x.txt"))));
}

// The trim slider in a shown dialog: once the file's length is known its two
// handles stand at the start and the end, and the mouse moves the one it grabs.
TEST_F(TranscriptionScreens, TheTrimSliderShowsBothEndsAndTheMouseMovesTheStart)
{
    // The dialog is a popup: a window's item holds it.
    ShownQmlView shown(QByteArray("import QtQuick\nimport Parvel.App\n"
                                  "Item { property alias dialog: d\n TranscribeConfigDialog { id: d } }\n"),
                       QSize(900, 800));
    ASSERT_TRUE(shown.error.isEmpty()) << shown.error.toStdString();
    QQuickView &view = shown.view;
    QObject *holder = shown.root;
    QObject *dialog = holder->property("dialog").value<QObject *>();
    ASSERT_NE(dialog, nullptr);
    // The dialog creates its own config model, so the test takes that one and gives it the
    // preferences and the fake player before it opens and a file is chosen.
    auto *config = qobject_cast<TranscribeConfigModel *>(dialog->property("config").value<QObject *>());
    ASSERT_NE(config, nullptr);
    config->setPreferences(preferences.get());
    FakeClipPlayer *player = withFakePlayer(*config);
    QMetaObject::invokeMethod(dialog, "open");
    // A popup's opened property turns true only after its opening transition, so the later
    // positions are not taken in mid-animation.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->property("opened").toBool(); }, 5000));
    config->chooseFile(QUrl::fromLocalFile(audio));
    player->reportLength(83240);
    QQuickItem *trim = nullptr;
    // The slider appears only once the length is known, and its layout takes a moment. Its width
    // is awaited because the drag below is measured from it.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            trim = QuickItems::findShown(view.contentItem(), "transcribeTrim");
            return trim && trim->width() > 100;
        },
        5000));
    QObject *first = trim->property("first").value<QObject *>();
    QObject *second = trim->property("second").value<QObject *>();
    ASSERT_TRUE(first && second);
    EXPECT_DOUBLE_EQ(first->property("visualPosition").toDouble(), 0.0);
    EXPECT_DOUBLE_EQ(second->property("visualPosition").toDouble(), 1.0) << "the end handle stands at the start";
    auto *secondHandle = second->property("handle").value<QQuickItem *>();
    auto *firstHandle = first->property("handle").value<QQuickItem *>();
    ASSERT_TRUE(firstHandle && secondHandle);
    // The positions above are only values; this checks that the handles are drawn apart on the
    // screen as well.
    EXPECT_GT(secondHandle->mapToScene(QPointF(0, 0)).x(), firstHandle->mapToScene(QPointF(0, 0)).x() + 100);

    // Dragging the left handle a quarter of the way moves the start; the end stays.
    const QPoint from = firstHandle->mapToScene(QPointF(firstHandle->width() / 2, firstHandle->height() / 2)).toPoint();
    const QPoint to = from + QPoint(int(trim->width() / 4), 0);
    QTest::mousePress(&view, Qt::LeftButton, {}, from);
    // The mouse travels in eight small moves, so the slider sees a drag and not a single jump.
    for (int i = 1; i <= 8; ++i)
        QTest::mouseMove(&view, from + (to - from) * i / 8, 10);
    QTest::mouseRelease(&view, Qt::LeftButton, {}, to, 10);
    // A quarter of 83240 ms is about 20800; the limit of 10000 leaves room for the width of the
    // handle and for rounding.
    EXPECT_TRUE(QTest::qWaitFor([&] { return config->trimStartMs() > 10000; }, 2000)) << config->trimStartMs();
    EXPECT_EQ(config->trimEndMs(), 83240);
    EXPECT_TRUE(shown.warnings.isEmpty()) << shown.warnings.join(u'\n').toStdString();
}
