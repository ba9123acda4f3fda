/*
 * Runs the Hugging Face hub client against a fake HTTP server and checks what it makes of
 * repository listings, searches and model details, along with its plain formatting helpers. The
 * networked tests register canned replies on the fixture's `server` first, then await the client's
 * coroutine and compare the result. Routes must be in place before the call that needs them. The
 * client is reached through `instance()` and its folder budget is set by a static call, so the
 * test that changes the budget also sets it back.
 */
#include "OnDeviceFixture.h"
#include "support/TestUtil.h"

#include "services/ondevice/models/HuggingFaceHubService.h"

#include <QUrlQuery>

using namespace Qt::StringLiterals;

namespace
{

class HubClient : public OnDeviceFixture
{
protected:
    HuggingFaceHubService &hub() { return HuggingFaceHubService::instance(); }
};

TEST_F(HubClient, ListsGgufModelsOfEveryFolderAndJoinsSplitParts)
{
    // Names decide less than types here: `Q8.gguf` is a directory and must not be offered as a
    // model, while the upper-case `.GGUF` extension still counts and a missing size is allowed.
    server.route("GET", u"/api/models/owner/repo/tree/main"_s, FakeHttpServer::Response::json(R"([
        {"type":"file","path":"README.md","size":10},
        {"type":"file","path":"m-Q4_K_M.gguf","size":4000},
        {"type":"file","path":"M-Q8_0.GGUF","size":8000},
        {"type":"file","path":"nosize-iq2_xxs.gguf"},
        {"type":"directory","path":"Q8.gguf"},
        {"type":"directory","path":"big"}])"));
    // The parts arrive in reverse order, so the client has to sort them itself. The `half` set has
    // only part 1 of 3 and must be dropped as incomplete.
    server.route("GET", u"/api/models/owner/repo/tree/main/big"_s, FakeHttpServer::Response::json(R"([
        {"type":"file","path":"big/m-F16-00002-of-00002.gguf","size":6000},
        {"type":"file","path":"big/m-F16-00001-of-00002.gguf","size":7000},
        {"type":"file","path":"big/half-Q6_K-00001-of-00003.gguf","size":1}])"));
    server.route("GET", u"/api/models/owner/repo/tree/main/Q8.gguf"_s, FakeHttpServer::Response::json("[]"));
    const QList<HfGgufFile> files = TestUtil::await(hub().listGgufFiles(u"owner/repo"_s));
    // Seven files were listed: the README and the `half` part go, and the two F16 parts become one
    // entry, which leaves four.
    ASSERT_EQ(files.size(), 4);
    // Entries come largest first: 13000, 8000, 4000, then 0 for the file without a size.
    EXPECT_EQ(files[0].path, u"big/m-F16-00001-of-00002.gguf"_s);
    // The size of a split model is the sum of its parts, 7000 + 6000.
    EXPECT_EQ(files[0].size, 13000);
    EXPECT_EQ(files[0].quantization, u"F16"_s);
    EXPECT_EQ(files[0].partPaths,
              QStringList({u"big/m-F16-00001-of-00002.gguf"_s, u"big/m-F16-00002-of-00002.gguf"_s}));
    EXPECT_EQ(files[1].fileName, u"M-Q8_0.GGUF"_s);
    EXPECT_EQ(files[2].quantization, u"Q4_K_M"_s);
    // The quantisation is reported in upper case even though the file name has `iq2_xxs`.
    EXPECT_EQ(files[3].quantization, u"IQ2_XXS"_s);
    EXPECT_EQ(files[3].size, 0);
    EXPECT_EQ(HuggingFaceHubService::downloadRef(u"owner/repo"_s, files[0]),
              u"owner/repo/big/m-F16-00001-of-00002.gguf"_s);
}

TEST_F(HubClient, ListingFailuresCarryTheStatus)
{
    server.route("GET", u"/api/models/owner/gated/tree/main"_s, FakeHttpServer::Response::withStatus(401));
    // A failure of the root listing fails the whole call, unlike that of a sub-folder.
    EXPECT_EQ(TestUtil::await(TestUtil::catchFailure(hub().listGgufFiles(u"owner/gated"_s))),
              u"Failed to list repo files (HTTP 401)"_s);
    // LM Studio's names still give one entry each.
    const QList<HfGgufFile> picks =
        TestUtil::await(hub().ggufFilesForLmStudioQuants(u"owner/gated"_s, {u"Q4_K_M"_s, u"q8_0"_s}));
    ASSERT_EQ(picks.size(), 2);
    // An empty path marks a name for which no file was found; the name itself then stands in as
    // `fileName`.
    EXPECT_TRUE(picks[0].path.isEmpty());
    EXPECT_EQ(picks[1].fileName, u"q8_0"_s);
}

TEST_F(HubClient, MatchesLmStudioQuantisationsToFiles)
{
    server.route("GET", u"/api/models/o/r/tree/main"_s, FakeHttpServer::Response::json(R"([
        {"type":"file","path":"r-Q4_K_M.gguf","size":4},{"type":"file","path":"r-Q8_0.gguf","size":8}])"));
    const QList<HfGgufFile> picks =
        TestUtil::await(hub().ggufFilesForLmStudioQuants(u"o/r"_s, {u"Q4_K_M"_s, u"q8_0"_s, u"IQ1_S"_s}));
    ASSERT_EQ(picks.size(), 3);
    EXPECT_EQ(picks[0].path, u"r-Q4_K_M.gguf"_s);
    EXPECT_EQ(picks[1].path, u"r-Q8_0.gguf"_s);
    // Matching ignores case, but the entry keeps the spelling the caller passed, not the `Q8_0` of
    // the file.
    EXPECT_EQ(picks[1].quantization, u"q8_0"_s);
    EXPECT_EQ(picks[2].path, QString());
    EXPECT_EQ(picks[2].fileName, u"IQ1_S"_s);
}

TEST_F(HubClient, SearchSendsTheHubsParametersAndKeepsRepositories)
{
    // Only the first entry is a repository: the second id has no owner part and the third is not
    // an object. The first also shows that `modelId` serves when `id` is absent.
    server.route("GET", u"/api/models"_s, FakeHttpServer::Response::json(R"([
        {"modelId":"a/b","downloads":5,"tags":["conversational","LMStudio"]},
        {"id":"noslash","downloads":1},
        7])"));
    const QList<HfModelSummary> hits = TestUtil::await(hub().searchModels(u"  qwen "_s, false));
    ASSERT_EQ(hits.size(), 1);
    EXPECT_EQ(hits[0].id, u"a/b"_s);
    EXPECT_TRUE(hits[0].isTextGeneration());
    EXPECT_TRUE(hits[0].isLmStudioTagged());
    EXPECT_EQ(hits[0].owner(), u"a"_s);
    const QUrlQuery query(server.lastRequest().query);
    EXPECT_EQ(query.queryItemValue(u"search"_s), u"qwen"_s);
    EXPECT_EQ(query.queryItemValue(u"filter"_s), u"gguf"_s);
    EXPECT_EQ(query.queryItemValue(u"limit"_s), u"24"_s);

    TestUtil::await(hub().searchModels(u" "_s, true));
    const QUrlQuery blank(server.lastRequest().query);
    // A blank term is left out of the query altogether rather than sent empty.
    EXPECT_FALSE(blank.hasQueryItem(u"search"_s));
    EXPECT_EQ(blank.queryItemValue(u"apps"_s), u"lmstudio"_s);

    // Registering the same path again replaces the earlier reply.
    server.route("GET", u"/api/models"_s, FakeHttpServer::Response::withStatus(503));
    EXPECT_EQ(TestUtil::await(TestUtil::catchFailure(hub().searchModels(u"x"_s, false))),
              u"Hub search failed (HTTP 503)"_s);
}

TEST_F(HubClient, DetailsOfAnyReferenceFormLoadTheRepository)
{
    server.route("GET", u"/api/models/owner/name"_s,
                 FakeHttpServer::Response::json(R"({"id":"owner/name","likes":3,"cardData":{"license":"mit"}})"));
    // This local hides the fixture's `hub()`, which is why the loop calls `instance()` directly.
    const QString hub = server.baseUrlString();
    // All three forms must end at the single route above, so the host and the
    // `/blob/main/file.gguf` tail have to be cut off.
    for (const QString &ref :
         QStringList{u"owner/name"_s, hub + u"/owner/name"_s, hub + u"/owner/name/blob/main/file.gguf"_s}) {
        const HfModelDetails details = TestUtil::await(HuggingFaceHubService::instance().fetchModelDetails(ref));
        EXPECT_EQ(details.id, u"owner/name"_s) << ref.toStdString();
        EXPECT_EQ(details.license, u"mit"_s);
    }
}

TEST(HubFormatting, FormatsCountsSizesAndQuantisations)
{
    // Counts step by 1000 and sizes by 1024.
    EXPECT_EQ(HuggingFaceHubService::formatDownloads(1'234'567), u"1.2M"_s);
    EXPECT_EQ(HuggingFaceHubService::formatDownloads(45'600), u"45.6K"_s);
    EXPECT_EQ(HuggingFaceHubService::formatDownloads(999), u"999"_s);
    EXPECT_EQ(HuggingFaceHubService::formatDownloads(1'000'000), u"1.0M"_s);
    EXPECT_EQ(HuggingFaceHubService::formatBytes(0), u"—"_s);
    EXPECT_EQ(HuggingFaceHubService::formatBytes(1023), u"1023 B"_s);
    EXPECT_EQ(HuggingFaceHubService::formatBytes(1536), u"1.5 KB"_s);
    EXPECT_EQ(HuggingFaceHubService::formatBytes(1'048'576), u"1.0 MB"_s);
    // 4683073536 / 1024³ is about 4.361; gigabytes get two decimals where smaller units get one.
    EXPECT_EQ(HuggingFaceHubService::formatBytes(4'683'073'536), u"4.36 GB"_s);
    // An unknown suffix is cut back to the part that is recognised, so `Q4_K_XL` gives `Q4_K`.
    const QList<std::pair<QString, QString>> quants{
        {u"x-iq2_xxs.gguf"_s, u"IQ2_XXS"_s}, {u"x-q8_0.gguf"_s, u"Q8_0"_s},     {u"x-f16.gguf"_s, u"F16"_s},
        {u"x-Q4_K_XL.gguf"_s, u"Q4_K"_s},    {u"x-IQ4_XS.gguf"_s, u"IQ4_XS"_s}, {u"model.gguf"_s, u"Unknown"_s}};
    for (const auto &[name, quant] : quants)
        EXPECT_EQ(HuggingFaceHubService::_extractQuantization(name), quant) << name.toStdString();
}

} // namespace

namespace
{
// Sub-folders are asked for together; one that fails or does not answer in
// time is left out, and the files of the others are still offered.
TEST_F(HubClient, SubFoldersAreListedTogetherAndAFailingOneIsLeftOut)
{
    server.route("GET", u"/api/models/o/many/tree/main"_s, FakeHttpServer::Response::json(R"([
        {"type":"file","path":"top-Q4_K_M.gguf","size":40},
        {"type":"directory","path":"a"},{"type":"directory","path":"b"},
        {"type":"directory","path":"broken"},{"type":"directory","path":"silent"}])"));
    // The delay holds a request open long enough for the polling below to see the overlap.
    const auto slowFolder = [](const QByteArray &body) {
        FakeHttpServer::Response r = FakeHttpServer::Response::json(body);
        r.delayMs = 400;
        return r;
    };
    // `a/deep` is only known once this delayed reply is in, so its request starts later than the
    // others.
    server.route(
        "GET", u"/api/models/o/many/tree/main/a"_s,
        slowFolder(R"([{"type":"file","path":"a/a-Q8_0.gguf","size":80},{"type":"directory","path":"a/deep"}])"));
    server.route("GET", u"/api/models/o/many/tree/main/a/deep"_s,
                 FakeHttpServer::Response::json(R"([{"type":"file","path":"a/deep/d-F16.gguf","size":160}])"));
    server.route("GET", u"/api/models/o/many/tree/main/b"_s,
                 slowFolder(R"([{"type":"file","path":"b/b-Q6_K.gguf","size":60}])"));
    server.route("GET", u"/api/models/o/many/tree/main/broken"_s, FakeHttpServer::Response::withStatus(500));
    FakeHttpServer::Response silent;
    silent.hang = true;
    server.route("GET", u"/api/models/o/many/tree/main/silent"_s, silent);
    // The budget must outlast the 400 ms delay plus the nested request, yet still end the wait for
    // `silent`.
    HuggingFaceHubService::setFolderBudgetForTesting(3000);

    int mostOpen = 0;
    // A QCoro task starts running when it is called, so the requests proceed while the event loop
    // is polled, before the await.
    QCoro::Task<QList<HfGgufFile>> listing = hub().listGgufFiles(u"o/many"_s);
    // The slow folders are open at the same time, not one after another.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            mostOpen = qMax(mostOpen, server.openConnections());
            // `a`, `b` and `silent` hold their connections, so three is reachable even after
            // `broken` has answered.
            return mostOpen >= 3;
        },
        5000))
        << mostOpen << " folder requests open at once";
    const QList<HfGgufFile> files = TestUtil::await(std::move(listing));
    HuggingFaceHubService::setFolderBudgetForTesting(0);
    QStringList paths;
    for (const HfGgufFile &f : files)
        paths << f.path;
    // Sizes 160, 80, 60 and 40 give this order, whatever the folder depth.
    EXPECT_EQ(paths,
              (QStringList{u"a/deep/d-F16.gguf"_s, u"a/a-Q8_0.gguf"_s, u"b/b-Q6_K.gguf"_s, u"top-Q4_K_M.gguf"_s}));
}
} // namespace
