/*
 * Checks the rules behind the image button and its prompt review editor on plain values, with no
 * queue, server or window. The button rules are static: faceFor picks a face, labelFor turns that
 * face and the progress into text, and promptFor picks what to draw. The review model does hold
 * state, so its height tests set properties first and then drag, and each expectation builds on
 * the steps before it.
 */
#include "screens/chat/ImageGenButtonModel.h"

#include <gtest/gtest.h>

#include <limits>

using namespace Qt::StringLiterals;

// The face follows the engine: the message's waiting job, then its running job
// (a percentage only from 5 % on), then whether pictures exist.
TEST(ImageGenButtonFace, FollowsTheQueue)
{
    // NaN compares false with every number, and such progress must give the plain Generating face,
    // never a percentage.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    using Face = ImageGenButtonModel::Face;
    // The rows fix the precedence: a queued job wins even with generating set, progress 0.7 and
    // pictures present. Percentages are cut, not rounded, so 0.999 reads 99% and 100% waits for
    // 1.0.
    struct Case {
        bool generating, queued;
        double progress;
        bool pictures;
        Face face;
        const char *label;
    } cases[] = {
        {false, false, 0, false, Face::Generate, ""},
        {false, false, 0, true, Face::Regenerate, ""},
        {true, true, 0.7, true, Face::Queued, "Queued..."},
        {true, false, 0.049, false, Face::Generating, "Generating..."},
        {true, false, nan, false, Face::Generating, "Generating..."},
        {true, false, 0.05, false, Face::Progress, "5%"},
        {true, false, 0.37, false, Face::Progress, "37%"},
        {true, false, 0.999, false, Face::Progress, "99%"},
        {true, false, 1.0, false, Face::Progress, "100%"},
    };
    for (const Case &c : cases) {
        const Face face = ImageGenButtonModel::faceFor(c.generating, c.queued, c.progress, c.pictures);
        EXPECT_EQ(face, c.face) << c.progress;
        EXPECT_EQ(ImageGenButtonModel::labelFor(face, c.progress), QString::fromLatin1(c.label)) << c.progress;
    }
}

// User text is taken whole and ignores the image prompt. For a reply, an empty image prompt counts
// as none, while a filled one is passed on with its spaces kept.
TEST(ImageGenButtonPrompt, ChoosesUserTextThenImagePromptThenFirst200Units)
{
    const QString long250(250, u'a');
    EXPECT_EQ(ImageGenButtonModel::promptFor(u"user"_s, long250, u"ignored"_s), long250);
    EXPECT_EQ(ImageGenButtonModel::promptFor(u"assistant"_s, long250, std::nullopt), long250.left(200));
    EXPECT_EQ(ImageGenButtonModel::promptFor(u"assistant"_s, long250, u""_s), long250.left(200));
    EXPECT_EQ(ImageGenButtonModel::promptFor(u"assistant"_s, long250, u" a cat "_s), u" a cat "_s);
    EXPECT_EQ(ImageGenButtonModel::promptFor(u"assistant"_s, u"short"_s, std::nullopt), u"short"_s);
}

// An emoji straddling the 200th unit is left out whole rather than cut in half.
TEST(ImageGenButtonPrompt, CutNeverSplitsASurrogatePair)
{
    const QString emoji = QString::fromUtf8("\xF0\x9F\x90\xB1"); // two UTF-16 units
    // The emoji's high half is unit 200 and its low half unit 201, so a plain left(200) would end
    // in half a character.
    const QString text = QString(199, u'x') + emoji + u"tail"_s;
    const QString cut = ImageGenButtonModel::promptFor(u"assistant"_s, text, std::nullopt);
    EXPECT_EQ(cut, QString(199, u'x'));
    EXPECT_FALSE(cut.back().isHighSurrogate());

    // Here 198 + 2 is exactly 200 units, so the pair fits and must stay.
    const QString aligned = QString(198, u'x') + emoji + u"tail"_s;
    EXPECT_EQ(ImageGenButtonModel::promptFor(u"assistant"_s, aligned, std::nullopt), QString(198, u'x') + emoji);
}

