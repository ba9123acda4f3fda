// The static soft shadow of the greeting and the splash wordmark: the blur
// spreads an outline as far as its size says and keeps its weight, and the
// item draws the blurred, tinted and offset outline of its source under it,
// again when the source's text changes.
#include "widgets/SoftShadow.h"
#include "support/QuickItems.h"
#include "support/ShownQmlView.h"

#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

#include <numeric>

using namespace Qt::StringLiterals;

namespace
{

TEST(SoftShadowBlur, SpreadsAPointEvenlyAndKeepsItsWeight)
{
    QImage dot(61, 61, QImage::Format_Alpha8);
    dot.fill(0);
    dot.scanLine(30)[30] = 255;
    for (const double sigma : {2.0, 5.0, 8.0}) {
        SCOPED_TRACE(sigma);
        const QImage blurred = SoftShadow::blurredAlpha(dot, sigma);
        ASSERT_EQ(blurred.size(), dot.size());
        const auto at = [&](int x, int y) { return int(blurred.constScanLine(y)[x]); };
        // Even in all four directions, falling off from the middle.
        for (int d = 1; d <= 4; ++d) {
            EXPECT_EQ(at(30 + d, 30), at(30 - d, 30)) << d;
            EXPECT_EQ(at(30, 30 + d), at(30, 30 - d)) << d;
            EXPECT_LE(at(30 + d, 30), at(30 + d - 1, 30)) << d;
        }
        EXPECT_LT(at(30, 30), 255);
        // Nothing beyond three deviations and a box's rounding.
        const int far = int(std::ceil(3 * sigma)) + 3;
        EXPECT_EQ(at(std::min(60, 30 + far), 30), 0);
    }
    // A filled square keeps its weight when blurred inside a clear border.
    QImage square(80, 80, QImage::Format_Alpha8);
    square.fill(0);
    for (int y = 30; y < 50; ++y)
        std::fill_n(square.scanLine(y) + 30, 20, uchar(200));
    const QImage soft = SoftShadow::blurredAlpha(square, 4);
    long before = 0, after = 0;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 80; ++x) {
            before += square.constScanLine(y)[x];
            after += soft.constScanLine(y)[x];
        }
    EXPECT_NEAR(double(after), double(before), before * 0.03);
    EXPECT_DOUBLE_EQ(SoftShadow::sigmaForBlur(0), 0);
    EXPECT_NEAR(SoftShadow::sigmaForBlur(12), 7.4282, 1e-4);
}

TEST(SoftShadowView, DrawsTheSourcesShapeBlurredTintedAndOffsetUnderIt)
{
    ShownQmlView shown(QByteArray(R"(import QtQuick
import Parvel.App
Rectangle {
    property alias label: label
    property alias shadow: shadow
    width: 400; height: 200
    color: "white"
    SoftShadow {
        id: shadow
        source: label
        revision: label.text
        x: label.x - reach; y: label.y - reach
        width: label.width + 2 * reach; height: label.height + 2 * reach
        layers: [{ color: "black", blur: 6, dx: 0, dy: 12 }]
    }
    Text {
        id: label
        x: 100; y: 60
        text: "WWWW"
        color: "white"
        font.pixelSize: 40
        font.bold: true
    }
}
)"),
                       QSize(400, 200));
    ASSERT_TRUE(shown.error.isEmpty()) << shown.error.toStdString();
    auto *shadow = qobject_cast<SoftShadow *>(shown.root->property("shadow").value<QObject *>());
    auto *label = qobject_cast<QQuickItem *>(shown.root->property("label").value<QObject *>());
    ASSERT_TRUE(shadow && label);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shadow->ready(); }, 10000)) << "no shadow was drawn";
    EXPECT_GE(shadow->reach(), 12 + 3 * SoftShadow::sigmaForBlur(6) - 0.5);

    // The white text draws white over white: what is dark is the shadow, under
    // the text and 12 pixels lower, and nowhere far from it.
    const auto darkest = [&](QRect box) {
        const QImage picture = shown.view.grabWindow();
        const qreal scale = picture.devicePixelRatio();
        int least = 255;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                least = std::min(least, qGray(picture.pixel(int(x * scale), int(y * scale))));
        return least;
    };
    const QRect text = label->mapRectToScene(QRectF(0, 0, label->width(), label->height())).toRect();
    EXPECT_LT(darkest(QRect(text.left(), text.bottom() + 2, text.width(), 8)), 200) << "no shadow below the text";
    EXPECT_EQ(darkest(QRect(0, 0, 60, 40)), 255) << "the shadow reaches far from the text";
    EXPECT_EQ(darkest(QRect(text.left(), text.top() - 14, text.width(), 4)), 255) << "the shadow is not offset down";

    // A new text is grabbed again: the shadow follows its longer shape.
    const int rightBefore = darkest(QRect(text.right() + 40, text.top() + 12, 30, text.height()));
    EXPECT_EQ(rightBefore, 255);
    label->setProperty("text", u"WWWWWWW"_s);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return darkest(QRect(text.right() + 40, text.top() + 12, 30, text.height())) < 200; }, 10000))
        << "the shadow kept the old text's shape";
    EXPECT_TRUE(shown.warnings.isEmpty()) << shown.warnings.join(u'\n').toStdString();
}

} // namespace
