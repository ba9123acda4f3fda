// OllamaService: request building, the NDJSON chat stream and model pulls,
// replayed by servers on 127.0.0.1.
#include "services/ollama/OllamaService.h"
#include "models/AppSettings.h"
#include "models/ChatStreamChunk.h"
#include "services/chat/ReplyRequest.h"
#include "services/http/HttpError.h"
#include "services/http/ServerHttpClient.h"
#include "services/logging/DebugLogBuffer.h"
#include "support/FakeHttpServer.h"
#include "support/TestUtil.h"
#include "utils/JsonFormatError.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <qcoro/qcoroasyncgenerator.h>

using namespace Qt::StringLiterals;
using json = nlohmann::ordered_json;
using Response = FakeHttpServer::Response;

namespace
{

// Checks an Ollama client's request building through its static helpers, then runs whole chats and
// pulls against a local server that cuts, delays or withholds its answers. Chat trouble normally
// arrives as an error chunk inside the stream, malformed history as a JsonFormatError, and a
// failed pull as an HttpError. Two small coroutines turn these outcomes into plain values that a
// test can compare. The chat fixture gives each test its own server and service, and afterwards
// checks the class-wide client counts, so a connection that is not released fails the test that
// left it behind.
std::vector<std::string> ollamaKeysOf(const json &object)
{
    std::vector<std::string> keys;
    for (const auto &[key, value] : object.items()) {
        keys.push_back(key);
    }
    return keys;
}

QByteArray ollamaFixture(const char *name)
{
    return TestUtil::fixture(u"ollama/"_s + QString::fromLatin1(name));
}

// Serves `body` cut into pieces at the given byte offsets.
Response ndjsonCutAt(const QByteArray &body, const QList<int> &cuts, int gapMs = 2)
{
    QList<QByteArray> pieces;
    int from = 0;
    // Cuts are offsets from the start of the body and must rise. For {50, 170} the pieces are
    // bytes 0 to 49, 50 to 169, and 170 to the end.
    for (int cut : cuts) {
        pieces.append(body.mid(from, cut - from));
        from = cut;
    }
    pieces.append(body.mid(from));
    return Response::stream(pieces, gapMs, "application/x-ndjson");
}

// Errors reported by the server or the connection are found in chunks; failure is set only when
// the generator throws JsonFormatError.
struct Outcome {
    QList<ChatStreamChunk> chunks;
    std::optional<QString> failure; // the stream itself failed (malformed history)
};

// Reads a stream to its end, or only `limit` chunks when given (the stream is
// then dropped, as a consumer that stops listening does).
QCoro::Task<Outcome> consume(QCoro::AsyncGenerator<ChatStreamChunk> stream, int limit = -1)
{
    Outcome out;
    // Other exception types pass through to the waiting test, so they cannot be mistaken for the
    // expected rejection.
    try {
        // The generator runs up to its first chunk here, so an exception thrown before any chunk
        // is caught as well.
        auto it = co_await stream.begin();
        while (it != stream.end()) {
            out.chunks.append(*it);
            // Tested after the append and before the increment: with a limit of 1 the producer is
            // not resumed after its first chunk, and the stream is destroyed with this coroutine.
            if (limit >= 0 && out.chunks.size() >= limit) {
                break;
            }
            co_await ++it;
        }
    } catch (const JsonFormatError &e) {
        out.failure = QString::fromUtf8(e.what());
    }
    co_return out;
}

// Turns a pull into a text to compare: the HttpError's message, or a marker that no real message
// should equal when the pull completes.
QCoro::Task<QString> pullFailure(QCoro::Task<> task)
{
    try {
        co_await std::move(task);
    } catch (const HttpError &e) {
        co_return e.message();
    }
    co_return u"<no failure>"_s;
}

// With reasoning on "auto" the request carries no think key, as the body test shows.
AppSettings chatSettings()
{
    AppSettings s;
    s.selectedModel = u"qwen3:8b"_s;
    s.reasoning = u"auto"_s;
    return s;
}

// A plain text message passes through the conversion unchanged, so tests can compare the sent
// messages with this value directly.
const json kHistory = json::parse(R"([{"role":"user","content":"Hi"}])");

// The request a chat on these settings sends, built the way a reply builds it.
ChatCompletionRequest ollamaRequest(AppSettings settings, const QString &baseUrl, const json &history = kHistory)
{
    // The settings are a copy, so the caller's stay as they were. Any token or server URL a test
    // put into them is replaced here, and "tok" is what shows up as "Bearer tok".
    settings.apiToken = u"tok"_s;
    settings.serverUrl = baseUrl;
    return ReplyRequest::fromSettings(settings).ollamaRequest(history);
}

// Server and service are members, so a timeout shortened in one test does not reach the next. The
// client counts are static to the service class and are therefore checked after each test.
class OllamaChat : public ::testing::Test
{
protected:
    // A fatal failure in SetUp keeps googletest from running the test body, so no test goes on
    // without a listening server.
    void SetUp() override { ASSERT_TRUE(server.listen()); }
    void TearDown() override
    {
        // Chats and pulls are counted apart, so both have to be back at zero.
        EXPECT_EQ(OllamaService::activeStreamClientCount(), 0);
        EXPECT_EQ(OllamaService::activePullClientCount(), 0);
    }

