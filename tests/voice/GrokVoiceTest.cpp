/*
 * Checks the speech service in two parts: its pure mappings and defaults without a server, then
 * the whole path against a fake HTTP server. In the second part, text fed into a stream becomes a
 * POST, the audio answered is loaded as a clip in the fake player, and ending that clip completes
 * the utterance. The same server then answers the voice lists and key checks, with its routes set
 * anew before each step.
 */
#include "support/FakeClipPlayer.h"

#include "services/speech/GrokTtsService.h"
#include "support/FakeHttpServer.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <nlohmann/json.hpp>

TEST(GrokVoice, SpeedAndLanguageMappings)
{
    struct SpeedCase {
        double ui;
        double api;
    };
    // Speeds outside the range are held at its ends: 0.3 gives 0.7 and 2.5 gives 1.5. The two
    // between fit slopes that meet at 1.0: 1 - 0.25 * 0.6 = 0.85 and 1 + 0.5 * 0.5 = 1.25.
    for (const SpeedCase c : {SpeedCase{0.3, 0.7}, SpeedCase{0.75, 0.85}, SpeedCase{1.5, 1.25}, SpeedCase{2.5, 1.5}})
        EXPECT_NEAR(GrokTtsService::mapUiSpeedToApi(c.ui), c.api, 1e-9) << c.ui;
    struct LanguageCase {
        const char *locale;
        const char *code;
    };
    // Blank and unlisted languages fall back to "auto"; underscores and letter case do not matter.
    // A region survives only where the code has one, so "de-CH" becomes "de" while "es-AR" becomes
    // "es-ES".
    const LanguageCase languages[] = {{"", "auto"},       {"  ", "auto"},  {"zh_TW", "zh"},    {"es_419", "es-MX"},
                                      {"es-AR", "es-ES"}, {"pt", "pt-PT"}, {"pt-BR", "pt-BR"}, {"ar", "ar-SA"},
                                      {"ar-EG", "ar-EG"}, {"de-CH", "de"}, {"nl-NL", "auto"},  {"EN_us", "en"},
                                      {"auto", "auto"}};
    for (const LanguageCase &c : languages)
        EXPECT_EQ(GrokTtsService::languageCodeFor(QString::fromLatin1(c.locale)), QString::fromLatin1(c.code))
            << c.locale;
    QTemporaryDir dir;
    GrokTtsService engine(new FakeClipPlayer, dir.path());
    engine.setVoiceId(QStringLiteral("  "));
    EXPECT_EQ(engine.voiceId(), "eve");
    EXPECT_EQ(engine.voices().size(), 30);
    EXPECT_EQ(engine.displayNameFor(QStringLiteral("LUNA")), QStringLiteral("Luna"));
    EXPECT_FALSE(engine.setBaseUrl(QStringLiteral("http://10.0.0.5")));
    EXPECT_FALSE(TestUtil::await(engine.initialize({})));
}

// Streams through /v1/tts with the bearer key and the mapped speed; voice
// lists drop repeats, merge custom voices and never end up empty.
TEST(GrokVoice, SpeaksAndListsVoicesThroughTheApi)
{
    FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    server.route("POST", "/v1/tts", FakeHttpServer::Response::text("ID3-mp3").header("Content-Type", "audio/mpeg"));
    QTemporaryDir dir;
    auto *player = new FakeClipPlayer;
    GrokTtsService engine(player, dir.path());
    ASSERT_TRUE(engine.setBaseUrl(server.baseUrlString()));
    ASSERT_TRUE(TestUtil::await(engine.initialize({.language = QStringLiteral("de_DE"),
                                                   .apiKey = QStringLiteral("xai-key"),
                                                   .voiceId = QStringLiteral("ara"),
                                                   .speed = 1.5})));
    // The spy must exist before the stream starts, or an early signal would go uncounted.
    QSignalSpy completed(&engine, &SpeechEngine::completed);
    const UtteranceToken token = engine.startStreaming();
    engine.feedText(token, QStringLiteral("Hallo Welt."));
    engine.finishStreaming(token);
    QDeadlineTimer deadline(10000);
    // The answer arrives through the event loop, so it has to be pumped here; after ten seconds
    // the size check below fails instead of the test hanging.
    while (player->loaded.isEmpty() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(player->loaded.size(), 1);
    // No events are processed before the count is checked, so completion must be signalled within
    // this call.
    player->endClip();
    ASSERT_EQ(completed.count(), 1);
    // Read before the voice lists are fetched, as those requests would take its place.
    const FakeHttpServer::Request request = server.lastRequest();
    EXPECT_EQ(request.header("authorization"), "Bearer xai-key");
    const auto body = nlohmann::json::parse(request.body.toStdString());
    EXPECT_EQ(body["text"], "Hallo Welt.");
    EXPECT_EQ(body["voice_id"], "ara");
    EXPECT_EQ(body["language"], "de");
    EXPECT_DOUBLE_EQ(body["speed"].get<double>(), 1.25);
    EXPECT_EQ(body["text_normalization"], true);

    // "EVE" and "eve" count as one id and the first spelling stays; "id" works in place of
    // "voice_id", an empty name is replaced by the id, and an entry with an empty id is dropped.
    server.route("GET", "/v1/tts/voices",
                 FakeHttpServer::Response::json(R"({"voices":[{"voice_id":"EVE","name":"Eve"},{"voice_id":"eve"},
                                                   {"id":"ara","name":""},{"voice_id":""}]})"));
    // "Ara" repeats "ara" from the first list, so only "mine" is added: 2 + 1 = 3 voices.
    server.route(
        "GET", "/v1/custom-voices",
        FakeHttpServer::Response::json(R"({"custom_voices":[{"voice_id":"Ara"},{"voice_id":"mine","name":"Mine"}]})"));
    QList<GrokVoice> voices = TestUtil::await(engine.listVoices());
    ASSERT_EQ(voices.size(), 3);
    EXPECT_EQ(voices[0].id, "EVE");
    EXPECT_EQ(voices[1].name, "ara");
    EXPECT_TRUE(voices[2].custom);
    // The fetched lists hold no such voice, yet its display name is still found.
    EXPECT_EQ(engine.displayNameFor(QStringLiteral("luna")), QStringLiteral("Luna"));

    server.route("GET", "/v1/tts/voices", FakeHttpServer::Response::json("[]"));
    server.route("GET", "/v1/custom-voices", FakeHttpServer::Response::withStatus(500));
    voices = TestUtil::await(engine.listVoices());
    EXPECT_EQ(voices.size(), 30); // an empty answer gives the built-in list
    server.route("GET", "/v1/tts/voices", FakeHttpServer::Response::text("<html>not json</html>"));
    EXPECT_EQ(TestUtil::await(engine.listVoices()).size(), 30);

    struct Case {
        int status;
        const char *reason;
    };
    // The key check reads its verdict from the status of the voice list request; 402 and 429 share
    // one reason.
    for (const Case c : {Case{401, "invalid_key"}, Case{402, "quota"}, Case{429, "quota"}, Case{500, "unknown"}}) {
        server.route("GET", "/v1/tts/voices", FakeHttpServer::Response::withStatus(c.status));
        EXPECT_EQ(TestUtil::await(engine.validateKey(QStringLiteral("k"))).reason, QString::fromLatin1(c.reason))
            << c.status;
    }
}
