// The composed app at rest: once the start is over and nothing is asked of it,
// no animation runs anywhere in the window. A running animation keeps the
// scene graph drawing every frame, hidden or not, so one left running in a
// closed sheet costs a core while the app looks idle.
#include "ComposedApp.h"
#include "screens/welcome/WelcomeWizardModel.h"
#include "support/LoadedQmlFiles.h"
#include "support/QmlWarningCapture.h"
#include "support/SettledWindow.h"
#include "widgets/MotionGate.h"

#include <QPointer>
#include <QQmlContext>
#include <QQuickWindow>
#include <QSet>

#include <algorithm>

namespace
{

class IdleApp : public ComposedApp
{
protected:
    QStringList runningAnimations() const { return SettledWindow::runningAnimations(*view); }
};

// A user with nothing set up, on the home screen after putting the "get ready"
// dialog away, in a focused window (so motion that only runs for a window the
// user looks at would run too).
TEST_F(IdleApp, NothingAnimatesOnTheHomeScreenAtRest)
{
    MotionGate::instance().setApplicationState(Qt::ApplicationActive);
    startApp();
    QStringList running;
    // The start's own motion (the splash's fade, sheets settling) ends by
    // itself: on loaded cores with the sanitizers it has been seen to run to 20 s.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            running = runningAnimations();
            return running.isEmpty();
        },
        60000))
        << running.join(QStringLiteral("\n")).toStdString();
    // A span in which nothing may happen: no animation starts again by itself.
    QTest::qWait(1500); // nothing-happens wait
    running = runningAnimations();
    EXPECT_TRUE(running.isEmpty()) << running.join(QStringLiteral("\n")).toStdString();
}

// What a start shows is all a start loads: the dialogs, sheets and pages the
// user has not asked for (and the types only they use) load when first wanted.
TEST_F(IdleApp, AStartLoadsNoneOfTheDialogsItDoesNotShow)
{
    LoadedQmlFiles loaded;
    urlInterceptor = &loaded;
    startApp();
    ASSERT_TRUE(loaded.names.contains(QStringLiteral("HomeScreen.qml")));
    ASSERT_TRUE(loaded.names.contains(QStringLiteral("ChatScreen.qml"))) << "no chat beside the list";
    const QStringList notShown{QStringLiteral("SupportTicketDialog.qml"),
                               QStringLiteral("FeatureRequestDetailPage.qml"),
                               QStringLiteral("AppLockUnlockOverlay.qml"), QStringLiteral("AppLockPinPad.qml"),
                               QStringLiteral("ImagePromptReviewDialog.qml"), QStringLiteral("SearchSourcesDialog.qml"),
                               QStringLiteral("ChatSettingsDialog.qml"), QStringLiteral("PersonaProfilePopup.qml"),
                               QStringLiteral("MessageEditDialog.qml"), QStringLiteral("HomeDialogs.qml"),
                               QStringLiteral("ChangelogDialog.qml"), QStringLiteral("HomeSyncOptInDialog.qml"),
                               // A start without a model shows no chat: none of the conversation's types.
                               QStringLiteral("ChatConversationColumn.qml"), QStringLiteral("MessageInput.qml"),
                               QStringLiteral("ChatMessageList.qml"), QStringLiteral("MessageBubble.qml"),
                               // Nor the home's folders tab, banners, personas row or lock cover.
                               QStringLiteral("HomeFolderView.qml"), QStringLiteral("HomePersonasRow.qml"),
                               QStringLiteral("CompactErrorBanner.qml"), QStringLiteral("HomeBanner.qml"),
                               QStringLiteral("HomeWaitingForAi.qml"), QStringLiteral("AppLockCover.qml")};
    for (const QString &name : notShown)
        EXPECT_FALSE(loaded.names.contains(name)) << name.toStdString() << " loaded at start";

    // The support flow's pieces are made, when asked for, without a warning.
    QmlWarningCapture capture;
    const QStringList support{QStringLiteral("screens/community/SupportTicketDialog.qml"),
                              QStringLiteral("screens/community/SupportExistingReportDialog.qml"),
                              QStringLiteral("screens/community/FeatureRequestDetailPage.qml")};
    const QList<QObject *> objects = rootItem()->findChildren<QObject *>();
    for (const QString &file : support) {
        const auto loader = std::find_if(objects.cbegin(), objects.cend(), [&](const QObject *object) {
            return object->inherits("QQuickLoader") && object->property("file").toString() == file;
        });
        ASSERT_NE(loader, objects.cend()) << file.toStdString();
        QVariant made;
        ASSERT_TRUE(QMetaObject::invokeMethod(*loader, "made", Q_RETURN_ARG(QVariant, made)));
        EXPECT_NE(made.value<QObject *>(), nullptr) << file.toStdString();
    }
    QTest::qWait(100);
    EXPECT_TRUE(capture.lines().isEmpty()) << capture.lines().join(u'\n').toStdString();
}

