// The request proxy against local fake back-ends: routing, the upstream
// request it builds, the body pipe, flow control, cancellation, time-outs and
// the failures a phone sees.
#include "ProxyTestSupport.h"

#include "desktop/homehost/proxy/HostFrames.h"
#include "services/storage/DatabaseService.h"
#include "utils/HttpSyntax.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <qcoro/qcorotimer.h>

namespace
{

// Builds a header list in the order given, without merging or changing names.
DesktopRequestProxy::Headers proxyHeaders(std::initializer_list<std::pair<const char *, const char *>> list)
{
    DesktopRequestProxy::Headers out;
    for (const auto &[name, value] : list)
        out.append({QString::fromUtf8(name), QString::fromUtf8(value)});
    return out;
}

} // namespace

using RequestProxyTest = ProxyFixture;

// Checks the choice of back-end alone, with no server running: the path is looked at first, then
// the header, then what the record shares.
TEST(RequestProxyRouting, ResolvesTargetsByPathHeaderAndRecord)
{
    // A default record already shares LM Studio and the built-in server, so `all` only adds the
    // others, while the two records below switch defaults off.
    DesktopRelayBackends all;
    all.a1111Host = QStringLiteral("10.0.0.7");
    all.comfyUiHost = QStringLiteral("10.0.0.8");
    all.kokoroReady = true;
    all.advertiseOllama = all.advertiseOmlx = all.advertiseJan = all.advertiseUnsloth = true;
    DesktopRelayBackends builtinOnly;
    builtinOnly.advertiseLmStudio = false;
    DesktopRelayBackends nothing;
    nothing.advertiseLmStudio = nothing.advertiseBuiltin = false;
    // A path that belongs to one server wins over the header: "/sdapi/v1/txt2img" goes to a1111
    // even when "lmstudio" is named. The header is read without regard to case or outer spaces, as
    // "Ollama " shows. "lmstudio" falls back to the built-in server when LM Studio is not shared,
    // but "ollama" has no such fallback, and an unknown name gives no target instead of the
    // default one.
    const struct {
        const char *path;
        const char *backend;
        const DesktopRelayBackends *record;
        const char *kind; // "" for none
    } cases[] = {
        {"/tts/speak", "", &all, "kokoro"},
        {"/tts/speak", "", &nothing, ""},
        {"/sdapi/v1/txt2img", "lmstudio", &all, "a1111"},
        {"/sdapi/v1/txt2img", "", &nothing, ""},
        {"/api/prompt", "lmstudio", &all, "comfyui"},
        {"/api/prompt", "lmstudio", &builtinOnly, ""},
        {"/view?filename=x.png", "", &all, "comfyui"},
        {"/v1/chat/completions", "ollama", &builtinOnly, ""},
        {"/v1/chat/completions", "Ollama ", &all, "ollama"},
        {"/api/tags", "", &all, "ollama"},
        {"/api/tags", "", &builtinOnly, ""},
        {"/v1/models", "lmstudio", &builtinOnly, "parvelDesktop"},
        {"/v1/models", "", &all, "lmStudio"},
        {"/v1/models", "builtin", &all, "parvelDesktop"},
        {"/v1/models", "parvelDesktop", &nothing, ""},
        {"/v1/models", "omlx", &all, "omlx"},
        {"/v1/models", "jan", &all, "jan"},
        {"/v1/models", "unsloth", &all, "unsloth"},
        {"/v1/models", "mystery", &all, ""},
        {"/v1/models", "", &nothing, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.path) + " / " + c.backend);
        const auto target = DesktopRequestProxy::resolveTarget(
            QString::fromUtf8(c.path), proxyHeaders({{"X-Parvel-Backend", c.backend}}), *c.record);
        // No target reads as an empty name, which is how the table writes "none".
        EXPECT_EQ(target ? target->name() : QString(), QString::fromUtf8(c.kind));
    }
    const auto a1111 = DesktopRequestProxy::resolveTarget(QStringLiteral("/sdapi/v1/options"), {}, all);
    ASSERT_TRUE(a1111);
    EXPECT_EQ(a1111->host, QStringLiteral("10.0.0.7"));
    // The test sets only the host, so this is the record's default port.
    EXPECT_EQ(a1111->port, 7860);
}

TEST(RequestProxyRouting, RoutePathsAndStreamingChats)
{
    // The session prefix "/s/abc" and the query are both cut off, leaving the path that routing
    // goes by.
    EXPECT_EQ(DesktopRequestProxy::pathOnlyOf(QStringLiteral("/s/abc/v1/models?x=1")), QStringLiteral("/v1/models"));
    // An empty path becomes the root, and one without a leading slash gets it.
    EXPECT_EQ(DesktopRequestProxy::pathOnlyOf(QStringLiteral("?x")), QStringLiteral("/"));
    EXPECT_EQ(DesktopRequestProxy::pathOnlyOf(QStringLiteral("v1")), QStringLiteral("/v1"));
    // With nothing after the session segment there is no inner path to take out, so the text stays
    // whole.
    EXPECT_EQ(DesktopRequestProxy::pathOnlyOf(QStringLiteral("/s/abc")), QStringLiteral("/s/abc"));
    EXPECT_TRUE(DesktopRequestProxy::isHostStatusPath(QStringLiteral("/s/0123/parvel/host-status?x=1")));
    EXPECT_TRUE(DesktopRequestProxy::isSyncPath(QStringLiteral("parvel/sync")));
    EXPECT_TRUE(DesktopRequestProxy::isStreamingChatRequest(
        QStringLiteral("POST"), QStringLiteral("/v1/chat/completions"), " {\"stream\":true}"));
    // Only the JSON value true counts, not a string that reads "true".
    EXPECT_FALSE(DesktopRequestProxy::isStreamingChatRequest(
        QStringLiteral("POST"), QStringLiteral("/v1/chat/completions"), "{\"stream\":\"true\"}"));
    EXPECT_FALSE(DesktopRequestProxy::isStreamingChatRequest(QStringLiteral("GET"), QStringLiteral("/chat/completions"),
                                                             "{\"stream\":true}"));
    // The older completions route is not a chat, even when it streams.
    EXPECT_FALSE(DesktopRequestProxy::isStreamingChatRequest(QStringLiteral("POST"), QStringLiteral("/v1/completions"),
                                                             "{\"stream\":true}"));
    // The key must stand at the top level; one inside a message does not count.
    EXPECT_FALSE(DesktopRequestProxy::isStreamingChatRequest(
        QStringLiteral("POST"), QStringLiteral("/v1/chat/completions"), R"({"messages":[{"stream":true}]})"));
    // Of two keys with the same name the last one wins, so this request does not stream.
    EXPECT_FALSE(DesktopRequestProxy::isStreamingChatRequest(
        QStringLiteral("POST"), QStringLiteral("/v1/chat/completions"), R"({"stream":true,"stream":false})"));
    // A body cut short is not valid JSON and therefore not a streaming chat, although the key and
    // its value can be read in it.
    EXPECT_FALSE(DesktopRequestProxy::isStreamingChatRequest(
        QStringLiteral("POST"), QStringLiteral("/v1/chat/completions"), "{\"stream\":true"));
}

