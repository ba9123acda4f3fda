/*
 * Runs the ComfyUI client against a fake server with an HTTP side and a progress socket. It
 * follows a generation from the workflow graph through the queued prompt, the socket's progress
 * and the history to the downloaded pictures, and also covers stopping, refreshing the catalogue
 * and saving workflows. Tests that need two things at once start a coroutine, wait until the fake
 * has recorded a certain request, and only then act, so the overlap doesn't depend on luck. The
 * service's public fields are read afterwards to see that each run leaves no active prompt or
 * cancel mark behind.
 */
#include "services/imagegen/ComfyUIService.h"
#include "services/storage/AppPaths.h"
#include "utils/ComfyUiResponseParsing.h"

#include "support/FakeA1111.h"
#include "support/FakeComfyUi.h"
#include "support/TestUtil.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;
using namespace Qt::StringLiterals;

namespace
{

// The arguments a test may want to vary; a field left unset is passed on as nullopt. The default
// prompt holds quotes, a line break and a placeholder, so each generation also tests escaping, and
// the seed of -1 asks the service to pick one.
struct ComfyCall {
    std::optional<QString> checkpoint;
    std::optional<QString> saveName;
    std::optional<QString> workflowJson;
    std::optional<QString> workflowPath;
    Txt2ImgParams request{.prompt = u"a \"red\" fox\n%SEED%"_s, .negativePrompt = u"blurry"_s, .seed = -1};
};

// Fills in the arguments that are the same in all tests. The client id set here is the one later
// looked for in the prompt body and in the socket's query.
QCoro::Task<GeneratedImage> comfyGenerate(ComfyUIService &service, const FakeComfyUi &server, const ComfyCall &call,
                                          ComfyUIService::ProgressCallback progress = {})
{
    return service.generateImage(server.baseUrl(), call.request, call.checkpoint, u"client-1"_s, false, std::nullopt,
                                 std::move(progress), call.saveName, json::array(), call.workflowJson,
                                 call.workflowPath);
}

QString comfyFailureOf(QCoro::Task<GeneratedImage> task)
{
    return TestUtil::await(TestUtil::catchFailure(std::move(task)));
}

// Compares the whole path, so a request under the "/api" prefix is not counted with the plain one.
int countPath(const FakeComfyUi &server, const QString &path, const QByteArray &method = "POST")
{
    int n = 0;
    for (const auto &r : server.http.requests())
        n += r.method == method && r.path == path ? 1 : 0;
    return n;
}

// Runs a task and then `then`; the parameters live in the coroutine frame
// (a capturing lambda coroutine would outlive its captures).
QCoro::Task<void> comfyThen(QCoro::Task<void> task, std::function<void()> then)
{
    // If the task throws, the exception passes into the returned task and `then` is never called,
    // so a flag set there means success.
    co_await std::move(task);
    then();
}

// Unlike the helper above, this one calls `then` after a failure too, with its text, so callers
// can count endings of either kind.
QCoro::Task<void> comfyImageThen(QCoro::Task<GeneratedImage> task, std::function<void(QString)> then)
{
    const QString failure = co_await TestUtil::catchFailure(std::move(task));
    then(failure);
}

} // namespace

TEST(ComfyUiClient, CatalogueThroughTheApiPrefix)
{
    FakeComfyUi server;
    ASSERT_TRUE(server.listen());
    // The fake now answers only under "/api", so the refresh has to find its way to the prefixed
    // paths.
    server.apiOnly = true;
    // The .yaml file is no model and must not be listed. b.safetensors is offered as a checkpoint
    // and as a diffusion model but may appear once only.
    server.checkpoints = {u"b.safetensors"_s, u"notes.yaml"_s, u"a.ckpt"_s};
    server.unets = {u"A.safetensors"_s, u"b.safetensors"_s};
    ComfyUIService service;
    // A current model that the server no longer lists gives way to the first one it does list.
    service.currentModel = u"gone.safetensors"_s;
    TestUtil::await(service.refreshAll(server.baseUrl()));
    QStringList titles;
    for (const SDModel &m : service.models)
        titles.append(m.title);
    // The checkpoints come first, sorted by name, and the diffusion models follow, which is why
    // the capital A stands last.
    EXPECT_EQ(titles, (QStringList{u"a.ckpt"_s, u"b.safetensors"_s, u"A.safetensors"_s}));
    EXPECT_TRUE(service.hasClassicCheckpoints());
    EXPECT_EQ(service.currentModel, u"a.ckpt"_s);
    EXPECT_EQ(service.samplers.size(), 3);
    EXPECT_EQ(service.schedulers.value(1).label, u"karras"_s);
    EXPECT_EQ(service.loras, QStringList{u"detail.safetensors"_s});

    QStringList folders;
    for (const auto &r : server.http.requests()) {
        // The prefix "/api/models/" is 12 characters long, so the rest is the bare folder name.
        if (r.path.startsWith(u"/api/models/"_s)) folders.append(r.path.mid(12));
    }
    EXPECT_EQ(folders, (QStringList{u"checkpoints"_s, u"diffusion_models"_s, u"unet"_s, u"unet_gguf"_s, u"loras"_s}));
    EXPECT_EQ(countPath(server, u"/object_info/KSampler"_s, "GET"), 0) << "a diffusion model was listed";
}

