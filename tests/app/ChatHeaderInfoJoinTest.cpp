// The chat header as a person meets it: the bar itself carries the avatar, the
// chat/voice switch and the menu; the chat's title, its persona and its model
// are in the panel a click on the avatar opens, and another click closes it.
#include "ComposedApp.h"

#include "l10n/AppLocalizations.h"
#include "models/LMStudioModel.h"
#include "services/storage/Preferences.h"
#include "support/WindowInput.h"

#include <nlohmann/json.hpp>

using namespace ComposedAppSupport;

namespace
{

// What the header's panel draws while it is shown (a popup over the chat), or null.
QQuickItem *shownInfoPanel(QQuickItem *root)
{
    for (QObject *object : QuickItems::allObjects(root))
        if (object->objectName() == QLatin1String("chatInfoPanel") && object->property("visible").toBool())
            return object->property("contentItem").value<QQuickItem *>();
    return nullptr;
}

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
        // Within the panel: the chat list beside it shows the title as well.
        return QuickItems::findShownWith(shownInfoPanel(view->contentItem()), "text",
                                         QStringLiteral("Packing for Lisbon"));
    };
    QTest::qWait(300);
    EXPECT_EQ(panelTitle(), nullptr) << "the title shows before the panel is opened";

    WindowInput::click(*view, ring);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panelTitle() != nullptr; }, 5000)) << "the panel shows no title";
    const QString model = LMStudioModel::friendlyLabel(QString::fromLatin1(kModel));
    EXPECT_NE(QuickItems::findShownWith(shownInfoPanel(view->contentItem()), "value", model), nullptr)
        << "the panel shows no model " << model.toStdString();
    EXPECT_NE(QuickItems::findShownWith(shownInfoPanel(view->contentItem()), "value", QStringLiteral("Default")),
              nullptr)
        << "the panel shows no persona";
    screenshot(QStringLiteral("app-chat-header-info"));

    WindowInput::click(*view, ring);
    EXPECT_TRUE(QTest::qWaitFor([&] { return panelTitle() == nullptr; }, 5000)) << "a second click left the panel open";
}

// A user who chose German: a chat still stored with the English default title
// "New Chat" reads "Neuer Chat" in the list and in the header's panel, the
// built-in persona reads "Standard", and the stored title stays as it was.
class GermanChatHeaderJoin : public ComposedApp
{
protected:
    void SetUp() override
    {
        ComposedApp::SetUp();
        if (HasFatalFailure()) return;
        storeLocale("de");
    }
    void TearDown() override
    {
        ComposedApp::TearDown();
        AppLocalizations::instance().setLanguage(QStringLiteral("en"));
    }
};

TEST_F(GermanChatHeaderJoin, AStoredDefaultTitleAndPersonaReadInGerman)
{
    startApp({1280, 820});
    ASSERT_EQ(AppLocalizations::instance().localeName(), QStringLiteral("de"));
    connectJan(true);
    store(QStringLiteral("fresh"), QStringLiteral("New Chat"),
          {message(QStringLiteral("u1"), QStringLiteral("user"), QStringLiteral("Hallo"), 1)});
    const QString german = QStringLiteral("Neuer Chat");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return QuickItems::findShownWith(rootItem(), "title", german) != nullptr; }, 5000))
        << "the list shows no German title";
    openStored(QStringLiteral("fresh"));
    QQuickItem *ring = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (ring = shown("headerAvatarRing")) != nullptr; }, 10000));
    QTest::qWait(300);
    WindowInput::click(*view, ring);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return QuickItems::findShownWith(shownInfoPanel(view->contentItem()), "text", german) != nullptr; },
        5000))
        << "the panel shows no German title";
    EXPECT_NE(QuickItems::findShownWith(shownInfoPanel(view->contentItem()), "value", QStringLiteral("Standard")),
              nullptr)
        << "the panel shows the persona's stored English name";
    for (const char *property : {"text", "title", "value"})
        EXPECT_EQ(QuickItems::findShownWith(rootItem(), property, QStringLiteral("New Chat")), nullptr) << property;
    screenshot(QStringLiteral("app-chat-header-info-de"));

    const std::optional<ChatConversation> stored = chat()->conversationById(QStringLiteral("fresh"));
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->title, QStringLiteral("New Chat")) << "the stored title changed";
}

// In English the panel shows the stored title as it is; a switch to Russian
// reaches the open panel and the list at once, without reopening the chat.
TEST_F(ChatHeaderInfoJoin, ALanguageSwitchReachesTheOpenPanelAndTheList)
{
    startApp({1280, 820});
    connectJan(true);
    store(QStringLiteral("fresh"), QStringLiteral("New Chat"),
          {message(QStringLiteral("u1"), QStringLiteral("user"), QStringLiteral("Hi"), 1)});
    openStored(QStringLiteral("fresh"));
    QQuickItem *ring = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (ring = shown("headerAvatarRing")) != nullptr; }, 10000));
    QTest::qWait(300);
    WindowInput::click(*view, ring);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return QuickItems::findShownWith(shownInfoPanel(view->contentItem()), "text", QStringLiteral("New Chat")) !=
                   nullptr;
        },
        5000));

    AppSettings s = settings()->settings();
    s.locale = QStringLiteral("ru");
    TestUtil::await(settings()->updateSettings(s));
    const QString russian = QStringLiteral("Новый чат");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return QuickItems::findShownWith(shownInfoPanel(view->contentItem()), "text", russian) != nullptr; },
        5000))
        << "the open panel keeps the English title";
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return QuickItems::findShownWith(rootItem(), "title", russian) != nullptr; }, 5000))
        << "the list keeps the English title";
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return QuickItems::findShownWith(shownInfoPanel(view->contentItem()), "value",
                                             QStringLiteral("По умолчанию")) != nullptr;
        },
        5000))
        << "the persona keeps its English name";
    AppLocalizations::instance().setLanguage(QStringLiteral("en"));
}

} // namespace