TEST(ImageGenButtonBanner, NamesWhatToSetUp)
{
    EXPECT_TRUE(
        ImageGenButtonModel::bannerTextFor(u"onDevice"_s).startsWith(u"No on-device SD checkpoint selected."_s));
    EXPECT_TRUE(
        ImageGenButtonModel::bannerTextFor(u"comfyui"_s).startsWith(u"No image generation server configured."_s));
}

// Six lines by default within three lines and the room left by the header and buttons.
TEST(ImagePromptReviewHeight, DefaultsAndDragBounds)
{
    ImagePromptReviewModel model;
    model.setProperty("screenHeight", 800);
    model.setProperty("fontSize", 14);
    // One line is 18.9, so the bounds are 84.7 (three lines) and 584, and the default is 141.4
    // (six lines).
    const double line = 14 * 1.35;
    EXPECT_DOUBLE_EQ(model.verticalInset(), 24);
    EXPECT_DOUBLE_EQ(model.available(), 800 - 48);
    EXPECT_DOUBLE_EQ(model.maxEditorHeight(), 800 - 48 - 168);
    EXPECT_DOUBLE_EQ(model.minEditorHeight(), line * 3 + 28);
    EXPECT_DOUBLE_EQ(model.editorHeight(), line * 6 + 28);

    model.dragBy(-1000);
    EXPECT_DOUBLE_EQ(model.editorHeight(), line * 3 + 28);
    model.dragBy(5000);
    EXPECT_DOUBLE_EQ(model.editorHeight(), 800 - 48 - 168);
    // The overshoot of the last drag is not remembered: the height stopped at 584, so 10 back
    // gives 574 at once.
    model.dragBy(-10);
    EXPECT_DOUBLE_EQ(model.editorHeight(), 800 - 48 - 168 - 10);
    model.reset();
    EXPECT_DOUBLE_EQ(model.editorHeight(), line * 6 + 28);
}

TEST(ImagePromptReviewHeight, KeyboardAndShortScreens)
{
    ImagePromptReviewModel model;
    model.setProperty("screenHeight", 800);
    // An open keyboard halves the inset from 24 to 12 on each side, leaving 695.
    model.setProperty("keyboardHeight", 81);
    EXPECT_DOUBLE_EQ(model.verticalInset(), 12);
    EXPECT_DOUBLE_EQ(model.available(), 800 - 81 - 24);

    // Little room: the lower bound gives way to the upper one.
    model.setProperty("keyboardHeight", 0);
    // 250 - 48 - 168 would leave only 34, so the upper bound stops at 48 and pulls the lower one
    // down with it.
    model.setProperty("screenHeight", 250);
    EXPECT_DOUBLE_EQ(model.maxEditorHeight(), 48);
    EXPECT_DOUBLE_EQ(model.minEditorHeight(), 48);
    EXPECT_DOUBLE_EQ(model.editorHeight(), 48);

    // Less than 48 units of room: never taller than the room.
    model.setProperty("screenHeight", 60);
    EXPECT_DOUBLE_EQ(model.maxEditorHeight(), 12);
    EXPECT_DOUBLE_EQ(model.editorHeight(), 12);

    model.setProperty("fontSize", 0); // theme without a size: 14
    EXPECT_DOUBLE_EQ(model.lineHeight(), 14 * 1.35);
}

// Blank text comes back as an empty string, which is the sign that there is nothing to submit.
TEST(ImagePromptReviewSubmit, TrimsAndRefusesBlank)
{
    EXPECT_EQ(ImagePromptReviewModel::submitText(u"  a red fox \n"_s), u"a red fox"_s);
    EXPECT_TRUE(ImagePromptReviewModel::submitText(u"   \n "_s).isEmpty());
}
