// Downloads onto LM Studio (start, status, the cancel routes, the quantisation
// probe) and Unsloth's load and unload calls, against servers on 127.0.0.1.
#include "services/lmstudio/LMStudioService.h"
#include "support/FakeHttpServer.h"
#include "support/TestUtil.h"
#include "utils/UnslothLoad.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;
using json = nlohmann::ordered_json;
using Response = FakeHttpServer::Response;

namespace
{

// Awaits the task and returns its failure as text, so that a test can compare messages instead of
// catching exceptions. The tests below take "<no failure>" to mean that the task succeeded. The
// task is moved in and can't be awaited again by the caller.
template <typename T> QString downloadsFailureOf(QCoro::Task<T> task)
{
    return TestUtil::await(TestUtil::catchFailure(std::move(task)));
}

struct CancelCase {
    const char *name;
    QList<Response> answers; // one per route, in order
    bool expected;
    // How many routes are tried before the call stops, including the one that accepted.
    int requests;
};

} // namespace

TEST(LMStudioDownloads, CancelTriesRoutesInOrder)
{
    // Sent with status 200, so the status alone can't tell success: the error object in the body
    // has to count as a refusal and move the call on to the next route.
    const Response notImplemented = Response::json(R"({"error":{"type":"not_implemented","message":"no"}})");
    // In the first case, route 1 answers 404 and route 2 answers 204, so the call returns true
    // after 2 requests. With 405 from all four routes it returns false after 4.
    const QList<CancelCase> cases = {
        {"404 then 204", {Response::withStatus(404), Response::withStatus(204)}, true, 2},
        {"200 not implemented then 200", {notImplemented, Response::json("{}")}, true, 2},
        {"all 405",
         {Response::withStatus(405), Response::withStatus(405), Response::withStatus(405), Response::withStatus(405)},
         false,
         4},
        {"500 goes on", {Response::withStatus(500, "boom"), Response::withStatus(202)}, true, 2},
    };
    for (const CancelCase &c : cases) {
        SCOPED_TRACE(c.name);
        FakeHttpServer server;
        ASSERT_TRUE(server.listen());
        const QStringList paths = {u"/api/v1/models/download/cancel"_s, u"/api/v1/models/download/status/job-1"_s,
                                   u"/api/v1/models/download/status/job-1/cancel"_s,
                                   u"/api/v1/models/download/job-1/cancel"_s};
        // The "*" method lets a route answer whatever verb is used, so the verbs are checked
        // separately below. Routes beyond the listed answers return 404, and a call that went on
        // after success would show up in the request count.
        for (int i = 0; i < paths.size(); ++i)
            server.route("*", paths[i], i < c.answers.size() ? c.answers[i] : Response::withStatus(404));
        LMStudioService s;
        // The spaces around the job id must be gone in both the paths and the body, which are
        // compared with plain "job-1".
        EXPECT_EQ(TestUtil::await(s.cancelDownload(QString(), server.baseUrlString(), u"  job-1 "_s)), c.expected);
        // Has to be an ASSERT, because the loop below indexes the recorded requests up to this
        // count.
        ASSERT_EQ(server.requestCount(), c.requests);
        const auto requests = server.requests();
        for (int i = 0; i < c.requests; ++i)
            EXPECT_EQ(requests[i].path, paths[i]);
        EXPECT_EQ(requests[0].method, "POST");
        // The first route gets the same id under two key names.
        EXPECT_EQ(json::parse(requests[0].body.toStdString()),
                  json::parse(R"({"job_id":"job-1","jobIdentifier":"job-1"})"));
        if (c.requests > 1) {
            EXPECT_EQ(requests[1].method, "DELETE");
        }
    }
}

TEST(LMStudioDownloads, CancelRefusedForAuthStopsAtOnce)
{
    FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    // Answers all paths, since no route is registered here. Any further cancel route tried would
    // therefore raise the request count.
    server.setFallback(Response::json(R"({"error":"Unauthorized"})", 401));
    LMStudioService s;
    // A 401 ends the attempts with a failure after one request, unlike 404, 405 and 500, which
    // move on to the next route.
    EXPECT_NE(downloadsFailureOf(s.cancelDownload(QString(), server.baseUrlString(), u"j"_s)), u"<no failure>"_s);
    EXPECT_EQ(server.requestCount(), 1);
    // An id of only spaces is empty once trimmed, so the call returns false without sending
    // anything and the count stays at 1.
    EXPECT_FALSE(TestUtil::await(s.cancelDownload(QString(), server.baseUrlString(), u"  "_s)));
    EXPECT_EQ(server.requestCount(), 1);
}