TEST(ComfyUiClient, RefreshSwapsWholeAndIsJoined)
{
    FakeComfyUi server;
    ASSERT_TRUE(server.listen());
    ComfyUIService service;
    TestUtil::await(service.refreshAll(server.baseUrl()));
    const QList<SDModel> before = service.models;
    ASSERT_FALSE(before.isEmpty());
    server.checkpoints = {u"new.safetensors"_s};
    // The delay keeps the refresh open long enough for the second call to arrive, and the error
    // status shows that losing this one answer doesn't stop the new model list from taking over.
    server.http.route("GET", u"/object_info"_s, [](const FakeHttpServer::Request &) {
        auto response = FakeHttpServer::Response::withStatus(500);
        response.delayMs = 400;
        return response;
    });
    // The first refresh asked for the same path, so the record is emptied to let the count of one
    // below stand for the two overlapping calls alone.
    server.http.clearRequests();
    bool firstDone = false;
    bool secondDone = false;
    auto first = comfyThen(service.refreshAll(server.baseUrl()), [&firstDone] { firstDone = true; });
    auto second = comfyThen(service.refreshAll(server.baseUrl()), [&secondDone] { secondDone = true; });
    // While the refresh runs, readers see the whole old catalogue.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.http.requestCount(u"/object_info"_s) > 0; }, 5000));
    // The new checkpoint is already on the server at this point, so a list that was filled piece
    // by piece could show up here.
    EXPECT_EQ(service.models, before);
    ASSERT_TRUE(QTest::qWaitFor([&] { return firstDone && secondDone; }, 10000));
    EXPECT_EQ(server.http.requestCount(u"/object_info"_s), 1) << "the second refresh joins the first";
    ASSERT_FALSE(service.models.isEmpty());
    EXPECT_EQ(service.models.first().title, u"new.safetensors"_s);
}

// A refresh asked for another server while one runs gets that server's
// lists, not the running one's; a server that lists nothing (down) keeps the
// chosen model.
TEST(ComfyUiClient, RefreshOfAnotherServerIsNotJoinedAndAnEmptyOneKeepsTheModel)
{
    FakeComfyUi slow;
    FakeComfyUi other;
    ASSERT_TRUE(slow.listen());
    ASSERT_TRUE(other.listen());
    slow.checkpoints = {u"slow.safetensors"_s};
    other.checkpoints = {u"other.safetensors"_s};
    // The slow server's folder list takes its time (and is missing, so the usual folders are read).
    slow.http.route("GET", u"/models"_s, [](const FakeHttpServer::Request &) {
        auto response = FakeHttpServer::Response::withStatus(404);
        response.delayMs = 400;
        return response;
    });
    ComfyUIService service;
    bool firstDone = false;
    bool secondDone = false;
    auto first = comfyThen(service.refreshAll(slow.baseUrl()), [&firstDone] { firstDone = true; });
    // Waits until the slow server has been asked, so that the second refresh surely starts while
    // the first one is still running.
    ASSERT_TRUE(QTest::qWaitFor([&] { return slow.http.requestCount(u"/models"_s) > 0; }, 5000));
    // The check runs at the moment the second refresh ends, before the test goes on waiting for
    // the other one.
    auto second = comfyThen(service.refreshAll(other.baseUrl()), [&] {
        secondDone = true;
        ASSERT_FALSE(service.models.isEmpty());
        EXPECT_EQ(service.models.first().title, u"other.safetensors"_s) << "the other server's refresh was joined";
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return firstDone && secondDone; }, 10000));
    EXPECT_GE(other.http.requestCount(u"/object_info"_s), 1) << "the other server was never asked";
    EXPECT_EQ(service.currentModel, u"other.safetensors"_s);

    // The server goes away: the refresh lists nothing, the choice stays.
    const QString gone = u"http://127.0.0.1:%1"_s.arg(TestUtil::closedPort());
    // Here the lists do become empty, since they describe this server, while the chosen model is
    // kept for when a server answers again.
    TestUtil::await(service.refreshAll(gone));
    EXPECT_TRUE(service.models.isEmpty());
    EXPECT_EQ(service.currentModel, u"other.safetensors"_s) << "an empty refresh cleared the chosen model";
}