TEST(RequestProxyRouting, ErrorTextsAndEvents)
{
    // The message is looked for in error.message, then in a plain error string, then in a
    // top-level message, where a number is turned into text. A body that is not JSON is used
    // trimmed.
    EXPECT_EQ(DesktopRequestProxy::sseErrorMessage(500, QStringLiteral(R"({"error":{"message":"boom"}})")),
              QStringLiteral("boom"));
    EXPECT_EQ(DesktopRequestProxy::sseErrorMessage(500, QStringLiteral(R"({"error":"flat"})")), QStringLiteral("flat"));
    EXPECT_EQ(DesktopRequestProxy::sseErrorMessage(500, QStringLiteral(R"({"message":3})")), QStringLiteral("3"));
    EXPECT_EQ(DesktopRequestProxy::sseErrorMessage(500, QStringLiteral(" plain ")), QStringLiteral("plain"));
    // 700 characters are too many to show a user as a message, so a general sentence with the
    // status takes the body's place.
    EXPECT_EQ(DesktopRequestProxy::sseErrorMessage(500, QString(700, QLatin1Char('x'))),
              QStringLiteral("The model server on this computer answered HTTP 500."));
    // The message is the one passed in, "boom", and not the body's "m"; only type and code come
    // from the body. The blank line at the end is what closes a server-sent event.
    EXPECT_EQ(DesktopRequestProxy::sseErrorEvent(QStringLiteral("boom"),
                                                 QStringLiteral(R"({"error":{"code":7,"type":"oom","message":"m"}})")),
              QStringLiteral("data: {\"error\":{\"message\":\"boom\",\"type\":\"oom\",\"code\":7}}\n\n"));
    const UpstreamFailure refused =
        UpstreamFailure::make(UpstreamFailure::Kind::socket, QStringLiteral("Connection refused"), 111);
    EXPECT_EQ(
        DesktopRequestProxy::_friendlyBackendError(QStringLiteral("lmStudio"), refused),
        QStringLiteral("LM Studio isn't running on this computer. Start it (or turn it off in Share with phone), then "
                       "try again."));
    // The last argument is the silence in seconds: 600 becomes "10 minutes" in the text.
    const UpstreamFailure silent =
        UpstreamFailure::make(UpstreamFailure::Kind::timeout, QStringLiteral("No upstream data"), 0, 600);
    EXPECT_EQ(DesktopRequestProxy::_friendlyBackendError(QStringLiteral("lmStudio"), silent),
              QStringLiteral("LM Studio stopped responding on this computer (no data for 10 minutes)."));
    EXPECT_EQ(DesktopRequestProxy::_humanDuration(std::nullopt), QStringLiteral("a long time"));
    // Below a minute the seconds are named; from 60 on it is minutes, with the singular for
    // exactly one.
    EXPECT_EQ(DesktopRequestProxy::_humanDuration(59), QStringLiteral("59 s"));
    EXPECT_EQ(DesktopRequestProxy::_humanDuration(60), QStringLiteral("1 minute"));
    const UpstreamFailure other = UpstreamFailure::make(UpstreamFailure::Kind::other, QStringLiteral("boom"));
    // A back-end without a display name appears under the name it was given.
    EXPECT_EQ(DesktopRequestProxy::_friendlyBackendError(QStringLiteral("x"), other),
              QStringLiteral("x not reachable: boom"));
}

// Compares the dumped text and not the parsed values, so the order of the keys is fixed as well:
// ordered JSON keeps them as they were inserted.
TEST(RequestProxyRouting, HostStatusDocument)
{
    DesktopRelayBackends record;
    record.advertiseOllama = true;
    record.kokoroReady = true;
    // Says nothing of the built-in server or of Ollama. Both are shared, so the document must
    // still list them, as false, while the speech server's entry is true along with kokoroReady.
    record.reachable = {{QStringLiteral("imageGen"), true}, {QStringLiteral("lmStudio"), true}};
    record.lan = {QStringLiteral("https://192.168.1.5:8743")};
    record.lanFingerprint = QString(64, QLatin1Char('a'));
    EXPECT_EQ(
        DesktopRequestProxy::hostStatusPayload(record, true).dump(),
        R"({"ok":true,"host":"parvelDesktop","platform":"linux","backends":["parvelDesktop","lmStudio","ollama"],)"
        R"("reachable":{"imageGen":true,"lmStudio":true,"parvelDesktop":false,"ollama":false,"kokoro":true},)"
        R"("kokoroReady":true,"runtimeRunning":true,"connectVersion":"2.1.0",)"
        R"("capabilities":["cancel","utf8Stream","modelSwitch","syncManifest"],)"
        R"("lan":["https://192.168.1.5:8743"],"lanFingerprint":")" +
            std::string(64, 'a') + "\"}");
    // With nothing shared, the list of back-ends is still there but empty, while the fingerprint's
    // key is left out altogether.
    DesktopRelayBackends bare;
    bare.advertiseBuiltin = bare.advertiseLmStudio = false;
    bare.lanFingerprint = QString();
    const OrderedJson payload = DesktopRequestProxy::hostStatusPayload(bare, false);
    EXPECT_TRUE(payload["backends"].empty());
    EXPECT_FALSE(payload.contains("lanFingerprint"));
}

