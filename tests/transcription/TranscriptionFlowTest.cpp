// Transcriptions from the launcher to the chat: a real chat engine on a real
// database, the tiny Whisper model in a real worker, the host's decoder.
#include "TranscriptionTestKit.h"

#include "AppDelegate.h"
#include "models/ChatConversation.h"
#include "models/ChatMessage.h"
#include "providers/chat/ChatProvider.h"
#include "providers/chat/ChatSettingsKeys.h"
#include "providers/transcription/TranscriptionLauncher.h"
#include "services/transcription/TranscriptionRepository.h"
#include "services/transcription/TranscriptionService.h"
#include "support/TestUtil.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

namespace
{
// Drives whole transcriptions through the launcher and checks the result in the places it ends up:
// the job's row, the stored messages, the provider's messages and the entry in the chat's
// settings. The fixture owns the chat engine and its database, while the transcription service and
// repository are reached through instance() and are shared by all tests. A test starts jobs, waits
// until the service is idle and then reads the results back, since a start returns before the
// transcript exists. The base SetUp has to come first, and no job may still run when the fixture
// is destroyed.
class TranscriptionFlow : public TranscriptionHome
{
protected:
    void SetUp() override
    {
        TranscriptionHome::SetUp();
        // A skip leaves SetUp at once and the test body does not run, but TearDown still does.
        if (!SpeechAssets::present()) GTEST_SKIP() << SpeechAssets::kMissing;
        if (!SherpaOnnxLibrary::load(SherpaOnnxLibrary::defaultLibraryPath())) GTEST_SKIP() << "no speech runtime";
        delegate.registerAudioDecodeChannel();
        provider.setDatabaseService(&db);
        talk = path(QStringLiteral("talk.wav"));
        // The copy's name matters: the tests expect the title "talk", which comes from talk.wav.
        ASSERT_TRUE(QFile::copy(SpeechAssets::file(QStringLiteral("speech.wav")), talk));
    }
    void TearDown() override
    {
        // The service outlives this fixture, and its callbacks were given a pointer to provider. A
        // job still running after the test would reach into destroyed members. EXPECT rather than
        // ASSERT lets the base TearDown run even after a timeout.
        EXPECT_TRUE(QTest::qWaitFor([] { return !TranscriptionService::instance().isRunning(); }, 120000));
        TranscriptionHome::TearDown();
    }
    // Waits for the outcome of the launch, not for the transcript. Without options the launcher
    // picks its defaults from the speech language passed here, so "en-US" gives a job in "en".
    TranscriptionLauncher::StartOutcome start(const QString &file,
                                              std::optional<TranscriptionOptions> options = std::nullopt)
    {
        return TestUtil::await(
            TranscriptionLauncher::startTranscriptionFromFile(&provider, file, options, QStringLiteral("en-US")));
    }
    QList<TranscriptionJob> jobs() { return TestUtil::await(TranscriptionRepository::instance().listAll()); }
    std::optional<TranscriptionJob> job(const QString &id)
    {
        return TestUtil::await(TranscriptionRepository::instance().getById(id));
    }
    // Waits for the whole queue, not for one job, and returns false when the time runs out.
    // qWaitFor keeps handling events meanwhile, so queued signals and callbacks are delivered
    // during the wait.
    bool waitUntilIdle(int ms = 120000)
    {
        return QTest::qWaitFor([] { return !TranscriptionService::instance().isRunning(); }, ms);
    }
    // Reads the database and not the provider's memory, so a test can compare what is stored with
    // what is on screen.
    QList<ChatMessage> stored(const QString &conversationId)
    {
        return TestUtil::await(db.getMessagesForConversation(conversationId));
    }
    // The list is sorted newest first, so the first row is the job started last. Without any job
    // the id is empty.
    QString newestJobId()
    {
        const QList<TranscriptionJob> all = jobs();
        return all.isEmpty() ? QString() : all.first().id;
    }

    AppDelegate delegate;
    // Declared before provider, which is given a pointer to it: members are destroyed in reverse
    // order, so the database goes last.
    DatabaseService db;
    ChatProvider provider;
    QString talk;
};
} // namespace