TEST(ComfyUiClient, GeneratesWithTheBuiltInGraphAndProgress)
{
    FakeComfyUi server;
    ASSERT_TRUE(server.listen());
    // The first and third frames report 5 of 20 and 10 of 20 in two different message shapes. The
    // second belongs to another client's prompt and must not move our progress, and the last one,
    // with a null node, says that our prompt has finished.
    server.frames = {
        uR"({"type":"progress","data":{"value":5,"max":20,"prompt_id":"prompt-1"}})"_s,
        uR"({"type":"progress","data":{"value":9,"max":20,"prompt_id":"someone-else"}})"_s,
        uR"({"type":"progress_state","data":{"nodes":{"3":{"value":10,"max":20}},"prompt_id":"prompt-1"}})"_s,
        uR"({"type":"executing","data":{"node":null,"prompt_id":"prompt-1"}})"_s};
    ComfyUIService service;
    QList<double> reports;
    const GeneratedImage image = TestUtil::await(
        comfyGenerate(service, server, {}, [&reports](const GenerationProgress &p) { reports.append(p.fraction); }));
    ASSERT_EQ(image.images.size(), 2);
    EXPECT_EQ(image.images, server.pictures); // downloaded together, kept in the history's order
    EXPECT_EQ(image.imageBytes, server.pictures[0]);
    EXPECT_EQ(server.socketConnections(), 1);
    ASSERT_GE(reports.size(), 3);
    EXPECT_DOUBLE_EQ(reports.last(), 1.0);
    // 0.93 lies between the socket's finished mark of 0.92 and the final 1.0, so progress goes on
    // after the server has stopped computing.
    EXPECT_TRUE(reports.contains(0.93));
    // Reports may come from several sources but must not run backwards; the small margin only
    // absorbs rounding.
    for (int i = 1; i < reports.size(); ++i)
        EXPECT_GE(reports[i] + 0.001, reports[i - 1]);
    EXPECT_TRUE(reports.contains(0.92)) << "the socket's finished mark";

    const json info = json::parse(image.info.toStdString());
    // The ordered JSON type keeps the keys in the order they were written, so joining them checks
    // the order as well as the set.
    std::string keys;
    for (auto it = info.begin(); it != info.end(); ++it)
        keys += it.key() + ",";
    EXPECT_EQ(keys, "provider,prompt_id,client_id,seed,prompt,negative_prompt,steps,cfg_scale,width,height,"
                    "sampler_name,scheduler,checkpoint,workflow_path,lora_name,lora_weight,workflow,");
    // The request asked for -1, so the seed was drawn by the service and must lie from 0 to
    // 2147483647. The graph is compared with it further down, because a picture can be repeated
    // only if the reported seed is the one that was sent.
    const std::int64_t seed = info["seed"].get<std::int64_t>();
    EXPECT_GE(seed, 0);
    EXPECT_LT(seed, 2147483648LL);
    EXPECT_EQ(info["checkpoint"], "sd15.safetensors");
    EXPECT_EQ(info["sampler_name"], "euler_ancestral") << "\"Euler a\" through the alias table";

    const json body = json::parse(server.promptBodies().value(0).toStdString());
    EXPECT_EQ(body["client_id"], "client-1");
    const json &graph = body["prompt"];
    EXPECT_EQ(graph["3"]["inputs"]["seed"], seed);
    // The escaped prompt made the text valid JSON; the prompt override then writes it as given.
    EXPECT_EQ(graph["6"]["inputs"]["text"], "a \"red\" fox\n%SEED%");
    EXPECT_EQ(graph["7"]["inputs"]["text"], "blurry");
    EXPECT_EQ(graph["4"]["inputs"]["ckpt_name"], "sd15.safetensors");
    // Both fields must be back at rest, or a later Stop would act on a prompt that is already
    // done.
    EXPECT_FALSE(service.activePromptId);
    EXPECT_FALSE(service.cancelRequested);

    // The socket carried the client id and was closed at the end.
    bool sawSocket = false;
    for (const auto &r : server.http.requests()) {
        if (r.path == u"/ws"_s) sawSocket = r.query == u"clientId=client-1"_s;
    }
    EXPECT_TRUE(sawSocket);
}