    // Without a baseUrl the chat goes to the fixture's server. Tests pass one to add stray slashes
    // or to aim at a closed port.
    Outcome chat(const AppSettings &settings = chatSettings(), const json &history = kHistory,
                 std::optional<QString> baseUrl = std::nullopt)
    {
        return TestUtil::await(
            consume(service.streamChat(ollamaRequest(settings, baseUrl.value_or(server.baseUrlString()), history))));
    }

    FakeHttpServer server;
    OllamaService service;
};

} // namespace

// ---------------------------------------------------------------- request parts

TEST(OllamaRequest, ThinkValueTable)
{
    // The levels from low to max all become plain true. An empty value has the same result as
    // auto: no value at all, which leaves the key out of the body. Matching is case-sensitive, so
    // "Off" counts as unknown and does not switch thinking off.
    const std::vector<std::pair<QString, std::optional<bool>>> cases = {
        {u"off"_s, false},         {u"false"_s, false},       {u"on"_s, true},          {u"true"_s, true},
        {u"low"_s, true},          {u"medium"_s, true},       {u"high"_s, true},        {u"max"_s, true},
        {u"auto"_s, std::nullopt}, {QString(), std::nullopt}, {u"Off"_s, std::nullopt},
    };
    for (const auto &[reasoning, expected] : cases) {
        EXPECT_EQ(OllamaService::_thinkValue(reasoning), expected) << reasoning.toStdString();
    }
}

TEST(OllamaRequest, OptionsInOrderWithPenaltiesOnlyWhenSet)
{
    ChatCompletionSettings s;
    s.temperature = 0.5;
    s.topP = 0.8;
    s.topK = 30;
    s.minP = 0.1;
    s.repeatPenalty = 1.2;
    s.maxTokens = 512;
    s.contextWindow = 8192;
    json options = OllamaService::_options(s);
    // The json alias is ordered_json, which keeps insertion order, so comparing the dumped text
    // checks the order of the keys as well as their values.
    EXPECT_EQ(options.dump(), R"({"temperature":0.5,"top_p":0.8,"top_k":30,"min_p":0.1,"repeat_penalty":1.2,)"
                              R"("num_predict":512,"num_ctx":8192})");
    s.presencePenalty = -0.5;
    options = OllamaService::_options(s);
    // With one penalty set, just that key is added, after num_ctx; the unset one is left out, not
    // sent as zero.
    EXPECT_EQ(ollamaKeysOf(options).back(), "presence_penalty");
    EXPECT_EQ(options["presence_penalty"], -0.5);
    EXPECT_FALSE(options.contains("frequency_penalty"));
    // Set after the presence penalty, yet listed before it below: the order comes from _options,
    // not from the order in which settings were filled in.
    s.frequencyPenalty = 0.3;
    options = OllamaService::_options(s);
    EXPECT_EQ(ollamaKeysOf(options),
              (std::vector<std::string>{"temperature", "top_p", "top_k", "min_p", "repeat_penalty", "num_predict",
                                        "num_ctx", "frequency_penalty", "presence_penalty"}));
}

// Fills in each optional part first and then repeats with nearly empty settings, so each key is
// seen both present and absent.
TEST(OllamaRequest, BodyKeysInOrderAndOnlyWhenSet)
{
    ChatCompletionSettings s;
    s.reasoning = u"medium"_s;
    s.useStructuredOutput = true;
    s.autoUnloadTtlMinutes = 15;
    s.selectedModel = u"llama3.2"_s;
    const json history = json::parse(R"([{"role":"system","content":"Be brief."},{"role":"user","content":"Hi"},
                                         {"role":"system","content":"Use metric."}])");
    const json tools = json::parse(R"([{"type":"function","function":{"name":"now","parameters":{}}}])");
    // The memory text is padded with spaces to show that it is trimmed before it joins the system
    // message.
    json body = OllamaService::_chatBody(history, s, u"  Likes tea.  "_s, tools);
    EXPECT_EQ(ollamaKeysOf(body), (std::vector<std::string>{"model", "messages", "stream", "options", "think", "tools",
                                                            "format", "keep_alive"}));
    EXPECT_EQ(body["model"], "llama3.2");
    EXPECT_EQ(body["stream"], true);
    EXPECT_EQ(body["think"], true);
    EXPECT_EQ(body["tools"], tools);
    EXPECT_EQ(body["format"], "json");
    // The setting is in minutes and goes out as a text with its unit, so 15 becomes "15m".
    EXPECT_EQ(body["keep_alive"], "15m");
    // System messages merged into one leading message, memory appended.
    EXPECT_EQ(
        body["messages"].dump(),
        R"([{"role":"system","content":"Be brief.\n\nUse metric.\n\nLikes tea."},{"role":"user","content":"Hi"}])");

    // Nothing optional is set here, and the empty tools array counts as no tools. The model key
    // stays even so, as an empty text.
    ChatCompletionSettings plain;
    plain.reasoning = u"auto"_s;
    body = OllamaService::_chatBody(history, plain, std::nullopt, json::array());
    EXPECT_EQ(ollamaKeysOf(body), (std::vector<std::string>{"model", "messages", "stream", "options"}));
    EXPECT_EQ(body["model"], "");
    // Off is sent as an explicit false, whereas auto sends no key. Null tools are accepted here in
    // place of an empty array.
    plain.reasoning = u"off"_s;
    EXPECT_EQ(OllamaService::_chatBody(history, plain, std::nullopt, json())["think"], false);
}

