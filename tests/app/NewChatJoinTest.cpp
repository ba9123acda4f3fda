// "New Chat" on the home screen, pressed as a user presses it: with no working
// back-end it explains why in one dialog and nothing else opens; with a server
// but no model chosen it asks for the model first, every time, and opens the
// chat only once one is picked.
#include "ComposedApp.h"

#include "support/QmlWarningCapture.h"
#include "support/WindowInput.h"

using namespace ComposedAppSupport;

namespace
{

class NewChat : public ComposedApp
{
protected:
    QQuickItem *newChatButton() const
    {
        return QuickItems::findShownWith(rootItem(), "label", QStringLiteral("New Chat"));
    }
    QQuickItem *getReadyTitle() const
    {
        return QuickItems::findShownWith(view->contentItem(), "text",
                                         AppLocalizations::instance().text(QStringLiteral("getStartedTitle")));
    }
    QQuickItem *modelRow() const { return QuickItems::findShown(view->contentItem(), "selectModelRow_test-model"); }
    // Every popup the window shows: dialogs and sheets alike.
    QStringList shownPopups() const
    {
        QStringList names;
        for (QObject *object : QuickItems::allObjects(view->contentItem())) {
            // Tool tips come and go with the pointer.
            if (!object->inherits("QQuickPopup") || object->inherits("QQuickToolTip") ||
                !object->property("visible").toBool())
                continue;
            const QString name = object->objectName();
            names.append(name.isEmpty() ? QString::fromLatin1(object->metaObject()->className()) : name);
        }
        return names;
    }
};

// A first start on this machine: nothing answers at LM Studio's address.
TEST_F(NewChat, WithoutAWorkingBackEndOnlyTheGetReadyDialogShowsAndLaterLeavesNothingOpen)
{
    QmlWarningCapture warnings;
    startApp({900, 700});
    // The start's own guidance has been put away; the chat beside the list waits.
    QTest::qWait(1500);
    closeModelSheet();
    ASSERT_TRUE(shownPopups().isEmpty()) << shownPopups().join(u' ').toStdString();
    const QString before = chat()->currentConversationId();

    QQuickItem *button = newChatButton();
    ASSERT_NE(button, nullptr);
    WindowInput::click(*view, button);
    ASSERT_TRUE(QTest::qWaitFor([&] { return getReadyTitle() != nullptr; }, 20000))
        << "no explanation; shown: " << shownPopups().join(u' ').toStdString();
    // A span in which nothing else may open behind or over it.
    QTest::qWait(1000);
    screenshot(QStringLiteral("app-new-chat-get-ready"));
    EXPECT_FALSE(modelSheetOpen()) << "the model sheet opened with the get-ready dialog";
    EXPECT_EQ(shownPopups().size(), 1) << shownPopups().join(u' ').toStdString();

    // "Later" closes it, and nothing is left open.
    QQuickItem *later = QuickItems::findShownWith(
        view->contentItem(), "text", AppLocalizations::instance().text(QStringLiteral("connectionPopupDismiss")));
    ASSERT_NE(later, nullptr);
    WindowInput::click(*view, later);
    ASSERT_TRUE(QTest::qWaitFor([&] { return getReadyTitle() == nullptr; }, 5000));
    QTest::qWait(800);
    EXPECT_TRUE(shownPopups().isEmpty()) << "left open: " << shownPopups().join(u' ').toStdString();
    EXPECT_EQ(chat()->currentConversationId(), before) << "a chat opened although nothing can answer";
    EXPECT_TRUE(QmlWarningCapture::lines().isEmpty()) << QmlWarningCapture::lines().join('\n').toStdString();
}

// A server is connected but no model chosen: each press asks for the model,
// closing the sheet opens nothing, a pick opens the chat with that model.
TEST_F(NewChat, WithoutAChosenModelEveryPressAsksForItAndOnlyAPickOpensTheChat)
{
    QmlWarningCapture warnings;
    startApp();
    connectJan(false);
    ASSERT_TRUE(settings()->settings().selectedModel.value_or(QString()).isEmpty());
    // The user was reading an earlier chat.
    store(QStringLiteral("old"), QStringLiteral("Earlier"),
          {message(QStringLiteral("u0"), QStringLiteral("user"), QStringLiteral("Earlier question"), 1),
           message(QStringLiteral("a0"), QStringLiteral("assistant"), QStringLiteral("Earlier answer"), 2)});
    homeModel()->openChat(QStringLiteral("old"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return chat()->currentConversationId() == QLatin1String("old"); }, 10000));
    QTest::qWait(500);
    closeModelSheet();
    ASSERT_FALSE(modelSheetOpen());