TEST(ComfyUiClient, ServerErrorEndsTheWaitAtOnce)
{
    FakeComfyUi server;
    ASSERT_TRUE(server.listen());
    server.outcome = FakeComfyUi::Outcome::error;
    ComfyUIService service;
    // A failed run must be noticed from the history itself. The bound of ten seconds would be
    // passed if the client went on waiting for pictures.
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(comfyFailureOf(comfyGenerate(service, server, {})),
              u"ComfyUI could not run the workflow: CUDA out of memory"_s);
    EXPECT_LT(clock.elapsed(), 10'000);

    // An interruption on the server's side is reported with the same text as a Stop by the user.
    server.outcome = FakeComfyUi::Outcome::interrupted;
    EXPECT_EQ(comfyFailureOf(comfyGenerate(service, server, {})), u"Image generation cancelled"_s);
}

TEST(ComfyUiClient, InterruptStopsOnlyOurPrompt)
{
    for (const bool ours : {true, false}) {
        FakeComfyUi server;
        ASSERT_TRUE(server.listen());
        // The prompt never finishes by itself, so the interrupt is the only thing that can end the
        // wait.
        server.outcome = FakeComfyUi::Outcome::pending;
        server.queueShowsOurPrompt = ours;
        ComfyUIService service;
        QString failure;
        auto running =
            comfyImageThen(comfyGenerate(service, server, {}), [&failure](const QString &f) { failure = f; });
        // Until the server has accepted the prompt there is no id to delete or to look for in the
        // queue, so the interrupt waits for it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return service.activePromptId.has_value(); }, 10000));
        TestUtil::await(service.interrupt(server.baseUrl()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !failure.isEmpty(); }, 5000));
        EXPECT_EQ(failure, u"Image generation cancelled"_s);
        // The /interrupt request stops whatever the server is running at that moment, so it may be
        // sent only when the queue shows our prompt there. Otherwise it would end somebody else's
        // picture.
        EXPECT_EQ(countPath(server, u"/interrupt"_s), ours ? 1 : 0) << ours;
        const auto requests = server.http.requests();
        // Taking the prompt out of the queue names its id, so it can do no harm to others and is
        // expected in both rounds.
        const auto deletion = std::find_if(requests.begin(), requests.end(),
                                           [](const auto &r) { return r.method == "POST" && r.path == u"/queue"_s; });
        ASSERT_NE(deletion, requests.end());
        EXPECT_EQ(json::parse(deletion->body.toStdString()), json::parse(R"({"delete":["prompt-1"]})"));
        EXPECT_FALSE(service.cancelRequested) << "cleared by the clean-up";
    }
}

TEST(ComfyUiClient, StopDuringTheDownloadsEndsTheFileOnItsWayAndFetchesNoMore)
{
    FakeComfyUi server;
    ASSERT_TRUE(server.listen());
    server.pictures = {FakeA1111::png(8, 8, 0x112233), FakeA1111::png(6, 6, 0x445566), FakeA1111::png(4, 4, 0x778899)};
    server.viewDelayMs = 60'000; // a large file: far longer than the wait below
    ComfyUIService service;
    QString failure;
    auto running = comfyImageThen(comfyGenerate(service, server, {}), [&failure](const QString &f) { failure = f; });
    // Once a download has been asked for, the prompt itself is done, so Stop has to act on the
    // file transfer and not on the queue.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.http.requestCount(u"/view"_s) > 0; }, 15000));
    TestUtil::await(service.interrupt(server.baseUrl()));
    // The answer is held back for 60 seconds and the wait lasts 5, so this passes only if the open
    // download is given up.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !failure.isEmpty(); }, 5000)) << "Stop waited for the downloads";
    EXPECT_EQ(failure, u"Image generation cancelled"_s);
    EXPECT_EQ(server.http.requestCount(u"/view"_s), 1) << "no further file was asked for after Stop";
    EXPECT_FALSE(service.cancelRequested);
    EXPECT_FALSE(service.activePromptId.has_value());
}

