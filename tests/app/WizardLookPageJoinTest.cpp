// The welcome wizard's second page in a 1280 x 860 window, in English and in
// German: every card of it (the chat style included) shows above the floating
// Finish bar without scrolling, and the page loads without a QML warning.
#include "ComposedApp.h"

#include "screens/welcome/WelcomeWizardModel.h"
#include "support/QmlWarningCapture.h"
#include "support/WindowInput.h"

using namespace ComposedAppSupport;

namespace
{

TEST_F(ComposedApp, TheWizardsLookPageShowsItsChatStyleAboveFinish)
{
    for (const char *language : {"en", "de"}) {
        SCOPED_TRACE(language);
        const nlohmann::ordered_json firstRun{
            {"hasCompletedOnboarding", false},
            {"serverUrl", QStringLiteral("http://127.0.0.1:%1").arg(TestUtil::closedPort()).toStdString()},
            {"locale", language},
        };
        Preferences::instance().setString(QStringLiteral("app_settings"), QString::fromStdString(firstRun.dump()));
        QmlWarningCapture warnings;
        launchApp({1280, 860});
        if (HasFatalFailure()) return;
        auto *wizard = [&]() -> WelcomeWizardModel * {
            WelcomeWizardModel *found = nullptr;
            (void)QTest::qWaitFor([&] { return (found = rootItem()->findChild<WelcomeWizardModel *>()) != nullptr; },
                                  30000);
            return found;
        }();
        ASSERT_NE(wizard, nullptr);
        QQuickItem *skip = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (skip = shown("wizardSkip")) != nullptr; }, 30000));
        QTest::qWait(500);
        WindowInput::click(*view, skip); // to the second page
        QQuickItem *finish = nullptr;
        QQuickItem *style = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return (finish = shown("wizardFinish")) && (style = shown("lookChatStyle")); }, 10000));
        QTest::qWait(800);
        const QRectF tiles = WindowInput::sceneRect(style);
        const QRectF bar = WindowInput::sceneRect(finish);
        EXPECT_LE(tiles.bottom(), bar.top() - 8)
            << "the chat style cards end at " << tiles.bottom() << ", Finish starts at " << bar.top();
        screenshot(QStringLiteral("wizard-look-%1").arg(QString::fromLatin1(language)));
        EXPECT_TRUE(QmlWarningCapture::lines().isEmpty()) << QmlWarningCapture::lines().join('\n').toStdString();

        // The next language starts from a fresh app.
        quitApp();
    }
}

} // namespace
