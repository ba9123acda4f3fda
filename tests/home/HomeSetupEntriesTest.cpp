/*
 * Covers the ways from home into setup: starting a persona chat, checking that a back-end is
 * ready, opening the arena or the onboarding, and following a first on-device download. Settings
 * and download entries are put in place by hand, then a call is made and the settings or the
 * emitted signals are read. The download service and the admin ids are shared by the whole
 * process, so the fixture clears them after each test. The last two tests use the download view
 * directly instead of the model.
 */
#include "HomeTestFixture.h"

#include "models/SystemPrompt.h"
#include "screens/home/HomeOnDeviceDownload.h"
#include "services/ondevice/models/LocalModelDownloadService.h"
#include "support/SettingsProviderTestPeer.h"
#include "utils/AppAdminConfig.h"

#include <QSignalSpy>

namespace
{

// The display name is made from the id, "m1" giving "m1 Instruct (MLX)", so a test can tell which
// of the two a setting received. Progress is a fraction, 0.42 for 42%, and speed is in bytes per
// second.
LocalModelEntry onDeviceEntry(const QString &id, LocalModelStatus status, double progress = 0, qint64 speed = 0)
{
    return LocalModelEntry{.info = LocalModelSpec{.id = id, .displayName = id + QStringLiteral(" Instruct (MLX)")},
                           .status = status,
                           .progress = progress,
                           .bytesPerSecond = speed};
}

class HomeSetupEntries : public HomeFixture
{
protected:
    void SetUp() override
    {
        HomeFixture::SetUp();
        if (HasFatalFailure()) return;
        // One instance serves the whole process, so entries left by anything that ran earlier must
        // not count here. The next line needs home, which exists only after the base SetUp.
        LocalModelDownloadService::instance().resetForTesting();
        home->setConnectionCheckTimeout(300);
    }
    void TearDown() override
    {
        LocalModelDownloadService::instance().resetForTesting();
        // Admin ids are static too and would otherwise still name an admin in a later test.
        AppAdminConfig::setAdminAccountIds({});
        HomeFixture::TearDown();
    }
    void useKind(const QString &kind)
    {
        // Copies the current settings with one field changed, so whatever was set before stays;
        // awaited, so that callers can check right away.
        TestUtil::await(settings->updateSettings(settings->settings().copyWith({.activeProviderKind = kind})));
    }
};

} // namespace

