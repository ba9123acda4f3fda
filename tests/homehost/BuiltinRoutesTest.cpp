// The built-in back-end through the proxy: its model rules, and the real
// llama-server started by the real runtime manager for probes, streamed chats
// with the loading keep-alive, model switching, load, unload and refusals, and
// when the server is asked whether it is healthy.
#include "ProxyTestSupport.h"

#include "services/device/DeviceCapabilityService.h"
#include "support/LlamaServerPeer.h"

#include <QDir>
#include <QFile>

#include <csignal>
#include <sys/types.h>

// Runs without a server: the proxy's rules are called as static functions on made-up paths and
// bodies. A request names a model in its body, requestedModelOf reads that name,
// matchDownloadedModel ties it to a file, and modelSwitchTarget says whether the running model has
// to change for it.
TEST(BuiltinModelRules, MatchesRequestedModelsAgainstDownloadedFiles)
{
    // The folders and the letter case differ on purpose. "C:\x\OTHER.gguf" fits neither path as a
    // whole, but its last part, split at backslashes and compared without case, gives
    // /m/b/other.gguf. The last three cases below must stay without a match: a name nobody
    // downloaded, blanks, and no name at all.
    const QStringList downloaded{QStringLiteral("/m/a/MyModel-Q4.gguf"), QStringLiteral("/m/b/other.gguf")};
    const struct {
        std::optional<const char *> requested;
        std::optional<const char *> match;
    } cases[] = {
        {"/m/b/other.gguf", "/m/b/other.gguf"},
        {"mymodel-q4.gguf", "/m/a/MyModel-Q4.gguf"},
        {"C:\\x\\OTHER.gguf", "/m/b/other.gguf"},
        {"  other.gguf ", "/m/b/other.gguf"},
        {"missing.gguf", std::nullopt},
        {"  ", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.requested.value_or("<none>"));
        std::optional<QString> requested;
        if (c.requested) requested = QString::fromUtf8(*c.requested);
        const std::optional<QString> match = DesktopRequestProxy::matchDownloadedModel(requested, downloaded);
        EXPECT_EQ(match.value_or(QString()), c.match ? QString::fromUtf8(*c.match) : QString());
    }
    const QString a = downloaded.at(0), b = downloaded.at(1);
    // The arguments are the downloads, the model in use, a flag that holds a switch back, and the
    // requested name. The flag keeps model a in place, but with no model in use it holds nothing
    // back and b is still chosen. Asking for the model already in use, or for an unknown one,
    // gives no target.
    EXPECT_EQ(DesktopRequestProxy::modelSwitchTarget(downloaded, a, false, QStringLiteral("other.gguf")), b);
    EXPECT_FALSE(DesktopRequestProxy::modelSwitchTarget(downloaded, a, true, QStringLiteral("other.gguf")));
    EXPECT_EQ(DesktopRequestProxy::modelSwitchTarget(downloaded, std::nullopt, true, QStringLiteral("other.gguf")), b);
    EXPECT_FALSE(DesktopRequestProxy::modelSwitchTarget(downloaded, b, false, QStringLiteral("other.gguf")));
    EXPECT_FALSE(DesktopRequestProxy::modelSwitchTarget(downloaded, a, false, QStringLiteral("nope")));

    // Blanks before the object and around the name are dropped, so " m " reads as "m". A model
    // that is not a string, an array at the top and a body cut short all give no name.
    EXPECT_EQ(DesktopRequestProxy::requestedModelOf(" {\"model\":\" m \"}"), QStringLiteral("m"));
    EXPECT_FALSE(DesktopRequestProxy::requestedModelOf("{\"model\":5}"));
    EXPECT_FALSE(DesktopRequestProxy::requestedModelOf("[{\"model\":\"m\"}]"));
    EXPECT_FALSE(DesktopRequestProxy::requestedModelOf("{\"model\":"));
    // The whole body has to be valid JSON before its model counts, and only the key of the outer
    // object is read. Of two equal keys the last one decides, even when it is unusable: "a" then
    // "b" gives "b", "a" then 5 gives none. A number too large for a double, such as 1e999, spoils
    // the body, while 1e-999 merely shrinks towards zero and passes.
    const struct {
        const char *body;
        const char *model;
    } bodies[] = {
        {R"({"messages":[{"model":"inner"}],"model":"outer"})", "outer"},
        {R"({"messages":[{"model":"inner"}]})", nullptr},
        {R"({"model":"a","model":"b"})", "b"},
        {R"({"model":"a","model":5})", nullptr},
        {R"({"model":"a"} x)", nullptr},
        {R"({"model":"a","n":1e999})", nullptr},
        {R"({"model":"a","n":-12.5e400})", nullptr},
        {R"({"model":"a","n":1e-999,"m":0.0001e-400,"k":-0})", "a"},
        {R"({"model":"a","n":01})", nullptr},
        {R"({"model":"a","n":1.})", nullptr},
        {R"({"model":"a\u00e9\ud83d\ude00\n"})", "a\u00e9\U0001F600"},
        {R"({"model":"a\ud83d"})", nullptr},
        {R"({"model":"a	b"})", nullptr},
        {R"({"model":"a","x":[1,{"y":[true,false,null]}],"z":{}})", "a"},
        {R"({"model":"a",})", nullptr},
        {R"({"model":"a" "b":1})", nullptr},
        {R"({"model":tru})", nullptr},
        {R"("model")", nullptr},
        {R"({"model":"  "})", nullptr},
        {"", nullptr},
    };
    for (const auto &c : bodies) {
        const std::optional<QString> model = DesktopRequestProxy::requestedModelOf(c.body);
        // "(none)" stands in for a missing name, so a result holding an empty string would fail
        // here and not pass as no result.
        EXPECT_EQ(model.value_or(QStringLiteral("(none)")),
                  c.model ? QString::fromUtf8(c.model) : QStringLiteral("(none)"))
            << c.body;
    }
    // Deeper than any outside document may nest.
    EXPECT_FALSE(DesktopRequestProxy::requestedModelOf(R"({"model":"m","x":)" + QByteArray(300, '[') +
                                                       QByteArray(300, ']') + "}"));
    // The arrays sit inside the outer object, so 200 brackets make 201 levels, which pass, and 300
    // make 301, which do not. The limit itself lies somewhere between and is not pinned down.
    EXPECT_EQ(DesktopRequestProxy::requestedModelOf(R"({"model":"m","x":)" + QByteArray(200, '[') +
                                                    QByteArray(200, ']') + "}"),
              QStringLiteral("m"));
    // The /api prefix goes and the query stays; a path that already starts with /v1 is left as it
    // is.
    EXPECT_EQ(DesktopRequestProxy::rewriteSidecarPath(QStringLiteral("/api/v1/models?x=1")),
              QStringLiteral("/v1/models?x=1"));
    EXPECT_EQ(DesktopRequestProxy::rewriteSidecarPath(QStringLiteral("/v1/chat/completions")),
              QStringLiteral("/v1/chat/completions"));
}

