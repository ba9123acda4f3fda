/*
 * Checks how streamed text becomes spoken clips, first with a scripted engine and then with the
 * ElevenLabs engine talking to a fake server. Text fed under a token is cut into sentences,
 * grouped into chunks, generated one chunk at a time and handed to the fake player, which goes on
 * when the test calls endClip. A stream reports completion after finishStreaming and its last
 * clip, or reports stopped when it is cut short. Much of this runs through the Qt event loop, so
 * the tests process events while they wait and compare tokens to tell utterances apart.
 */
#include "ScriptedStreamSpeech.h"

#include "services/speech/AudioSessionBusyError.h"
#include "services/speech/ElevenLabsTtsService.h"
#include "support/FakeHttpServer.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

namespace
{

// The condition is tested before the deadline, so one that already holds succeeds without
// processing any events. Each round handles events for at most about 20 ms and then looks again;
// without that, timers and network answers would never arrive.
template <typename Condition> bool waitUntilStream(Condition condition, int ms = 10000)
{
    QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// The pattern matches the stream prefix, such as scripted_stream_, and passes over one-shot clips,
// whose prefix lacks that part.
QStringList streamFilesIn(const QTemporaryDir &dir)
{
    return QDir(dir.path()).entryList({QStringLiteral("*_stream_*")}, QDir::Files);
}

// Messages logged while it lives, to check what never reaches a log.
struct LogCapture {
    // Qt takes a plain function pointer as its message handler, so the lambda below can capture
    // nothing and needs static storage to write to. The list is therefore shared by successive
    // captures, and the constructor empties it.
    static QStringList &lines()
    {
        static QStringList captured;
        return captured;
    }
    // The handler that was active before. It gets no messages while the capture lives, and the
    // destructor must put it back or later tests would go on logging into the list.
    QtMessageHandler previous;
    LogCapture()
    {
        lines().clear();
        previous =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &m) { lines().append(m); });
    }
    ~LogCapture() { qInstallMessageHandler(previous); }
};

} // namespace

// takeSentences changes its argument: finished sentences are moved out, and the unfinished rest
// stays in the buffer for the next piece of text.
TEST(SentenceStream, SentencesAreCutAtMarksFollowedByWhiteSpace)
{
    struct Case {
        const char *fed;
        QStringList sentences;
        const char *rest;
    };
    // A mark counts only once white space follows it. "Ends here." therefore stays in the buffer,
    // since the next piece might continue it as in "One.Two". A mark standing alone between spaces
    // is a sentence of its own.
    const Case cases[] = {
        {"One.Two", {}, "One.Two"},
        {"One. Two! Three? Four; five", {"One.", "Two!", "Three?", "Four;"}, "five"},
        {"Ends here.", {}, "Ends here."},
        {"A.  \n . B. ", {"A.", ".", "B."}, ""},
    };
    for (const Case &c : cases) {
        QString buffer = QString::fromUtf8(c.fed);
        EXPECT_EQ(SentenceStreamSpeech::takeSentences(buffer), c.sentences) << c.fed;
        // Both sides are trimmed because white space left in the buffer does not matter here.
        EXPECT_EQ(buffer.trimmed(), QString::fromUtf8(c.rest).trimmed()) << c.fed;
    }
    // Markup characters are removed and each run of white space, line breaks included, becomes one
    // space. The text is also capped: 2500 letters come back as 2000.
    EXPECT_EQ(SentenceStreamSpeech::cleanForSpeech(QStringLiteral("**Bold** > quote\n\nnext | cell ~x~")),
              QStringLiteral("Bold quote next cell x"));
    EXPECT_EQ(SentenceStreamSpeech::cleanForSpeech(QString(2500, QLatin1Char('a'))).size(), 2000);
}

