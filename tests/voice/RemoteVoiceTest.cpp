/*
 * Drives the remote speech engine against a local fake HTTP server and a fake player, so neither a
 * voice pack nor a sound device is needed. The first test takes one engine from its health check
 * through a played clip to a refused one, and its steps build on each other: the generate route
 * answers in sequence, and the language set early must still be in the later request. The second
 * covers the connection test and initializations that must fail.
 */
#include "support/FakeClipPlayer.h"

#include "services/speech/RemoteKokoroTtsService.h"
#include "support/FakeHttpServer.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

// Health check once per server and token, the generate body with the
// desktop's speaker and speed, the token only when there is one, and a 503
// answer (no voice pack there) that yields no audio.
TEST(RemoteVoice, ChecksHealthAndGeneratesWavClips)
{
    FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    server.route("GET", "/tts/health", FakeHttpServer::Response::json(R"({"status":"ok"})"));
    server.routeSequence("POST", "/tts/generate",
                         {FakeHttpServer::Response::text("RIFF-wav").header("Content-Type", "audio/wav"),
                          FakeHttpServer::Response::json(R"({"error":"no voice pack"})", 503)});
    QTemporaryDir dir;
    auto *player = new FakeClipPlayer;
    RemoteKokoroTtsService engine(player, dir.path());
    // Extra slashes at the end of the address must not keep the health and generate routes from
    // being found.
    const QString url = server.baseUrlString() + QStringLiteral("//");
    ASSERT_TRUE(TestUtil::await(engine.initialize(
        {.language = QStringLiteral("zh_Hans"), .serverUrl = url, .authToken = QStringLiteral("tok")})));
    EXPECT_EQ(server.requestCount("/tts/health"), 1);
    EXPECT_EQ(server.lastRequest().header("x-parvel-token"), "tok");
    // This setup names no language, and the one from the first call stays: zh_Hans, shortened to
    // zh.
    ASSERT_TRUE(TestUtil::await(engine.initialize({.serverUrl = url, .authToken = QStringLiteral("tok")})));
    EXPECT_EQ(server.requestCount("/tts/health"), 1); // same server and token: no new check
    EXPECT_EQ(engine.language(), QStringLiteral("zh"));

    SpeechVoiceSetup voice;
    voice.speakerId = 4;
    voice.speed = 1.25;
    engine.applyVoice(voice);
    QSignalSpy completed(&engine, &SpeechEngine::completed);
    QSignalSpy failed(&engine, &SpeechEngine::failed);
    const UtteranceToken token = engine.speak(QStringLiteral("Hello **there**."));
    ASSERT_NE(token, 0u);
    QDeadlineTimer deadline(10000);
    while (player->loaded.isEmpty() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(player->loaded.size(), 1);
    EXPECT_TRUE(player->loaded.first().endsWith(".wav"));
    const auto body = nlohmann::json::parse(server.lastRequest().body.toStdString());
    EXPECT_EQ(body["text"], "Hello there.");
    EXPECT_EQ(body["speakerId"], 4);
    EXPECT_DOUBLE_EQ(body["speed"].get<double>(), 1.25);
    EXPECT_EQ(body["language"], "zh");
    // Ending the clip reports completion within this call, so no events need processing before the
    // count is checked.
    player->endClip();
    ASSERT_EQ(completed.count(), 1);

    // A blank language is left out of the body altogether, not sent as an empty string. This
    // second request also meets the 503, so the utterance must fail under its own token and load
    // no further clip.
    engine.setLanguage(QStringLiteral("  "));
    const UtteranceToken refused = engine.speak(QStringLiteral("Again."));
    deadline = QDeadlineTimer(10000);
    while (failed.isEmpty() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed.at(0).at(0).value<UtteranceToken>(), refused);
    EXPECT_FALSE(nlohmann::json::parse(server.lastRequest().body.toStdString()).contains("language"));
    EXPECT_EQ(player->loaded.size(), 1);
}

TEST(RemoteVoice, ConnectionTestsAndMissingServers)
{
    FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    server.route("GET", "/tts/health", FakeHttpServer::Response::json("{}"));
    EXPECT_TRUE(TestUtil::await(RemoteKokoroTtsService::testConnection(server.baseUrlString() + "/", QString())));
    EXPECT_FALSE(server.lastRequest().hasHeader("x-parvel-token"));
    EXPECT_FALSE(server.lastRequest().hasHeader("content-type"));
    // Setting the route again replaces its answer, and the 401 stays in force for the engine
    // below.
    server.route("GET", "/tts/health", FakeHttpServer::Response::withStatus(401));
    EXPECT_FALSE(TestUtil::await(RemoteKokoroTtsService::testConnection(server.baseUrlString(), QStringLiteral("t"))));
    QTemporaryDir dir;
    RemoteKokoroTtsService engine(new FakeClipPlayer, dir.path());
    // The empty setup has no server to ask; the next one has, but its health check gets the 401.
    EXPECT_FALSE(TestUtil::await(engine.initialize({})));
    EXPECT_FALSE(TestUtil::await(engine.initialize({.serverUrl = server.baseUrlString()})));
    EXPECT_FALSE(engine.isInitialized());
    EXPECT_EQ(RemoteKokoroTtsService::routeUrl("http://h:9998///", "/tts/generate"), "http://h:9998/tts/generate");
}
