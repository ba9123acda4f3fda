// The app lock and the settings hub as a person meets them in the composed
// app: a dialog open when the app locks is neither seen nor reached until the
// PIN is typed, a lost PIN is replaced after the account's password (given
// once: a sign-in at the lock leads straight to the new PIN), a lock
// whose keyring is gone stays shut, the PIN sheets start empty every time;
// the server list's pencil edits without switching, the narrow settings'
// back returns to the list, and the splash follows the stored icon theme.
#include "ComposedApp.h"
#include "LoopbackSharing.h"

#include "applock/AppLockService.h"
#include "desktop/DesktopTrayService.h"
#include "desktop/homehost/DesktopHostService.h"
#include "desktop/homehost/lan/DesktopLanServer.h"
#include "desktop/homehost/usb/UsbmuxdClient.h"
#include "models/AppLifecycleState.h"
#include "models/AppThemeData.h"
#include "models/CloudApiType.h"
#include "models/MemoryScope.h"
#include "models/ProviderKind.h"
#include "remote/HomeLanPath.h"
#include "remote/RemoteAccessService.h"
#include "remote/RemoteTestSupport.h"
#include "screens/chat/ChatMessageRows.h"
#include "screens/export/ChatDataTransferModel.h"
#include "screens/export/FileDialogBridge.h"
#include "services/cloud/CloudBackend.h"
#include "services/cloudapi/CloudApiService.h"
#include "services/logging/ErrorReportService.h"
#include "services/memory/MemoryService.h"
#include "services/ondevice/models/LocalModelDownloadService.h"
#include "services/profiles/ServerProfileService.h"
#include "services/storage/InMemorySecureStore.h"
#include "services/storage/SecretStore.h"
#include "support/ColourContrast.h"
#include "support/FakeKeyring.h"
#include "support/LlamaServerPeer.h"
#include "support/QmlWarningCapture.h"
#include "support/WindowInput.h"
#include "utils/DetachedTask.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <stdexcept>

using namespace ComposedAppSupport;

namespace
{

class SettingsLockApp : public ComposedApp
{
protected:
    void TearDown() override
    {
        ComposedApp::TearDown();
        AppLockService::instance().resetForTests();
    }

    QQuickItem *openSettingsTab()
    {
        QQuickItem *rail = nullptr;
        if (!QTest::qWaitFor([&] { return (rail = shown("railSettings")) != nullptr; }, 10000)) return nullptr;
        WindowInput::click(*view, rail);
        QQuickItem *hub = nullptr;
        (void)QTest::qWaitFor([&] { return (hub = shown("shellSettings")) != nullptr; }, 10000);
        dismissGetReady(3000);
        closeModelSheet();
        return hub;
    }

    // The lock is on with `pin`, and the app comes back from the background:
    // it asks for the PIN.
    void lockWith(const QString &pin)
    {
        AppLockService &lock = AppLockService::instance();
        if (!lock.isEnabled()) TestUtil::await(lock.enable(pin, 4));
        ASSERT_TRUE(lock.isEnabled());
        // Out of the unlock grace of the PIN set just now.
        QTest::qWait(1700);
        lock.handleLifecycle(AppLifecycleState::hidden);
        lock.handleLifecycle(AppLifecycleState::resumed);
        ASSERT_TRUE(QTest::qWaitFor([&] { return lock.isLocked(); }, 10000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown("appLockTitle") || shown("appLockStepTitle"); }, 20000));
    }
    // The lock set with `pin` and bound to a signed-in e-mail account
    // ("me@example.org", password "secret-12").
    void bindLockToAccount(const QString &pin)
    {
        CloudBackend &cloud = CloudBackend::instance();
        TestUtil::await(cloud.createAccountWithEmail(QStringLiteral("me@example.org"), QStringLiteral("secret-12")));
        ASSERT_TRUE(cloud.currentUser() && cloud.currentUser()->email);
        AppLockService &lock = AppLockService::instance();
        TestUtil::await(lock.enable(pin, 4));
        lock.bindRecoveryIfUnlocked(QStringLiteral("me@example.org"), cloud.currentUser()->uid);
        ASSERT_TRUE(lock.hasRecoveryAccount());
    }
    void typePin(const QString &pin)
    {
        for (QChar digit : pin)
            QTest::keyClick(view.get(), digit.toLatin1());
    }
    QColor pixelAt(QQuickItem *item)
    {
        const QImage picture = view->grabWindow();
        const QPoint at = WindowInput::centreOf(item) * picture.devicePixelRatio();
        return picture.pixelColor(at);
    }
};