// Chunks: the first two carry one sentence, later ones three when three are
// waiting, else two; the next chunk is generated while the previous plays.
TEST(SentenceStream, ChunksGrowAfterTheFirstTwoSentences)
{
    struct Case {
        int sentences;
        QList<int> chunks;
    };
    // With seven sentences, two chunks of one leave five waiting, so the third takes three and the
    // fourth the last two. With four, two are left for the third chunk; with three, a single one
    // is.
    for (const Case &c : {Case{7, {1, 1, 3, 2}}, Case{4, {1, 1, 2}}, Case{3, {1, 1, 1}}, Case{1, {1}}}) {
        QTemporaryDir dir;
        auto *player = new FakeClipPlayer;
        ScriptedStreamSpeech engine(player, dir.path());
        QSignalSpy completed(&engine, &SpeechEngine::completed);
        QSignalSpy started(&engine, &SpeechEngine::playbackStarted);
        const UtteranceToken token = engine.startStreaming();
        QString text;
        for (int i = 1; i <= c.sentences; ++i)
            text += QStringLiteral("Sentence %1. ").arg(i);
        // All sentences are fed in one call, so the number waiting at each chunk is known. The
        // space after each full stop completes the last sentence too.
        engine.feedText(token, text);
        engine.finishStreaming(token);
        ASSERT_TRUE(waitUntilStream([&] { return !player->loaded.isEmpty(); }));
        EXPECT_EQ(started.count(), 1);
        while (completed.isEmpty()) {
            // One round of events after a clip ends must be enough to load the next, because its
            // audio was generated during playback. The assertion also ends the test if the stream
            // stalls, where the loop would otherwise run forever.
            const qsizetype before = player->loaded.size();
            player->endClip();
            QCoreApplication::processEvents();
            if (completed.isEmpty()) {
                ASSERT_GT(player->loaded.size(), before);
            }
        }
        // Each sentence holds exactly one full stop, so counting them in the requested text gives
        // the chunk's size.
        QList<int> sizes;
        for (const QString &chunk : engine.asked)
            sizes.append(int(chunk.count(QLatin1Char('.'))));
        EXPECT_EQ(sizes, c.chunks) << c.sentences;
        EXPECT_EQ(completed.at(0).at(0).value<UtteranceToken>(), token);
        EXPECT_EQ(player->loaded.size(), c.chunks.size());
    }
}

// A chunk without audio is skipped; a stream where every chunk fails still
// completes; text without any mark is spoken whole at the end.
TEST(SentenceStream, FailedChunksAreSkippedAndTheStreamStillEnds)
{
    QTemporaryDir dir;
    auto *player = new FakeClipPlayer;
    ScriptedStreamSpeech engine(player, dir.path());
    // Chunks are counted, not sentences: the first is "One.", the second "Two." and the third
    // "Three. Four.", so just the second brings audio.
    engine.failing = {1, 3};
    QSignalSpy completed(&engine, &SpeechEngine::completed);
    QSignalSpy started(&engine, &SpeechEngine::playbackStarted);
    UtteranceToken token = engine.startStreaming();
    engine.feedText(token, QStringLiteral("One. Two. Three. Four. "));
    engine.finishStreaming(token);
    ASSERT_TRUE(waitUntilStream([&] { return !player->loaded.isEmpty(); }));
    EXPECT_EQ(started.count(), 1); // the first clip heard is the second chunk's
    player->endClip();
    // The third chunk brings no audio, so this wait ends through the completion; a second clip is
    // accepted here and then caught by the count below.
    ASSERT_TRUE(waitUntilStream([&] { return player->loaded.size() == 2 || !completed.isEmpty(); }));
    player->endClip();
    ASSERT_TRUE(waitUntilStream([&] { return !completed.isEmpty(); }));
    EXPECT_EQ(engine.asked, (QStringList{"One.", "Two.", "Three. Four."}));
    EXPECT_EQ(player->loaded.size(), 1);

    engine.failing = {1}; // numbered from 1 again below
    // The script takes a chunk's number from the size of this list, so clearing it makes the next
    // request number one again, which is set to fail.
    engine.asked.clear();
    token = engine.startStreaming();
    engine.feedText(token, QStringLiteral("no mark at all"));
    // Without a mark there is no sentence to cut, so nothing is requested until finishStreaming
    // hands over what is left in the buffer.
    EXPECT_TRUE(engine.asked.isEmpty());
    engine.finishStreaming(token);
    // The spy still holds the first stream's completion, hence two.
    ASSERT_TRUE(waitUntilStream([&] { return completed.count() == 2; }));
    EXPECT_EQ(engine.asked, QStringList{"no mark at all"});
    // Fed after the end: ignored.
    engine.feedText(token, QStringLiteral("Late. "));
    EXPECT_EQ(engine.asked.size(), 1);
}