// Starts without an open chat, so the launcher has to make one. The chat and job ids are noted
// before the wait and used afterwards to check that the result landed in the same place.
TEST_F(TranscriptionFlow, ANewChatGetsTheTranscriptAndItsSubtitles)
{
    installModels();
    ASSERT_EQ(start(talk), TranscriptionLauncher::StartOutcome::started);
    ASSERT_TRUE(provider.currentConversation());
    EXPECT_EQ(provider.currentConversation()->title, QStringLiteral("Transcription: talk"));
    const QString chatId = provider.currentConversationId();
    const QString id = newestJobId();
    ASSERT_FALSE(id.isEmpty());
    ASSERT_TRUE(waitUntilIdle());

    const std::optional<TranscriptionJob> done = job(id);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->status, TranscriptionJobStatus::complete) << done->error.value_or(QString()).toStdString();
    EXPECT_EQ(done->progress, 1.0);
    EXPECT_EQ(done->progressLabel, QStringLiteral("Complete"));
    EXPECT_EQ(done->conversationId, chatId);
    EXPECT_EQ(done->title, QStringLiteral("talk"));
    EXPECT_EQ(done->options.language, QStringLiteral("en"));
    EXPECT_EQ(done->durationMs, 5403);
    EXPECT_FALSE(done->segments.isEmpty());
    EXPECT_TRUE(done->plainText->contains(QString::fromLatin1(SpeechAssets::kTinyText)));
    EXPECT_TRUE(done->srtText->startsWith(QStringLiteral("1\n00:00:0")));
    ASSERT_TRUE(done->storedAudioPath);
    // The stored copy has to remain after the job is done, because the row and the chat entry both
    // point to it.
    EXPECT_TRUE(QFile::exists(*done->storedAudioPath));

    // Two messages, updated in place, in storage and on screen.
    const QList<ChatMessage> messages = stored(chatId);
    ASSERT_EQ(messages.size(), 2);
    // Both message ids are the job id plus a suffix, which ties the pair to its job across
    // progress updates and restarts.
    EXPECT_EQ(messages[0].id, id + QStringLiteral("_user"));
    EXPECT_EQ(messages[0].content, QStringLiteral("Audio: talk"));
    EXPECT_EQ(messages[1].id, id + QStringLiteral("_assistant"));
    // The duration is shown in seconds with one decimal, so 5403 ms reads as 5.4s. The fenced
    // block holds exactly the subtitles of the row.
    EXPECT_EQ(messages[1].content, QStringLiteral("## Transcription: talk\n_Duration: 5.4s_\n\n```srt\n") +
                                       *done->srtText + QStringLiteral("\n```"));
    ASSERT_EQ(provider.currentMessages().size(), 2);
    EXPECT_EQ(provider.currentMessages()[1].content, messages[1].content);

    // The chat's settings carry one entry for the job, with the same text, duration and audio path
    // as its row.
    const QList<json> entries = ChatTranscriptions::readEntries(provider.currentConversation()->settings.json());
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0]["status"], "complete");
    EXPECT_EQ(entries[0]["durationMs"], 5403);
    EXPECT_EQ(QString::fromStdString(entries[0]["plainText"].get<std::string>()), *done->plainText);
    EXPECT_EQ(QString::fromStdString(entries[0]["audioPath"].get<std::string>()), *done->storedAudioPath);
}

TEST_F(TranscriptionFlow, AnEmptyNewChatIsRetitledAndAMissingModelStartsNothing)
{
    // No model is installed yet. The launch has to stop before it makes a row or a chat, so both
    // are checked to be absent.
    EXPECT_EQ(start(talk), TranscriptionLauncher::StartOutcome::modelMissing);
    EXPECT_TRUE(jobs().isEmpty());
    EXPECT_FALSE(provider.currentConversation());

    installModels();
    TestUtil::await(provider.createNewConversation({.title = QStringLiteral("New Chat")}));
    const QString chatId = provider.currentConversationId();
    ASSERT_EQ(start(talk), TranscriptionLauncher::StartOutcome::started);
    // The open chat has no messages, so the launcher uses it and replaces its title instead of
    // opening another one.
    EXPECT_EQ(provider.currentConversationId(), chatId);
    EXPECT_EQ(provider.currentConversation()->title, QStringLiteral("Transcription: talk"));
    ASSERT_TRUE(waitUntilIdle());
}