TEST_F(SettingsLockApp, ADialogOpenWhenTheAppLocksIsNeitherSeenNorReachedUntilThePin)
{
    startApp();
    QQuickItem *hub = openSettingsTab();
    ASSERT_NE(hub, nullptr);
    QQuickItem *add = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (add = shown("serverRow_add")) != nullptr; }, 10000));
    WindowInput::click(*view, add);
    QQuickItem *lmTile = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (lmTile = shown("addServerTile_lmStudio")) != nullptr; }, 20000))
        << "the add-server sheet did not open";
    QTest::qWait(400);
    const QColor before = pixelAt(lmTile);

    lockWith(QStringLiteral("2580"));
    QTest::qWait(300);
    // Drawn over: the sheet's tile shows the lock's page, not itself.
    const QColor covered = pixelAt(lmTile);
    const QColor page = ThemeProvider::instance().theme()->dark() ? QColor(0x0E, 0x11, 0x17) : QColor(0x1B, 0x24, 0x33);
    EXPECT_NE(covered, before);
    EXPECT_LT(std::abs(covered.red() - page.red()) + std::abs(covered.green() - page.green()) +
                  std::abs(covered.blue() - page.blue()),
              24)
        << "the dialog shows through the lock: " << covered.name().toStdString();
    // Not reached: a click on its tile and Escape do nothing to it.
    WindowInput::click(*view, lmTile);
    QTest::keyClick(view.get(), Qt::Key_Escape);
    // (A fixed wait: nothing must happen within it.)
    QTest::qWait(400);
    EXPECT_EQ(shown("serverAddressField"), nullptr) << "the click reached the locked sheet";
    EXPECT_TRUE(AppLockService::instance().isLocked());
    // A dialog that opens while locked (as one the start shows) stays under
    // the lock and does not take the keys from the PIN pad.
    const QList<QObject *> connectSheets =
        QuickItems::madeFrom(view->contentItem(), QStringLiteral("ServerConnectSheet"));
    ASSERT_FALSE(connectSheets.isEmpty());
    QMetaObject::invokeMethod(connectSheets.first(), "openFor", Q_ARG(QVariant, QStringLiteral("lmStudio")),
                              Q_ARG(QVariant, QString()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return connectSheets.first()->property("opened").toBool(); }, 20000));
    EXPECT_TRUE(AppLockService::instance().isLocked());

    typePin(QStringLiteral("2580"));
    ASSERT_TRUE(QTest::qWaitFor([] { return !AppLockService::instance().isLocked(); }, 30000));
    // The sheet is there as it was left, and answers again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (lmTile = shown("addServerTile_lmStudio")) != nullptr; }, 20000))
        << "the lock closed the sheet instead of hiding it";
    QTest::qWait(300);
    WindowInput::click(*view, lmTile);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown("serverAddressField") != nullptr; }, 20000));
}

TEST_F(SettingsLockApp, ALostPinIsReplacedAfterTheAccountsPassword)
{
    startApp();
    ASSERT_NO_FATAL_FAILURE(bindLockToAccount(QStringLiteral("2580")));
    AppLockService &lock = AppLockService::instance();
    lockWith(QStringLiteral("2580"));

    QQuickItem *forgot = shown("appLockForgotPin");
    ASSERT_NE(forgot, nullptr);
    WindowInput::click(*view, forgot);
    QQuickItem *password = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (password = shown("appLockPasswordField")) != nullptr; }, 20000))
        << "no way to prove the account";
    EXPECT_TRUE(QTest::qWaitFor([&] { return password->hasActiveFocus(); }, 2000));

    // A wrong password: told so, still locked.
    typeKeys(QStringLiteral("wrong-pass"));
    QTest::keyClick(view.get(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QQuickItem *message = shown("appLockStepMessage");
            return message && message->property("text").toString() ==
                                  AppLocalizations::instance().text(QStringLiteral("appLockRecoveryFailed"));
        },
        20000));
    EXPECT_TRUE(lock.isLocked());

    WindowInput::click(*view, password);
    typeKeys(QStringLiteral("secret-12"));
    QTest::keyClick(view.get(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("appLockDots") != nullptr; }, 20000)) << "no new PIN step";
    typePin(QStringLiteral("1357"));
    typePin(QStringLiteral("1357"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !lock.isLocked(); }, 30000));

    // The new PIN is the PIN now.
    lockWith(QStringLiteral("1357"));
    typePin(QStringLiteral("1357"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !lock.isLocked(); }, 30000));
}

// Forgot PIN? while signed out: the sign-in with the account's password is
// the proof, and the new PIN follows without asking for it again.
TEST_F(SettingsLockApp, SigningInAtTheLockLeadsStraightToTheNewPin)
{
    startApp();
    if (HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(bindLockToAccount(QStringLiteral("2580")));
    AppLockService &lock = AppLockService::instance();
    TestUtil::await(CloudBackend::instance().signOutToGuest());
    lockWith(QStringLiteral("2580"));

    QQuickItem *forgot = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (forgot = shown("appLockForgotPin")) != nullptr; }, 20000));
    WindowInput::click(*view, forgot);
    QQuickItem *email = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (email = shown("appLockEmailField")) != nullptr; }, 20000))
        << "no sign-in step";
    WindowInput::click(*view, email);
    typeKeys(QStringLiteral("me@example.org"));
    QTest::keyClick(view.get(), Qt::Key_Tab);
    typeKeys(QStringLiteral("secret-12"));
    QTest::keyClick(view.get(), Qt::Key_Return);
    // The sign-in step is left: for the new PIN, or for the password again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("appLockEmailField") == nullptr; }, 20000))
        << "the sign-in did not go through";
    EXPECT_EQ(shown("appLockPasswordField"), nullptr) << "the password is asked for again";
    ASSERT_NE(shown("appLockDots"), nullptr) << "no new PIN step";
    QTest::qWait(300);
    typePin(QStringLiteral("13571357"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !lock.isLocked(); }, 30000));
    EXPECT_TRUE(TestUtil::await(lock.verifyPin(QStringLiteral("1357"))));
}

// The lock screen follows the account while it shows: signed out elsewhere,
// it offers to sign in as the account the PIN is tied to; signed in again,
// the offer goes and the bound account's hint returns.
TEST_F(SettingsLockApp, TheLockScreenFollowsAnAccountChangeWhileItShows)
{
    startApp();
    CloudBackend &cloud = CloudBackend::instance();
    const QString email = QStringLiteral("me@example.org");
    TestUtil::await(cloud.createAccountWithEmail(email, QStringLiteral("secret-12")));
    ASSERT_TRUE(cloud.currentUser());
    AppLockService &lock = AppLockService::instance();
    TestUtil::await(lock.enable(QStringLiteral("2580"), 4));
    lock.bindRecoveryIfUnlocked(email, cloud.currentUser()->uid);
    lockWith(QStringLiteral("2580"));
    if (HasFatalFailure()) return;

    const auto hint = [&] {
        QQuickItem *line = shown("appLockHint");
        return line ? line->property("text").toString() : QString();
    };
    AppLocalizations &texts = AppLocalizations::instance();
    const QString bound =
        texts.format(QStringLiteral("appLockSignedInRecoverPasswordHint"), {{QStringLiteral("emailAddress"), email}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return hint() == bound; }, 10000)) << hint().toStdString();
    EXPECT_EQ(shown("appLockSignIn"), nullptr);

    TestUtil::await(cloud.signOutToGuest());
    const QString signIn =
        texts.format(QStringLiteral("appLockSignInToRecoverBound"), {{QStringLiteral("emailAddress"), email}});
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown("appLockSignIn") != nullptr && hint() == signIn; }, 10000))
        << "the lock screen kept the signed-in account's face: " << hint().toStdString();

    TestUtil::await(cloud.signInWithEmail(email, QStringLiteral("secret-12")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown("appLockSignIn") == nullptr && hint() == bound; }, 10000))
        << hint().toStdString();
    EXPECT_TRUE(lock.isLocked()) << "an account change unlocked the app";
    typePin(QStringLiteral("2580"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !lock.isLocked(); }, 30000));
}