TEST(BuiltinModelRules, ListsMergeAndTranslate)
{
    // The served list holds one good entry, one with a null id and a bare string, and beside it a
    // "models" array whose capabilities are written in mixed case. The merge and the translation
    // both have to cope with such entries.
    const OrderedJson served = OrderedJson::parse(
        R"({"object":"list","data":[{"id":"/m/a.gguf","object":"model","owned_by":"llamacpp"},{"id":null},"x"],)"
        R"("models":[{"name":"/m/a.gguf","capabilities":["Completion"]},{"model":"/m/b.gguf","capabilities":["VISION"]}]})");
    const OrderedJson merged = DesktopRequestProxy::mergeDownloadedModels(
        served, {QStringLiteral("/m/a.gguf"), QStringLiteral("/m/b.gguf"), QString(), QStringLiteral("/m/b.gguf")});
    // Three served entries plus one: /m/a.gguf is listed already, the empty path is passed over,
    // and /m/b.gguf is added once though it is given twice. The malformed entries stay in the
    // merged list.
    ASSERT_EQ(merged["data"].size(), 4u);
    EXPECT_EQ(merged["data"][3], OrderedJson::parse(R"({"id":"/m/b.gguf","object":"model","owned_by":"llamacpp",)"
                                                    R"("status":{"value":"unloaded"}})"));
    // The translation below needs this array: it is where /m/b.gguf gets its vision capability
    // from, since the entry added to "data" carries none.
    EXPECT_TRUE(merged.contains("models"));
    // "/props" said no vision: the loaded model follows it, the unloaded one its capability index.
    const OrderedJson lm = DesktopRequestProxy::openaiModelsToLmStudioV1(merged, false);
    // The text is compared, so the order of the keys counts as well as their values. The null id
    // and the bare string, kept by the merge, drop out here.
    EXPECT_EQ(lm.dump(),
              R"({"models":[{"key":"/m/a.gguf","type":"llm","publisher":"llamacpp","architecture":"","format":"gguf",)"
              R"("quantization":{},"capabilities":{"vision":false},"loaded_instances":[{"id":"0","config":{}}]},)"
              R"({"key":"/m/b.gguf","type":"vlm","publisher":"llamacpp","architecture":"","format":"gguf",)"
              R"("quantization":{},"capabilities":{"vision":true},"loaded_instances":[]}]})");
    // A document with "models" and no "data" passes through unchanged, even with odd entries in
    // it; one with neither gives an empty list.
    EXPECT_EQ(DesktopRequestProxy::openaiModelsToLmStudioV1(OrderedJson::parse(R"({"models":[1]})")).dump(),
              R"({"models":[1]})");
    EXPECT_EQ(DesktopRequestProxy::openaiModelsToLmStudioV1(OrderedJson::parse("{}")).dump(), R"({"models":[]})");

    // These bodies are made without asking a server. The path picks the form: /api/v0/models
    // answers with a "models" list, /v1/models with OpenAI's "data" list. In the last case the
    // model is given both as the chosen one and as a download, and is listed once.
    EXPECT_EQ(DesktopRequestProxy::syntheticProbeBody(QStringLiteral("/health"), std::nullopt, {}).dump(),
              R"({"status":"ok"})");
    EXPECT_EQ(DesktopRequestProxy::syntheticProbeBody(QStringLiteral("/parvel/host-status"), std::nullopt, {}).dump(),
              R"({"ok":true,"host":"parvelDesktop","runtimeRunning":false})");
    EXPECT_EQ(DesktopRequestProxy::syntheticProbeBody(QStringLiteral("/api/v0/models"), std::nullopt, {}).dump(),
              R"({"models":[]})");
    EXPECT_EQ(DesktopRequestProxy::syntheticProbeBody(QStringLiteral("/v1/models"), QStringLiteral("/m/a.gguf"),
                                                      {QStringLiteral("/m/a.gguf")})
                  .dump(),
              R"({"object":"list","data":[{"id":"/m/a.gguf","object":"model","owned_by":"llamacpp"}]})");
}