// A clip that never reports its end is taken as finished after the safety time.
TEST(SentenceStream, TheSafetyTimerMovesOnFromAStuckClip)
{
    QTemporaryDir dir;
    auto *player = new FakeClipPlayer;
    // The last argument shortens the safety time from its default of 45000 ms to 50 ms. The test
    // never ends a clip itself, so both clips must be passed over by the timer, well within the 3
    // seconds allowed below.
    ScriptedStreamSpeech engine(player, dir.path(), 50);
    QSignalSpy completed(&engine, &SpeechEngine::completed);
    const UtteranceToken token = engine.startStreaming();
    engine.feedText(token, QStringLiteral("One. Two. "));
    engine.finishStreaming(token);
    ASSERT_TRUE(waitUntilStream([&] { return !completed.isEmpty(); }, 3000));
    EXPECT_EQ(player->loaded.size(), 2);
}

// stop during a chunk request: the answer is dropped, the stream's files are
// deleted, nothing completes; a later stream's files are its own.
TEST(SentenceStream, StopDropsTheRequestAndOnlyItsOwnStreamsFiles)
{
    QTemporaryDir dir;
    auto *player = new FakeClipPlayer;
    ScriptedStreamSpeech engine(player, dir.path());
    QSignalSpy completed(&engine, &SpeechEngine::completed);
    QSignalSpy stopped(&engine, &SpeechEngine::stopped);
    const UtteranceToken first = engine.startStreaming();
    engine.feedText(first, QStringLiteral("One. "));
    // This clip is never ended, so its file is still there when the stream is stopped.
    ASSERT_TRUE(waitUntilStream([&] { return player->loaded.size() == 1; }));
    const QStringList firstFiles = streamFilesIn(dir);
    ASSERT_EQ(firstFiles.size(), 1);
    // Set after the first chunk has arrived, so that just the second request is slow. It is made
    // while the first clip plays and is still sleeping when the next stream starts.
    engine.delayMs = 100;
    engine.feedText(first, QStringLiteral("Two. "));
    const UtteranceToken second = engine.startStreaming(); // stops the first mid-request
    // The signal and the deletion of the files both happen inside startStreaming, before any event
    // is processed.
    ASSERT_EQ(stopped.count(), 1);
    EXPECT_EQ(stopped.at(0).at(0).value<UtteranceToken>(), first);
    EXPECT_TRUE(streamFilesIn(dir).isEmpty());
    // The script reads the delay when a request begins, so the sleeping one keeps its 100 ms while
    // the new stream is answered at once.
    engine.delayMs = 0;
    engine.feedText(second, QStringLiteral("Three. "));
    ASSERT_TRUE(waitUntilStream([&] { return player->loaded.size() == 2; }));
    QTest::qWait(200); // the first stream's late answer arrives and is dropped
    const QStringList secondFiles = streamFilesIn(dir);
    ASSERT_EQ(secondFiles.size(), 1);
    // Different file names keep the first stream's cleanup from touching a clip of the second.
    EXPECT_NE(secondFiles.first(), firstFiles.first());
    EXPECT_EQ(player->loaded.size(), 2);
    engine.stop();
    EXPECT_TRUE(streamFilesIn(dir).isEmpty());
    EXPECT_TRUE(completed.isEmpty());
}

