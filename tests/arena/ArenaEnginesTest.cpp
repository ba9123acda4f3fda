// Races on real engines: llama.cpp's server as an OpenAI-style provider, the
// tiny model inside the process as two on-device contestants, and a server
// that never answers, stopped.
#include "ArenaTestSupport.h"
#include "services/arena/ArenaRace.h"
#include "services/arena/ArenaService.h"
#include "services/lmstudio/LMStudioService.h"
#include "services/ondevice/engine/LlamaRuntime.h"
#include "services/ondevice/engine/OnDeviceModelFiles.h"
#include "support/FakeHttpServer.h"
#include "support/LlamaServerPeer.h"
#include "support/TestUtil.h"

#include <QTest>

#include <gtest/gtest.h>

namespace
{

// The id doubles as the name. Callers pass the base address with "/v1" already added, as the
// routes of the fake server expect.
CloudApiProvider engineProvider(const QString &id, const QString &baseUrl)
{
    CloudApiProvider p;
    p.id = id;
    p.name = id;
    p.type = CloudApiType::openaiCompatible;
    p.baseUrl = baseUrl;
    return p;
}

// The app's hooks, with a note of whether an on-device model was still loaded
// whenever an on-device contestant's stream began.
struct EngineWatch {
    // One entry per on-device start, in the order the streams began.
    QList<bool> loadedAtDeviceStart;
};

// Passes the real stream through unchanged. Contestant, settings and prompt are taken by value
// because a coroutine keeps running after its caller's arguments are gone; references could dangle
// after the first suspension. The watch is a plain pointer, so it must outlive the stream.
QCoro::AsyncGenerator<ArenaStreamEvent> watchedEngineStream(EngineWatch *watch, ArenaContestant contestant,
                                                            AppSettings settings, std::function<bool()> cancel,
                                                            QString prompt)
{
    // A QCoro generator does not run its body until begin() is awaited, so this samples the engine
    // when the race starts reading and not when the stream object is made.
    if (contestant.isOnDevice()) watch->loadedAtDeviceStart.append(LlamaRuntime::instance().isLoaded());
    QCoro::AsyncGenerator<ArenaStreamEvent> inner =
        ArenaService::instance().streamContestant(contestant, settings, std::move(cancel), prompt);
    // Both begin() and ++ have to be awaited, which a range-based for loop cannot do.
    auto it = co_await inner.begin();
    while (it != inner.end()) {
        ArenaStreamEvent event = *it;
        co_yield event;
        co_await ++it;
    }
}

// These tests change process-wide state: the token limit, the provider source and the model
// lookup. All three are put back after each test so that none leaks into the next.
class ArenaEngines : public ::testing::Test
{
protected:
    // The test model's random weights never end an answer on their own.
    void SetUp() override { ArenaService::maxTokensOverrideForTests = 24; }
    void TearDown() override
    {
        ArenaService::maxTokensOverrideForTests.reset();
        ArenaService::instance().setProvidersSource({});
        OnDeviceModelFiles::setLookup({});
    }
};

} // namespace

TEST_F(ArenaEngines, LlamaServerAsAProviderContestant)
{
    LlamaServerPeer peer;
    // A machine without the server skips the test instead of failing it. The check comes before
    // start(), so nothing is launched in that case.
    if (!LlamaServerPeer::isAvailable()) GTEST_SKIP() << LlamaServerPeer::unavailableReason().toStdString();
    ASSERT_TRUE(peer.start()) << peer.errorText().toStdString();
    // The address is captured by value because the singleton keeps this function and may call it
    // at any time until TearDown replaces it.
    ArenaService::instance().setProvidersSource([url = peer.baseUrl().toString()] {
        return QList<CloudApiProvider>{engineProvider(QStringLiteral("llama"), url + QStringLiteral("/v1"))};
    });
    // Added as an OpenAI-style provider at its local address, as a user adds llama-server.
    const ArenaContestant c =
        ArenaContestant::cloud(QStringLiteral("llama"), peer.modelAlias(), QStringLiteral("a"), 1u);
    auto race = std::make_shared<ArenaRace>(QList<ArenaContestant>{c}, QStringList{QStringLiteral("Say hi.")},
                                            ArenaSameProviderSchedule::parallel, AppSettings());
    TestUtil::await(race->start());
    const ArenaContestantResult &r = race->results()[0];
    ASSERT_EQ(r.status, ArenaContestantStatus::done) << r.error.value_or(QString()).toStdString();
    EXPECT_FALSE(r.sampleAnswer.isEmpty());
    ASSERT_TRUE(r.metrics.outputTokens.has_value());
    EXPECT_GT(*r.metrics.outputTokens, 0);
    // The server's own count, asked for in the request, not a length estimate.
    EXPECT_FALSE(r.metrics.tokensEstimated);
    // 24 is the limit set in SetUp. Without it the model would go on generating, so this also
    // shows that the limit reaches the server.
    EXPECT_LE(*r.metrics.outputTokens, 24);
    ASSERT_TRUE(r.metrics.tokensPerSecond.has_value());
    EXPECT_GT(*r.metrics.tokensPerSecond, 0);
    ASSERT_TRUE(r.metrics.ttftMs.has_value());
    // The total includes the wait for the first token, so it can equal that wait but not be
    // shorter.
    EXPECT_GE(*r.metrics.totalMs, *r.metrics.ttftMs);
    // A race with a single contestant still gets a scoreboard and a winner.
    EXPECT_EQ(race->scoreboard()->winnerId, QStringLiteral("a"));
}

