/*
 * Checks how a user without a working model gets one: the card that recommends and downloads a
 * local model, the connection sheet, the help for failed connections, the question asked on a send
 * without a model, and the guidance at start-up. The tests on the fixture read the outcome mainly
 * from the shared settings, where a successful step changes the active back end or the model.
 * Recommendations have to be set before bootstrap(), which turns them into the card. Downloads run
 * in a shared service and follow the fixture's flags, so a test sets a flag and then lets the
 * event loop run.
 */
#include "WelcomeFixture.h"

#include "desktop/ProviderGuidance.h"
#include "providers/ProviderModelSetupPrompt.h"
#include "screens/welcome/GetStartedSetupModel.h"
#include "screens/welcome/SetupHelp.h"
#include "support/FakeLoadPresenter.h"
#include "support/SettingsProviderTestPeer.h"

#include <qcoro/qcorotimer.h>

#include <chrono>

namespace
{

// The values feed the texts checked below: the id "best" gives the name "best 4B", 2300 MB becomes
// "~2.3 GB" and 4 becomes "4.0B".
LocalModelSpec recommendedSpec(const QString &id)
{
    return LocalModelSpec{.id = id,
                          .displayName = id + QStringLiteral(" 4B"),
                          .description = QStringLiteral("A small model."),
                          .sizeMb = 2300,
                          .paramsB = 4,
                          .quantization = QStringLiteral("Q4_K_M")};
}

// Holds the dialog through a pointer so that a test can destroy it halfway, as happens when the
// user closes it during a download.
class GetStartedSetup : public WelcomeFixture
{
protected:
    void SetUp() override
    {
        WelcomeFixture::SetUp();
        // A fatal failure in the base set-up only returns from that function. Without this check
        // the code would go on to use settings that may not exist.
        if (HasFatalFailure()) return;
        dialog = std::make_unique<GetStartedSetupModel>();
        dialog->setSettingsProvider(settings.get());
        // Fixes the memory at 15.5 GiB, so neither the label nor the recommendation depends on the
        // machine that runs the tests.
        dialog->setMemorySource([] { return std::optional<qint64>(qint64(15.5 * 1024 * 1024 * 1024)); });
    }
    void TearDown() override
    {
        // The dialog was given a plain pointer to the settings, so it goes before the fixture is
        // torn down.
        dialog.reset();
        WelcomeFixture::TearDown();
    }
    // Puts the given id in the third pick, the one the card is expected to show with the memory
    // set above. The other two have names of their own, so a card built from the wrong pick would
    // be noticed.
    void recommend(const QString &id)
    {
        LocalModelCatalog::setOnboardingPicksForTesting(OnboardingModelPicks{
            recommendedSpec(QStringLiteral("faster")), recommendedSpec(QStringLiteral("mid")), recommendedSpec(id)});
        TestUtil::await(dialog->bootstrap());
    }

    std::unique_ptr<GetStartedSetupModel> dialog;
};

} // namespace

TEST(GetStartedLabels, SizesParametersAndMemoryAreWrittenShort)
{
    // The unit changes at 1000 MB, not at 1024: 950 stays in MB, 1000 becomes "~1.0 GB", and 4700
    // / 1000 gives 4.7.
    const QList<std::pair<qint64, QString>> sizes = {
        {950, QStringLiteral("~950 MB")}, {1000, QStringLiteral("~1.0 GB")}, {4700, QStringLiteral("~4.7 GB")}};
    for (const auto &[mb, text] : sizes)
        EXPECT_EQ(GetStartedSetupModel::sizeLabel(mb), text);
    EXPECT_EQ(GetStartedSetupModel::detailsLine(
                  LocalModelSpec{.sizeMb = 400, .paramsB = 0.6, .quantization = QStringLiteral("Q4_K_M")}),
              QStringLiteral("0.6B · Q4_K_M · ~400 MB"));
    // For the MLX engine the line names the engine in place of the quantization. 12.0 is written
    // without a decimal, whereas the smaller 0.6 above keeps its own.
    EXPECT_EQ(GetStartedSetupModel::detailsLine(LocalModelSpec{
                  .sizeMb = 7000, .paramsB = 12.0, .quantization = QStringLiteral("4bit"), .engine = LocalEngine::mlx}),
              QStringLiteral("12B · MLX · ~7.0 GB"));
    constexpr double gib = 1024.0 * 1024 * 1024;
    // Memory is rounded to the nearest whole number and not cut: 15.5 gives 16 and 7.8 gives 8.
    EXPECT_EQ(GetStartedSetupModel::ramLabel(qint64(15.5 * gib)), QStringLiteral("16 GB RAM"));
    EXPECT_EQ(GetStartedSetupModel::ramLabel(qint64(7.8 * gib)), QStringLiteral("8 GB RAM"));
}

