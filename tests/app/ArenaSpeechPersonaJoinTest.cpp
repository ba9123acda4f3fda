// The arena, voice set-up, transcription and persona screens as a user
// drives them through the window, against an OpenAI-compatible server on
// 127.0.0.1 (the app's server): a race left before its end stops its stream
// and is never saved, and the next race runs alone; the contestants offered
// are the server's own models; the voice set-up's "Voice settings" opens the
// voice settings over it.
#include "ComposedApp.h"

#include "screens/AppScreen.h"
#include "services/arena/ArenaHistoryStore.h"
#include "services/arena/BenchmarkService.h"
#include "services/storage/SqliteDatabase.h"
#include "services/transcription/TranscriptionRepository.h"
#include "support/FakePrivacyHost.h"

#include <QStandardPaths>

using namespace ComposedAppSupport;

namespace
{

class ArenaSpeechPersonaJoin : public ComposedApp
{
protected:
    // A shown item whose `text` begins with `start` (an answer still growing).
    static QQuickItem *findShownStarting(QQuickItem *root, const QString &start)
    {
        if (!root || !root->isVisible()) return nullptr;
        if (root->property("text").toString().startsWith(start) && root->width() > 0) return root;
        for (QQuickItem *child : root->childItems())
            if (QQuickItem *found = findShownStarting(child, start)) return found;
        return nullptr;
    }

    QQuickItem *racePage() const
    {
        return findItem(rootItem(), [](QQuickItem *i) {
            return i->isVisible() && i->property("controller").value<QObject *>() != nullptr &&
                   i->property("race").value<QObject *>() != nullptr;
        });
    }

    int storedRuns()
    {
        const ArenaHistoryPage page = TestUtil::await(BenchmarkService::instance().fetchHistory());
        EXPECT_FALSE(page.failed);
        return int(page.runs.size());
    }

    void openArenaTab()
    {
        DesktopShellModel *shell = shellModel();
        ASSERT_NE(shell, nullptr);
        shell->switchTab(DesktopShellModel::Arena);
        ASSERT_NE(waitShownWith("objectName", QStringLiteral("arenaAddModel")), nullptr);
    }

    // Adds a model of the server through the picker: its row, then the model.
    void addServerModel(const QString &model)
    {
        tap(shown("arenaAddModel"));
        QQuickItem *places = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (places = shown("arenaPickerPlaces")) != nullptr; }, 10000));
        // The server's row counts what it lists, once the server has answered.
        tap(waitShownWith("text", QStringLiteral("3 models"), places));
        QQuickItem *rows = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (rows = shown("arenaPickerModels")) != nullptr; }, 10000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return rows->property("count").toInt() == 3; }, 10000))
            << rows->property("count").toInt() << " models offered";
        for (const char *name : {"test-model", "model-b", "model-c"})
            EXPECT_NE(waitShownWith("text", QString::fromLatin1(name), rows), nullptr) << name;
        tap(waitShownWith("text", model, rows));
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown("arenaModelPickerSheet") == nullptr; }, 5000));
    }
};

