// The wizard's own rules: pages, language, finishing, the scan results on the
// cards, the on-device picks and the look-and-feel choices.
#include "WelcomeFixture.h"

#include <qcoro/qcorotimer.h>

namespace
{

// The tests drive a WelcomeWizardModel over real settings, profile and download services, while
// scans, downloads and the offered models are scripted. A test first stores the settings it starts
// from, then calls the wizard as the pages would, and reads the outcome from the settings, from
// the closed signal or from the maps behind the cards. Much of that work finishes in the event
// loop, so checks that depend on it wait with qWaitFor first. On-device tests install their picks
// before choosing one, and a scripted download runs until the test sets downloadEnded.
LocalModelSpec pickSpec(const QString &id, qint64 sizeMb = 1200)
{
    return LocalModelSpec{.id = id, .displayName = id + QStringLiteral(" Instruct (MLX)"), .sizeMb = sizeMb};
}

class WelcomeWizard : public WelcomeFixture
{
protected:
    // Replaces the offered models before the wizard opens, then returns once the picks are known
    // and the scan is over, so the cards have settled when the test reads them. The sizes lie on
    // both sides of the switch from MB to GB: 503 shows as "~503 MB".
    void installPicks(const QString &faster, const QString &balanced, const QString &best)
    {
        LocalModelCatalog::setOnboardingPicksForTesting(
            OnboardingModelPicks{pickSpec(faster, 503), pickSpec(balanced, 1212), pickSpec(best, 4700)});
        wizard->open();
        // A failed ASSERT leaves this helper but not the test that called it, which is why callers
        // check HasFatalFailure() right after.
        ASSERT_TRUE(QTest::qWaitFor([&] { return wizard->picksKnown() && !wizard->scanning(); }, 5000));
    }
    // Keeps the order of the visible picks, so comparing the result checks their order as well as
    // which ones are shown.
    QStringList shownIds() const
    {
        QStringList ids;
        for (const auto &pick : wizard->visiblePicks())
            ids << pick.info.id;
        return ids;
    }
};

// The bool carried by closed tells the two ways out apart: false when the user backs out of the
// first page, true when the wizard was finished.
TEST_F(WelcomeWizard, SkipMovesOnThenFinishesAndBackLeavesWithoutCompleting)
{
    QSignalSpy closed(wizard.get(), &WelcomeWizardModel::closed);
    EXPECT_EQ(wizard->pageTitle(), QStringLiteral("Your setup"));
    // back() returns true when it leaves the wizard from page 0, and false when it only went back
    // one page, as further down.
    EXPECT_TRUE(wizard->back());
    ASSERT_EQ(closed.size(), 1);
    EXPECT_FALSE(closed.first().first().toBool());
    EXPECT_FALSE(settings->settings().hasCompletedOnboarding);

    wizard->skip();
    EXPECT_EQ(wizard->page(), 1);
    EXPECT_EQ(wizard->pageTitle(), QStringLiteral("Look & feel"));
    EXPECT_FALSE(wizard->back());
    EXPECT_EQ(wizard->page(), 0);
    wizard->skip();
    wizard->skip();
    // The spy still holds the close from the first back(), so the finish is the second entry.
    ASSERT_TRUE(QTest::qWaitFor([&] { return closed.size() == 2; }, 5000));
    EXPECT_TRUE(closed.last().first().toBool());
    EXPECT_TRUE(settings->settings().hasCompletedOnboarding);
    EXPECT_EQ(settings->settings().aiExperienceLevel, QStringLiteral("beginner"));
    // The flag is on the disk, so the wizard does not come back at the next start.
    EXPECT_TRUE(prefs->getString(QStringLiteral("app_settings"))
                    .value_or(QString())
                    .contains(QStringLiteral("\"hasCompletedOnboarding\":true")));
}

// Finishing takes several turns of the event loop, and requests that arrive in between or
// afterwards must not close the wizard again.
TEST_F(WelcomeWizard, ADoubleClickOnFinishFinishesOnce)
{
    // A level other than "beginner" shows whether finishing keeps the user's own choice.
    AppSettings s = settings->settings();
    s.aiExperienceLevel = QStringLiteral("power");
    TestUtil::await(settings->updateSettings(s));
    // An LM Studio profile to prefer, so finishing has work to do while the second click comes.
    ServerProfile studio{.id = QStringLiteral("studio"),
                         .name = QStringLiteral("Studio"),
                         .kind = ServerProfileKind::lmStudio,
                         .cloudType = std::nullopt,
                         .baseUrl = quiet.baseUrlString(),
                         .apiKey = std::nullopt,
                         .customHeaders = std::nullopt,
                         .lastUsedAt = {}};
    TestUtil::await(profiles->upsert(studio));
    QSignalSpy closed(wizard.get(), &WelcomeWizardModel::closed);
    QSignalSpy saves(settings.get(), &SettingsProvider::saveFinished);
    // skip() moves to the last page and the first next() starts finishing. The next() and skip()
    // after it arrive before the event loop has run, so they meet a finish still in progress.
    wizard->skip();
    wizard->next();
    wizard->next();
    wizard->skip();
    EXPECT_TRUE(wizard->finishing());
    ASSERT_TRUE(QTest::qWaitFor([&] { return closed.size() >= 1 && !wizard->finishing(); }, 10000));
    // A second close could come late, so the count is read only after a further pause.
    QTest::qWait(100);
    EXPECT_EQ(closed.size(), 1);
    // Calling finish() once more after the wizard has closed must not emit closed either.
    TestUtil::await(wizard->finish());
    EXPECT_EQ(closed.size(), 1);
    EXPECT_EQ(settings->settings().aiExperienceLevel, QStringLiteral("power"));
    // Finishing made the LM Studio profile the active one, although the test never selected it.
    EXPECT_EQ(profiles->activeId, QStringLiteral("studio"));
}

TEST_F(WelcomeWizard, LanguageButtonAndSheet)
{
    struct Case {
        std::optional<QString> stored;
        const char *name;
        // Empty when no row of the language list may be flagged as current.
        std::optional<QString> marked;
    };
    // "pt" stands for a stored locale the wizard has no entry for: the button falls back to
    // "English", yet no row is marked. "zh" must stay last, because the check after the loop
    // relies on it being the language in effect.
    const std::vector<Case> cases = {
        {QStringLiteral("de"), "Deutsch", QStringLiteral("de")},
        {QStringLiteral("pt"), "English", std::nullopt},
        {QStringLiteral("zh"), "中文", QStringLiteral("zh")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AppSettings s = settings->settings();
        s.locale = c.stored;
        TestUtil::await(settings->updateSettings(s));
        EXPECT_EQ(wizard->languageName(), QString::fromUtf8(c.name));
        // Stays empty if no row is current, which matches the empty string used below for a
        // missing mark.
        QString marked;
        for (const QVariant &row : wizard->languageRows())
            if (row.toMap().value(QStringLiteral("current")).toBool())
                marked = row.toMap().value(QStringLiteral("code")).toString();
        EXPECT_EQ(marked, c.marked.value_or(QString()));
    }
    // Picking the language in effect saves nothing; another one is stored.
    QSignalSpy changes(settings.get(), &SettingsProvider::changed);
    wizard->chooseLanguage(QStringLiteral("zh"));
    QTest::qWait(20);
    EXPECT_TRUE(changes.isEmpty());
    wizard->chooseLanguage(QStringLiteral("fr"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return settings->settings().locale == QStringLiteral("fr"); }, 2000));
    EXPECT_EQ(WelcomeWizardModel::wizardLanguageName(QStringLiteral("xx")), QStringLiteral("English"));
}

// Dark is stored first so that the change to the system theme on opening can be seen. The scanner
// must be replaced before open(), which starts the scan.
TEST_F(WelcomeWizard, OpeningFollowsTheSystemThemeAndScanResultsMarkTheCards)
{
    AppSettings s = settings->settings();
    s.themeMode = ThemeMode::dark;
    TestUtil::await(settings->updateSettings(s));
    LmStudioDiscoveryService::instance().setScannerForTesting([]() -> QCoro::Task<QList<DiscoveredLmStudioServer>> {
        co_return QList<DiscoveredLmStudioServer>{
            {.host = QStringLiteral("127.0.0.1"),
             .port = 1234,
             .kind = DiscoveredServerKind::lmStudio,
             .thisMachine = true,
             .hostname = std::nullopt},
            {.host = QStringLiteral("192.168.1.9"),
             .port = 1234,
             .kind = DiscoveredServerKind::lmStudio,
             .hostname = std::nullopt},
            {.host = QStringLiteral("192.168.1.7"),
             .port = 11434,
             .kind = DiscoveredServerKind::ollama,
             .needsKey = true,
             .hostname = std::nullopt},
        };
    });
    wizard->open();
    // Read without waiting: the theme has to be in effect as soon as open() returns.
    EXPECT_EQ(settings->settings().themeMode, ThemeMode::system);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !wizard->scanning(); }, 5000));
    // The count takes in all three servers, the one on this machine included.
    EXPECT_EQ(wizard->connectStatus(), QStringLiteral("3 servers found on your Wi‑Fi"));
    QHash<QString, QVariantMap> cards;
    for (const QVariant &card : wizard->providerCards())
        cards.insert(card.toMap().value(QStringLiteral("kind")).toString(), card.toMap());
    EXPECT_EQ(cards.value(QStringLiteral("lmStudio")).value(QStringLiteral("subtitle")),
              QStringLiteral("Server found"));
    // Neither LM Studio server asks for a key, so there is no badge, while the Ollama one sets
    // needsKey. No server was found for the two kinds below, so their cards keep the general
    // description.
    EXPECT_EQ(cards.value(QStringLiteral("lmStudio")).value(QStringLiteral("badge")), QString());
    EXPECT_EQ(cards.value(QStringLiteral("ollama")).value(QStringLiteral("badge")), QStringLiteral("Requires API Key"));
    EXPECT_EQ(cards.value(QStringLiteral("jan")).value(QStringLiteral("subtitle")),
              QStringLiteral("Local models from the JAN AI app"));
    EXPECT_EQ(cards.value(QStringLiteral("unsloth")).value(QStringLiteral("subtitle")),
              QStringLiteral("Unsloth Desktop on your computer"));

    // The sheet receives the scan list and offers the servers of its kind.
    wizard->openProvider(QStringLiteral("lmStudio"));
    EXPECT_TRUE(wizard->sheetOpen());
    // Two of the three found servers are LM Studio; the Ollama one is left out.
    EXPECT_EQ(wizard->connectSheet()->matches().size(), 2);
    EXPECT_EQ(wizard->connectSheet()->matchRows().first().toMap().value(QStringLiteral("subtitle")),
              QStringLiteral("This computer · LM Studio"));
    // Closing the sheet without connecting must not count its kind as connected.
    wizard->closeSheet();
    EXPECT_FALSE(wizard->sheetOpen());
    EXPECT_TRUE(wizard->connectedKinds().isEmpty());
}

