/*
 * These tests drive the desktop speech server over real HTTP on the loopback address and check its
 * request parser separately. The first test runs the server in a peer process, takes the run token
 * from the line it prints, speaks through it with the remote engine, and then sends raw requests
 * with and without valid credentials. The second keeps engine and server in this process, so that
 * it can read their state while a port or a voice pack comes and goes. The last feeds request
 * bodies straight to the parser, with no socket involved.
 */
#include "support/FakeClipPlayer.h"
#include "support/TinyVoicePacks.h"

#include "services/speech/DesktopKokoroServer.h"
#include "services/speech/KokoroTtsService.h"
#include "services/speech/RemoteKokoroTtsService.h"
#include "services/speech/SpeechWav.h"
#include "support/TestUtil.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>

namespace
{
using TinyVoicePacks::waitUntil;

// The parts of an HTTP reply that the checks need, copied out so that they outlive the reply
// object. A body that is not a JSON object gives an empty object from json(), so looking up a
// field then yields an empty value.
struct Answer {
    int status = 0;
    QByteArray body;
    QByteArray contentType;
    bool allowsOtherOrigins = false;
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

// One request as the host's proxy sends it (with the run token), or with
// the extra headers of `headers` (a null value leaves that header out).
Answer send(quint16 port, const QByteArray &method, const QString &path, const QByteArray &body = {},
            const QString &token = {}, const QList<std::pair<QByteArray, QByteArray>> &headers = {})
{
    // Every call has its own manager, so no connection or header carries over from one case to the
    // next. The proxy is switched off because a proxy configured on the machine could otherwise
    // take the loopback request.
    QNetworkAccessManager manager;
    manager.setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)));
    if (method == "POST") request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    if (!token.isEmpty()) request.setRawHeader("X-Parvel-Token", token.toUtf8());
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    // The custom request form takes the method as bytes, which lets one function send GET, POST,
    // OPTIONS and DELETE. The extra headers were set last and so replace a default such as Host.
    QNetworkReply *reply = manager.sendCustomRequest(request, method, body);
    waitUntil([reply] { return reply->isFinished(); });
    Answer answer;
    // Without an HTTP answer the attribute is invalid and converts to 0, which matches none of the
    // expected codes, so the caller's comparison reports the failure.
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.body = reply->readAll();
    answer.contentType = reply->rawHeader("Content-Type");
    answer.allowsOtherOrigins = reply->hasRawHeader("Access-Control-Allow-Origin");
    delete reply;
    return answer;
}

QString peerProgram()
{
    return QDir(TestPaths::binaryDir()).filePath(QStringLiteral("tests/parvel_speech_server_peer"));
}
} // namespace

// Adds nothing to its base. It gives the tests here their own suite name while they use the base's
// pack installer, home and clip folders and preferences.
class SpeechServer : public TinyVoiceHome
{
};