TEST_F(RequestProxyTest, StreamsAChatAsTextChunksWithASafeUpstreamRequest)
{
    // Pieces far enough apart that only a proxy holding them back joins two,
    // not a busy machine's late turn.
    lmStudio.route(
        "POST", "/v1/chat/completions",
        FakeHttpServer::Response::stream({"data: {\"a\":1}\n\n", "data: {\"a\":2}\n\n", "data: [DONE]\n\n"}, 250));
    // The request mixes what must be changed on the way: a lower-case method, a session prefix, a
    // Base64 body, a false length, and headers meant for the proxy or for the phone's own
    // connection.
    QList<OrderedJson> frames = run(
        request(R"({"type":"request","id":9,"method":"post","path":"/s/abc/v1/chat/completions?x=1",)"
                R"("headers":{"Content-Type":"application/json","X-Parvel-Token":"t","x-parvel-backend":"lmstudio",)"
                R"("Accept-Encoding":"br","Host":"evil","X-Custom":"kept","Content-Length":"999"},)"
                R"("body":"eyJzdHJlYW0iOnRydWV9","bodyEncoding":"base64"})"));
    ASSERT_GE(frames.size(), 3);
    EXPECT_EQ(frames.first()["type"], "response-start");
    // The phone sent the number 9; ids are strings in the answers.
    EXPECT_EQ(frames.first()["id"], "9");
    EXPECT_EQ(frames.first()["status"], 200);
    EXPECT_EQ(frames.first()["headers"]["content-type"], "text/event-stream");
    // Both headers describe the connection between proxy and back-end, which the phone is not on.
    EXPECT_FALSE(frames.first()["headers"].contains("transfer-encoding"));
    EXPECT_FALSE(frames.first()["headers"].contains("connection"));
    EXPECT_EQ(frames.last(), HostFrames::responseEnd(QStringLiteral("9")));
    EXPECT_EQ(textOf(frames), QStringLiteral("data: {\"a\":1}\n\ndata: {\"a\":2}\n\ndata: [DONE]\n\n"));
    // A start, at least two chunks and an end. Had the proxy gathered the three pieces into one
    // chunk, there would be only 3 frames.
    EXPECT_GE(frames.size(), 4) << "pieces are passed on as they come";

    const FakeHttpServer::Request sent = lmStudio.lastRequest();
    EXPECT_EQ(sent.path, QStringLiteral("/v1/chat/completions"));
    EXPECT_EQ(sent.query, QStringLiteral("x=1"));
    EXPECT_EQ(sent.body, "{\"stream\":true}");
    EXPECT_EQ(sent.header("x-custom"), "kept");
    EXPECT_FALSE(sent.hasHeader("x-parvel-token"));
    EXPECT_FALSE(sent.hasHeader("x-parvel-backend"));
    EXPECT_NE(sent.header("host"), "evil");
    // The proxy decodes bodies before it passes them on, so the back-end must not be offered the
    // phone's choice of encodings.
    EXPECT_NE(sent.header("accept-encoding"), "br");
    // Counted on the decoded body, {"stream":true}, which has 15 bytes: neither the 999 the phone
    // claimed nor the 20 characters of the Base64 text.
    EXPECT_EQ(sent.header("content-length"), "15");
}

TEST_F(RequestProxyTest, MediaTypesDecideBetweenBinaryAndTextChunks)
{
    // The length is given because a zero byte stands inside. The first byte is not valid UTF-8, so
    // binary and text chunks treat these bytes differently.
    const QByteArray png("\x89PNG\r\n\x1a\n\x00\x01", 10);
    const struct {
        const char *contentType;
        bool binary;
    } cases[] = {{"image/png", true},
                 {"audio/wav", true},
                 {"application/octet-stream", true},
                 {"text/plain", false},
                 {"application/json; charset=utf-8", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.contentType);
        lmStudio.route("GET", "/file",
                       FakeHttpServer::Response::withStatus(200, png).header("Content-Type", c.contentType));
        QList<OrderedJson> frames = run(request(R"({"id":"f","path":"/file"})"));
        ASSERT_EQ(types(frames).section(QLatin1Char(' '), 0, 0), QStringLiteral("response-start"));
        ASSERT_EQ(frames.last()["type"], "response-end");
        QByteArray bytes;
        for (const OrderedJson &frame : frames) {
            if (frame["type"] != "response-chunk") continue;
            // The key is there only on binary chunks; a phone tells the two kinds apart by its
            // presence.
            EXPECT_EQ(frame.contains("encoding"), c.binary);
            const QByteArray data = QByteArray::fromStdString(frame["data"].get<std::string>());
            // Each chunk is decoded by itself, since each is a complete Base64 text and may end in
            // padding.
            bytes += c.binary ? QByteArray::fromBase64(data) : data;
        }
        // Binary chunks must give back the exact bytes. Text chunks cannot carry the invalid first
        // byte, so there both sides are compared after decoding, which puts the same replacement
        // character in its place.
        if (c.binary) {
            EXPECT_EQ(bytes, png);
        } else
            EXPECT_EQ(QString::fromUtf8(bytes), QString::fromUtf8(png));
    }
}

TEST_F(RequestProxyTest, GzipBodiesArriveDecodedAndEmptyBodiesEndAtOnce)
{
    // Given with its length, as the compressed data contains zero bytes.
    const QByteArray gzip("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xab\x56\xca\x48\xcd\xc9\xc9\x57\xb2\x52\x4a\xaf"
                          "\xca\x2c\x50\xaa\x05\x00\xf6\x4f\x05\x6f\x10\x00\x00\x00",
                          36);
    lmStudio.route("GET", "/v1/models",
                   FakeHttpServer::Response::withStatus(200, gzip)
                       .header("Content-Type", "application/json")
                       .header("Content-Encoding", "gzip"));
    QList<OrderedJson> frames = run(request(R"({"id":1,"path":"/v1/models"})"));
    EXPECT_EQ(textOf(frames), QStringLiteral("{\"hello\":\"gzip\"}"));
    // Both headers would be wrong for the phone: the body is no longer compressed, and it has 16
    // bytes instead of the 36 that came from the back-end.
    EXPECT_FALSE(frames.first()["headers"].contains("content-encoding"));
    EXPECT_FALSE(frames.first()["headers"].contains("content-length"));

    lmStudio.route("GET", "/empty", FakeHttpServer::Response::text(""));
    // An empty body sends no empty chunk; the end follows the start directly.
    EXPECT_EQ(types(run(request(R"({"id":2,"path":"/empty"})"))), QStringLiteral("response-start response-end"));
}

// An error status that the back-end itself answered is an ordinary response to the phone, with its
// body untouched. A response-error frame is kept for requests that got no complete answer.
TEST_F(RequestProxyTest, UpstreamErrorsPassThroughUnchanged)
{
    lmStudio.route("POST", "/v1/chat/completions",
                   FakeHttpServer::Response::json(R"({"error":{"message":"no model"}})", 500));
    QList<OrderedJson> frames = run(request(R"({"id":1,"method":"POST","path":"/v1/chat/completions","body":"{}"})"));
    ASSERT_EQ(types(frames), QStringLiteral("response-start response-chunk response-end"));
    EXPECT_EQ(frames.first()["status"], 500);
    EXPECT_EQ(textOf(frames), QStringLiteral(R"({"error":{"message":"no model"}})"));
}