TEST_F(ArenaSpeechPersonaJoin, LeavingARaceMidStreamClosesTheStreamAndSavesNothing)
{
    // A reply that takes half a minute, a word every 150 ms.
    QList<QByteArray> words;
    for (int i = 0; i < 200; ++i)
        words.append(QByteArray("word") + QByteArray::number(i) + ' ');
    server.route("POST", QStringLiteral("/v1/chat/completions"), streamedReply(words, 150));
    startApp();
    connectJan(true);
    openArenaTab();
    if (HasFatalFailure()) return;
    ASSERT_NE(waitShownWith("text", QStringLiteral("test-model")), nullptr);

    tap(waitShownWith("text", QStringLiteral("Your prompt")));
    tap(waitShownWith("text", QStringLiteral("Write a haiku about debuggin…")));
    tap(shown("arenaStart"));
    tap(waitShownWith("text", QStringLiteral("Agree && continue")));

    // The answer streams onto the card.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QQuickItem *page = racePage();
            return page && findShownStarting(page, QStringLiteral("word0 word1 word2")) != nullptr;
        },
        30000))
        << "the race's answer does not stream";
    ASSERT_EQ(server.requestCount(QStringLiteral("/v1/chat/completions")), 1);
    ASSERT_EQ(server.abortedByClient(), 0);

    // Back, mid-race: the stream is closed at once, not when the reply would have ended.
    tap(waitShownWith("tooltip", QStringLiteral("Back"), racePage()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.abortedByClient() == 1; }, 5000)) << "the left race still streams";
    EXPECT_EQ(racePage(), nullptr);
    EXPECT_EQ(storedRuns(), 0) << "a race left before its end was saved";

    // The next race runs alone and is the only one stored.
    server.route("POST", QStringLiteral("/v1/chat/completions"), streamedReply({"Short", " answer."}));
    tap(shown("arenaStart"));
    QQuickItem *results = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (results = shown("arenaResultsButton")) != nullptr; }, 30000))
        << "the second race did not finish";
    EXPECT_EQ(server.requestCount(QStringLiteral("/v1/chat/completions")), 2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return storedRuns() == 1; }, 10000));
    const ArenaHistoryPage page = TestUtil::await(BenchmarkService::instance().fetchHistory());
    ASSERT_EQ(page.runs.size(), 1);
    ASSERT_EQ(page.runs.front().results.size(), 1);
    EXPECT_EQ(page.runs.front().results.front().content, QStringLiteral("Short answer."));
}

} // namespace

namespace
{

// The server lists three models: the picker offers those three (not the
// user's one model plus names the server lacks), both cards of the race show
// their model's name, and the second card is reached with the mouse.
TEST_F(ArenaSpeechPersonaJoin, TheServersListedModelsRaceAndEachCardIsReachedWithTheMouse)
{
    const QByteArray models = R"({"object":"list","data":[{"id":"test-model","object":"model"},)"
                              R"({"id":"model-b","object":"model"},{"id":"model-c","object":"model"}]})";
    server.route("GET", QStringLiteral("/v1/models"), FakeHttpServer::Response::json(models));
    server.route("GET", QStringLiteral("/models"), FakeHttpServer::Response::json(models));
    startApp();
    connectJan(true);
    openArenaTab();
    if (HasFatalFailure()) return;
    // The suggested mix (made as the set-up loads) may hold a model already: the race is made afresh.
    for (QQuickItem *remove = nullptr;
         (remove = QuickItems::findShownWith(view->contentItem(), "text", QStringLiteral("✕")));)
        tap(remove);
    addServerModel(QStringLiteral("test-model"));
    if (HasFatalFailure()) return;
    addServerModel(QStringLiteral("model-b"));
    if (HasFatalFailure()) return;

    // A quick speed race of the two.
    tap(shown("arenaStart"));
    tap(waitShownWith("text", QStringLiteral("Agree && continue")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("arenaResultsButton") != nullptr; }, 60000))
        << "the race did not finish";
    QStringList raced;
    for (const FakeHttpServer::Request &r : server.requests())
        if (r.path.endsWith(QLatin1String("/chat/completions")))
            raced << QString::fromStdString(
                nlohmann::ordered_json::parse(r.body.toStdString())["model"].get<std::string>());
    raced.sort();
    EXPECT_EQ(raced, (QStringList{QStringLiteral("model-b"), QStringLiteral("test-model")}));