// Two processes on 127.0.0.1: the desktop's speech server in a peer program
// with the tiny Piper pack, and the remote engine of this process speaking
// through it, once and as a sentence stream; then every route of the table.
TEST_F(SpeechServer, ServesItsVoicesToTheRemoteEngine)
{
    ASSERT_TRUE(installPiper());
    // The port is chosen here and handed to the peer as an argument, so both sides know it before
    // the server is up and the peer has to report only the token.
    const quint16 port = TestUtil::closedPort();
    QProcess peer;
    // Only the peer's error output goes to the test's own. Its standard output stays readable
    // here, because the ready line arrives on it.
    peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    peer.start(peerProgram(), {home.path(), QString::number(port)});
    // A peer that exits early ends the wait as well. The line read next is then empty and the
    // prefix check fails at once instead of after the full timeout.
    ASSERT_TRUE(waitUntil([&] { return peer.canReadLine() || peer.state() == QProcess::NotRunning; }));
    const QByteArray ready = peer.readLine().trimmed();
    ASSERT_TRUE(ready.startsWith("ready ")) << ready.constData();
    // The run token, which the host's proxy puts on what it forwards.
    const QString token = QString::fromLatin1(ready.mid(6));
    ASSERT_EQ(token.size(), 48);

    auto *player = new FakeClipPlayer;
    RemoteKokoroTtsService remote(player, clips.path());
    ASSERT_TRUE(TestUtil::await(remote.initialize({.language = QStringLiteral("de-DE"),
                                                   .serverUrl = QStringLiteral("http://127.0.0.1:%1/").arg(port),
                                                   .authToken = token})));
    // The spies are attached after initialize and before the first speak, so they see each signal
    // of the utterances below.
    QSignalSpy completed(&remote, &SpeechEngine::completed);
    QSignalSpy failed(&remote, &SpeechEngine::failed);
    ASSERT_NE(remote.speak(QStringLiteral("Guten Tag, wie geht es dir heute?")), 0u);
    // Waiting for a failure too makes a refused request end the wait early. The next check then
    // fails on the number of loaded clips.
    ASSERT_TRUE(waitUntil([&] { return !player->loaded.isEmpty() || !failed.isEmpty(); }));
    ASSERT_EQ(player->loaded.size(), 1);
    QFile clip(player->loaded.first());
    ASSERT_TRUE(clip.open(QIODevice::ReadOnly));
    const auto header = SpeechWav::readHeader(clip.read(SpeechWav::kHeaderBytes));
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(header->sampleRate, 22050);
    // A plain PCM WAV header takes 44 bytes, so the data length it states must equal the rest of
    // the file. A clip cut short in transfer would break this.
    EXPECT_EQ(qint64(header->dataBytes), clip.size() - 44);
    EXPECT_GT(header->dataBytes, 0u);
    // The fake player does not finish a clip by itself. Ending it here must complete the utterance
    // before the call returns, as the next line checks without running the event loop.
    player->endClip();
    ASSERT_EQ(completed.size(), 1);

    const UtteranceToken stream = remote.startStreaming();
    ASSERT_NE(stream, 0u);
    // The first piece holds two whole sentences. The third has no text after its full stop, so it
    // has to be spoken at the latest when the stream is finished.
    remote.feedText(stream, QStringLiteral("Das ist der erste Satz. Das ist der zweite Satz. "));
    remote.feedText(stream, QStringLiteral("Und hier kommt der dritte."));
    remote.finishStreaming(stream);
    // The condition also does work: each poll ends the clip being played, which lets the next
    // sentence follow, until the second completion arrives. Three sentences and the earlier clip
    // make the four loads checked below.
    ASSERT_TRUE(waitUntil([&] {
        if (player->playing) player->endClip();
        return completed.size() == 2;
    }));
    EXPECT_EQ(player->loaded.size(), 1 + 3);
    EXPECT_TRUE(failed.isEmpty());

    // One mebibyte is far above the 64 KiB that the refusal names, while the long text passes its
    // limit of 5000 characters by just one. The first must be refused for its size with 413, the
    // second for its text with 400.
    const QByteArray big(1024 * 1024, ' ');
    const QByteArray longText = "{\"text\":\"" + QByteArray(5001, 'a') + "\"}";
    struct Case {
        const char *method;
        const char *path;
        QByteArray body;
        int status;
        const char *expect; // in the body, or the content type for WAV
    } cases[] = {
        {"GET", "/tts", {}, 200, "\"service\":\"kokoro-tts\""},
        {"GET", "/tts/health", {}, 200, "\"engineReady\":true"},
        {"GET", "/health", {}, 200, "\"activeModel\":\"on-device\""},
        {"GET", "/tts/voices", {}, 200, "\"modelId\":\"de\""},
        {"GET", "/ttsvoices", {}, 404, "\"error\":\"Not found\""},
        {"GET", "/tts/other", {}, 404, "Not found"},
        {"DELETE", "/tts/generate", {}, 404, "Not found"},
        {"OPTIONS", "/tts/generate", {}, 204, ""},
        {"POST", "/tts/generate", "{\"text\":\"   \"}", 400, "Missing or invalid \\\"text\\\" field"},
        {"POST", "/tts/generate", "[1,2]", 400, "Missing or invalid"},
        {"POST", "/tts/generate", "", 400, "Missing or invalid"},
        {"POST", "/tts/generate", longText, 400, "5000"},
        {"POST", "/tts/generate", "{\"text\":\"Hallo Welt.\",\"speakerId\":\"x\"}", 500, "speakerId"},
        {"POST", "/tts/generate", "{not json", 500, "not valid JSON"},
        {"POST", "/tts/generate", big, 413, "64 KiB"},
        {"POST", "/tts/generate", "{\"text\":\"Hallo Welt, wie geht es?\",\"speakerId\":3.9}", 200, "audio/wav"},
        {"POST", "/tts/generate-stream", "{\"text\":\"Hallo Welt, wie geht es?\",\"model\":\"de\"}", 200, "audio/wav"},
    };
    // All cases go to the same peer in turn, so a refused or oversized request must leave the
    // server able to answer the next one.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        const Answer answer = send(port, c.method, QString::fromLatin1(c.path), c.body, token);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_FALSE(answer.allowsOtherOrigins);
        // Audio cannot be matched by a phrase, so these cases check the content type and the RIFF
        // mark at the start. The others look for a fragment of the body.
        if (c.status == 200 && QByteArray(c.expect) == "audio/wav") {
            EXPECT_EQ(answer.contentType, "audio/wav");
            EXPECT_TRUE(answer.body.startsWith("RIFF"));
        } else {
            EXPECT_TRUE(answer.body.contains(c.expect)) << answer.body.left(300).toStdString();
        }
        if (c.status != 200 && c.status != 204) {
            EXPECT_TRUE(answer.contentType.startsWith("application/json"));
        }
    }

    // Another user of this computer or a page in the browser gets nothing:
    // without the run token, under another host name, or with an Origin.
    const QByteArray generate = "{\"text\":\"Hallo Welt, wie geht es?\"}";
    const struct {
        const char *what;
        QString token;
        QList<std::pair<QByteArray, QByteArray>> headers;
        int status;
    } refusals[] = {
        {"no token", {}, {}, 401},
        {"wrong token", QString(48, QLatin1Char('0')), {}, 401},
        {"another host name", token, {{"Host", "rebound.example:" + QByteArray::number(port)}}, 403},
        {"a web page", token, {{"Origin", "https://page.example"}}, 403},
        {"a local file page", token, {{"Origin", "null"}}, 403},
    };
    // Each refusal is tried on a route that speaks and on one that only reports state, so the
    // check has to cover both.
    for (const auto &r : refusals) {
        SCOPED_TRACE(r.what);
        for (const char *route : {"/tts/generate", "/tts/health"}) {
            const Answer answer = send(port, std::string_view(route).ends_with("generate") ? "POST" : "GET",
                                       QString::fromLatin1(route), generate, r.token, r.headers);
            EXPECT_EQ(answer.status, r.status) << route;
            EXPECT_FALSE(answer.contentType.startsWith("audio/")) << route;
        }
    }
    // The counterpart to the refusals: with the right token, localhost and the port is accepted as
    // a host name just like the numeric address.
    EXPECT_EQ(
        send(port, "GET", QStringLiteral("/tts/health"), {}, token, {{"Host", "localhost:" + QByteArray::number(port)}})
            .status,
        200);
    // The peer is waited for after the kill, so that the process object is not destroyed while its
    // program still runs.
    peer.kill();
    peer.waitForFinished(5000);
}