TEST(ComfyUiClient, OneGenerationAtATime)
{
    FakeComfyUi server;
    ASSERT_TRUE(server.listen());
    ComfyUIService service;
    int finished = 0;
    // Starts at -1, so a callback that never ran cannot be mistaken for a count of none.
    int promptsWhenFirstFinished = -1;
    auto first = comfyImageThen(comfyGenerate(service, server, {}), [&](const QString &) {
        // Counts the prompts at the moment the first generation ends. Had the two run side by
        // side, the second prompt would already be there and the count would be 2.
        promptsWhenFirstFinished = int(server.promptBodies().size());
        ++finished;
    });
    auto second = comfyImageThen(comfyGenerate(service, server, {}), [&finished](const QString &) { ++finished; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished == 2; }, 20000));
    EXPECT_EQ(promptsWhenFirstFinished, 1) << "the second waited for its turn";
    EXPECT_EQ(server.promptBodies().size(), 2);
}

TEST(ComfyUiClient, BadWorkflowsSendNothing)
{
    FakeComfyUi server;
    ASSERT_TRUE(server.listen());
    ComfyUIService service;
    struct Case {
        QString json;
        QString inner;
    };
    // In order: text that doesn't parse, an object without nodes, an array, and a canvas save with
    // nothing but a note in it. Only the start of each message is compared, because the JSON
    // parser's own words may follow.
    const Case cases[] = {
        {u"{not json"_s, u"ComfyUI workflow JSON is invalid after substitution: "_s},
        {u"{}"_s, u"ComfyUI workflow JSON is invalid after substitution: ComfyUI workflow JSON is not a valid "
                  "ComfyUI API prompt graph.\n{}"_s},
        {u"[1,2]"_s, u"ComfyUI workflow JSON is invalid after substitution: ComfyUI workflow JSON must decode to a "
                     "JSON object\n[1,2]"_s},
        {uR"({"nodes":[{"id":1,"type":"Note"}],"links":[]})"_s,
         u"ComfyUI workflow JSON is invalid after substitution: ComfyUI workflow JSON is a ComfyUI canvas save that "
         "could not be converted."_s},
    };
    for (const Case &c : cases) {
        ComfyCall call;
        call.workflowJson = c.json;
        const QString failure = comfyFailureOf(comfyGenerate(service, server, call));
        EXPECT_TRUE(failure.startsWith(c.inner)) << failure.toStdString();
    }
    // This has to be checked before the steps below, which use a valid graph and do reach the
    // server.
    EXPECT_TRUE(server.promptBodies().isEmpty());

    server.http.route("POST", u"/prompt"_s, FakeHttpServer::Response::text(R"({"error":"bad"})", 400));
    EXPECT_EQ(comfyFailureOf(comfyGenerate(service, server, {})),
              uR"(ComfyUI /prompt failed: HTTP 400 — {"error":"bad"})"_s);
    // An answer that isn't JSON has no prompt id, and its raw text is quoted in the failure.
    server.http.route("POST", u"/prompt"_s, FakeHttpServer::Response::text("<html></html>"));
    EXPECT_EQ(comfyFailureOf(comfyGenerate(service, server, {})),
              u"ComfyUI did not return a prompt_id: <html></html>"_s);
}