namespace
{

// The path is taken by value, so it lives in the coroutine's own frame. A lambda that was itself a
// coroutine would reach its captures through the lambda object, which may be gone when the
// coroutine resumes.
QCoro::Task<std::optional<QString>> builtinResolvedModel(QString path)
{
    co_return path;
}

QCoro::Task<QStringList> builtinListedModels(QStringList paths)
{
    co_return paths;
}

} // namespace

// Each test gets a runtime that is not running yet, with alpha as the model to start by default
// and beta as the other download. The first request that needs the server therefore also pays for
// its start.
class BuiltinRoutesTest : public ProxyFixture
{
protected:
    void SetUp() override
    {
        // Checked before the base is set up, so a skipped test builds nothing. GoogleTest still
        // calls TearDown after a skip, so TearDown must not rely on anything made below this line.
        if (!LlamaServerPeer::isAvailable()) GTEST_SKIP() << LlamaServerPeer::unavailableReason().toStdString();
        ProxyFixture::SetUp();
        runtime->setPortRangeForTesting(LlamaServerPeer::freeLoopbackPort(), 1);
        // Two threads: the tiny model needs no more, and spinning threads on a
        // busy machine slow every start and reply.
        DeviceCapability device;
        device.performanceCores = 2;
        // The service is one object for the whole process, so this value would reach later tests
        // if TearDown did not clear it.
        DeviceCapabilityService::instance().setCapabilityForTesting(device);
        ASSERT_TRUE(models.isValid());
        alpha = QDir(models.path()).filePath(QStringLiteral("alpha-Q4.gguf"));
        beta = QDir(models.path()).filePath(QStringLiteral("beta-Q4.gguf"));
        // Both files hold the same model under different names. Replies cannot tell them apart, so
        // the tests look at runtime->modelPath() to see which one runs.
        ASSERT_TRUE(QFile::copy(LlamaServerPeer::modelPath(), alpha));
        ASSERT_TRUE(QFile::copy(LlamaServerPeer::modelPath(), beta));
        const QString chosen = alpha;
        const QStringList all{alpha, beta};
        // The callbacks capture copies of the paths and do not refer to this function's locals,
        // which are gone by the time the runtime calls them.
        runtime->modelPathResolver = [chosen] { return builtinResolvedModel(chosen); };
        runtime->modelPathLister = [all] { return builtinListedModels(all); };
    }