// Start refuses without a ready pack and on a port another program holds
// (never adopting it); it listens on loopback only; a pack that disappears
// later gives 503.
TEST_F(SpeechServer, StartsOnlyWithAPackAndAFreePort)
{
    KokoroTtsService engine(new FakeClipPlayer, clips.path(), preferences.get());
    // The server works on the engine by pointer, so the engine is declared first and is destroyed
    // last.
    DesktopKokoroServer server(&engine);
    const quint16 port = TestUtil::closedPort();
    EXPECT_FALSE(TestUtil::await(server.start(port)));
    EXPECT_EQ(server.lastError(), QString::fromLatin1(DesktopKokoroServer::kNotDownloadedText));
    EXPECT_FALSE(server.isRunning());

    ASSERT_TRUE(installPiper());
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, port));
    EXPECT_FALSE(TestUtil::await(server.start(port)));
    EXPECT_TRUE(server.lastError().value_or(QString()).startsWith(QStringLiteral("Port %1 is in use").arg(port)))
        << server.lastError().value_or(QString()).toStdString();
    EXPECT_FALSE(server.isRunning());
    // The port has to be given up here, since the start below uses the same number and must now
    // succeed.
    holder.close();

    ASSERT_TRUE(TestUtil::await(server.start(port)));
    EXPECT_TRUE(server.isRunning());
    EXPECT_EQ(server.boundAddress(), QHostAddress(QHostAddress::LocalHost));
    // A successful start also clears the error left by the two refused ones.
    EXPECT_EQ(server.lastError(), std::nullopt);
    EXPECT_TRUE(TestUtil::await(server.start(port))); // already there
    EXPECT_TRUE(engine.isInitialized());

    // The pack goes away while the server is running, so a check made only at start would not
    // notice. The request carries a valid token and text, which leaves the pack as the reason for
    // the 503.
    ASSERT_TRUE(QFile::remove(QDir(KokoroModelManager::modelsRoot()).filePath(TinyVoicePacks::kPiperPack)));
    const Answer gone = send(port, "POST", QStringLiteral("/tts/generate"), "{\"text\":\"Hallo Welt, wie geht es?\"}",
                             server.accessToken());
    EXPECT_EQ(gone.status, 503);
    EXPECT_EQ(gone.json().value(QStringLiteral("error")).toString(),
              QString::fromLatin1(DesktopKokoroServer::kNotReadyText));
    server.stop();
    EXPECT_FALSE(server.isRunning());
}

