// The servers screen ("More servers") as a person uses it: a tile's menu
// edits a server without switching to it, and deleting that server then
// deletes it alone, the server in use staying in use.
#include "ComposedApp.h"

#include "services/profiles/ServerProfileService.h"
#include "support/KeyRing.h"
#include "support/WindowInput.h"

using namespace ComposedAppSupport;

namespace
{

class ServerListEdit : public ComposedApp
{
protected:
    // A tile's "⋯" on the servers screen, for the server titled `title`.
    QQuickItem *tileMenuButton(const QString &title) const
    {
        QQuickItem *page = shown("providersPage");
        QQuickItem *name = page ? QuickItems::findShownWith(page, "text", title) : nullptr;
        for (QQuickItem *item = name; item; item = item->parentItem())
            if (QQuickItem *button = QuickItems::findShownWith(item, "text", QStringLiteral("\u22EF"))) return button;
        return nullptr;
    }
    // A shown menu entry by its text, anywhere in the window.
    QQuickItem *menuEntry(const QString &text) const
    {
        QQuickItem *entry = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                entry = ComposedAppSupport::findItem(view->contentItem(), [&](QQuickItem *item) {
                    return item->isVisible() && item->inherits("QQuickMenuItem") &&
                           item->property("text").toString() == text && item->height() > 0;
                });
                return entry != nullptr;
            },
            5000);
        return entry;
    }
};

} // namespace

TEST_F(ServerListEdit, ATilesEditClosedWithEscapeKeepsTheServerInUseAndItsDeleteRemovesOnlyThatOne)
{
    startApp();
    connectJan(true);
    ServerProfileService &profiles = settings()->cloudProfiles().serverProfiles();
    const std::optional<QString> inUse = profiles.activeId;
    ASSERT_TRUE(inUse);
    // Enough servers for the list to offer "More servers".
    for (int i = 1; i <= 3; ++i) {
        ServerProfile other;
        other.id = QStringLiteral("other_%1").arg(i);
        other.name = QStringLiteral("Spare LM Studio %1").arg(i);
        other.kind = ServerProfileKind::lmStudio;
        other.baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(TestUtil::closedPort());
        TestUtil::await(profiles.upsert(other));
    }
    WindowInput::click(*view, shown("railSettings"));
    dismissGetReady(3000);
    closeModelSheet();
    QQuickItem *more = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QQuickItem *hub = shown("shellSettings");
            more = hub ? QuickItems::findShownWith(hub, "text", QStringLiteral("More servers")) : nullptr;
            return more != nullptr;
        },
        15000));
    WindowInput::click(*view, more);
    QQuickItem *dots = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (dots = tileMenuButton(QStringLiteral("Spare LM Studio 2"))) != nullptr; },
                                15000));
    settle(); // the page's opening

    WindowInput::click(*view, dots);
    QQuickItem *edit = menuEntry(QStringLiteral("Edit"));
    ASSERT_NE(edit, nullptr);
    settle(); // the menu's opening
    WindowInput::click(*view, edit);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("serverAddressField") != nullptr; }, 15000));
    settle();
    WindowInput::key(*view, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("serverAddressField") == nullptr; }, 15000));
    QTest::qWait(500); // nothing-happens wait: a switch must not follow within this span
    EXPECT_EQ(profiles.activeId, inUse) << "editing made the server active";
    EXPECT_EQ(settings()->settings().activeProviderKind, QStringLiteral("jan"));

    WindowInput::click(*view, dots);
    QQuickItem *remove = menuEntry(QStringLiteral("Delete"));
    ASSERT_NE(remove, nullptr);
    settle(); // the menu's opening
    WindowInput::click(*view, remove);
    QQuickItem *confirm = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (confirm = shown("serverDeleteConfirm")) != nullptr; }, 5000));
    settle();
    WindowInput::click(*view, confirm);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !profiles.byId(QStringLiteral("other_2")).has_value(); }, 10000));
    EXPECT_TRUE(profiles.byId(QStringLiteral("other_1")).has_value());
    EXPECT_EQ(profiles.activeId, inUse);
    EXPECT_EQ(settings()->settings().activeProviderKind, QStringLiteral("jan"));
}

// The settings' servers section: the cable's row has a bin, which asks first
// ("… later from Add Server."). Escape keeps the server, Tab moves a visible
// ring through the question's buttons, and Enter deletes it.
TEST_F(ServerListEdit, TheCablesBinAsksFirstEscapeKeepsTheServerAndEnterDeletesIt)
{
    startApp();
    connectJan(true);
    ServerProfileService &profiles = settings()->cloudProfiles().serverProfiles();
    const ServerProfile usb = TestUtil::await(profiles.ensureUsbProfile());
    WindowInput::click(*view, shown("railSettings"));
    dismissGetReady(3000);
    closeModelSheet();
    const auto bin = [&] {
        QQuickItem *hub = shown("shellSettings");
        QQuickItem *row = hub ? QuickItems::findShown(hub, "serverRow_usb") : nullptr;
        return row ? QuickItems::findShown(row, "serverRowDelete") : nullptr;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return bin() != nullptr; }, 15000));
    settle(); // the page's opening

    WindowInput::click(*view, bin());
    QQuickItem *confirm = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (confirm = shown("serverDeleteConfirm")) != nullptr; }, 5000));
    EXPECT_NE(QuickItems::findShownWith(view->contentItem(), "text",
                                        QStringLiteral("Remove \u201CLM Studio via USB\u201D from this device? You "
                                                       "can add it again later from Add Server.")),
              nullptr);
    settle(); // the dialog's opening
    WindowInput::key(*view, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("serverDeleteConfirm") == nullptr; }, 5000));
    QTest::qWait(300); // nothing-happens wait: a delete must not follow within this span
    EXPECT_TRUE(profiles.byId(usb.id).has_value()) << "Escape deleted the server";

    WindowInput::click(*view, bin());
    ASSERT_TRUE(QTest::qWaitFor([&] { return (confirm = shown("serverDeleteConfirm")) != nullptr; }, 5000));
    settle();
    QQuickItem *cancel = shown("serverDeleteCancel");
    ASSERT_NE(cancel, nullptr);
    for (QQuickItem *button : {cancel, confirm}) {
        bool reached = false;
        for (int i = 0; i < 4 && !reached; ++i) {
            WindowInput::key(*view, Qt::Key_Tab);
            QQuickItem *focus = view->activeFocusItem();
            reached = focus && (focus == button || button->isAncestorOf(focus));
        }
        ASSERT_TRUE(reached) << button->objectName().toStdString() << " is not reached by Tab";
        EXPECT_TRUE(KeyRing::shown(KeyRing::of(button))) << button->objectName().toStdString() << " draws no ring";
    }
    // Enter on the focused Delete.
    WindowInput::key(*view, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !profiles.byId(usb.id).has_value(); }, 10000));
    EXPECT_EQ(shown("serverDeleteConfirm"), nullptr);
}
