// The app paired with a home host on this machine: a chat message travels
// from the composer through the host's direct LAN path and request proxy to
// the server the host shares, and the reply comes back to the screen and
// into chat_app.db.
#include "ComposedApp.h"

#include "remote/HomeLanPath.h"
#include "remote/RemoteAccessService.h"
#include "remote/RemoteTestSupport.h"
#include "screens/chat/ChatMessageRows.h"

using namespace ComposedAppSupport;

namespace
{

TEST_F(ComposedApp, APairedHomeHostAnswersTheChatOverItsDirectPath)
{
    setLoopbackLanAllowedForTesting(true);
    startApp();
    connectJan(true);

    // The host shares this machine's Jan server (the test's fake).
    LoopbackHomeHost host(home.filePath(QStringLiteral("host")));
    host.start({{QStringLiteral("jan"), int(server.port())}});
    ASSERT_TRUE(host.lan && host.lan->port());
    const auto pairing = RemoteAccessService::parseQrCode(
        host.pairingLink(host.fingerprint, QStringLiteral("parvelDesktop,lmStudio,jan")));
    ASSERT_TRUE(pairing);
    TestUtil::await(settings()->remoteHost().activateRemoteAccess(*pairing));
    EXPECT_TRUE(settings()->settings().isRemoteActive);
    EXPECT_EQ(settings()->settings().activeProviderKind, QStringLiteral("jan"));
    ASSERT_TRUE(QTest::qWaitFor([] { return HomeLanPath::instance().isActive(); }, 15000));

    pressNewChat();
    server.clearRequests();
    host.relay.clearRequests();
    screenModel()->sendComposed(QStringLiteral("Hello through the host"), {}, {});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return server.requestCount(QStringLiteral("/v1/chat/completions")) >= 1 && !chat()->isSendingMessage() &&
                   chat()->currentMessages().size() >= 2;
        },
        30000))
        << bannerText();

    // The host's proxy passed the turn on; the relay never saw it.
    const nlohmann::ordered_json body = lastChatRequest();
    ASSERT_TRUE(body.is_object());
    EXPECT_NE(body.dump().find("Hello through the host"), std::string::npos);
    EXPECT_EQ(host.relay.requestCount(QStringLiteral("/s/") + LoopbackHomeHost::kSession +
                                      QStringLiteral("/v1/chat/completions")),
              0);

    // The screen shows the reply, and chat_app.db holds both turns.
    ChatMessageRows *rows = screenModel()->rows();
    ASSERT_NE(rows, nullptr);
    // The rows follow the engine once per drawn frame, so give them a moment.
    const bool shownReply = QTest::qWaitFor(
        [&] {
            for (int i = 0; i < rows->rowCount(); ++i)
                if (rows->data(rows->index(i), ChatMessageRows::AnswerRole).toString() ==
                    QStringLiteral("Hello there."))
                    return true;
            return false;
        },
        5000);
    EXPECT_TRUE(shownReply);
    const QList<ChatMessage> stored = storedMessages(chat()->currentConversationId());
    ASSERT_GE(stored.size(), 2);
    EXPECT_EQ(stored.first().content, QStringLiteral("Hello through the host"));
    EXPECT_EQ(stored.at(1).content, QStringLiteral("Hello there."));

    // The chat finishes naming itself before the host goes.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !chat()->isSendingMessage() && chat()->backgroundJobs().idle(); }, 30000));
    TestUtil::await(settings()->remoteHost().deactivateRemoteAccess());
    HomeLanPath::instance().resetForTesting();
    host.stop();
    setLoopbackLanAllowedForTesting(false);
}

// A server kind the paired host shares and this machine has not set up: once
// the host's health check says it serves it, its models are listed through
// the host (with the app's own services, as it runs).
TEST_F(ComposedApp, APairedHostListsTheModelsOfAServerItShares)
{
    setLoopbackLanAllowedForTesting(true);
    startApp();
    LoopbackHomeHost host(home.filePath(QStringLiteral("host")));
    host.start({{QStringLiteral("jan"), int(server.port())}});
    pairOverRemoteAccess(host.pairingLink(host.fingerprint, QStringLiteral("parvelDesktop,lmStudio,jan")));
    if (HasFatalFailure()) return;
    // The app asks the host how it stands (as the remote access page and every
    // return to the foreground do).
    TestUtil::await(settings()->remoteHost().refreshRemoteHostStatus());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return settings()->remoteHost().isRemoteHostOnline() &&
                   settings()->remoteHost().isRemoteBackendReachable(ProviderKind::jan);
        },
        15000))
        << "the host's health check does not say it serves Jan: online "
        << settings()->remoteHost().isRemoteHostOnline() << ", shown "
        << settings()->remoteHost().visibleRemoteBackends().join(',').toStdString() << ", error "
        << settings()->remoteHost().remoteHostStatusError().value_or(QString()).toStdString();

    server.clearRequests();
    const QList<LMStudioModel> models = TestUtil::await(settings()->fetchModelsForBackend(QStringLiteral("jan")));
    QStringList ids;
    for (const LMStudioModel &m : models)
        ids.append(m.id);
    EXPECT_EQ(ids, QStringList{QString::fromLatin1(kModel)});
    EXPECT_GE(server.requestCount(QStringLiteral("/v1/models")) + server.requestCount(QStringLiteral("/models")), 1)
        << "the host did not ask the server it shares";

    // With pictures on, the settings list names the host that draws them, not
    // this machine's (unset) picture server.
    AppSettings s = settings()->settings();
    s.imageGenEnabled = true;
    s.imageGenProvider = QStringLiteral("comfyui");
    s.imageGenServerUrl.clear();
    TestUtil::await(settings()->updateSettings(s));
    dismissGetReady(3000);
    closeModelSheet();
    QQuickItem *rail = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (rail = shown("railSettings")) != nullptr; }, 10000));
    WindowInput::click(*view, rail);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown("shellSettings") != nullptr; }, 10000)) << "no settings page";
    QString subtitle;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            QQuickItem *row = shown("settingsRow_imageGeneration");
            subtitle = row ? row->property("subtitle").toString() : QString();
            return subtitle == QLatin1String("ComfyUI via Zudu");
        },
        20000))
        << "the Image Generation row reads: " << subtitle.toStdString();
    screenshot(QStringLiteral("app-settings-image-row-paired-host"));

    TestUtil::await(settings()->remoteHost().deactivateRemoteAccess());
    HomeLanPath::instance().resetForTesting();
    host.stop();
    setLoopbackLanAllowedForTesting(false);
}

} // namespace