// Content given as parts is flattened: texts are joined by newlines, and images move to their own
// list as bare payloads. In the row with several images the data URL gives "AAAA" and the bare
// text "QkJC" is kept, while the https address and the empty object are dropped.
TEST(OllamaRequest, MessageFormsTable)
{
    struct Case {
        const char *name;
        const char *input;
        const char *expected;
    };
    // In the tool call row five of eight entries survive. Arguments end up as an object: text is
    // parsed, and "not json", "[1]" or a missing value become {}. Entries with an empty name,
    // without a function, or that are not objects are dropped, and call ids are not passed on.
    const Case cases[] = {
        {"role defaults to user", R"({"content":"hi"})", R"({"role":"user","content":"hi"})"},
        {"tool result as JSON text", R"({"role":"tool","content":{"a":1},"name":"clock","tool_call_id":"c1"})",
         R"({"role":"tool","content":"{\"a\":1}","name":"clock"})"},
        {"tool name that is not text is left out", R"({"role":"tool","content":"ok","name":5})",
         R"({"role":"tool","content":"ok"})"},
        {"tool calls: text, object, bad and non-object arguments; empty names and junk dropped",
         R"({"role":"assistant","content":null,"tool_calls":[
              {"id":"c1","type":"function","function":{"name":"a","arguments":"{\"x\":1}"}},
              {"function":{"name":"b","arguments":{"y":2}}},
              {"function":{"name":"c","arguments":"not json"}},
              {"function":{"name":"d","arguments":"[1]"}},
              {"function":{"name":"e"}},
              {"function":{"name":"","arguments":"{}"}},
              {"type":"function"}, "junk"]})",
         R"({"role":"assistant","content":"","tool_calls":[{"function":{"name":"a","arguments":{"x":1}}},)"
         R"({"function":{"name":"b","arguments":{"y":2}}},{"function":{"name":"c","arguments":{}}},)"
         R"({"function":{"name":"d","arguments":{}}},{"function":{"name":"e","arguments":{}}}]})"},
        {"assistant whose calls all drop keeps its text only",
         R"({"role":"assistant","content":"Done.","tool_calls":[]})", R"({"role":"assistant","content":"Done."})"},
        {"parts: texts joined, empty text skipped, data payload kept, remote image skipped, plain kept",
         R"({"role":"user","content":[{"type":"text","text":"Look"},{"type":"text","text":""},
              {"type":"image_url","image_url":{"url":"data:image/png;base64,AAAA"}},
              {"type":"image_url","image_url":{"url":"https://example.com/cat.png"}},
              {"type":"input_audio","input_audio":{}},{"type":"text","text":"closely"},
              {"type":"image_url","image_url":"QkJC"},{"type":"image_url","image_url":{}}]})",
         R"({"role":"user","content":"Look\nclosely","images":["AAAA","QkJC"]})"},
        {"parts without images have no images key", R"({"role":"user","content":[{"type":"text","text":"x"}]})",
         R"({"role":"user","content":"x"})"},
        {"other content in its text form", R"({"role":"assistant","content":42})",
         R"({"role":"assistant","content":"42"})"},
        {"absent content is empty", R"({"role":"assistant"})", R"({"role":"assistant","content":""})"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The conversion takes a whole history, so the single message is wrapped in an array.
        const json out = OllamaService::_toOllamaMessages(json::array({json::parse(c.input)}));
        ASSERT_EQ(out.size(), 1u);
        // Comparing dumps also compares key order. The expected text is parsed first so that its
        // spacing does not matter.
        EXPECT_EQ(out[0].dump(), json::parse(c.expected).dump());
    }
}

// Marks the line between repair and refusal. Missing content or bad argument text is repaired, but
// a wrong type for a role, a part type, a called function's name or an image URL throws. So does a
// history that is not an array, or an entry that is not an object.
TEST(OllamaRequest, MalformedHistoryIsRejected)
{
    const char *cases[] = {
        R"([{"role":5,"content":"x"}])",
        R"([{"role":"user","content":[{"type":3,"text":"x"}]}])",
        R"([{"role":"assistant","content":"","tool_calls":[{"function":{"name":7}}]}])",
        R"([{"role":"user","content":[{"type":"image_url","image_url":{"url":9}}]}])",
        R"([{"role":"user","content":[{"type":"image_url","image_url":true}]}])",
        R"(["not a message"])",
        R"({"role":"user"})",
    };
    for (const char *input : cases) {
        EXPECT_THROW(OllamaService::_toOllamaMessages(json::parse(input)), JsonFormatError) << input;
    }
}

// A data URL is reduced to what follows its comma. If there is no comma, or nothing after it, the
// text comes back unchanged instead of empty. Web addresses give no value, because they name an
// image without containing it; other texts pass through as they are.
TEST(OllamaRequest, ImageToBase64Table)
{
    const std::vector<std::pair<std::optional<QString>, std::optional<QString>>> cases = {
        {std::nullopt, std::nullopt},
        {u""_s, std::nullopt},
        {u"data:image/png;base64,AAAA"_s, u"AAAA"_s},
        {u"data:image/png;base64,"_s, u"data:image/png;base64,"_s}, // comma is the last character
        {u"data:abc"_s, u"data:abc"_s},
        {u"http://host/a.png"_s, std::nullopt},
        {u"https://host/a.png"_s, std::nullopt},
        {u"file:///tmp/a.png"_s, u"file:///tmp/a.png"_s},
        {u"iVBORw0KGgo="_s, u"iVBORw0KGgo="_s},
    };
    for (const auto &[input, expected] : cases) {
        EXPECT_EQ(OllamaService::_imageToBase64(input), expected) << input.value_or(u"<none>"_s).toStdString();
    }
}