    // Twice: the sheet shows the server's model; Escape closes it and the user stays where they were.
    for (int press = 1; press <= 2; ++press) {
        WindowInput::click(*view, newChatButton());
        ASSERT_TRUE(QTest::qWaitFor([&] { return modelRow() != nullptr; }, 15000))
            << "press " << press << ": no model sheet; shown: " << shownPopups().join(u' ').toStdString() << " | "
            << bannerText();
        if (press == 1) screenshot(QStringLiteral("app-new-chat-model-sheet"));
        WindowInput::key(*view, Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !modelSheetOpen(); }, 5000));
        QTest::qWait(500);
        EXPECT_EQ(chat()->currentConversationId(), QStringLiteral("old")) << "press " << press << " opened a chat";
        EXPECT_FALSE(homeModel()->creatingChat()) << "press " << press << " is still waiting";
        EXPECT_TRUE(settings()->settings().selectedModel.value_or(QString()).isEmpty());
    }

    // The third time the user picks the model: a new chat opens, ready to send.
    WindowInput::click(*view, newChatButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return modelRow() != nullptr; }, 15000));
    WindowInput::click(*view, modelRow());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return chat()->currentConversationId() != QLatin1String("old") && screenModel() &&
                   screenModel()->bodyState() == ChatScreenModel::BodyState::Chat;
        },
        15000));
    EXPECT_EQ(settings()->settings().selectedModel, QString::fromLatin1(kModel));
    EXPECT_FALSE(modelSheetOpen()) << "the new chat asks for the model again";
    const QString conversation = chat()->currentConversationId();
    typeAndSend(QStringLiteral("hi"));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return server.requestCount(QStringLiteral("/v1/chat/completions")) >= 1; }, 15000));
    EXPECT_EQ(lastChatRequest().value("model", std::string()), kModel);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !chat()->isSendingMessage(); }, 15000));
    EXPECT_EQ(chat()->currentConversationId(), conversation);
    EXPECT_EQ(storedMessages(conversation).size(), 2);
    EXPECT_TRUE(QmlWarningCapture::lines().isEmpty()) << QmlWarningCapture::lines().join('\n').toStdString();
}

// At 900 x 700 (a tablet-class window) the model sheet, from the chat beside
// the list and from "New Chat", is a dialog in the middle of the window, clear
// of its edges.
TEST_F(NewChat, At900By700TheModelSheetIsADialogInTheMiddleOfTheWindow)
{
    QmlWarningCapture warnings;
    startApp({900, 700});
    // The server is connected from the settings; back on the chats, the chat asks.
    DesktopShellModel *shell = shellModel();
    ASSERT_NE(shell, nullptr);
    shell->switchTab(DesktopShellModel::Settings);
    ASSERT_TRUE(QTest::qWaitFor([&] { return chatScreen() == nullptr && shown("shellSettings"); }, 30000));
    connectJan(false, true);
    shell->switchTab(DesktopShellModel::Chats);
    const auto sheetBox = [&]() -> QRectF {
        for (QObject *object : QuickItems::allObjects(view->contentItem())) {
            if (object->objectName() != QLatin1String("selectModelSheet") || !object->property("visible").toBool())
                continue;
            if (auto *popupItem = object->property("contentItem").value<QQuickItem *>())
                if (QQuickItem *frame = popupItem->parentItem()) return WindowInput::sceneRect(frame);
        }
        return {};
    };
    const auto inside = [&](const QRectF &box) {
        return box.width() >= 320 && box.left() >= 40 - 0.5 && box.top() >= 28 - 0.5 &&
               box.right() <= view->width() - 40 + 0.5 && box.bottom() <= view->height() - 28 + 0.5 &&
               std::abs(box.center().x() - view->width() / 2.0) <= 1 &&
               std::abs(box.center().y() - view->height() / 2.0) <= 1;
    };
    // The chat beside the list asks for its model by itself.
    ASSERT_TRUE(QTest::qWaitFor([&] { return modelRow() != nullptr; }, 20000)) << bannerText();
    screenshot(QStringLiteral("app-chat-model-sheet-900"));
    const QRectF fromChat = sheetBox();
    EXPECT_TRUE(inside(fromChat)) << "the chat's sheet at " << fromChat.left() << ".." << fromChat.right() << " x "
                                  << fromChat.top() << ".." << fromChat.bottom();
    WindowInput::key(*view, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !modelSheetOpen(); }, 5000));

    WindowInput::click(*view, newChatButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return modelRow() != nullptr; }, 15000));
    const QRectF fromHome = sheetBox();
    EXPECT_TRUE(inside(fromHome)) << "the home's sheet at " << fromHome.left() << ".." << fromHome.right() << " x "
                                  << fromHome.top() << ".." << fromHome.bottom();
    WindowInput::key(*view, Qt::Key_Escape);
    EXPECT_TRUE(QmlWarningCapture::lines().isEmpty()) << QmlWarningCapture::lines().join('\n').toStdString();
}

} // namespace
