#include "widgets/composer/ComposerRoundButton.h"
#include "support/ShownQmlView.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

namespace
{

using Action = ComposerRoundButton::Action;

// Something to send is sent, dictation running or not; the microphone (start
// or stop) is the button of an empty composer only; a running reply stops.
TEST(ComposerRoundButton, SendsWhatThereIsEvenWhileDictating)
{
    struct Case {
        const char *name;
        bool generating, sendable, listening, canDictate;
        ComposerRoundButton::Look look;
    };
    const Case cases[] = {
        {"reply running", true, true, true, true, {"stop", true, Action::stop}},
        {"empty, dictating", false, false, true, true, {"stop", true, Action::toggleDictation}},
        {"empty", false, false, false, true, {"mic", false, Action::toggleDictation}},
        {"text while dictating", false, true, true, true, {"arrow_upward", true, Action::send}},
        {"text", false, true, false, true, {"arrow_upward", false, Action::send}},
        {"empty, no dictation", false, false, false, false, {"arrow_upward", false, Action::send}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ComposerRoundButton::decide(c.generating, c.sendable, c.listening, c.canDictate), c.look) << c.name;
    }
    EXPECT_EQ(ComposerRoundButton::look(false, true, true, true).value(QStringLiteral("action")).toString(),
              QStringLiteral("send"));
}

// The composer's outline as drawn: the top edge glows (its light reaches
// below the sharp line), the sides fade out above the bottom unless wrapped,
// and the wrapped form runs round the bottom corners into a short tail.
TEST(ComposerShineBorder, GlowsAndWrapsRoundTheBottomCorners)
{
    const auto draw = [](bool wrapped) {
        ShownQmlView shown(QStringLiteral("ComposerShineBorder"),
                           {{QStringLiteral("color"), QColor(Qt::white)},
                            {QStringLiteral("cornerRadius"), 16},
                            {QStringLiteral("wrapped"), wrapped}},
                           {240, 120});
        shown.view.setColor(Qt::black);
        EXPECT_TRUE(shown.error.isEmpty()) << shown.error.toStdString();
        EXPECT_TRUE(shown.warnings.isEmpty()) << shown.warnings.join('\n').toStdString();
        QImage picture;
        // The canvas paints on a later frame.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                picture = shown.view.grabWindow();
                return !picture.isNull() && qGray(picture.pixel(120, 0)) > 100;
            },
            5000));
        return picture;
    };
    const auto light = [](const QImage &picture, int x, int y) { return qGray(picture.pixel(x, y)); };
    const QImage open = draw(false);
    const QImage wrapped = draw(true);
    for (const QImage *picture : {&open, &wrapped}) {
        EXPECT_GT(light(*picture, 120, 0), 150) << "the sharp top line";
        // Without the glow the sharp line ends at 1.5 px.
        EXPECT_GT(light(*picture, 120, 3), 2) << "no glow under the top line";
        EXPECT_EQ(light(*picture, 120, 20), 0) << "the inside stays clear";
    }
    // Near the bottom: the open form's sides have faded out; the wrapped form's
    // run on, round the corner and along the bottom edge.
    EXPECT_LT(light(open, 0, 100), 8);
    EXPECT_LT(light(open, 20, 119), 8);
    EXPECT_GT(light(wrapped, 0, 100), 60);
    EXPECT_GT(light(wrapped, 20, 119), 30);
    EXPECT_LT(light(wrapped, 120, 119), 8) << "the tails stop short of the middle";
}

} // namespace
