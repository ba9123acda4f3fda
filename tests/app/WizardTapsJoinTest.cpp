// Taps in the welcome wizard go to what the person taps and to nothing under
// it: "Continue" floats over the list of servers, and the connect and
// language sheets lie over the page's own "Continue".
#include "ComposedApp.h"

#include "screens/welcome/WelcomeWizardModel.h"
#include "support/WindowInput.h"

using namespace ComposedAppSupport;

namespace
{

class WizardTaps : public ComposedApp
{
protected:
    WelcomeWizardModel *startWizard()
    {
        const nlohmann::ordered_json firstRun{
            {"hasCompletedOnboarding", false},
            {"serverUrl", QStringLiteral("http://127.0.0.1:%1").arg(TestUtil::closedPort()).toStdString()},
        };
        Preferences::instance().setString(QStringLiteral("app_settings"), QString::fromStdString(firstRun.dump()));
        launchApp({1178, 774});
        if (HasFatalFailure()) return nullptr;
        WelcomeWizardModel *wizard = nullptr;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return (wizard = rootItem()->findChild<WelcomeWizardModel *>()) && shown("wizardContinue"); },
            30000));
        QTest::qWait(500);
        return wizard;
    }

    // Opens "Connect your computer" with a click on its card, as a person does.
    void openServers()
    {
        QQuickItem *card = QuickItems::findShownWith(rootItem(), "text", QStringLiteral("Connect your computer"));
        ASSERT_NE(card, nullptr);
        WindowInput::click(*view, card);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return QuickItems::findShownWith(rootItem(), "text", QStringLiteral("JAN AI")) != nullptr; }, 5000));
        QTest::qWait(500);
    }
};

TEST_F(WizardTaps, ContinueOverTheServerListMovesOnAndOpensNoServer)
{
    WelcomeWizardModel *wizard = startWizard();
    ASSERT_NE(wizard, nullptr);
    openServers();
    // A server card lies under the floating button.
    QQuickItem *next = shown("wizardContinue");
    ASSERT_NE(next, nullptr);
    WindowInput::click(*view, next);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("welcomeLookPage") != nullptr; }, 5000));
    QTest::qWait(600);
    EXPECT_FALSE(wizard->sheetOpen()) << "the tap on Continue also opened the server card under it";
}

TEST_F(WizardTaps, TheConnectSheetsButtonConnectsAndTheContinueUnderItStaysPut)
{
    WelcomeWizardModel *wizard = startWizard();
    ASSERT_NE(wizard, nullptr);
    openServers();
    QQuickItem *jan = QuickItems::findShownWith(rootItem(), "text", QStringLiteral("JAN AI"));
    ASSERT_NE(jan, nullptr);
    WindowInput::click(*view, jan);
    QQuickItem *connect = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (connect = shown("connectSheetButton")) != nullptr; }, 5000));
    QTest::qWait(500);
    // The port, typed as a person types it.
    QQuickItem *port = QuickItems::findShownWith(view->contentItem(), "text", QStringLiteral("1337"));
    ASSERT_NE(port, nullptr);
    WindowInput::click(*view, port);
    QTest::keyClick(view.get(), Qt::Key_A, Qt::ControlModifier);
    for (QChar c : QString::number(server.port()))
        QTest::keyClick(view.get(), c.toLatin1());
    // The sheet's button sits over the page's "Continue": the tap connects and does not move on.
    const QRectF button = WindowInput::sceneRect(connect);
    const QRectF next = WindowInput::sceneRect(shown("wizardContinue"));
    ASSERT_TRUE(button.intersects(next)) << "the sheet no longer covers Continue: this says nothing";
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, next.center().toPoint());
    ASSERT_TRUE(QTest::qWaitFor([&] { return settings()->settings.activeProviderKind == QLatin1String("jan"); }, 15000))
        << "the sheet's button did not connect";
    QTest::qWait(800);
    EXPECT_EQ(shown("welcomeLookPage"), nullptr) << "the tap went on to the Continue under the sheet";
}

// A language picked in the sheet where its row lies over "Continue": the
// language changes and the wizard stays on its first page.
TEST_F(WizardTaps, ALanguageRowOverContinueChangesTheLanguageOnly)
{
    WelcomeWizardModel *wizard = startWizard();
    ASSERT_NE(wizard, nullptr);
    const QString before = wizard->effectiveLanguageCode();
    QQuickItem *language = QuickItems::findShownWith(rootItem(), "text", wizard->languageName());
    ASSERT_NE(language, nullptr);
    WindowInput::click(*view, language);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("wizardLanguageRow") != nullptr; }, 5000));
    QTest::qWait(500);
    const QRectF next = WindowInput::sceneRect(shown("wizardContinue"));
    QList<QQuickItem *> rows;
    collectShown(view->contentItem(), QStringLiteral("wizardLanguageRow"), rows);
    QQuickItem *over = nullptr;
    for (QQuickItem *row : rows) {
        const QString code = row->property("modelData").toMap().value(QStringLiteral("code")).toString();
        if (code != before && WindowInput::sceneRect(row).intersects(next)) over = row;
    }
    ASSERT_NE(over, nullptr) << "no language row lies over Continue: this says nothing";
    const QString wanted = over->property("modelData").toMap().value(QStringLiteral("code")).toString();
    QTest::mouseClick(view.get(), Qt::LeftButton, {},
                      WindowInput::sceneRect(over).intersected(next).center().toPoint());
    ASSERT_TRUE(QTest::qWaitFor([&] { return wizard->effectiveLanguageCode() == wanted; }, 5000))
        << "the row did not change the language";
    QTest::qWait(800);
    EXPECT_EQ(shown("welcomeLookPage"), nullptr) << "the tap went on to the Continue under the sheet";
}

} // namespace