TEST(OllamaRequest, HeadersTable)
{
    OllamaService s;
    // The key and the custom names are trimmed, and a blank name is dropped. Host, Content-Length,
    // Connection, Expect and Transfer-Encoding describe the connection or the body's framing, so
    // custom values for them are refused, in lower case too. The custom "accept" is kept as
    // written.
    HttpHeaders h = s._headers(u"  key  "_s, u"http://127.0.0.1:11434"_s,
                               TextMap{{u" X-Extra "_s, u"1"_s},
                                       {u"Host"_s, u"evil"_s},
                                       {u"content-length"_s, u"9"_s},
                                       {u"Connection"_s, u"x"_s},
                                       {u"Expect"_s, u"x"_s},
                                       {u"Transfer-Encoding"_s, u"x"_s},
                                       {u"  "_s, u"blank"_s},
                                       {u"accept"_s, u"application/json"_s}});
    EXPECT_EQ(h, (HttpHeaders{{u"Content-Type"_s, u"application/json"_s},
                              {u"Authorization"_s, u"Bearer key"_s},
                              {u"X-Extra"_s, u"1"_s},
                              {u"accept"_s, u"application/json"_s}}));
    // A key of spaces counts as no key; otherwise an empty "Bearer" header would go out.
    EXPECT_FALSE(s._headers(u"   "_s, u"http://h"_s).contains(u"Authorization"_s));

    // The trailing slash must not matter: both /h/abc and /h/abc/ollama have to count as lying
    // under this address.
    s.remoteServerUrl = u"https://relay.example/h/abc/"_s;
    s.remoteAuthToken = u" pair "_s;
    // The custom header tries to set the relay's token. The configured one, trimmed to "pair", has
    // to win.
    h = s._headers(std::nullopt, u"https://relay.example/h/abc/ollama"_s, TextMap{{u"X-Parvel-Token"_s, u"forged"_s}});
    EXPECT_EQ(h.value(u"X-Parvel-Backend"_s), u"ollama"_s);
    EXPECT_EQ(h.value(u"X-Parvel-Token"_s), u"pair"_s);
    // Outside the relay neither relay header goes out.
    h = s._headers(std::nullopt, u"https://relay.example/h/abcd"_s);
    EXPECT_FALSE(h.contains(u"X-Parvel-Backend"_s));
    EXPECT_FALSE(h.contains(u"X-Parvel-Token"_s));
    // A blank token drops just the token header; the backend header is still needed under the
    // relay address.
    s.remoteAuthToken = u"  "_s;
    h = s._headers(std::nullopt, u"https://relay.example/h/abc"_s);
    EXPECT_EQ(h.value(u"X-Parvel-Backend"_s), u"ollama"_s);
    EXPECT_FALSE(h.contains(u"X-Parvel-Token"_s));
}

TEST(OllamaRequest, ErrorTextsAndBaseUrl)
{
    // The two lengths sit on either side of the limit: a body of 399 characters is quoted in the
    // message, and one of 400 is left out.
    const QString long400(400, QLatin1Char('x'));
    const QString long399(399, QLatin1Char('x'));
    // The server's own words are preferred, whether error is a text or an object with a message.
    // An empty error text counts as none, so the raw body is quoted with the status instead.
    // Bodies are trimmed first, which makes one of only spaces the same as no body.
    const std::vector<std::tuple<QString, int, QString>> cases = {
        {uR"({"error":"model not found"})"_s, 404, u"model not found"_s},
        {uR"({"error":{"message":"bad request","code":1}})"_s, 400, u"bad request"_s},
        {uR"({"error":""})"_s, 500, uR"(Ollama error HTTP 500: {"error":""})"_s},
        {u"  upstream down \n"_s, 502, u"Ollama error HTTP 502: upstream down"_s},
        {long399, 500, u"Ollama error HTTP 500: "_s + long399},
        {long400, 500, u"Ollama error HTTP 500"_s},
        {u"   "_s, 503, u"Ollama error HTTP 503"_s},
    };
    for (const auto &[body, status, expected] : cases) {
        EXPECT_EQ(OllamaService::_parseError(body, status), expected) << body.left(40).toStdString();
    }
    // All trailing slashes go, not just one, so that a path can be appended without doubling the
    // slash.
    EXPECT_EQ(OllamaService::_normalizeBase(u"  http://h:11434///  "_s), u"http://h:11434"_s);
}

// The hint depends on the context size: 32768 gets the base text alone, while 40960 adds the hint,
// with 40960 / 1024 shown as 40K.
TEST(OllamaRequest, StalledMessageNamesLargeContextWindows)
{
    const QString base =
        u"The reply stopped coming from your computer: the connection or Ollama stalled for 2 minutes. "
        u"On mobile data or a VPN (Tailscale), try again."_s;
    EXPECT_EQ(OllamaService::streamStalledMessage(32768), base);
    EXPECT_EQ(OllamaService::streamStalledMessage(40960),
              base + u" Your context window is 40K, which may not fit in your computer's memory. "
                     u"Try 16K–32K in Model Parameters."_s);
}

