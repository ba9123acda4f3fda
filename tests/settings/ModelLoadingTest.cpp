// Loading and unloading on LM Studio, the load configuration rules and the
// per-server model memory.
#include "models/AppSettings.h"
#include "models/LMStudioModel.h"
#include "models/ModelLoadConflictAction.h"
#include "models/ProviderKind.h"
#include "services/http/HttpError.h"
#include "services/lmstudio/LMStudioService.h"
#include "services/lmstudio/ModelLoadConfigHelper.h"
#include "services/lmstudio/ServerModelMemory.h"
#include "support/FakeHttpServer.h"
#include "support/TestUtil.h"
#include "utils/UnslothLoad.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;
using json = nlohmann::ordered_json;

namespace
{

// Checks the client side of loading and unloading models, first over HTTP and then in plain rule
// functions. The request tests point an LMStudioService at a local FakeHttpServer, await the call,
// and compare the recorded request or the sentence of the thrown HttpError. The remaining tests
// send nothing: they feed settings, model records or status JSON to the helpers and compare
// results, mostly from tables. The wait times of LMStudioService are static, so a test that
// shortens them does it through a scoped guard.
json bodyOf(const FakeHttpServer::Request &r)
{
    // The pointer pair bounds the parse by the body's size; an empty body throws a parse error
    // instead of giving an empty object.
    return json::parse(r.body.constData(), r.body.constData() + r.body.size());
}

// Runs the task; the thrown sentence, or none when it succeeded.
template <typename T> std::optional<QString> failureOf(QCoro::Task<T> task)
{
    try {
        TestUtil::await(std::move(task));
    } catch (const HttpError &e) {
        // Only HttpError becomes a sentence. Another exception type passes through and fails the
        // test, so a wrong error type cannot look like a wrong text.
        return e.message();
    }
    return std::nullopt;
}

// Builds a model list with a single entry. The key also serves as the instance id, and an entry
// that is not loaded keeps an empty loaded_instances array, not a missing one.
QByteArray loadedListJson(const char *key, bool loaded)
{
    json entry = {{"key", key}, {"type", "llm"}, {"loaded_instances", json::array()}};
    if (loaded) entry["loaded_instances"].push_back({{"id", key}, {"config", {{"context_length", 4096}}}});
    // json::array is spelled out so that the single entry stays wrapped in a list under "models".
    return QByteArray::fromStdString(json{{"models", json::array({entry})}}.dump());
}

// Scoped override of the static poll interval and deadline, both in milliseconds. The destructor
// writes fixed numbers, 5000 and 360000, not the values found at construction: ending an inner
// guard therefore does not bring an outer guard's times back. If the service's normal times
// change, these two numbers must change with them.
struct WaitTimes {
    WaitTimes(int pollMs, int deadlineMs)
    {
        LMStudioService::loadWaitPollMs = pollMs;
        LMStudioService::loadWaitDeadlineMs = deadlineMs;
    }
    ~WaitTimes()
    {
        LMStudioService::loadWaitPollMs = 5000;
        LMStudioService::loadWaitDeadlineMs = 360000;
    }
};

} // namespace

