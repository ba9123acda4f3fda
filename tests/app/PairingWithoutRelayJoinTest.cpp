// Pairing with a home host that has no relay, as two people at two computers
// would: the host is the `parvel` program in a home of its own on this X
// server, sharing with its LAN server on 127.0.0.1 (its self-signed
// certificate) and no relay. A person opens its "Connect with phone" page and
// copies the pairing link; in this app (the composed app, another home) they
// paste it into Remote Access, connect, and chat: the message goes through the
// host's proxy to the server it shares, the reply comes back to the screen and
// into chat_app.db.
#include "ComposedApp.h"

#include "remote/HomeLanPath.h"
#include "remote/RemoteConnectionInfo.h"
#include "screens/chat/ChatMessageRows.h"
#include "support/HostProcess.h"
#include "support/LlamaServerPeer.h"
#include "support/ShownHostScreen.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonObject>
#include <QStandardPaths>

using namespace ComposedAppSupport;

namespace
{

bool pairingHasXServer()
{
    return qEnvironmentVariableIsSet("PARVEL_TEST_OWN_X_SERVER") &&
           QGuiApplication::platformName() == QLatin1String("xcb");
}

} // namespace

TEST_F(ComposedApp, PairsWithAHostWithoutARelayThroughItsLinkAndChatsThroughIt)
{
    if (!pairingHasXServer()) GTEST_SKIP() << "runs on an X server of its own (ctest PairingWithoutRelayOnXServer)";
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) FAIL() << "xdotool is not installed";
    setLoopbackLanAllowedForTesting(true);
    HomeLanPath::instance().resetForTesting();

    // The host shares LM Studio and Jan, both served by this test's server.
    server.route("GET", QStringLiteral("/api/v1/models"),
                 FakeHttpServer::Response::json(R"({"models":[{"key":"test-model","type":"llm"}]})"));
    HostProcess host(TestPaths::hostExecutable());
    ASSERT_TRUE(host.isValid());
    host.environment().remove(QStringLiteral("QT_QPA_PLATFORM"));
    host.environment().insert(QStringLiteral("PARVEL_REPORT_SHOWN"), QStringLiteral("1"));
    const int lanPort = LlamaServerPeer::freeLoopbackPort();
    host.environment().insert(QStringLiteral("PARVEL_TEST_LAN_PORT"), QString::number(lanPort));
    host.environment().insert(QStringLiteral("PARVEL_TEST_BACKEND_PORTS"),
                              QStringLiteral("lmStudio=%1,jan=%1").arg(server.port()));
    host.environment().remove(QStringLiteral("PARVEL_RELAY_URL"));
    ASSERT_TRUE(host.addSettings({{QStringLiteral("hasCompletedOnboarding"), true}}));
    ASSERT_TRUE(host.shareOnly());
    ASSERT_TRUE(host.addPreferences(
        {{QStringLiteral("desktop_host_adv_lmstudio"), true}, {QStringLiteral("desktop_host_adv_jan"), true}}));
    ASSERT_TRUE(host.start());
    ShownScreen screen(host);
    XdoPointer pointer(host.processId());
    ASSERT_TRUE(screen.waitFor(QStringLiteral("shown item: railSettings"), 120000)) << host.errorSoFar().toStdString();
    ASSERT_TRUE(pointer.findWindow());

    // Settings, Connect with phone: the link under the QR code goes to the clipboard.
    const QString linkStart = QStringLiteral("shown text: https://127.0.0.1:%1/s/").arg(lanPort);
    std::optional<std::pair<QString, QRect>> link;
    for (int tries = 0; tries < 6 && !link; ++tries) {
        // A "get ready" question may stand over the window first.
        if (const std::optional<QRect> later = screen.find(QStringLiteral("shown text: Later"))) pointer.click(*later);
        if (const std::optional<QRect> settingsTab = screen.find(QStringLiteral("shown item: railSettings")))
            pointer.click(*settingsTab);
        if (const std::optional<QRect> row =
                screen.waitFor(QStringLiteral("shown item: settingsRow_desktopHost"), 10000))
            pointer.click(*row);
        (void)QTest::qWaitFor(
            [&] {
                link = screen.findStarting(linkStart);
                return link.has_value();
            },
            20000);
    }
    ASSERT_TRUE(link) << host.outputSoFar().right(6000).toStdString();
    ASSERT_TRUE(pointer.click(link->second));
    QString copied;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            copied = QGuiApplication::clipboard()->text();
            return copied.startsWith(QStringLiteral("https://127.0.0.1:%1/s/").arg(lanPort));
        },
        20000))
        << copied.toStdString();
    EXPECT_TRUE(copied.contains(QStringLiteral("&lfp="))) << "the link carries the certificate's fingerprint";

    // This app, on Jan at the test's server, pastes it into Remote Access.
    // On a real X server (no window manager) the window takes the keyboard
    // once it is active.
    launchApp();
    view->requestActivate();
    EXPECT_TRUE(QTest::qWaitForWindowActive(view.get()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return homeModel() != nullptr; }, 30000));
    dismissGetReady(30000);
    connectJan(true);
    QQuickItem *settingsTab = shown("railSettings");
    ASSERT_NE(settingsTab, nullptr);
    QuickItems::click(*view, settingsTab);
    QQuickItem *remoteRow = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (remoteRow = shown("settingsRow_remoteAccess")) != nullptr; }, 15000));
    QuickItems::click(*view, remoteRow);
    QQuickItem *toggle = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (toggle = shown("remoteManualToggle")) != nullptr; }, 15000));
    QuickItems::click(*view, toggle);
    QQuickItem *field = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (field = shown("remoteLinkField")) != nullptr; }, 15000));
    QuickItems::click(*view, field);
    QTest::keyClick(view.get(), Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->property("text").toString() == copied; }, 10000))
        << field->property("text").toString().toStdString();
    QQuickItem *connectButton = shown("remoteConnectWithUrl");
    ASSERT_NE(connectButton, nullptr);
    QuickItems::click(*view, connectButton);

    // The pairing checks the host's certificate against the link's pin from
    // the first request on, and is stored.
    ASSERT_TRUE(QTest::qWaitFor([&] { return settings()->settings().isRemoteActive; }, 60000))
        << "error: " << (shown("remoteError") ? shown("remoteError")->property("text").toString().toStdString() : "")
        << "\n"
        << host.errorSoFar().right(4000).toStdString();
    EXPECT_EQ(settings()->settings().remoteServerUrl.value_or(QString()), copied.section(QLatin1Char('#'), 0, 0));
    EXPECT_EQ(settings()->settings().activeProviderKind, QStringLiteral("jan"));
    EXPECT_TRUE(settings()->settings().remoteLanFingerprint.has_value());
    EXPECT_FALSE(host.errorSoFar().contains(QStringLiteral("handshake failed")));

    // A chat goes through the host to the server it shares and back; its
    // model is picked from the list the host gives (the host's Jan).
    QuickItems::click(*view, shown("railChats"));
    // The tab fades in.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return QuickItems::findShownWith(rootItem(), "label", QStringLiteral("New Chat")) != nullptr; }, 10000));
    pressNewChat();
    QQuickItem *modelRow = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            if (screenModel()->bodyState() == ChatScreenModel::BodyState::Chat) return true;
            if (QQuickItem *pick =
                    QuickItems::findShownWith(view->contentItem(), "text", QStringLiteral("Select model")))
                QuickItems::click(*view, pick);
            modelRow = QuickItems::findShown(view->contentItem(), "selectModelRow_test-model");
            return modelRow != nullptr;
        },
        30000))
        << bannerText();
    if (modelRow) QuickItems::click(*view, modelRow);
    ASSERT_TRUE(QTest::qWaitFor([&] { return screenModel()->bodyState() == ChatScreenModel::BodyState::Chat; }, 10000));
    server.clearRequests();
    typeAndSend(QStringLiteral("Hello through the host"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return server.requestCount(QStringLiteral("/v1/chat/completions")) >= 1 && !chat()->isSendingMessage() &&
                   chat()->currentMessages().size() >= 2;
        },
        60000))
        << bannerText();
    const nlohmann::ordered_json body = lastChatRequest();
    ASSERT_TRUE(body.is_object());
    EXPECT_NE(body.dump().find("Hello through the host"), std::string::npos);
    // The host's proxy passed it on: our server saw the host's upstream
    // request, not ours (no session token on it).
    for (const FakeHttpServer::Request &r : server.requests())
        EXPECT_FALSE(r.hasHeader("x-parvel-token")) << r.path.toStdString();
    ChatMessageRows *rows = screenModel()->rows();
    ASSERT_NE(rows, nullptr);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            for (int i = 0; i < rows->rowCount(); ++i)
                if (rows->data(rows->index(i), ChatMessageRows::AnswerRole).toString() ==
                    QStringLiteral("Hello there."))
                    return true;
            return false;
        },
        10000));
    const QList<ChatMessage> stored = storedMessages(chat()->currentConversationId());
    ASSERT_GE(stored.size(), 2);
    EXPECT_EQ(stored.first().content, QStringLiteral("Hello through the host"));
    EXPECT_EQ(stored.at(1).content, QStringLiteral("Hello there."));

    QTest::qWait(500);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !chat()->isSendingMessage(); }, 15000));
    TestUtil::await(settings()->remoteHost().deactivateRemoteAccess());
    HomeLanPath::instance().resetForTesting();
    setLoopbackLanAllowedForTesting(false);
    EXPECT_TRUE(host.terminate(60000));
}