// Loading has to end even when there is nothing to offer, or the dialog would keep waiting. The
// line about the device needs only the memory, so it is there without a recommendation.
TEST_F(GetStartedSetup, WithoutPicksNothingIsRecommended)
{
    TestUtil::await(dialog->bootstrap());
    EXPECT_FALSE(dialog->loading());
    EXPECT_FALSE(dialog->hasRecommendation());
    EXPECT_EQ(dialog->devicePill(), QStringLiteral("Best for your device · 16 GB RAM"));
}

TEST_F(GetStartedSetup, TheBackEndMovesToTheModelOnlyOnceItsDownloadSucceeded)
{
    recommend(QStringLiteral("best"));
    ASSERT_TRUE(dialog->hasRecommendation());
    EXPECT_EQ(dialog->card().value(QStringLiteral("buttonText")).toString(), QStringLiteral("Download best 4B"));
    EXPECT_EQ(dialog->card().value(QStringLiteral("details")).toString(), QStringLiteral("4.0B · Q4_K_M · ~2.3 GB"));
    // The download reports 0.4, which the card shows as 40%, and then stays there until the test
    // sets downloadEnded.
    scriptDownloads(0.4, 4096);
    QSignalSpy closes(dialog.get(), &GetStartedSetupModel::closeRequested);

    // A failed download leaves the server that was active, and the card offers the download again.
    dialog->pressCard();
    // The press returns before the download has necessarily begun, so the test waits for the
    // service to report it before reading the card.
    ASSERT_TRUE(QTest::qWaitFor([&] { return LocalModelDownloadService::instance().anyDownloading(); }, 2000));
    QVariantMap card = dialog->card();
    EXPECT_EQ(card.value(QStringLiteral("buttonText")).toString(), QStringLiteral("Downloading… 40%"));
    EXPECT_FALSE(card.value(QStringLiteral("buttonEnabled")).toBool());
    dialog->pressCard(); // a second press does not start a second download
    EXPECT_EQ(settings->settings().activeProviderKind, QStringLiteral("lmStudio"));
    // The error is set before the end flag, so that the download already finds it when it sees
    // that it has ended.
    downloadError = QStringLiteral("Network lost");
    downloadEnded = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !LocalModelDownloadService::instance().anyDownloading(); }, 5000));
    // Lets the event loop run a little longer once the service is idle. A switch of the back end
    // that came late would then still be caught by the next check.
    QTest::qWait(20);
    EXPECT_EQ(settings->settings().activeProviderKind, QStringLiteral("lmStudio"));
    EXPECT_EQ(dialog->card().value(QStringLiteral("buttonText")).toString(), QStringLiteral("Download best 4B"));
    EXPECT_TRUE(closes.isEmpty());

    // Again, and the dialog is closed ("Later") while the model arrives: the switch still happens.
    downloadEnded = false;
    // The old error is cleared before the second press, or the new download would fail as the
    // first one did.
    downloadError.clear();
    dialog->pressCard();
    ASSERT_TRUE(QTest::qWaitFor([&] { return LocalModelDownloadService::instance().anyDownloading(); }, 2000));
    // Destroys the dialog while the download is running. What follows can't rely on it any more,
    // so the switch has to be made by something that outlives the dialog.
    dialog.reset();
    downloadEnded = true;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return settings->settings().activeProviderKind == QLatin1String("onDeviceGguf"); }, 5000));
    // Two settings describe the chosen model: the id names the local model, and selectedModel
    // holds its display name.
    EXPECT_EQ(settings->settings().selectedLocalModelId, QStringLiteral("best"));
    EXPECT_EQ(settings->settings().selectedModel, QStringLiteral("best 4B"));
}

