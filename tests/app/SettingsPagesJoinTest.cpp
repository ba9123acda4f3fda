// Settings pages of the composed desktop shell, driven by clicks as a user
// drives them: an MCP server at a closed port is said unreachable on the Tools
// page, a backup restored through the page ends with a message the window
// shows, the chat's colour swatches show the colours its bubbles draw, and
// the System Prompts page's buttons stand out from its surface.
#include "ComposedApp.h"

#include "screens/backup/CloudBackupScreenModel.h"
#include "services/cloud/CloudBackend.h"
#include "support/QmlWarningCapture.h"
#include "support/WindowInput.h"
#include "tools/McpServerStatus.h"
#include "widgets/GlassToast.h"

#include <QColor>
#include <QSignalSpy>

#include <cmath>

using namespace ComposedAppSupport;

namespace
{

class SettingsPagesApp : public ComposedApp
{
protected:
    void TearDown() override
    {
        McpServerStatus::instance().clear();
        ComposedApp::TearDown();
    }
    QQuickItem *shownText(const QString &text) const
    {
        return QuickItems::findShownWith(view->contentItem(), "text", text);
    }
    // Opens Settings and the page under `group` by clicks on the navigation.
    bool openSettingsEntry(const char *group, const char *entry)
    {
        shellModel()->switchTab(DesktopShellModel::Settings);
        QQuickItem *hub = nullptr;
        if (!QTest::qWaitFor([&] { return (hub = shown("shellSettings")) != nullptr; }, 10000)) return false;
        if (!openSettingsEntryIn(hub, group, entry)) return false;
        settle();
        return true;
    }
    CloudBackupScreenModel *backupModel() const
    {
        for (QObject *object : QuickItems::allObjects(view->contentItem()))
            if (auto *model = qobject_cast<CloudBackupScreenModel *>(object)) return model;
        return nullptr;
    }
    static double luma(const QColor &c) { return 0.2126 * c.redF() + 0.7152 * c.greenF() + 0.0722 * c.blueF(); }
};

TEST_F(SettingsPagesApp, AnMcpServerAtAClosedPortIsSaidUnreachableWhenAdded)
{
    startApp();
    ASSERT_TRUE(openSettingsEntry("Advanced Features", "Tool Calling"));
    QQuickItem *toolUse = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (toolUse = shown("toolUseSwitch")) != nullptr; }, 5000));
    if (!settings()->settings().enableToolUse) {
        QuickItems::click(*view, toolUse);
        ASSERT_TRUE(QTest::qWaitFor([&] { return settings()->settings().enableToolUse; }, 3000));
    }
    // The active server here is LM Studio: the sections need no note.
    EXPECT_EQ(shown("ephemeralRouteNote"), nullptr);

    QQuickItem *add = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (add = shown("addServerButton")) != nullptr; }, 3000));
    // Scrolled into view as a user scrolls the page.
    QQuickItem *list = shown("toolSettingsList");
    ASSERT_NE(list, nullptr);
    for (int i = 0; i < 20 && WindowInput::sceneRect(add).bottom() > view->height() - 10; ++i)
        WindowInput::wheel(*view, WindowInput::centreOf(list), -3);
    QuickItems::click(*view, add);
    QQuickItem *labelField = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (labelField = shown("serverLabelFieldInput")) != nullptr; }, 3000));
    settle();
    QuickItems::click(*view, labelField);
    typeKeys(QStringLiteral("docs"));
    QuickItems::click(*view, shown("serverUrlFieldInput"));
    typeKeys(QStringLiteral("http://127.0.0.1:%1/mcp").arg(TestUtil::closedPort()));
    QSignalSpy toasts(&GlassToast::instance(), &GlassToast::toastChanged);
    QuickItems::click(*view, shown("serverSaveButton"));

    // Stored, then checked: the row says it cannot be reached, and so does an error toast.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return settings()->settings().mcpServers.value_or(QList<McpServerConfig>{}).size() == 1; }, 3000));
    QQuickItem *status = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            status = shown("serverStatus_0");
            return status && status->property("text").toString().startsWith(u"Cannot be reached: ");
        },
        10000));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return GlassToast::instance().visible() && GlassToast::instance().isError(); }, 3000));
    EXPECT_TRUE(GlassToast::instance().message().startsWith(u"docs cannot be reached: "))
        << GlassToast::instance().message().toStdString();
    screenshot(QStringLiteral("app-tools-mcp-unreachable"));

    // With a server that does not use MCP servers active, the page says where they apply.
    AppSettings s = settings()->settings();
    s.activeProviderKind = QStringLiteral("jan");
    TestUtil::await(settings()->updateSettings(s));
    QQuickItem *note = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (note = shown("ephemeralRouteNote")) != nullptr; }, 3000));
    EXPECT_TRUE(note->property("text").toString().startsWith(u"JAN AI is active and does not use these servers"))
        << note->property("text").toString().toStdString();
    GlassToast::instance().dismiss();
}