TEST_F(HomeSetupEntries, APersonaChatSwitchesToThePersonasProviderAndModel)
{
    struct Case {
        const char *name;
        QString preferredKind;
        QString preferredModel;
        QList<LocalModelEntry> entries;
        QString wantKind;
        // An empty optional here means that the case demands no exact value, not that the setting
        // must be empty.
        std::optional<QString> wantModel;
        std::optional<QString> wantLocalModel;
    };
    const QList<Case> cases = {
        {"server model",
         QStringLiteral("lmStudio"),
         QStringLiteral("persona-model"),
         {},
         QStringLiteral("lmStudio"),
         QStringLiteral("persona-model"),
         std::nullopt},
        {"ready on-device model",
         QStringLiteral("onDeviceGguf"),
         QStringLiteral("m1"),
         {onDeviceEntry(QStringLiteral("m1"), LocalModelStatus::ready)},
         QStringLiteral("onDeviceGguf"),
         QStringLiteral("m1 Instruct (MLX)"),
         QStringLiteral("m1")},
        // The on-device model is not on the disk: the kind switches, the model is not selected.
        {"missing on-device model",
         QStringLiteral("onDeviceGguf"),
         QStringLiteral("m2"),
         {},
         QStringLiteral("onDeviceGguf"),
         std::nullopt,
         std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LocalModelDownloadService::instance().setEntriesForTesting(c.entries);
        // Each case starts from the same server kind and model, so that a value left by the case
        // before cannot pass for a switch. In the first case the kind stays lmStudio and only the
        // model changes.
        TestUtil::await(settings->updateSettings(settings->settings().copyWith(
            {.selectedModel = QStringLiteral("test-model"), .activeProviderKind = QStringLiteral("lmStudio")})));
        const QString id = QStringLiteral("persona-") + QString::fromLatin1(c.name);
        settings->addSystemPrompt(SystemPrompt{.id = id,
                                               .name = QStringLiteral("Ada"),
                                               .defaultModelId = c.preferredModel,
                                               .defaultProviderKind = c.preferredKind});
        TestUtil::await(home->startPersonaChatAsync(id));
        EXPECT_EQ(settings->settings().selectedSystemPromptId, id);
        EXPECT_EQ(settings->settings().activeProviderKind, c.wantKind);
        // For an on-device model this setting gets the display name, while selectedLocalModelId
        // holds the id.
        if (c.wantModel) {
            EXPECT_EQ(settings->settings().selectedModel, c.wantModel);
        }
        if (c.wantLocalModel) {
            EXPECT_EQ(settings->settings().selectedLocalModelId, c.wantLocalModel);
        }
        // Needed for the missing model, whose case names no expected model: its id must reach
        // neither setting.
        EXPECT_NE(settings->settings().selectedModel, QStringLiteral("m2"));
        EXPECT_NE(settings->settings().selectedLocalModelId, QStringLiteral("m2"));
        EXPECT_FALSE(home->creatingChat());
    }
}

TEST_F(HomeSetupEntries, AnUnreachableDesktopHostGetsItsHelpInsteadOfTheBareError)
{
    TestUtil::await(settings->updateSettings(
        settings->settings().copyWith({.serverUrl = QStringLiteral("http://192.168.1.20:1234"),
                                       .activeProviderKind = QStringLiteral("parvelDesktop")})));
    // The peer hands out a reference to the provider's error, so assigning to it fakes a failed
    // connection without any network attempt.
    SettingsProviderTestPeer::connectionError(*settings) =
        QStringLiteral("Can't reach your computer. Open Share with phone in Parvel Zudu and wait "
                       "until it says Connected.");
    QSignalSpy help(home.get(), &HomeScreenModel::setupHelpRequested);
    QSignalSpy dialogs(home.get(), &HomeScreenModel::readinessDialogRequested);
    home->showProviderNotReadyDialog();
    ASSERT_EQ(help.size(), 1);
    EXPECT_TRUE(dialogs.isEmpty());
    const QVariantMap shown = help.first().first().toMap();
    EXPECT_EQ(shown.value(QStringLiteral("title")).toString(), QStringLiteral("Can't reach your computer"));
    EXPECT_EQ(shown.value(QStringLiteral("steps")).toStringList().first().left(3), QStringLiteral("1. "));

    // Any other failure keeps the plain "Connection failed" dialog.
    SettingsProviderTestPeer::connectionError(*settings) = QStringLiteral("HTTP 500: internal error");
    // Back-end and address are unchanged since the first call, so the error text alone decides
    // between help and dialog.
    home->showProviderNotReadyDialog();
    EXPECT_EQ(help.size(), 1);
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(dialogs.first().at(0).toString(), QStringLiteral("connectionFailed"));
}

TEST_F(HomeSetupEntries, AnOnDeviceBackEndIsReadyOnlyWithAModelOnTheDisk)
{
    useKind(QStringLiteral("onDeviceGguf"));
    QSignalSpy dialogs(home.get(), &HomeScreenModel::readinessDialogRequested);
    // The fixture left no download entries, so the on-device kind is chosen but has nothing to
    // run, and the check asks for the download dialog.
    EXPECT_TRUE(home->onDeviceNeedsModel());
    EXPECT_FALSE(TestUtil::await(home->ensureProviderReady()));
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(dialogs.first().at(0).toString(), QStringLiteral("onDeviceDownload"));

    // A running or failed first download shows in the empty home, not in a dialog.
    LocalModelDownloadService::instance().setEntriesForTesting(
        {onDeviceEntry(QStringLiteral("m"), LocalModelStatus::failed)});
    EXPECT_FALSE(TestUtil::await(home->ensureProviderReady()));
    EXPECT_EQ(dialogs.size(), 1);

    LocalModelDownloadService::instance().setEntriesForTesting(
        {onDeviceEntry(QStringLiteral("m"), LocalModelStatus::ready)});
    EXPECT_FALSE(home->onDeviceNeedsModel());
    EXPECT_TRUE(TestUtil::await(home->ensureProviderReady()));
}

TEST_F(HomeSetupEntries, ArenaAndOnboardingEntriesFollowTheLayoutAndTheAccount)
{
    QSignalSpy screens(home.get(), &HomeScreenModel::screenRequested);
    QSignalSpy onboarding(home.get(), &HomeScreenModel::onboardingRequested);
    home->openArena();
    ASSERT_EQ(screens.size(), 1);
    EXPECT_EQ(screens.first().first().value<AppScreen::Screen>(), AppScreen::Arena);
    // Embedding takes the arena away. openArena checks this itself, so a caller that ignores
    // canOpenArena still gets no signal.
    home->setEmbedded(true);
    EXPECT_FALSE(home->canOpenArena());
    home->openArena();
    EXPECT_EQ(screens.size(), 1);

    // Nobody signed in, or an account that is no admin: no replay of the wizard.
    AppAdminConfig::setAdminAccountIds({QStringLiteral("admin-1")});
    // No account source is set yet, which stands for nobody signed in; the check after the second
    // call covers both attempts.
    home->runOnboarding();
    home->setAccountIdSource([] { return std::optional<QString>(QStringLiteral("user-2")); });
    EXPECT_FALSE(home->canRunOnboarding());
    home->runOnboarding();
    EXPECT_TRUE(onboarding.isEmpty());
    home->setAccountIdSource([] { return std::optional<QString>(QStringLiteral("admin-1")); });
    EXPECT_TRUE(home->canRunOnboarding());
    home->runOnboarding();
    EXPECT_EQ(onboarding.size(), 1);
}

TEST_F(HomeSetupEntries, TheEmptyHomeFollowsTheFirstOnDeviceDownload)
{
    HomeOnDeviceDownload view;
    view.setServices(screenServices.get());
    QDateTime now = QDateTime::fromMSecsSinceEpoch(kNowMs);
    // The test moves this clock by hand, because how long an old speed is kept is measured on it.
    view.setClock([&] { return now; });
    view.setSettingsProvider(settings.get());
    EXPECT_FALSE(view.needsModel()); // a server back-end needs no on-device model
    useKind(QStringLiteral("onDeviceMlx"));
    EXPECT_TRUE(view.showPrompt());
    EXPECT_FALSE(view.showProgress());

    LocalModelDownloadService &store = LocalModelDownloadService::instance();
    // The failed entry stands first, yet the running one is shown. Its speed is 1,572,864 /
    // 1,048,576 = 1.5 MB/s.
    store.setEntriesForTesting({onDeviceEntry(QStringLiteral("a"), LocalModelStatus::failed, 0.3),
                                onDeviceEntry(QStringLiteral("b"), LocalModelStatus::downloading, 0.42, 1572864)});
    EXPECT_TRUE(view.showProgress());
    QVariantMap waiting = view.waiting();
    EXPECT_EQ(waiting.value(QStringLiteral("name")).toString(), QStringLiteral("b"));
    EXPECT_EQ(waiting.value(QStringLiteral("statusText")).toString(), QStringLiteral("42% · 1.5 MB/s"));
    EXPECT_FALSE(waiting.value(QStringLiteral("failed")).toBool());
    EXPECT_FALSE(waiting.value(QStringLiteral("indeterminate")).toBool());

    // A reading of 0 keeps the last speed for less than two seconds.
    store.setEntriesForTesting({onDeviceEntry(QStringLiteral("b"), LocalModelStatus::downloading, 0.5, 0)});
    // 1,500 ms after the last speed it is still shown; the next step makes 2,100 ms, past the two
    // seconds, and only the percentage is left.
    now = now.addMSecs(1500);
    EXPECT_EQ(view.waiting().value(QStringLiteral("statusText")).toString(), QStringLiteral("50% · 1.5 MB/s"));
    now = now.addMSecs(600);
    EXPECT_EQ(view.waiting().value(QStringLiteral("statusText")).toString(), QStringLiteral("50%"));

    // The failed one alone: the failure, an indeterminate bar and a retry that restarts it.
    store.setEntriesForTesting({onDeviceEntry(QStringLiteral("a"), LocalModelStatus::failed, 0.3)});
    waiting = view.waiting();
    EXPECT_TRUE(waiting.value(QStringLiteral("failed")).toBool());
    EXPECT_TRUE(waiting.value(QStringLiteral("indeterminate")).toBool());
    EXPECT_EQ(waiting.value(QStringLiteral("statusText")).toString(),
              QStringLiteral("Download failed. Click to retry."));
    // The stub ends at once, so the retry needs no network. It captures nothing, which matters in
    // a coroutine: captures live in the lambda object, not in the coroutine's frame.
    store.setDownloaderForTesting(
        [](LocalModelSpec, std::function<void(double, qint64)>) -> QCoro::Task<QString> { co_return QString(); });
    view.retry();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.needsModel(); }, 5000));
    EXPECT_FALSE(view.showProgress());
    EXPECT_FALSE(view.showPrompt());
}

TEST(HomeDownloadSpeed, SpeedsAreWrittenInTheirUnit)
{
    HomeOnDeviceDownload view;
    // Units step by 1,024. 1,536 / 1,024 = 1.5 is rounded to a whole 2 KB/s, while 1,572,864 /
    // 1,048,576 keeps its decimal as 1.5 MB/s.
    const QList<std::pair<qint64, QString>> cases = {
        {512, QStringLiteral("512 B/s")}, {1536, QStringLiteral("2 KB/s")}, {1572864, QStringLiteral("1.5 MB/s")}};
    for (const auto &[speed, text] : cases)
        EXPECT_EQ(view.speedLabel(speed), text) << speed;
}