TEST_F(RequestProxyTest, FailuresBecomeFriendlyTexts)
{
    // Nothing listens on this port, so the connection is refused at once and no time-out is
    // involved.
    DesktopRequestProxy::setBackendPortForTesting(QStringLiteral("lmStudio"), TestUtil::closedPort());
    QList<OrderedJson> frames = run(request(R"({"id":1,"path":"/v1/models"})"));
    // The error is the only frame, as there was no head from which to make a response-start.
    ASSERT_EQ(frames.size(), 1);
    EXPECT_EQ(frames.first(),
              HostFrames::responseError(QStringLiteral("1"), 502,
                                        QStringLiteral("LM Studio isn't running on this computer. Start it "
                                                       "(or turn it off in Share with phone), then try "
                                                       "again.")));
    // A request that failed must also leave the list of open ones, or its id would stay taken.
    EXPECT_EQ(proxy->openRequestCount(), 0);

    // A server that breaks off mid-body: the chunks so far, then the error.
    DesktopRequestProxy::setBackendPortForTesting(QStringLiteral("lmStudio"), lmStudio.port());
    FakeHttpServer::Response cut = FakeHttpServer::Response::stream({"partial"}, 10, "text/plain");
    // With a declared length of 1000 and only 7 bytes sent, the early end can be recognised. The
    // chunked form is switched off because its framing would stand in place of that length.
    cut.chunked = false;
    cut.header("Content-Length", "1000");
    lmStudio.route("GET", "/cut", cut);
    frames = run(request(R"({"id":2,"path":"/cut"})"));
    EXPECT_EQ(types(frames), QStringLiteral("response-start response-chunk response-error"));
    // The failure is reported in the closing frame, although a response-start has already gone
    // out; a phone has to look at how the frames end as well.
    EXPECT_EQ(frames.last()["status"], 502);
    EXPECT_TRUE(QString::fromStdString(frames.last()["error"]).startsWith(QStringLiteral("LM Studio not reachable: ")));

    // A server that answers something that is not HTTP.
    QTcpServer garbage;
    ASSERT_TRUE(garbage.listen(QHostAddress::LocalHost));
    QObject::connect(&garbage, &QTcpServer::newConnection, &garbage, [&garbage] {
        QTcpSocket *socket = garbage.nextPendingConnection();
        // Sent as soon as the connection opens, without waiting for a request;
        // disconnectFromHost() closes only after these bytes are written.
        socket->write("garbage garbage\r\n\r\n");
        socket->disconnectFromHost();
    });
    DesktopRequestProxy::setBackendPortForTesting(QStringLiteral("lmStudio"), garbage.serverPort());
    frames = run(request(R"({"id":3,"path":"/v1/models"})"));
    ASSERT_EQ(types(frames), QStringLiteral("response-error"));
    // Only the start of the text is fixed here; the reason behind it may vary.
    EXPECT_TRUE(QString::fromStdString(frames.last()["error"]).startsWith(QStringLiteral("LM Studio ")));
}

TEST_F(RequestProxyTest, SilenceAfterTheHeadTimesOutUnlessPaused)
{
    // Only the third limit is short. It is the one for silence after the head: the first two, of
    // 30 seconds, could not end a request whose second piece comes after 5.
    proxy->setTimeoutsForTesting(30000, 30000, 300);
    FakeHttpServer::Response stall = FakeHttpServer::Response::stream({"first", "late"}, 0, "text/plain");
    // "first" comes at once and "late" after 5000 ms, well beyond the limit of 300, so the answer
    // goes silent in the middle of its body.
    stall.pieces[1].delayMs = 5000;
    lmStudio.route("GET", "/stall", stall);
    QList<OrderedJson> frames = run(request(R"({"id":1,"path":"/stall"})"));
    ASSERT_EQ(types(frames), QStringLiteral("response-start response-chunk response-error"));
    EXPECT_TRUE(QString::fromStdString(frames.last()["error"])
                    .startsWith(QStringLiteral("LM Studio stopped responding on this computer (no data for ")));

    QList<OrderedJson> paused;
    begin(request(R"({"id":2,"path":"/stall"})"), paused);
    // The pause has to come once the answer is under way, so the first frame is awaited.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !paused.isEmpty(); }, 5000));
    proxy->pause(QStringLiteral("2"), HostChannel::lan());
    // More than three times the limit of 300 ms. A phone that paused the stream causes the silence
    // itself, so the time must not count against the back-end.
    QTest::qWait(1000);
    EXPECT_FALSE(types(paused).contains(QStringLiteral("response-error"))) << types(paused).toStdString();
    EXPECT_EQ(proxy->openRequestCount(), 1);
    proxy->cancel(QStringLiteral("2"), HostChannel::lan());
    ASSERT_TRUE(QTest::qWaitFor([&] { return allDone(); }, 5000));
    // A paused request can still be cancelled, and the cancel leaves neither an open entry nor an
    // error frame.
    EXPECT_EQ(proxy->openRequestCount(), 0);
    EXPECT_FALSE(types(paused).contains(QStringLiteral("response-error")));
}

TEST_F(RequestProxyTest, ACancelDuringTheUpstreamWaitSendsNothingAndClosesTheConnection)
{
    FakeHttpServer::Response slow = FakeHttpServer::Response::text("late");
    slow.delayMs = 5000;
    lmStudio.route("GET", "/slow", slow);
    QList<OrderedJson> frames;
    begin(request(R"({"id":"c","path":"/slow"})"), frames);
    // The back-end must have the request before the cancel, so that the cancel meets a proxy
    // waiting for the head and not one still connecting.
    ASSERT_TRUE(lmStudio.waitForRequests(1));
    // An open plain GET does not make the proxy busy.
    EXPECT_TRUE(proxy->isBusy() == false);
    proxy->cancel(QStringLiteral("c"), HostChannel::lan());
    // Calls for an id that was just cancelled, or that never existed, must do nothing: a phone's
    // messages can cross with the end of a request.
    proxy->pause(QStringLiteral("c"), HostChannel::lan());
    proxy->resume(QStringLiteral("c"), HostChannel::lan());
    proxy->cancel(QStringLiteral("unknown"), HostChannel::lan());
    ASSERT_TRUE(QTest::qWaitFor([&] { return allDone(); }, 5000));
    // No frame at all, not even an error: the phone gave this request up itself.
    EXPECT_TRUE(frames.isEmpty());
    EXPECT_EQ(proxy->openRequestCount(), 0);
    // The answer would take 5 seconds; the connection has to be closed and not left open until it
    // comes.
    EXPECT_TRUE(QTest::qWaitFor([&] { return lmStudio.openConnections() == 0; }, 5000));
}

