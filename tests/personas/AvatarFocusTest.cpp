/*
 * Checks the numbers behind an avatar's focus, an alignment from -1 to 1 on each axis and a zoom
 * from 1.0 to 3.5, and then the QML screen that shows them. A gesture object is built from a first
 * alignment and zoom; start fixes the point and zoom that later update calls are measured from, so
 * it has to come first. The screen tests show AvatarFocusScreen in a window, find its items by
 * name and compare their geometry. They also fail on any QML warning that was collected.
 */
#include "utils/AvatarFocus.h"
#include "support/QuickItems.h"
#include "support/ShownQmlView.h"

#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace
{

struct AlignmentCase {
    std::optional<double> x, y;
    double wantX, wantY;
};

TEST(AvatarFocus, AlignmentFromFocusTakesDefaultsAndClamps)
{
    // Each axis falls back on its own: a missing x gives 0.0 and a missing y gives -0.28, whatever
    // the other one holds. Values outside -1 to 1 are cut, so 2.0 becomes 1.0 and -3.0 becomes
    // -1.0.
    const AlignmentCase cases[] = {
        {{}, {}, 0.0, -0.28},
        {0.5, {}, 0.5, -0.28},
        {{}, 0.3, 0.0, 0.3},
        {2.0, -3.0, 1.0, -1.0},
    };
    for (const auto &c : cases) {
        const FocusAlignment a = AvatarFocus::alignmentFromFocus(c.x, c.y);
        EXPECT_DOUBLE_EQ(a.x, c.wantX);
        EXPECT_DOUBLE_EQ(a.y, c.wantY);
    }
}

TEST(AvatarFocus, ScaleFromFocusFallsBackOnMissingOrNonPositive)
{
    const std::pair<std::optional<double>, double> plain[] = {{std::nullopt, 1.0}, {0.0, 1.0}, {-1.0, 1.0},
                                                              {0.5, 1.0},          {2.0, 2.0}, {5.0, 3.5}};
    for (const auto &[in, want] : plain)
        EXPECT_DOUBLE_EQ(AvatarFocus::scaleFromFocus(in), want);
    // 1.0 is both the lower limit and the fallback used when none is passed, so the table above
    // cannot tell the two apart. A fallback of 1.35 can: missing, zero and negative input must
    // give exactly that.
    for (const std::optional<double> in :
         {std::optional<double>(), std::optional<double>(0.0), std::optional<double>(-1.0)})
        EXPECT_DOUBLE_EQ(AvatarFocus::scaleFromFocus(in, 1.35), 1.35);
}

TEST(AvatarFocusGesture, StartClampsTheInitialScale)
{
    EXPECT_DOUBLE_EQ(AvatarFocusGesture({}, 0.5).scale(), 1.0);
    EXPECT_DOUBLE_EQ(AvatarFocusGesture({}, 5.0).scale(), 3.5);
}

TEST(AvatarFocusGesture, ZoomButtonsStopAtTheRange)
{
    AvatarFocusGesture atMin({}, 1.0);
    atMin.bump(-0.2);
    EXPECT_DOUBLE_EQ(atMin.scale(), 1.0);
    AvatarFocusGesture fromMid({0.1, 0.2}, 2.2);
    // Seven steps of 0.2 from 2.2 would reach 3.6, just past the limit, so the last one is cut to
    // 3.5. Zooming leaves the alignment as it was.
    for (int i = 0; i < 7; ++i)
        fromMid.bump(0.2);
    EXPECT_DOUBLE_EQ(fromMid.scale(), 3.5);
    EXPECT_EQ(fromMid.alignment(), (FocusAlignment{0.1, 0.2}));
}

TEST(AvatarFocusGesture, DragMovesAgainstTheFingerScaledByZoomAndCircle)
{
    const double d = 300.0;
    AvatarFocusGesture g({0.0, 0.0}, 2.0);
    g.start({100, 100});
    g.update(1.0, {100 + d / 2, 100}, d);     // by the radius at zoom 2
    EXPECT_NEAR(g.alignment().x, -1.0, 1e-9); // -1.1 clamped
    // The same drag from 0.5 ends at -0.6, inside the range, so here the full step of 1.1 shows,
    // which the clamp hid in the first gesture.
    AvatarFocusGesture h({0.5, 0.0}, 2.0);
    h.start({0, 0});
    h.update(1.0, {d / 2, 0}, d);
    EXPECT_NEAR(h.alignment().x, 0.5 - 1.1, 1e-9);
    EXPECT_DOUBLE_EQ(h.alignment().y, 0.0);
    EXPECT_DOUBLE_EQ(h.scale(), 2.0);

    AvatarFocusGesture far({0.0, 0.0}, 1.0);
    far.start({0, 0});
    far.update(1.0, {5000, 0}, d);
    EXPECT_DOUBLE_EQ(far.alignment().x, -1.0); // the picture's left edge, no further
}

TEST(AvatarFocusGesture, PinchScalesFromTheGestureStart)
{
    AvatarFocusGesture g({0.0, -0.28}, 1.5);
    // The point stays at {50, 50} in both updates, so only the zoom may change and the alignment
    // has to come out untouched.
    g.start({50, 50});
    g.update(1.5, {50, 50}, 200);
    EXPECT_DOUBLE_EQ(g.scale(), 2.25);
    g.update(2.0, {50, 50}, 200); // cumulative factor, not a product of steps
    // 1.5 × 2.0 = 3.0, counted from the zoom at start. Multiplying onto the 2.25 of the previous
    // update would give 4.5, cut to 3.5.
    EXPECT_DOUBLE_EQ(g.scale(), 3.0);
    EXPECT_EQ(g.alignment(), (FocusAlignment{0.0, -0.28}));
    // Without a start the current scale stays.
    AvatarFocusGesture loose({}, 1.2);
    loose.update(3.0, {0, 0}, 200);
    EXPECT_DOUBLE_EQ(loose.scale(), 1.2);
}

} // namespace

