// The one stream opener of a reply: which dialect a chat's back-end speaks,
// and what each dialect sends, against a server on 127.0.0.1.
#include "services/chat/ReplyStream.h"
#include "models/AppSettings.h"
#include "models/ChatStreamChunk.h"
#include "services/chat/ReplyDialect.h"
#include "services/chat/ReplyRequest.h"
#include "services/lmstudio/LMStudioService.h"
#include "services/ollama/OllamaService.h"
#include "support/FakeHttpServer.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <qcoro/qcoroasyncgenerator.h>

#include <functional>
#include <stdexcept>

using namespace Qt::StringLiterals;
using json = nlohmann::ordered_json;
using Response = FakeHttpServer::Response;

namespace
{

std::optional<CloudApiProvider> replyStreamRecord(std::optional<CloudApiType> type)
{
    // No type means no record at all, so a table row with nullopt exercises the missing record and
    // not a record with a default type.
    if (!type) return std::nullopt;
    CloudApiProvider provider;
    provider.id = u"p1"_s;
    provider.type = *type;
    return provider;
}

// Builds one server-sent event. dump() without an indent stays on one line, so a single data field
// is enough, and the blank line at the end closes the event.
QByteArray replyStreamSse(const char *event, const json &data)
{
    return "event: " + QByteArray(event) + "\ndata: " + QByteArray::fromStdString(data.dump()) + "\n\n";
}

// The text of the answer chunks, or the first error's text.
QCoro::Task<QString> replyStreamText(QCoro::AsyncGenerator<ChatStreamChunk> stream)
{
    // The generator is taken by value, so the coroutine frame owns it across each suspension
    // below.
    QString text;
    auto it = co_await stream.begin();
    while (it != stream.end()) {
        const ChatStreamChunk chunk = *it;
        // The first error ends the reading and discards text gathered so far. The "error: " prefix
        // makes a failure show up in a plain string comparison.
        if (chunk.isError()) co_return u"error: "_s + chunk.text("error");
        // Completions and Ollama answers are read from chunks without a type, LM Studio answers
        // from typed message.delta chunks. The two conditions exclude each other, so no chunk is
        // added twice, and other typed chunks add nothing.
        if (chunk.has("content") && !chunk.has("type")) text += chunk.text("content");
        if (chunk.has("type") && chunk.text("type") == "message.delta"_L1) text += chunk.text("content");
        co_await ++it;
    }
    co_return text;
}

} // namespace

// Maps the provider kind of a chat and its saved record to a dialect. Both inputs may be absent.
TEST(ReplyDialects, ChatKindTable)
{
    struct Case {
        const char *what;
        std::optional<ProviderKind> kind;
        std::optional<CloudApiType> record;
        ReplyDialect dialect;
    };
    // The cloud and Ollama kinds end as unconfigured without a record, while LM Studio, the home
    // host and the on-device kinds need none. A record alone is not enough either: the last row
    // has one but no kind. Jan's record leads to the OpenAI-compatible dialect, Ollama's to its
    // own.
    const Case cases[] = {
        {"LM Studio", ProviderKind::lmStudio, std::nullopt, ReplyDialect::lmStudioV1},
        {"home host", ProviderKind::parvelDesktop, std::nullopt, ReplyDialect::homeHost},
        {"GGUF on this machine", ProviderKind::onDeviceGguf, std::nullopt, ReplyDialect::onDevice},
        {"system model", ProviderKind::appleIntelligence, std::nullopt, ReplyDialect::onDevice},
        {"hosted provider", ProviderKind::cloud, CloudApiType::openai, ReplyDialect::openAiCompatible},
        {"cloud kind without a record", ProviderKind::cloud, std::nullopt, ReplyDialect::unconfigured},
        {"Ollama record", ProviderKind::ollama, CloudApiType::ollama, ReplyDialect::ollama},
        {"Ollama kind without a record", ProviderKind::ollama, std::nullopt, ReplyDialect::unconfigured},
        {"Jan record", ProviderKind::jan, CloudApiType::jan, ReplyDialect::openAiCompatible},
        {"unknown kind", std::nullopt, CloudApiType::openai, ReplyDialect::unconfigured},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ReplyDialects::forChat(c.kind, replyStreamRecord(c.record)), c.dialect) << c.what;
    }
}

// Gives each test a listening server, both clients and a request filled from settings. The test
// framework builds a new fixture object per test, so routes and recorded requests do not carry
// over from one test to the next.
class ReplyStreamWire : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The address is read only after listening has succeeded. A fatal failure here also keeps
        // the test body from running.
        ASSERT_TRUE(server.listen());
        AppSettings settings;
        settings.serverUrl = server.baseUrlString();
        settings.apiToken = u"tok"_s;
        settings.selectedModel = u"model-a"_s;
        request = ReplyRequest::fromSettings(settings);
        // Points the client at the fake server with the token. The tests below replace the request
        // but do not call this again; the table test reuses the same address and token.
        request.configure(client);
    }

    // Opens the stream for the current request and blocks until it is drained. The dialect and
    // options must therefore be set on the request beforehand.
    QString read(const ReplyMessages &messages, const std::optional<json> &tools = std::nullopt)
    {
        return TestUtil::await(replyStreamText(
            openReplyStream(request, messages, tools, ReplyClients{.server = &client, .ollama = &ollama})));
    }

    // Parsing runs with exceptions off, so a malformed body gives a discarded value. The caller's
    // is_object check then fails and prints the raw bytes, where a throw would end the test
    // without them.
    json sentBody() const { return json::parse(server.lastRequest().body.toStdString(), nullptr, false); }

    // Members are destroyed in reverse order, so the request and the clients are gone before the
    // server they talk to.
    FakeHttpServer server;
    LMStudioService client;
    OllamaService ollama;
    ReplyRequest request;
};