// Compares the body as bytes, not as parsed JSON, because the order of the keys is part of what is
// checked.
TEST(ModelLoadRequests, BodyCarriesTheModelThenTheConfigurationInOrder)
{
    FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    server.route("POST", u"/api/v1/models/load"_s, FakeHttpServer::Response::json(R"({"status":"loaded"})"));
    LMStudioService client;

    AppSettings s;
    // With no load context length set, the general context window takes its place, so 8192 is what
    // the body must carry.
    s.loadContextLength.reset();
    s.contextWindow = 8192;
    s.loadEvalBatchSize = 512;
    s.loadFlashAttention = false;
    s.loadNumExperts = 4;
    s.loadOffloadKvCache = false;
    EXPECT_TRUE(TestUtil::await(
        client.loadModel(u"tok"_s, server.baseUrlString(), ModelLoadConfigHelper::buildConfig(s), u"  qwen/q3  "_s)));
    // The blanks around the model id are trimmed, and the two flags that are false do not appear.
    EXPECT_EQ(server.lastRequest().body,
              R"({"model":"qwen/q3","context_length":8192,"eval_batch_size":512,"num_experts":4})");
    EXPECT_EQ(server.lastRequest().header("authorization"), "Bearer tok");

    // Flags are sent only as true; unset batch size and experts are left out.
    s.loadContextLength = 2048;
    s.loadEvalBatchSize.reset();
    s.loadNumExperts.reset();
    s.loadFlashAttention = true;
    s.loadOffloadKvCache = true;
    EXPECT_TRUE(
        TestUtil::await(client.loadModel({}, server.baseUrlString(), ModelLoadConfigHelper::buildConfig(s), u"m"_s)));
    // The context window is still 8192 here; the explicit load length of 2048 wins over it.
    EXPECT_EQ(server.lastRequest().body,
              R"({"model":"m","context_length":2048,"flash_attention":true,"offload_kv_cache_to_gpu":true})");
    // An empty token means no authorization header, not a header with an empty bearer value.
    EXPECT_FALSE(server.lastRequest().hasHeader("authorization"));
}

TEST(ModelLoadRequests, LoadFailuresGiveOneSentence)
{
    struct Case {
        const char *name;
        int status;
        QByteArray body;
        QString expected;
    };
    // The error text may sit in error.message or be the error value itself, and both forms are
    // read. The literal "Unknown error" tells the user nothing, so the status number replaces it.
    // A complaint about the missing model field becomes advice about proxies, since the client did
    // send that field.
    const QList<Case> cases = {
        {"server message", 500, R"({"error":{"message":"Out of memory"}})", u"Out of memory"_s},
        {"unknown error falls back to the status", 500, R"({"error":{"message":"Unknown error"}})",
         u"Failed to load model: 500"_s},
        {"refused token", 401, R"({"error":"bad token"})", u"bad token"_s},
        {"field dropped on the way", 400, R"({"error":{"message":"Missing required field 'model'"}})",
         u"Parvel sent this chat, but it never reached LM Studio. If you run a proxy, tunnel, or extra URL in front "
         u"of LM Studio, try without it — or point Parvel straight at LM Studio (your computer's IP, USB, or "
         u"Connect)."_s},
    };
    // Each row gets its own server and client, so no route or state carries over from the row
    // before.
    for (const Case &c : cases) {
        FakeHttpServer server;
        ASSERT_TRUE(server.listen());
        server.route("POST", u"/api/v1/models/load"_s, FakeHttpServer::Response::json(c.body, c.status));
        LMStudioService client;
        EXPECT_EQ(failureOf(client.loadModel({}, server.baseUrlString(), json::object(), u"m"_s)), c.expected)
            << c.name;
    }
}

// Keys made only of blanks count as empty for both calls. No route is registered, and the request
// count of zero shows that the check comes before the network.
TEST(ModelLoadRequests, BlankKeysFailBeforeAnythingIsSent)
{
    FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    LMStudioService client;
    EXPECT_EQ(failureOf(client.loadModel({}, server.baseUrlString(), json::object(), u"   "_s)),
              u"No model selected."_s);
    EXPECT_EQ(failureOf(client.unloadModel({}, server.baseUrlString(), u" "_s)), u"No model instance to unload."_s);
    EXPECT_EQ(server.requestCount(), 0);
}

