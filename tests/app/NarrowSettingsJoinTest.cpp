// A window narrower than the shell shows the home screen alone, without the
// rail's Settings tab: its header's settings button must open the settings
// as a page of its own, and their back button returns to the home screen.
#include "ComposedApp.h"

#include "l10n/AppLocalizations.h"
#include "support/QmlWarningCapture.h"
#include "support/QuickItems.h"
#include "support/WindowInput.h"

TEST_F(ComposedApp, ANarrowWindowsSettingsButtonOpensTheSettingsAndBackReturnsHome)
{
    QmlWarningCapture warnings;
    startApp({820, 630});
    QQuickItem *button = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (button = QuickItems::findShown(view->contentItem(), "homeSettingsButton")) != nullptr; }, 20000))
        << "a narrow window shows the home screen with its own settings button";
    ASSERT_EQ(QuickItems::findShown(view->contentItem(), "railSettings"), nullptr) << "no rail below the shell's width";

    WindowInput::click(*view, button);
    QQuickItem *nav = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (nav = QuickItems::findShown(view->contentItem(), "settingsNav")) != nullptr; }, 10000))
        << "the settings button opened nothing";

    // The page slides in: its back button is where a person sees it once the stack is still.
    const auto sliding = [nav] {
        for (QQuickItem *item = nav; item; item = item->parentItem())
            if (item->property("busy").toBool()) return true;
        return false;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sliding(); }, 5000));
    QQuickItem *back = nullptr;
    for (QQuickItem *item = nav; item && !back; item = item->parentItem())
        back = QuickItems::findShown(item, "pageBackButton");
    ASSERT_NE(back, nullptr);
    WindowInput::click(*view, back);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return QuickItems::findShown(view->contentItem(), "settingsNav") == nullptr; }, 10000))
        << "back left the settings open";
    EXPECT_TRUE(QuickItems::findShown(view->contentItem(), "homeSettingsButton") != nullptr);
    EXPECT_TRUE(QmlWarningCapture::lines().isEmpty()) << QmlWarningCapture::lines().join('\n').toStdString();
}

// The start's "get ready" dialog offers the settings too: in a narrow window
// its button opens them as the header's button does.
TEST_F(ComposedApp, ANarrowWindowsGetReadyDialogOpensTheSettings)
{
    QmlWarningCapture warnings;
    launchApp({820, 630});
    if (HasFatalFailure()) return;
    const QString goText = AppLocalizations::instance().text(QStringLiteral("connectionPopupGoToSettings"));
    QQuickItem *go = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (go = QuickItems::findShownWith(view->contentItem(), "text", goText)) != nullptr; }, 30000))
        << "a start without a back-end offers the settings";
    WindowInput::click(*view, go);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return QuickItems::findShown(view->contentItem(), "settingsNav") != nullptr; }, 10000))
        << "the dialog's button opened nothing";
    EXPECT_TRUE(QmlWarningCapture::lines().isEmpty()) << QmlWarningCapture::lines().join('\n').toStdString();
}

// Ctrl+, opens the settings from the chats, with the keys in the composer:
// the shell's Settings tab in a wide window, the settings page of their own in
// a narrow one.
class SettingsShortcut : public ComposedApp, public ::testing::WithParamInterface<QSize>
{
};

TEST_P(SettingsShortcut, CtrlCommaOpensTheSettingsFromTheChats)
{
    QmlWarningCapture warnings;
    startApp(GetParam());
    const bool wide = GetParam().width() >= 900;
    if (wide) {
        connectJan(true);
        QQuickItem *field = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (field = shown("composerField")) != nullptr; }, 15000));
        WindowInput::click(*view, field);
        ASSERT_TRUE(field->hasActiveFocus());
    } else {
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown("homeSettingsButton") != nullptr; }, 20000));
    }
    ASSERT_EQ(shown("settingsNav"), nullptr);
    WindowInput::key(*view, Qt::Key_Comma, Qt::ControlModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown("settingsNav") != nullptr; }, 15000)) << "Ctrl+, opened nothing";
    if (wide) {
        ASSERT_NE(shellModel(), nullptr);
        EXPECT_EQ(shellModel()->property("tab").toInt(), int(DesktopShellModel::Settings));
    }
    EXPECT_TRUE(QmlWarningCapture::lines().isEmpty()) << QmlWarningCapture::lines().join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(WindowSizes, SettingsShortcut, ::testing::Values(QSize(1280, 820), QSize(820, 630)),
                         [](const ::testing::TestParamInfo<QSize> &info) {
                             return info.param.width() >= 900 ? std::string("Shell") : std::string("HomeAlone");
                         });
