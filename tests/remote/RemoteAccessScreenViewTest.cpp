// The remote access screen shown in a window, unpaired and paired with a real
// host on 127.0.0.1: it loads without a warning, shows what the model says,
// and leaves pictures in build/screenshots/ for a person to look at.
#include "RemoteTestSupport.h"

#include "l10n/AppLocalizations.h"
#include "remote/QrCodeScanner.h"
#include "remote/RemoteAccessService.h"
#include "support/FakeSettingsServices.h"
#include "support/QuickItems.h"
#include "support/SettingsProviderTestPeer.h"
#include "support/ShownQmlView.h"

namespace
{

// Saves the window as a PNG named after the state shown. The picture is for looking at: the result
// of saving is not checked, so it cannot decide the test.
void saveRemoteShot(QQuickView &view, const QString &name)
{
    // Gives transitions time to end and the last changes time to be drawn, since the grab takes
    // the window as it is at that moment.
    QTest::qWait(300);
    const QString dir = TestPaths::binaryDir() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    view.grabWindow().save(dir + QStringLiteral("/remote-access-") + name + QStringLiteral(".png"));
}

} // namespace

class RemoteScreenViewTest : public RemoteHostFixture
{
};

// Keeps one screen open from unpaired to paired, then through the persona picker and the scanner.
// Changes of state therefore have to reach items that already exist, and a warning from any of
// these steps counts at the end.
TEST_F(RemoteScreenViewTest, ShowsUnpairedThenPaired)
{
    AppLocalizations::instance().applyLocaleSetting(QStringLiteral("en"));
    FakeSettingsServices fake;
    auto services = fake.make();
    services.remote.resumeRemoteAccess = {};
    services.remote.restoreLocalProviderUrls = {};
    services.models.loadModelsAfterStartup = {};
    SettingsProvider provider(services);
    provider.setSaveDelay(0);
    SettingsProviderTestPeer::record(provider).serverUrl = QStringLiteral("http://192.168.1.20:1234");
    {
        // The screen is given a bare pointer to the provider. The inner block destroys the view
        // first, before the pairing is cleared and the provider goes.
        ShownQmlView shown(QStringLiteral("RemoteAccessScreen"),
                           {{QStringLiteral("settingsProvider"), QVariant::fromValue(&provider)}}, {720, 900});
        ASSERT_TRUE(shown.error.isEmpty()) << shown.error.toStdString();
        // This pointer is used again after the pairing, so the check there also shows that the
        // same item changed its text.
        QQuickItem *title = QuickItems::findShown(shown.item(), "remoteStatusTitle");
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->property("text").toString(), QStringLiteral("Not Connected"));
        EXPECT_EQ(QuickItems::findShown(shown.item(), "remoteReachability"), nullptr);
        saveRemoteShot(shown.view, QStringLiteral("unpaired"));

        // The pairing is made on the provider, not through the screen, which has to follow the
        // change by itself. The parsed link is dereferenced without a check, so pairingLink must
        // give a valid one.
        TestUtil::await(
            provider.remoteHost().activateRemoteAccess(*RemoteAccessService::parseQrCode(pairingLink(fingerprint))));
        TestUtil::await(provider.remoteHost().refreshRemoteHostStatus());
        // The direct path may come up after the pairing, so the test waits for it before it looks
        // at the path line and takes the picture.
        EXPECT_TRUE(QTest::qWaitFor([] { return HomeLanPath::instance().isActive(); }, 10000));
        EXPECT_EQ(title->property("text").toString(), QStringLiteral("Connected via Parvel Zudu"));
        EXPECT_NE(QuickItems::findShown(shown.item(), "remoteReachability"), nullptr);
        EXPECT_NE(QuickItems::findShown(shown.item(), "remotePathLine"), nullptr);
        EXPECT_NE(QuickItems::findShown(shown.item(), "remoteAccessSwitch"), nullptr);
        saveRemoteShot(shown.view, QStringLiteral("paired"));

        // With sync on, the persona row opens the picker over the screen.
        TestUtil::await(provider.setHomeSyncEnabled(true));
        QQuickItem *personasRow = QuickItems::findShown(shown.item(), "remoteHomeSyncPersonas");
        ASSERT_NE(personasRow, nullptr);
        // findChild goes by object name, whether or not the object is visible. That suits the
        // model, which is no visual item, and the picker, which is still inactive.
        auto *screenModel = shown.item()->findChild<QObject *>(QStringLiteral("remoteScreenModel"));
        ASSERT_NE(screenModel, nullptr);
        auto *picker = shown.item()->findChild<QQuickItem *>(QStringLiteral("remotePersonaPicker"));
        ASSERT_NE(picker, nullptr);
        EXPECT_FALSE(picker->property("active").toBool());
        // Invoking the signal by name needs no mouse position, so it does not matter whether the
        // row lies within the visible part of the screen.
        QMetaObject::invokeMethod(personasRow, "clicked");
        // `active` alone would not do: the picker's content may arrive later, and it is needed for
        // the picture and for going back.
        ASSERT_TRUE(QTest::qWaitFor([&] { return picker->property("item").value<QObject *>() != nullptr; }, 5000));
        saveRemoteShot(shown.view, QStringLiteral("personas"));
        auto *pickerScreen = picker->property("item").value<QObject *>();
        // The picker turns inactive in answer to this signal, so pickerScreen is not used after
        // it.
        QMetaObject::invokeMethod(pickerScreen, "back");
        EXPECT_TRUE(QTest::qWaitFor([&] { return !picker->property("active").toBool(); }, 2000));

        // The scanner fills the screen; without a camera it says why, and its
        // close button leaves the pasted link as the way in.
        if (!QrCodeScanner::hasCamera()) {
            QMetaObject::invokeMethod(screenModel, "startScan");
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return QuickItems::findShown(shown.item(), "remoteScannerError"); }, 5000));
            EXPECT_TRUE(QuickItems::findShown(shown.item(), "remoteScannerError")
                            ->property("text")
                            .toString()
                            .endsWith(QStringLiteral("(no camera)")));
            saveRemoteShot(shown.view, QStringLiteral("scanner"));
            QuickItems::click(shown.view, QuickItems::findShown(shown.item(), "remoteScannerClose"));
            // The close button belongs to the scanner, so its disappearance shows that the scanner
            // has closed and that the controls underneath can be checked.
            EXPECT_TRUE(
                QTest::qWaitFor([&] { return !QuickItems::findShown(shown.item(), "remoteScannerClose"); }, 2000));
            EXPECT_NE(QuickItems::findShown(shown.item(), "remoteManualToggle"), nullptr);
        }
        // Read last but still inside the block, because the list belongs to the view and should
        // cover every state shown above.
        EXPECT_TRUE(shown.warnings.isEmpty()) << shown.warnings.join(QLatin1Char('\n')).toStdString();
    }
    // Ends the pairing while the provider and the host still exist, with no screen left to react
    // to it.
    TestUtil::await(provider.remoteHost().clearRemoteAccess());
}