TEST_F(SettingsPagesApp, ARestoreThroughThePageEndsWithAMessageInTheWindow)
{
    startApp();
    TestUtil::await(
        CloudBackend::instance().createAccountWithEmail(QStringLiteral("me@example.org"), QStringLiteral("secret12")));
    store(QStringLiteral("kept"), QStringLiteral("Kept chat"),
          {message(QStringLiteral("m1"), QStringLiteral("user"), QStringLiteral("Hello"), 1)});

    ASSERT_TRUE(openSettingsEntry("Data", "Cloud Backup"));
    CloudBackupScreenModel *backup = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (backup = backupModel()) && backup->listLoaded(); }, 10000));
    ASSERT_TRUE(backup->signedIn());

    // A backup to restore, made as the page makes it.
    backup->createBackup(QStringLiteral("four words here"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !backup->busy() && backup->backups()->size() == 1; }, 20000))
        << backup->errorText().toStdString();

    QList<QString> toasts;
    QObject::connect(&GlassToast::instance(), &GlassToast::toastChanged, view.get(), [&] {
        if (GlassToast::instance().visible()) toasts.append(GlassToast::instance().message());
    });

    QQuickItem *restore = shownText(QStringLiteral("Restore"));
    ASSERT_NE(restore, nullptr);
    QuickItems::click(*view, restore);
    QQuickItem *proceed = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (proceed = shownText(QStringLiteral("Continue"))) != nullptr; }, 3000));
    settle();
    QuickItems::click(*view, proceed);
    QQuickItem *field = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (field = shown("cloudBackupPassphrase")) != nullptr; }, 3000));
    settle();
    if (field->property("text").toString().isEmpty()) {
        QuickItems::click(*view, field);
        typeKeys(QStringLiteral("four words here"));
    }
    QQuickItem *decrypt = shownText(QStringLiteral("Decrypt && Restore"));
    if (!decrypt) decrypt = shownText(QStringLiteral("Decrypt & Restore"));
    ASSERT_NE(decrypt, nullptr);
    QuickItems::click(*view, decrypt);

    // The page says it worked where the user looks, long enough to be read.
    QQuickItem *bar = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            bar = shown("cloudBackupSuccess");
            return bar && bar->property("text").toString() == QStringLiteral("✅ Backup restored successfully!");
        },
        20000))
        << "toasts: " << QStringList(toasts).join(QStringLiteral(" | ")).toStdString()
        << " error: " << backup->errorText().toStdString();
    EXPECT_EQ(bar->property("text").toString(), QStringLiteral("✅ Backup restored successfully!"));
    // The bar's time on screen counts from here: no wait of unknown length.
    QTest::qWait(300);
    screenshot(QStringLiteral("app-backup-restored"));
    QTest::qWait(2500); // nothing-happens wait
    EXPECT_NE(shown("cloudBackupSuccess"), nullptr) << "gone within moments";
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown("cloudBackupSuccess") == nullptr; }, 4000)) << "stays for good";
    // The restored chat is listed again.
    EXPECT_TRUE(chat()->conversations().size() >= 1);
}

