#include "chatscreen/ChatScreenFixture.h"

#include "screens/chat/ChatToolSwitches.h"
#include "widgets/GlassToast.h"
#include "widgets/composer/ComposerModel.h"

#include <gtest/gtest.h>

#include <QTest>

#include <nlohmann/json.hpp>

#include <memory>

namespace
{

// The composer's Think chip as the chat screen wires it: a tap becomes a
// toolToggled signal, and ChatToolSwitches stores the chat's own choice.
class ReasoningSwitchTest : public ChatScreenFixture
{
protected:
    void SetUp() override
    {
        ChatScreenFixture::SetUp();
        if (HasFatalFailure()) return;
        AppSettings s = settings->settings();
        s.activeProviderKind = QStringLiteral("ollama");
        s.selectedModel = QStringLiteral("qwen3:8b"); // a thinking model by its name
        s.reasoning = QStringLiteral("on");
        TestUtil::await(settings->updateSettings(s));
        storeConversation(QStringLiteral("c1"),
                          {message(QStringLiteral("m1"), QStringLiteral("user"), QStringLiteral("hi"), 1)});
        TestUtil::await(chat.selectConversation(QStringLiteral("c1")));

        composer = std::make_unique<ComposerModel>();
        composer->setSettingsProvider(settings.get());
        composer->setChatProvider(&chat);
        switches.setProperty("chatProvider", QVariant::fromValue<QObject *>(&chat));
        switches.setProperty("settingsProvider", QVariant::fromValue<QObject *>(settings.get()));
        QObject::connect(composer.get(), &ComposerModel::toolToggled, &switches, &ChatToolSwitches::apply);
    }
    void TearDown() override
    {
        composer.reset();
        ChatScreenFixture::TearDown();
    }

    QVariantMap thinkChip() const
    {
        for (const QVariant &chip : composer->desktopChips())
            if (chip.toMap().value(QStringLiteral("id")) == QLatin1String("think")) return chip.toMap();
        return {};
    }
    nlohmann::ordered_json perChat() const { return chat.currentConversation()->settings.json(); }
    bool stored(const std::optional<bool> &value) const
    {
        const nlohmann::ordered_json json = perChat();
        if (!value) return !json.contains("reasoningEnabled");
        return json.contains("reasoningEnabled") && json["reasoningEnabled"] == *value;
    }

    std::unique_ptr<ComposerModel> composer;
    ChatToolSwitches switches;
};

TEST_F(ReasoningSwitchTest, ThinkChipStoresTheChatsChoiceOnlyWhileItDiffersFromTheGlobalDefault)
{
    ASSERT_FALSE(thinkChip().isEmpty()) << "a thinking model on a local server offers the switch";
    EXPECT_TRUE(thinkChip().value(QStringLiteral("active")).toBool());
    EXPECT_TRUE(thinkChip().value(QStringLiteral("enabled")).toBool());

    GlassToast::instance().setHasOverlay(true);
    // Off for this chat: stored per chat, the global setting stays on.
    composer->toggleTool(QStringLiteral("think"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return stored(false); }, 5000));
    EXPECT_EQ(settings->settings().reasoning, QStringLiteral("on"));
    EXPECT_EQ(GlassToast::instance().message(), QStringLiteral("Thinking off for this chat"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !thinkChip().value(QStringLiteral("active")).toBool(); }, 5000));

    // Back on: the same as the global default, so the chat keeps no key.
    composer->toggleTool(QStringLiteral("think"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return stored(std::nullopt); }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return thinkChip().value(QStringLiteral("active")).toBool(); }, 5000));
    EXPECT_EQ(GlassToast::instance().message(), QStringLiteral("Thinking on for this chat"));
    GlassToast::instance().dismiss();
    GlassToast::instance().setHasOverlay(false);
}

TEST_F(ReasoningSwitchTest, ChosenValueIsStoredNotFlippedAndGlobalOffIsOverriddenPerChat)
{
    // Two taps that both ask for "off" (the chips had not caught up) leave it off.
    TestUtil::await(switches.applyAsync(QStringLiteral("think"), false, QString()));
    TestUtil::await(switches.applyAsync(QStringLiteral("think"), false, QString()));
    EXPECT_TRUE(stored(false));

    // With thinking off globally, turning it on is the chat's own override.
    AppSettings s = settings->settings();
    s.reasoning = QStringLiteral("off");
    TestUtil::await(settings->updateSettings(s));
    TestUtil::await(switches.applyAsync(QStringLiteral("think"), true, QString()));
    EXPECT_TRUE(stored(true));
    TestUtil::await(switches.applyAsync(QStringLiteral("think"), false, QString()));
    EXPECT_TRUE(stored(std::nullopt));
    EXPECT_EQ(settings->settings().reasoning, QStringLiteral("off"));
}

} // namespace