TEST_F(GetStartedSetup, AReadyModelIsMadeActiveAndTheDialogCloses)
{
    // The entry has the same id as the recommendation set next, and that match is how the card
    // learns that the model is already there.
    LocalModelDownloadService::instance().setEntriesForTesting(
        {LocalModelEntry{.info = recommendedSpec(QStringLiteral("best")), .status = LocalModelStatus::ready}});
    recommend(QStringLiteral("best"));
    EXPECT_EQ(dialog->card().value(QStringLiteral("buttonText")).toString(), QStringLiteral("Ready — continue"));
    QSignalSpy closes(dialog.get(), &GetStartedSetupModel::closeRequested);
    // With the model ready, the same action that would download it goes straight on to making it
    // active. No download is scripted in this test.
    TestUtil::await(dialog->downloadRecommended());
    EXPECT_EQ(closes.size(), 1);
    EXPECT_EQ(settings->settings().activeProviderKind, QStringLiteral("onDeviceGguf"));
}

TEST_F(GetStartedSetup, AConnectedLmStudioClosesTheDialogAndClearsTheError)
{
    // The test peer gives write access to the stored error, so the test needs no connection that
    // really fails.
    SettingsProviderTestPeer::connectionError(*settings) = QStringLiteral("Connection refused");
    QSignalSpy closes(dialog.get(), &GetStartedSetupModel::closeRequested);
    dialog->connectLmStudio();
    EXPECT_TRUE(dialog->sheetOpen());
    EXPECT_EQ(dialog->connectSheet()->kindName(), QStringLiteral("lmStudio"));
    // Emits the sheet's signal in its place. False closes the sheet but leaves the dialog open, so
    // the user can choose another way; only true closes both.
    Q_EMIT dialog->connectSheet()->finished(false);
    EXPECT_FALSE(dialog->sheetOpen());
    EXPECT_TRUE(closes.isEmpty());
    dialog->connectLmStudio();
    Q_EMIT dialog->connectSheet()->finished(true);
    EXPECT_EQ(closes.size(), 1);
    EXPECT_FALSE(settings->connectionError().has_value());
}

TEST(SetupHelpContent, EachProblemGetsItsHelp)
{
    // When title is empty, steps and screenshot aren't looked at, because there is no help to
    // compare them with.
    struct Case {
        const char *error;
        QString kind;
        QString url;
        bool usb;
        std::optional<QString> title; // none: no help, the plain error dialog
        int steps;
        bool screenshot;
    };
    const QString lan = QStringLiteral("http://192.168.1.20:1234");
    // The answer depends on more than the error text: "Connection refused" leads to help for an
    // address on the local network and to none for localhost. The USB row has the same address as
    // the others but gets its own title.
    const QList<Case> cases = {
        {"something odd happened", QStringLiteral("lmStudio"), lan, false, std::nullopt, 0, false},
        // The texts the app itself shows for a host problem lead to the matching help.
        {"Can't reach your computer. Open Share with phone in Parvel Zudu and wait until it says Connected.",
         QStringLiteral("ollama"), lan, false, QStringLiteral("Can't reach your computer"), 2, false},
        {"Can't reach your PC. Make sure it is on, then in LM Studio open Developer → Server Settings and turn on "
         "Serve on Local Network.",
         QStringLiteral("lmStudio"), lan, false, QStringLiteral("Can't reach your PC"), 2, true},
        {"usb bridge not running", QStringLiteral("lmStudio"), lan, true, QStringLiteral("Waiting for your computer"),
         1, false},
        {"SocketException: Connection refused (errno = 111)", QStringLiteral("lmStudio"), lan, false,
         QStringLiteral("Your PC is not allowing connections"), 1, true},
        {"Host is down", QStringLiteral("lmStudio"), lan, false, QStringLiteral("Can't reach your PC"), 2, true},
        // LM Studio on this machine: no LAN help.
        {"Connection refused", QStringLiteral("lmStudio"), QStringLiteral("http://localhost:1234"), false, std::nullopt,
         0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.error);
        const std::optional<SetupHelpContent> help =
            SetupHelp::connectionErrorHelpFor(QString::fromUtf8(c.error), false, c.kind, c.url, c.usb);
        // Stops the test on a mismatch, so that after the next line both the help and the expected
        // title are known to exist.
        ASSERT_EQ(help.has_value(), c.title.has_value());
        if (!help) continue;
        EXPECT_EQ(help->title, *c.title);
        EXPECT_EQ(help->steps.size(), c.steps);
        EXPECT_EQ(help->screenshot, c.screenshot);
        // The numbers are looked for in the map made for the screen. Rows with help have at least
        // one step, so there is a first one to read.
        const QStringList shown = help->toVariantMap().value(QStringLiteral("steps")).toStringList();
        // Two or more steps are numbered; a single one is not.
        EXPECT_EQ(shown.first().startsWith(QStringLiteral("1. ")), c.steps > 1);
    }
}