TEST_F(SettingsPagesApp, TheChatsColourSwatchesShowTheColoursItsBubblesDraw)
{
    startApp();
    connectJan(true);
    store(QStringLiteral("look"), QStringLiteral("Look"),
          {message(QStringLiteral("u1"), QStringLiteral("user"), QStringLiteral("Hello"), 1),
           message(QStringLiteral("a1"), QStringLiteral("assistant"), QStringLiteral("Hi there."), 2)});
    openStored(QStringLiteral("look"));
    QQuickItem *userBubble = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            userBubble = findItem(view->contentItem(), [](QQuickItem *i) {
                return i->isVisible() && i->property("isUser").toBool() && i->property("bubbleColor").isValid();
            });
            return userBubble != nullptr;
        },
        10000));
    const QColor drawn = userBubble->property("bubbleColor").value<QColor>();
    const QColor drawnText = userBubble->property("textColor").value<QColor>();

    QQuickItem *options = shown("chatOptionsButton");
    ASSERT_NE(options, nullptr);
    QuickItems::click(*view, options);
    QQuickItem *customize = nullptr;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return (customize = shownText(QStringLiteral("Appearance"))) != nullptr; }, 3000));
    settle();
    QuickItems::click(*view, customize);
    QQuickItem *swatch = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (swatch = shown("colourSwatch_userBubble")) != nullptr; }, 5000));
    EXPECT_EQ(swatch->property("color").value<QColor>(), drawn) << "the swatch shows another colour than the bubble";
    QQuickItem *textSwatch = shown("colourSwatch_userText");
    ASSERT_NE(textSwatch, nullptr);
    EXPECT_EQ(textSwatch->property("color").value<QColor>(), drawnText);
    screenshot(QStringLiteral("app-customize-swatches"));
    QTest::keyClick(view.get(), Qt::Key_Escape);
}

TEST_F(SettingsPagesApp, TheSystemPromptsPagesButtonsStandOutFromItsSurface)
{
    startApp();
    ASSERT_TRUE(openSettingsEntry("Models", "Personas and System Prompts"));
    for (const char *name : {"importCardsButtonEmbedded", "generatorButtonEmbedded"}) {
        SCOPED_TRACE(name);
        QQuickItem *button = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (button = shown(name)) != nullptr; }, 5000));
        const QColor icon = button->property("iconColor").value<QColor>();
        const QImage shot = view->grabWindow();
        const QRectF box = WindowInput::sceneRect(button);
        // The page's surface just left of the button.
        const QColor surface = QColor(shot.pixel(QPoint(int(box.left()) - 6, int(box.center().y()))));
        EXPECT_GT(std::abs(luma(icon) - luma(surface)), 0.4)
            << "icon " << icon.name().toStdString() << " on " << surface.name().toStdString();
    }
    screenshot(QStringLiteral("app-system-prompts-buttons"));
}

// The Account page opened from the navigation and the window then made
// narrow and wide again, as a user resizes it: the page and its sign-out
// dialog lay out without a binding loop.
TEST_F(SettingsPagesApp, TheAccountPageLaysOutWithoutABindingLoopAsTheWindowIsResized)
{
    QmlWarningCapture warnings;
    startApp({1280, 860});
    dismissGetReady(2000);
    closeModelSheet();
    QQuickItem *rail = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (rail = shown("railAccount")) != nullptr; }, 5000));
    WindowInput::click(*view, rail);
    // The page, with the cloud ready or without it.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return shownText(QStringLiteral("Chats stay on your device. Backups are encrypted with your "
                                            "passphrase.")) ||
                   shownText(QStringLiteral("Cloud services unavailable"));
        },
        10000))
        << "the Account page did not open";
    for (const QSize size : {QSize(900, 700), QSize(1280, 860)}) {
        view->resize(size);
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->contentItem()->width() == size.width(); }, 5000));
        settle(); // a few frames at the new size
    }
    EXPECT_TRUE(shownText(QStringLiteral("Chats stay on your device. Backups are encrypted with your passphrase.")) ||
                shownText(QStringLiteral("Cloud services unavailable")))
        << "the Account page went away";
    QStringList loops;
    for (const QString &line : QmlWarningCapture::lines())
        if (line.contains(QLatin1String("Binding loop"))) loops.append(line);
    EXPECT_TRUE(loops.isEmpty()) << loops.join(u'\n').toStdString();
    screenshot(QStringLiteral("app-account-page"));
}

} // namespace
