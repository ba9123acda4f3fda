// The desktop's Settings tab, as a user who finished the wizard as a beginner
// meets it: the header above the two panes carries the Advanced switch, the
// account button and the connect-with-phone button, each working by a click.
#include "ComposedApp.h"

#include "support/QmlWarningCapture.h"
#include "support/WindowInput.h"

namespace
{

class SettingsHubApp : public ComposedApp
{
protected:
    void SetUp() override
    {
        ComposedApp::SetUp();
        // The wizard's choice for a new user.
        nlohmann::ordered_json stored = nlohmann::ordered_json::parse(
            Preferences::instance().getString(QStringLiteral("app_settings")).value_or(QString()).toStdString());
        stored["aiExperienceLevel"] = "beginner";
        Preferences::instance().setString(QStringLiteral("app_settings"), QString::fromStdString(stored.dump()));
    }

    QQuickItem *openSettingsTab()
    {
        startApp();
        DesktopShellModel *shell = shellModel();
        if (!shell) return nullptr;
        shell->switchTab(DesktopShellModel::Settings);
        QQuickItem *settings = nullptr;
        (void)QTest::qWaitFor([&] { return (settings = shown("shellSettings")) != nullptr; }, 10000);
        // A user without a model is asked once to get one; put away.
        dismissGetReady(3000);
        closeModelSheet();
        return settings;
    }
    bool advancedOn() const { return settings()->isAdvancedSettings(); }
    QQuickItem *navEntry(QQuickItem *settings, const char *title) const
    {
        QQuickItem *nav = QuickItems::findShown(settings, "settingsNav");
        return nav ? QuickItems::findShownWith(nav, "text", QString::fromLatin1(title)) : nullptr;
    }
};

TEST_F(SettingsHubApp, TheEmbeddedHeaderTurnsOnAdvancedAndOpensAccountAndPhone)
{
    QQuickItem *hub = openSettingsTab();
    ASSERT_NE(hub, nullptr);
    ASSERT_FALSE(advancedOn());
    QQuickItem *groupData = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (groupData = navEntry(hub, "Data")) != nullptr; }, 5000));
    QuickItems::click(*view, groupData);
    ASSERT_TRUE(QTest::qWaitFor([&] { return navEntry(hub, "Memories") != nullptr; }, 3000));
    EXPECT_EQ(navEntry(hub, "Analytics"), nullptr);

    QQuickItem *toggle = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (toggle = QuickItems::findShown(hub, "settingsAdvancedToggle")) != nullptr; }, 5000))
        << "no Advanced switch in the desktop's Settings";
    QuickItems::click(*view, toggle);
    ASSERT_TRUE(QTest::qWaitFor([&] { return advancedOn(); }, 3000));
    EXPECT_EQ(ComposedApp::settings()->settings().aiExperienceLevel.value_or(QString()), QStringLiteral("power"));
    // The advanced entries join the navigation, which keeps its selection.
    EXPECT_TRUE(QTest::qWaitFor([&] { return navEntry(hub, "Analytics") != nullptr; }, 3000));
    QQuickItem *groupModels = navEntry(hub, "Models");
    ASSERT_NE(groupModels, nullptr);
    QuickItems::click(*view, groupModels);
    EXPECT_TRUE(QTest::qWaitFor([&] { return navEntry(hub, "Model Parameters") != nullptr; }, 3000));

    // The switch itself turns it off again.
    QQuickItem *knob = QuickItems::findShown(hub, "settingsAdvancedSwitch");
    ASSERT_NE(knob, nullptr);
    QuickItems::click(*view, knob);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !advancedOn(); }, 3000));

    QuickItems::click(*view, QuickItems::findShown(hub, "settingsAccountButton"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return QuickItems::findShown(hub, "accountPage") != nullptr; }, 5000));
    QuickItems::click(*view, QuickItems::findShown(hub, "settingsPhoneButton"));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return QuickItems::findShown(hub, "settingsDesktopHostPage") != nullptr; }, 5000));
}

} // namespace

namespace
{

// The account page, opened from the header's account button: a guest creates
// an account through its form and asks to sign out; the page and its sign-out
// question lay themselves out without a binding loop.
TEST_F(SettingsHubApp, TheAccountPageAndItsSignOutQuestionOpenWithoutABindingLoop)
{
    QmlWarningCapture warnings;
    QQuickItem *hub = openSettingsTab();
    ASSERT_NE(hub, nullptr);
    QQuickItem *button = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (button = QuickItems::findShown(hub, "settingsAccountButton")) != nullptr; }, 5000));
    tap(button);
    QQuickItem *page = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (page = QuickItems::findShown(hub, "accountPage")) != nullptr; }, 5000));
    QQuickItem *withEmail = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (withEmail = QuickItems::findShown(page, "continueWithEmail")) != nullptr; }, 10000))
        << "the account page offers no e-mail sign-in";
    tap(withEmail);
    QQuickItem *create = nullptr;
    const QString createText = AppLocalizations::instance().text(QStringLiteral("createAccount"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (create = QuickItems::findShownWith(page, "text", createText)) != nullptr; }, 5000));
    tap(create);
    QQuickItem *email = QuickItems::findShown(page, "accountEmailField");
    ASSERT_NE(email, nullptr);
    tap(email);
    for (const QChar c : QStringLiteral("ada@example.org"))
        QTest::keyClick(view.get(), c.toLatin1());
    WindowInput::key(*view, Qt::Key_Return); // on to the password
    for (const QChar c : QStringLiteral("correct horse 7"))
        QTest::keyClick(view.get(), c.toLatin1());
    WindowInput::key(*view, Qt::Key_Return);
    QQuickItem *signOut = nullptr;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return (signOut = QuickItems::findShown(page, "signOutButton")) != nullptr; }, 15000))
        << "the account was not created";
    tap(signOut);
    const QString question = AppLocalizations::instance().text(QStringLiteral("accountScreenSignOutText"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return QuickItems::findShownWith(view->contentItem(), "text", question) != nullptr; }, 5000));
    QTest::qWait(500);
    screenshot(QStringLiteral("app-account-sign-out"));
    WindowInput::key(*view, Qt::Key_Escape);
    EXPECT_TRUE(QmlWarningCapture::lines().isEmpty()) << QmlWarningCapture::lines().join('\n').toStdString();
}

} // namespace