// Needs no fixture, since the formatting functions are called without a wizard or a profile.
TEST(WelcomeWizardFormats, SpeedsSizesAndLabels)
{
    // The values sit at the unit limits. 1048575 is one byte short of a megabyte, so it still
    // shows in KB and rounds up to 1024; 5 * 1048576 + 524288 is exactly 5.5 MB. A speed of 0
    // gives no text at all.
    const std::vector<std::pair<qint64, std::optional<QString>>> speeds = {
        {0, std::nullopt},
        {1023, QStringLiteral("1023 B/s")},
        {1024, QStringLiteral("1 KB/s")},
        {1048575, QStringLiteral("1024 KB/s")},
        {1048576, QStringLiteral("1.0 MB/s")},
        {5 * 1048576 + 524288, QStringLiteral("5.5 MB/s")},
    };
    for (const auto &[bytes, text] : speeds)
        EXPECT_EQ(WelcomeWizardModel::compactSpeed(bytes), text) << bytes;
    // Sizes come in MB and change to GB at 1000, not at 1024.
    EXPECT_EQ(WelcomeWizardModel::sizeLabel(999), QStringLiteral("~999 MB"));
    EXPECT_EQ(WelcomeWizardModel::sizeLabel(1000), QStringLiteral("~1.0 GB"));
    EXPECT_EQ(WelcomeWizardModel::sizeLabel(1212), QStringLiteral("~1.2 GB"));

    // Joins each label with its model id. When one model fills several places it is listed once
    // under its first label, so "a", "a", "c" gives Faster and Best but no Balanced.
    const auto labels = [](const char *f, const char *ba, const char *be) {
        QStringList out;
        const OnboardingModelPicks picks{pickSpec(QString::fromUtf8(f)), pickSpec(QString::fromUtf8(ba)),
                                         pickSpec(QString::fromUtf8(be))};
        for (const auto &pick : picks.labeled())
            out << pick.label + QLatin1Char(':') + pick.info.id;
        return out;
    };
    EXPECT_EQ(labels("a", "b", "c"), (QStringList{"Faster:a", "Balanced:b", "Best:c"}));
    EXPECT_EQ(labels("a", "a", "c"), (QStringList{"Faster:a", "Best:c"}));
    EXPECT_EQ(labels("a", "a", "a"), (QStringList{"Faster:a"}));
}

