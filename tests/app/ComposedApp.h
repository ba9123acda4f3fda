#pragma once

// The app as `parvel` composes it (AppBootstrap attached to the window's engine,
// started, then `Main` loaded), in a real or offscreen window, on a temporary
// HOME, talking to an OpenAI-compatible server this fixture starts on
// 127.0.0.1 (connected as a "JAN AI" server through the welcome sheet's view
// model). Tests drive it through its QML items and check what the server
// received, what the window shows and what chat_app.db holds.
#include "desktop/AppBootstrap.h"
#include "desktop/AppInitializer.h"
#include "desktop/DesktopShellModel.h"
#include "desktop/ProviderGuidance.h"
#include "l10n/AppLocalizations.h"
#include "models/ChatConversation.h"
#include "models/ChatMessage.h"
#include "providers/ThemeProvider.h"
#include "providers/chat/ChatProvider.h"
#include "providers/settings/SettingsProvider.h"
#include "remote/RemoteAccessService.h"
#include "screens/chat/ChatScreenModel.h"
#include "screens/home/HomeScreenModel.h"
#include "screens/welcome/ProviderConnectModel.h"
#include "screens/welcome/WelcomeWizardModel.h"
#include "services/storage/AppPaths.h"
#include "services/storage/DatabaseService.h"
#include "services/storage/Preferences.h"
#include "support/FakeHttpServer.h"
#include "support/QuickItems.h"
#include "support/SettingsProviderTestPeer.h"
#include "support/SettledWindow.h"
#include "support/TestPaths.h"
#include "support/TestUtil.h"
#include "support/WindowInput.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPointer>
#include <QQmlAbstractUrlInterceptor>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlNetworkAccessManagerFactory>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>

namespace ComposedAppSupport
{

// The window's network goes to this machine only: site icons of web sources
// (fetched from the web in real use) are turned to a closed local port.
class LoopbackOnlyAccessManager : public QNetworkAccessManager
{
public:
    using QNetworkAccessManager::QNetworkAccessManager;

protected:
    QNetworkReply *createRequest(Operation op, const QNetworkRequest &request, QIODevice *data) override
    {
        const QString host = request.url().host();
        if (request.url().scheme().startsWith(QLatin1String("http")) && host != QLatin1String("127.0.0.1") &&
            host != QLatin1String("localhost")) {
            QNetworkRequest refused(request);
            refused.setUrl(QUrl(QStringLiteral("http://127.0.0.1:%1/refused").arg(TestUtil::closedPort())));
            return QNetworkAccessManager::createRequest(op, refused, data);
        }
        return QNetworkAccessManager::createRequest(op, request, data);
    }
};

class LoopbackOnlyFactory : public QQmlNetworkAccessManagerFactory
{
public:
    QNetworkAccessManager *create(QObject *parent) override { return new LoopbackOnlyAccessManager(parent); }
};

// The first item under `item` (itself included) for which `match` holds.
inline QQuickItem *findItem(QQuickItem *item, const std::function<bool(QQuickItem *)> &match)
{
    if (!item) return nullptr;
    if (match(item)) return item;
    const QList<QQuickItem *> children = item->childItems();
    for (QQuickItem *child : children)
        if (QQuickItem *found = findItem(child, match)) return found;
    return nullptr;
}

// Every visible item under `item` with this object name.
inline void collectShown(QQuickItem *item, const QString &name, QList<QQuickItem *> &out)
{
    if (!item || !item->isVisible()) return;
    if (item->objectName() == name) out.append(item);
    const QList<QQuickItem *> children = item->childItems();
    for (QQuickItem *child : children)
        collectShown(child, name, out);
}

// An SSE chunk of the chat-completions protocol.
inline QByteArray sseDelta(const nlohmann::ordered_json &delta)
{
    const nlohmann::ordered_json chunk{{"choices", {{{"index", 0}, {"delta", delta}}}}};
    return "data: " + QByteArray::fromStdString(chunk.dump()) + "\n\n";
}

inline QByteArray sseUsage(int prompt, int completion)
{
    const nlohmann::ordered_json chunk{
        {"choices", {{{"index", 0}, {"delta", nlohmann::ordered_json::object()}, {"finish_reason", "stop"}}}},
        {"usage",
         {{"prompt_tokens", prompt}, {"completion_tokens", completion}, {"total_tokens", prompt + completion}}}};
    return "data: " + QByteArray::fromStdString(chunk.dump()) + "\n\n";
}

// A streamed reply: the pieces `gapMs` apart, then usage and the end mark.
inline FakeHttpServer::Response streamedReply(const QList<QByteArray> &contentPieces, int gapMs = 5,
                                              int promptTokens = 5, int completionTokens = 12)
{
    FakeHttpServer::Response response;
    response.header("Content-Type", "text/event-stream");
    for (const QByteArray &piece : contentPieces)
        response.pieces.append({sseDelta({{"content", piece.toStdString()}}), gapMs});
    response.pieces.append({sseUsage(promptTokens, completionTokens), gapMs});
    response.pieces.append({"data: [DONE]\n\n", gapMs});
    return response;
}

// A reply of `lines` numbered lines, one every `gapMs`.
inline FakeHttpServer::Response linesReply(int lines, int gapMs)
{
    QList<QByteArray> pieces;
    for (int i = 0; i < lines; ++i)
        pieces.append(QByteArray("Line ") + QByteArray::number(i) + " of the reply.\n\n");
    return streamedReply(pieces, gapMs);
}

// A small PNG of one colour as a data URL.
inline QString pngDataUrl(QColor colour, QSize size = {64, 48})
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(bytes.toBase64());
}

} // namespace ComposedAppSupport