TEST(ComfyUiClient, CanvasSaveIsConvertedAndDownloadsSkipMissingFiles)
{
    FakeComfyUi server;
    ASSERT_TRUE(server.listen());
    server.pictures = {QByteArray(), FakeA1111::png(3, 3, 0x00ff00)}; // the first answers 404
    ComfyUIService service;
    ComfyCall call;
    // The fixture is a canvas save with subgraphs inside each other, not an API graph, so it has
    // to be converted before it can be queued.
    call.workflowJson = QString::fromUtf8(TestUtil::fixture(u"comfyui/nested_subgraph_canvas.json"_s));
    call.checkpoint = u"sd15.safetensors"_s;
    const GeneratedImage image = TestUtil::await(comfyGenerate(service, server, call));
    // One missing file doesn't fail the generation: it is left out, and the first picture that did
    // arrive takes its place in imageBytes.
    ASSERT_EQ(image.images.size(), 1);
    EXPECT_EQ(image.imageBytes, server.pictures[1]);
    const json graph = json::parse(server.promptBodies().value(0).toStdString())["prompt"];
    // After conversion a node inside subgraphs has an id joined from several numbers, here 12_1_1,
    // which keeps it apart from nodes with the same number elsewhere.
    EXPECT_EQ(graph["12_1_1"]["inputs"]["text"], "a \"red\" fox\n%SEED%") << "the prompt reaches the nested encoder";
    EXPECT_EQ(graph["4"]["inputs"]["ckpt_name"], "sd15.safetensors");
}

TEST(ComfyUiClient, ConnectionTestAndSocketUrls)
{
    ComfyUIService service;
    const QString closed = u"http://127.0.0.1:%1"_s.arg(TestUtil::closedPort());
    EXPECT_EQ(TestUtil::await(service.testConnection(closed)),
              u"Connection refused. Ensure ComfyUI is running with the --listen flag."_s);
    FakeComfyUi server;
    ASSERT_TRUE(server.listen());
    EXPECT_EQ(TestUtil::await(service.testConnection(server.baseUrl())), std::nullopt);
    server.apiOnly = true; // no "/api" retry here
    EXPECT_EQ(TestUtil::await(service.testConnection(server.baseUrl())), u"HTTP 404"_s);

    // The https scheme becomes wss, the default port 443 is written out, and the address's own
    // path and query give way to the socket's.
    EXPECT_EQ(ComfyUIService::progressSocketUrl(u"https://comfy.example/sub?x=1"_s, u"c"_s, u"/ws"_s)->toString(),
              u"wss://comfy.example:443/ws?clientId=c"_s);
    // Over http the scheme becomes ws, and the user part and the given port are kept.
    EXPECT_EQ(ComfyUIService::progressSocketUrl(u"http://u:p@10.0.0.2:8188"_s, u"c"_s, u"/api/ws"_s)->toString(),
              u"ws://u:p@10.0.0.2:8188/api/ws?clientId=c"_s);
    EXPECT_FALSE(ComfyUIService::progressSocketUrl(u"not a url"_s, u"c"_s, u"/ws"_s));
}

TEST(ComfyUiClient, OptionResolution)
{
    ComfyUIService service;
    // The lists are filled by hand, so names are resolved without a server.
    service.samplers = {{u"euler"_s, {}}, {u"euler_ancestral"_s, {}}, {u"dpmpp_2m"_s, {}}};
    service.schedulers = {{u"simple"_s, u"simple"_s}, {u"karras"_s, u"karras"_s}};
    EXPECT_EQ(service._resolveSamplerName(u"Euler a"_s), u"euler_ancestral"_s);
    EXPECT_EQ(service._resolveSamplerName(u"DPM++ 2M"_s), u"dpmpp_2m"_s);
    // The plain form falls back to a usable name when nothing matches, while the `_try` form below
    // answers nullopt, so a caller can tell a match from a fallback.
    EXPECT_EQ(service._resolveSamplerName(u"nothing"_s), u"euler"_s);
    EXPECT_EQ(service._tryResolveSamplerName(u"nothing"_s), std::nullopt);
    EXPECT_EQ(service._resolveSchedulerName(u"unknown"_s), u"simple"_s);
    EXPECT_EQ(service._tryResolveSchedulerName(u"  "_s), std::nullopt);
    service.schedulers = {{u"normal"_s, u"normal"_s}};
    EXPECT_EQ(service._resolveSchedulerName(u"Automatic"_s), u"normal"_s);
    service.schedulers.clear();
    // Even with no schedulers known the result is not empty, because the graph needs some name in
    // that place.
    EXPECT_EQ(service._resolveSchedulerName(u"whatever"_s), u"normal"_s);

    // Text placeholders are JSON-escaped; the prompt goes first, so a placeholder inside it is filled too.
    const Txt2ImgParams request{.prompt = u"q\"%SEED%\\"_s, .cfgScale = 7, .loraWeight = 0.5};
    EXPECT_EQ(ComfyUIService::substituteWorkflowPlaceholders(u"\"%PROMPT%\" %CFG% %LORA_WEIGHT% \"%LORA%\" %SEED%"_s,
                                                             request, 42, u"euler"_s, u"simple"_s, u"c"_s),
              u"\"q\\\"42\\\\\" 7.0 0.5 \"\" 42"_s);
}