// Status 524 on the load request is not a failure by itself: the client goes on to poll the model
// list until the model shows a loaded instance or the deadline passes.
TEST(ModelLoadRequests, ProxyTimeoutWaitsUntilTheModelShowsLoaded)
{
    // A poll every 20 ms under a 2000 ms deadline leaves ample room for the two polls that the
    // first half needs.
    const WaitTimes times(20, 2000);
    FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    server.route("POST", u"/api/v1/models/load"_s, FakeHttpServer::Response::text("timeout", 524));
    // The first poll finds the model idle and the second finds it loaded, so an exact count of two
    // proves that the client kept polling and then stopped.
    server.routeSequence("GET", u"/api/v1/models"_s,
                         {FakeHttpServer::Response::json(loadedListJson("m", false)),
                          FakeHttpServer::Response::json(loadedListJson("m", true))});
    LMStudioService client;
    EXPECT_TRUE(TestUtil::await(client.loadModel({}, server.baseUrlString(), json::object(), u"m"_s)));
    EXPECT_EQ(server.requestCount(u"/api/v1/models"_s), 2);

    // Never loaded: the wait ends at its deadline with the still-loading text.
    const WaitTimes shortWait(20, 150);
    server.route("GET", u"/api/v1/models"_s, FakeHttpServer::Response::json(loadedListJson("m", false)));
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(failureOf(client.loadModel({}, server.baseUrlString(), json::object(), u"m"_s)),
              u"Your computer is still loading this model (big models can take a few minutes). Try again in a "
              u"moment."_s);
    // The lower bound shows that the client waited out the 150 ms and did not give up at the first
    // list without the model loaded.
    EXPECT_GE(timer.elapsed(), 150);
}

// The three calls take the three queued answers in order, so adding a call in between shifts the
// answers of those after it.
TEST(ModelLoadRequests, UnloadSendsTheInstanceAndIgnoresServerMessages)
{
    FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    server.routeSequence("POST", u"/api/v1/models/unload"_s,
                         {FakeHttpServer::Response::json("{}"),
                          FakeHttpServer::Response::json(R"({"error":{"message":"no such instance"}})", 404),
                          FakeHttpServer::Response::json(R"({"error":"nope"})", 403)});
    LMStudioService client;
    EXPECT_TRUE(TestUtil::await(client.unloadModel({}, server.baseUrlString(), u" inst-1 "_s)));
    // The instance id arrives trimmed, under instance_id and not under model as in a load.
    EXPECT_EQ(bodyOf(server.lastRequest()), json({{"instance_id", "inst-1"}}));
    // The 404 answer carries a message, yet the sentence is built from the status; the text of the
    // 403 answer below does come through.
    EXPECT_EQ(failureOf(client.unloadModel({}, server.baseUrlString(), u"x"_s)), u"Failed to unload model: 404"_s);
    EXPECT_EQ(failureOf(client.unloadModel({}, server.baseUrlString(), u"x"_s)), u"nope"_s);
}

// A mismatch holds a label, the loaded value and the wanted value, in that order, as display text.
// The list is compared whole, so the order of the rows counts too.
TEST(ModelLoadConfig, DifferencesBetweenLoadedAndWanted)
{
    AppSettings s;
    s.contextWindow = 4096;
    // Leaves the context window of 4096 as the wanted length, to be compared with the 8192 that is
    // loaded.
    s.loadContextLength.reset();
    s.loadEvalBatchSize = 512;
    s.loadFlashAttention = true;
    s.loadNumExperts = 8;
    s.loadOffloadKvCache = true;

    LMStudioModel m;
    m.id = u"m"_s;
    m.state = u"loaded"_s;
    m.loadedContextLength = 8192;
    m.evalBatchSize = 256;
    m.flashAttention = false;
    m.numExperts = 4;
    m.offloadKvCacheToGpu = false;
    const QList<ModelLoadParamMismatch> all = {
        {u"Context length"_s, u"8192"_s, u"4096"_s},       {u"Eval batch size"_s, u"256"_s, u"512"_s},
        {u"Flash attention"_s, u"Off"_s, u"On"_s},         {u"Num experts"_s, u"4"_s, u"8"_s},
        {u"Offload KV cache to GPU"_s, u"Off"_s, u"On"_s},
    };
    EXPECT_EQ(ModelLoadConfigHelper::diffLoadedVsDesired(m, s).mismatches, all);

    // Flags on in the instance while the settings leave them off are no mismatch,
    // and values the instance does not report are not compared.
    AppSettings off = s;
    off.loadFlashAttention = false;
    off.loadOffloadKvCache = false;
    LMStudioModel quiet = m;
    quiet.flashAttention = true;
    quiet.offloadKvCacheToGpu = true;
    quiet.evalBatchSize.reset();
    quiet.numExperts.reset();
    // Only the context length can differ now: 8192 loaded against 4096 wanted.
    const ModelLoadConfigDiff one = ModelLoadConfigHelper::diffLoadedVsDesired(quiet, off);
    ASSERT_EQ(one.mismatches.size(), 1);
    EXPECT_EQ(one.mismatches[0].label, u"Context length"_s);

    LMStudioModel notLoaded = m;
    // The values still differ in every row; the state alone suppresses the comparison.
    notLoaded.state = u"not-loaded"_s;
    EXPECT_FALSE(ModelLoadConfigHelper::diffLoadedVsDesired(notLoaded, s).hasMismatch());
}