// Covers the rules that need no server: speed mapping, model choice, address checks and what
// happens without a key.
TEST(ElevenLabs, SpeedModelAndKeyRules)
{
    struct Case {
        double ui;
        double api;
    };
    // The points fit two straight lines that meet at 1.0. Below it the slope is 0.6, so 0.75 gives
    // 1 - 0.25 * 0.6 = 0.85; above it the slope is 0.2, so 1.5 gives 1 + 0.5 * 0.2 = 1.1. The
    // outer values are held at the limits 0.7 and 1.2.
    for (const Case c : {Case{0.3, 0.7}, Case{0.75, 0.85}, Case{1.0, 1.0}, Case{1.5, 1.1}, Case{2.5, 1.2}})
        EXPECT_NEAR(ElevenLabsTtsService::mapUiSpeedToApi(c.ui), c.api, 1e-9) << c.ui;
    // An empty or unknown model falls back to the default, while a known one is accepted with
    // spaces around it.
    EXPECT_EQ(ElevenLabsTtsService::modelIdOrDefault(""), "eleven_v3_conversational");
    EXPECT_EQ(ElevenLabsTtsService::modelIdOrDefault("made_up"), "eleven_v3_conversational");
    EXPECT_EQ(ElevenLabsTtsService::modelIdOrDefault(" eleven_flash_v2_5 "), "eleven_flash_v2_5");
    QTemporaryDir dir;
    ElevenLabsTtsService engine(new FakeClipPlayer, dir.path());
    EXPECT_FALSE(engine.setBaseUrl("http://api.example.com")); // clear text leaves only to this machine
    EXPECT_TRUE(engine.setBaseUrl("http://127.0.0.1:9"));
    // The slash at the end is dropped, as the stored address below shows.
    EXPECT_TRUE(engine.setBaseUrl("https://api.example.com/"));
    EXPECT_EQ(engine.baseUrl(), "https://api.example.com");
    EXPECT_FALSE(TestUtil::await(engine.initialize({.apiKey = QStringLiteral("  ")})));
    EXPECT_FALSE(engine.isInitialized());
    // Without a key, speech fails, and the caller hears of it after it holds the token.
    QSignalSpy failed(&engine, &SpeechEngine::failed);
    const UtteranceToken token = engine.speak(QStringLiteral("Hello."));
    ASSERT_NE(token, 0u);
    EXPECT_TRUE(failed.isEmpty());
    ASSERT_TRUE(failed.wait(5000));
    EXPECT_EQ(failed.at(0).at(0).value<UtteranceToken>(), token);
    EXPECT_FALSE(engine.isSpeaking());
}

// The speech request's headers and body; a refused chunk (401, 402, 429, an
// HTML page) is skipped and the next sentence plays; the key reaches no log.
TEST(ElevenLabs, StreamsThroughTheApiAndSkipsRefusedChunks)
{
    FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    // The setup below names no voice, so initialize has to fetch this list to choose one.
    server.route("GET", "/v1/voices",
                 FakeHttpServer::Response::json(R"({"voices":[{"voice_id":"v1","name":"First"}]})"));
    // The answers are given in order, one for each chunk, so the first three chunks are refused
    // and the fourth is heard.
    server.routeSequence("POST", "/v1/text-to-speech/*",
                         {FakeHttpServer::Response::withStatus(401, "<html>nope</html>"),
                          FakeHttpServer::Response::withStatus(402), FakeHttpServer::Response::withStatus(429),
                          FakeHttpServer::Response::text("ID3-mp3-bytes").header("Content-Type", "audio/mpeg")});
    QTemporaryDir dir;
    auto *player = new FakeClipPlayer;
    ElevenLabsTtsService engine(player, dir.path());
    ASSERT_TRUE(engine.setBaseUrl(server.baseUrlString()));
    // Started before initialize, so that messages logged while the key is handed over are checked
    // too.
    LogCapture log;
    ASSERT_TRUE(TestUtil::await(engine.initialize(
        {.apiKey = QStringLiteral("sk-secret-key"), .modelId = QStringLiteral("eleven_flash_v2_5"), .speed = 1.5})));
    EXPECT_EQ(engine.voiceId(), QStringLiteral("v1")); // the account's first voice
    QSignalSpy completed(&engine, &SpeechEngine::completed);
    const UtteranceToken token = engine.startStreaming();
    // Six sentences: chunks of 1, 1, 3 and 1; only the last brings audio.
    engine.feedText(token, QStringLiteral("One. Two. Three. Four. Five. Six. "));
    engine.finishStreaming(token);
    ASSERT_TRUE(waitUntilStream([&] { return !player->loaded.isEmpty(); }));
    player->endClip();
    ASSERT_TRUE(waitUntilStream([&] { return !completed.isEmpty(); }));
    ASSERT_EQ(player->loaded.size(), 1);
    EXPECT_TRUE(player->loaded.first().endsWith(".mp3"));

    QList<FakeHttpServer::Request> speech;
    // The list of requests also holds the GET for the voices, which is left out here.
    for (const auto &r : server.requests())
        if (r.method == "POST") speech.append(r);
    ASSERT_EQ(speech.size(), 4);
    const FakeHttpServer::Request &first = speech.first();
    EXPECT_EQ(first.path, "/v1/text-to-speech/v1/stream");
    EXPECT_EQ(first.query, "output_format=mp3_44100_128");
    EXPECT_EQ(first.header("xi-api-key"), "sk-secret-key");
    EXPECT_EQ(first.header("accept"), "audio/mpeg");
    const auto body = nlohmann::json::parse(first.body.toStdString());
    EXPECT_EQ(body["text"], "One.");
    EXPECT_EQ(body["model_id"], "eleven_flash_v2_5");
    // The speed of 1.5 from the setup is sent as its mapped value, 1.1.
    EXPECT_DOUBLE_EQ(body["voice_settings"]["speed"].get<double>(), 1.1);
    EXPECT_DOUBLE_EQ(body["voice_settings"]["stability"].get<double>(), 0.5);
    EXPECT_EQ(nlohmann::json::parse(speech.last().body.toStdString())["text"], "Six.");
    // Without this check, the loop below would pass on an empty log and prove nothing.
    EXPECT_FALSE(log.lines().isEmpty()); // the refusals were logged ...
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.contains("sk-secret")) << line.toStdString();
}