TEST_F(SettingsLockApp, WithoutTheKeyringTheLockStaysShutAndSaysHowToGetItBack)
{
    storeLocale("en");
    startApp();
    ThemeProvider::instance().setThemeMode(QStringLiteral("light"));
    AppLockService &lock = AppLockService::instance();
    TestUtil::await(lock.enable(QStringLiteral("2580"), 4));
    // The next start meets a keyring that does not answer.
    auto keyring = std::make_unique<InMemorySecureStore>();
    keyring->setAvailable(false);
    InMemorySecureStore *keys = keyring.get();
    const auto kept = dynamic_cast<InMemorySecureStore &>(SecretStore::instance().backend()).entries();
    SecretStore::instance().setBackend(std::move(keyring));
    TestUtil::await(lock.load());
    ASSERT_TRUE(lock.isLocked());
    ASSERT_TRUE(lock.verifierUnreadable());
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("appLockTitle") != nullptr; }, 20000));

    EXPECT_EQ(QuickItems::findShownWith(view->contentItem(), "text",
                                        AppLocalizations::instance().text(QStringLiteral("appLockTurnOffUnreadable"))),
              nullptr)
        << "a way past the PIN is offered";
    QQuickItem *subtitle = shown("appLockSubtitle");
    ASSERT_NE(subtitle, nullptr);
    EXPECT_EQ(subtitle->property("text").toString(),
              AppLocalizations::instance().text(QStringLiteral("appLockKeyringUnreadable")));
    // Readable on the lock's page in the light theme.
    for (const char *name : {"appLockSubtitle", "appLockForgotPin", "appLockRetryKeyring", "appLockHint"}) {
        SCOPED_TRACE(name);
        QQuickItem *text = shown(name);
        if (!text) continue;
        const QColor ink = text->property("color").value<QColor>();
        QColor shownInk = ink;
        shownInk.setAlphaF(ink.alphaF() * text->opacity());
        EXPECT_GE(contrastRatio(shownInk, QColor(0x1B, 0x24, 0x33)), 4.5) << ink.name(QColor::HexArgb).toStdString();
    }
    typePin(QStringLiteral("2580"));
    QQuickItem *retry = shown("appLockRetryKeyring");
    ASSERT_NE(retry, nullptr);
    WindowInput::click(*view, retry);
    // (A fixed wait: the app must stay locked within it.)
    QTest::qWait(500);
    EXPECT_TRUE(lock.isLocked()) << "opened without the PIN";

    // The keyring runs again: "Try again", then the PIN opens the app.
    for (auto it = kept.cbegin(); it != kept.cend(); ++it)
        keys->setEntry(it.key(), it.value());
    keys->setAvailable(true);
    WindowInput::click(*view, retry);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !lock.verifierUnreadable(); }, 20000));
    typePin(QStringLiteral("2580"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !lock.isLocked(); }, 30000));
}

// The dots of the PIN sheet shown now, read from the pad's entry.
QString sheetEntry(QQuickItem *dots)
{
    for (QQuickItem *item = dots; item; item = item->parentItem())
        if (QObject *entry = item->property("entry").value<QObject *>()) return entry->property("value").toString();
    return QStringLiteral("<no pad>");
}

TEST_F(SettingsLockApp, EveryOpeningOfAPinSheetStartsEmpty)
{
    startApp();
    QQuickItem *hub = openSettingsTab();
    ASSERT_NE(hub, nullptr);
    TestUtil::await(AppLockService::instance().enable(QStringLiteral("2580"), 4));
    settings()->setAdvancedSettings(false);
    // Data → App Lock in the navigation.
    QQuickItem *nav = shown("settingsNav");
    ASSERT_NE(nav, nullptr);
    QQuickItem *data = QuickItems::findShownWith(nav, "text", QStringLiteral("Data"));
    ASSERT_NE(data, nullptr);
    WindowInput::click(*view, data);
    QQuickItem *entry = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (entry = QuickItems::findShownWith(nav, "text", QStringLiteral("App Lock"))); }, 20000));
    WindowInput::click(*view, entry);
    const QString changeText = AppLocalizations::instance().text(QStringLiteral("appLockChangePin"));
    QQuickItem *change = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (change = QuickItems::findShownWith(view->contentItem(), "title", changeText)) != nullptr; },
        20000));

    // Two digits, then Cancel: the next opening shows none of them.
    WindowInput::click(*view, change);
    QQuickItem *dots = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (dots = shown("appLockDots")) != nullptr; }, 20000));
    QTest::qWait(300);
    typePin(QStringLiteral("25"));
    ASSERT_EQ(sheetEntry(dots), QStringLiteral("25"));
    WindowInput::click(*view, shown("appLockSheetCancel"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("appLockDots") == nullptr; }, 20000));
    WindowInput::click(*view, change);
    ASSERT_TRUE(QTest::qWaitFor([&] { return (dots = shown("appLockDots")) != nullptr; }, 20000));
    QTest::qWait(300);
    EXPECT_EQ(sheetEntry(dots), QString()) << "a cancelled entry came back";

    // The whole PIN, then a new one twice.
    typePin(QStringLiteral("2580"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QQuickItem *choice = shown("appLockLengthChoice");
            return choice != nullptr;
        },
        20000))
        << "the new-PIN sheet did not follow";
    dots = shown("appLockDots");
    ASSERT_NE(dots, nullptr);
    EXPECT_EQ(sheetEntry(dots), QString());
    QTest::qWait(300);
    typePin(QStringLiteral("1111"));
    typePin(QStringLiteral("1111"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("appLockDots") == nullptr; }, 20000));
    // The page stores the new PIN once the sheet has closed.
    EXPECT_TRUE(QTest::qWaitFor(
        [] { return TestUtil::await(AppLockService::instance().verifyPin(QStringLiteral("1111"))); }, 10000));

    // Again: the sheet that took the last PIN whole starts empty and takes digits.
    WindowInput::click(*view, change);
    ASSERT_TRUE(QTest::qWaitFor([&] { return (dots = shown("appLockDots")) != nullptr; }, 20000));
    QTest::qWait(300);
    EXPECT_EQ(sheetEntry(dots), QString()) << "the last entry's dots are still full";
    typePin(QStringLiteral("1"));
    EXPECT_EQ(sheetEntry(dots), QStringLiteral("1")) << "digits are ignored";
}