TEST_F(WelcomeWizard, AFailedDownloadLeavesTheServerActiveAndASuccessfulOneSwitches)
{
    // No server is set up, so a pick is to become the back-end.
    AppSettings s = settings->settings();
    // The fixture points the settings at its quiet server; without an address no provider counts
    // as configured.
    s.serverUrl.clear();
    TestUtil::await(settings->updateSettings(s));
    ASSERT_FALSE(settings->isProviderConfigured());
    installPicks(QStringLiteral("small"), QStringLiteral("mid"), QStringLiteral("large"));
    if (HasFatalFailure()) return;
    EXPECT_EQ(shownIds(), (QStringList{"small", "mid", "large"}));
    EXPECT_EQ(wizard->pickCards().first().toMap().value(QStringLiteral("status")), QStringLiteral("~503 MB"));
    // Must be in place before the pick starts a download. 0.25 and 2048 are what the card later
    // shows as "25% · 2 KB/s".
    scriptDownloads(0.25, 2048);

    wizard->pickOnDevice(QStringLiteral("mid"));
    EXPECT_TRUE(wizard->onDeviceExpanded());
    // Once a model is picked, the other picks are hidden.
    EXPECT_EQ(shownIds(), (QStringList{"mid"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return LocalModelDownloadService::instance().anyDownloading(); }, 2000));
    const QVariantMap card = wizard->pickCards().first().toMap();
    EXPECT_EQ(card.value(QStringLiteral("status")), QStringLiteral("25% · 2 KB/s"));
    EXPECT_TRUE(card.value(QStringLiteral("highlighted")).toBool());
    EXPECT_EQ(wizard->onDeviceStatus().value(QStringLiteral("text")),
              QStringLiteral("Downloading mid Instruct (MLX) · 25%"));
    EXPECT_EQ(wizard->followCard().value(QStringLiteral("id")), QStringLiteral("mid"));
    // Not yet on the disk: the back-end has not moved.
    EXPECT_EQ(settings->settings().activeProviderKind, QStringLiteral("lmStudio"));

    // Both members are set before the event loop runs again. The scripted download then wakes from
    // its short sleep, leaves its loop and returns this text as the failure.
    downloadError = QStringLiteral("Network lost");
    downloadEnded = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !LocalModelDownloadService::instance().anyDownloading(); }, 5000));
    QTest::qWait(20);
    EXPECT_EQ(settings->settings().activeProviderKind, QStringLiteral("lmStudio"));
    // The pick's own card shows the error text, while the follow card offers the retry.
    EXPECT_EQ(wizard->pickCards().first().toMap().value(QStringLiteral("note")), QStringLiteral("Network lost"));
    EXPECT_EQ(wizard->followCard().value(QStringLiteral("note")), QStringLiteral("Download failed. Click to retry."));

    // Retrying from the look page's card, and this time the model arrives.
    downloadEnded = false;
    downloadError.clear();
    // The same scripted downloader serves the retry and reads both members afresh. Without the
    // reset above it would end at once with the old error.
    wizard->retryFollowed();
    ASSERT_TRUE(QTest::qWaitFor([&] { return LocalModelDownloadService::instance().anyDownloading(); }, 2000));
    downloadEnded = true;
    // With the error text empty the download counts as a success, and only now does the back-end
    // move to the on-device model.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return settings->settings().activeProviderKind == QLatin1String("onDeviceGguf"); }, 5000));
    EXPECT_EQ(settings->settings().selectedLocalModelId, QStringLiteral("mid"));
    EXPECT_EQ(wizard->onDeviceStatus().value(QStringLiteral("text")), QStringLiteral("mid Instruct (MLX) is ready"));
    EXPECT_EQ(wizard->pickCards().first().toMap().value(QStringLiteral("status")), QStringLiteral("Ready"));
}

