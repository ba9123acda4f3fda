// The composed app at a large text size, as set in the settings: the empty
// chat's starter cards keep each icon clear of its title.
#include "ComposedApp.h"

#include "support/WindowInput.h"

using namespace ComposedAppSupport;
using WindowInput::sceneRect;

TEST_F(ComposedApp, AtTextSize21TheStarterCardsKeepTheirIconsClearOfTheirTitles)
{
    startApp();
    connectJan(true);
    AppSettings large = settings()->settings();
    large.chatFontSize = 21;
    TestUtil::await(settings()->updateSettings(large));
    pressNewChat();
    QList<QQuickItem *> icons;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            icons.clear();
            collectShown(view->contentItem(), QStringLiteral("starterCardIcon"), icons);
            return !icons.isEmpty();
        },
        15000))
        << "no starter cards";
    QTest::qWait(200); // the cards lay themselves out for the new size
    for (QQuickItem *icon : std::as_const(icons)) {
        // The title of the icon's own card.
        QQuickItem *title = QuickItems::findShown(icon->parentItem(), "starterCardTitle");
        ASSERT_NE(title, nullptr);
        SCOPED_TRACE(title->property("text").toString().toStdString());
        EXPECT_GE(sceneRect(title).top(), sceneRect(icon).bottom()) << "the title runs into the icon";
    }
}
