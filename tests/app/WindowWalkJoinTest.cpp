// The main screens walked as a person walks them, by clicks on the rail: in
// German at the usual size and in English at 900 x 700. Every screen loads
// without a QML warning, and at 900 x 700 the chat list's header and last row
// keep clear of the buttons beside and over them.
#include "ComposedApp.h"

#include "support/QmlWarningCapture.h"
#include "support/WindowInput.h"

using namespace ComposedAppSupport;
using WindowInput::sceneRect;

namespace
{

class WindowWalk : public ComposedApp
{
protected:
    void useLanguage(const char *language)
    {
        const nlohmann::ordered_json settings{
            {"hasCompletedOnboarding", true},
            {"fullWidthAssistantNudgeShown", true},
            {"serverUrl", QStringLiteral("http://127.0.0.1:%1").arg(TestUtil::closedPort()).toStdString()},
            {"locale", language},
        };
        Preferences::instance().setString(QStringLiteral("app_settings"), QString::fromStdString(settings.dump()));
    }

    // A chat with a long reply in Markdown (a table, code, a list).
    void storeChats(int count)
    {
        const QString reply = QStringLiteral(
            "## Proofing times\n\n| Dough | Time |\n|---|---|\n| Rye | 3 h |\n| Wheat | 1 h |\n\n"
            "```python\nprint('knead')\n```\n\n- warm\n- covered\n\nA long paragraph that wraps across the "
            "width of the chat so the bubble is several lines high.");
        for (int i = 0; i < count; ++i)
            store(QStringLiteral("chat%1").arg(i), QStringLiteral("Bread %1").arg(i),
                  {message(QStringLiteral("u%1").arg(i), QStringLiteral("user"), QStringLiteral("How long?"), 1),
                   message(QStringLiteral("a%1").arg(i), QStringLiteral("assistant"), reply, 2)});
    }

    // Clicks each main tab of the rail and looks at it.
    void walk(const QString &tag)
    {
        for (const char *rail : {"railSettings", "railPersonas", "railArena", "railChats"}) {
            QQuickItem *item = shown(rail);
            ASSERT_NE(item, nullptr) << rail;
            WindowInput::click(*view, item);
            settle();
            screenshot(QStringLiteral("walk-%1-%2").arg(tag, QString::fromLatin1(rail)));
        }
    }
};

TEST_F(WindowWalk, InGermanTheMainScreensLoadWithoutAQmlWarning)
{
    useLanguage("de");
    QmlWarningCapture warnings;
    startApp();
    connectJan(true);
    storeChats(3);
    openStored(QStringLiteral("chat0"));
    settle();
    screenshot(QStringLiteral("walk-de-chat"));
    walk(QStringLiteral("de"));
    EXPECT_TRUE(QmlWarningCapture::lines().isEmpty()) << QmlWarningCapture::lines().join('\n').toStdString();
}

TEST_F(WindowWalk, At900By700TheMainScreensLoadAndTheListKeepsClearOfItsButtons)
{
    QmlWarningCapture warnings;
    startApp({900, 700});
    connectJan(true);
    storeChats(14);
    openStored(QStringLiteral("chat0"));
    settle();

    // The chats-and-groups toggle ends before the folder button: no label cut under it.
    QQuickItem *toggle = shown("homeTabToggle");
    QQuickItem *folders = shown("homeFolderButton");
    ASSERT_NE(toggle, nullptr);
    ASSERT_NE(folders, nullptr);
    EXPECT_LE(sceneRect(toggle).right(), sceneRect(folders).left()) << "the toggle runs under the folder button";
    EXPECT_GE(toggle->width(), toggle->implicitWidth()) << "the toggle cuts its labels";

    // At the end of the list the last row's menu button is clear of the floating button.
    QQuickItem *list = shown("homeConversationList");
    ASSERT_NE(list, nullptr);
    for (int i = 0; i < 30 && !list->property("atYEnd").toBool(); ++i)
        WindowInput::wheel(*view, WindowInput::centreOf(list), -3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !list->property("moving").toBool(); }, 3000));
    QQuickItem *fab = shown("homeNewChatButton");
    ASSERT_NE(fab, nullptr);
    QList<QQuickItem *> menus;
    collectShown(list, QStringLiteral("rowMenuButton"), menus);
    ASSERT_FALSE(menus.isEmpty());
    QQuickItem *last = menus.first();
    for (QQuickItem *m : menus)
        if (sceneRect(m).top() > sceneRect(last).top()) last = m;
    EXPECT_LE(sceneRect(last).bottom() + 8, sceneRect(fab).top())
        << "the floating button covers (or touches) the last row's menu";
    screenshot(QStringLiteral("walk-900-list-end"));

    walk(QStringLiteral("900"));
    EXPECT_TRUE(QmlWarningCapture::lines().isEmpty()) << QmlWarningCapture::lines().join('\n').toStdString();
}

// The tab being left fades out over the one coming in: a click made while it
// fades belongs to the tab the user switched to, not to the chat list drawn
// faintly on top of it.
TEST_F(WindowWalk, AClickJustAfterATabSwitchReachesTheTabComingIn)
{
    startApp();
    connectJan(true);
    storeChats(3);
    QQuickItem *chats = shown("shellChats");
    const QString openChat = chat()->currentConversationId();
    QQuickItem *settingsTab = shown("railSettings");
    ASSERT_NE(settingsTab, nullptr);
    WindowInput::click(*view, settingsTab);
    QQuickItem *row = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (row = shown("settingsRow_remoteAccess")) != nullptr; }, 15000));
    const bool stillFading = chats && chats->isVisible() && chats->opacity() > 0;
    WindowInput::click(*view, row);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown("remoteManualToggle") != nullptr; }, 10000))
        << "the click " << (stillFading ? "during" : "after") << " the fade did not open Remote Access";
    EXPECT_EQ(chat()->currentConversationId(), openChat) << "the click opened a chat of the tab fading out";
}

} // namespace