TEST(SetupHelpContent, NetworkBannersNameTheBackEnd)
{
    // The back end's name is empty here, and the text falls back to "LM Studio". The next case
    // gives a name, and that one is used.
    const SetupHelpContent wifi =
        SetupHelp::networkIssueHelp(NetworkIssue{.kind = NetworkIssueKind::needsWifi, .backendName = {}, .host = {}});
    EXPECT_EQ(wifi.title, QStringLiteral("On mobile data — LM Studio needs Wi-Fi"));
    const SetupHelpContent lost = SetupHelp::networkIssueHelp(
        NetworkIssue{.kind = NetworkIssueKind::lostWifi, .backendName = QStringLiteral("Ollama"), .host = {}});
    EXPECT_EQ(lost.title, QStringLiteral("Lost connection to Ollama"));
    EXPECT_EQ(SetupHelp::networkIssueHelp(NetworkIssue::offline()).title, QStringLiteral("You're offline"));
}

// Sends three times without a model: with nobody to ask, with a prompt that is cancelled, and with
// one that is answered after a model was chosen.
TEST_F(GetStartedSetup, ASendWithoutAModelAsksForOneAndGoesOnWhenChosen)
{
    AppSettings none = settings->settings();
    none.selectedModel.reset();
    TestUtil::await(settings->updateSettings(none));
    FakeLoadPresenter screen;
    // Starts a new conversation each time, so an earlier turn has no part in the next. The
    // settings are passed as they are before the question is asked, so in the last send the model
    // chosen during the prompt has to be picked up afterwards.
    const auto send = [&] {
        TestUtil::await(provider.createNewConversation());
        TestUtil::await(provider.sendMessage(QStringLiteral("hi"), settings->settings(), settings.get(), &screen));
    };

    // Without a window that can ask, the user is sent to the settings.
    send();
    EXPECT_EQ(provider.error(), QStringLiteral("Select a provider and model in Settings before chatting."));
    // Clears the message, so that the check after the cancelled prompt sees only what the second
    // send left behind.
    provider.clearError();

    // From here on there is a prompt object that can ask, and its existence is what makes the
    // second send differ from the first.
    auto prompt = std::make_unique<ProviderModelSetupPrompt>();
    int asked = 0;
    // Answers from inside the signal, before the request has returned. The later handler answers
    // through the event loop, so both orders are covered.
    QObject::connect(prompt.get(), &ProviderModelSetupPrompt::requested, prompt.get(), [&](SettingsProvider *) {
        ++asked;
        prompt->answer(false);
    });
    // "Cancel": the turn ends quietly.
    send();
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(provider.error().has_value());

    // "Continue" with a model: the send goes on with it.
    QObject::disconnect(prompt.get(), nullptr, nullptr, nullptr);
    // The first handler was disconnected just above. If it were still there, it would run before
    // this one and answer the question with "Cancel".
    QObject::connect(prompt.get(), &ProviderModelSetupPrompt::requested, prompt.get(), [&](SettingsProvider *owner) {
        ++asked;
        owner->updateSelectedModel(QStringLiteral("chosen-model"));
        // The zero timer puts the answer off until the event loop runs again, after this handler
        // has set the model and returned.
        QTimer::singleShot(0, prompt.get(), [&] { prompt->answer(true); });
    });
    send();
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(settings->settings().selectedModel, QStringLiteral("chosen-model"));
    // The turn may still end in some other error, so only the two messages about a missing model
    // are ruled out.
    EXPECT_NE(provider.error(), QStringLiteral("Select a provider and model in Settings before chatting."));
    EXPECT_NE(provider.error(), QStringLiteral("No model selected."));
}

