// The expression sprite in the chat's corner: the speaking persona's sprite for
// the latest reply's expression, its size, its label and its collapsed state.
#include "ChatScreenFixture.h"

#include "screens/personas/ExpressionSpritePanelModel.h"
#include "services/composer/ImagePickerHelper.h"
#include "services/storage/AppPaths.h"

#include <QDir>
#include <QImage>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace
{

// The height is 40 percent of the available height, held between 120 and 320, and the width is
// three quarters of it. 500 gives 200 and so 150 wide; 200 would give 80 and is raised to 120;
// 1000 would give 400 and is cut to 320. Zero also ends at the lower bound.
TEST(ExpressionSpriteSizes, FortyPercentWithinBounds)
{
    const std::pair<double, QSizeF> cases[] = {{200, {90, 120}}, {500, {150, 200}}, {1000, {240, 320}}, {0, {90, 120}}};
    for (const auto &[available, size] : cases)
        EXPECT_EQ(ExpressionSpritePanelModel::expandedSize(available), size);
}

// A known expression is shown with a capital first letter. An expression the map does not hold, no
// expression and no map at all each give Neutral, even though this map has no neutral entry
// itself.
TEST(ExpressionSpriteSizes, TheLabelFallsBackToNeutral)
{
    const SystemPrompt::SpriteMap sprites{{QStringLiteral("joy"), QStringLiteral("a")},
                                          {QStringLiteral("anger"), QStringLiteral("b")}};
    EXPECT_EQ(ExpressionSpritePanelModel::displayedLabel(sprites, QStringLiteral("joy")), QStringLiteral("Joy"));
    EXPECT_EQ(ExpressionSpritePanelModel::displayedLabel(sprites, QStringLiteral("fear")), QStringLiteral("Neutral"));
    EXPECT_EQ(ExpressionSpritePanelModel::displayedLabel(sprites, std::nullopt), QStringLiteral("Neutral"));
    EXPECT_EQ(ExpressionSpritePanelModel::displayedLabel(std::nullopt, QStringLiteral("joy")),
              QStringLiteral("Neutral"));
}

class ExpressionSpritePanelTest : public ChatScreenFixture
{
protected:
    void SetUp() override
    {
        ChatScreenFixture::SetUp();
        // Stored picture paths resolve against this test's documents folder.
        ImagePickerHelper::cacheDocsDir();
    }

    // Returns the path relative to the documents folder, which is the form the sprite map stores,
    // while the file itself is written below the absolute folder. The checks use EXPECT because
    // gtest's ASSERT macros need a function that returns void.
    QString writeSprite(const QString &name)
    {
        const QString relative = QStringLiteral("images/sprites/p1/") + name;
        // QImage::save does not create folders. mkpath also succeeds when the folder is already
        // there, so a test can write several sprites.
        QDir().mkpath(AppPaths::documentsDir() + QStringLiteral("/images/sprites/p1"));
        QImage image(12, 16, QImage::Format_ARGB32);
        image.fill(Qt::blue);
        EXPECT_TRUE(image.save(AppPaths::documentsDir() + QLatin1Char('/') + relative));
        return relative;
    }

    void usePersona(const SystemPrompt::SpriteMap &sprites, const QString &mode = QStringLiteral("both"))
    {
        // Starts from the current settings and replaces the whole persona list, so p1 is the only
        // persona and the other settings stay as they were. The update is awaited, so a panel
        // attached afterwards sees the new values.
        AppSettings s = settings->settings();
        s.savedSystemPrompts = QList<SystemPrompt>{SystemPrompt{.id = QStringLiteral("p1"),
                                                                .name = QStringLiteral("Mia"),
                                                                .content = QStringLiteral("You are Mia."),
                                                                .expressionSprites = sprites}};
        s.selectedSystemPromptId = QStringLiteral("p1");
        s.expressionSpriteMode = mode;
        TestUtil::await(settings->updateSettings(s));
    }

    // The reply is stored after the user's message, which makes it the latest one. With
    // std::nullopt the reply carries no expression.
    void openChatEndingIn(const std::optional<QString> &expression)
    {
        ChatMessage reply = message(QStringLiteral("a1"), QStringLiteral("assistant"), QStringLiteral("Hi!"), 10);
        reply.expression = expression;
        const QString id =
            storeConversation(QStringLiteral("c1"),
                              {message(QStringLiteral("u1"), QStringLiteral("user"), QStringLiteral("Hello")), reply});
        TestUtil::await(chat.selectConversation(id));
    }
};

TEST_F(ExpressionSpritePanelTest, ShowsTheLatestReplysSpriteAndCollapsesAsASetting)
{
    const QString joy = writeSprite(QStringLiteral("joy_1.png"));
    const QString neutral = writeSprite(QStringLiteral("neutral_1.png"));
    usePersona({{QStringLiteral("neutral"), neutral}, {QStringLiteral("joy"), joy}});
    openChatEndingIn(QStringLiteral("joy"));

    // Settings and chat are complete before the panel is attached, so it has to read the present
    // state and cannot wait for a change signal.
    ExpressionSpritePanelModel panel;
    panel.setSettingsProvider(settings.get());
    panel.setChatProvider(&chat);
    ASSERT_TRUE(panel.shown());
    // Only the end is compared, as the source is more than the bare file name. A neutral sprite is
    // stored too, so this also proves that the expression picks the picture.
    EXPECT_TRUE(panel.spriteSource().endsWith(QStringLiteral("joy_1.png")));
    EXPECT_EQ(panel.label(), QStringLiteral("Joy"));
    EXPECT_EQ(panel.personaName(), QStringLiteral("Mia"));
    EXPECT_FALSE(panel.collapsed());

    panel.toggleCollapsed();
    // Read straight after the call with no await, so the toggle must have reached the settings by
    // the time toggleCollapsed returns.
    EXPECT_TRUE(settings->settings().spritePanelCollapsed);
    EXPECT_TRUE(panel.collapsed());
}

TEST_F(ExpressionSpritePanelTest, AnUnknownLabelShowsNeutralAndAMissingFileShowsNothing)
{
    const QString neutral = writeSprite(QStringLiteral("neutral_1.png"));
    usePersona({{QStringLiteral("neutral"), neutral}});
    openChatEndingIn(QStringLiteral("fear"));
    ExpressionSpritePanelModel panel;
    panel.setSettingsProvider(settings.get());
    panel.setChatProvider(&chat);
    ASSERT_TRUE(panel.shown());
    EXPECT_EQ(panel.label(), QStringLiteral("Neutral"));

    // Created once the panel is set up, so it counts only the signals from here on.
    QSignalSpy changed(&panel, &ExpressionSpritePanelModel::changed);
    // The settings keep the path while the file is gone, so the panel has to look at the disk and
    // not just at the map.
    QFile::remove(AppPaths::documentsDir() + QLatin1Char('/') + neutral);
    usePersona({{QStringLiteral("neutral"), neutral}}); // any settings change looks again
    EXPECT_FALSE(panel.shown());
    // At least one and not exactly one: the test does not fix how many signals a settings update
    // causes.
    EXPECT_GE(changed.count(), 1);
}

TEST_F(ExpressionSpritePanelTest, TheModeDecidesWhetherThePanelShows)
{
    const QString joy = writeSprite(QStringLiteral("joy_1.png"));
    // The sprite exists and fits the reply's expression, so the mode alone can be what hides the
    // panel.
    usePersona({{QStringLiteral("joy"), joy}}, QStringLiteral("avatar"));
    openChatEndingIn(QStringLiteral("joy"));
    ExpressionSpritePanelModel panel;
    panel.setSettingsProvider(settings.get());
    panel.setChatProvider(&chat);
    EXPECT_FALSE(panel.shown());
}

} // namespace