    void TearDown() override
    {
        // The base goes first, while the two-thread setting still holds.
        ProxyFixture::TearDown();
        DeviceCapabilityService::instance().setCapabilityForTesting(std::nullopt);
    }

    bool waitForRuntime() const
    {
        // Both conditions are needed, because a runtime may count as running while its start is
        // still under way. The wait keeps the event loop turning, which the start depends on, and
        // gives false after two minutes.
        return QTest::qWaitFor([this] { return runtime->isRunning() && !runtime->isStarting(); }, 120000);
    }

    static OrderedJson chat(const char *id, const QString &model, int maxTokens)
    {
        // The extra braces around the message matter: nlohmann turns a list of string-and-value
        // pairs into an object, and one more layer makes it an array holding that object. The
        // finished body goes into the frame as text, not as nested JSON.
        const OrderedJson body{{"model", model.toStdString()},
                               {"stream", true},
                               {"max_tokens", maxTokens},
                               {"temperature", 0},
                               {"messages", {{{"role", "user"}, {"content", "Hello"}}}}};
        return {{"type", "request"},
                {"id", id},
                {"method", "POST"},
                {"path", "/v1/chat/completions"},
                {"headers",
                 {{"content-type", "application/json"},
                  {"authorization", "Bearer phone-guess"},
                  {"x-parvel-backend", "builtin"}}},
                {"body", body.dump()}};
    }

    // The folder and both copies are deleted with the fixture, after TearDown has run.
    QTemporaryDir models;
    QString alpha;
    QString beta;
};

TEST_F(BuiltinRoutesTest, ProbesWhileDownAnswerAtOnceAndStartTheRuntime)
{
    QList<OrderedJson> frames = run(request(R"({"id":1,"path":"/health","headers":{"x-parvel-backend":"builtin"}})"));
    EXPECT_EQ(textOf(frames), QStringLiteral(R"({"status":"ok"})"));
    // Either state will do, since the start carries on while run() waits for the probe's frames.
    EXPECT_TRUE(runtime->isStarting() || runtime->isRunning());
    frames = run(request(R"({"id":2,"path":"/api/v0/models","headers":{"x-parvel-backend":"builtin"}})"));
    const OrderedJson probe = OrderedJson::parse(textOf(frames).toStdString());
    // The server is not up yet, so this list is made from the downloads, with alpha first.
    ASSERT_EQ(probe["models"].size(), 2u);
    EXPECT_EQ(probe["models"][0]["key"], alpha.toStdString());
    ASSERT_TRUE(waitForRuntime()) << runtime->lastError().value_or(QString()).toStdString();

    // Running: the list comes from the server, in LM Studio's form, merged with the downloads.
    frames = run(request(R"({"id":3,"path":"/api/v1/models?x=1","headers":{"x-parvel-backend":"builtin"}})"));
    ASSERT_EQ(types(frames), QStringLiteral("response-start response-chunk response-end"))
        << textOf(frames).toStdString();
    EXPECT_EQ(frames.first()["status"], 200);
    EXPECT_EQ(frames.first()["headers"]["content-type"], "application/json");
    const OrderedJson listed = OrderedJson::parse(textOf(frames).toStdString());
    ASSERT_TRUE(listed["models"].is_array());
    // An entry without loaded instances is a download only. Had the merge failed to recognise the
    // served model as alpha, alpha would be added again as unloaded, and the check for beta alone
    // would fail.
    QStringList unloaded, loaded;
    for (const OrderedJson &model : listed["models"]) {
        const QString key = QString::fromStdString(model["key"].get<std::string>());
        (model["loaded_instances"].empty() ? unloaded : loaded).append(key);
    }
    EXPECT_EQ(unloaded, QStringList{beta});
    EXPECT_EQ(loaded.size(), 1);
}

