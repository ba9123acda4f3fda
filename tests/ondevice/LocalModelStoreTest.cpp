/*
 * Drives the model store through download, resume, cancel, deletion and start-up against a local
 * HTTP server and a temporary folder. The state under test is in three places: the entries in
 * memory, the records in the preferences, and the files with their .part companions. Start-up
 * tests write the records first, then restart and call init, since init is what reconciles records
 * with the disk. Tests that act during a transfer start it in the background and wait until it has
 * returned before they end. Several others feed in paths that point outside the models folder and
 * expect them to be refused before anything is fetched.
 */
#include "OnDeviceFixture.h"
#include "support/TestUtil.h"

#include "providers/settings/SettingsProvider.h"
#include "services/imagegen/LocalSdAssetDownloadService.h"
#include "services/ondevice/models/LocalModelCatalog.h"
#include "services/ondevice/models/LocalModelDownloadService.h"
#include "support/FakeSettingsServices.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QTest>

#include <nlohmann/json.hpp>

using namespace Qt::StringLiterals;

namespace
{

// Builds specs, slow responses and background downloads for the tests below. The store itself is
// the shared instance, so what one helper starts is visible through entryById in the test.
class ModelStore : public OnDeviceFixture
{
protected:
    LocalModelDownloadService &store() { return LocalModelDownloadService::instance(); }

    // A file the server sends slowly (200 kB in 1 kB pieces, 20 ms apart), so a
    // test can act while it downloads.
    void routeSlowFile(const QString &file, char fill = 'x')
    {
        // The whole transfer takes about 200 × 20 ms = 4 seconds. That is the window in which a
        // test has to notice the running download and cancel it.
        QList<QByteArray> pieces;
        for (int i = 0; i < 200; ++i)
            pieces.append(blob(1000, fill));
        server.route("GET", resolvePath(file),
                     FakeHttpServer::Response::stream(pieces, 20, "application/octet-stream"));
    }

    // Starts the model's download; `ended` turns true when it returns.
    static void startDownload(const LocalModelSpec &modelInfo, bool &ended)
    {
        // The flag and the spec are passed as parameters, not captured: a coroutine keeps its
        // parameters in its frame, while captures would vanish with the temporary lambda at the
        // first suspension. The spec is copied, but the flag is a reference, so the caller must
        // keep it alive until the download has returned.
        [](bool &done, LocalModelSpec modelInfo) -> QCoro::Task<void> {
            co_await LocalModelDownloadService::instance().download(modelInfo);
            done = true;
        }(ended, modelInfo);
    }