TEST_F(RequestProxyTest, AnUpstreamConnectionServesTheNextRequestUnlessItsRequestWasCancelled)
{
    // A back-end that keeps its connections: "/ok" is answered, "/hang" never.
    int accepted = 0;
    int open = 0;
    int requests = 0;
    QTcpServer upstream; // after the counts: its sockets may still report while it goes
    ASSERT_TRUE(upstream.listen(QHostAddress::LocalHost));
    QObject::connect(&upstream, &QTcpServer::newConnection, &upstream, [&] {
        // One signal may stand for several waiting connections, so the loop takes them all.
        while (QTcpSocket *socket = upstream.nextPendingConnection()) {
            ++accepted;
            ++open;
            // Each connection has its own buffer, held by its handler and released together with
            // it.
            auto head = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::disconnected, socket, [socket, &open] {
                --open;
                socket->deleteLater();
            });
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, head, &requests] {
                *head += socket->readAll();
                qsizetype end;
                // Goes on while there is a whole head in the buffer, as one read can bring more
                // than one. The requests here are GETs without a body, so the next head starts
                // right after the blank line.
                while ((end = head->indexOf("\r\n\r\n")) >= 0) {
                    const QByteArray line = head->left(head->indexOf("\r\n"));
                    head->remove(0, end + 4);
                    ++requests;
                    // The spaces around the target make it match as a whole. "/hang" is counted
                    // above but gets no answer, so its request stays open.
                    if (line.contains(" /ok "))
                        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\nok");
                }
            });
        }
    });
    DesktopRequestProxy::setBackendPortForTesting(QStringLiteral("lmStudio"), upstream.serverPort());

    EXPECT_EQ(textOf(run(request(R"({"id":1,"path":"/ok"})"))), QStringLiteral("ok"));
    EXPECT_EQ(textOf(run(request(R"({"id":2,"path":"/ok"})"))), QStringLiteral("ok"));
    EXPECT_EQ(accepted, 1) << "the second request reuses the first one's connection";

    // A cancelled request's connection is closed, so the next one opens another.
    QList<OrderedJson> frames;
    begin(request(R"({"id":3,"path":"/hang"})"), frames);
    // Two requests for "/ok" and this one: the third count means that "/hang" has arrived.
    ASSERT_TRUE(QTest::qWaitFor([&] { return requests == 3; }, 5000));
    proxy->cancel(QStringLiteral("3"), HostChannel::lan());
    // Waits for the server's side of the close too, so that the old connection cannot serve the
    // next request.
    ASSERT_TRUE(QTest::qWaitFor([&] { return allDone() && open == 0; }, 5000));
    EXPECT_TRUE(frames.isEmpty());
    EXPECT_EQ(textOf(run(request(R"({"id":4,"path":"/ok"})"))), QStringLiteral("ok"));
    // The first connection carried requests 1 to 3 and went with the cancel; request 4 opened the
    // second.
    EXPECT_EQ(accepted, 2);
}

TEST_F(RequestProxyTest, CancelAllEndsOnlyItsChannel)
{
    FakeHttpServer::Response slow = FakeHttpServer::Response::text("late");
    // Long enough for both requests to be waiting when the cancel comes, and short enough for the
    // one on USB to finish within the test.
    slow.delayMs = 1500;
    lmStudio.route("GET", "/slow", slow);
    QList<OrderedJson> lan, usb;
    // Both requests have the id 1. An id is unique only within its channel, so they run side by
    // side, and a cancel has to go by the channel as well.
    begin(request(R"({"id":1,"path":"/slow"})"), lan);
    begin(request(R"({"id":1,"path":"/slow","headers":{"x-parvel-token":"session-token"}})"), usb, {},
          HostChannel::usb(1, 1));
    ASSERT_TRUE(lmStudio.waitForRequests(2));
    proxy->cancelAll(HostChannel::lan());
    ASSERT_TRUE(QTest::qWaitFor([&] { return allDone(); }, 8000));
    EXPECT_TRUE(lan.isEmpty());
    // The USB request still gets its whole answer, though the LAN request with the same id was
    // ended.
    EXPECT_EQ(textOf(usb), QStringLiteral("late"));
}

// The relay and a USB tunnel both lead to a peer of unknown standing (a
// service outside this computer; any device that claims to be a phone): each
// request carries the session token there, as on the LAN.
TEST_F(RequestProxyTest, RequestsOffTheLanMustCarryTheSessionToken)
{
    lmStudio.route("GET", "/v1/models", FakeHttpServer::Response::json(R"({"data":[]})"));
    // The refusal is compared as a whole frame, so a missing token, a wrong one and an empty one
    // all read the same to the peer.
    const OrderedJson unauthorised =
        HostFrames::responseError(QStringLiteral("1"), 401, QStringLiteral("Invalid or missing authentication token"));
    for (const HostChannel &channel : {HostChannel::relay(), HostChannel::usb(7, 1)}) {
        SCOPED_TRACE(channel.name().toStdString());
        // No token, then one that differs only in the case of its last letter, then the paths that
        // the proxy answers by itself, which must not skip the check because no back-end is
        // involved.
        const char *refused[] = {
            R"({"id":1,"path":"/v1/models"})",
            R"({"id":1,"path":"/v1/models","headers":{"x-parvel-token":"session-tokeN"}})",
            // The routes the proxy answers itself and home sync are behind it too.
            R"({"id":1,"path":"/parvel/host-status"})",
            R"({"id":1,"method":"POST","path":"/parvel/sync","body":"{}"})",
        };
        for (const char *message : refused)
            EXPECT_EQ(run(request(message), {}, channel), QList<OrderedJson>{unauthorised}) << message;
        // Without a provider there is no session token to compare with. An empty token from the
        // phone must not count as equal to that, so the request is refused as well.
        proxy->setTokenProvider({});
        EXPECT_EQ(run(request(R"({"id":1,"path":"/v1/models","headers":{"x-parvel-token":""}})"), {}, channel),
                  QList<OrderedJson>{unauthorised});
        // None of the refused requests was passed on to the back-end.
        EXPECT_EQ(lmStudio.requestCount(), 0);
        proxy->setTokenProvider([] { return QStringLiteral("session-token"); });
        QList<OrderedJson> frames =
            run(request(R"({"id":1,"path":"/v1/models","headers":{"X-Parvel-Token":"session-token"}})"), {}, channel);
        EXPECT_EQ(types(frames), QStringLiteral("response-start response-chunk response-end"));
        // The token is for the proxy; the back-end must not see it.
        EXPECT_FALSE(lmStudio.lastRequest().hasHeader("x-parvel-token"));
        frames = run(request(R"({"id":2,"path":"/parvel/host-status","headers":{"x-parvel-token":"session-token"}})"),
                     {}, channel);
        EXPECT_EQ(types(frames), QStringLiteral("response-start response-chunk response-end"));
        // The next channel's round expects a count of 0 again.
        lmStudio.clearRequests();
    }
}