// A first run: the welcome wizard covers the whole window, and the shell under
// it is built only once the wizard is done. Built beneath the wizard, the
// shell's screens held about 12 MB the user could not see.
TEST_F(IdleApp, AFirstRunBuildsTheShellOnceTheWizardIsDone)
{
    const nlohmann::ordered_json firstRun{
        {"hasCompletedOnboarding", false},
        {"serverUrl", QStringLiteral("http://127.0.0.1:%1").arg(TestUtil::closedPort()).toStdString()},
    };
    Preferences::instance().setString(QStringLiteral("app_settings"), QString::fromStdString(firstRun.dump()));
    launchApp();
    if (HasFatalFailure()) return;
    const auto skip = [&] { return QuickItems::findShownWith(rootItem(), "text", QStringLiteral("Skip")); };
    ASSERT_TRUE(QTest::qWaitFor([&] { return skip() != nullptr; }, 30000)) << "no wizard on a first run";
    EXPECT_TRUE(root->initializer()->showWelcomeWizard());
    // A span in which nothing may happen: the shell is not built under the wizard later either.
    QTest::qWait(1000); // nothing-happens wait
    EXPECT_EQ(shellModel(), nullptr) << "the shell is built under the wizard";
    EXPECT_EQ(homeModel(), nullptr) << "the home screen is built under the wizard";

    // Its sheets are made the first time they open, and report their closing.
    // How many objects of these QML types the window holds.
    const auto made = [&](const QStringList &types) {
        qsizetype count = 0;
        for (const QString &type : types)
            count += QuickItems::madeFrom(view->contentItem(), type).size();
        return int(count);
    };
    const QStringList sheets{QStringLiteral("ProviderConnectSheet"), QStringLiteral("WizardLanguageSheet")};
    const auto sheetsMade = [&] { return made(sheets); };
    EXPECT_EQ(sheetsMade(), 0) << "a sheet was built before it opened";
    auto *wizardModel = rootItem()->findChild<WelcomeWizardModel *>();
    ASSERT_NE(wizardModel, nullptr);

    // The set-up page's two cards start closed; what each holds is made when it opens.
    const QStringList servers{QStringLiteral("WizardProviderCard")};
    EXPECT_EQ(made(servers), 0) << "the closed card's servers were built";
    ASSERT_FALSE(wizardModel->providerCards().isEmpty());
    wizardModel->toggleConnect();
    ASSERT_TRUE(QTest::qWaitFor([&] { return made(servers) == wizardModel->providerCards().size(); }, 5000))
        << made(servers);
    // Made, the cards show once laid out.
    const auto cardsLaidOut = [&] {
        for (QObject *object : QuickItems::madeFrom(view->contentItem(), QStringLiteral("WizardProviderCard"))) {
            auto *card = qobject_cast<QQuickItem *>(object);
            if (!card || !card->isVisible() || card->width() <= 200 || card->height() <= 20) return false;
        }
        return true;
    };
    EXPECT_TRUE(QTest::qWaitFor(cardsLaidOut, 5000)) << "a made card is hidden or has no size";
    wizardModel->toggleConnect();
    QTest::qWait(400);
    const auto shows = [&](const QString &text) {
        return QuickItems::findShownWith(view->contentItem(), "text", text) != nullptr;
    };
    wizardModel->openProvider(QStringLiteral("ollama"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shows(QStringLiteral("Connect")); }, 5000))
        << "the connect sheet did not open";
    QTest::qWait(400);
    QTest::keyClick(view.get(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !wizardModel->sheetOpen(); }, 5000)) << "the sheet's closing was lost";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !shows(QStringLiteral("Connect")); }, 5000));
    QQuickItem *language = QuickItems::findShownWith(rootItem(), "text", wizardModel->languageName());
    ASSERT_NE(language, nullptr);
    QuickItems::click(*view, language);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shows(QStringLiteral("Deutsch")); }, 5000))
        << "the language sheet did not open";
    QTest::qWait(400);
    QTest::keyClick(view.get(), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !shows(QStringLiteral("Deutsch")); }, 5000));
    EXPECT_EQ(sheetsMade(), 2);

    // The wizard's second page is made when the wizard moves to it.
    const auto lookPage = [&] {
        return ComposedAppSupport::findItem(
            rootItem(), [](QQuickItem *item) { return item->objectName() == QLatin1String("welcomeLookPage"); });
    };
    EXPECT_EQ(lookPage(), nullptr) << "the second page is built with the first";
    QuickItems::click(*view, skip());
    ASSERT_TRUE(QTest::qWaitFor([&] { return lookPage() != nullptr; }, 5000));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return lookPage()->isVisible() && lookPage()->width() == rootItem()->width() && lookPage()->height() > 0;
        },
        5000))
        << "the second page shows " << lookPage()->width() << " x " << lookPage()->height() << " in a window "
        << rootItem()->width() << " wide";

    // "Skip" on the second page finishes the wizard; the shell then shows at once.
    ASSERT_NE(skip(), nullptr);
    QuickItems::click(*view, skip());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !root->initializer()->showWelcomeWizard(); }, 15000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shellModel() != nullptr && homeModel() != nullptr; }, 5000));
    EXPECT_NE(chatScreen(), nullptr);
    EXPECT_EQ(skip(), nullptr);
    EXPECT_TRUE(settings()->settings().hasCompletedOnboarding);
    TestUtil::await(settings()->flushPendingSave());
    const auto stored = nlohmann::json::parse(
        Preferences::instance().getString(QStringLiteral("app_settings")).value_or(QString()).toStdString(), nullptr,
        false);
    ASSERT_TRUE(stored.is_object());
    EXPECT_EQ(stored.value("hasCompletedOnboarding", false), true);
}

