#include "support/QmlTestHarness.h"

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQuickItem>
#include <QString>

#include <memory>
#include <string>

namespace
{

// Two blocks, 50 and 80 high, in the two columns of a page whose width the test sets.
constexpr const char *kColumnsQml = R"(
import QtQuick
import Parvel.App
Item {
    width: 780
    SettingsTwoColumn { objectName: "two"; width: parent.width; first: a; second: b }
    Item { id: a; objectName: "a"; implicitHeight: 50 }
    Item { id: b; objectName: "b"; implicitHeight: 80 }
}
)";

// Three cards of a settings grid, 40 high plus what the test adds to each.
constexpr const char *kGridQml = R"(
import QtQuick
import Parvel.App
Item {
    width: 800
    DesktopSettingsGrid {
        objectName: "grid"
        width: parent.width
        Item { objectName: "c0"; property real extra: 0; implicitHeight: 40 + extra }
        Item { objectName: "c1"; property real extra: 0; implicitHeight: 40 + extra }
        Item { objectName: "c2"; property real extra: 0; implicitHeight: 40 + extra }
    }
}
)";

std::unique_ptr<QObject> create(QmlTestHarness &harness, const char *qml)
{
    QQmlComponent component(&harness.engine());
    component.setData(qml, QUrl(QStringLiteral("file:///parvel-test/Layout.qml")));
    std::unique_ptr<QObject> root(component.create());
    EXPECT_TRUE(root) << component.errorString().toStdString();
    return root;
}

std::string rect(const QQuickItem *item)
{
    return QStringLiteral("%1,%2 %3x%4")
        .arg(item->x())
        .arg(item->y())
        .arg(item->width())
        .arg(item->implicitHeight())
        .toStdString();
}

} // namespace

// Every change of the page's width places both blocks for that width: the
// second block ends at the page's edge side by side, and sits under the first
// once the page is too narrow.
TEST(SettingsTwoColumn, BlocksFollowEveryWidthOfThePage)
{
    QmlTestHarness harness;
    const std::unique_ptr<QObject> root = create(harness, kColumnsQml);
    ASSERT_TRUE(root);
    auto *two = root->findChild<QQuickItem *>(QStringLiteral("two"));
    auto *a = root->findChild<QQuickItem *>(QStringLiteral("a"));
    auto *b = root->findChild<QQuickItem *>(QStringLiteral("b"));
    ASSERT_TRUE(two && a && b);

    struct Case {
        qreal width;
        bool sideBySide;
        const char *first, *second; // x,y width x height
    };
    // The gap is 28; below a tablet's width (760) the blocks stack.
    const Case cases[] = {
        {780, true, "0,0 376x50", "404,0 376x80"}, {724, false, "0,0 724x50", "0,78 724x80"},
        {900, true, "0,0 436x50", "464,0 436x80"}, {800, true, "0,0 386x50", "414,0 386x80"},
        {500, false, "0,0 500x50", "0,78 500x80"},
    };
    for (const Case &c : cases) {
        static_cast<QQuickItem *>(root.get())->setWidth(c.width);
        harness.settle();
        EXPECT_EQ(two->property("sideBySide").toBool(), c.sideBySide) << c.width;
        EXPECT_EQ(rect(a), c.first) << c.width;
        EXPECT_EQ(rect(b), c.second) << c.width;
        EXPECT_EQ(two->implicitHeight(), c.sideBySide ? 80 : 158) << c.width;
    }
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join(QLatin1Char('\n')).toStdString();
}

// A card that grows (its subtitle wraps in a narrower column) makes its row and
// the grid grow, before and after the grid's width changed: no row is cut to
// the height of an earlier layout.
TEST(DesktopSettingsGrid, RowsGrowWithTheirCards)
{
    QmlTestHarness harness;
    const std::unique_ptr<QObject> root = create(harness, kGridQml);
    ASSERT_TRUE(root);
    auto *grid = root->findChild<QQuickItem *>(QStringLiteral("grid"));
    QList<QQuickItem *> cards;
    for (const char *name : {"c0", "c1", "c2"})
        cards.append(root->findChild<QQuickItem *>(QString::fromLatin1(name)));
    ASSERT_TRUE(grid && !cards.contains(nullptr));
    harness.settle();

    struct Case {
        qreal width;
        int card;
        qreal extra;
        qreal gridHeight, thirdCardY; // in two columns c0 and c1 share a row, c2 is below them
    };
    const Case cases[] = {
        {800, -1, 0, 92, 52},   // two rows of 40, a gap of 12
        {800, 1, 30, 122, 82},  // the second card grows: the first row with it
        {900, 0, 50, 142, 102}, // after a change of width the first card grows
        {900, 2, 20, 162, 102}, // the last row grows
        {500, -1, 0, 244, 184}, // one column: 90, 70 and 60 with two gaps
    };
    for (const Case &c : cases) {
        static_cast<QQuickItem *>(root.get())->setWidth(c.width);
        if (c.card >= 0) cards[c.card]->setProperty("extra", c.extra);
        harness.settle();
        EXPECT_EQ(grid->implicitHeight(), c.gridHeight) << c.width << " " << c.card;
        EXPECT_EQ(cards[2]->y(), c.thirdCardY) << c.width << " " << c.card;
    }
    EXPECT_TRUE(harness.warnings().isEmpty()) << harness.warnings().join(QLatin1Char('\n')).toStdString();
}
