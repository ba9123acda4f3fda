// The chat's settings, opened from its options menu as a user opens them: the
// persona section names the app-wide prompt it overrides, and says so when
// there is none rather than showing an empty pair of quotes.
#include "ComposedApp.h"

#include "support/QmlWarningCapture.h"
#include "support/WindowInput.h"

using namespace ComposedAppSupport;

namespace
{

// Runs one scenario per prompt: the prompt is stored as the app-wide one, a new chat is started,
// and its settings are opened through the options menu. The row's expected text must then appear
// and no QML warning may have been captured. The prompt is saved before the chat opens, so the
// section first builds with it.
struct GlobalPrompt {
    const char *name;
    const char *prompt;
    const char *shown;
};

class ChatSettingsGlobals : public ComposedApp, public ::testing::WithParamInterface<GlobalPrompt>
{
};

TEST_P(ChatSettingsGlobals, ThePersonaSectionNamesTheAppWidePrompt)
{
    // Constructed before the app starts, so warnings raised while the window loads count too.
    QmlWarningCapture warnings;
    startApp();
    connectJan(true);
    // Copied after connecting, because the whole object is written back: an earlier copy would
    // undo the server and model just chosen.
    AppSettings s = settings()->settings();
    s.systemPrompt = QString::fromUtf8(GetParam().prompt);
    s.selectedSystemPromptId.reset();
    TestUtil::await(settings()->updateSettings(s));
    pressNewChat();

    QQuickItem *menuButton = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (menuButton = shown("chatOptionsButton")) != nullptr; }, 10000));
    tap(menuButton);
    QQuickItem *entry = nullptr;
    const QString entryText = AppLocalizations::instance().text(QStringLiteral("chatSettingsMenuItem"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (entry = QuickItems::findShownWith(view->contentItem(), "text", entryText)) != nullptr; }, 5000));
    tap(entry);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("chatSettingsScroller") != nullptr; }, 10000))
        << "the chat's settings did not open";

    const QString expected = QString::fromUtf8(GetParam().shown);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return QuickItems::findShownWith(view->contentItem(), "text", expected) != nullptr; }, 5000))
        << "no \"" << expected.toStdString() << "\" in the chat's settings";
    // Catches empty quotes shown beside the expected text. For the "Blank" row the quotes would
    // hold whitespace, so there only the check above can fail.
    EXPECT_EQ(QuickItems::findShownWith(view->contentItem(), "text", QStringLiteral("Global: \"\"")), nullptr)
        << "an empty prompt shows as empty quotes";
    screenshot(QStringLiteral("app-chat-settings-") + QString::fromLatin1(GetParam().name));
    EXPECT_TRUE(QmlWarningCapture::lines().isEmpty()) << QmlWarningCapture::lines().join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Prompts, ChatSettingsGlobals,
                         ::testing::Values(GlobalPrompt{"Empty", "", "Global: No prompt set"},
                                           GlobalPrompt{"Blank", "  \n ", "Global: No prompt set"},
                                           GlobalPrompt{"Set", "Answer briefly.", "Global: \"Answer briefly.\""}),
                         [](const ::testing::TestParamInfo<GlobalPrompt> &info) {
                             // Becomes the test's suffix, as in "/Blank", so names must be unique
                             // and hold only letters, digits or underscores.
                             return std::string(info.param.name);
                         });

} // namespace
