// A settings page beside the settings list in a window of 900 to 1000 px:
// its content keeps a margin on both sides of the pane instead of running
// into its edges.
#include "ComposedApp.h"

#include "support/WindowInput.h"

using namespace ComposedAppSupport;

namespace
{

class SettingsMargins : public ComposedApp
{
};

} // namespace

TEST_F(SettingsMargins, APageBesideTheListKeepsItsSideMarginsFrom900To1000Pixels)
{
    startApp({960, 700});
    WindowInput::click(*view, shown("railSettings"));
    dismissGetReady(3000);
    closeModelSheet();
    // Voice, then its one entry, as a person picks them in the list.
    QQuickItem *nav = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (nav = shown("settingsNav")) != nullptr; }, 10000));
    QQuickItem *group = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (group = QuickItems::findShownWith(nav, "text", QStringLiteral("Voice"))) != nullptr; }, 10000));
    WindowInput::click(*view, group);
    QQuickItem *card = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (card = shown("voiceSpeakingCard")) != nullptr; }, 20000));

    for (const int width : {900, 960, 1000}) {
        SCOPED_TRACE(width);
        view->resize(width, 700);
        QQuickItem *pane = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                pane = shown("settingsDetailPane");
                return pane && qFuzzyCompare(pane->mapToScene(QPointF(pane->width(), 0)).x(), double(width));
            },
            5000));
        QTest::qWait(100); // the page lays itself out for the new width
        const QRectF area = pane->mapRectToScene(QRectF(0, 0, pane->width(), pane->height()));
        for (const char *name :
             {"voiceSpeakingChip", "voiceListeningChip", "voiceSpeakingCard", "voiceListeningCard"}) {
            SCOPED_TRACE(name);
            QQuickItem *item = shown(name);
            ASSERT_NE(item, nullptr);
            const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
            EXPECT_GE(box.left() - area.left(), 16) << "no margin on the left";
            EXPECT_GE(area.right() - box.right(), 16) << "no margin on the right";
        }
    }
}