    // The card in view names its model; the next one comes with a click.
    QQuickItem *page = racePage();
    ASSERT_NE(page, nullptr);
    const qreal left = page->mapToScene(QPointF(0, 0)).x();
    const qreal right = page->mapToScene(QPointF(page->width(), 0)).x();
    const auto nameInView = [&](const QString &name) {
        QList<QQuickItem *> names;
        collectShown(page, QStringLiteral("arenaCardName"), names);
        for (QQuickItem *n : names) {
            const qreal x = n->mapToScene(QPointF(n->width() / 2, 0)).x();
            if (n->property("text").toString() == name && !n->property("truncated").toBool() && x > left && x < right)
                return true;
        }
        return false;
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return nameInView(QStringLiteral("test-model")); }, 5000))
        << "the first card shows no model name";
    screenshot(QStringLiteral("app-arena-two-cards-first"));
    tap(shown("arenaNextCard"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return nameInView(QStringLiteral("model-b")); }, 5000))
        << "the second card is not reached";
    screenshot(QStringLiteral("app-arena-two-cards-second"));
    tap(shown("arenaPreviousCard"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return nameInView(QStringLiteral("test-model")); }, 5000));
}

} // namespace

namespace
{

// Dictation on a fresh install asks for the voice set-up; its "Voice
// settings" opens the voice settings page over it, and leaving that page
// ends the set-up as gone through the settings.
TEST_F(ArenaSpeechPersonaJoin, TheVoiceSetUpsVoiceSettingsOpensTheVoiceSettingsPage)
{
    FakePrivacyHost privacy;
    startApp();
    connectJan(true);
    pressNewChat();
    if (HasFatalFailure()) return;
    ASSERT_FALSE(settings()->settings().hasCompletedAudioSetup);

    // The composer's microphone.
    tap(shown("composerMicButton"));
    QQuickItem *voiceSettings = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (voiceSettings = shown("audioSetupVoiceSettings")) != nullptr; }, 15000))
        << "the set-up dialog does not show";
    tap(voiceSettings);
    QQuickItem *page = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (page = shown("audioSetupVoiceSettingsPage")) != nullptr; }, 10000))
        << "Voice settings opened nothing";
    // The voice settings themselves, over the set-up.
    const QString title = AppLocalizations::instance().text(QStringLiteral("voiceSettings"));
    ASSERT_NE(waitShownWith("title", title, page), nullptr);
    EXPECT_NE(shown("audioSetupVoiceSettings"), nullptr) << "the set-up closed before the page was left";
    screenshot(QStringLiteral("app-voice-setup-settings-page"));

    // Back: the page goes, then the set-up, which counts as done.
    tap(waitShownWith("tooltip", AppLocalizations::instance().text(QStringLiteral("backTooltip")), page));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown("audioSetupVoiceSettingsPage") == nullptr; }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown("audioSetupVoiceSettings") == nullptr; }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return settings()->settings().hasCompletedAudioSetup; }, 5000));
    // No Whisper model is there yet: the gate says what is missing and voice does not start.
    QQuickItem *toast = nullptr;
    EXPECT_TRUE(QTest::qWaitFor([&] { return (toast = shown("glassToastText")) != nullptr; }, 5000));
    if (toast)
        EXPECT_TRUE(toast->property("text").toString().contains(QStringLiteral("Voice Settings")))
            << toast->property("text").toString().toStdString();
}

} // namespace