    // The id follows the file name but repository and quantization stay fixed, so specs for
    // different files are separate entries that share the folder owner_tiny__Q4_K_M.
    static LocalModelSpec hubSpec(const QString &file = u"tiny-Q4_K_M.gguf"_s)
    {
        LocalModelSpec modelInfo;
        modelInfo.id = u"owner/tiny/"_s + file;
        modelInfo.displayName = u"Tiny"_s;
        modelInfo.hfRepo = u"owner/tiny"_s;
        modelInfo.hfFile = file;
        modelInfo.quantization = u"Q4_K_M"_s;
        return modelInfo;
    }
    QString resolvePath(const QString &file) const { return u"/owner/tiny/resolve/main/"_s + file; }
};

TEST_F(ModelStore, DownloadsAModelAndGivesTheEnginesItsAbsolutePaths)
{
    LocalModelSpec modelInfo = hubSpec();
    // The projector sits in a subfolder of the repository, and that subfolder must be kept below
    // the model's own folder.
    modelInfo.mmprojHfFile = u"proj/mmproj-F16.gguf"_s;
    const QByteArray model = blob(40000);
    server.route("GET", resolvePath(u"tiny-Q4_K_M.gguf"_s), fileWithRanges(model, "\"m\""));
    server.route("GET", resolvePath(u"proj/mmproj-F16.gguf"_s), fileWithRanges(blob(500), "\"p\""));
    TestUtil::await(store().download(modelInfo));
    const std::optional<LocalModelEntry> entry = store().entryById(modelInfo.id);
    ASSERT_TRUE(entry);
    // Checked with ASSERT because the paths dereferenced further on exist only for a ready model;
    // the stored error is printed to explain a failure.
    ASSERT_EQ(entry->status, LocalModelStatus::ready) << entry->errorMessage.value_or(QString()).toStdString();
    const QString expected = store().modelsRoot() + u"/owner_tiny__Q4_K_M/tiny-Q4_K_M.gguf"_s;
    EXPECT_EQ(store().readyModelPath(modelInfo.id), expected);
    EXPECT_TRUE(QFileInfo(*store().readyModelPath(modelInfo.id)).isAbsolute());
    EXPECT_EQ(readFile(expected), model);
    EXPECT_EQ(store().readyMmprojPath(modelInfo.id),
              store().modelsRoot() + u"/owner_tiny__Q4_K_M/proj/mmproj-F16.gguf"_s);
    EXPECT_EQ(entry->progress, 1.0);
    EXPECT_TRUE(server.lastRequest().query.contains(u"download=true"_s));

    // Stored, and read back after a restart.
    restart();
    // Nothing is downloaded again here: the paths can come just from the stored record and the
    // files on disk.
    TestUtil::await(store().init());
    EXPECT_EQ(store().readyModelPath(modelInfo.id), expected);
    EXPECT_EQ(store().readyEntries().size(), 1);
}

TEST_F(ModelStore, AFailedDownloadKeepsItsPartialFileAndTheNextOneResumes)
{
    const LocalModelSpec modelInfo = hubSpec();
    const QByteArray model = blob(60000);
    // Announces 60000 bytes but sends 30000, so the transfer breaks off halfway. Chunked encoding
    // is turned off because the announced length is what reveals the missing half.
    FakeHttpServer::Response cut;
    cut.chunked = false;
    cut.header("Content-Length", QByteArray::number(model.size()));
    cut.header("ETag", "\"m\"");
    cut.pieces = {{model.left(30000), 0}};
    server.route("GET", resolvePath(u"tiny-Q4_K_M.gguf"_s), cut);
    TestUtil::await(store().download(modelInfo));
    EXPECT_EQ(store().entryById(modelInfo.id)->status, LocalModelStatus::failed);
    EXPECT_TRUE(store().entryById(modelInfo.id)->errorMessage);
    const QString target = *store().targetPathFor(modelInfo);
    // The received half stays under the .part name, so the final name does not appear for an
    // incomplete file.
    EXPECT_EQ(QFileInfo(target + u".part"_s).size(), 30000);

    // The same ETag as in the broken response tells the store that the partial file still belongs
    // to this content.
    server.route("GET", resolvePath(u"tiny-Q4_K_M.gguf"_s), fileWithRanges(model, "\"m\""));
    TestUtil::await(store().download(modelInfo));
    EXPECT_EQ(store().entryById(modelInfo.id)->status, LocalModelStatus::ready);
    // The offset equals the size of the partial file. Without this check a full restart from zero
    // would pass too, since it ends with the same content.
    EXPECT_EQ(server.lastRequest().header("range"), "bytes=30000-");
    EXPECT_EQ(readFile(target), model);
}

TEST_F(ModelStore, AKnownChecksumIsVerifiedBeforeTheModelIsReady)
{
    LocalModelSpec modelInfo = hubSpec();
    // The digest of other content stands in the spec, so the transfer succeeds and the
    // verification alone makes the download fail.
    modelInfo.sha256 =
        QString::fromLatin1(QCryptographicHash::hash("something else", QCryptographicHash::Sha256).toHex());
    server.route("GET", resolvePath(u"tiny-Q4_K_M.gguf"_s), fileWithRanges(blob(3000), "\"m\""));
    TestUtil::await(store().download(modelInfo));
    EXPECT_EQ(store().entryById(modelInfo.id)->status, LocalModelStatus::failed);
    EXPECT_FALSE(store().readyModelPath(modelInfo.id));
    // A file that fails its checksum must not stay under the final name, where it could later be
    // taken for a finished model.
    EXPECT_FALSE(QFileInfo::exists(*store().targetPathFor(modelInfo)));
}

TEST_F(ModelStore, CancelReturnsTheEntryToNotDownloadedEvenAfterTheTransferUnwinds)
{
    const LocalModelSpec modelInfo = hubSpec();
    routeSlowFile(u"tiny-Q4_K_M.gguf"_s);
    bool ended = false;
    startDownload(modelInfo, ended);
    // Waiting for the first bytes makes sure that the cancel meets a running transfer. The entry
    // is tested for existence first because it may not have been created yet.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return store().entryById(modelInfo.id) && store().entryById(modelInfo.id)->bytesDownloaded > 0; },
        10000));
    TestUtil::await(store().cancel(modelInfo.id));
    // The cancelled transfer still has to unwind, and its error path could turn the entry into a
    // failed one. Checking the status before this point would miss that.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, 10000));
    EXPECT_EQ(store().entryById(modelInfo.id)->status, LocalModelStatus::notDownloaded);
    EXPECT_FALSE(store().entryById(modelInfo.id)->errorMessage);
    // A cancel discards the partial file, whereas a failed download keeps it for resuming.
    EXPECT_FALSE(QFileInfo::exists(*store().targetPathFor(modelInfo) + u".part"_s));
}