TEST_F(SettingsLockApp, TheServerRowsPencilEditsWithoutSwitchingToThatServer)
{
    startApp();
    connectJan(true);
    ServerProfileService &profiles = settings()->cloudProfiles().serverProfiles();
    const std::optional<QString> activeBefore = profiles.activeId;
    ASSERT_TRUE(activeBefore);
    ServerProfile other;
    other.id = QStringLiteral("other_lm");
    other.name = QStringLiteral("Other LM Studio");
    other.kind = ServerProfileKind::lmStudio;
    other.baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(TestUtil::closedPort());
    TestUtil::await(profiles.upsert(other));
    // Used a moment ago, so it is among the recent servers of the list.
    TestUtil::await(profiles.markActive(other.id));
    TestUtil::await(profiles.markActive(*activeBefore));

    QQuickItem *hub = openSettingsTab();
    ASSERT_NE(hub, nullptr);
    // The other server's row and its pencil.
    QQuickItem *row = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            row = QuickItems::findShownWith(hub, "text", QStringLiteral("Other LM Studio"));
            return row != nullptr;
        },
        10000));
    QQuickItem *rowItem = row;
    while (rowItem && !rowItem->objectName().startsWith(QStringLiteral("serverRow_")))
        rowItem = rowItem->parentItem();
    ASSERT_NE(rowItem, nullptr);
    QQuickItem *pencil = QuickItems::findShown(rowItem, "serverRowEdit");
    ASSERT_NE(pencil, nullptr);
    WindowInput::click(*view, pencil);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("serverAddressField") != nullptr; }, 20000));
    QTest::qWait(300);
    QTest::keyClick(view.get(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("serverAddressField") == nullptr; }, 20000));
    // (A fixed wait: a switch must not follow within it.)
    QTest::qWait(500);
    EXPECT_EQ(profiles.activeId, activeBefore) << "the pencil made the server active";
    EXPECT_EQ(settings()->settings().activeProviderKind, QStringLiteral("jan"));
}

// Under 760 px the settings are one list: a row's screen takes its place, and
// the header's back returns to the list before it leaves the settings.
TEST_F(SettingsLockApp, ANarrowWindowsBackReturnsFromAScreenToTheListFirst)
{
    QmlWarningCapture warnings;
    startApp({700, 640});
    QQuickItem *button = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (button = shown("homeSettingsButton")) != nullptr; }, 20000));
    WindowInput::click(*view, button);
    // Held weakly: a back that leaves the settings takes the pane with it.
    QPointer<QQuickItem> pane;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (pane = shown("settingsDetailPane")) != nullptr; }, 10000));
    EXPECT_EQ(shown("settingsNav"), nullptr) << "a narrow window shows one list";
    // The page slides in; the row is where a person sees it once the stack is still.
    QTest::qWait(600);
    QQuickItem *row = QuickItems::findShown(pane, "settingsRow_remoteAccess");
    ASSERT_NE(row, nullptr);
    WindowInput::click(*view, row);
    QPointer<QQuickItem> page = QuickItems::findShown(pane, "settingsRemoteAccessPage");
    ASSERT_TRUE(page);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->property("item").value<QObject *>() != nullptr; }, 20000))
        << "the row opened nothing";
    EXPECT_EQ(QuickItems::findShown(pane, "settingsRow_remoteAccess"), nullptr) << "the screen took the list's place";

    QPointer<QQuickItem> back;
    for (QQuickItem *item = pane; item && !back; item = item->parentItem())
        back = QuickItems::findShown(item, "pageBackButton");
    ASSERT_TRUE(back);
    // The screen stands under its own title, without the hub's actions.
    QQuickItem *header = back;
    while (header && !header->property("hasBack").isValid())
        header = header->parentItem();
    ASSERT_NE(header, nullptr);
    const QString settingsTitle = AppLocalizations::instance().text(QStringLiteral("settingsTitle"));
    EXPECT_EQ(header->property("title").toString(), AppLocalizations::instance().text(QStringLiteral("remoteAccess")));
    EXPECT_EQ(
        QuickItems::findShownWith(header, "tooltip", AppLocalizations::instance().text(QStringLiteral("account"))),
        nullptr)
        << "the hub's account button stays over the screen";
    WindowInput::click(*view, back);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return QuickItems::findShown(pane, "settingsRow_remoteAccess") != nullptr; }, 20000))
        << "back left the settings instead of returning to the list";
    ASSERT_TRUE(page);
    EXPECT_EQ(page->property("item").value<QObject *>(), nullptr);
    EXPECT_NE(shown("settingsDetailPane"), nullptr);
    EXPECT_EQ(header->property("title").toString(), settingsTitle) << "the list is back under the screen's title";
    WindowInput::click(*view, back);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown("settingsDetailPane") == nullptr; }, 10000))
        << "the second back did not leave the settings";
    EXPECT_TRUE(QmlWarningCapture::lines().isEmpty()) << QmlWarningCapture::lines().join('\n').toStdString();
}

