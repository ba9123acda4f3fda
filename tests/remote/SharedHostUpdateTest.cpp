// The offer to move the other server along to the computer's new address.
#include "l10n/AppLocalizations.h"
#include "l10n/TransportFailureText.h"
#include "support/FakeHttpServer.h"
#include "support/FakeSettingsServices.h"
#include "support/SettingsProviderTestPeer.h"
#include "support/TestUtil.h"
#include "widgets/settings/SharedHostUpdateModel.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>

#include <qcoro/qcorotimer.h>

namespace
{

// Answers only after 1500 ms, well past the 200 ms limit the test sets, so the model has to give
// up first. The late result would count as a success, since std::nullopt means no error.
QCoro::Task<std::optional<QString>> silentImageServer(AppSettings)
{
    // The timer is a local of the coroutine, so it lives in the coroutine's frame and survives the
    // suspension at co_await.
    QTimer late;
    late.setSingleShot(true);
    late.start(1500);
    co_await late;
    co_return std::nullopt;
}

// Takes the settings by value because a coroutine keeps its parameters in its own frame. It
// answers without suspending, so no limit can run out.
QCoro::Task<std::optional<QString>> answeringImageServer(AppSettings settings)
{
    // A returned string is an error text. The success case therefore also shows that the settings
    // handed to the test already hold the new address, not the one being replaced.
    if (settings.imageGenServerUrl != QStringLiteral("http://192.168.1.9:7860")) co_return QStringLiteral("wrong URL");
    co_return std::nullopt;
}

class SharedHostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The tests compare titles and bodies word for word, so the language is fixed before a
        // text is built.
        AppLocalizations::instance().applyLocaleSetting(QStringLiteral("en"));
        provider = std::make_unique<SettingsProvider>(fake.make());
        provider->setSaveDelay(0);
        // Addresses go straight into the record through the test peer, so the starting state
        // doesn't depend on the provider's own setters.
        SettingsProviderTestPeer::record(*provider).serverUrl = QStringLiteral("http://192.168.1.5:1234");
        SettingsProviderTestPeer::record(*provider).imageGenServerUrl = QStringLiteral("http://192.168.1.5:7860");
        offer.setSettingsProvider(provider.get());
    }

    // The order of these members matters: they are destroyed in reverse, so the model goes before
    // the provider it was given as a raw pointer, and the provider before the fake it was made
    // from.
    FakeSettingsServices fake;
    std::unique_ptr<SettingsProvider> provider;
    SharedHostUpdateModel offer;
};

} // namespace

TEST_F(SharedHostTest, KeepCurrentChangesNothing)
{
    // The chat server moved: the image server on the old host is offered along.
    ASSERT_TRUE(offer.offer(QStringLiteral("LM Studio"), QStringLiteral("http://192.168.1.9:1234"),
                            QStringLiteral("imageGen"), QStringLiteral("ComfyUI"),
                            QStringLiteral("http://192.168.1.5:7860"), QStringLiteral("http://192.168.1.5:1234")));
    // offer() takes the moved server's name and new address, the peer's kind, name and address,
    // and last the moved server's old address. It returns true once the question is up.
    EXPECT_EQ(offer.state(), SharedHostUpdateModel::State::Question);
    EXPECT_EQ(offer.title(), QStringLiteral("Update image generation too?"));
    EXPECT_EQ(offer.body(), QStringLiteral("LM Studio and ComfyUI were both on 192.168.1.5. Update ComfyUI to "
                                           "http://192.168.1.9:7860?"));
    // A copy of the whole settings, so the comparison after skip() isn't limited to the two
    // addresses.
    const AppSettings before = provider->settings();
    offer.skip();
    EXPECT_EQ(offer.state(), SharedHostUpdateModel::State::Idle);
    EXPECT_EQ(provider->settings(), before);
}