TEST(SpeechServerRequests, GenerateBodies)
{
    // Numbers are cut towards zero, so 3.9 gives speaker 3 and -2.7 gives -2. A numeric text of 42
    // is read as "42", and language wins over model when both are given. Absent or blank text
    // gives 400, while broken JSON or a string where a number belongs gives 500.
    struct Case {
        QByteArray body;
        int refusal; // 0: accepted
        QString text;
        int speakerId;
        double speed;
        std::optional<QString> language;
    } cases[] = {
        {"{\"text\":\"hi\"}", 0, "hi", 0, 1.0, std::nullopt},
        {"{\"text\":\"hi\",\"speakerId\":3.9,\"speed\":1.5}", 0, "hi", 3, 1.5, std::nullopt},
        {"{\"text\":\"hi\",\"speakerId\":-2.7}", 0, "hi", -2, 1.0, std::nullopt},
        {"{\"text\":\"hi\",\"model\":\"es\"}", 0, "hi", 0, 1.0, QStringLiteral("es")},
        {"{\"text\":\"hi\",\"language\":\"de-DE\",\"model\":\"es\"}", 0, "hi", 0, 1.0, QStringLiteral("de-DE")},
        {"{\"text\":42}", 0, "42", 0, 1.0, std::nullopt},
        {"{\"text\":\"   \"}", 400, {}, 0, 0, std::nullopt},
        {"{\"text\":null}", 400, {}, 0, 0, std::nullopt},
        {"[\"text\"]", 400, {}, 0, 0, std::nullopt},
        {"  ", 400, {}, 0, 0, std::nullopt},
        {"{\"text\":\"hi\",\"speakerId\":\"3\"}", 500, {}, 0, 0, std::nullopt},
        {"{\"text\":\"hi\",\"speed\":\"fast\"}", 500, {}, 0, 0, std::nullopt},
        {"{\"text\":", 500, {}, 0, 0, std::nullopt},
        {"{\"text\":\"" + QByteArray(5001, 'a') + "\"}", 400, {}, 0, 0, std::nullopt},
    };
    for (const Case &c : cases) {
        // The label is cut to 60 bytes because one of the bodies holds more than 5000 characters.
        SCOPED_TRACE(c.body.left(60).toStdString());
        const auto parsed = DesktopKokoroServer::parseGenerate(c.body);
        if (c.refusal) {
            // The parser returns either a refusal or a request. Asking for the wrong alternative
            // yields a null pointer, so a wrong outcome fails the assertion instead of throwing.
            const auto *refusal = std::get_if<DesktopKokoroServer::Refusal>(&parsed);
            ASSERT_NE(refusal, nullptr);
            EXPECT_EQ(refusal->status, c.refusal);
            continue;
        }
        const auto *request = std::get_if<DesktopKokoroServer::GenerateRequest>(&parsed);
        ASSERT_NE(request, nullptr);
        EXPECT_EQ(request->text, c.text);
        EXPECT_EQ(request->speakerId, c.speakerId);
        EXPECT_DOUBLE_EQ(request->speed, c.speed);
        EXPECT_EQ(request->language, c.language);
    }
}
