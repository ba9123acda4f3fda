// What the wide window shows in front after the tray's "Share with Phone…" and
// after an app link: the rail marks the page that is really shown, and the
// keys and links that act on the chats bring the chats to the front.
#include "ComposedApp.h"

#include "desktop/DesktopTrayService.h"
#include "desktop/homehost/usb/UsbmuxdClient.h"
#include "services/channels/MethodChannel.h"
#include "services/deeplink/DeepLinkService.h"
#include "support/QmlWarningCapture.h"
#include "support/WindowInput.h"

namespace
{

class ShellFrontPage : public ComposedApp
{
protected:
    void SetUp() override
    {
        ComposedApp::SetUp();
        // usbmuxd is looked for in the test's folder, never the system's.
        UsbmuxdClient::setSocketPathForTesting(home.filePath(QStringLiteral("no-usbmuxd")));
    }
    void TearDown() override
    {
        ComposedApp::TearDown();
        UsbmuxdClient::setSocketPathForTesting(QString());
    }

    // The rail's entries that draw themselves as the chosen one.
    QStringList railSelection() const
    {
        QStringList names;
        for (const char *name : {"railChats", "railPersonas", "railSettings", "railArena", "railNerds"})
            if (QQuickItem *item = shown(name); item && item->property("selected").toBool())
                names.append(QString::fromLatin1(name));
        return names;
    }
    // The tray's "Share with Phone…", and the host page it puts in front.
    void openHostPage()
    {
        Q_EMIT DesktopTrayService::instance().openHostRequested();
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown("desktopHostScreen") != nullptr; }, 15000))
            << "the host page did not load its screen";
    }
    bool hostPageGone() const
    {
        return QTest::qWaitFor([&] { return shown("desktopHostScreen") == nullptr; }, 5000);
    }
    // The tab the shell shows, once its cross-fade has settled.
    bool tabShown(const char *name) const
    {
        return QTest::qWaitFor(
            [&] {
                QQuickItem *tab = shown(name);
                return tab && tab->isEnabled() && qFuzzyCompare(tab->opacity(), 1.0);
            },
            5000);
    }
    bool showsText(const QString &words) const
    {
        return ComposedAppSupport::findItem(chatScreen(), [&](QQuickItem *item) {
                   return item->isVisible() && item->property("text").toString().contains(words);
               }) != nullptr;
    }
    // A link as the host hands it over ("openChat:<id>").
    static void sendLink(const QString &link)
    {
        const MethodChannel host(DeepLinkService::channelName, ChannelSide::Host);
        const MethodResult result = TestUtil::await(host.invokeMethod(QStringLiteral("handleAction"), link));
        EXPECT_TRUE(result.isSuccess()) << result.failureText().toStdString();
    }
};

} // namespace

// While the host page covers the tabs no rail entry is marked; a rail click or
// Ctrl+1/N/F puts the page away and shows what was asked for.
TEST_F(ShellFrontPage, TheHostPageGivesWayToTheRailAndTheChatKeys)
{
    QmlWarningCapture warnings;
    startApp();
    connectJan(true);
    ASSERT_NE(shellModel(), nullptr);
    ASSERT_EQ(railSelection(), QStringList{QStringLiteral("railChats")});

    openHostPage();
    EXPECT_TRUE(railSelection().isEmpty()) << railSelection().join(' ').toStdString();
    WindowInput::key(*view, Qt::Key_1, Qt::ControlModifier);
    EXPECT_TRUE(hostPageGone()) << "Ctrl+1 switched tabs behind the host page";
    EXPECT_TRUE(tabShown("shellChats"));
    EXPECT_EQ(railSelection(), QStringList{QStringLiteral("railChats")});

    openHostPage();
    WindowInput::click(*view, shown("railSettings"));
    EXPECT_TRUE(hostPageGone());
    EXPECT_TRUE(tabShown("shellSettings"));
    EXPECT_EQ(railSelection(), QStringList{QStringLiteral("railSettings")});

    // From Settings with the host page over it, Ctrl+N opens a new chat in front.
    openHostPage();
    WindowInput::key(*view, Qt::Key_N, Qt::ControlModifier);
    EXPECT_TRUE(hostPageGone()) << "Ctrl+N opened the chat behind the host page";
    EXPECT_TRUE(tabShown("shellChats"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return screenModel() && chat()->currentConversation().has_value(); }, 15000));
    EXPECT_EQ(railSelection(), QStringList{QStringLiteral("railChats")});

    openHostPage();
    WindowInput::key(*view, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(hostPageGone()) << "Ctrl+F searched behind the host page";
    EXPECT_TRUE(QTest::qWaitFor([&] { return homeModel() && homeModel()->isSearching(); }, 5000));
    EXPECT_TRUE(tabShown("shellChats"));
    EXPECT_TRUE(QmlWarningCapture::lines().isEmpty()) << QmlWarningCapture::lines().join('\n').toStdString();
}

// A link to a chat while Settings (or the host page) is in front shows that
// chat beside the list, with its messages, and marks Chats on the rail.
TEST_F(ShellFrontPage, ALinkToAChatShowsItFromSettingsAndFromTheHostPage)
{
    startApp();
    connectJan(true);
    store(QStringLiteral("linked"), QStringLiteral("Linked chat"),
          {message(QStringLiteral("l1"), QStringLiteral("user"), QStringLiteral("Where is the lighthouse?"), 1),
           message(QStringLiteral("l2"), QStringLiteral("assistant"), QStringLiteral("On the northern cape."), 2)});
    store(QStringLiteral("other"), QStringLiteral("Other chat"),
          {message(QStringLiteral("o1"), QStringLiteral("user"), QStringLiteral("Something else"), 3)});

    WindowInput::click(*view, shown("railSettings"));
    ASSERT_TRUE(tabShown("shellSettings"));
    sendLink(QStringLiteral("openChat:linked"));
    EXPECT_TRUE(tabShown("shellChats")) << "the chat was opened in the hidden Chats tab";
    EXPECT_EQ(railSelection(), QStringList{QStringLiteral("railChats")});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return screenModel() && chat()->currentConversationId() == QLatin1String("linked") &&
                   showsText(QStringLiteral("On the northern cape."));
        },
        15000))
        << chat()->currentConversationId().toStdString();

    // A link to a chat that does not exist changes nothing.
    WindowInput::click(*view, shown("railSettings"));
    ASSERT_TRUE(tabShown("shellSettings"));
    sendLink(QStringLiteral("openChat:no-such-chat"));
    QTest::qWait(600); // nothing-happens wait: nothing may happen within this span
    EXPECT_TRUE(tabShown("shellSettings"));
    EXPECT_EQ(chat()->currentConversationId(), QStringLiteral("linked"));

    openHostPage();
    sendLink(QStringLiteral("openChat:other"));
    EXPECT_TRUE(hostPageGone()) << "the linked chat opened behind the host page";
    EXPECT_TRUE(tabShown("shellChats"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return chat()->currentConversationId() == QLatin1String("other"); }, 15000));
}