// One-shot speech that stalls: stop aborts it; speak reports nothing further.
TEST(ElevenLabs, StopAbortsAStalledRequest)
{
    FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    FakeHttpServer::Response stall;
    stall.hang = true;
    server.route("POST", "/v1/text-to-speech/*", stall);
    QTemporaryDir dir;
    auto *player = new FakeClipPlayer;
    ElevenLabsTtsService engine(player, dir.path());
    ASSERT_TRUE(engine.setBaseUrl(server.baseUrlString()));
    // With a voice given, initialize succeeds although this server has no voices route.
    ASSERT_TRUE(TestUtil::await(engine.initialize({.apiKey = QStringLiteral("k"), .voiceId = QStringLiteral("v")})));
    QSignalSpy failed(&engine, &SpeechEngine::failed);
    QSignalSpy stopped(&engine, &SpeechEngine::stopped);
    const UtteranceToken token = engine.speak(QStringLiteral("Hello there."));
    ASSERT_NE(token, 0u);
    // The request must have reached the server before the stop, or the test would not cover
    // aborting one under way.
    ASSERT_TRUE(server.waitForRequests(1));
    engine.stop();
    ASSERT_EQ(stopped.count(), 1);
    // Leaves time for the aborted request to surface as a failure, which it must not do after
    // stopped was reported.
    QTest::qWait(100);
    EXPECT_TRUE(failed.isEmpty());
    EXPECT_TRUE(player->loaded.isEmpty());
    // A text that is nothing but a code block is empty once cleaned, and speak then returns 0 in
    // place of a token.
    EXPECT_EQ(engine.speak(QStringLiteral("```\ncode\n```")), 0u); // nothing to speak
}