// A start without a model shows "No Model Selected" in the chat pane: the
// conversation column there (banners, list, composer) is built the first time a
// chat shows, then kept through the other states.
TEST_F(IdleApp, TheConversationColumnIsBuiltWhenAChatFirstShowsAndThenKept)
{
    startApp();
    const auto bodyIs = [&](ChatScreenModel::BodyState state) {
        return QTest::qWaitFor([&] { return screenModel() && screenModel()->bodyState() == state; }, 15000);
    };
    const auto composer = [&] { return chatScreen()->findChild<QObject *>(QStringLiteral("chatComposer")); };
    ASSERT_TRUE(bodyIs(ChatScreenModel::BodyState::NoModel));
    QTest::qWait(300); // nothing-happens wait
    EXPECT_EQ(composer(), nullptr) << "built behind \"No Model Selected\"";

    connectJan(true);
    ASSERT_TRUE(bodyIs(ChatScreenModel::BodyState::Chat));
    const QPointer<QObject> first = composer();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->property("visible").toBool());

    AppSettings s = settings()->settings();
    s.selectedModel.reset();
    TestUtil::await(settings()->updateSettings(s));
    ASSERT_TRUE(bodyIs(ChatScreenModel::BodyState::NoModel));
    closeModelSheet();
    s.selectedModel = QString::fromLatin1(kModel);
    TestUtil::await(settings()->updateSettings(s));
    ASSERT_TRUE(bodyIs(ChatScreenModel::BodyState::Chat));
    EXPECT_EQ(composer(), first.data()) << "the column was built again";
}

} // namespace