// What a method, path or header may hold is what the LAN server reads a
// request head by, on every channel: nothing that could end a line, start a
// request or a header of its own, or split the request line at a space.
TEST_F(RequestProxyTest, RefusesInputThatWouldShapeTheUpstreamRequest)
{
    // Each entry is only the part of a request that is at fault; the loop below fills in the rest.
    // The entry with "(GET)" uses the raw-string delimiter j, because the characters )" inside it
    // would otherwise end the literal early.
    const char *cases[] = {
        // Methods: HTTP tokens only.
        R"({"method":"GET /echo?first=1 HTTP/1.1\r\nHost: x\r\n\r\nGET /echo?SMUGGLED=1 HTTP/1.1\r\nX-Junk:"})",
        R"({"method":"GET\r\n"})",
        R"({"method":"GET /x"})",
        R"({"method":"G\tET"})",
        R"({"method":"GET\u0000"})",
        R"j({"method":"(GET)"})j",
        R"({"method":"G@T"})",
        R"({"method":"P\u00d6ST"})",
        // Paths: no space, control character, DEL or fragment.
        R"({"path":"/v1/models HTTP/1.1\r\nHost: x"})",
        R"({"path":"/v1/\u0001models"})",
        R"({"path":"/v1/models\u007f"})",
        R"({"path":"/a b"})",
        R"({"path":"/a#b"})",
        R"({"path":"/a?q=1 2"})",
        // Header names: tokens only.
        R"({"headers":{"X-A\nB":"a"}})",
        R"({"headers":{"X A":"a"}})",
        R"({"headers":{"X-A:":"a"}})",
        R"({"headers":{"":"a"}})",
        R"({"headers":{"X-\u00e9":"a"}})",
        // Header values: no control character but the tab, no DEL.
        R"({"headers":{"X-A":"a\r\nX-Injected: 1"}})",
        R"({"headers":{"X-A":"a\u0000b"}})",
        R"({"headers":{"X-A":"a\u0001"}})",
        R"({"headers":{"X-A":"a\u007f"}})",
    };
    // The LAN is included: its requests need no token here, but their input is held to the same
    // rules.
    for (const HostChannel &channel : {HostChannel::lan(), HostChannel::relay(), HostChannel::usb(7, 1)}) {
        for (const char *c : cases) {
            SCOPED_TRACE(channel.name().toStdString() + " " + c);
            OrderedJson message = request(c);
            message["id"] = 1;
            // emplace adds the path only where the case has none, so the cases about paths keep
            // their own.
            message.emplace("path", "/v1/models");
            // Makes the headers object if the case has none. With a valid token on every channel,
            // a refusal can only come from the input: 400 and not 401.
            message["headers"]["x-parvel-token"] = "session-token";
            QList<OrderedJson> frames = run(message, {}, channel);
            ASSERT_EQ(frames.size(), 1);
            EXPECT_EQ(frames.first()["type"], "response-error");
            EXPECT_EQ(frames.first()["status"], 400);
        }
    }
    // Counted after all cases and channels: not one of these requests went out, not even in a
    // cleaned form.
    EXPECT_EQ(lmStudio.requestCount(), 0);

    // More header fields than a head may have.
    OrderedJson crowded = request(R"({"id":1,"path":"/v1/models","headers":{}})");
    // The <= makes one field more than the maximum.
    for (int i = 0; i <= HttpSyntax::kMaxHeaderFields; ++i)
        crowded["headers"]["x-h" + std::to_string(i)] = "v";
    // Too many fields have a status of their own, 431, apart from the 400 for malformed ones.
    EXPECT_EQ(run(crowded).value(0).value("status", 0), 431);
    EXPECT_EQ(lmStudio.requestCount(), 0);

    // What the rules allow goes out as it came: a lower-case method is
    // upper-cased, characters beyond ASCII in the path are sent encoded, a
    // tab stays in a value.
    lmStudio.route("*", "*", FakeHttpServer::Response::text("ok"));
    run(request(R"({"id":1,"method":"m-search","path":"/caf\u00e9?q=\u00fc","headers":{"X-Custom_1":"a\tb"}})"));
    ASSERT_EQ(lmStudio.requestCount(), 1);
    EXPECT_EQ(lmStudio.lastRequest().method, "M-SEARCH");
    EXPECT_EQ(lmStudio.lastRequest().path, QStringLiteral("/caf\u00e9"));
    // The path above is compared in decoded form, the query as it was sent: ü is the two bytes C3
    // BC in UTF-8.
    EXPECT_EQ(lmStudio.lastRequest().query, QStringLiteral("q=%C3%BC"));
    EXPECT_EQ(lmStudio.lastRequest().header("x-custom_1"), "a\tb");
}

TEST_F(RequestProxyTest, ADuplicateIdIsRefusedAndTheOpenOneStaysCancellable)
{
    FakeHttpServer::Response slow = FakeHttpServer::Response::text("late");
    slow.delayMs = 5000;
    lmStudio.route("GET", "/slow", slow);
    QList<OrderedJson> first;
    begin(request(R"({"id":"d","path":"/slow"})"), first);
    // The first request must be open at the back-end before its id is used again.
    ASSERT_TRUE(lmStudio.waitForRequests(1));
    QList<OrderedJson> second = run(request(R"({"id":"d","path":"/slow"})"));
    ASSERT_EQ(second.size(), 1);
    // The refusal carries the same id as the open request, so a phone has to tell the two apart by
    // the status 409.
    EXPECT_EQ(second.first()["status"], 409);
    // Still 1: refusing the second request must not remove the first one's entry, or the cancel
    // below would find nothing to end.
    EXPECT_EQ(proxy->openRequestCount(), 1);
    proxy->cancel(QStringLiteral("d"), HostChannel::lan());
    ASSERT_TRUE(QTest::qWaitFor([&] { return allDone(); }, 5000));
    EXPECT_TRUE(first.isEmpty());
}

TEST_F(RequestProxyTest, NoBackendBadBase64AndUnsharedOllama)
{
    // A back-end that was asked for by name but is not shared gives an error; the request does not
    // go to LM Studio instead.
    const OrderedJson none = HostFrames::responseError(QStringLiteral("1"), 502,
                                                       QStringLiteral("No local backend available for this request."));
    EXPECT_EQ(run(request(
                  R"({"id":1,"method":"POST","path":"/v1/chat/completions","headers":{"x-parvel-backend":"ollama"}})")),
              QList<OrderedJson>{none});
    // The same without a header: the path alone leads to Ollama, which the default record does not
    // share.
    EXPECT_EQ(run(request(R"({"id":1,"path":"/api/tags"})")), QList<OrderedJson>{none});
    EXPECT_EQ(ollama.requestCount(), 0);
    ollama.route("GET", "/api/tags", FakeHttpServer::Response::json(R"({"models":[]})"));
    DesktopRelayBackends shared;
    // Sharing is all that changes between this request and the refused one above.
    shared.advertiseOllama = true;
    EXPECT_EQ(textOf(run(request(R"({"id":1,"path":"/api/tags"})"), shared)), QStringLiteral(R"({"models":[]})"));

    QList<OrderedJson> bad =
        run(request(R"({"id":1,"method":"POST","path":"/v1/chat/completions","body":"%%%","bodyEncoding":"base64"})"));
    ASSERT_EQ(bad.size(), 1);
    // A body that cannot be decoded ends the request before anything is sent upstream.
    EXPECT_EQ(bad.first()["status"], 502);
    EXPECT_TRUE(QString::fromStdString(bad.first()["error"]).startsWith(QStringLiteral("Invalid Base64 body")));
    EXPECT_EQ(lmStudio.requestCount(), 0);
}