TEST_F(ModelStore, StartUpReconcilesStoredEntries)
{
    const LocalModelSpec gone = hubSpec(u"gone.gguf"_s);
    const LocalModelSpec elsewhere = hubSpec(u"elsewhere.gguf"_s);
    // The file exists but lies outside the models folder, which must not count against an entry
    // that is already stored as ready.
    const QString outside = dir.filePath(u"kept/elsewhere.gguf"_s);
    writeFile(outside, "x");
    LocalModelSpec retired = hubSpec(u"r.gguf"_s);
    // The id of a model that is no longer offered; its entry is expected to disappear, which is
    // why four records lead to three entries.
    retired.id = u"qwen/qwen3-8b/Q4_K_M"_s;
    LocalModelSpec changedRow = *LocalModelCatalog::byId(u"qwen/qwen3.5-2b/Q4_K_M"_s);
    changedRow.hfFile = u"Old-Name.gguf"_s;
    // Builds a record in the stored format, taking the model's key from the store so that both
    // sides agree on it. A missing path is written as an explicit null.
    const auto stored = [](const LocalModelSpec &modelInfo, const char *status, std::optional<QString> path) {
        nlohmann::ordered_json json = nlohmann::ordered_json::object();
        json[LocalModelDownloadService::kStoredModelKey] = modelInfo.toJson();
        json["status"] = status;
        json["localPath"] = path ? nlohmann::ordered_json(path->toStdString()) : nlohmann::ordered_json(nullptr);
        json["completedAt"] = nullptr;
        return json;
    };
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    // Claims to be ready with a file that was not written, so start-up has to take back the status
    // and clear the path.
    array.push_back(stored(gone, "ready", dir.filePath(u"nowhere.gguf"_s)));
    array.push_back(stored(elsewhere, "ready", outside));
    array.push_back(stored(retired, "failed", std::nullopt));
    array.push_back(stored(changedRow, "downloading", std::nullopt));
    preferences->setString(u"local_models_v1"_s, QString::fromStdString(array.dump()));
    restart();
    TestUtil::await(store().init());
    ASSERT_EQ(store().entries().size(), 3);
    EXPECT_EQ(store().entryById(gone.id)->status, LocalModelStatus::notDownloaded);
    EXPECT_FALSE(store().entryById(gone.id)->localPath);
    // A ready entry whose file is still there keeps its path unchanged, even outside the models
    // folder.
    EXPECT_EQ(store().entryById(elsewhere.id)->localPath, outside);
    EXPECT_FALSE(store().entryById(retired.id));
    // The catalogue row wins; a GGUF download without an interrupted job does not restart.
    EXPECT_EQ(store().entryById(changedRow.id)->info.hfFile, u"Qwen3.5-2B-Q4_K_M.gguf"_s);
    EXPECT_EQ(store().entryById(changedRow.id)->status, LocalModelStatus::notDownloaded);
}

// The settings owner's start-up load ends with the model store read from
// disk: a model downloaded in an earlier run counts as ready as soon as the
// load is done (the welcome wizard's finish counts them), also for an LM
// Studio user, for whom nothing on the way reads the store for an on-device choice.
TEST_F(ModelStore, TheSettingsLoadEndsWithTheModelStoreRead)
{
    // The record has the shape an earlier run would have saved, pointing to a file that really
    // exists; otherwise start-up would take its ready status away.
    const LocalModelSpec earlier = hubSpec(u"earlier.gguf"_s);
    const QString file = dir.filePath(u"kept/earlier.gguf"_s);
    writeFile(file, "gguf");
    nlohmann::ordered_json entry = nlohmann::ordered_json::object();
    entry[LocalModelDownloadService::kStoredModelKey] = earlier.toJson();
    entry["status"] = "ready";
    entry["localPath"] = file.toStdString();
    entry["completedAt"] = nullptr;
    preferences->setString(u"local_models_v1"_s, QString::fromStdString(nlohmann::ordered_json::array({entry}).dump()));
    restart();
    LocalSdAssetDownloadService::instance().resetForTesting(preferences.get());
    FakeSettingsServices fake;
    SettingsProvider owner(fake.make());
    // The test does not call the store's init itself, so a ready entry afterwards can come only
    // from the settings load.
    TestUtil::await(owner.loadSettings());
    // Confirms the premise: the active provider is not the on-device one, so the store was not
    // read on account of that choice.
    EXPECT_EQ(owner.settings().activeProviderKind, u"lmStudio"_s);
    ASSERT_EQ(store().readyEntries().size(), 1) << "the load ended before the model store was read";
    EXPECT_EQ(store().readyEntries().first().localPath, file);
    LocalSdAssetDownloadService::instance().resetForTesting(nullptr);
}