TEST_F(SettingsLockApp, TheSplashTakesTheStoredIconTheme)
{
    auto stored = nlohmann::ordered_json::parse(
        Preferences::instance().getString(QStringLiteral("app_settings")).value_or(QString()).toStdString());
    stored["iconTheme"] = "dark";
    Preferences::instance().setString(QStringLiteral("app_settings"), QString::fromStdString(stored.dump()));
    showWindow();
    if (HasFatalFailure()) return;
    QPointer<QObject> splash;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            splash = view->rootObject()->findChild<QObject *>(QStringLiteral("splashScreen"));
            return splash != nullptr;
        },
        20000));
    // The splash is shown while the start reads the settings.
    const bool read = QTest::qWaitFor([&] { return !splash || root->initializer()->settingsLoaded(); }, 60000);
    ASSERT_TRUE(read);
    if (!splash) GTEST_SKIP() << "the start took longer than the splash: nothing to see";
    EXPECT_EQ(splash->property("iconTheme").toString(), QStringLiteral("dark"))
        << "the splash kept the default gradient";
    // It follows the one value while it is shown.
    AppSettings glass = settings()->settings();
    glass.iconTheme = QStringLiteral("glass");
    TestUtil::await(settings()->updateSettings(glass));
    if (splash) EXPECT_EQ(splash->property("iconTheme").toString(), QStringLiteral("glass"));
}

} // namespace

namespace
{

// The text input inside a form field (a click on the field's label may miss it).
QQuickItem *inputOf(QQuickItem *field)
{
    return findItem(field, [](QQuickItem *item) {
        return item->isVisible() && item->metaObject()->indexOfProperty("cursorPosition") >= 0;
    });
}

// Paired with a home host that serves this machine's Jan: adding a cloud
// server in Settings switches to it, and that switch leaves remote access
// whole: the health check stops, the relay's token leaves the clients, Jan
// points at its own address again.
TEST_F(SettingsLockApp, AddingAServerWhilePairedLeavesRemoteAccessWhole)
{
    setLoopbackLanAllowedForTesting(true);
    startApp();
    connectJan(true);
    const QString janHome = CloudApiService::instance().providers().first().baseUrl.value_or(QString());
    FakeHttpServer compatible;
    ASSERT_TRUE(compatible.listen());
    const QByteArray models = R"({"object":"list","data":[{"id":"cloud-model","object":"model"}]})";
    compatible.route("GET", QStringLiteral("/v1/models"), FakeHttpServer::Response::json(models));
    compatible.route("GET", QStringLiteral("/models"), FakeHttpServer::Response::json(models));

    LoopbackHomeHost host(home.filePath(QStringLiteral("host")));
    host.start({{QStringLiteral("jan"), int(server.port())}});
    pairOverRemoteAccess(host.pairingLink(host.fingerprint, QStringLiteral("parvelDesktop,lmStudio,jan")));
    if (HasFatalFailure()) return;
    ASSERT_TRUE(settings()->remoteHost().remoteAccessService().isHealthCheckRunning());
    ASSERT_TRUE(CloudApiService::instance().remoteAuthToken.has_value());

    QQuickItem *hub = openSettingsTab();
    ASSERT_NE(hub, nullptr);
    QQuickItem *add = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (add = shown("serverRow_add")) != nullptr; }, 10000));
    WindowInput::click(*view, add);
    QQuickItem *tile = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (tile = shown("addServerTile_openaiCompatible")) != nullptr; }, 20000));
    QTest::qWait(300);
    WindowInput::click(*view, tile);
    QQuickItem *address = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (address = shown("serverAddressField")) != nullptr; }, 20000));
    QTest::qWait(300);
    WindowInput::click(*view, inputOf(address));
    typeKeys(compatible.baseUrlString() + QStringLiteral("/v1"));
    WindowInput::click(*view, inputOf(shown("serverKeyField")));
    typeKeys(QStringLiteral("sk-cloud"));
    WindowInput::click(*view, shown("serverConnectButton"));

    ASSERT_TRUE(QTest::qWaitFor([&] { return settings()->settings().activeProviderKind == u"cloud"; }, 20000))
        << settings()->connectionError().value_or(QString()).toStdString();
    EXPECT_FALSE(settings()->settings().isRemoteActive);
    EXPECT_FALSE(settings()->remoteHost().remoteAccessService().isHealthCheckRunning()) << "the relay is still watched";
    EXPECT_FALSE(CloudApiService::instance().remoteAuthToken.has_value()) << "the relay's token stays with the clients";
    for (const CloudApiProvider &p : CloudApiService::instance().providers())
        if (p.type == CloudApiType::jan) EXPECT_EQ(p.baseUrl.value_or(QString()), janHome) << "Jan stays on the relay";
    EXPECT_TRUE(QTest::qWaitFor([&] { return compatible.requestCount(QStringLiteral("/v1/models")) >= 1; }, 10000));

    HomeLanPath::instance().resetForTesting();
    host.stop();
    setLoopbackLanAllowedForTesting(false);
}