// Each case has its own guidance object, because one object decides a single time. At most one of
// the three signals may come, and which one depends on the settings and the connection error.
TEST_F(GetStartedSetup, StartUpGuidesAUserWithoutAWorkingModelOnce)
{
    struct Case {
        const char *name;
        bool onboarded;
        QString kind;
        QString url;
        std::optional<QString> error;
        const char *expected; // "", "getStarted", "help", "failed"
    };
    // The first two rows differ only in whether the first-run steps are done, so that flag alone
    // silences the guidance. The last two share kind and address, and there the error text
    // decides: one that has matching help opens the help, while "HTTP 500" opens the plain failure
    // dialog.
    const QList<Case> cases = {
        {"first start: the wizard's turn", false, QStringLiteral("lmStudio"), QString(), std::nullopt, ""},
        {"nothing set up", true, QStringLiteral("lmStudio"), QString(), std::nullopt, "getStarted"},
        {"a working server", true, QStringLiteral("lmStudio"), quiet.baseUrlString(), std::nullopt, ""},
        {"an unreachable desktop host", true, QStringLiteral("parvelDesktop"),
         QStringLiteral("http://192.168.1.20:1234"), QStringLiteral("Can't reach your computer"), "help"},
        {"another failure", true, QStringLiteral("parvelDesktop"), QStringLiteral("http://192.168.1.20:1234"),
         QStringLiteral("HTTP 500"), "failed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestUtil::await(settings->updateSettings(settings->settings().copyWith(
            {.serverUrl = c.url, .hasCompletedOnboarding = c.onboarded, .activeProviderKind = c.kind})));
        // Set after the settings update has finished, so that the update can't replace it.
        SettingsProviderTestPeer::connectionError(*settings) = c.error;
        ProviderGuidance guidance;
        guidance.setSettingsProvider(settings.get());
        // The spies are connected before start(), so a request made at once is counted too.
        QSignalSpy getStarted(&guidance, &ProviderGuidance::getStartedRequested);
        QSignalSpy help(&guidance, &ProviderGuidance::helpRequested);
        QSignalSpy failed(&guidance, &ProviderGuidance::connectionFailedRequested);
        guidance.start();
        guidance.start(); // once per run
        // The decision may need an answer from a server, so the test waits for it before counting
        // the signals.
        ASSERT_TRUE(QTest::qWaitFor([&] { return guidance.decided(); }, 10000));
        const QString expected = QString::fromLatin1(c.expected);
        // A count of exactly one also shows that the second start() asked for nothing more, and
        // the zeros show that no other dialog was requested.
        EXPECT_EQ(getStarted.size(), expected == QLatin1String("getStarted") ? 1 : 0);
        EXPECT_EQ(help.size(), expected == QLatin1String("help") ? 1 : 0);
        EXPECT_EQ(failed.size(), expected == QLatin1String("failed") ? 1 : 0);
        EXPECT_EQ(guidance.dialogRequested(), !expected.isEmpty());
        // Only the last case gets here. The message has a prefix in front of the stored error:
        // "HTTP 500" becomes "Connection Error: HTTP 500".
        if (!failed.isEmpty()) {
            EXPECT_EQ(failed.first().first().toString(), QStringLiteral("Connection Error: HTTP 500"));
        }
    }
}