TEST(ComfyUiClient, SavedWorkflowsLocalCopiesAndTemplates)
{
    QTemporaryDir root;
    // Saving also writes a local copy, so the root is moved to a temporary folder first.
    AppPaths::setRootForTesting(root.path());
    FakeComfyUi server;
    ASSERT_TRUE(server.listen());
    ComfyUIService service;
    const json graph = json::parse(R"({"1":{"class_type":"VAELoader","inputs":{"vae_name":"ae"}}})");
    // The name is tidied before it is used: the blanks around it go, the slash becomes a blank so
    // that it can't open a subfolder, and the extension is written in lower case.
    const QString path = TestUtil::await(service.saveNamedWorkflow(server.baseUrl(), u" My/Flow.JSON "_s, graph, {}));
    EXPECT_EQ(path, u"workflows/My Flow.json"_s);
    EXPECT_EQ(server.userdata.value(path), QByteArray::fromStdString(graph.dump(2)));
    // The local copy takes the whole server path as one file name, with the slash written as %2F
    // and the blank as %20, so the folder stays flat and the path can be read back from the name.
    const QString local =
        QDir(AppPaths::supportDir()).absoluteFilePath(u"comfy_named_workflows/workflows%2FMy%20Flow.json"_s);
    EXPECT_TRUE(QFile::exists(local)) << local.toStdString();
    // Nothing is left of this name after the tidying, so it is refused.
    EXPECT_EQ(
        TestUtil::await(TestUtil::catchFailure(service.saveNamedWorkflow(server.baseUrl(), u" ** "_s, graph, {}))),
        u"Enter a workflow name"_s);

    // A server that answers the read with the name falls back to the local copy.
    server.userdata.insert(path, "\"workflows/My Flow.json\"");
    // The text was kept in memory when it was saved. Without this line the fetch could be answered
    // from there and would never meet the server's useless reply.
    service.workflowBodies.clear();
    const QString text = TestUtil::await(service.fetchSavedWorkflowTemplate(server.baseUrl(), path, {}));
    EXPECT_EQ(text, QString::fromStdString(graph.dump(2)));
    // No local copy exists for this path, so there is nothing to fall back on and the server's
    // status is reported.
    EXPECT_EQ(TestUtil::await(TestUtil::catchFailure(
                  service.fetchSavedWorkflowTemplate(server.baseUrl(), u"workflows/none.json"_s, {}))),
              u"ComfyUI saved workflow fetch failed for \"workflows/none.json\": HTTP 404"_s);

    // Listing: the v2 listing, then the local folder merged in; the last run as the third choice.
    server.userdata.insert(u"workflows/Beta.json"_s, "{}");
    // In a history entry the graph is the third element of the prompt list. The model file named
    // by its loader becomes part of the label shown for the last run.
    server.lastHistory =
        R"({"a":{"prompt":[4,"a",{"66":{"class_type":"UNETLoader","inputs":{"unet_name":"z.gguf"}}}]}})";
    TestUtil::await(service.refreshAll(server.baseUrl()));
    QStringList shown;
    for (const auto &option : service.workflowOptions())
        shown.append(option.displayName());
    // The built-in graphs and the last run keep their fixed places, and the saved workflows follow
    // by name. My Flow exists on the server and in the local folder but is listed once.
    EXPECT_EQ(shown, (QStringList{u"Parvel built-in (SD 1.5 / SDXL checkpoint)"_s, u"Parvel built-in (Z-Image Turbo)"_s,
                                  u"Last run in ComfyUI — z.gguf"_s, u"Beta"_s, u"My Flow"_s}));
    // This name is no file on the server; it stands for the graph that the refresh took from the
    // history, so the refresh has to come first.
    EXPECT_EQ(TestUtil::await(service.fetchSavedWorkflowTemplate(server.baseUrl(), u"__parvel_comfy_last_run__"_s, {})),
              service.lastRun->json());
}