// Goes around start(), whose check for the model would end the launch early. The job is created
// while the model exists and is run after it is gone, so the failure comes from the run itself.
TEST_F(TranscriptionFlow, AModelGoneAtRunTimeFailsTheJobInItsChatAndRow)
{
    installModels();
    TestUtil::await(provider.createNewConversation({.title = QStringLiteral("Notes")}));
    const TranscriptionJob made =
        TestUtil::await(TranscriptionService::instance().createJob(TranscriptionOptions(), talk));
    WhisperModelManager::instance().deleteModel(QStringLiteral("tiny"));
    // Calling runJob directly leaves out the launcher's own steps, so the test ties the job to the
    // open chat itself, and does so before the first callback can arrive.
    provider.transcriptions().bindJob(made.id, provider.currentConversationId());
    TestUtil::await(
        TranscriptionService::instance().runJob(made, TranscriptionLauncher::callbacksFor(&provider, made)));

    const QString failure = QStringLiteral("**Transcription failed:** Whisper model is not downloaded. "
                                           "Open Transcription settings to download it.");
    ASSERT_EQ(provider.currentMessages().size(), 2);
    EXPECT_EQ(provider.currentMessages()[1].content, failure);
    EXPECT_EQ(stored(provider.currentConversationId())[1].content, failure);
    // The row keeps the bare reason, while the chat shows the same sentence behind a bold prefix.
    // Progress is back at 0.0.
    const std::optional<TranscriptionJob> row = job(made.id);
    EXPECT_EQ(row->status, TranscriptionJobStatus::failed);
    EXPECT_EQ(row->progress, 0.0);
    EXPECT_EQ(row->error, QStringLiteral("Whisper model is not downloaded. Open Transcription settings "
                                         "to download it."));
    // The label of the last step stays.
    EXPECT_EQ(row->progressLabel, QStringLiteral("Loading audio…"));
}

// Three jobs are started in a row: a good file, a text file named like audio, and a good file with
// an empty trim. The failure in the middle must not keep the third from running.
TEST_F(TranscriptionFlow, JobsQueueAndBadFilesFailWithoutStoppingTheQueue)
{
    installModels();
    const QString notes = path(QStringLiteral("notes.mp3"));
    QFile text(notes);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("plain text, not audio");
    text.close();
    // A start of 1000 ms with an end of 500 ms selects no samples at all.
    TranscriptionOptions emptyTrim;
    emptyTrim.trimStartMs = 1000;
    emptyTrim.trimEndMs = 500;

    ASSERT_EQ(start(talk), TranscriptionLauncher::StartOutcome::started);
    ASSERT_EQ(start(notes), TranscriptionLauncher::StartOutcome::started);
    ASSERT_EQ(start(talk, emptyTrim), TranscriptionLauncher::StartOutcome::started);
    // This snapshot is taken before any wait, while the first job is still at work. Newest first
    // means that started[0] is the job with the empty trim, which is last in the queue.
    const QList<TranscriptionJob> started = jobs();
    ASSERT_EQ(started.size(), 3);
    // One runs, the later ones wait.
    EXPECT_EQ(TranscriptionService::instance().queuedJobIds().size(), 2);
    EXPECT_EQ(started[0].status, TranscriptionJobStatus::pending);
    ASSERT_TRUE(waitUntilIdle());

    const QList<TranscriptionJob> ended = jobs(); // newest first
    // The list runs against the order of the starts: ended[2] is talk.wav, ended[1] is notes.mp3
    // and ended[0] is the empty trim.
    EXPECT_EQ(ended[2].status, TranscriptionJobStatus::complete);
    EXPECT_EQ(ended[1].status, TranscriptionJobStatus::failed);
    // The job reads its stored copy, and the text names the file it read.
    const QString copyName = QFileInfo(ended[1].storedAudioPath.value_or(QString())).fileName();
    // The stored copy has something in front of the original name, so only the end of the name is
    // fixed.
    EXPECT_TRUE(copyName.endsWith(QStringLiteral("_notes.mp3")));
    EXPECT_EQ(ended[1].error, QStringLiteral("Audio conversion failed for ") + copyName);
    // An empty selection is a result and not an error: the job completes with a text that is set
    // but empty, a length of 0 and no segments. An unset text would not compare equal here.
    EXPECT_EQ(ended[0].status, TranscriptionJobStatus::complete);
    EXPECT_EQ(ended[0].plainText, QString());
    EXPECT_EQ(ended[0].durationMs, 0);
    EXPECT_TRUE(ended[0].segments.isEmpty());

    // All six messages in the one chat, each pair updated in place.
    const QList<ChatMessage> messages = stored(provider.currentConversationId());
    ASSERT_EQ(messages.size(), 6);
    // Messages follow the order of the starts, unlike the rows. The pairs are 0 and 1, 2 and 3, 4
    // and 5, so the replies sit at the odd places.
    EXPECT_EQ(messages[3].content, QStringLiteral("**Transcription failed:** Audio conversion failed for ") + copyName);
    // With neither subtitles nor text the reply ends after the duration line, without an empty
    // code block.
    EXPECT_EQ(messages[5].content, QStringLiteral("## Transcription: talk\n_Duration: 0.0s_"));
}