namespace
{

// Settings → Transcription: a job's card opens its chat in the Chats tab; its
// subtitles are saved through the save dialog, which says where; a delete the
// table refuses keeps the job and its audio, and says so.
TEST_F(ArenaSpeechPersonaJoin, TranscriptionJobsOpenTheirChatSaveSubtitlesAndKeepAudioOnAFailedDelete)
{
    startApp();
    connectJan(true);
    if (HasFatalFailure()) return;
    store(QStringLiteral("c-talk"), QStringLiteral("Team talk"),
          {message(QStringLiteral("m1"), QStringLiteral("user"), QStringLiteral("Transcribe team-talk.wav"), 1),
           message(QStringLiteral("m2"), QStringLiteral("assistant"), QStringLiteral("Hello team, welcome back."), 2)});
    const QString audio = home.filePath(QStringLiteral("stored-talk.wav"));
    {
        QFile file(audio);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, '\0'));
    }
    TranscriptionJob job;
    job.id = QStringLiteral("job-1");
    job.title = QStringLiteral("Team talk");
    job.sourceAudioPath = home.filePath(QStringLiteral("team-talk.wav"));
    job.storedAudioPath = audio;
    job.conversationId = QStringLiteral("c-talk");
    job.status = TranscriptionJobStatus::complete;
    job.plainText = QStringLiteral("Hello team, welcome back.");
    job.segments = {{0, 1200, QStringLiteral("Hello team,")}, {1200, 2500, QStringLiteral("welcome back.")}};
    job.createdAt = QDateTime::currentDateTime();
    job.updatedAt = job.createdAt;
    TestUtil::await(TranscriptionRepository::instance().upsert(job));

    DesktopShellModel *shell = shellModel();
    ASSERT_NE(shell, nullptr);
    const auto openTranscription = [&]() -> QQuickItem * {
        shell->openSettingsSection(QStringLiteral("transcription"));
        QQuickItem *page = nullptr;
        EXPECT_TRUE(QTest::qWaitFor([&] { return (page = shown("transcriptionPage")) != nullptr; }, 10000));
        return page ? waitShownWith("text", QStringLiteral("Team talk"), page) : nullptr;
    };

    // The card opens its chat, in the Chats tab.
    tap(openTranscription());
    EXPECT_TRUE(QTest::qWaitFor([&] { return shell->tab() == DesktopShellModel::Chats; }, 5000))
        << "the card did not leave the settings";
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return chat()->currentConversationId() == QLatin1String("c-talk") &&
                   QuickItems::findShownWith(view->contentItem(), "text",
                                             QStringLiteral("Hello team, welcome back.")) != nullptr;
        },
        10000))
        << "the chat is not shown";

    // Export subtitles (SRT): the save dialog proposes the job's name in Documents.
    const auto chooseInMenu = [&](const QString &entry) {
        QQuickItem *card = openTranscription();
        ASSERT_NE(card, nullptr);
        QQuickItem *row = card;
        while (row && !row->property("job").isValid())
            row = row->parentItem();
        ASSERT_NE(row, nullptr);
        tap(QuickItems::findShownWith(row, "text", QStringLiteral("\u22EE")));
        tap(waitShownWith("text", entry));
    };
    chooseInMenu(QStringLiteral("Export subtitles (SRT)"));
    if (HasFatalFailure()) return;
    QQuickItem *name = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (name = shown("fileDialogName")) != nullptr; }, 5000)) << "no save dialog";
    EXPECT_EQ(name->property("text").toString(), QStringLiteral("Team talk.srt"));
    tap(shown("fileDialogAccept"));
    const QString saved = QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                              .filePath(QStringLiteral("Team talk.srt"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(saved); }, 5000)) << saved.toStdString();
    QFile srt(saved);
    ASSERT_TRUE(srt.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(srt.readAll()),
              QStringLiteral(
                  "1\n00:00:00,000 --> 00:00:01,200\nHello team,\n\n2\n00:00:01,200 --> 00:00:02,500\nwelcome back."));
    QQuickItem *toast = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (toast = shown("glassToastText")) != nullptr; }, 5000));
    EXPECT_EQ(toast->property("text").toString(), QStringLiteral("Subtitles saved to ") + saved);

    // A delete the table refuses: the job and its audio stay, and the screen says so.
    {
        std::unique_ptr<SqliteDatabase> db = DatabaseService::openWorkerConnection();
        db->exec(
            "CREATE TRIGGER keep_jobs BEFORE DELETE ON transcriptions BEGIN SELECT RAISE(ABORT, 'disk is full'); END");
    }
    chooseInMenu(AppLocalizations::instance().text(QStringLiteral("delete")));
    if (HasFatalFailure()) return;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            toast = shown("glassToastText");
            return toast && toast->property("text").toString().startsWith(QStringLiteral("Could not delete"));
        },
        5000));
    EXPECT_TRUE(QFile::exists(audio)) << "the audio of a job still stored was deleted";
    EXPECT_TRUE(TestUtil::await(TranscriptionRepository::instance().getById(QStringLiteral("job-1"))).has_value());
    EXPECT_NE(QuickItems::findShownWith(shown("transcriptionPage"), "text", QStringLiteral("Team talk")), nullptr);

    // Once the table takes deletes again, the job goes with its audio.
    {
        std::unique_ptr<SqliteDatabase> db = DatabaseService::openWorkerConnection();
        db->exec("DROP TRIGGER keep_jobs");
    }
    chooseInMenu(AppLocalizations::instance().text(QStringLiteral("delete")));
    if (HasFatalFailure()) return;
    EXPECT_TRUE(QTest::qWaitFor([&] { return !QFile::exists(audio); }, 5000));
    EXPECT_FALSE(TestUtil::await(TranscriptionRepository::instance().getById(QStringLiteral("job-1"))).has_value());
}

} // namespace