namespace
{
// The focus screen in a window: its faint backdrop covers the area anchored
// at the focus, as the circle is, and moves when the face is dragged.
TEST(AvatarFocusScreenView, TheBackdropIsAnchoredAtTheFocusAndFollowsADrag)
{
    // The QML picture is loaded from this folder. It is declared before the view, so it is removed
    // after the view is gone.
    QTemporaryDir dir;
    // Four times as wide as high, so a picture that covers the area overflows it sideways and has
    // room to move along x.
    QImage wide(400, 100, QImage::Format_ARGB32);
    wide.fill(QColor(200, 120, 40));
    const QString file = dir.filePath(QStringLiteral("wide.png"));
    ASSERT_TRUE(wide.save(file));
    ShownQmlView shown(QStringLiteral("AvatarFocusScreen"),
                       {{QStringLiteral("source"), QUrl::fromLocalFile(file).toString()}}, QSize(700, 800));
    ASSERT_TRUE(shown.error.isEmpty()) << shown.error.toStdString();
    QQuickItem *backdrop = QuickItems::findShown(shown.item(), "avatarFocusBackdrop");
    QQuickItem *picture = QuickItems::findShown(shown.item(), "avatarFocusBackdropPicture");
    ASSERT_TRUE(backdrop && picture);
    // The picture's proportions are known only once it has loaded, so the geometry checks have to
    // wait for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return picture->property("status").toInt() == 1; }, 5000)); // Image.Ready
    // Covering the area: as tall as it, wider than it.
    EXPECT_NEAR(picture->height(), backdrop->height(), 0.5);
    EXPECT_GT(picture->width(), backdrop->width());
    // Negative, as the picture is wider than the area: it is the x at which the right edges meet.
    // If the area were 700 by 600, the picture would be 2400 wide and slack -1700, with x running
    // from 0 through -850 in the centre to -1700.
    const qreal slack = backdrop->width() - picture->width();
    // Untyped parameters of a QML function are QVariant to the meta-object system, so the numbers
    // are wrapped that way for the call to match.
    QMetaObject::invokeMethod(shown.root, "start", Q_ARG(QVariant, -1.0), Q_ARG(QVariant, 0.0), Q_ARG(QVariant, 1.35));
    EXPECT_NEAR(picture->x(), 0.0, 0.5) << "the left edge is in view at x = -1";
    QMetaObject::invokeMethod(shown.root, "start", Q_ARG(QVariant, 1.0), Q_ARG(QVariant, 0.0), Q_ARG(QVariant, 1.35));
    EXPECT_NEAR(picture->x(), slack, 0.5) << "the right edge is in view at x = 1";
    // Back to the centre, which is also where the drag below starts from.
    QMetaObject::invokeMethod(shown.root, "start", Q_ARG(QVariant, 0.0), Q_ARG(QVariant, 0.0), Q_ARG(QVariant, 1.35));
    EXPECT_NEAR(picture->x(), slack / 2, 0.5);

    // A drag to the left over the circle brings the picture's right part in: the backdrop follows.
    QQuickItem *circle = QuickItems::findShown(shown.item(), "avatarFocusCircle");
    ASSERT_NE(circle, nullptr);
    const QPoint from = circle->mapToScene(QPointF(circle->width() / 2, circle->height() / 2)).toPoint();
    const QPoint to = from - QPoint(int(circle->width() / 4), 0);
    QTest::mousePress(&shown.view, Qt::LeftButton, {}, from);
    // Small moves with a pause between them, as a pointer makes: Qt Quick takes a press for a drag
    // only once it has moved past a threshold. The last step, i = 10, lands exactly on the release
    // point.
    for (int i = 1; i <= 10; ++i)
        QTest::mouseMove(&shown.view, from + (to - from) * i / 10, 10);
    QTest::mouseRelease(&shown.view, Qt::LeftButton, {}, to, 10);
    // A smaller x means the picture has moved left. The 5 pixels keep rounding from counting as
    // movement.
    EXPECT_TRUE(QTest::qWaitFor([&] { return picture->x() < slack / 2 - 5; }, 3000))
        << "the backdrop stays where it was: " << picture->x();
    EXPECT_TRUE(shown.warnings.isEmpty()) << shown.warnings.join(u'\n').toStdString();
}
} // namespace