// ---------------------------------------------------------------- chat stream

TEST_F(OllamaChat, StreamsReasoningContentAndUsageIncludingAnUnterminatedLastLine)
{
    const QByteArray body = ollamaFixture("chat_reply.ndjson");
    // If the fixture ended in a newline, the test would no longer cover a last line that is ended
    // only by the end of the body.
    ASSERT_FALSE(body.endsWith('\n'));
    // Cut inside a line and inside the multi-byte characters of "é" and "👋".
    const int e = body.indexOf("H\xC3\xA9") + 2;
    // Two bytes past the match falls in the middle of the four-byte character. The offset before
    // it falls between the two bytes of "é", so decoding piece by piece would break both.
    const int wave = body.indexOf("\xF0\x9F\x91\x8B") + 2;
    server.route("POST", "/api/chat", ndjsonCutAt(body, {30, e, wave, int(body.size()) - 10}));

    AppSettings s = chatSettings();
    s.customHeadersEnabled = true;
    s.customRequestHeaders = TextMap{{u"X-Team"_s, u"blue"_s}};
    // The two extra slashes must be gone from the request, which the path check below confirms.
    const Outcome out = chat(s, kHistory, server.baseUrlString() + u"//"_s);
    ASSERT_FALSE(out.failure);
    // Pieces must not show through: one chunk is expected per text in the reply, however the bytes
    // were cut. The usage total is the sum of its parts, 12 + 5 = 17.
    const QList<ChatStreamChunk> expected = {
        ChatStreamChunk::reasoning(u"Let me think"_s), ChatStreamChunk::reasoning(u" about it."_s),
        ChatStreamChunk::content(u"Héllo 👋"_s),        ChatStreamChunk::content(u" there"_s),
        ChatStreamChunk::tokenUsage(12, 5, 17),
    };
    EXPECT_EQ(out.chunks, expected);
    ASSERT_TRUE(out.chunks.last().usageIsTokenUsage());

    const FakeHttpServer::Request sent = server.lastRequest();
    EXPECT_EQ(sent.path, u"/api/chat"_s);
    // The token comes from ollamaRequest, and the custom header below from the settings above.
    EXPECT_EQ(sent.header("authorization"), "Bearer tok");
    EXPECT_EQ(sent.header("accept"), "application/x-ndjson, application/json");
    EXPECT_EQ(sent.header("x-team"), "blue");
    const json sentBody = json::parse(sent.body.toStdString());
    EXPECT_EQ(sentBody["model"], "qwen3:8b");
    EXPECT_EQ(sentBody["messages"], kHistory);
}

TEST_F(OllamaChat, LogShowsTheBodyWithImagesCountedNotCopied)
{
    DebugLogBuffer::instance().install();
    // The buffer is shared by the whole process, so lines logged by earlier tests have to go
    // before this one searches it.
    DebugLogBuffer::instance().clear();
    // A bare done line is enough to end the reply; this test looks at the log and the request, not
    // at the chunks.
    server.route("POST", "/api/chat", Response::stream({"{\"done\":true}\n"}, 0, "application/x-ndjson"));
    const json history = json::parse(R"([{"role":"user","content":[{"type":"text","text":"What is this?"},
        {"type":"image_url","image_url":{"url":"data:image/png;base64,UElYRUxTUElYRUxT"}},
        {"type":"image_url","image_url":{"url":"data:image/png;base64,QU5PVEhFUg=="}}]}])");
    chat(chatSettings(), history);
    const QString log = DebugLogBuffer::instance().lines().join(u"\n"_s);
    EXPECT_TRUE(log.contains(u"OllamaService: POST "_s + server.baseUrlString() + u"/api/chat"_s)) << log.toStdString();
    EXPECT_TRUE(log.contains(u"<2 image(s)>"_s)) << log.toStdString();
    // This is the start of the first payload, so even a shortened copy in the log would be found.
    EXPECT_FALSE(log.contains(u"UElYRUxT"_s));
    // The request itself carries the payloads.
    EXPECT_EQ(json::parse(server.lastRequest().body.toStdString())["messages"][0]["images"],
              json::parse(R"(["UElYRUxTUElYRUxT","QU5PVEhFUg=="])"));
}

// Calls are gathered while the reply runs and handed over at its final line, each with its whole
// arguments, followed by one finish chunk and the usage.
TEST_F(OllamaChat, ToolCallsJoinByPositionAndAreReportedOnce)
{
    // The cuts at bytes 50 and 170 also make the parser put lines together from several reads.
    server.route("POST", "/api/chat", ndjsonCutAt(ollamaFixture("chat_tool_calls.ndjson"), {50, 170}));
    const Outcome out = chat();
    const QList<ChatStreamChunk> expected = {
        ChatStreamChunk::content(u"Hi"_s),
        ChatStreamChunk::toolCall(u"get_weather"_s, uR"({"city":"Oslo"})"_s),
        ChatStreamChunk::toolCall(u"now"_s, uR"({"tz":"UTC"})"_s),
        ChatStreamChunk::finishToolCalls(),
        ChatStreamChunk::tokenUsage(30, 7, 37),
        // A second final line finds the table empty: no call twice.
        ChatStreamChunk::content(u"late"_s),
        ChatStreamChunk::tokenUsage(0, 1, 1),
    };
    EXPECT_EQ(out.chunks, expected);
}