TEST(LMStudioDownloads, StartReportsServerTexts)
{
    FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    LMStudioService s;
    server.route("POST", u"/api/v1/models/download"_s, Response::json(R"({"job_id":"abc","status":"downloading"})"));
    const json reply =
        TestUtil::await(s.downloadModel(QString(), server.baseUrlString(), u"owner/name"_s, u"Q4_K_M"_s));
    EXPECT_EQ(reply["job_id"], "abc");
    EXPECT_EQ(json::parse(server.lastRequest().body.toStdString()),
              json::parse(R"({"model":"owner/name","quantization":"Q4_K_M"})"));

    // Registering the same method and path again replaces the earlier answer, which lets one
    // server play several outcomes in turn.
    server.route("POST", u"/api/v1/models/download"_s, Response::json(R"({"error":{"message":"No such model"}})", 400));
    // When the error body carries a message, that message becomes the failure text word for word.
    EXPECT_EQ(downloadsFailureOf(s.downloadModel(QString(), server.baseUrlString(), u"x"_s)), u"No such model"_s);
    // "oops" is not JSON and holds no message to pass on, so the failure falls back to a fixed
    // text with the status code.
    server.route("POST", u"/api/v1/models/download"_s, Response::text("oops", 500));
    EXPECT_EQ(downloadsFailureOf(s.downloadModel(QString(), server.baseUrlString(), u"x"_s)),
              u"Failed to download model: 500"_s);
}

TEST(LMStudioDownloads, StatusKeepsJobIdAndAlwaysLowersCounter)
{
    FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    // The trailing "*" stands for whatever job id ends the path.
    server.route("GET", u"/api/v1/models/download/status/*"_s, Response::json(R"({"status":"downloading"})"));
    LMStudioService s;
    // The counter is static and shared by the whole process, so the test compares it with its
    // starting value instead of assuming zero.
    const int before = LMStudioService::activeDownloadStatusRequests();
    TestUtil::await(s.getDownloadStatus(QString(), server.baseUrlString(), u" j 1"_s));
    // Unlike cancelling, asking for the status keeps the leading space of the id. The inner space
    // also survives the trip through the URL.
    EXPECT_EQ(server.lastRequest().path, u"/api/v1/models/download/status/ j 1"_s);
    server.route("GET", u"/api/v1/models/download/status/*"_s, Response::withStatus(502));
    EXPECT_EQ(downloadsFailureOf(s.getDownloadStatus(QString(), server.baseUrlString(), u"j"_s)),
              u"Failed to get download status: 502"_s);
    // Nothing listens on this port, so the call fails without any HTTP status. Together with the
    // success and the 502 above, this covers three ways out, and the counter must have come down
    // after each.
    EXPECT_NE(downloadsFailureOf(
                  s.getDownloadStatus(QString(), u"http://127.0.0.1:%1"_s.arg(TestUtil::closedPort()), u"j"_s)),
              u"<no failure>"_s);
    EXPECT_EQ(LMStudioService::activeDownloadStatusRequests(), before);
}

TEST(LMStudioDownloads, TerminalStatuses)
{
    // Case is ignored, and both spellings of "cancelled" count as final.
    for (const char *s : {"completed", "FAILED", "cancelled", "Canceled"})
        EXPECT_TRUE(lmStudioDownloadStatusIsTerminal(QString::fromLatin1(s))) << s;
    for (const char *s : {"downloading", "paused", ""})
        EXPECT_FALSE(lmStudioDownloadStatusIsTerminal(QString::fromLatin1(s))) << s;
    // A missing status is treated as not finished, the same as an empty or unfamiliar one.
    EXPECT_FALSE(lmStudioDownloadStatusIsTerminal(std::nullopt));
}

TEST(LMStudioDownloads, QuantisationProbe)
{
    FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    LMStudioService s;
    // The probe works by being refused: it asks for a quantisation the server doesn't have and
    // reads the available names out of the error text. The full stop that ends the sentence must
    // not stay attached to "Q8_0".
    server.route(
        "POST", u"/api/v1/models/download"_s,
        Response::json(R"({"error":{"message":"Bad quantization. Available quantizations are: Q4_K_M Q6_K Q8_0."}})",
                       400));
    EXPECT_EQ(TestUtil::await(s.listHfDownloadQuantizations(QString(), server.baseUrlString(), u"owner/name"_s)),
              (QStringList{u"Q4_K_M"_s, u"Q6_K"_s, u"Q8_0"_s}));
    const json sent = json::parse(server.lastRequest().body.toStdString());
    // A bare "owner/name" is sent as a full web address, while a model that is already an address
    // goes out unchanged, as checked below.
    EXPECT_EQ(sent["model"], QString(LMStudioService::modelHubWebAddress + u"owner/name"_s).toStdString());
    EXPECT_EQ(sent["quantization"], "__parvel_quant_list_probe__");

    TestUtil::await(s.listHfDownloadQuantizations(QString(), server.baseUrlString(), u"https://hub/x"_s));
    EXPECT_EQ(json::parse(server.lastRequest().body.toStdString())["model"], "https://hub/x");

    // A refusal that lists no quantisations is a real failure, and its own message is passed on.
    server.route("POST", u"/api/v1/models/download"_s, Response::json(R"({"error":{"message":"Model gone"}})", 404));
    EXPECT_EQ(downloadsFailureOf(s.listHfDownloadQuantizations(QString(), server.baseUrlString(), u"o/n"_s)),
              u"Model gone"_s);
    // With no body there is no message to show, so a fixed text is used.
    server.route("POST", u"/api/v1/models/download"_s, Response::withStatus(500));
    EXPECT_EQ(downloadsFailureOf(s.listHfDownloadQuantizations(QString(), server.baseUrlString(), u"o/n"_s)),
              u"Could not list quantizations from LM Studio"_s);
}

