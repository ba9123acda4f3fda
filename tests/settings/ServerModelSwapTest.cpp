// Failure paths of the server model screen's flows: a swap whose load fails
// brings back what it stopped, and an Ollama pull can be cancelled or ends
// after the server falls silent.
#include "support/FakeLmStudio.h"
#include "support/FakeSettingsServices.h"

#include "screens/models/ServerModelManagementModel.h"
#include "services/ollama/OllamaService.h"
#include "support/FakeHttpServer.h"
#include "support/SettingsProviderTestPeer.h"
#include "support/TestUtil.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using Response = FakeHttpServer::Response;

namespace
{

// A body without a "model" key adds an empty string instead of being dropped, so the result keeps
// one entry per request, in the order they came.
QStringList loadedModels(const QList<FakeLmStudio::Json> &bodies)
{
    QStringList models;
    for (const auto &body : bodies)
        models.append(QString::fromStdString(body.value("model", std::string())));
    return models;
}

// A pull that reports some progress and then falls silent for a minute.
FakeHttpServer::Handler stallingPull()
{
    return [](const FakeHttpServer::Request &) {
        Response r =
            Response::stream({"{\"status\":\"pulling\",\"completed\":1,\"total\":10}\n"}, 5, "application/x-ndjson");
        // The closing line is held back for 60000 ms, long after a test has cancelled the pull or
        // let it time out, so "success" never decides the outcome. The 1 of 10 sent before it is
        // what lifts pullFraction() above zero.
        r.pieces.append({QByteArray("{\"status\":\"success\"}\n"), 60000});
        return r;
    };
}

// Wires the screen's model to a local HTTP server that plays Ollama. A test adds its route, calls
// make() and starts a pull; SetUp() has the server listening before make() takes its address.
struct PullFixture : ::testing::Test {
    FakeSettingsServices fake;
    FakeHttpServer server;
    std::unique_ptr<SettingsProvider> provider;
    std::unique_ptr<ServerModelManagementModel> model;

    void SetUp() override { ASSERT_TRUE(server.listen()); }
    void TearDown() override
    {
        // The service is one instance shared by the whole process, so a shortened timeout would
        // otherwise carry over into later tests.
        OllamaService::instance().pullSilenceTimeoutMs = OllamaService::kPullSilenceTimeoutMs;
        // The model was handed a raw pointer to the provider, so it has to go first.
        model.reset();
        provider.reset();
    }

    ServerModelManagementModel &make()
    {
        fake.providers = {fakeCloudProvider(u"p1"_s, CloudApiType::ollama, server.baseUrlString())};
        fake.activeProviderId = u"p1"_s;
        provider = std::make_unique<SettingsProvider>(fake.make());
        provider->setSaveDelay(1);
        SettingsProviderTestPeer::record(*provider).activeProviderKind = u"ollama"_s;
        model = std::make_unique<ServerModelManagementModel>();
        model->setSettingsProvider(provider.get());
        return *model;
    }
};

} // namespace

TEST(ServerModelSwap, AFailedSwapReloadsTheModelsItStopped)
{
    FakeSettingsServices fake;
    FakeLmStudio lms;
    ASSERT_TRUE(lms.start());
    lms.addLoadedOther(u"a/one"_s);
    lms.addLoadedOther(u"b/two"_s);
    // The failure is tied to this one key, so the reloads of "a/one" and "b/two" are not made to
    // fail with it.
    lms.failLoadOf = lms.key;
    auto provider = lms.settingsOwner(fake);
    TestUtil::await(provider->loadAvailableModels());
    ServerModelManagementModel m;
    m.setSettingsProvider(provider.get());
    QSignalSpy notices(&m, &ServerModelManagementModel::notice);
    EXPECT_FALSE(TestUtil::await(m.loadChoiceTask(lms.key, u"swap"_s)));
    EXPECT_EQ(lms.unloaded, QStringList({u"a/one"_s, u"b/two"_s}));
    // The new model first, then the two it replaced, in their order.
    EXPECT_EQ(loadedModels(lms.loadBodies), QStringList({lms.key, u"a/one"_s, u"b/two"_s}));
    // One notice for the whole swap: bringing the two old models back adds none of its own.
    ASSERT_EQ(notices.count(), 1);
    EXPECT_EQ(notices.first().at(0).toString(), u"Failed to load model"_s);
    EXPECT_FALSE(notices.first().at(1).toBool());

    // "Keep both" stops nothing, so a failure reloads nothing.
    lms.loadBodies.clear();
    // Emptied so that the second half sees only the requests of its own load.
    lms.unloaded.clear();
    lms.instances.clear(); // the fake files every load under its own model
    TestUtil::await(provider->loadAvailableModels());
    EXPECT_FALSE(TestUtil::await(m.loadChoiceTask(lms.key, u"parallel"_s)));
    EXPECT_EQ(loadedModels(lms.loadBodies), QStringList({lms.key}));
}

TEST_F(PullFixture, APullCanBeCancelledWhileItRuns)
{
    server.route("POST", u"/api/pull"_s, stallingPull());
    auto &m = make();
    QSignalSpy notices(&m, &ServerModelManagementModel::notice);
    // A QCoro task starts running when it is called, so the pull is under way while the next line
    // turns the event loop. Awaiting it here would leave no moment to cancel.
    auto pull = m.pullTask(u"gemma4:e2b"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m.pullFraction() > 0; }, 5000));
    m.cancelOllamaPull();
    const std::optional<QString> result = TestUtil::await(std::move(pull));
    EXPECT_EQ(result, u"Pull cancelled."_s);
    EXPECT_FALSE(m.pullRunning());
    ASSERT_EQ(notices.count(), 1);
    EXPECT_EQ(notices.first().at(0).toString(), u"Pull cancelled."_s);
    // The task's result alone would not show a request left open behind it, so the number of live
    // pull clients is checked too.
    EXPECT_EQ(OllamaService::activePullClientCount(), 0);
}

TEST_F(PullFixture, ASilentServerEndsThePullWithAnError)
{
    // 300 ms runs out well before the 60000 ms pause of stallingPull(), so it is the silence that
    // ends the pull.
    OllamaService::instance().pullSilenceTimeoutMs = 300;
    server.route("POST", u"/api/pull"_s, stallingPull());
    auto &m = make();
    const std::optional<QString> result = TestUtil::await(m.pullTask(u"gemma4:e2b"_s));
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->contains(u"stopped sending progress"_s)) << result->toStdString();
    EXPECT_FALSE(m.pullRunning());
}