// Whether the server refuses the request or fails halfway, the consumer gets one error chunk as
// the last one, and text already delivered stays.
TEST_F(OllamaChat, ServerErrorsBecomeErrorChunks)
{
    struct Case {
        const char *name;
        Response response;
        QList<ChatStreamChunk> expected;
    };
    // The third line carries both text and a token count, and neither may appear. All three lines
    // sit in one piece, so the client has to stop inside data it has already received.
    const QByteArray midStream = "{\"message\":{\"content\":\"Par\"},\"done\":false}\n"
                                 "{\"error\":{\"message\":\"model crashed\"}}\n"
                                 "{\"message\":{\"content\":\"never\"},\"done\":true,\"eval_count\":3}\n";
    // The "out of memory" line has no newline and must still be read at the end of the body. In
    // the UTF-8 case 0xC3 opens a two-byte character but 0x28 cannot continue it, and the reply is
    // refused instead of being shown with replacement characters.
    const Case cases[] = {
        {"refused with JSON",
         Response::json(R"({"error":"model 'x' not found"})", 404),
         {ChatStreamChunk::error(u"model 'x' not found"_s)}},
        {"refused with a long plain body",
         Response::text(QByteArray(400, 'x'), 500),
         {ChatStreamChunk::error(u"Ollama error HTTP 500"_s)}},
        {"error line ends the stream",
         Response::stream({midStream}, 0, "application/x-ndjson"),
         {ChatStreamChunk::content(u"Par"_s), ChatStreamChunk::error(u"model crashed"_s)}},
        {"error line with text",
         Response::stream({"{\"error\":\"out of memory\"}"}, 0, "application/x-ndjson"),
         {ChatStreamChunk::error(u"out of memory"_s)}},
        {"malformed UTF-8",
         Response::stream({"{\"message\":{\"content\":\"\xC3\x28\"}}\n"}, 0),
         {ChatStreamChunk::error(u"FormatException: malformed UTF-8 in the reply from Ollama"_s)}},
    };
    // One service handles all the cases in turn, so this also shows that a failed chat does not
    // spoil the next one.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.route("POST", "/api/chat", c.response);
        EXPECT_EQ(chat().chunks, c.expected);
    }
}

// Nothing is listening on the port, so there is no HTTP status to report. The system's wording
// varies, so the text is only required not to be empty.
TEST_F(OllamaChat, ConnectionFailureIsAnErrorChunk)
{
    const Outcome out =
        chat(chatSettings(), kHistory, u"http://127.0.0.1:"_s + QString::number(TestUtil::closedPort()));
    ASSERT_EQ(out.chunks.size(), 1);
    EXPECT_TRUE(out.chunks[0].isError());
    EXPECT_FALSE(out.chunks[0].text("error").isEmpty());
    EXPECT_FALSE(out.chunks[0].has("error_type"));
}

// The history is converted before a connection is opened, so the error leaves the generator as an
// exception and the server sees no request.
TEST_F(OllamaChat, MalformedHistoryFailsBeforeAnythingIsSent)
{
    const Outcome out = chat(chatSettings(), json::parse(R"([{"role":"user","content":[{"type":1}]}])"));
    ASSERT_TRUE(out.failure);
    EXPECT_TRUE(out.chunks.isEmpty());
    EXPECT_EQ(server.requestCount(), 0);
}

// Which message appears depends on whether any reply text had arrived: before that the chunk
// suggests Ollama is not running, and after it the chunk says the reply stalled.
TEST_F(OllamaChat, SilenceTimesOutBeforeAndAfterTheFirstBytes)
{
    // Far shorter than the 5000 ms delays below, so the timeout comes first even on a slow
    // machine.
    service.chatInactivityTimeoutMs = 150;
    Response silent = Response::stream({}, 0, "application/x-ndjson");
    // Each piece pairs its bytes with a delay in milliseconds. The only piece is held back for
    // five seconds, so the limit passes without a line of the reply.
    silent.pieces = {{"{\"message\":{\"content\":\"late\"}}\n", 5000}};
    server.route("POST", "/api/chat", silent);
    Outcome out = chat();
    ASSERT_EQ(out.chunks.size(), 1);
    EXPECT_EQ(out.chunks[0], ChatStreamChunk::error(u"Ollama stopped responding. Make sure it is still running."_s));

    Response stalled = Response::stream({}, 0, "application/x-ndjson");
    stalled.pieces = {{"{\"message\":{\"content\":\"Hel\"}}\n", 0}, {"{\"message\":{\"content\":\"lo\"}}\n", 5000}};
    server.route("POST", "/api/chat", stalled);
    AppSettings big = chatSettings();
    // Large enough to bring in the context window hint: 65536 / 1024 gives the 64K checked at the
    // end.
    big.contextWindow = 65536;
    out = chat(big);
    ASSERT_EQ(out.chunks.size(), 2);
    EXPECT_EQ(out.chunks[0], ChatStreamChunk::content(u"Hel"_s));
    // The tag sets an interrupted reply apart from one that never began, whose error chunk above
    // has none.
    EXPECT_EQ(out.chunks[1],
              ChatStreamChunk::error(OllamaService::streamStalledMessage(65536), u"v1_stream_interrupted"_s));
    EXPECT_TRUE(out.chunks[1].text("error").contains(u"64K"_s));
}