// Each dialect reaches its own endpoint with the request's options in the body,
// and its answer comes back as chunks.
TEST_F(ReplyStreamWire, EachDialectSpeaksItsEndpoint)
{
    // The doubled braces after "choices" make an array holding one object. With fewer braces the
    // initializer would become an object itself.
    const json delta{{"choices", {{{"index", 0}, {"delta", {{"content", "Hi there"}}}}}}};
    const Response completions = Response::stream(
        {"data: " + QByteArray::fromStdString(delta.dump()) + "\n\n", "data: [DONE]\n\n"}, 0, "text/event-stream");
    // The closing chat.end event carries a type and so adds no text. The expected answer comes
    // from the message.delta event alone.
    const Response lmStudioEvents =
        Response::stream({replyStreamSse("message.delta", {{"type", "message.delta"}, {"content", "Hi there"}}),
                          replyStreamSse("chat.end", {{"type", "chat.end"},
                                                      {"result", {{"response_id", "r2"}, {"output", json::array()}}}})},
                         0, "text/event-stream");
    // One JSON object per line. The last line has empty content and only marks the end, so the
    // joined text stays "Hi there".
    const Response ollamaLines =
        Response::stream({R"({"message":{"role":"assistant","content":"Hi there"},"done":false})"
                          "\n",
                          R"({"message":{"role":"assistant","content":""},"done":true})"
                          "\n"},
                         0, "application/x-ndjson");
    const json tools = json::parse(R"([{"type":"function","function":{"name":"get_time","parameters":{}}}])");
    const QList<ChatMessage> records{ChatMessage{.id = u"u1"_s, .content = u"Hello"_s, .role = u"user"_s}};

    // One row per dialect: options are applied to a fresh request, messages and tools go into the
    // call, and path and checkBody say what the server must have received. The canned answers
    // differ in format but hold the same text.
    struct Case {
        const char *what;
        ReplyDialect dialect;
        std::function<void(ReplyRequest &)> options;
        ReplyMessages messages;
        std::optional<json> tools;
        QString path;
        Response answer;
        std::function<void(const json &)> checkBody;
    };
    const Case cases[] = {
        {"chat completions ask for usage and carry the tools", ReplyDialect::openAiCompatible,
         [](ReplyRequest &r) {
             // The dialect names the wire format only, so the row also has to say which type of
             // provider is behind it.
             r.cloudType = CloudApiType::openaiCompatible;
             r.includeUsage = true;
         },
         ReplyMessages{.records = records}, tools, u"/v1/chat/completions"_s, completions,
         [](const json &body) {
             EXPECT_EQ(body.value("model", ""), "model-a");
             EXPECT_TRUE(body.contains("stream_options"));
             // A fatal assertion inside a lambda leaves only the lambda. It still keeps
             // at("tools") below from throwing on a missing key.
             ASSERT_TRUE(body.contains("tools"));
             EXPECT_EQ(body.at("tools").at(0).at("function").value("name", ""), "get_time");
             EXPECT_EQ(body.at("messages").back().value("content", ""), "Hello");
         }},
        {"home host: the caller's maps, no usage asked", ReplyDialect::homeHost, [](ReplyRequest &) {},
         ReplyMessages{.formatted = json::parse(R"([{"role":"user","content":"From maps"}])")}, std::nullopt,
         u"/v1/chat/completions"_s, completions,
         [](const json &body) {
             // The row leaves includeUsage as the settings gave it and passes no tools, so neither
             // key may appear in the body.
             EXPECT_FALSE(body.contains("stream_options"));
             EXPECT_FALSE(body.contains("tools"));
             EXPECT_EQ(body.at("messages").back().value("content", ""), "From maps");
         }},
        {"Ollama's own chat from records", ReplyDialect::ollama, [](ReplyRequest &) {},
         ReplyMessages{.records = records}, std::nullopt, u"/api/chat"_s, ollamaLines,
         [](const json &body) {
             EXPECT_EQ(body.value("model", ""), "model-a");
             EXPECT_EQ(body.at("messages").back().value("content", ""), "Hello");
         }},
        {"LM Studio's chat API continues its session", ReplyDialect::lmStudioV1,
         [](ReplyRequest &r) { r.previousResponseId = u"r1"_s; }, ReplyMessages{.records = records}, std::nullopt,
         u"/api/v1/chat"_s, lmStudioEvents,
         [](const json &body) { EXPECT_EQ(body.value("previous_response_id", ""), "r1"); }},
        {"stateful chat sends only the input and keeps nothing", ReplyDialect::lmStudioStateful,
         [](ReplyRequest &r) {
             // Both values override the request built from settings: the body must name model-b
             // although model-a is the selected model.
             r.storeOnServer = false;
             r.modelId = u"model-b"_s;
         },
         ReplyMessages{.input = u"Only this"_s}, std::nullopt, u"/api/v1/chat"_s, lmStudioEvents,
         [](const json &body) {
             EXPECT_EQ(body.value("model", ""), "model-b");
             // The fallback is true, so a body without the key fails too. The refusal to store has
             // to be sent explicitly.
             EXPECT_EQ(body.value("store", true), false);
             // The row before this one set "r1" on its own request. The request is rebuilt for
             // each row, so that id must not reach this body.
             EXPECT_FALSE(body.contains("previous_response_id"));
             // Searches the serialized input, so the check holds whether the text is sent as a
             // plain string or inside a list.
             EXPECT_NE(body.at("input").dump().find("Only this"), std::string::npos) << body.dump();
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Routes and recorded requests are cleared for each row. Otherwise the count of one below
        // would fail from the second row on, and a stale route could answer a wrong path.
        server.clearRoutes();
        server.clearRequests();
        server.route("POST", c.path, c.answer);
        AppSettings settings;
        settings.serverUrl = server.baseUrlString();
        settings.apiToken = u"tok"_s;
        settings.selectedModel = u"model-a"_s;
        request = ReplyRequest::fromSettings(settings);
        request.dialect = c.dialect;
        // Runs after the settings and the dialect are in place, so what a row sets has the last
        // word.
        c.options(request);
        EXPECT_EQ(read(c.messages, c.tools), u"Hi there"_s);
        ASSERT_EQ(server.requestCount(), 1);
        EXPECT_EQ(server.lastRequest().path, c.path);
        const json body = sentBody();
        // Has to hold before checkBody runs, since its lookups by key throw on a value that is not
        // an object.
        ASSERT_TRUE(body.is_object()) << server.lastRequest().body.toStdString();
        c.checkBody(body);
    }
}

// A call without a stream comes back as one chunk with the answer and its
// finish reason, and nothing is asked to stream.
TEST_F(ReplyStreamWire, CompletionOnceIsOneChunk)
{
    server.route("POST", "/v1/chat/completions",
                 Response::json(R"({"choices":[{"message":{"role":"assistant","content":"Short title"},)"
                                R"("finish_reason":"stop"}]})"));
    request.dialect = ReplyDialect::completionOnce;
    const QList<ChatMessage> records{ChatMessage{.id = u"u1"_s, .content = u"Name this"_s, .role = u"user"_s}};
    // The lambda is a coroutine that reaches its captures through the closure object. That
    // temporary lives until the end of this full expression, so await has to finish the task
    // within it. Splitting the statement so that the task outlives the lambda would leave the
    // captures dangling.
    QList<ChatStreamChunk> chunks = TestUtil::await([&]() -> QCoro::Task<QList<ChatStreamChunk>> {
        QList<ChatStreamChunk> out;
        // Only the server client is handed over; this dialect works without an Ollama client.
        QCoro::AsyncGenerator<ChatStreamChunk> stream =
            openReplyStream(request, ReplyMessages{.records = records}, std::nullopt, ReplyClients{.server = &client});
        auto it = co_await stream.begin();
        while (it != stream.end()) {
            out.append(*it);
            co_await ++it;
        }
        co_return out;
    }());
    // Fatal, because the lines below index the first chunk.
    ASSERT_EQ(chunks.size(), 1);
    EXPECT_EQ(chunks.at(0).text("content"), u"Short title"_s);
    EXPECT_EQ(chunks.at(0).text("finish_reason"), u"stop"_s);
    EXPECT_FALSE(chunks.at(0).has("reasoning"));
    // The fallback is false, so the key may be missing or false. Only an explicit true fails.
    EXPECT_FALSE(sentBody().value("stream", false));
}

// A kind no back-end serves fails at once with the settings hint, before any
// request, and nothing needs a client for it.
TEST_F(ReplyStreamWire, UnconfiguredFailsAtOnce)
{
    AppSettings settings;
    settings.activeProviderKind = u"cloud"_s;
    request = ReplyRequest::fromSettings(settings);
    request.dialect = ReplyDialect::unconfigured;
    // The failure must come from the call itself. The returned generator is dropped without being
    // read, so an error raised on the first read would go unnoticed and reach ADD_FAILURE.
    try {
        (void)openReplyStream(request, ReplyMessages{}, std::nullopt, ReplyClients{});
        ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error &e) {
        // The whole text is compared, so rewording the hint means changing it here too.
        EXPECT_STREQ(e.what(), "No cloud provider configured. Open Settings and save your server URL.");
    }
    EXPECT_EQ(server.requestCount(), 0);
}