TEST_F(SharedHostTest, NothingToOffer)
{
    // The peer sat elsewhere, or the move was not between LAN hosts.
    EXPECT_FALSE(offer.offer(QStringLiteral("LM Studio"), QStringLiteral("http://192.168.1.9:1234"),
                             QStringLiteral("imageGen"), QStringLiteral("ComfyUI"),
                             QStringLiteral("http://192.168.1.7:7860"), QStringLiteral("http://192.168.1.5:1234")));
    EXPECT_FALSE(offer.offer(QStringLiteral("LM Studio"), QStringLiteral("https://api.example.com"),
                             QStringLiteral("chat"), QStringLiteral("LM Studio"),
                             QStringLiteral("http://192.168.1.5:1234"), QStringLiteral("http://192.168.1.5:7860")));
    // An on-device image back-end is never offered.
    SettingsProviderTestPeer::record(*provider).imageGenProvider = QStringLiteral("onDevice");
    // The same arguments are accepted in KeepCurrentChangesNothing, so the provider kind set above
    // is what turns this offer down.
    EXPECT_FALSE(offer.offer(QStringLiteral("LM Studio"), QStringLiteral("http://192.168.1.9:1234"),
                             QStringLiteral("imageGen"), QStringLiteral("ComfyUI"),
                             QStringLiteral("http://192.168.1.5:7860"), QStringLiteral("http://192.168.1.5:1234")));
    // A refused offer must leave no question behind; three in a row still leave the model idle.
    EXPECT_EQ(offer.state(), SharedHostUpdateModel::State::Idle);
    // The chat peer's question names it.
    SettingsProviderTestPeer::record(*provider).imageGenProvider = QStringLiteral("comfyui");
    // The opposite direction: the image server moved and the chat server is the peer. The image
    // provider is set back first so that the kind refused above plays no part.
    ASSERT_TRUE(offer.offer(QStringLiteral("ComfyUI"), QStringLiteral("http://192.168.1.9:7860"),
                            QStringLiteral("chat"), QStringLiteral("LM Studio"),
                            QStringLiteral("http://192.168.1.5:1234"), QStringLiteral("http://192.168.1.5:7860")));
    EXPECT_EQ(offer.title(), QStringLiteral("Update LM Studio too?"));
}

TEST_F(SharedHostTest, MovesAndTestsTheImageServer)
{
    struct Case {
        SharedHostUpdateModel::ImageTest test;
        bool ok;
        QString body;
    };
    // The expected failure text says 10 seconds although the limit here is 200 ms: the wording is
    // fixed and doesn't follow the limit set for the test.
    const Case cases[] = {
        {answeringImageServer, true, QStringLiteral("Reached ComfyUI at http://192.168.1.9:7860.")},
        {silentImageServer, false,
         QStringLiteral("Updated ComfyUI to http://192.168.1.9:7860, but Parvel couldn't reach it. ") +
             TransportFailureText::shown(QStringLiteral("Timed out after 10 seconds"))},
    };
    for (const Case &c : cases) {
        offer.setImageTestForTesting(c.test, 200);
        SettingsProviderTestPeer::record(*provider).imageGenServerUrl = QStringLiteral("http://192.168.1.5:7860");
        ASSERT_TRUE(offer.offer(QStringLiteral("LM Studio"), QStringLiteral("http://192.168.1.9:1234"),
                                QStringLiteral("imageGen"), QStringLiteral("ComfyUI"),
                                QStringLiteral("http://192.168.1.5:7860"), QStringLiteral("http://192.168.1.5:1234")));
        // Confirming stores the new address and runs the connection test; the await returns once
        // the outcome is in, so the state can be read directly.
        TestUtil::await(offer.runConfirm());
        EXPECT_EQ(offer.state(), SharedHostUpdateModel::State::Result);
        EXPECT_EQ(offer.resultOk(), c.ok);
        EXPECT_EQ(offer.body(), c.body);
        // The new address stays stored either way.
        EXPECT_EQ(provider->settings().imageGenServerUrl, QStringLiteral("http://192.168.1.9:7860"));
        // Leaves the result state, so the next case begins from Idle as the first one did.
        offer.dismiss();
        EXPECT_EQ(offer.state(), SharedHostUpdateModel::State::Idle);
    }
    // 1600 ms outlasts the 1500 ms timer, so the abandoned coroutine finishes while the model and
    // provider still exist, not after the fixture is gone.
    QTest::qWait(1600); // the silent server's late answer lands on nothing
}