namespace
{

// In a narrow window (no shell, the settings a page of their own) a
// transcription job's card takes the settings page's place with its chat.
TEST_F(ArenaSpeechPersonaJoin, ANarrowWindowsTranscriptionCardOpensItsChatInPlaceOfTheSettings)
{
    startApp({700, 800});
    connectJan(true);
    if (HasFatalFailure()) return;
    ASSERT_EQ(shellModel(), nullptr) << "a narrow window has no shell";
    store(QStringLiteral("c-memo"), QStringLiteral("Voice memo"),
          {message(QStringLiteral("m1"), QStringLiteral("user"), QStringLiteral("Transcribe memo.wav"), 1),
           message(QStringLiteral("m2"), QStringLiteral("assistant"), QStringLiteral("Buy milk and call Sam."), 2)});
    TranscriptionJob job;
    job.id = QStringLiteral("job-memo");
    job.title = QStringLiteral("Voice memo");
    job.sourceAudioPath = home.filePath(QStringLiteral("memo.wav"));
    job.conversationId = QStringLiteral("c-memo");
    job.status = TranscriptionJobStatus::complete;
    job.plainText = QStringLiteral("Buy milk and call Sam.");
    job.createdAt = QDateTime::currentDateTime();
    job.updatedAt = job.createdAt;
    TestUtil::await(TranscriptionRepository::instance().upsert(job));

    // The home screen opens the transcription settings as a page, as its
    // shortcut to them does.
    QQuickItem *homeScreen = findItem(rootItem(), [](QQuickItem *item) {
        return item->isVisible() && qobject_cast<HomeScreenModel *>(item->property("viewModel").value<QObject *>());
    });
    ASSERT_NE(homeScreen, nullptr);
    QMetaObject::invokeMethod(homeScreen, "openScreen", Q_ARG(QVariant, int(AppScreen::Transcription)),
                              Q_ARG(QVariant, QString()));
    QQuickItem *page = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (page = shown("transcriptionPage")) != nullptr; }, 10000));
    QQuickItem *title = waitShownWith("text", QStringLiteral("Voice memo"), page);
    ASSERT_NE(title, nullptr);
    // The page has arrived: a page still sliding in takes no clicks.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return findItem(rootItem(), [](QQuickItem *i) {
                       return i->inherits("QQuickStackView") && i->property("depth").toInt() >= 2 &&
                              !i->property("busy").toBool();
                   }) != nullptr;
        },
        10000));
    tap(title);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown("transcriptionPage") == nullptr; }, 10000))
        << "the settings page stays";
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return chat()->currentConversationId() == QLatin1String("c-memo") &&
                   QuickItems::findShownWith(view->contentItem(), "text", QStringLiteral("Buy milk and call Sam.")) !=
                       nullptr;
        },
        10000))
        << "the chat is not shown";
}

} // namespace
