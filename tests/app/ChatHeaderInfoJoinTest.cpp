// The chat header as a person meets it: the bar itself carries the avatar, the
// chat/voice switch and the menu; the chat's title, its persona and its model
// are in the panel a click on the avatar opens, and another click closes it.
#include "ComposedApp.h"

#include "models/LMStudioModel.h"
#include "support/WindowInput.h"

using namespace ComposedAppSupport;

namespace
{

using ChatHeaderInfoJoin = ComposedApp;

TEST_F(ChatHeaderInfoJoin, TheAvatarOpensThePanelWithTheChatsTitlePersonaAndModel)
{
    startApp({1280, 820});
    connectJan(true);
    store(QStringLiteral("trip"), QStringLiteral("Packing for Lisbon"),
          {message(QStringLiteral("u1"), QStringLiteral("user"), QStringLiteral("What to pack?"), 1),
           message(QStringLiteral("a1"), QStringLiteral("assistant"), QStringLiteral("Layers."), 2)});
    openStored(QStringLiteral("trip"));
    QQuickItem *ring = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (ring = shown("headerAvatarRing")) != nullptr; }, 10000));
    const auto panelTitle = [&] {
        // Within the chat screen: the chat list beside it shows the title as well.
        return QuickItems::findShownWith(chatScreen(), "text", QStringLiteral("Packing for Lisbon"));
    };
    QTest::qWait(300);
    EXPECT_EQ(panelTitle(), nullptr) << "the title shows before the panel is opened";

    WindowInput::click(*view, ring);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panelTitle() != nullptr; }, 5000)) << "the panel shows no title";
    const QString model = LMStudioModel::friendlyLabel(QString::fromLatin1(kModel));
    EXPECT_NE(QuickItems::findShownWith(chatScreen(), "value", model), nullptr)
        << "the panel shows no model " << model.toStdString();
    EXPECT_NE(QuickItems::findShownWith(chatScreen(), "value", QStringLiteral("Default")), nullptr)
        << "the panel shows no persona";
    screenshot(QStringLiteral("app-chat-header-info"));

    WindowInput::click(*view, ring);
    EXPECT_TRUE(QTest::qWaitFor([&] { return panelTitle() == nullptr; }, 5000)) << "a second click left the panel open";
}

} // namespace
