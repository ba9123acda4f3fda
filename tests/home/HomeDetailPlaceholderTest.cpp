// The detail pane of the two-column home screen with no conversation in it:
// the icon, "Select a conversation" and the hint, and nothing that moves (a
// spinner there kept the window drawing for as long as the pane stayed empty).
#include "HomeTestFixture.h"
#include "support/QmlTestHarness.h"
#include "support/QuickItems.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

namespace
{

// Searches depth first and stops at the first hit. Both the visual children and the QObject
// children are followed, because the two trees differ in Qt Quick: an animation is a QObject child
// but no visual child, and an item can be shown under a parent that does not own it. An item found
// in both trees is visited twice, which does not change the answer.
bool anyAnimationRuns(QObject *object)
{
    if (!object) return false;
    // inherits() compares class names as text, so Qt's private animation header is not needed
    // here.
    if (object->inherits("QQuickAbstractAnimation") && object->property("running").toBool()) return true;
    if (object->property("running").toBool() && object->inherits("QQuickBusyIndicator")) return true;
    if (auto *item = qobject_cast<QQuickItem *>(object))
        for (QQuickItem *child : item->childItems())
            if (anyAnimationRuns(child)) return true;
    for (QObject *child : object->children())
        if (anyAnimationRuns(child)) return true;
    return false;
}

class HomeDetailPlaceholder : public HomeFixture
{
protected:
    // The screen was handed the fixture's chat, settings and folders, so the harness that created
    // it goes before the base class tears down.
    void TearDown() override
    {
        harness.reset();
        HomeFixture::TearDown();
    }
    QQuickWindow window;
    std::unique_ptr<QmlTestHarness> harness = std::make_unique<QmlTestHarness>();
};

TEST_F(HomeDetailPlaceholder, AnEmptyPaneSaysWhatToDoAndNothingMoves)
{
    QObject *object =
        harness->create(QStringLiteral("HomeScreen"),
                        {{QStringLiteral("chatProvider"), QVariant::fromValue<QObject *>(&chat)},
                         {QStringLiteral("settingsProvider"), QVariant::fromValue<QObject *>(settings.get())},
                         {QStringLiteral("folderProvider"), QVariant::fromValue<QObject *>(folders.get())}});
    auto *root = qobject_cast<QQuickItem *>(object);
    ASSERT_NE(root, nullptr) << harness->warnings().join(QLatin1Char('\n')).toStdString();
    window.resize(1200, 800);
    // A window's content item does not resize its children, so the root is given the window's size
    // by hand.
    root->setParentItem(window.contentItem());
    root->setSize(QSizeF(1200, 800));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    auto *model = root->findChild<HomeScreenModel *>();
    ASSERT_NE(model, nullptr);
    // The pane fills itself at start; closing its chat (Ctrl+W) leaves it empty.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->property("detailConversationId").toString().isEmpty(); }, 10000));
    model->handleCloseShortcut();
    QQuickItem *placeholder = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (placeholder = QuickItems::findShown(root, "homeSelectConversation")) != nullptr; }, 10000));
    EXPECT_NE(QuickItems::findShownWith(placeholder, "text", QStringLiteral("Select a conversation")), nullptr);
    EXPECT_NE(
        QuickItems::findShownWith(placeholder, "text", QStringLiteral("Pick one from the list, or start a new chat.")),
        nullptr);
    EXPECT_NE(QuickItems::findShownWith(placeholder, "name", QStringLiteral("chat_bubble_outline")), nullptr);
    // The search starts at the placeholder, so an animation elsewhere on the screen does not fail
    // the test.
    EXPECT_FALSE(anyAnimationRuns(placeholder));
    EXPECT_TRUE(harness->warnings().isEmpty()) << harness->warnings().join(QLatin1Char('\n')).toStdString();
}

} // namespace