// Adopting copies what the instance reports into the settings, and missing values are treated by
// kind: an unreported number keeps the setting, while an unreported flag turns it off.
TEST(ModelLoadConfig, AdoptingTheLoadedInstance)
{
    AppSettings s;
    s.loadContextLength = 4096;
    s.loadEvalBatchSize = 512;
    s.loadNumExperts = 2;
    s.loadFlashAttention = true;
    s.loadOffloadKvCache = true;
    LMStudioModel m;
    m.state = u"loaded"_s;
    // The model reports nothing but its state, so 4096, 512 and 2 survive while both flags go from
    // true to false.
    const AppSettings unreported = ModelLoadConfigHelper::syncSettingsFromLoadedModel(s, m);
    EXPECT_EQ(unreported.loadContextLength, 4096);
    EXPECT_EQ(unreported.loadEvalBatchSize, 512);
    EXPECT_EQ(unreported.loadNumExperts, 2);
    EXPECT_FALSE(unreported.loadFlashAttention);
    EXPECT_FALSE(unreported.loadOffloadKvCache);

    m.loadedContextLength = 16384;
    m.evalBatchSize = 1024;
    m.numExperts = 6;
    m.flashAttention = true;
    const AppSettings adopted = ModelLoadConfigHelper::syncSettingsFromLoadedModel(s, m);
    EXPECT_EQ(adopted.loadContextLength, 16384);
    EXPECT_EQ(adopted.loadEvalBatchSize, 1024);
    EXPECT_EQ(adopted.loadNumExperts, 6);
    EXPECT_TRUE(adopted.loadFlashAttention);
    // The round trip must agree: settings adopted from an instance show no difference from it, or
    // the user would be asked about a conflict just resolved. The GPU offload flag is still
    // unreported here and so is adopted as off.
    EXPECT_TRUE(ModelLoadConfigHelper::diffLoadedVsDesired(m, adopted).mismatches.isEmpty());
}