// The fixture's server address is left in place here, so a finished download may store its model
// id but must not take over as the back-end.
TEST_F(WelcomeWizard, AConfiguredServerStaysAndOnlyTheModelIdIsStored)
{
    // "small" is both the faster and the balanced pick, so it appears once.
    installPicks(QStringLiteral("small"), QStringLiteral("small"), QStringLiteral("large"));
    if (HasFatalFailure()) return;
    EXPECT_EQ(shownIds(), (QStringList{"small", "large"}));
    // This downloader reports no progress and succeeds at once, as an empty string means no error.
    LocalModelDownloadService::instance().setDownloaderForTesting(
        [](LocalModelSpec, std::function<void(double, qint64)>) -> QCoro::Task<QString> { co_return QString(); });
    wizard->pickOnDevice(QStringLiteral("large"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !LocalModelDownloadService::instance().readyEntries().isEmpty(); }, 5000));
    // Leaves time for an unwanted switch of the back-end to show.
    QTest::qWait(20);
    EXPECT_EQ(settings->settings().activeProviderKind, QStringLiteral("lmStudio"));
    EXPECT_EQ(settings->settings().selectedLocalModelId, QStringLiteral("large"));
}

// Stopping clears the picked model, which brings the full list back and removes the follow card.
TEST_F(WelcomeWizard, StoppingADownloadOffersThePicksAgain)
{
    installPicks(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"));
    if (HasFatalFailure()) return;
    scriptDownloads(0.25, 2048);
    wizard->pickOnDevice(QStringLiteral("c"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return LocalModelDownloadService::instance().anyDownloading(); }, 2000));
    wizard->stopDownload(QStringLiteral("c"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !wizard->pickedModelId(); }, 2000));
    EXPECT_EQ(shownIds(), (QStringList{"a", "b", "c"}));
    EXPECT_TRUE(wizard->followCard().isEmpty());
    // Releases a scripted download that is still polling. It looks at the flag every 5 ms, so 30
    // ms is enough for it to return its empty, successful result.
    downloadEnded = true;
    QTest::qWait(30);
    // The stopped download's late end changes nothing.
    EXPECT_EQ(LocalModelDownloadService::instance().entryById(QStringLiteral("c"))->status,
              LocalModelStatus::notDownloaded);
    EXPECT_EQ(settings->settings().activeProviderKind, QStringLiteral("lmStudio"));
}