// The chat server moved with no saved profile in use: the address is taken as
// typed and LM Studio is asked once whether it answers; its failure is the
// owner's connection error, in LM Studio's words.
TEST_F(SharedHostTest, TheChatPeerTakesTheAddressAsTypedAndTestsItOnce)
{
    FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    struct Case {
        const char *name;
        int status; // 0: nothing listens
        // Serves as the expected return value and as the expected connection error of the
        // provider; empty means the server answered well.
        std::optional<QString> result;
    };
    const Case cases[] = {
        {"answers", 200, std::nullopt},
        {"wants a token", 401, QStringLiteral("Authentication required. Please add your API token in Settings.")},
        {"refuses the token", 403, QStringLiteral("Access forbidden. Check your API token permissions.")},
        {"fails", 500, QStringLiteral("Server returned status 500")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Routes and requests are cleared for each case, since the count of one request below must
        // cover this case alone.
        server.clearRoutes();
        server.clearRequests();
        // The body is the same valid, empty list each time, so only the status decides the
        // outcome.
        server.route("GET", QStringLiteral("/api/v1/models"),
                     FakeHttpServer::Response::json(R"({"data":[]})", c.status));
        // A trailing slash stays: the address is not normalised.
        const QString typed = server.baseUrlString() + QStringLiteral("/");
        // A static call on the provider: this path needs no offer and leaves the fixture's model
        // alone.
        const std::optional<QString> result =
            TestUtil::await(SharedHostUpdateModel::applyAndTestChatUrl(*provider, typed));
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(provider->settings().serverUrl, typed);
        EXPECT_EQ(provider->connectionError(), c.result);
        // One test, no model list loaded.
        EXPECT_EQ(server.requests().size(), 1);
    }
    // Nothing listens: the client's words for a failed connection.
    const QString closed = QStringLiteral("http://127.0.0.1:%1").arg(TestUtil::closedPort());
    // The server above is still listening, so the refusal comes from the closed port alone.
    const std::optional<QString> refused =
        TestUtil::await(SharedHostUpdateModel::applyAndTestChatUrl(*provider, closed));
    ASSERT_TRUE(refused);
    // Only the prefix is compared, as the rest is the detail of the failed connection.
    EXPECT_TRUE(refused->startsWith(QStringLiteral("Connection failed: "))) << refused->toStdString();
    // A failed test doesn't roll the address back.
    EXPECT_EQ(provider->settings().serverUrl, closed);
}

// A local server is shown by its product name, a plain cloud kind gets the general words "chat
// server", and the ollama kind, with a matching provider in the list, gets its own name.
TEST(SharedHostNames, ChatBackendDisplayName)
{
    FakeSettingsServices fake;
    SettingsProvider provider(fake.make());
    SettingsProviderTestPeer::record(provider).activeProviderKind = QStringLiteral("lmStudio");
    EXPECT_EQ(SharedHostUpdateModel::chatBackendDisplayName(provider), QStringLiteral("LM Studio"));
    SettingsProviderTestPeer::record(provider).activeProviderKind = QStringLiteral("cloud");
    EXPECT_EQ(SharedHostUpdateModel::chatBackendDisplayName(provider), QStringLiteral("chat server"));
    fake.providers = {fakeCloudProvider(QStringLiteral("o"), CloudApiType::ollama, QStringLiteral("http://x"))};
    SettingsProviderTestPeer::record(provider).activeProviderKind = QStringLiteral("ollama");
    EXPECT_EQ(SharedHostUpdateModel::chatBackendDisplayName(provider), QStringLiteral("Ollama"));
}