// "Run AI on this device" with a model on the disk but none chosen: the
// model is taken, and the chat can start.
TEST_F(SettingsLockApp, OnDeviceWithoutAChosenModelTakesTheReadyOne)
{
    startApp();
    LocalModelDownloadService &store = LocalModelDownloadService::instance();
    store.setDownloaderForTesting(
        [](LocalModelSpec, std::function<void(double, qint64)>) -> QCoro::Task<QString> { co_return QString(); });
    LocalModelSpec tiny;
    tiny.id = QStringLiteral("tiny-gguf");
    tiny.displayName = QStringLiteral("Tiny GGUF");
    tiny.hfRepo = QStringLiteral("owner/tiny");
    tiny.hfFile = QStringLiteral("tiny.gguf");
    TestUtil::await(store.download(tiny));
    ASSERT_EQ(store.readyEntries().size(), 1);
    store.setDownloaderForTesting({});
    ASSERT_FALSE(settings()->settings().selectedLocalModelId.has_value());

    QQuickItem *hub = openSettingsTab();
    ASSERT_NE(hub, nullptr);
    QQuickItem *row = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (row = shown("serverRow_onDevice")) != nullptr; }, 10000));
    WindowInput::click(*view, row);
    ASSERT_TRUE(QTest::qWaitFor([&] { return settings()->settings().activeProviderKind == u"onDeviceGguf"; }, 10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return settings()->settings().selectedLocalModelId == tiny.id; }, 20000))
        << "the engine stays without a model";
    // The list's model row says so.
    QQuickItem *modelRow = shown("settingsRow_models.selection");
    ASSERT_NE(modelRow, nullptr);
    EXPECT_EQ(modelRow->property("title").toString(),
              AppLocalizations::instance().text(QStringLiteral("onDeviceModels")));
    EXPECT_TRUE(modelRow->property("subtitle").toString().endsWith(tiny.displayName))
        << modelRow->property("subtitle").toString().toStdString();
    EXPECT_NE(QuickItems::findShown(modelRow, "settingsRowReadyDot"), nullptr);
}

// The settings list: a server that does not answer marks its section, the
// Memories row counts the memories.
TEST_F(SettingsLockApp, TheListMarksAServerProblemAndCountsTheMemories)
{
    startApp();
    QQuickItem *hub = openSettingsTab();
    ASSERT_NE(hub, nullptr);
    // The stored LM Studio address is a closed port: the start says it cannot connect.
    ASSERT_TRUE(QTest::qWaitFor([&] { return settings()->connectionError().has_value(); }, 20000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown("settingsSectionActionRequired") != nullptr; }, 20000))
        << "the SERVER section does not say that action is required";
    MemoryService &memory = MemoryService::instance();
    TestUtil::await(
        memory.addItem(QStringLiteral("Likes tea"), QStringLiteral("preference"), std::nullopt, MemoryScope::global));
    TestUtil::await(
        memory.addItem(QStringLiteral("Lives in Graz"), QStringLiteral("fact"), std::nullopt, MemoryScope::global));
    const QString count =
        AppLocalizations::instance().format(QStringLiteral("memoryItemCount"), {{QStringLiteral("count"), 2}});
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            QQuickItem *row = shown("settingsRow_data.memory");
            return row && row->property("subtitle").toString() == count;
        },
        20000));

    connectJan(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown("settingsSectionActionRequired") == nullptr; }, 20000));
}

// The servers screen's "Engine" of the on-device server opens the engine sheet.
TEST_F(SettingsLockApp, TheServersScreensEngineOpensTheEngineSheet)
{
    startApp();
    ServerProfileService &profiles = settings()->cloudProfiles().serverProfiles();
    for (int i = 0; i < 3; ++i) {
        ServerProfile p;
        p.id = QStringLiteral("lm%1").arg(i);
        p.name = QStringLiteral("LM %1").arg(i);
        p.kind = ServerProfileKind::lmStudio;
        p.baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(TestUtil::closedPort());
        TestUtil::await(profiles.upsert(p));
    }
    QQuickItem *hub = openSettingsTab();
    ASSERT_NE(hub, nullptr);
    QQuickItem *more = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (more = shown("serverRow_more")) != nullptr; }, 10000));
    WindowInput::click(*view, more);
    QQuickItem *page = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (page = shown("providersPage")) != nullptr; }, 20000));
    // The on-device tile's menu, then "Engine".
    const QString title = ServerProfile::onDevice().displayTitle();
    QQuickItem *tileTitle = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (tileTitle = QuickItems::findShownWith(page, "text", title)) != nullptr; },
                                20000));
    QQuickItem *tile = tileTitle;
    while (tile && tile->metaObject()->indexOfProperty("row") < 0)
        tile = tile->parentItem();
    ASSERT_NE(tile, nullptr);
    QQuickItem *menuButton = QuickItems::findShownWith(tile, "text", QStringLiteral("\u22EF"));
    ASSERT_NE(menuButton, nullptr);
    WindowInput::click(*view, menuButton);
    const QString engine = AppLocalizations::instance().text(QStringLiteral("serversEngine"));
    QQuickItem *entry = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (entry = QuickItems::findShownWith(view->contentItem(), "text", engine)) != nullptr; }, 20000));
    WindowInput::click(*view, entry);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            for (QObject *sheet : QuickItems::madeFrom(view->contentItem(), QStringLiteral("OnDeviceEngineSheet")))
                if (sheet->property("visible").toBool()) return true;
            return false;
        },
        20000))
        << "\"Engine\" opened nothing";
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return ProviderKinds::isOnDevice(ProviderKinds::fromName(settings()->settings().activeProviderKind)); },
        20000));
}

} // namespace

namespace
{

bool rowsShow(ChatScreenModel *model, const QString &part)
{
    ChatMessageRows *rows = model ? model->rows() : nullptr;
    if (!rows) return false;
    for (int i = 0; i < rows->rowCount(); ++i)
        if (rows->data(rows->index(i), ChatMessageRows::AnswerRole).toString().contains(part)) return true;
    return false;
}

// A reply still streaming when the window goes to the tray: what has arrived
// is in chat_app.db at once, not only at the next partial save.
TEST_F(SettingsLockApp, HidingTheWindowSavesTheReplyStreamingNow)
{
    FakeHttpServer::Response slow;
    slow.header("Content-Type", "text/event-stream");
    slow.pieces.append({sseDelta({{"content", "Partial words"}}), 10});
    // The rest comes much later (the test ends it first).
    slow.pieces.append({sseDelta({{"content", " and more"}}), 60000});
    slow.pieces.append({"data: [DONE]\n\n", 10});
    server.route("POST", QStringLiteral("/v1/chat/completions"), slow);
    startApp();
    connectJan(true);
    // The periodic save lies far ahead: only the pause can write.
    chat()->liveReply().setPartialSaveIntervalMs(600000);
    pressNewChat();
    typeAndSend(QStringLiteral("Tell me"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowsShow(screenModel(), QStringLiteral("Partial words")); }, 20000));
    const QString id = chat()->currentConversationId();
    const auto storedReply = [&] {
        for (const ChatMessage &m : storedMessages(id))
            if (m.role == QLatin1String("assistant") && m.content.contains(QStringLiteral("Partial words")))
                return true;
        return false;
    };
    ASSERT_FALSE(storedReply());

