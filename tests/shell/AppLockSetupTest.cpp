// Turning the app lock on: without a keyring the user is told before typing any
// PIN, with one the PIN sheet opens; the PIN sheets' texts, dots and keys read
// on their dark blue-grey page in the light theme as in the dark one.
#include "applock/AppLockService.h"
#include "applock/AppLockSettingsModel.h"
#include "l10n/AppLocalizations.h"
#include "providers/ThemeProvider.h"
#include "services/storage/InMemorySecureStore.h"
#include "services/storage/Preferences.h"
#include "services/storage/SecretStore.h"
#include "support/ColourContrast.h"
#include "support/QuickItems.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace
{

// AppLockService is one instance for the whole process, so each test gives it a fresh temporary
// preferences file and an in-memory keyring. TearDown runs before the members are destroyed, so
// the service is reset while the stores it was given still exist.
class AppLockSetup : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        AppLocalizations::instance().applyLocaleSetting(u"en"_s);
        auto backend = std::make_unique<InMemorySecureStore>();
        // The raw pointer is taken before the move, since the SecretStore owns the backend from
        // then on. It is valid only as long as secrets lives.
        keys = backend.get();
        secrets = std::make_unique<SecretStore>(std::move(backend));
        prefs = std::make_unique<Preferences>(dir.filePath(u"prefs.json"_s));
        auto &lock = AppLockService::instance();
        lock.resetForTests();
        lock.setPreferencesForTests(prefs.get());
        lock.setSecretStoreForTests(secrets.get());
    }
    void TearDown() override
    {
        AppLockService::instance().resetForTests();
        // The theme mode is shared too, and the contrast test ends on "dark". Putting it back here
        // also covers a test body that an ASSERT left early.
        ThemeProvider::instance().setThemeMode(u"system"_s);
    }

    QTemporaryDir dir;
    InMemorySecureStore *keys = nullptr;
    std::unique_ptr<SecretStore> secrets;
    std::unique_ptr<Preferences> prefs;
};

// beginEnable() must give one answer, either enableAllowed or a toast, and neither of them may
// switch the lock on.
TEST_F(AppLockSetup, TheSwitchAsksTheKeyringBeforeAnyPin)
{
    struct Case {
        const char *name;
        bool keyring;
    };
    for (const Case c : {Case{"no keyring", false}, Case{"a keyring", true}}) {
        SCOPED_TRACE(c.name);
        // This is the very backend inside the service's SecretStore, so the change applies to the
        // next beginEnable().
        keys->setAvailable(c.keyring);
        AppLockSettingsModel page;
        // Both spies are connected before beginEnable(), so an answer given during the call itself
        // is counted as well.
        QSignalSpy allowed(&page, &AppLockSettingsModel::enableAllowed);
        QSignalSpy toasts(&page, &AppLockSettingsModel::toast);
        page.beginEnable();
        // The sum is 1 for either answer. Without a keyring, one toast therefore also means that
        // enableAllowed had not fired: 0 + 1.
        ASSERT_TRUE(QTest::qWaitFor([&] { return allowed.count() + toasts.count() == 1; }, 5000));
        EXPECT_FALSE(page.busy());
        if (c.keyring) {
            EXPECT_EQ(allowed.count(), 1);
        } else {
            ASSERT_EQ(toasts.count(), 1);
            EXPECT_EQ(toasts.at(0).at(0).toString(), AppLocalizations::instance().text(u"appLockNoSecretStore"_s));
            EXPECT_EQ(toasts.at(0).at(1).toString(), u"error"_s);
        }
        // Holds in both cases: being allowed to go on is not yet a lock, as no PIN has been
        // chosen.
        EXPECT_FALSE(AppLockService::instance().isEnabled());
    }
}

TEST_F(AppLockSetup, ThePinSheetsReadOnTheirPageInBothThemes)
{
    for (const char *mode : {"light", "dark"}) {
        SCOPED_TRACE(mode);
        ThemeProvider::instance().setThemeMode(QString::fromLatin1(mode));
        QQuickView view;
        view.engine()->addImportPath(TestPaths::qmlImportDir());
        QQmlComponent component(view.engine());
        // The two aliases let the loop below fetch each sheet from the root by name. The source
        // comes from this string, and the URL only gives it a base and a name for error messages.
        component.setData("import QtQuick\nimport Parvel.App\nItem { width: 480; height: 780\n"
                          "property alias setup: s\nproperty alias check: p\n"
                          "AppLockSetupSheet { id: s }\nAppLockPinSheet { id: p } }\n",
                          QUrl(u"file:///parvel-test/AppLockSheets.qml"_s));
        QObject *root = component.create();
        ASSERT_NE(root, nullptr) << component.errorString().toStdString();
        view.setContent(component.url(), &component, root);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        for (const char *which : {"setup", "check"}) {
            SCOPED_TRACE(which);
            QObject *sheet = root->property(which).value<QObject *>();
            QMetaObject::invokeMethod(sheet, "open");
            ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->property("opened").toBool(); }, 3000));
            QTest::qWait(300);
            // Every contrast below is measured against the sheet's own background, not against the
            // colours of the theme.
            const QColor page = sheet->property("background").value<QObject *>()->property("color").value<QColor>();
            auto *content = sheet->property("contentItem").value<QQuickItem *>();
            // An ASSERT inside this lambda returns from the lambda alone, so a missing item is
            // reported and the checks after the call still run.
            const auto readable = [&](const char *name, const char *role) {
                QQuickItem *item = QuickItems::findShown(content, name);
                ASSERT_NE(item, nullptr) << name;
                const QColor ink = item->property(role).value<QColor>();
                EXPECT_GE(contrastRatio(ink, page), 4.5)
                    << name << " " << ink.name().toStdString() << " on " << page.name().toStdString();
            };
            readable("appLockTitle", "color");
            readable("appLockSheetCancel", "color");
            QQuickItem *dots = QuickItems::findShown(content, "appLockDots");
            ASSERT_NE(dots, nullptr);
            // value(0) gives null for an empty list, which the next check turns into a test
            // failure instead of an out-of-range access.
            QQuickItem *dot = dots->childItems().value(0);
            ASSERT_NE(dot, nullptr);
            // No digit has been typed, so the dot is judged by its border. The border is a grouped
            // property, hence the two steps to reach its colour.
            EXPECT_GE(
                contrastRatio(dot->property("border").value<QObject *>()->property("color").value<QColor>(), page),
                1.5);
            QQuickItem *digit = QuickItems::findShownWith(content, "text", u"5"_s);
            ASSERT_NE(digit, nullptr);
            EXPECT_GE(contrastRatio(digit->property("color").value<QColor>(), page), 4.5);
            // The choice of PIN length is looked for on the setup sheet only.
            if (std::string_view(which) == "setup") {
                QQuickItem *choice = QuickItems::findShownWith(
                    content, "text", AppLocalizations::instance().text(u"appLockPinLength6"_s));
                ASSERT_NE(choice, nullptr);
                EXPECT_GE(contrastRatio(choice->property("color").value<QColor>(), page), 4.5) << "6 digits";
            }
            QMetaObject::invokeMethod(sheet, "close");
            // The next sheet opens only once this one is invisible, so the two are never measured
            // on top of each other.
            ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet->property("visible").toBool(); }, 3000));
        }
        // The root is deleted while its component, view and engine still exist; they leave scope
        // just after it.
        delete root;
    }
}

} // namespace