TEST_F(BuiltinRoutesTest, AStreamedChatShowsLoadingCommentsThenTheStream)
{
    // Nothing runs yet, so the chat has to wait for a start, and the timing must be in place
    // before it is sent.
    proxy->setKeepAliveTimingForTesting(5000, 200);
    QList<OrderedJson> frames = run(chat("s", alpha, 8));
    // At least the head, one loading comment, one piece of the stream and the end. This has to
    // stop the test on failure, because frames[1] is read below.
    ASSERT_GE(frames.size(), 4) << types(frames).toStdString();
    EXPECT_EQ(frames.first(),
              HostFrames::responseStart(QStringLiteral("s"), 200,
                                        {{QStringLiteral("content-type"), QStringLiteral("text/event-stream")},
                                         {QStringLiteral("cache-control"), QStringLiteral("no-cache")}}));
    EXPECT_EQ(frames[1]["data"], ": loading\n\n");
    EXPECT_EQ(frames.last()["type"], "response-end");
    const QString text = textOf(frames);
    EXPECT_TRUE(text.contains(QStringLiteral("data: {"))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("data: [DONE]\n\n"))) << text.toStdString();
    // The head went out with status 200 before the model was ready, so a later failure could show
    // only in the text.
    EXPECT_FALSE(text.contains(QStringLiteral("\"error\""))) << text.toStdString();
    EXPECT_EQ(runtime->modelPath(), alpha);
    EXPECT_FALSE(proxy->isBusy());
}