    view->hide();
    EXPECT_TRUE(QTest::qWaitFor(storedReply, 10000)) << "the reply is only in memory";
    view->show();
    chat()->stopGeneration();
}

// Quitting (Ctrl+Q and a log-out's SIGTERM both end in the root's quit step)
// right after a key was entered: the keyring write under way finishes first,
// and the reply streaming now is stored.
TEST_F(SettingsLockApp, QuittingRightAfterAKeyWasEnteredKeepsTheKeyAndTheReply)
{
    FakeHttpServer::Response slow;
    slow.header("Content-Type", "text/event-stream");
    slow.pieces.append({sseDelta({{"content", "Half a reply"}}), 10});
    slow.pieces.append({sseDelta({{"content", " never finished"}}), 60000});
    server.route("POST", QStringLiteral("/v1/chat/completions"), slow);
    startApp();
    connectJan(true);
    chat()->liveReply().setPartialSaveIntervalMs(600000);
    pressNewChat();
    typeAndSend(QStringLiteral("Hello"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowsShow(screenModel(), QStringLiteral("Half a reply")); }, 20000));
    const QString id = chat()->currentConversationId();

    // A slow keyring: the key typed into a server's sheet is still on its way.
    auto keyringOwner = std::make_unique<FakeKeyring>();
    FakeKeyring *keyring = keyringOwner.get();
    SecretStore::instance().setBackend(std::move(keyringOwner));
    keyring->hold();
    ProviderConnectModel sheet;
    sheet.setSettingsProvider(settings());
    sheet.beginFor(QStringLiteral("jan"));
    sheet.setAddress(QStringLiteral("http://127.0.0.1"));
    sheet.setPort(QString::number(server.port()));
    sheet.setApiKey(QStringLiteral("sk-typed-before-quit"));
    QCoro::Task<bool> connecting = sheet.runConnect();
    ASSERT_TRUE(QTest::qWaitFor([&] { return keyring->waiting() > 0; }, 20000)) << "no key went to the keyring";
    // The keyring answers a moment after the quit began.
    QTimer::singleShot(300, [keyring] { keyring->release(); });
    root->shutDown();
    bool keyKept = false;
    for (const QString &write : keyring->written)
        if (write.contains(QStringLiteral("sk-typed-before-quit"))) keyKept = true;
    EXPECT_TRUE(keyKept) << "the quit cut the key's write: " << keyring->written.join(' ').toStdString();
    bool replyKept = false;
    for (const ChatMessage &m : storedMessages(id))
        if (m.role == QLatin1String("assistant") && m.content.contains(QStringLiteral("Half a reply")))
            replyKept = true;
    EXPECT_TRUE(replyKept) << "the streaming reply was lost";
    chat()->stopGeneration();
    TestUtil::await(std::move(connecting));
}

// A failure escaping work that nobody awaits reaches the uncaught-error
// hook: the window offers to send it to support.
TEST_F(SettingsLockApp, AFailureOfStartedWorkOffersSupport)
{
    startApp();
    DetachedTask::start(
        []() -> QCoro::Task<void> {
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
            throw std::runtime_error("the table of chats is gone");
        }(),
        "a test's work");
    const QString prompt = AppLocalizations::instance().text(QStringLiteral("uncaughtErrorSnack"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return QuickItems::findShownWith(view->contentItem(), "text", prompt); }, 10000))
        << "nothing on screen";
    EXPECT_EQ(ErrorReportService::instance().lastError(), QStringLiteral("the table of chats is gone"));
}

} // namespace

namespace
{

// Sharing on, keep-awake on, and no desktop power service answers: the
// card says the computer may still sleep, not that idle sleep is paused.
TEST_F(SettingsLockApp, KeepAwakeSaysWhenIdleSleepCouldNotBePaused)
{
    Preferences::instance().setBool(QStringLiteral("desktop_host_sharing_enabled"), true);
    shareOnLoopback(home);
    startApp();
    DesktopHostService &host = DesktopHostService::instance();
    ASSERT_TRUE(QTest::qWaitFor([&host] { return host.enabled(); }, 30000));
    ASSERT_TRUE(host.keepAwake());
    // The window has no host behind its tray channel here: the inhibit fails.
    ASSERT_TRUE(QTest::qWaitFor([&host] { return host.sleepPreventionFailed(); }, 10000));
    Q_EMIT DesktopTrayService::instance().openHostRequested();
    QQuickItem *row = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (row = shown("hostKeepAwakeRow")) != nullptr; }, 15000));
    const QString subtitle = row->property("subtitle").toString();
    EXPECT_FALSE(subtitle.contains(QStringLiteral("idle sleep is paused"))) << subtitle.toStdString();
    EXPECT_TRUE(subtitle.contains(QStringLiteral("could not be paused"))) << subtitle.toStdString();
    // Nor does it name a cause it cannot know.
    EXPECT_FALSE(subtitle.contains(QStringLiteral("session bus"))) << subtitle.toStdString();
    TestUtil::await(host.setEnabled(false));
    UsbmuxdClient::setSocketPathForTesting(QString());
}