TEST(LMStudioDownloads, AcceptedQuantisationProbeIsCancelled)
{
    FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    server.route("POST", u"/api/v1/models/download"_s,
                 Response::json(R"({"job_id":"probe-7","status":"downloading"})"));
    server.route("POST", u"/api/v1/models/download/cancel"_s, Response::withStatus(204));
    LMStudioService s;
    // If the server accepts the probe, it has started a download nobody asked for. The call then
    // cancels it by the returned job id and gives back an empty list instead of failing.
    EXPECT_TRUE(TestUtil::await(s.listHfDownloadQuantizations(QString(), server.baseUrlString(), u"o/n"_s)).isEmpty());
    ASSERT_EQ(server.requestCount(u"/api/v1/models/download/cancel"_s), 1);
    // The cancel call must be the last request recorded, and its first route answers 204, so no
    // other route is tried.
    EXPECT_EQ(json::parse(server.lastRequest().body.toStdString())["job_id"], "probe-7");

    // Nothing to cancel when the model was already there.
    server.clearRequests();
    server.route("POST", u"/api/v1/models/download"_s, Response::json(R"({"status":"already_downloaded"})"));
    TestUtil::await(s.listHfDownloadQuantizations(QString(), server.baseUrlString(), u"o/n"_s));
    EXPECT_EQ(server.requestCount(), 1);
}

TEST(UnslothInferenceApi, LoadAndUnloadBodiesAndFailures)
{
    FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    server.route("POST", u"/api/inference/load"_s, Response::json("{}"));
    server.route("POST", u"/api/inference/unload"_s, Response::json(R"({"detail":"not loaded"})", 400));
    LMStudioService s;
    // The "/V1/" ending is dropped from the base address whatever its case, since the load route
    // sits beside it and not under it. The model name is split at the colon into path and variant.
    TestUtil::await(s.loadUnslothModel(std::nullopt, server.baseUrlString() + u"/V1/"_s, 8192, u"org/model:Q4_K_M"_s));
    EXPECT_EQ(server.lastRequest().path, u"/api/inference/load"_s);
    // Compared as raw text, so the order of the keys and the lack of spaces matter too.
    EXPECT_EQ(server.lastRequest().body, R"({"model_path":"org/model","gguf_variant":"Q4_K_M","max_seq_length":8192})");
    EXPECT_NE(downloadsFailureOf(s.unloadUnslothModel(std::nullopt, server.baseUrlString(), u"org/model"_s)),
              u"<no failure>"_s);
    EXPECT_EQ(server.lastRequest().body, R"({"model_path":"org/model"})");
    server.route("POST", u"/api/inference/load"_s, Response::withStatus(500));
    // Nothing follows the colon in "m:", so the name is kept whole and no variant is sent. A
    // context length of 0 is still written to the body.
    EXPECT_NE(downloadsFailureOf(s.loadUnslothModel(std::nullopt, server.baseUrlString(), 0, u"m:"_s)),
              u"<no failure>"_s);
    EXPECT_EQ(server.lastRequest().body, R"({"model_path":"m:","max_seq_length":0})");
}

TEST(UnslothInferenceApi, KeysAndAlreadyLoaded)
{
    const json status = json::parse(R"({"loaded":true,"model_identifier":"org/model","context_length":8192})");
    EXPECT_TRUE(UnslothLoad::alreadyLoaded(status, u"org/model"_s, 8192));
    // The right model alone is not enough: loaded with 8192 tokens of context, it doesn't satisfy
    // a request for 16384.
    EXPECT_FALSE(UnslothLoad::alreadyLoaded(status, u"org/model"_s, 16384));
    // The key joins model and context length, so the same model at another length gets a different
    // key.
    EXPECT_EQ(UnslothLoad::contextKey(u"org/model:Q4_K_M"_s, 8192), u"org/model:Q4_K_M@8192"_s);
    // The decision rests on the error text alone: a 403 in it asks for a key, while a refused
    // connection or no error doesn't.
    EXPECT_TRUE(UnslothLoad::connectionNeedsApiKey(u"HTTP 403 Forbidden"_s));
    EXPECT_FALSE(UnslothLoad::connectionNeedsApiKey(u"Connection refused"_s));
    EXPECT_FALSE(UnslothLoad::connectionNeedsApiKey(std::nullopt));
}