class ComposedApp : public ::testing::Test
{
protected:
    static constexpr const char *kModel = "test-model";

    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        // Everything the app writes lands in the temporary HOME.
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toUtf8());
        qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toUtf8());
        qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toUtf8());
        DatabaseService::closeForTesting();
        AppPaths::setRootForTesting(home.filePath(QStringLiteral("app")));
        ASSERT_TRUE(server.listen());
        const QByteArray models = R"({"object":"list","data":[{"id":"test-model","object":"model"}]})";
        server.route("GET", QStringLiteral("/v1/models"), FakeHttpServer::Response::json(models));
        server.route("GET", QStringLiteral("/models"), FakeHttpServer::Response::json(models));
        server.route("POST", QStringLiteral("/v1/chat/completions"),
                     ComposedAppSupport::streamedReply({"Hello", " there."}));
        // A user past the welcome wizard; the LM Studio address (the settings'
        // default back-end) is a local port where nothing listens.
        const nlohmann::ordered_json settings{
            {"hasCompletedOnboarding", true},
            {"fullWidthAssistantNudgeShown", true},
            {"serverUrl", QStringLiteral("http://127.0.0.1:%1").arg(TestUtil::closedPort()).toStdString()},
        };
        Preferences::instance().setString(QStringLiteral("app_settings"), QString::fromStdString(settings.dump()));
        Preferences::instance().setBool(QStringLiteral("first_chat_name_asked"), true);
    }

    void TearDown() override
    {
        if (root && root->chatProvider()) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return !root->chatProvider()->isSendingMessage(); }, 20000));
        }
        if (view) {
            // The screens go before the window, so the pictures' textures are
            // released while its scene graph still runs.
            delete view->rootObject();
            // A frame after the screens went: the scene graph drops their
            // nodes and textures then (on a busy machine a fixed pause may
            // pass without one, and the pictures' textures outlive the app).
            QSignalSpy swapped(view.get(), &QQuickWindow::frameSwapped);
            view->update();
            (void)QTest::qWaitFor([&] { return !swapped.isEmpty(); }, 5000);
            view->releaseResources();
            QTest::qWait(50);
        }
        view.reset();
        // The scene graph hands its textures to deleteLater: let that run.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTest::qWait(50);
        if (root) root->shutDown();
        root.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        DatabaseService::closeForTesting();
    }

    // The language the stored settings choose, as a user who chose it before
    // this start left them; call before startApp().
    static void storeLocale(const char *locale)
    {
        auto stored = nlohmann::ordered_json::parse(
            Preferences::instance().getString(QStringLiteral("app_settings")).value_or(QString()).toStdString());
        stored["locale"] = locale;
        Preferences::instance().setString(QStringLiteral("app_settings"), QString::fromStdString(stored.dump()));
    }

    // Starts the app as `parvel` does and waits until its shell is shown.
    void startApp(QSize size = {1280, 820})
    {
        launchApp(size);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(QTest::qWaitFor([&] { return homeModel() != nullptr; }, 30000));
        // A profile without a working back-end gets the "get ready" dialog once
        // the start has looked at the model store (on a busy machine that can
        // take a while): the user puts it away.
        dismissGetReady(30000);
    }

    // A first start: the app opens its welcome wizard (the LM Studio address is
    // a local port where nothing listens); the wizard's model once it shows.
    WelcomeWizardModel *startWizard(QSize size = {1178, 774})
    {
        const nlohmann::ordered_json firstRun{
            {"hasCompletedOnboarding", false},
            {"serverUrl", QStringLiteral("http://127.0.0.1:%1").arg(TestUtil::closedPort()).toStdString()},
        };
        Preferences::instance().setString(QStringLiteral("app_settings"), QString::fromStdString(firstRun.dump()));
        launchApp(size);
        if (HasFatalFailure()) return nullptr;
        WelcomeWizardModel *wizard = nullptr;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return (wizard = rootItem()->findChild<WelcomeWizardModel *>()) && shown("wizardContinue"); },
            30000));
        return wizard;
    }

    // Starts the app as `parvel` does and waits until the splash is over. The
    // splash plays for three seconds; a test ends it as soon as the start has
    // settled (the settings read, the first model list in, the main screens
    // loaded), which is where the splash's own end finds a start on a quiet
    // machine. A start that has not settled keeps the splash to its own end.
    void launchApp(QSize size = {1280, 820})
    {
        showWindow(size);
        if (HasFatalFailure()) return;
        AppInitializer *initializer = root->initializer();
        ASSERT_NE(initializer, nullptr);
        QPointer<QObject> adaptive;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                if (!initializer->settingsLoaded()) return false;
                if (!initializer->showSplash()) return true;
                if (!SettingsProviderTestPeer::modelListSettled(*settings())) return false;
                if (!adaptive) adaptive = view->rootObject()->findChild<QObject *>(QStringLiteral("adaptiveRoot"));
                return adaptive && adaptive->property("status").toInt() == 1 /* Loader.Ready */;
            },
            60000));
        if (initializer->showSplash()) initializer->onSplashFinished();
    }

    // Starts the app as `parvel` does and returns once its window is shown (the splash may still be up).
    void showWindow(QSize size = {1280, 820})
    {
        view = std::make_unique<QQuickView>();
        view->engine()->addImportPath(TestPaths::qmlImportDir());
        view->engine()->setNetworkAccessManagerFactory(&networkFactory);
        if (urlInterceptor) view->engine()->addUrlInterceptor(urlInterceptor);
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        root = std::make_unique<AppBootstrap>(*view->engine());
        root->start();
        QQmlComponent component(view->engine());
        component.setData("import Parvel.App\nMain {}\n", QUrl(QStringLiteral("file:///parvel-test/App.qml")));
        QObject *object = component.create();
        ASSERT_NE(object, nullptr) << component.errorString().toStdString();
        view->setContent(component.url(), &component, object);
        view->resize(size);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }

    // Quits the app as its quit does (the screens, the window, then the root),
    // so the next startApp() is a new start over the same files.
    void quitApp()
    {
        delete view->rootObject();
        QTest::qWait(100);
        view.reset();
        root->shutDown();
        root.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        DatabaseService::closeForTesting();
    }

    // Closes the "get ready" dialog once it shows (waiting up to `waitMs`). The
    // empty chat beside the list may have opened its model sheet over it:
    // Escape closes the top one each time.
    void dismissGetReady(int waitMs = 0)
    {
        QQuickItem *later = nullptr;
        // Its "Later" in the app's language.
        const QString laterText = AppLocalizations::instance().text(QStringLiteral("connectionPopupDismiss"));
        // The dialog comes only when the start's guidance asks for it: once it
        // has decided against (or left it to the network banner), there is
        // nothing to wait for.
        QPointer<ProviderGuidance> guidance;
        (void)QTest::qWaitFor(
            [&] {
                later = QuickItems::findShownWith(view->contentItem(), "text", laterText);
                if (later) return true;
                if (!guidance)
                    for (QObject *object : QuickItems::allObjects(view->contentItem()))
                        if ((guidance = qobject_cast<ProviderGuidance *>(object))) break;
                return guidance && guidance->decided() && !guidance->dialogRequested();
            },
            waitMs);
        for (int tries = 0; later && tries < 6; ++tries) {
            QTest::qWait(400);
            QTest::keyClick(view.get(), Qt::Key_Escape);
            (void)QTest::qWaitFor(
                [&] {
                    later = QuickItems::findShownWith(view->contentItem(), "text", laterText);
                    return later == nullptr;
                },
                400);
        }
        EXPECT_EQ(later, nullptr) << "the get-ready dialog stays open";
    }

    // The banner the chat shows, for failure messages.
    std::string bannerText() const
    {
        const QVariantMap banner = screenModel() ? screenModel()->banner() : QVariantMap();
        QStringList parts;
        for (auto it = banner.cbegin(); it != banner.cend(); ++it)
            parts.append(it.key() + QLatin1Char('=') + it.value().toString());
        return parts.join(QStringLiteral("; ")).toStdString() +
               " | chat error: " + chat()->error().value_or(QString()).toStdString() +
               " | connection error: " + settings()->connectionError().value_or(QString()).toStdString();
    }

    QQuickItem *rootItem() const { return view ? view->rootObject() : nullptr; }
    SettingsProvider *settings() const { return root->settingsProvider(); }
    ChatProvider *chat() const { return root->chatProvider(); }

    // Connects the test's server as the provider `kind` through the connect
    // sheet's view model, as a user does, at http://127.0.0.1 and its port.
    void connectServerAs(const QString &kind)
    {
        ProviderConnectModel sheet;
        sheet.setSettingsProvider(settings());
        sheet.beginFor(kind);
        sheet.setAddress(QStringLiteral("http://127.0.0.1"));
        sheet.setPort(QString::number(server.port()));
        ASSERT_TRUE(TestUtil::await(sheet.runConnect())) << sheet.statusText().toStdString();
        ASSERT_EQ(settings()->settings().activeProviderKind, kind);
    }

    // The model the chat uses, as the model sheet sets it (none: no model chosen).
    void chooseModel(const std::optional<QString> &model)
    {
        AppSettings s = settings()->settings();
        s.selectedModel = model;
        TestUtil::await(settings()->updateSettings(s));
    }

    // The settings navigation's entry titled `title`, in the settings page `hub`.
    static QQuickItem *navEntry(QQuickItem *hub, const QString &title)
    {
        QQuickItem *nav = QuickItems::findShown(hub, "settingsNav");
        return nav ? QuickItems::findShownWith(nav, "text", title) : nullptr;
    }

    // In the shown settings page `hub`: the page `entry`, opening its `group` first when it is folded.
    bool openSettingsEntryIn(QQuickItem *hub, const char *group, const char *entry)
    {
        dismissGetReady(2000);
        closeModelSheet();
        QQuickItem *row = nullptr;
        if (!navEntry(hub, QString::fromUtf8(entry))) {
            if (!QTest::qWaitFor([&] { return (row = navEntry(hub, QString::fromUtf8(group))) != nullptr; }, 5000))
                return false;
            QuickItems::click(*view, row);
            QTest::qWait(700); // the group opens
        }
        if (!QTest::qWaitFor([&] { return (row = navEntry(hub, QString::fromUtf8(entry))) != nullptr; }, 5000))
            return false;
        QTest::qWait(200);
        QuickItems::click(*view, row);
        return true;
    }

    // Opens the settings page `entry` under `group` by clicks on the rail and the navigation.
    bool openSettingsPage(const char *group, const char *entry)
    {
        QQuickItem *rail = nullptr;
        if (!QTest::qWaitFor([&] { return (rail = shown("railSettings")) != nullptr; }, 10000)) return false;
        WindowInput::click(*view, rail);
        QQuickItem *hub = nullptr;
        if (!QTest::qWaitFor([&] { return (hub = shown("shellSettings")) != nullptr; }, 10000)) return false;
        return openSettingsEntryIn(hub, group, entry);
    }

    // The toast the window shows now, once it says `words`.
    bool toastSays(const QString &words) const
    {
        return QTest::qWaitFor(
            [&] {
                QQuickItem *text = shown("glassToastText");
                return text && text->property("text").toString().contains(words);
            },
            20000);
    }

    // Clicks "Regenerate" under the last reply: its action, or the entry of the reply's menu.
    void clickRegenerate()
    {
        QQuickItem *regenerate = nullptr;
        QQuickItem *menu = nullptr;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return (regenerate = shown("action_regenerate")) != nullptr || (menu = shown("replyMenu")) != nullptr;
            },
            10000))
            << "neither the action nor the reply's menu shows";
        // The reply's row may still move or be built anew as the reply ends:
        // each click waits until its target stands still.
        if (!regenerate) {
            tapWhenStill([&] { return shown("replyMenu"); });
            tapWhenStill([&] { return QuickItems::findShownWith(view->contentItem(), "text", "Regenerate"); });
            return;
        }
        tapWhenStill([&] { return shown("action_regenerate"); });
    }

    // From the settings navigation `nav`: Appearance, then its theme row (the Themes page opens).
    void openThemesFrom(QQuickItem *nav)
    {
        ASSERT_NE(nav, nullptr);
        QQuickItem *row = nullptr;
        const QString title = AppLocalizations::instance().text(QStringLiteral("appearance"));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return (row = QuickItems::findShownWith(nav, "text", title)) != nullptr; }, 10000));
        QuickItems::click(*view, row);
        QQuickItem *themeRow = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (themeRow = shown("themeRow")) != nullptr; }, 10000));
        QuickItems::click(*view, themeRow);
    }

    // Turns remote access on with a home host's pairing link, as scanning its code does.
    void pairOverRemoteAccess(const QString &link)
    {
        const auto pairing = RemoteAccessService::parseQrCode(link);
        ASSERT_TRUE(pairing) << link.toStdString();
        TestUtil::await(settings()->remoteHost().activateRemoteAccess(*pairing));
        ASSERT_TRUE(settings()->settings().isRemoteActive);
    }

    // Connects the test's server as "JAN AI" through the welcome sheet's view
    // model, as a user does; with `pickModel` its model is chosen too. A model
    // sheet the chat opened meanwhile is closed unless `keepModelSheet`.
    void connectJan(bool pickModel, bool keepModelSheet = false)
    {
        connectServerAs(QStringLiteral("jan"));
        if (HasFatalFailure()) return;
        chooseModel(pickModel ? std::optional<QString>(QString::fromLatin1(kModel)) : std::nullopt);
        QTest::qWait(500);
        if (!keepModelSheet) closeModelSheet();
    }

    // The model sheet a chat opened while no model was chosen yet (while the
    // server was being connected), closed as Escape closes it.
    bool modelSheetOpen() const
    {
        for (QObject *sheet :
             rootItem()->window()->contentItem()->findChildren<QObject *>(QStringLiteral("selectModelSheet")))
            if (sheet->property("visible").toBool()) return true;
        if (QQuickItem *screen = chatScreen())
            for (QObject *sheet : screen->findChildren<QObject *>(QStringLiteral("selectModelSheet")))
                if (sheet->property("visible").toBool()) return true;
        return false;
    }
    void closeModelSheet()
    {
        for (int tries = 0; modelSheetOpen() && tries < 4; ++tries) {
            QTest::keyClick(view.get(), Qt::Key_Escape);
            QTest::qWait(400);
        }
    }

    HomeScreenModel *homeModel() const
    {
        QQuickItem *home = ComposedAppSupport::findItem(rootItem(), [](QQuickItem *item) {
            return item->isVisible() && qobject_cast<HomeScreenModel *>(item->property("viewModel").value<QObject *>());
        });
        return home ? qobject_cast<HomeScreenModel *>(home->property("viewModel").value<QObject *>()) : nullptr;
    }

    // The shell of a wide window, or null when the home screen is the root.
    DesktopShellModel *shellModel() const
    {
        QQuickItem *shell = ComposedAppSupport::findItem(rootItem(), [](QQuickItem *item) {
            return qobject_cast<DesktopShellModel *>(item->property("shellModel").value<QObject *>()) != nullptr;
        });
        return shell ? qobject_cast<DesktopShellModel *>(shell->property("shellModel").value<QObject *>()) : nullptr;
    }

    // The chat screen the window shows (the pane beside the list), or null.
    QQuickItem *chatScreen() const
    {
        return ComposedAppSupport::findItem(rootItem(), [](QQuickItem *item) {
            return item->objectName() == QLatin1String("chatScreen") && item->isVisible() && item->width() > 0;
        });
    }
    ChatScreenModel *screenModel() const
    {
        QQuickItem *screen = chatScreen();
        return screen ? qobject_cast<ChatScreenModel *>(screen->property("model").value<QObject *>()) : nullptr;
    }
    // Popups live in the window's overlay, beside the root item: search the whole window.
    QQuickItem *shown(const char *name) const { return QuickItems::findShown(view->contentItem(), name); }

    // Waits until an item whose `key` holds `value` is shown (under `under`, or anywhere in the window).
    QQuickItem *waitShownWith(const char *key, const QString &value, QQuickItem *under = nullptr, int ms = 15000)
    {
        QQuickItem *item = nullptr;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return (item = QuickItems::findShownWith(under ? under : view->contentItem(), key, value)) != nullptr;
            },
            ms))
            << key << " = " << value.toStdString() << " is not shown";
        return item;
    }

    // A click once the item stands still (a page lays itself out again after each choice).
    void tap(QQuickItem *item)
    {
        ASSERT_NE(item, nullptr);
        const QPointer<QQuickItem> watched(item);
        tapWhenStill([&] { return watched.data(); });
    }

    // A click on what `find` gives once it is the same item in the same place
    // twice in a row: a list may build a row's delegate anew while it settles,
    // and the item first found is then gone.
    void tapWhenStill(const std::function<QQuickItem *()> &find)
    {
        QPointer<QQuickItem> item;
        QPointF at(-1, -1);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                QQuickItem *now = find();
                if (!now) {
                    item = nullptr;
                    return false;
                }
                const QPointF place = now->mapToScene(QPointF(0, 0));
                const bool still = item == now && place == at;
                item = now;
                at = place;
                if (still) return true;
                QTest::qWait(150);
                return false;
            },
            5000))
            << "the item to click went away or kept moving";
        QuickItems::click(*view, item);
        QTest::qWait(200);
    }

    // Presses the floating "New Chat" button and waits for the chat it opens.
    void pressNewChat()
    {
        dismissGetReady();
        const QString before = chat()->currentConversationId();
        const bool hadMessages = !chat()->currentMessages().isEmpty();
        QQuickItem *button = QuickItems::findShownWith(rootItem(), "label", QStringLiteral("New Chat"));
        ASSERT_NE(button, nullptr);
        QuickItems::click(*view, button);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                const QString now = chat()->currentConversationId();
                return screenModel() && !now.isEmpty() && (!hadMessages || now != before);
            },
            15000));
    }

    // Opens a stored conversation from the list, as a click on its row does.
    void openStored(const QString &id)
    {
        dismissGetReady();
        homeModel()->openChat(id);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return screenModel() && screenModel()->bodyState() == ChatScreenModel::BodyState::Chat &&
                       chat()->currentConversationId() == id;
            },
            15000));
    }

    // Stores a conversation with these messages (oldest first) in chat_app.db.
    void store(const QString &id, const QString &title, const QList<ChatMessage> &messages)
    {
        ChatConversation conversation{.id = id, .title = title};
        for (const ChatMessage &m : messages)
            conversation.messageIds.append(m.id);
        TestUtil::await(db.insertConversationWithMessages(conversation, messages));
        TestUtil::await(chat()->loadConversations(true));
    }

    static ChatMessage message(const QString &id, const QString &role, const QString &content, int minute)
    {
        return ChatMessage{.id = id,
                           .content = content,
                           .role = role,
                           .timestamp = Timestamp::fromDateTime(QDateTime(QDate(2026, 3, 2), QTime(9, minute)))};
    }

    // Types into the composer (which must hold the keyboard focus) and presses send.
    void typeAndSend(const QString &text)
    {
        dismissGetReady();
        QQuickItem *field = shown("composerField");
        ASSERT_NE(field, nullptr);
        QuickItems::click(*view, field);
        typeKeys(text);
        QQuickItem *send = shown("composerSendButton");
        ASSERT_NE(send, nullptr);
        QuickItems::click(*view, send);
    }
    void typeKeys(const QString &text)
    {
        for (QChar c : text)
            QTest::keyClick(view.get(), c.toLatin1());
    }

    // What the server received as the newest chat request.
    nlohmann::ordered_json lastChatRequest() const
    {
        for (qsizetype i = server.requests().size() - 1; i >= 0; --i) {
            const FakeHttpServer::Request r = server.requests().at(i);
            if (r.path.endsWith(QLatin1String("/chat/completions")))
                return nlohmann::ordered_json::parse(r.body.toStdString(), nullptr, false);
        }
        return {};
    }

    QList<ChatMessage> storedMessages(const QString &conversationId)
    {
        return TestUtil::await(db.getMessagesForConversation(conversationId));
    }

    // Until what moved (a page, a sheet, a list) has come to rest, so a tap
    // lands where the user sees its target.
    void settle()
    {
        EXPECT_TRUE(SettledWindow::waitSettled(*view))
            << "still moving: " << SettledWindow::movingAnimations(*view).join(u'\n').toStdString();
    }

    // Saves what the window shows under build/screenshots/ and returns it.
    QImage screenshot(const QString &name)
    {
        QTest::qWait(400);
        const QImage picture = view->grabWindow();
        const QString dir = TestPaths::binaryDir() + QStringLiteral("/screenshots");
        QDir().mkpath(dir);
        EXPECT_TRUE(picture.save(dir + QLatin1Char('/') + name + QStringLiteral(".png")));
        return picture;
    }

    QTemporaryDir home;
    FakeHttpServer server;
    DatabaseService db;
    ComposedAppSupport::LoopbackOnlyFactory networkFactory;
    // Added to the engine before anything loads, when a test sets it.
    QQmlAbstractUrlInterceptor *urlInterceptor = nullptr;
    // Declared before the window: the App's state holders outlive the engine.
    std::unique_ptr<AppBootstrap> root;
    std::unique_ptr<QQuickView> view;
};