TEST_F(OllamaChat, LeavingTheStreamClosesTheConnectionAtOnce)
{
    // The first piece comes at once; then the consumer stops listening.
    Response quick = Response::stream({}, 0, "application/x-ndjson");
    // The second piece is due after 3000 ms but the wait below ends at 2000 ms, so an abort seen
    // in time comes from the consumer leaving, not from the reply running on.
    quick.pieces = {{"{\"message\":{\"content\":\"a\"}}\n", 0}, {"{\"message\":{\"content\":\"b\"}}\n", 3000}};
    server.route("POST", "/api/chat", quick);
    // The limit of 1 makes consume stop after the first chunk and drop the generator, which has to
    // close the connection as it is destroyed.
    const Outcome out =
        TestUtil::await(consume(service.streamChat(ollamaRequest(chatSettings(), server.baseUrlString())), 1));
    ASSERT_EQ(out.chunks.size(), 1);
    // The server notices the closed connection through the event loop, so the test has to let the
    // loop run instead of checking at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.abortedByClient() == 1; }, 2000));
    EXPECT_FALSE(OllamaService::hasActiveStreams());
}

// Runs a chat and a pull side by side and stops in the middle of both. The chat must end with an
// error chunk, while the pull goes on to its success line.
TEST_F(OllamaChat, StopClosesChatStreamsButNotPulls)
{
    Response slowChat = Response::stream({}, 0, "application/x-ndjson");
    slowChat.pieces = {{"{\"message\":{\"content\":\"a\"}}\n", 0}, {"{\"done\":true}\n", 5000}};
    server.route("POST", "/api/chat", slowChat);
    Response slowPull = Response::stream({}, 0, "application/x-ndjson");
    // Success is held back for 600 ms so that the pull is still open when the stop comes, which
    // the client count inside the loop confirms.
    slowPull.pieces = {{"{\"status\":\"pulling manifest\"}\n", 0}, {"{\"status\":\"success\"}\n", 600}};
    server.route("POST", "/api/pull", slowPull);

    QStringList statuses;
    std::optional<QString> pullOutcome;
    // The lambda is a coroutine that captures by reference. Its captures live in the lambda
    // object, so that object needs a name and has to outlive the coroutine.
    const auto pull = [&]() -> QCoro::Task<> {
        pullOutcome = co_await pullFailure(
            service.pullModel(std::nullopt, server.baseUrlString(), u"qwen3"_s,
                              [&](std::optional<double>, const QString &status) { statuses.append(status); }));
    };
    // A QCoro task starts running when it is called, so the pull is already under way while the
    // chat below is awaited.
    auto pullTask = pull();
    // Stop once the reply has begun (its first chunk is read) and the pull is under way.
    const auto chatUntilStopped = [&]() -> QCoro::Task<Outcome> {
        Outcome out;
        auto stream = service.streamChat(ollamaRequest(chatSettings(), server.baseUrlString()));
        auto it = co_await stream.begin();
        while (it != stream.end()) {
            out.chunks.append(*it);
            // The stop is sent once, at the first chunk. Both checks come before it, because
            // without an open chat and an open pull the results further down would prove nothing.
            if (out.chunks.size() == 1) {
                EXPECT_TRUE(OllamaService::hasActiveStreams());
                EXPECT_EQ(OllamaService::activePullClientCount(), 1);
                OllamaService::cancelAllActiveStreams();
            }
            // After the stop the stream still has to deliver its error chunk, so the loop reads on
            // to the end.
            co_await ++it;
        }
        co_return out;
    };
    const Outcome out = TestUtil::await(chatUntilStopped());
    ASSERT_EQ(out.chunks.size(), 2) << (out.chunks.isEmpty() ? std::string() : out.chunks[0].values().dump());
    EXPECT_EQ(out.chunks[0], ChatStreamChunk::content(u"a"_s));
    // A stopped chat is reported and not passed off as a complete reply.
    EXPECT_TRUE(out.chunks[1].isError());
    EXPECT_FALSE(OllamaService::hasActiveStreams());

    // The pull may outlast the chat, so the event loop runs until its outcome is stored. Its
    // coroutine writes to locals of this test and has to finish first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pullOutcome.has_value(); }, 5000));
    EXPECT_EQ(*pullOutcome, u"<no failure>"_s);
    EXPECT_EQ(statuses, (QStringList{u"pulling manifest"_s, u"success"_s}));
}

// ---------------------------------------------------------------- pull

