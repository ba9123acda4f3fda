// Taps in the welcome wizard go to what the person taps and to nothing under
// it: "Continue" floats over the list of servers, and the connect and
// language sheets lie over the page's own "Continue".
#include "ComposedApp.h"

#include <QPointer>

#include "screens/welcome/WelcomeWizardModel.h"
#include "support/WindowInput.h"

using namespace ComposedAppSupport;

namespace
{

class WizardTaps : public ComposedApp
{
protected:
    // The wizard once its first page has settled.
    WelcomeWizardModel *startWizard(QSize size = {1178, 774})
    {
        WelcomeWizardModel *wizard = ComposedApp::startWizard(size);
        settle();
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
        settle();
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
    QTest::qWait(600); // nothing-happens wait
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
    settle();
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
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return settings()->settings().activeProviderKind == QLatin1String("jan"); }, 15000))
        << "the sheet's button did not connect";
    QTest::qWait(800); // nothing-happens wait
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
    settle();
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
    QTest::qWait(800); // nothing-happens wait
    EXPECT_EQ(shown("welcomeLookPage"), nullptr) << "the tap went on to the Continue under the sheet";
}

// "Finish" floats over the look page's tiles and sliders: a tap on it
// finishes the wizard and changes none of the choices under it.
TEST_F(WizardTaps, FinishOverTheLookPageChangesNoChoiceUnderIt)
{
    const QPointer<WelcomeWizardModel> wizard = startWizard({900, 700});
    ASSERT_NE(wizard, nullptr);
    WindowInput::click(*view, shown("wizardContinue"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("welcomeLookPage") != nullptr; }, 5000));
    settle();
    QQuickItem *finish = shown("wizardFinish");
    ASSERT_NE(finish, nullptr);
    const QRectF button = WindowInput::sceneRect(finish);
    QQuickItem *page = shown("welcomeLookPage");
    QQuickItem *list = findItem(page, [](QQuickItem *i) { return i->inherits("QQuickFlickable"); });
    ASSERT_NE(list, nullptr);
    // A point of Finish over something the user can pick, wheeled there as a person scrolls.
    const auto pointOverPickable = [&]() -> std::optional<QPoint> {
        QList<QObject *> candidates = QuickItems::madeFrom(page, QStringLiteral("WizardThemeTile"));
        candidates += QuickItems::madeFrom(page, QStringLiteral("WizardChatStyleTile"));
        candidates += QuickItems::madeFrom(page, QStringLiteral("QQuickSlider"));
        for (int x = int(button.right()) - 4; x > int(button.left()) + 4; x -= 4) {
            const QPoint at(x, int(button.center().y()));
            for (QObject *object : candidates) {
                auto *item = qobject_cast<QQuickItem *>(object);
                if (item && item->isVisible() && WindowInput::sceneRect(item).contains(at)) return at;
            }
        }
        return std::nullopt;
    };
    const QPoint over(WindowInput::centreOf(list).x(), int(WindowInput::sceneRect(list).top()) + 80);
    for (int step = 0; step < 20 && !pointOverPickable(); ++step)
        WindowInput::wheel(*view, over, -1, 80);
    settle();
    const std::optional<QPoint> at = pointOverPickable();
    ASSERT_TRUE(at.has_value()) << "nothing to pick lies under Finish: this says nothing";
    const auto themeMode = settings()->settings().themeMode;
    const double font = wizard->chatFontSize();
    const double icons = wizard->chatIconSize();
    const bool fullWidth = wizard->fullWidth();

    QTest::mouseClick(view.get(), Qt::LeftButton, {}, *at);
    ASSERT_TRUE(QTest::qWaitFor([&] { return settings()->settings().hasCompletedOnboarding; }, 10000))
        << "the tap on Finish did not finish";
    QTest::qWait(300); // nothing-happens wait
    const AppSettings &stored = settings()->settings();
    EXPECT_EQ(stored.themeMode, themeMode) << "the tap on Finish picked a theme under it";
    EXPECT_EQ(stored.chatFontSize, font) << "the tap on Finish moved a slider under it";
    EXPECT_EQ(stored.chatIconSize, icons) << "the tap on Finish moved a slider under it";
    EXPECT_EQ(stored.fullWidthAssistant, fullWidth) << "the tap on Finish picked a chat style under it";
}

} // namespace