// The voice list keeps the last good answer through bad ones.
TEST(ElevenLabs, VoiceListsAndKeyChecksFromTheApi)
{
    FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    QTemporaryDir dir;
    ElevenLabsTtsService engine(new FakeClipPlayer, dir.path());
    ASSERT_TRUE(engine.setBaseUrl(server.baseUrlString()));
    // Replaces the route's answer and fetches the list again with the same engine, so each call
    // sees what the earlier ones left stored.
    const auto answer = [&](const FakeHttpServer::Response &r) {
        server.route("GET", "/v1/voices", r);
        return TestUtil::await(engine.listVoices(QStringLiteral("k")));
    };
    // One of the five entries survives. A repeated id keeps its first name, and an entry with an
    // empty id, no id or no object at all is dropped without spoiling the rest.
    auto voices = answer(FakeHttpServer::Response::json(
        R"({"voices":[{"voice_id":"a","name":"A"},{"voice_id":"a","name":"Again"},{"voice_id":""},{"name":"x"},3]})"));
    ASSERT_EQ(voices.size(), 1);
    EXPECT_EQ(voices.first().name, "A");
    // Each of these must leave the stored voice in place. The third is a list with no usable
    // entry. The last is valid JSON with an empty list, padded past 10 MiB: had it been accepted,
    // the stored voice would be gone, so keeping it shows that the size was refused.
    for (const auto &bad :
         {FakeHttpServer::Response::text("<html>oops</html>"), FakeHttpServer::Response::json(R"({"other":[]})"),
          FakeHttpServer::Response::json(R"({"voices":[{"voice_id":5}]})"), FakeHttpServer::Response::withStatus(500),
          FakeHttpServer::Response::json(QByteArray(R"({"voices":[)") + QByteArray(10 * 1024 * 1024, ' ') + "]}")}) {
        voices = answer(bad);
        ASSERT_EQ(voices.size(), 1);
        EXPECT_EQ(engine.voices().size(), 1);
    }
    // A well-formed empty list is a good answer, unlike the bad ones above, and does replace the
    // stored voices.
    voices = answer(FakeHttpServer::Response::json(R"({"voices":[]})"));
    EXPECT_TRUE(voices.isEmpty());
    EXPECT_TRUE(engine.voices().isEmpty());

    struct Case {
        int status;
        const char *reason;
    };
    for (const Case c :
         {Case{401, "invalid_key"}, Case{403, "invalid_key"}, Case{402, "quota"}, Case{429, "unknown"}}) {
        server.route("GET", "/v1/user", FakeHttpServer::Response::withStatus(c.status));
        const ElevenLabsKeyCheck check = TestUtil::await(engine.validateKey(QStringLiteral("k")));
        EXPECT_FALSE(check.success);
        EXPECT_EQ(check.reason, QString::fromLatin1(c.reason)) << c.status;
    }
    // A blank key is turned down before any request is made, which the unchanged count shows.
    const int before = server.requestCount();
    EXPECT_EQ(TestUtil::await(engine.validateKey(QStringLiteral("   "))).reason, QStringLiteral("invalid_key"));
    EXPECT_EQ(server.requestCount(), before);
    server.route("GET", "/v1/user", FakeHttpServer::Response::json("{}"));
    // A successful check also returns the voices. The id is required, but a missing name is
    // replaced by "Voice".
    server.route("GET", "/v1/voices", FakeHttpServer::Response::json(R"({"voices":[{"voice_id":"z"}]})"));
    const ElevenLabsKeyCheck ok = TestUtil::await(engine.validateKey(QStringLiteral("k")));
    EXPECT_TRUE(ok.success);
    ASSERT_EQ(ok.voices.size(), 1);
    EXPECT_EQ(ok.voices.first().name, "Voice");
    // With the server gone no status comes back at all, and that is reported apart from a refused
    // key.
    server.close();
    EXPECT_EQ(TestUtil::await(engine.validateKey(QStringLiteral("k"))).reason, QStringLiteral("network"));
}

// A clip the audio output refuses because another program (or the open
// microphone) holds it is passed over as played; any other failure is one.
TEST(SentenceStream, AClipRefusedByABusyOutputIsSkippedNotReported)
{
    struct Case {
        const char *error;
        bool busy;
    };
    // The third and fourth messages share the same opening words, so the match has to depend on
    // the cause at the end.
    const QList<Case> cases{
        {"Error Domain=NSOSStatusErrorDomain Code=561017449", true},
        {"AVAudioSessionErrorCodeCannotInterruptOthers", true},
        {"The audio output could not be opened: Device or resource busy", true},
        {"The audio output could not be opened: No such device", false},
        {"", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(AudioSessionBusyError::matches(QString::fromLatin1(c.error)), c.busy);
        QTemporaryDir dir;
        auto *player = new FakeClipPlayer;
        ScriptedStreamSpeech engine(player, dir.path());
        QSignalSpy completed(&engine, &SpeechEngine::completed);
        QSignalSpy failed(&engine, &SpeechEngine::failed);
        const UtteranceToken token = engine.speak(QStringLiteral("Hello there."));
        ASSERT_TRUE(waitUntilStream([&] { return player->playing; }));
        // The test raises the player's signal itself, once the clip is playing, to stand for the
        // output's refusal.
        Q_EMIT player->failed(QString::fromLatin1(c.error));
        // Waiting for either outcome lets a wrong one fail at the checks below instead of running
        // into the time limit.
        ASSERT_TRUE(waitUntilStream([&] { return !completed.isEmpty() || !failed.isEmpty(); }));
        if (c.busy) {
            ASSERT_EQ(completed.size(), 1);
            EXPECT_EQ(completed[0][0].value<UtteranceToken>(), token);
            EXPECT_TRUE(failed.isEmpty());
        } else {
            EXPECT_TRUE(completed.isEmpty());
            ASSERT_EQ(failed.size(), 1);
        }
    }
    // No error text at all does not count as busy.
    EXPECT_FALSE(AudioSessionBusyError::matches(std::nullopt));
}