TEST_F(RequestProxyTest, HostStatusIsAnsweredHere)
{
    DesktopRelayBackends record;
    record.advertiseBuiltin = false;
    // The session prefix and the query do not keep the path from being recognised as the proxy's
    // own.
    QList<OrderedJson> frames = run(request(R"({"id":1,"path":"/s/0123/parvel/host-status?x=1"})"), record);
    ASSERT_EQ(types(frames), QStringLiteral("response-start response-chunk response-end"));
    EXPECT_EQ(frames.first()["headers"], OrderedJson({{"content-type", "application/json"}}));
    // Compared as parsed JSON with the document made from the same record, so the test does not
    // repeat its contents.
    EXPECT_EQ(OrderedJson::parse(frames[1]["data"].get<std::string>()),
              DesktopRequestProxy::hostStatusPayload(record, false));
    // HEAD gets the start and the end only: no chunk, and no content type either.
    frames = run(request(R"({"id":1,"method":"HEAD","path":"/parvel/host-status"})"), record);
    EXPECT_EQ(frames, (QList<OrderedJson>{HostFrames::responseStart(QStringLiteral("1"), 200, {}),
                                          HostFrames::responseEnd(QStringLiteral("1"))}));
    EXPECT_EQ(lmStudio.requestCount(), 0);
}

namespace
{

// Stands in for the real exchange and logs its start and end. `peer` is taken by value because the
// coroutine goes on after its caller has returned; the log is a pointer and must outlive the task.
QCoro::Task<QString> slowSnapshot(QStringList *log, std::optional<QString> peer)
{
    log->append(QStringLiteral("start ") + peer.value_or(QStringLiteral("-")));
    // The pause gives a second exchange time to start; if the two could overlap, the log would
    // show two starts in a row.
    co_await QCoro::sleepFor(std::chrono::milliseconds(100));
    log->append(QStringLiteral("end ") + peer.value_or(QStringLiteral("-")));
    co_return QStringLiteral("{\"snapshot\":\"%1\"}").arg(peer.value_or(QStringLiteral("local")));
}

} // namespace

TEST_F(RequestProxyTest, SyncRequestsGoToHomeSyncOneAtATime)
{
    // A wrong method on the sync path gets an ordinary response with status 405, not a
    // response-error frame.
    QList<OrderedJson> frames = run(request(R"({"id":1,"method":"DELETE","path":"/parvel/sync"})"));
    ASSERT_EQ(types(frames), QStringLiteral("response-start response-chunk response-end"));
    EXPECT_EQ(frames.first()["status"], 405);
    EXPECT_EQ(textOf(frames), QStringLiteral(R"({"error":"Method not allowed"})"));

    // This computer's own snapshot (its database lies in the test's folder).
    frames = run(request(R"({"id":1,"path":"/parvel/sync"})"));
    EXPECT_EQ(frames.first()["status"], 200);
    EXPECT_TRUE(OrderedJson::parse(textOf(frames).toStdString())["conversations"].is_array());
    // The real snapshot above opened the database; it is closed before the exchange is replaced.
    DatabaseService::closeForTesting();

    QStringList log;
    // The lambda is no coroutine itself: it only hands its arguments to slowSnapshot(), so nothing
    // that runs later depends on the lambda's captures.
    sync->setHostSnapshotExchange([&log](std::optional<QString> peer) { return slowSnapshot(&log, peer); });
    QList<OrderedJson> read, merge;
    begin(request(R"({"id":1,"path":"/s/x/parvel/sync"})"), read);
    // Started while the first request is still open. Its Base64 body reaches the exchange decoded,
    // as "{}" in the log.
    begin(request(R"({"id":2,"method":"POST","path":"/parvel/sync","body":"e30=","bodyEncoding":"base64"})"), merge);
    ASSERT_TRUE(QTest::qWaitFor([&] { return allDone(); }, 5000));
    // "end -" comes before "start {}", so the merge waited for the read to finish. The read passes
    // no peer document, which the log shows as "-".
    EXPECT_EQ(log, (QStringList{QStringLiteral("start -"), QStringLiteral("end -"), QStringLiteral("start {}"),
                                QStringLiteral("end {}")}));
    EXPECT_EQ(read.first()["status"], 200);
    EXPECT_EQ(textOf(read), QStringLiteral(R"({"snapshot":"local"})"));
    EXPECT_EQ(textOf(merge), QStringLiteral(R"({"snapshot":"{}"})"));
    EXPECT_EQ(proxy->openRequestCount(), 0);
}

TEST_F(RequestProxyTest, ImageAndSpeechServersAreReachedWhereTheyAreConfigured)
{
    // One server plays all three roles; what differs is only the path by which each request finds
    // its entry in the record.
    FakeHttpServer images;
    ASSERT_TRUE(images.listen());
    images.route("POST", "/sdapi/v1/txt2img", FakeHttpServer::Response::json(R"({"images":["aGk="]})"));
    images.route("GET", "/view", FakeHttpServer::Response::text("raw"));
    images.route("POST", "/tts/speak", FakeHttpServer::Response::text("pcm"));
    DesktopRelayBackends record;
    record.a1111Host = record.comfyUiHost = record.kokoroHost = QStringLiteral("127.0.0.1");
    record.a1111Port = record.comfyUiPort = record.kokoroPort = images.port();
    // The record also has to call the speech server ready; an address alone is not what routing
    // goes by.
    record.kokoroReady = true;
    QList<OrderedJson> frames =
        run(request(R"({"id":1,"method":"POST","path":"/sdapi/v1/txt2img","body":"{}"})"), record);
    EXPECT_EQ(textOf(frames), QStringLiteral(R"({"images":["aGk="]})"));
    // ComfyUI's /view and the speech server's answers are bytes, whatever their type says.
    for (const char *message :
         {R"({"id":2,"path":"/view?filename=x.png"})", R"({"id":3,"method":"POST","path":"/tts/speak","body":"hi"})"}) {
        SCOPED_TRACE(message);
        frames = run(request(message), record);
        ASSERT_EQ(types(frames), QStringLiteral("response-start response-chunk response-end"));
        // The fake server answers both as text, so the Base64 encoding here comes from the route
        // and not from the media type.
        EXPECT_EQ(frames[1]["encoding"], "base64");
    }
    EXPECT_EQ(images.requestCount(), 3);
    EXPECT_EQ(images.requests().at(1).query, QStringLiteral("filename=x.png"));
    EXPECT_EQ(lmStudio.requestCount(), 0);
}

TEST_F(RequestProxyTest, MessagesWithoutAnIdAreDropped)
{
    // An answer is matched to its request by the id. Without one, or with null, there is nothing
    // to address even an error to, so these messages get no frame at all.
    for (const char *message : {R"([1,2])", R"("text")", R"({"type":"request","path":"/v1/models"})",
                                R"({"type":"request","id":null,"path":"/v1/models"})"})
        EXPECT_TRUE(run(request(message)).isEmpty()) << message;
    EXPECT_EQ(lmStudio.requestCount(), 0);
}