namespace
{
// The preview circle is min(0.78 × the area's width, 0.62 × its height) across,
// in the middle of the area between the bar and the zoom row, with the hint
// under it inside the area, whatever the window's shape.
TEST(AvatarFocusScreenView, TheCircleTakesItsDiameterFromThePreviewArea)
{
    // The shapes let either side of the minimum decide. An area 1200 wide would allow 936 across,
    // far more than 0.62 of any height in a 640 window, so the height rules. At 420 wide the limit
    // is 327.6, and the width rules once the area is taller than about 528.
    for (const QSize size : {QSize(700, 800), QSize(1200, 640), QSize(420, 900)}) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        ShownQmlView shown(QStringLiteral("AvatarFocusScreen"), {}, size);
        ASSERT_TRUE(shown.error.isEmpty()) << shown.error.toStdString();
        QQuickItem *area = QuickItems::findShown(shown.item(), "avatarFocusBackdrop");
        QQuickItem *preview = QuickItems::findShown(shown.item(), "avatarFocusPreview");
        QQuickItem *hint = QuickItems::findShown(shown.item(), "avatarFocusHint");
        ASSERT_TRUE(area && preview && hint);
        const qreal expected = std::min(0.78 * area->width(), 0.62 * area->height());
        EXPECT_NEAR(preview->width(), expected, 0.5);
        EXPECT_NEAR(preview->height(), expected, 0.5);
        // Each item's own coordinates start at its own corner, so the boxes are compared in scene
        // coordinates.
        const QRectF circle = preview->mapRectToScene(QRectF(0, 0, preview->width(), preview->height()));
        const QRectF box = area->mapRectToScene(QRectF(0, 0, area->width(), area->height()));
        EXPECT_NEAR(circle.center().x(), box.center().x(), 1.0);
        EXPECT_NEAR(circle.center().y(), box.center().y(), 1.0);
        const QRectF hintBox = hint->mapRectToScene(QRectF(0, 0, hint->width(), hint->height()));
        EXPECT_GE(hintBox.top(), circle.bottom()) << "the hint covers the circle";
        EXPECT_LE(hintBox.bottom(), box.bottom() + 0.5) << "the hint leaves the area";
        EXPECT_TRUE(shown.warnings.isEmpty()) << shown.warnings.join(u'\n').toStdString();
    }
}
} // namespace