TEST_F(ModelStore, DeleteRemovesOnlyFilesInsideTheModelsFolder)
{
    // Stands for a user's own file that an entry merely points to. Removing the entry must not
    // remove it.
    const QString outside = dir.filePath(u"precious/model.gguf"_s);
    writeFile(outside, "keep me");
    LocalModelEntry foreign;
    foreign.info = hubSpec(u"foreign.gguf"_s);
    foreign.status = LocalModelStatus::ready;
    foreign.localPath = outside;
    LocalModelEntry own;
    own.info = hubSpec(u"own.gguf"_s);
    own.status = LocalModelStatus::ready;
    // This path comes from the store and so lies in the models folder, which makes the file the
    // store's to delete.
    own.localPath = *store().targetPathFor(own.info);
    writeFile(*own.localPath, "model");
    // Placing the entries directly allows a ready entry with a foreign path, without going through
    // a download.
    store().setEntriesForTesting({foreign, own});
    TestUtil::await(store().deleteModel(foreign.info.id));
    TestUtil::await(store().deleteModel(own.info.id));
    EXPECT_TRUE(QFileInfo::exists(outside));
    EXPECT_FALSE(QFileInfo::exists(*own.localPath));
    EXPECT_TRUE(store().entries().isEmpty());
}

TEST_F(ModelStore, PathsFromOutsideNeverLeaveTheModelsFolder)
{
    const QString root = store().modelsRoot();
    QDir().mkpath(dir.filePath(u"outside"_s));
    // QFile::link takes the target first and the link second, so root/escape leads out of the
    // models folder. A check of the text alone would accept it, as the path has no ".." in it.
    ASSERT_TRUE(QFile::link(dir.filePath(u"outside"_s), root + u"/escape"_s));
    // The link is made before its target, which a symbolic link allows; the next line creates the
    // folder so that it resolves. It stays inside the root and must be accepted.
    ASSERT_TRUE(QFile::link(root + u"/inner"_s, root + u"/inside-link"_s));
    QDir().mkpath(root + u"/inner"_s);
    struct Case {
        QString relative;
        bool allowed;
    };
    // Refusal is stricter than escaping: "./a" would stay inside and is refused all the same, as
    // is a path with backslashes. "a/../../model.gguf" goes down one level and up two, so it ends
    // above the root.
    const QList<Case> cases{
        {u"a/model.gguf"_s, true},
        {u"a/sub/mmproj.gguf"_s, true},
        {u"inside-link/m.gguf"_s, true},
        {u"../model.gguf"_s, false},
        {u"a/../../model.gguf"_s, false},
        {u"/etc/passwd"_s, false},
        {u"escape/model.gguf"_s, false},
        {u"a\\..\\x"_s, false},
        {u""_s, false},
        {u"./a"_s, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LocalModelDownloadService::containedPath(root, c.relative).has_value(), c.allowed)
            << c.relative.toStdString();

    // A projector name from a record cannot reach outside either.
    LocalModelSpec modelInfo = hubSpec();
    modelInfo.mmprojHfFile = u"../../../outside/evil.gguf"_s;
    EXPECT_FALSE(store().mmprojPathFor(modelInfo));
    // The refusal arrives as the ordinary projector failure, and the request count below shows
    // that nothing was fetched for it.
    const QString failure = TestUtil::await(TestUtil::catchFailure(store().ensureMmproj(modelInfo)));
    EXPECT_TRUE(failure.startsWith(u"Failed to download vision projector"_s)) << failure.toStdString();
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(ModelStore, AModelSplitIntoPartsDownloadsEveryPartBesideTheFirst)
{
    // The spec names the first part alone; the count in "00001-of-00002" tells the store that
    // there is a second one to fetch.
    const LocalModelSpec modelInfo = hubSpec(u"big/big-Q8_0-00001-of-00002.gguf"_s);
    // Different lengths and fill bytes make a swapped or repeated part stand out when the second
    // file is read back.
    server.route("GET", resolvePath(u"big/big-Q8_0-00001-of-00002.gguf"_s), fileWithRanges(blob(1000, 'a'), "\"1\""));
    server.route("GET", resolvePath(u"big/big-Q8_0-00002-of-00002.gguf"_s), fileWithRanges(blob(700, 'b'), "\"2\""));
    TestUtil::await(store().download(modelInfo));
    ASSERT_EQ(store().entryById(modelInfo.id)->status, LocalModelStatus::ready);
    // The ready path is that of the first part, and its subfolder big is kept.
    const QString first = *store().readyModelPath(modelInfo.id);
    EXPECT_TRUE(first.endsWith(u"/big/big-Q8_0-00001-of-00002.gguf"_s));
    EXPECT_EQ(readFile(QFileInfo(first).absolutePath() + u"/big-Q8_0-00002-of-00002.gguf"_s), blob(700, 'b'));
}

TEST_F(ModelStore, CancellingASplitModelLeavesNoneOfItsPartsBehind)
{
    const LocalModelSpec modelInfo = hubSpec(u"big/big-Q8_0-00001-of-00002.gguf"_s);
    // The first part is served at once and the second one slowly, which opens a stretch of time
    // with one part complete and the other partial.
    server.route("GET", resolvePath(u"big/big-Q8_0-00001-of-00002.gguf"_s), fileWithRanges(blob(1000, 'a'), "\"1\""));
    routeSlowFile(u"big/big-Q8_0-00002-of-00002.gguf"_s, 'b');
    bool ended = false;
    startDownload(modelInfo, ended);
    const QString first = *store().targetPathFor(modelInfo);
    // The second part has no path of its own in the store's interface here, so it is derived as a
    // neighbour of the first.
    const QString second = QFileInfo(first).absolutePath() + u"/big-Q8_0-00002-of-00002.gguf"_s;
    // The first part is in place and the second one is on its way.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return QFileInfo::exists(first) && QFileInfo(second + u".part"_s).size() > 0; }, 10000));
    TestUtil::await(store().cancel(modelInfo.id));
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended; }, 10000));
    EXPECT_EQ(store().entryById(modelInfo.id)->status, LocalModelStatus::notDownloaded);
    // The finished first part has to go as well: it is useless without the second and would
    // otherwise remain with no ready entry pointing to it.
    for (const QString &path : QStringList{first, first + u".part"_s, second, second + u".part"_s})
        EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
}