TEST_F(BuiltinRoutesTest, SwitchesLoadsAndUnloadsByNameAndRefusesWhileBusy)
{
    // The runtime is down here, so the load also starts it, and with beta instead of the default
    // alpha. The name differs from the file in case only, and the answer gives the full path.
    QList<OrderedJson> frames =
        run(request(R"({"id":1,"method":"POST","path":"/api/v1/models/load",)"
                    R"("headers":{"x-parvel-backend":"builtin"},"body":"{\"model\":\"BETA-q4.gguf\"}"})"));
    ASSERT_EQ(types(frames), QStringLiteral("response-start response-chunk response-end"));
    EXPECT_EQ(frames.first()["status"], 200) << textOf(frames).toStdString();
    EXPECT_EQ(OrderedJson::parse(textOf(frames).toStdString()),
              OrderedJson({{"type", "llm"}, {"instance_id", beta.toStdString()}, {"status", "loaded"}}));
    EXPECT_EQ(runtime->modelPath(), beta);

    frames = run(request(R"({"id":2,"method":"POST","path":"/api/v1/models/load",)"
                         R"("headers":{"x-parvel-backend":"builtin"},"body":"{\"model\":\"missing.gguf\"}"})"));
    EXPECT_EQ(frames.first()["status"], 404);
    EXPECT_EQ(textOf(frames), QStringLiteral(R"({"error":"Model is not downloaded on this computer: missing.gguf"})"));

    // A chat naming the other model switches to it.
    frames = run(chat("c", alpha, 4));
    EXPECT_EQ(frames.last()["type"], "response-end");
    EXPECT_EQ(runtime->modelPath(), alpha);

    // While a phone streams from alpha (held paused from its head on), beta can be
    // neither loaded nor alpha unloaded.
    QList<OrderedJson> streaming;
    DesktopRequestProxy *held = proxy.get();
    // Pausing inside the callback, at the head itself, keeps the request open however fast the
    // small model is. A pause after the wait below could come when all 64 tokens are already out.
    begin(chat("long", alpha, 64), streaming, {}, HostChannel::lan(), [held](const OrderedJson &frame) {
        if (frame["type"] == "response-start") held->pause(QStringLiteral("long"), HostChannel::lan());
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !streaming.isEmpty(); }, 60000));
    EXPECT_TRUE(proxy->isBusy());
    EXPECT_TRUE(runtime->_busy());
    const QString busy =
        QStringLiteral(R"({"error":"this computer is answering another request. Try again when it finishes."})");
    frames = run(request(R"({"id":3,"method":"POST","path":"/api/v1/models/load",)"
                         R"("headers":{"x-parvel-backend":"builtin"},"body":"{\"model\":\"beta-Q4.gguf\"}"})"));
    EXPECT_EQ(frames.first()["status"], 409);
    EXPECT_EQ(textOf(frames), busy);
    frames = run(
        request(R"({"id":4,"method":"POST","path":"/api/v1/models/unload","headers":{"x-parvel-backend":"builtin"}})"));
    EXPECT_EQ(frames.first()["status"], 409);
    // A chat naming beta meanwhile is served by the model that runs.
    frames = run(chat("other", beta, 2));
    EXPECT_EQ(frames.last()["type"], "response-end");
    EXPECT_EQ(runtime->modelPath(), alpha);

    // A paused stream does not end by itself. The cancel has to give the same id and channel the
    // request began with, and the proxy counts as free only once the request is done.
    proxy->cancel(QStringLiteral("long"), HostChannel::lan());
    ASSERT_TRUE(QTest::qWaitFor([&] { return allDone(); }, 10000));
    EXPECT_FALSE(proxy->isBusy());
    frames = run(
        request(R"({"id":5,"method":"POST","path":"/api/v1/models/unload","headers":{"x-parvel-backend":"builtin"}})"));
    EXPECT_EQ(frames.first()["status"], 200);
    EXPECT_EQ(OrderedJson::parse(textOf(frames).toStdString()), OrderedJson({{"instance_id", alpha.toStdString()}}));
    EXPECT_FALSE(runtime->isRunning());
}

TEST_F(BuiltinRoutesTest, AnswersOfTheServerStandForHealthChecksUntilOneGoesUnanswered)
{
    QList<OrderedJson> frames = run(chat("a", alpha, 2));
    ASSERT_EQ(frames.last()["type"], "response-end") << types(frames).toStdString();
    EXPECT_TRUE(runtime->isKnownHealthy());
    // Taken after the first chat, so the checks made during the start are not counted against the
    // two chats that follow.
    const int checks = runtime->healthChecksForTesting();
    for (const char *id : {"b", "c"}) {
        frames = run(chat(id, alpha, 2));
        EXPECT_EQ(frames.last()["type"], "response-end") << id;
    }
    EXPECT_EQ(runtime->healthChecksForTesting(), checks) << "a server that just answered was asked again";

    // A server that stops answering fails its request; the next one asks first.
    proxy->setTimeoutsForTesting(30000, 800, 800);
    const pid_t child = pid_t(runtime->pid());
    // kill() with 0 or a negative number signals a whole process group, which could include this
    // test, so the test must stop here without a real process id.
    ASSERT_GT(child, 0);
    // A stopped process stays alive and keeps its port, so the request runs into the 800 ms limits
    // and does not fail on a closed connection.
    ASSERT_EQ(::kill(child, SIGSTOP), 0);
    frames = run(chat("d", alpha, 2));
    ::kill(child, SIGCONT);
    EXPECT_EQ(frames.last()["type"], "response-error") << types(frames).toStdString();
    EXPECT_FALSE(runtime->isKnownHealthy());
    // The long limits come back before the next chat, or a slow reply on a busy machine would fail
    // like the stopped server.
    proxy->setTimeoutsForTesting(30000, 600000, 600000);
    frames = run(chat("e", alpha, 2));
    EXPECT_EQ(frames.last()["type"], "response-end") << types(frames).toStdString();
    const int afterFailure = runtime->healthChecksForTesting();
    // Only a rise is asked for, because the number of checks needed before the server answers is
    // not fixed.
    EXPECT_GT(afterFailure, checks);
    EXPECT_TRUE(runtime->isKnownHealthy());

    // An answer stands only for a while.
    runtime->setHealthTrustForTesting(0);
    // With a trust time of zero, even the answer chat "e" has just had is too old, so this chat
    // must ask again.
    frames = run(chat("f", alpha, 2));
    EXPECT_EQ(frames.last()["type"], "response-end");
    EXPECT_GT(runtime->healthChecksForTesting(), afterFailure);
}