// Covers when a context reload is offered, how token counts are shortened, and how values are
// shown and compared.
TEST(ModelLoadConfig, ReloadOfferTokenCountsAndValueRules)
{
    LMStudioModel loaded;
    loaded.state = u"loaded"_s;
    loaded.loadedContextLength = 8192;
    LMStudioModel unreported = loaded;
    unreported.loadedContextLength.reset();
    LMStudioModel idle = loaded;
    idle.state = u"not-loaded"_s;
    struct Offer {
        qint64 wanted;
        std::optional<LMStudioModel> model;
        std::optional<ProviderKind> kind;
        bool expected;
    };
    // The first row meets every condition: LM Studio, a loaded model, a reported length, and a
    // wanted length that differs from it. Each later row breaks one of them.
    for (const Offer &o : QList<Offer>{{4096, loaded, ProviderKind::lmStudio, true},
                                       {8192, loaded, ProviderKind::lmStudio, false},
                                       {4096, loaded, ProviderKind::ollama, false},
                                       {4096, loaded, std::nullopt, false},
                                       {4096, std::nullopt, ProviderKind::lmStudio, false},
                                       {4096, unreported, ProviderKind::lmStudio, false},
                                       {4096, idle, ProviderKind::lmStudio, false}})
        EXPECT_EQ(ModelLoadConfigHelper::shouldOfferContextReload(o.wanted, o.model, o.kind), o.expected)
            << o.wanted << " " << (o.kind ? ProviderKinds::name(*o.kind) : u"unknown"_s).toStdString();

    // Counts below 1024 stay plain, those below 10240 get one decimal, and larger ones get none.
    // The raw count picks the form, not the rounded result: 10239 / 1024 is 9.999, which prints as
    // 10.0K, while 10240 prints as 10K.
    const QList<std::pair<qint64, QString>> counts = {{0, u"0"_s},       {1023, u"1023"_s}, {1024, u"1.0K"_s},
                                                      {1536, u"1.5K"_s}, {4096, u"4.0K"_s}, {10239, u"10.0K"_s},
                                                      {10240, u"10K"_s}, {32768, u"32K"_s}, {131072, u"128K"_s}};
    for (const auto &[n, text] : counts)
        EXPECT_EQ(ModelLoadConfigHelper::formatTokenCount(n), text) << n;

    EXPECT_EQ(ModelLoadConfigHelper::_formatValue(true), u"On"_s);
    EXPECT_EQ(ModelLoadConfigHelper::_formatValue(4096.0), u"4096"_s);
    // Equality looks past the number type and accepts numeric text, but a boolean never equals the
    // number 1 here, so a flag is not mistaken for a count.
    EXPECT_TRUE(ModelLoadConfigHelper::_valuesEqual(4096, 4096.0));
    EXPECT_FALSE(ModelLoadConfigHelper::_valuesEqual(true, 1));
    EXPECT_TRUE(ModelLoadConfigHelper::_valuesEqual("8", 8));
    EXPECT_EQ(ModelLoadConflictActions::toString(ModelLoadConflictAction::loadParallelWithParvelParams),
              u"ModelLoadConflictAction.loadParallelWithParvelParams"_s);
}