TEST_F(OllamaChat, PullReportsProgressUntilSuccess)
{
    server.route("POST", "/api/pull", ndjsonCutAt(ollamaFixture("pull_success.ndjson"), {20, 100}));
    // A report without a fraction is a step of unknown size, such as "verifying". Layers report
    // the share done, 0.25 and then 1.0, and success is reported as 1.0.
    QList<std::pair<std::optional<double>, QString>> reports;
    // The trailing slash and the spaces around the model name are there to be removed, as the path
    // and body checks below show.
    const QString failure =
        TestUtil::await(pullFailure(service.pullModel(u"key"_s, server.baseUrlString() + u"/"_s, u"  gemma4:e2b "_s,
                                                      [&](std::optional<double> fraction, const QString &status) {
                                                          reports.append({fraction, status});
                                                      })));
    EXPECT_EQ(failure, u"<no failure>"_s);
    const QList<std::pair<std::optional<double>, QString>> expected = {
        {std::nullopt, u"pulling manifest"_s}, {0.25, u"pulling 6a0746a1ec1a"_s},     {1.0, u"pulling 6a0746a1ec1a"_s},
        {std::nullopt, u"verifying"_s},        {std::nullopt, u"writing manifest"_s}, {1.0, u"success"_s},
    };
    EXPECT_EQ(reports, expected);
    const FakeHttpServer::Request sent = server.lastRequest();
    EXPECT_EQ(sent.path, u"/api/pull"_s);
    EXPECT_EQ(sent.body, R"({"model":"gemma4:e2b","stream":true})");
    EXPECT_EQ(sent.header("authorization"), "Bearer key");
}

// A pull counts as done only when its success line arrives. Each other ending has to throw an
// HttpError whose message can be shown as it is.
TEST_F(OllamaChat, PullFailures)
{
    struct Case {
        const char *name;
        Response response;
        QString expected;
    };
    // The first case ends normally at the HTTP level, with status 200 and readable lines, so
    // nothing but the missing success line reveals that the download was cut short.
    const Case cases[] = {
        {"body ends without success",
         Response::stream({"{\"status\":\"pulling manifest\"}\n", "{\"status\":\"verifying\"}\n"}, 0),
         u"Ollama stopped the download of qwen3 before it finished."_s},
        {"error line",
         Response::stream(
             {"{\"status\":\"pulling manifest\"}\n{\"error\":\"pull model manifest: file does not exist\"}\n"}, 0),
         u"pull model manifest: file does not exist"_s},
        {"refused", Response::json(R"({"error":"invalid model name"})", 400), u"invalid model name"_s},
        {"refused with plain text", Response::text("nope", 503), u"Ollama error HTTP 503: nope"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.route("POST", "/api/pull", c.response);
        // The progress callback is empty although some of these answers carry status lines, so
        // pullModel has to check it before calling it.
        EXPECT_EQ(TestUtil::await(pullFailure(service.pullModel(std::nullopt, server.baseUrlString(), u"qwen3"_s, {}))),
                  c.expected);
    }
    // Taken before the blank name is tried: that name is refused locally, so the count must not
    // move.
    const int sentSoFar = server.requestCount();
    EXPECT_EQ(TestUtil::await(pullFailure(service.pullModel(std::nullopt, server.baseUrlString(), u"  "_s, {}))),
              u"Model name is required"_s);
    EXPECT_EQ(server.requestCount(), sentSoFar);
}

TEST_F(OllamaChat, PullTimesOutWithoutAStatusLine)
{
    // This limit covers the wait for the answer to begin, apart from the one for silence between
    // progress lines.
    service.pullHeadTimeoutMs = 200;
    Response hang;
    hang.hang = true;
    server.route("POST", "/api/pull", hang);
    const QString failure =
        TestUtil::await(pullFailure(service.pullModel(std::nullopt, server.baseUrlString(), u"qwen3"_s, {})));
    EXPECT_EQ(failure, u"Ollama did not answer the pull request in time. Make sure it is still running."_s);
}

// Here the answer begins and one status arrives, so the silence limit applies, not the one for the
// first answer. What was reported before the stall stays reported.
TEST_F(OllamaChat, PullFailsWhenProgressStopsComing)
{
    service.pullSilenceTimeoutMs = 200;
    Response stall = Response::stream({}, 0, "application/x-ndjson");
    stall.pieces = {{"{\"status\":\"pulling manifest\"}\n", 0}, {"{\"status\":\"success\"}\n", 5000}};
    server.route("POST", "/api/pull", stall);
    QStringList statuses;
    const QString failure = TestUtil::await(
        pullFailure(service.pullModel(std::nullopt, server.baseUrlString(), u"qwen3"_s,
                                      [&](std::optional<double>, const QString &status) { statuses.append(status); })));
    EXPECT_EQ(failure, u"Ollama stopped sending progress for qwen3. Check that it is still running and try again."_s);
    EXPECT_EQ(statuses, QStringList{u"pulling manifest"_s});
    // Checked right after the failure: the client must already be off the count, although the
    // server still has a piece to send.
    EXPECT_EQ(OllamaService::activePullClientCount(), 0);
}

// A client that has ended leaves the active count but stays alive until the event loop runs, so
// code still on the stack inside it does not lose its object.
TEST(OllamaClients, AnEndedClientIsReleasedOnceControlIsBackInTheLoop)
{
    std::weak_ptr<ServerHttpClient> watch;
    {
        // The inner scope drops the test's own reference, so after it just the hold taken by
        // _endClient can keep the client alive.
        const std::shared_ptr<ServerHttpClient> client = OllamaService::_beginClient(false);
        watch = client;
        OllamaService::_endClient(client);
    }
    // Kept alive past the producer's own frame...
    EXPECT_FALSE(watch.expired());
    // Delivers deferred deletions and no other kind of event. A release queued in another way
    // would not run here, and the check below would fail.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // ...and released by the loop, not by a functor that could outlive it.
    EXPECT_TRUE(watch.expired());
    EXPECT_FALSE(OllamaService::hasActiveStreams());
}