TEST_F(ModelStore, DownloadsAnMlxRepositoryFileByFile)
{
    LocalModelSpec modelInfo;
    modelInfo.id = u"org/mlx-model/mlx"_s;
    modelInfo.displayName = u"MLX model"_s;
    modelInfo.hfRepo = u"org/mlx-model"_s;
    modelInfo.engine = LocalEngine::mlx;
    // The weights come without a size, so that has to be found out separately, and the folder tok
    // needs a listing of its own.
    server.route("GET", u"/api/models/org/mlx-model/tree/main"_s, FakeHttpServer::Response::json(R"([
        {"type":"file","path":"config.json","size":2},
        {"type":"file","path":"README.md","size":6},
        {"type":"file","path":"model.safetensors"},
        {"type":"directory","path":"tok"}])"));
    server.route("GET", u"/api/models/org/mlx-model/tree/main/tok"_s,
                 FakeHttpServer::Response::json(R"([{"type":"file","path":"tok/tokenizer.json","size":3}])"));
    // The method wildcard is needed because these files may be asked for with HEAD as well as GET.
    server.route("*", u"/org/mlx-model/resolve/main/config.json"_s, fileWithRanges("{}", "\"c\""));
    server.route("*", u"/org/mlx-model/resolve/main/model.safetensors"_s, fileWithRanges(blob(5000), "\"w\""));
    server.route("*", u"/org/mlx-model/resolve/main/tok/tokenizer.json"_s, fileWithRanges("tok", "\"t\""));
    TestUtil::await(store().download(modelInfo));
    const std::optional<LocalModelEntry> entry = store().entryById(modelInfo.id);
    ASSERT_EQ(entry->status, LocalModelStatus::ready) << entry->errorMessage.value_or(QString()).toStdString();
    const QString folder = *store().readyModelPath(modelInfo.id);
    EXPECT_EQ(folder, store().modelsRoot() + u"/org_mlx-model__mlx"_s);
    EXPECT_EQ(readFile(folder + u"/tok/tokenizer.json"_s), "tok");
    EXPECT_EQ(QFileInfo(folder + u"/model.safetensors"_s).size(), 5000);
    EXPECT_FALSE(QFileInfo::exists(folder + u"/README.md"_s));
    // 2 + 5000 + 3 = 5005: the README's 6 bytes are left out of the total, just as the file itself
    // is left out of the folder.
    EXPECT_EQ(entry->bytesTotal, 5005); // the weights' size came from a HEAD probe
    EXPECT_EQ(entry->bytesDownloaded, 5005);
}