TEST_F(ArenaEngines, TwoOnDeviceModelsTakeTurnsBesideANetworkModel)
{
    if (LlamaServerPeer::modelPath().isEmpty()) GTEST_SKIP() << "the tiny model is missing (scripts/test-peers.sh)";
    // Every id resolves to the same file, so two contestants can differ in id while only one small
    // model is needed on disk.
    OnDeviceModelFiles::setLookup([](const QString &id) {
        OnDeviceModel model;
        model.id = id;
        model.displayName = id;
        model.ready = true;
        model.localPath = LlamaServerPeer::modelPath();
        return std::optional<OnDeviceModel>(model);
    });
    FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    QList<QByteArray> pieces;
    for (int i = 0; i < 20; ++i) {
        pieces.append(contentDelta("step" + QByteArray::number(i) + " "));
    }
    // An OpenAI-style stream ends with this marker and not with a last content piece.
    pieces.append("data: [DONE]\n\n");
    server.route("POST", "/v1/chat/completions", FakeHttpServer::Response::stream(pieces, 20));
    ArenaService::instance().setProvidersSource([url = server.baseUrlString()] {
        return QList<CloudApiProvider>{engineProvider(QStringLiteral("net"), url + QStringLiteral("/v1"))};
    });

    LocalModelSpec one;
    one.id = QStringLiteral("tiny-one");
    one.displayName = QStringLiteral("Tiny one");
    LocalModelSpec two = one;
    two.id = QStringLiteral("tiny-two");
    two.displayName = QStringLiteral("Tiny two");
    // The network contestant stands between the two on-device ones, so results()[1] is the network
    // model, and the on-device pair is not adjacent in the list.
    const QList<ArenaContestant> field = {
        ArenaContestant::fromCatalogueModel(one, QStringLiteral("d1"), 1u),
        ArenaContestant::cloud(QStringLiteral("net"), QStringLiteral("net-model"), QStringLiteral("n"), 2u),
        ArenaContestant::fromCatalogueModel(two, QStringLiteral("d2"), 3u),
    };
    EngineWatch watch;
    ArenaRaceHooks hooks = ArenaRaceHooks::app();
    // The hook refers to the local watch, which is fine because the race is awaited to its end in
    // this scope.
    hooks.stream = [&watch](const ArenaContestant &c, const AppSettings &s, std::function<bool()> cancel,
                            const QString &prompt) {
        return watchedEngineStream(&watch, c, s, std::move(cancel), prompt);
    };
    auto race = std::make_shared<ArenaRace>(field, QStringList{QStringLiteral("Tell me a story.")},
                                            ArenaSameProviderSchedule::parallel, AppSettings(), hooks);
    TestUtil::await(race->start());

    for (const ArenaContestantResult &r : race->results()) {
        EXPECT_EQ(r.status, ArenaContestantStatus::done)
            << r.contestant.id.toStdString() << ": " << r.error.value_or(QString()).toStdString();
        EXPECT_TRUE(r.hasContent()) << r.contestant.id.toStdString();
    }
    // Each on-device contestant found the engine empty, and none stays loaded.
    EXPECT_EQ(watch.loadedAtDeviceStart, QList<bool>({false, false}));
    EXPECT_FALSE(LlamaRuntime::instance().isLoaded());
    // Device fit is measured only for models that run on this machine: index 0 is "d1", index 1
    // the network model.
    EXPECT_TRUE(race->results()[0].fit.has_value());
    EXPECT_FALSE(race->results()[1].fit.has_value());
}

TEST_F(ArenaEngines, StopEndsARaceWhoseServerNeverAnswers)
{
    FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    FakeHttpServer::Response silent;
    silent.hang = true;
    server.route("POST", "/v1/chat/completions", silent);
    ArenaService::instance().setProvidersSource([url = server.baseUrlString()] {
        return QList<CloudApiProvider>{engineProvider(QStringLiteral("s"), url + QStringLiteral("/v1"))};
    });
    auto race = std::make_shared<ArenaRace>(QList<ArenaContestant>{ArenaContestant::cloud(
                                                QStringLiteral("s"), QStringLiteral("m"), QStringLiteral("a"), 1u)},
                                            QStringList{QStringLiteral("Hello?")}, ArenaSameProviderSchedule::parallel,
                                            AppSettings());
    // The task is kept and not awaited, since awaiting would block on a server that never answers.
    // QCoro tasks start at once, so the race is already under way when start() returns.
    QCoro::Task<> running = race->start();
    // Waiting for the request to arrive makes sure cancel() meets a request in flight, not one
    // that was still to be sent.
    ASSERT_TRUE(server.waitForRequests(1));
    race->cancel();
    // Checked with no event loop in between: cancel() itself has to settle the race and its
    // results.
    EXPECT_TRUE(race->isFinished());
    EXPECT_EQ(race->results()[0].status, ArenaContestantStatus::cancelled);
    EXPECT_FALSE(race->scoreboard().has_value());
    // The abandoned request ends once the connection goes.
    server.close();
    // qWaitFor keeps the event loop running, which the stream client needs to notice the closed
    // connection; it gives up after 10 seconds.
    ASSERT_TRUE(QTest::qWaitFor([] { return LMStudioService::activeStreamClientCount() == 0; }, 10000));
}