TEST_F(TranscriptionFlow, DeletingQueuedOrRunningJobsCancelsThem)
{
    installModels();
    ASSERT_EQ(start(talk), TranscriptionLauncher::StartOutcome::started);
    ASSERT_EQ(start(talk), TranscriptionLauncher::StartOutcome::started);
    const QList<TranscriptionJob> started = jobs();
    ASSERT_EQ(started.size(), 2);
    // Newest first again: the job started first, and so the running one, is at index 1.
    const QString running = started[1].id;
    const QString queued = started[0].id;
    // The waiting job goes first. If the running one were removed before it, the queue could move
    // on and the second deletion would no longer meet a waiting job.
    TestUtil::await(TranscriptionService::instance().deleteJob(queued));
    TestUtil::await(TranscriptionService::instance().deleteJob(running));
    ASSERT_TRUE(waitUntilIdle());
    // Neither row comes back through a late progress write.
    QTest::qWait(200);
    EXPECT_TRUE(jobs().isEmpty());
    // The table alone does not prove the cancel; the service's own queue must have dropped the job
    // as well.
    EXPECT_FALSE(TranscriptionService::instance().isQueuedOrRunning(queued));
}

// Builds by hand the state that a quit in the middle of a job leaves behind: a row marked running,
// its two messages in one chat, and another chat open. Resuming has to finish the job in the first
// chat and leave the other one alone.
TEST_F(TranscriptionFlow, InterruptedJobsRunAgainAtStartIntoTheirChat)
{
    installModels();
    TestUtil::await(provider.createNewConversation({.title = QStringLiteral("Kept")}));
    const QString kept = provider.currentConversationId();
    // createJob only prepares the job and does not run it, so the row can be rewritten below
    // without a worker changing it.
    TranscriptionJob left = TestUtil::await(TranscriptionService::instance().createJob(TranscriptionOptions(), talk));
    // The conversation id in the row is what leads the resumed job back to its chat, because that
    // chat is no longer the open one.
    left = left.copyWith({.conversationId = kept,
                          .progress = 0.4,
                          .progressLabel = QStringLiteral("Transcribing…"),
                          .status = TranscriptionJobStatus::running});
    TestUtil::await(TranscriptionRepository::instance().upsert(left));
    // The quit came after the two messages were written.
    QList<ChatMessage> pair;
    // The ids have to follow the job's own pattern. With others the resumed job would not find its
    // pair, and the chat would end up with more than two messages.
    pair << ChatMessage{.id = left.id + QStringLiteral("_user"),
                        .content = QStringLiteral("Audio: talk"),
                        .role = QStringLiteral("user"),
                        .timestamp = Timestamp::now()}
         << ChatMessage{.id = left.id + QStringLiteral("_assistant"),
                        .content = QString::fromUtf8(TranscriptionService::kInProgressText),
                        .role = QStringLiteral("assistant"),
                        .timestamp = Timestamp::now()};
    // This appends to the open chat, so it has to happen before the next chat is created and takes
    // its place.
    TestUtil::await(provider.editing().appendMessagesToCurrent(pair));
    // Another chat is open at the next start.
    TestUtil::await(provider.createNewConversation({.title = QStringLiteral("Other")}));
    // One message of its own makes a stray write visible: the count checked below would no longer
    // be 1.
    TestUtil::await(provider.editing().appendMessagesToCurrent(
        {ChatMessage{.id = QStringLiteral("m"), .content = QStringLiteral("hi"), .role = QStringLiteral("user")}}));

    // The result is the number of jobs taken up again, and it arrives before they are finished,
    // hence the wait that follows.
    EXPECT_EQ(TestUtil::await(TranscriptionLauncher::resumeInterruptedJobs(&provider)), 1);
    ASSERT_TRUE(waitUntilIdle());

    EXPECT_EQ(job(left.id)->status, TranscriptionJobStatus::complete);
    const QList<ChatMessage> messages = stored(kept);
    ASSERT_EQ(messages.size(), 2);
    EXPECT_TRUE(messages[1].content.startsWith(QStringLiteral("## Transcription: talk")));
    EXPECT_EQ(stored(provider.currentConversationId()).size(), 1);
    // The job was never bound by this test, so the entry comes from the resumed run. The chat is
    // looked up by id because another one is open.
    const QList<json> entries = ChatTranscriptions::readEntries(provider.conversationById(kept)->settings.json());
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0]["status"], "complete");
    // Nothing is left to resume.
    EXPECT_EQ(TestUtil::await(TranscriptionLauncher::resumeInterruptedJobs(&provider)), 0);
}