TEST_F(ModelStore, AnMlxListingThatPointsOutsideTheFolderFailsTheDownload)
{
    LocalModelSpec modelInfo;
    modelInfo.id = u"org/evil/mlx"_s;
    modelInfo.displayName = u"Evil"_s;
    modelInfo.hfRepo = u"org/evil"_s;
    modelInfo.engine = LocalEngine::mlx;
    // The harmless file comes first on purpose: a store that checked each path just before
    // fetching it would already have downloaded config.json.
    server.route("GET", u"/api/models/org/evil/tree/main"_s, FakeHttpServer::Response::json(R"([
        {"type":"file","path":"config.json","size":2},
        {"type":"file","path":"../../../escape.safetensors","size":2}])"));
    // The wildcard would answer for ordinary files of this repository, so a missing config.json
    // request is the store's decision and not a missing route.
    server.route("*", u"/org/evil/resolve/main/*"_s, fileWithRanges("{}", "\"c\""));
    TestUtil::await(store().download(modelInfo));
    EXPECT_EQ(store().entryById(modelInfo.id)->status, LocalModelStatus::failed);
    EXPECT_TRUE(store().entryById(modelInfo.id)->errorMessage->startsWith(u"Refused a file path outside"_s));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(u"escape.safetensors"_s)));
    // Zero requests show that the whole listing is checked before the first file is fetched, so
    // one bad path stops all of it.
    EXPECT_EQ(server.requestCount(u"/org/evil/resolve/main/config.json"_s), 0);
}

TEST_F(ModelStore, AnInterruptedDownloadResumesAtStartUp)
{
    const LocalModelSpec modelInfo = hubSpec();
    const QByteArray model = blob(20000);
    const QString target = *store().targetPathFor(modelInfo);
    // Recreates what an interrupted run leaves: the first 8000 of 20000 bytes under the .part
    // name.
    writeFile(target + u".part"_s, model.left(8000));
    // The validator stored beside the partial file matches the ETag served below. It is what ties
    // those 8000 bytes to the content now on the server.
    writeFile(ModelDownloadService::validatorPathFor(target + u".part"_s), "\"m\"");
    // The job record is what sets this case apart from an entry merely stored as downloading,
    // which start-up puts back to not downloaded. Both records carry the same model id.
    ModelDownloadJob job;
    job.id = modelInfo.id;
    job.sourceUrl = LocalModelDownloadService::_hfResolveUrl(modelInfo.hfRepo, *modelInfo.hfFile);
    job.destPath = target;
    job.status = ModelDownloadJobStatus::downloading;
    preferences->setString(u"model_download_jobs_v1"_s, QString::fromStdString("[" + job.toJson().dump() + "]"));
    // This record has no path and no completion time, and start-up must accept it without them.
    nlohmann::ordered_json entry = nlohmann::ordered_json::object();
    entry[LocalModelDownloadService::kStoredModelKey] = modelInfo.toJson();
    entry["status"] = "downloading";
    preferences->setString(u"local_models_v1"_s, QString::fromStdString("[" + entry.dump() + "]"));
    server.route("GET", resolvePath(u"tiny-Q4_K_M.gguf"_s), fileWithRanges(model, "\"m\""));
    restart();
    TestUtil::await(store().init());
    // init returns without waiting for the resumed transfer, so the ready status has to be polled
    // for.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return store().entryById(modelInfo.id)->status == LocalModelStatus::ready; }, 10000));
    // The resumed request starts at byte 8000, the size of the partial file, and the content check
    // below proves that both pieces were joined correctly.
    EXPECT_EQ(server.lastRequest().header("range"), "bytes=8000-");
    EXPECT_EQ(readFile(target), model);
}

} // namespace