// Headers that describe the phone's own connection never reach a back-end:
// the hop-by-hop ones, those the Connection header names, and credentials
// meant for a proxy.
TEST_F(RequestProxyTest, HopByHopHeadersStayOnThePhonesHop)
{
    lmStudio.route("GET", "/v1/models", FakeHttpServer::Response::json(R"({"data":[]})"));
    // X-Hop is an ordinary name, but the Connection header lists it, which makes it belong to this
    // hop only. X-Kept is the control: a header that nothing names has to get through.
    run(request(R"({"id":1,"path":"/v1/models","headers":{"Upgrade":"websocket","TE":"trailers",)"
                R"("Proxy-Authorization":"Basic c2VjcmV0","Proxy-Connection":"keep-alive","Keep-Alive":"timeout=5",)"
                R"("Trailer":"X-Sum","Connection":"X-Hop, Upgrade","X-Hop":"1","X-Parvel-Speech-Token":"guess",)"
                R"("X-Kept":"yes","Authorization":"Bearer k"}})"));
    ASSERT_EQ(lmStudio.requestCount(), 1);
    const FakeHttpServer::Request sent = lmStudio.lastRequest();
    for (const char *dropped : {"upgrade", "proxy-authorization", "proxy-connection", "keep-alive", "trailer", "x-hop",
                                "x-parvel-speech-token"})
        EXPECT_FALSE(sent.hasHeader(dropped)) << dropped;
    // Qt's client writes its own TE and Connection; neither is the phone's.
    EXPECT_NE(sent.header("te"), "trailers");
    EXPECT_FALSE(sent.header("connection").toLower().contains("x-hop"));
    EXPECT_EQ(sent.header("x-kept"), "yes");
    // Unlike Proxy-Authorization, this one is meant for the back-end itself and is passed on.
    EXPECT_EQ(sent.header("authorization"), "Bearer k");
}

TEST(RequestProxyRouting, DotSegmentsAreResolvedBeforeRouting)
{
    // "%2e" counts as a dot, in either case. Climbing stops at the root: "/history/../../x" goes
    // up once to "/", stays there for the second "..", and gives "/x". A trailing ".." or "."
    // leaves a closing slash. Names such as "a..b" and "..." are ordinary segments, and dots in
    // the query are not touched.
    const struct {
        const char *path;
        const char *normalised;
    } cases[] = {
        {"/history/../../x", "/x"},
        {"/history/%2e%2e/%2E%2E/x?a=../b", "/x?a=../b"},
        {"/view/./prompt", "/view/prompt"},
        {"/a/b/..", "/a/"},
        {"/a/.", "/a/"},
        {"/..", "/"},
        {"/tts/../sdapi/v1/txt2img", "/sdapi/v1/txt2img"},
        {"/v1/models", "/v1/models"},
        {"/a..b/...", "/a..b/..."},
        {"/s/abc/v1/models?x=1", "/s/abc/v1/models?x=1"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DesktopRequestProxy::normalizedRequestPath(QString::fromUtf8(c.path)),
                  QString::fromUtf8(c.normalised))
            << c.path;
}

// A path that climbs out of ComfyUI's routes is routed (and forwarded) as the
// path it becomes, the way the server behind would read it.
TEST_F(RequestProxyTest, APathThatClimbsOutOfARouteIsRoutedAsItResolves)
{
    FakeHttpServer comfy;
    ASSERT_TRUE(comfy.listen());
    // The only route on this server, used by the last request; the counter shows whether one of
    // the climbing paths got here.
    comfy.route("GET", "/history/abc", FakeHttpServer::Response::json("{}"));
    lmStudio.route("GET", "/x", FakeHttpServer::Response::text("lm"));
    DesktopRelayBackends record;
    record.comfyUiHost = QStringLiteral("127.0.0.1");
    record.comfyUiPort = comfy.port();
    // The plain and the encoded form both end at "/x". Judged by their first segment, they would
    // have gone to ComfyUI.
    for (const char *message : {R"({"id":1,"path":"/history/../../x"})", R"({"id":2,"path":"/history/%2e%2e/x"})"}) {
        SCOPED_TRACE(message);
        EXPECT_EQ(textOf(run(request(message), record)), QStringLiteral("lm"));
        // The back-end gets the resolved path, so the proxy and the server cannot read it in two
        // ways.
        EXPECT_EQ(lmStudio.lastRequest().path, QStringLiteral("/x"));
    }
    EXPECT_EQ(comfy.requestCount(), 0);
    // A "." does not leave the route, so this request does go to ComfyUI, with the segment
    // removed.
    run(request(R"({"id":3,"path":"/history/./abc"})"), record);
    EXPECT_EQ(comfy.requestCount(), 1);
    EXPECT_EQ(comfy.lastRequest().path, QStringLiteral("/history/abc"));
}

// This computer's own speech server takes requests from this proxy only: they
// carry its run token in place of the phone's; a speech server elsewhere never
// sees that token.
TEST_F(RequestProxyTest, TheOwnSpeechServerGetsItsRunTokenAndNoOtherDoes)
{
    FakeHttpServer speech;
    ASSERT_TRUE(speech.listen());
    speech.route("GET", "/tts/health", FakeHttpServer::Response::json(R"({"status":"ok"})"));
    DesktopRelayBackends record;
    record.kokoroHost = QStringLiteral("127.0.0.1");
    record.kokoroPort = speech.port();
    record.kokoroReady = true;
    // Captured by reference, so that changing it below changes what the callback reports without
    // setting it again.
    int ownPort = speech.port();
    proxy->setLocalSpeechServer([&ownPort]() -> std::optional<DesktopRequestProxy::LocalSpeechServer> {
        return DesktopRequestProxy::LocalSpeechServer{ownPort, QStringLiteral("run-token")};
    });
    // The phone sends its own token, to show that it is replaced in the first request and removed
    // in the second.
    const char *message = R"({"id":1,"path":"/tts/health","headers":{"x-parvel-token":"phone-token"}})";
    EXPECT_EQ(types(run(request(message), record)), QStringLiteral("response-start response-chunk response-end"));
    EXPECT_EQ(speech.lastRequest().header("x-parvel-token"), "run-token");

    // Another port: a server that is not ours.
    ownPort = speech.port() + 1;
    // The record still leads to the same server, but the callback now names another port, so the
    // proxy must treat the server as a stranger.
    run(request(message), record);
    // The request is still forwarded; only the token is held back, both the run token and the
    // phone's.
    EXPECT_EQ(speech.requestCount(), 2);
    EXPECT_FALSE(speech.lastRequest().hasHeader("x-parvel-token"));
    // The callback refers to ownPort, which ends with this test, so it is taken out before that.
    proxy->setLocalSpeechServer({});
}