// The settings are read straight after each call, without waiting, so every choice has to reach
// them before the call returns.
TEST_F(WelcomeWizard, LookAndFeelChoicesAreSavedAtOnce)
{
    AppSettings s = settings->settings();
    s.chatFontSize = 30;
    s.fullWidthAssistant = true;
    TestUtil::await(settings->updateSettings(s));
    EXPECT_TRUE(wizard->fullWidth());
    wizard->pickChatStyle(false);
    EXPECT_FALSE(wizard->fullWidth());
    EXPECT_FALSE(settings->settings().fullWidthAssistant);
    // Choosing a chat style also marks the full-width hint as shown.
    EXPECT_TRUE(settings->settings().fullWidthAssistantNudgeShown);
    wizard->setThemeMode(QStringLiteral("light"));
    EXPECT_EQ(wizard->themeMode(), QStringLiteral("light"));
    // Font sizes are stored as whole numbers, so 18.4 becomes 18.
    wizard->setChatFontSize(18.4);
    EXPECT_EQ(settings->settings().chatFontSize, 18);
    // 40 is above the largest icon size and is stored as 24.
    wizard->setChatIconSize(40);
    EXPECT_EQ(settings->settings().chatIconSize, 24);
    // The reset brings both sizes back to 14 but leaves the chosen light theme alone.
    wizard->resetLookAndFeel();
    EXPECT_EQ(settings->settings().chatFontSize, 14);
    EXPECT_EQ(settings->settings().chatIconSize, 14);
    EXPECT_EQ(settings->settings().themeMode, ThemeMode::light);
    EXPECT_FALSE(settings->settings().fullWidthAssistant);
}

} // namespace
