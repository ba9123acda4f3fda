// Dialogs of the composed app as a person opens them again: "Chat Settings",
// scrolled down and closed, reopens at its top; the chat list's row for a
// reply written in Markdown reads as plain words.
#include "ComposedApp.h"

#include "support/WindowInput.h"

using namespace ComposedAppSupport;

namespace
{

// Drives the composed app through real clicks, wheel turns and keys, then checks what the window
// shows. The fixture's helper opens the settings dialog and hands back its scroller, or null if a
// step timed out, so each caller asserts on the result. One test scrolls that dialog, closes it
// and opens it again; the other stores a Markdown reply and searches the visible items for its
// plain words. Waits poll the window, because items appear some time after the input that causes
// them.
class DialogsReopen : public ComposedApp
{
protected:
    // Opens "Chat Settings" from the chat's options menu, by clicks.
    QQuickItem *openChatSettings()
    {
        QQuickItem *options = nullptr;
        // The lambda assigns as it tests, so on success the pointer holds the item that ended the
        // wait.
        if (!QTest::qWaitFor([&] { return (options = shown("chatOptionsButton")) != nullptr; }, 10000)) return nullptr;
        WindowInput::click(*view, options);
        // The entry is looked up by its text in the current language, so the helper does not
        // depend on English wording.
        const QString label = AppLocalizations::instance().text(QStringLiteral("chatSettingsMenuItem"));
        QQuickItem *entry = nullptr;
        if (!QTest::qWaitFor(
                [&] { return (entry = QuickItems::findShownWith(view->contentItem(), "text", label)) != nullptr; },
                5000))
            return nullptr;
        QTest::qWait(300); // the menu's opening settles
        WindowInput::click(*view, entry);
        // This wait's result is dropped: after a timeout the pointer is still null and is returned
        // as the failure.
        QQuickItem *scroller = nullptr;
        (void)QTest::qWaitFor([&] { return (scroller = shown("chatSettingsScroller")) != nullptr; }, 10000);
        QTest::qWait(300); // the dialog's opening settles
        return scroller;
    }
};

} // namespace

TEST_F(DialogsReopen, ChatSettingsScrolledDownReopensAtItsTop)
{
    startApp({1100, 640});
    connectJan(true);
    store(QStringLiteral("tuned"), QStringLiteral("Tuned chat"),
          {message(QStringLiteral("t1"), QStringLiteral("user"), QStringLiteral("Hello"), 1),
           message(QStringLiteral("t2"), QStringLiteral("assistant"), QStringLiteral("Hi there."), 2)});
    openStored(QStringLiteral("tuned"));

    QQuickItem *scroller = openChatSettings();
    ASSERT_NE(scroller, nullptr) << "Chat Settings did not open";
    // The largest contentY: 900 of content in a 500 high view gives 400.
    const double bottom = scroller->property("contentHeight").toDouble() - scroller->height();
    ASSERT_GT(bottom, 100) << "the dialog no longer scrolls in this window";
    // Ten turns at most, ending early within one pixel of the bottom, so a dialog that ignores the
    // wheel cannot loop forever.
    for (int i = 0; i < 10 && scroller->property("contentY").toDouble() < bottom - 1; ++i)
        WindowInput::wheel(*view, WindowInput::centreOf(scroller), -3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return scroller->property("contentY").toDouble() > 100; }, 3000));
    WindowInput::key(*view, Qt::Key_Escape);
    // The old scroller must be gone first, or the next opening could find it and pass for a
    // reopened dialog.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("chatSettingsScroller") == nullptr; }, 5000));

    scroller = openChatSettings();
    ASSERT_NE(scroller, nullptr) << "Chat Settings did not open again";
    EXPECT_EQ(scroller->property("contentY").toDouble(), 0.0) << "it reopened where it was left";
    WindowInput::key(*view, Qt::Key_Escape);
}

// The list row of a chat whose last reply opens with a heading and marks.
TEST_F(DialogsReopen, TheChatListShowsAReplysWordsWithoutItsMarkdown)
{
    startApp();
    connectJan(true);
    store(QStringLiteral("marked"), QStringLiteral("Eggs"),
          {message(QStringLiteral("m1"), QStringLiteral("user"), QStringLiteral("How many eggs?"), 1),
           message(QStringLiteral("m2"), QStringLiteral("assistant"),
                   QStringLiteral("## Answer\n\nUse **two** eggs and a pinch of `salt`."), 2)});
    QQuickItem *subtitle = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            subtitle = QuickItems::findShownWith(rootItem(), "text",
                                                 QStringLiteral("Answer Use two eggs and a pinch of salt."));
            return subtitle != nullptr;
        },
        15000))
        << "the row does not read as the reply";
    EXPECT_EQ(ComposedAppSupport::findItem(rootItem(),
                                           [](QQuickItem *item) {
                                               return item->isVisible() &&
                                                      item->property("text").toString().startsWith(u"## Answer");
                                           }),
              nullptr)
        << "raw Markdown in the list";
}
