/*
 * Checks the functions that sort failure texts and JSON error bodies into families and turn them
 * into messages for the user. Transport errors are produced live against local sockets, since the
 * classifiers depend on the exact wording of Qt; the remaining inputs are literal texts or bodies.
 * Most tables hold both a text that must match and a near miss that must not, because one family
 * claiming another's error would show the wrong advice. Several classifiers must also recognise
 * the help texts that they or related code generate, so changing such a message can break
 * matching.
 */
#include "services/http/ServerHttpClient.h"
#include "services/lmstudio/LMStudioService.h"
#include "support/FakeHttpServer.h"
#include "support/TestUtil.h"
#include "utils/ConnectHostError.h"
#include "utils/ContextWindowError.h"
#include "utils/HostInferenceError.h"
#include "utils/LmsMcpError.h"
#include "utils/LocalhostConnectionError.h"
#include "utils/MissingRequestField.h"
#include "utils/ModelNotFoundError.h"
#include "utils/NetworkPreflightError.h"
#include "utils/OutputTokenLimitError.h"
#include "utils/ServerUnreachableError.h"

#include <gtest/gtest.h>

#include <QTcpServer>
#include <QTcpSocket>

#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;
using namespace Qt::StringLiterals;

namespace
{

// Sends one GET through the client the app uses and keeps only the error text, which is what the
// classifiers receive.
QString transportError(const QUrl &url, int timeoutMs = 0)
{
    ServerHttpClient client;
    const HttpResponse r = TestUtil::await(client.fetch("GET", url, {}, {}, timeoutMs));
    return r.errorString;
}

// Failure texts as Qt Network and our clients really produce them.
struct QtErrors {
    // One text for each way a connection can fail: nobody listening, no answer in time, a failed
    // handshake, and a connection dropped by the server.
    QString refused, timedOut, tls, closed;
};

QtErrors captureQtErrors()
{
    QtErrors out;
    // Binding and then closing a socket yields a port that was free a moment ago, so connecting to
    // it is refused. The port number must be read before close(), because a server that isn't
    // listening reports 0.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const quint16 closedPort = probe.serverPort();
    probe.close();
    out.refused = transportError(QUrl(u"http://127.0.0.1:%1/v1/models"_s.arg(closedPort)));

    FakeHttpServer server;
    server.listen();
    FakeHttpServer::Response hang;
    // The request is accepted but gets no answer, so the 200 ms limit passed below is what ends
    // it.
    hang.hang = true;
    server.route("*", u"/hang"_s, hang);
    FakeHttpServer::Response drop;
    drop.dropConnection = true;
    server.route("*", u"/drop"_s, drop);
    out.timedOut = transportError(server.url(u"/hang"_s), 200);
    out.closed = transportError(server.url(u"/drop"_s));
    // TLS against a server that answers in plain text fails the handshake.
    QTcpServer plain;
    plain.listen(QHostAddress::LocalHost);
    // The slot runs on the event loop that the awaited request keeps turning. The inner loop is
    // needed because several waiting connections may be announced together.
    QObject::connect(&plain, &QTcpServer::newConnection, [&plain] {
        while (QTcpSocket *s = plain.nextPendingConnection()) {
            s->write("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
            s->disconnectFromHost();
        }
    });
    // The time limit keeps the test from hanging should the handshake neither succeed nor fail.
    out.tls = transportError(QUrl(u"https://127.0.0.1:%1/"_s.arg(plain.serverPort())), 3000);
    return out;
}

TEST(FailureClassifiers, RealQtTransportTextsAreUnreachable)
{
    const QtErrors e = captureQtErrors();
    // Host lookups are not made in tests; this is Qt's wording for them.
    const QString hostNotFound = u"Host nonexistent.invalid not found"_s;
    // Each text must belong to the unreachable family and to none of the three others, since every
    // family leads to different advice. An empty text would mean that the failure was not provoked
    // at all.
    for (const QString &text : {e.refused, e.timedOut, e.tls, e.closed, hostNotFound}) {
        SCOPED_TRACE(text.toStdString());
        ASSERT_FALSE(text.isEmpty());
        EXPECT_TRUE(ServerUnreachableError::matches(text));
        EXPECT_FALSE(ModelNotFoundError::matches(text));
        EXPECT_FALSE(ContextWindowError::matches(text));
        EXPECT_FALSE(ConnectHostError::matches(text));
    }
    // Makes sure that the handshake really failed; a timeout text would pass the loop above just
    // as well.
    EXPECT_TRUE(e.tls.contains(u"SSL"_s, Qt::CaseInsensitive)) << e.tls.toStdString();
    // With a loopback server the same failures are the "localhost" family.
    EXPECT_TRUE(LocalhostConnectionError::matches(e.refused, u"http://localhost:1234"_s));
    // The error text is the same kind in all three checks; the server address decides. The LAN
    // address on the next line must not be taken for this device.
    EXPECT_TRUE(LocalhostConnectionError::matches(e.timedOut, u"http://127.0.0.1:1234"_s));
    EXPECT_FALSE(LocalhostConnectionError::matches(e.refused, u"http://192.168.1.3:1234"_s));
}

TEST(FailureClassifiers, HttpStatusTextsOfOurClients)
{
    // What the clients turn 401/404/500/502 into.
    struct Case {
        // The three flags say which classifier should accept the texts built from this status.
        int status;
        bool unreachable;
        bool modelNotFound;
        bool connectHost;
    };
    // Only 502 and 503 point to the host behind a gateway. A bare 404 must not count as a missing
    // model, as the status alone doesn't say what wasn't found.
    const Case cases[] = {{401, false, false, false},
                          {404, false, false, false},
                          {500, false, false, false},
                          {502, false, false, true},
                          {503, false, false, true}};
    for (const Case &c : cases) {
        HttpResponse r;
        r.status = c.status;
        const QString parsed = LMStudioService::_parseErrorResponse(r);
        // This wording and the next copy what the clients write when listing models and when
        // testing a connection. They go to the connect-host check, while the parsed response goes
        // to the other two.
        const QString listing = u"Failed to load models: "_s + QString::number(c.status);
        const QString test = u"Server returned status "_s + QString::number(c.status);
        SCOPED_TRACE(c.status);
        EXPECT_EQ(ServerUnreachableError::matches(parsed), c.unreachable) << parsed.toStdString();
        EXPECT_EQ(ModelNotFoundError::matches(parsed), c.modelNotFound) << parsed.toStdString();
        EXPECT_EQ(ConnectHostError::matches(listing), c.connectHost);
        EXPECT_EQ(ConnectHostError::matches(test), c.connectHost);
    }
}

TEST(FailureClassifiers, ConnectHostErrorTable)
{
    // The number carries the match: "Bad gateway" without one is refused, and 5023 shows that 502
    // has to stand alone and not be part of a longer number. Letter case doesn't matter, and the
    // app's own sharing instructions match without a number.
    const std::pair<const char *, bool> cases[] = {
        {"502 Bad Gateway", true},
        {"BAD GATEWAY (502)", true},
        {"error code: 503", true},
        {"Bad gateway", false},
        {"Failed to load models: 503", true},
        {"status code 5023", false},
        {"HomeSync: HTTP 502", true},
        {"Can't reach your computer. Open Share with phone in Parvel Zudu and wait until it says Connected.", true},
        {"Open Share with phone in Parvel Home", true},
        {"cloudflare 503", true},
        {"", false},
    };
    for (const auto &[text, expected] : cases) {
        EXPECT_EQ(ConnectHostError::matches(QString::fromUtf8(text)), expected) << text;
    }
    const json e("Failed to load models: 502");
    // The last flag selects the USB case and wins over everything else: the check with the same
    // address and the same second argument, but without that flag, gives shareWithPhone.
    EXPECT_EQ(ConnectHostError::classify(e, true, u"http://192.168.1.20:1234"_s, true), ConnectHostErrorKind::usb);
    EXPECT_EQ(ConnectHostError::classify(e, false, u"http://localhost:1234"_s, false),
              ConnectHostErrorKind::shareWithPhone);
    // A private network address with both flags off means that the PC itself is down. Setting the
    // first flag, or using a loopback or relay address, turns the same error into shareWithPhone.
    EXPECT_EQ(ConnectHostError::classify(e, false, u"http://192.168.1.20:1234"_s, false),
              ConnectHostErrorKind::lanHostDown);
    EXPECT_EQ(ConnectHostError::classify(e, true, u"http://192.168.1.20:1234"_s, false),
              ConnectHostErrorKind::shareWithPhone);
    EXPECT_EQ(ConnectHostError::classify(e, false, u"https://relay.parvel.app/x"_s, false),
              ConnectHostErrorKind::shareWithPhone);
    // An error outside the family gives nullopt whatever the address, so callers can use the
    // result as the test.
    EXPECT_EQ(ConnectHostError::classify(json("fine"), false, QString(), false), std::nullopt);
    EXPECT_TRUE(ConnectHostError::userMessageFor(e, false, u"http://10.0.0.2:1234"_s, false)
                    ->startsWith(u"Can't reach your PC."_s));
    // The app's own help texts are recognised when they come back as stored errors.
    EXPECT_TRUE(ConnectHostError::matches(*ConnectHostError::userMessageFor(e, false, QString(), false)));
    // The LAN and USB messages have to match as well, not just the one for an empty address.
    EXPECT_TRUE(ConnectHostError::matches(*ConnectHostError::userMessageFor(e, false, u"http://10.0.0.2"_s, false)));
    EXPECT_TRUE(ConnectHostError::matches(*ConnectHostError::userMessageFor(e, false, QString(), true)));
    EXPECT_TRUE(ConnectHostError::isRelayUrl(u"https://abc.workers.dev/s/xyz"_s));
    // Replacing the dots gives the host workersxdevxexample. The /s/ path remains, so this shows
    // that the path alone doesn't make a relay address.
    EXPECT_FALSE(ConnectHostError::isRelayUrl(u"https://workers.dev.example/s/"_s.replace(u"."_s, u"x"_s)));
}

TEST(FailureClassifiers, NetworkPreflightRoundTrip)
{
    // The service name and host are written into the sentence and must come back out of parse()
    // unchanged, so builder and parser have to be edited together.
    const QString needs = NetworkPreflightError::needsWifiMessage(u"LM Studio"_s, u"192.168.1.5"_s);
    EXPECT_EQ(NetworkPreflightError::parse(needs),
              (NetworkIssue{NetworkIssueKind::needsWifi, u"LM Studio"_s, u"192.168.1.5"_s}));
    QString nbHyphen = needs;
    // U+2011 is the non-breaking hyphen, which looks like the ordinary one but is another
    // character; both spellings must be understood.
    nbHyphen.replace(u"Wi-Fi network"_s, u"Wi\u2011Fi network"_s);
    EXPECT_EQ(NetworkPreflightError::parse(nbHyphen)->kind, NetworkIssueKind::needsWifi);
    // A differently worded sentence, with the host in parentheses, has to be parsed as well.
    const QString older =
        u"You're on mobile data. Ollama on your computer (studio.local) is only reachable on your home Wi-Fi."_s;
    EXPECT_EQ(NetworkPreflightError::parse(older)->host, u"studio.local"_s);
    const QString lost = NetworkPreflightError::lostWifiMessage(u"Ollama"_s);
    // The lost Wi-Fi message names no host, so that part of the result is empty.
    EXPECT_EQ(NetworkPreflightError::parse(lost), (NetworkIssue{NetworkIssueKind::lostWifi, u"Ollama"_s, QString()}));
    // The message is found inside a longer text, with a prefix in front and a suffix behind it.
    EXPECT_EQ(NetworkPreflightError::parse(u"Error: "_s + NetworkPreflightError::offlineMessage() + u" (x)"_s),
              NetworkIssue::offline());
    // The "Network check:" prefix is enough for a match, while a plain refused connection belongs
    // to another family.
    EXPECT_TRUE(NetworkPreflightError::matches(u"Network check: probe refused"_s));
    EXPECT_FALSE(NetworkPreflightError::matches(u"Connection refused"_s));
}

TEST(FailureClassifiers, ModelNotFoundTable)
{
    // Errors arrive as parsed objects, as plain sentences or as a status followed by JSON text,
    // and all three are examined. "does not exist" counts only when a model is mentioned. A stale
    // previous response is excluded even if its error says model_not_found, since choosing another
    // model wouldn't help there.
    const std::pair<json, bool> cases[] = {
        {json::parse(R"({"error":{"type":"not_found_error"}})"), true},
        {json(R"(404 {"error":{"code":"model_not_found","message":"x"}})"), true},
        {json("previous_response_id: Could not find stored response"), false},
        {json::parse(R"({"stale_previous_response_id":true,"error":"model_not_found"})"), false},
        {json("Model does not exist"), true},
        {json("does not exist"), false},
        {json("Host x not found"), false},
        {json(nullptr), false},
        {json("Unknown model: qwen"), true},
    };
    for (const auto &[error, expected] : cases) {
        EXPECT_EQ(ModelNotFoundError::matches(error), expected) << error.dump();
    }
    // The name is trimmed before it is quoted; one that is blank after trimming switches to the
    // sentence without a name.
    EXPECT_EQ(ModelNotFoundError::userMessageFor(u" qwen3 "_s),
              u"Model \"qwen3\" isn't available on the server. Pick another in Model Selection."_s);
    EXPECT_EQ(ModelNotFoundError::userMessageFor(u"  "_s),
              u"This model isn't available on the server. Pick another in Model Selection."_s);
}

TEST(FailureClassifiers, SmallFamilies)
{
    // Without a server address a refused connection can't be tied to this device, so it doesn't
    // match; the next line adds a loopback address and does.
    EXPECT_FALSE(LocalhostConnectionError::matches(u"Connection refused"_s));
    EXPECT_TRUE(LocalhostConnectionError::matches(u"Connection refused"_s, u"http://localhost:1234"_s));
    // The help text itself matches in any letter case, here with the curly apostrophe U+2019.
    EXPECT_TRUE(LocalhostConnectionError::matches(u"Please USE YOUR COMPUTER\u2019S IP"_s));
    // An IPv6 host may arrive in the square brackets used in URLs.
    EXPECT_TRUE(LocalhostConnectionError::isLoopbackHost(u"[::1]"_s));
    EXPECT_FALSE(LocalhostConnectionError::isLoopbackHost(QString()));

    EXPECT_TRUE(ContextWindowError::matches(json::parse(R"({"type":"stream_closed_after_chat_start"})")));
    // The generated overflow message is recognised again when it comes back as an error.
    EXPECT_TRUE(ContextWindowError::matches(LMStudioService::contextOverflowUserMessage(json("x"))));
    EXPECT_TRUE(OutputTokenLimitError::matches(u"The model ran out of output tokens"_s));
    EXPECT_FALSE(OutputTokenLimitError::matches(QString()));

    // "terminated" must be the whole error, not a word in a sentence: "runs until terminated"
    // below gives nullopt, while "Terminated" and a JSON body behind an HTTP prefix are accepted.
    EXPECT_EQ(HostInferenceError::classify(json::parse(R"({"error":"terminated"})")),
              HostInferenceErrorKind::terminated);
    EXPECT_EQ(HostInferenceError::classify(json("GGML_ASSERT(n_inputs < GGML_SCHED_MAX_SPLIT_INPUTS)")),
              HostInferenceErrorKind::ggmlScheduler);
    EXPECT_EQ(HostInferenceError::classify(json("runs until terminated")), std::nullopt);
    EXPECT_EQ(HostInferenceError::classify(json("Terminated")), HostInferenceErrorKind::terminated);
    EXPECT_EQ(HostInferenceError::classify(json(R"(HTTP 500: {"error": "terminated"})")),
              HostInferenceErrorKind::terminated);
    // An unclassified text is shown as it came, and a null error falls back to the general
    // terminated message.
    EXPECT_EQ(HostInferenceError::userMessage(json("odd failure")), u"odd failure"_s);
    EXPECT_EQ(HostInferenceError::userMessage(json(nullptr)),
              u"LM Studio stopped the generation on your computer (the process was terminated)."_s);
    // The size is given in units of 1024 * 1024 bytes with one decimal: 3145728 + 300000 = 3445728
    // bytes, divided by 1048576 is about 3.29, shown as 3.3 MB.
    EXPECT_EQ(
        HostInferenceError::terminatedUserMessageFor(3 * 1024 * 1024 + 300000),
        u"LM Studio stopped the generation on your computer. A large attached image (3.3 MB) is the likely cause."_s);
}

TEST(FailureClassifiers, LmsMcpErrorTable)
{
    // The same plugin appears twice in different letter case; the message below must name it once.
    const json plugin =
        json::parse(R"({"error_type":"plugin_connection_error","message":"mcp/github and MCP/GitHub failed"})");
    EXPECT_TRUE(LmsMcpError::isUnrecognizedPlugin(plugin));
    EXPECT_FALSE(LmsMcpError::isEphemeralConnection(plugin, std::nullopt));
    EXPECT_TRUE(LmsMcpError::shouldWaitForChatEnd(plugin, std::nullopt));
    // The last argument chooses between naming LM Studio and speaking of "the server", as the
    // check after this one shows with false. That one also covers the plural wording and the
    // joining of three names with a comma and "and".
    EXPECT_EQ(LmsMcpError::userMessage(plugin, std::nullopt, true),
              u"LM Studio rejected MCP/Github. Make sure this MCP is defined in LM Studio as well."_s);
    EXPECT_EQ(LmsMcpError::unrecognizedUserMessageFor(json("mcp/a mcp/b mcp/c plugin identifier"), false),
              u"The server rejected MCP/A, MCP/B and MCP/C. Make sure these MCPs are defined on the server as well."_s);
    // This server name is the app's own search, so the error is kept out of the MCP family and
    // gets a message about the search instead of advice on MCP setup.
    const json search("Failed to connect to remote MCP server 'parvel-search'");
    EXPECT_FALSE(LmsMcpError::matches(search));
    EXPECT_EQ(LmsMcpError::userMessage(search, std::nullopt, true),
              u"Pro Search is temporarily unavailable. Please try again in a moment."_s);
    // A refused permission is a matter of settings, so it must not read as an unknown plugin; the
    // message points to the option to switch on.
    const json blocked("Permission denied to use ephemeral MCP servers");
    EXPECT_FALSE(LmsMcpError::isUnrecognizedPlugin(blocked));
    EXPECT_TRUE(LmsMcpError::userMessage(blocked, std::nullopt, true).contains(u"Allow per-request MCPs"_s));
    // With the non-public address given as reason, the text explains that limit. The same server
    // with a bare "failed" below gets the general "Can't reach" text.
    EXPECT_TRUE(LmsMcpError::userMessage(json("remote MCP server notes-server: non-public address"), std::nullopt, true)
                    .startsWith(u"LM Studio only connects to MCP server \"notes-server\""_s));
    const QString cantReach =
        LmsMcpError::userMessage(json("remote MCP server notes-server failed"), std::nullopt, true);
    EXPECT_TRUE(cantReach.startsWith(u"Can't reach MCP server \"notes-server\""_s));
    // The short status is derived from the finished user message, so the start of that message is
    // part of the contract between the two functions.
    EXPECT_EQ(LmsMcpError::streamingStatus(cantReach), u"\u26a0\ufe0f MCP server unreachable..."_s);
    // The mcp/ prefix is dropped in any letter case, and if nothing follows it the name becomes
    // plain MCP. Hyphens, underscores and dots separate words. Each word gets a capital first
    // letter and keeps its other capitals, so my_DB.tools becomes My DB Tools.
    EXPECT_EQ(LmsMcpError::displayName(u"MCP/"_s), u"MCP"_s);
    EXPECT_EQ(LmsMcpError::displayName(u"SQL"_s), u"SQL"_s);
    EXPECT_EQ(LmsMcpError::displayName(u"a-b"_s), u"A B"_s);
    EXPECT_EQ(LmsMcpError::displayName(u"mcp/my_DB.tools"_s), u"My DB Tools"_s);
    EXPECT_EQ(LmsMcpError::displayName(u"mcp/brave-search"_s), u"Brave Search"_s);
}

TEST(LMStudioErrorTexts, OverflowStaleAndMissingField)
{
    // Both numbers are read from the sentence: 5000 is the size of the prompt and 4096 the loaded
    // window. With both known, the message can state them side by side.
    const json overflow("request (5000 tokens) exceeds the available context size (4096 tokens)");
    EXPECT_TRUE(LMStudioService::isContextOverflowError(overflow));
    const auto tokens = LMStudioService::contextOverflowTokens(overflow);
    EXPECT_EQ(tokens.contextWindow, 4096);
    EXPECT_EQ(tokens.promptTokens, 5000);
    EXPECT_EQ(
        LMStudioService::contextOverflowUserMessage(overflow),
        u"Context ran out. This prompt is 5000 tokens but the loaded window is only 4096. Increase context length, "
        u"compact the chat, or use Roll / Cut middle."_s);
    // Here only the window size is known, from the nested n_ctx, so the prompt is just called
    // larger. The second argument is the image size in bytes: 3 * 1024 * 1024 is printed as 3.0
    // MB.
    EXPECT_EQ(
        LMStudioService::contextOverflowUserMessage(json::parse(R"({"error":{"n_ctx":8192}})"), 3 * 1024 * 1024),
        u"Context ran out. This prompt is larger than the loaded window (8192 tokens). A large attached image "
        u"(3.0 MB) is the likely cause \u2014 try a smaller photo. Increase context length, compact the chat, or use "
        u"Roll / Cut middle."_s);
    // An image size of 0 leaves out the sentence about the image, and without numbers the window
    // size is dropped too.
    EXPECT_EQ(LMStudioService::contextOverflowUserMessage(json("x"), 0),
              u"Context ran out. This prompt is larger than the loaded window. Increase context length, compact the "
              u"chat, or use Roll / Cut middle."_s);
    // The service keeps a closed stream apart from a proven overflow, although ContextWindowError
    // accepts the same body as part of its wider family.
    const json closed = json::parse(R"({"type":"stream_closed_after_chat_start"})");
    EXPECT_FALSE(LMStudioService::isContextOverflowError(closed));
    EXPECT_TRUE(LMStudioService::isStreamClosedAfterStart(closed));
    EXPECT_TRUE(LMStudioService::streamClosedAfterStartUserMessage(4096).contains(u"(4096 tokens)"_s));

    // The parameter name needs a fitting code beside it; the next check has the right parameter
    // with another code and is refused.
    EXPECT_TRUE(LMStudioService::isStalePreviousResponseId(
        json::parse(R"({"error":{"param":"previous_response_id","code":"invalid_value"}})")));
    EXPECT_FALSE(
        LMStudioService::isStalePreviousResponseId(json::parse(R"({"param":"previous_response_id","code":"other"})")));
    // The telling phrase under an unrelated key is not taken for an error message.
    EXPECT_FALSE(LMStudioService::isStalePreviousResponseId(
        json(R"({"note":"could not find stored response for previous_response_id"})")));
    // A raw body becomes an error object tagged with its own type, so later steps can recognise a
    // stale id without searching the text again.
    const auto stale = LMStudioService::stalePreviousResponseErrorFromHttpBody(
        uR"({"error":{"message":"Could not find stored response for previous_response_id 'r1'"}})"_s);
    ASSERT_TRUE(stale.has_value());
    EXPECT_EQ((*stale)["error_type"], "stale_previous_response_id");
    // The same body must not also count as a missing model, even though it says that something
    // could not be found.
    EXPECT_FALSE(LMStudioService::modelNotFoundErrorFromHttpBody(
        uR"({"error":{"message":"Could not find stored response for previous_response_id 'r1'"}})"_s));
    const auto missing = LMStudioService::modelNotFoundErrorFromHttpBody(uR"({"error":{"code":"model_not_found"}})"_s);
    ASSERT_TRUE(missing.has_value());
    // The returned object carries the finished sentence for the user in place of the server's
    // code.
    EXPECT_EQ((*missing)["error"], "This model isn't available on the server. Pick another in Model Selection.");

    // The field name is taken from the quotes in a plain sentence or, on the next line, from the
    // param entry of a JSON body.
    EXPECT_EQ(missingRequiredFieldFromHttpBody(u"Missing required field 'messages'"_s), u"messages"_s);
    EXPECT_EQ(missingRequiredFieldFromHttpBody(uR"({"error": {"param": "model"}})"_s), u"model"_s);
    EXPECT_EQ(missingRequiredFieldFromHttpBody(u"  "_s), std::nullopt);
    // A field counts as present only when it holds something usable: an empty array and a blank
    // string don't, whereas the value false does.
    EXPECT_FALSE(requestJsonHasField(json::parse(R"({"messages":[]})"), u"messages"_s));
    EXPECT_FALSE(requestJsonHasField(json::parse(R"({"model":"  "})"), u"model"_s));
    EXPECT_TRUE(requestJsonHasField(json::parse(R"({"stream":false})"), u"stream"_s));
    // A null error still gives a visible text instead of an empty one.
    EXPECT_EQ(LMStudioService::_exactLmStudioErrorText(nullptr), u"<null>"_s);
}

} // namespace