// The key names the slot under which a server's model is remembered, so a changed format would no
// longer match keys stored earlier.
TEST(ServerModelMemory, SlotKeys)
{
    struct Case {
        std::optional<QString> providerId;
        bool remote;
        QString kind;
        QString url;
        bool usb;
        QString expected;
    };
    // The rows fix the precedence. An on-device kind wins over remote and USB, remote wins over
    // USB, and USB wins over a cloud provider. A remote jan falls back to lmStudio. A blank
    // provider id is left out of the cloud key, and a local key uses the trimmed address, or the
    // kind when there is no address.
    const QList<Case> cases = {
        {std::nullopt, true, u"onDeviceMlx"_s, {}, true, u"onDevice:onDeviceMlx"_s},
        {std::nullopt, true, u"jan"_s, {}, false, u"remote:lmStudio"_s},
        {std::nullopt, true, u"ollama"_s, {}, false, u"remote:ollama"_s},
        {std::nullopt, true, u"parvelDesktop"_s, {}, true, u"remote:parvelDesktop"_s},
        {u"p1"_s, false, u"cloud"_s, {}, true, u"usb:lmStudio"_s},
        {u"p1"_s, false, u"cloud"_s, {}, false, u"cloud:cloud:p1"_s},
        {u"  "_s, false, u"unsloth"_s, {}, false, u"cloud:unsloth"_s},
        {std::nullopt, false, u"lmStudio"_s, {}, false, u"local:lmStudio"_s},
        {std::nullopt, false, u"lmStudio"_s, u" http://10.0.0.2:1234 "_s, false, u"local:http://10.0.0.2:1234"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ServerModelMemory::key(c.providerId, c.remote, c.kind, c.url, c.usb), c.expected)
            << c.expected.toStdString();

    AppSettings s;
    s.activeProviderKind = u"ollama"_s;
    EXPECT_EQ(ServerModelMemory::keyFor(s, u"o1"_s), u"cloud:ollama:o1"_s);
}

// The remembered model wins if the list holds it, then the current one if the list holds it,
// otherwise nothing is picked.
TEST(ServerModelMemory, PickPrefersTheRememberedModel)
{
    const QStringList ab{u"a"_s, u"b"_s};
    struct Case {
        QStringList ids;
        std::optional<QString> current, remembered, expected;
    };
    // With a and b listed, a remembered c gives way to the current b; an empty remembered id
    // counts as none. With an empty list nothing can be checked, so the remembered id is trusted,
    // but the current one is not.
    const QList<Case> cases = {
        {ab, u"b"_s, u"a"_s, u"a"_s}, {ab, u"b"_s, u"c"_s, u"b"_s}, {ab, u"c"_s, u"d"_s, std::nullopt},
        {ab, u"b"_s, u""_s, u"b"_s},  {{}, u"b"_s, u"a"_s, u"a"_s}, {{}, u"b"_s, std::nullopt, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ServerModelMemory::pick(c.ids, c.current, c.remembered), c.expected);
}

// The status has two shapes: loaded as a boolean beside one model_identifier, or loaded as a list
// of ids.
TEST(UnslothStatus, WhichModelTheServerHolds)
{
    const json single = json::parse(
        R"({"loaded":true,"model_identifier":"unsloth/Qwen3-8B-GGUF","gguf_variant":"Q4_K_M","context_length":8192})");
    const json listed = json::parse(R"({"loaded":["unsloth/gemma-3-4b","org/llama"],"gguf_variant":"Q8_0"})");
    const json idle =
        json::parse(R"({"loaded":false,"model_identifier":"unsloth/Qwen3-8B-GGUF","context_length":8192})");
    struct Case {
        // Points at the JSON values declared above, which must outlive the table.
        const json *status;
        QString id;
        bool expected;
    };
    // An id without a variant matches whichever variant is loaded; with one, as in
    // Qwen3-8B-GGUF:Q8_0, it must equal gguf_variant, here Q4_K_M. The owner prefix may be
    // missing. In the list shape the single gguf_variant is applied to the listed id being
    // matched.
    const QList<Case> cases = {
        {&single, u"unsloth/Qwen3-8B-GGUF"_s, true},
        {&single, u"unsloth/Qwen3-8B-GGUF:Q4_K_M"_s, true},
        {&single, u"unsloth/Qwen3-8B-GGUF:Q8_0"_s, false},
        {&single, u"Qwen3-8B-GGUF"_s, true},
        {&single, u"other/model"_s, false},
        {&listed, u"org/llama"_s, true},
        {&listed, u"unsloth/gemma-3-4b:Q8_0"_s, true},
        {&listed, u"unsloth/gemma-3-4b:Q4_K_M"_s, false},
        {&idle, u"unsloth/Qwen3-8B-GGUF"_s, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(UnslothLoad::catalogModelIsLoaded(*c.status, c.id), c.expected) << c.id.toStdString();
    // A null status answers false instead of throwing.
    EXPECT_FALSE(UnslothLoad::catalogModelIsLoaded(json(), u"x"_s));
    EXPECT_EQ(UnslothLoad::loadedContextLength(single), 8192);
    // The idle status still carries 8192, but with loaded false that number describes no running
    // model. A length of zero, below, likewise counts as unreported.
    EXPECT_EQ(UnslothLoad::loadedContextLength(idle), std::nullopt);
    EXPECT_EQ(UnslothLoad::loadedContextLength(json::parse(R"({"context_length":0})")), std::nullopt);
    // Trims the blanks and removes the trailing slash and the /v1 segment, so that other API paths
    // can be appended.
    EXPECT_EQ(UnslothLoad::apiRoot(u" http://h:8888/v1/ "_s), u"http://h:8888"_s);
}