// The reasoning menu of the model parameters lists its options by name, in
// the open list as in the closed box.
TEST_F(SettingsLockApp, TheReasoningMenuListsItsOptionsByName)
{
    startApp();
    // LM Studio (the start's back-end) with a reasoning model chosen.
    AppSettings s = settings()->settings();
    s.selectedModel = QStringLiteral("deepseek-r1-distill");
    TestUtil::await(settings()->updateSettings(s));
    QTest::qWait(500);
    closeModelSheet();
    settings()->setAdvancedSettings(true);
    QQuickItem *hub = openSettingsTab();
    ASSERT_NE(hub, nullptr);
    QQuickItem *nav = shown("settingsNav");
    ASSERT_NE(nav, nullptr);
    QQuickItem *group = QuickItems::findShownWith(nav, "text", QStringLiteral("Models"));
    ASSERT_NE(group, nullptr);
    WindowInput::click(*view, group);
    QQuickItem *entry = nullptr;
    const QString title = AppLocalizations::instance().text(QStringLiteral("modelParameters"));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return (entry = QuickItems::findShownWith(nav, "text", title)) != nullptr; }, 20000));
    // The group opens with a motion: the entry is clicked where it comes to rest.
    QTest::qWait(500);
    entry = QuickItems::findShownWith(nav, "text", title);
    ASSERT_NE(entry, nullptr);
    WindowInput::click(*view, entry);
    QQuickItem *menu = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (menu = shown("reasoningMenu")) != nullptr; }, 10000))
        << "no reasoning menu for a reasoning model";
    QTest::qWait(300);
    WindowInput::click(*view, menu);
    QStringList listed;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            listed.clear();
            QObject *popup = menu->property("popup").value<QObject *>();
            auto *list = popup ? popup->property("contentItem").value<QQuickItem *>() : nullptr;
            if (!list || !popup->property("opened").toBool()) return false;
            for (QObject *object : QuickItems::allObjects(list)) {
                auto *item = qobject_cast<QQuickItem *>(object);
                if (!item || !item->isVisible() || item->metaObject()->indexOfProperty("highlighted") < 0) continue;
                if (QQuickItem *label = item->property("contentItem").value<QQuickItem *>())
                    listed.append(label->property("text").toString());
            }
            return !listed.isEmpty();
        },
        20000))
        << "the list did not open";
    const QStringList raw{"off", "low", "medium", "high", "on"};
    const AppLocalizations &l10n = AppLocalizations::instance();
    const QStringList names{l10n.text(QStringLiteral("reasoningOff")), l10n.text(QStringLiteral("reasoningLow")),
                            l10n.text(QStringLiteral("reasoningMedium")), l10n.text(QStringLiteral("reasoningHigh")),
                            l10n.text(QStringLiteral("reasoningOn"))};
    for (const QString &text : listed) {
        EXPECT_FALSE(raw.contains(text)) << "a raw value in the list: " << text.toStdString();
        EXPECT_TRUE(names.contains(text)) << text.toStdString();
    }
    EXPECT_TRUE(names.contains(menu->property("displayText").toString()));
}

// "Export all chats" says how many chats the archive holds, not "Chat exported".
TEST_F(SettingsLockApp, ExportingAllChatsSaysHowManyWentIntoTheArchive)
{
    startApp();
    connectJan(true);
    store(QStringLiteral("c1"), QStringLiteral("Trip"),
          {message(QStringLiteral("m1"), QStringLiteral("user"), QStringLiteral("Hi"), 1)});
    store(QStringLiteral("c2"), QStringLiteral("Work"),
          {message(QStringLiteral("m2"), QStringLiteral("user"), QStringLiteral("Yo"), 2)});
    settings()->setAdvancedSettings(true);
    QQuickItem *hub = openSettingsTab();
    ASSERT_NE(hub, nullptr);
    QQuickItem *nav = shown("settingsNav");
    ASSERT_NE(nav, nullptr);
    WindowInput::click(*view, QuickItems::findShownWith(nav, "text", QStringLiteral("Data")));
    QQuickItem *row = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (row = shown("settingsRow_data.export")) != nullptr; }, 20000));
    // The list scrolls the section into view first.
    QTest::qWait(600);
    row = shown("settingsRow_data.export");
    FileDialogBridge *bridge = nullptr;
    for (QObject *object : QuickItems::allObjects(view->contentItem()))
        if (auto *transfer = qobject_cast<ChatDataTransferModel *>(object)) bridge = transfer->dialogs();
    ASSERT_NE(bridge, nullptr);
    QSignalSpy asked(bridge, &FileDialogBridge::saveRequested);
    const int count = int(TestUtil::await(db.getAllConversations()).size());
    ASSERT_GE(count, 2);
    WindowInput::click(*view, row);
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked.count() == 1; }, 15000)) << "no place to save was asked for";
    // Until the export is over, a dialog that no click outside closes says what runs.
    const QString running = AppLocalizations::instance().format(QStringLiteral("exportingConversations"),
                                                                {{QStringLiteral("count"), count}});
    QQuickItem *progress = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (progress = QuickItems::findShownWith(view->contentItem(), "text", running)) != nullptr; }, 5000))
        << "no progress dialog: " << running.toStdString();
    screenshot(QStringLiteral("app-settings-exporting-chats"));
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(8, view->height() - 8));
    EXPECT_NE(QuickItems::findShownWith(view->contentItem(), "text", running), nullptr)
        << "a click outside closed the progress dialog";
    const QString path = home.filePath(QStringLiteral("all-chats.zip"));
    bridge->acceptSave(QUrl::fromLocalFile(path));
    const QString said =
        AppLocalizations::instance().format(QStringLiteral("exportSuccess"), {{QStringLiteral("count"), count}});
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return QuickItems::findShownWith(view->contentItem(), "text", said) != nullptr; }, 10000))
        << "the message does not say how many: " << said.toStdString();
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_EQ(QuickItems::findShownWith(view->contentItem(), "text", running), nullptr)
        << "the progress dialog stays after the export";
}

} // namespace
