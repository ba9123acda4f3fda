#include "services/imagegen/LocalSdAssetCatalog.h"
#include "services/imagegen/LocalSdAssetDownloadService.h"

#include "ondevice/OnDeviceFixture.h"
#include "support/TestUtil.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace
{

// The asset store over a temporary app folder, its own preferences and a fake hub on 127.0.0.1.
class SdAssetStore : public OnDeviceFixture
{
protected:
    void SetUp() override
    {
        OnDeviceFixture::SetUp();
        LocalSdAssetDownloadService::instance().resetForTesting(preferences.get());
    }
    void TearDown() override
    {
        LocalSdAssetDownloadService::instance().resetForTesting(nullptr);
        OnDeviceFixture::TearDown();
    }
    void restartStore()
    {
        restart();
        LocalSdAssetDownloadService::instance().resetForTesting(preferences.get());
    }
    static LocalSdAssetDownloadService &store() { return LocalSdAssetDownloadService::instance(); }
    // Where bundleSpec() lies: the kind's folder, then the repository and its folder.
    static QString bundleFolder() { return store().assetsRoot() + u"/checkpoint/org_bundle__compiled"_s; }

    static LocalSdAssetSpec bundleSpec(const QString &id = u"test-bundle"_s)
    {
        LocalSdAssetSpec sdAsset;
        sdAsset.id = id;
        sdAsset.displayName = u"Test bundle"_s;
        sdAsset.hfRepo = u"org/bundle"_s;
        sdAsset.hfSubfolder = u"compiled"_s;
        sdAsset.sizeMb = 1;
        // A folder asset of the engine that runs here; Core ML's completeness has tests of its own.
        sdAsset.engine = SdEngine::stableDiffusionCpp;
        sdAsset.kind = SdAssetKind::checkpoint;
        return sdAsset;
    }
    static QByteArray sha(const QByteArray &bytes)
    {
        return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
    }
    // A Core ML style bundle in the repository's "compiled" folder: a nested
    // weights file with its digest, a file without a listed size, and what is
    // not fetched: a read-me, other runtimes' weights (".bin" outside a bundle,
    // ".pt", ".pth", ".onnx", ".h5", ".tflite"), a preview and the bundle's analytics.
    static QStringList skippedFiles()
    {
        return {u"compiled/README.md"_s,
                u"compiled/pytorch_model.bin"_s,
                u"compiled/unet.pt"_s,
                u"compiled/vae.pth"_s,
                u"compiled/unet.onnx"_s,
                u"compiled/keras.h5"_s,
                u"compiled/mobile.tflite"_s,
                u"compiled/preview.png"_s,
                u"compiled/Unet.mlmodelc/analytics/coremldata.bin"_s};
    }
    void routeBundle(const QByteArray &weights, const QByteArray &listedDigest)
    {
        nlohmann::ordered_json top = nlohmann::ordered_json::parse(R"([
            {"type":"file","path":"compiled/merges.txt","size":5},
            {"type":"file","path":"compiled/vocab.json"},
            {"type":"directory","path":"compiled/Unet.mlmodelc"}])");
        for (const QString &skipped : skippedFiles())
            if (!skipped.contains(u".mlmodelc/"_s))
                top.push_back({{"type", "file"}, {"path", skipped.toStdString()}, {"size", 6}});
        server.route("GET", u"/api/models/org/bundle/tree/main/compiled"_s,
                     FakeHttpServer::Response::json(QByteArray::fromStdString(top.dump())));
        server.route("GET", u"/api/models/org/bundle/tree/main/compiled/Unet.mlmodelc"_s,
                     FakeHttpServer::Response::json(R"([{"type":"directory","path":"compiled/Unet.mlmodelc/weights"},
                         {"type":"directory","path":"compiled/Unet.mlmodelc/analytics"}])"));
        server.route("GET", u"/api/models/org/bundle/tree/main/compiled/Unet.mlmodelc/analytics"_s,
                     FakeHttpServer::Response::json(
                         R"([{"type":"file","path":"compiled/Unet.mlmodelc/analytics/coremldata.bin","size":6}])"));
        server.route("GET", u"/api/models/org/bundle/tree/main/compiled/Unet.mlmodelc/weights"_s,
                     FakeHttpServer::Response::json(
                         R"([{"type":"file","path":"compiled/Unet.mlmodelc/weights/weight.bin","size":)" +
                         QByteArray::number(weights.size()) + R"(,"lfs":{"oid":")" + listedDigest + R"("}}])"));
        server.route("*", u"/org/bundle/resolve/main/compiled/merges.txt"_s, fileWithRanges("merge", "\"m\""));
        server.route("*", u"/org/bundle/resolve/main/compiled/vocab.json"_s, fileWithRanges("{\"a\":1}", "\"v\""));
        server.route("*", u"/org/bundle/resolve/main/compiled/Unet.mlmodelc/weights/weight.bin"_s,
                     fileWithRanges(weights, "\"w\""));
    }
    QString storedText() const
    {
        return preferences->getString(QString::fromLatin1(LocalSdAssetDownloadService::kPreferenceKey))
            .value_or(QString());
    }
};

} // namespace

// A nested listing of the repository's folder lands in the asset's folder with
// the folder's prefix cut; a size missing from the listing comes from a HEAD
// probe; the listed digest is checked; read-mes stay behind; the ready entry is
// stored and its bytes counted.
TEST_F(SdAssetStore, DownloadsANestedBundleAndCountsItsBytes)
{
    const QByteArray weights = blob(4000);
    routeBundle(weights, sha(weights));
    TestUtil::await(store().download(bundleSpec()));
    const std::optional<LocalSdAssetEntry> entry = store().entryById(u"test-bundle"_s);
    ASSERT_TRUE(entry);
    ASSERT_EQ(entry->status, LocalSdAssetStatus::ready) << entry->errorMessage.value_or(QString()).toStdString();
    const QString folder = bundleFolder();
    EXPECT_EQ(entry->localPath, folder);
    EXPECT_EQ(readFile(folder + u"/Unet.mlmodelc/weights/weight.bin"_s), weights);
    EXPECT_EQ(readFile(folder + u"/vocab.json"_s), "{\"a\":1}");
    for (const QString &skipped : skippedFiles()) {
        EXPECT_FALSE(QFileInfo::exists(folder + skipped.mid(QStringLiteral("compiled").size())))
            << skipped.toStdString();
        for (const FakeHttpServer::Request &r : server.requests())
            EXPECT_FALSE(r.path.endsWith(skipped)) << "fetched " << skipped.toStdString();
    }
    EXPECT_EQ(entry->bytesTotal, 4000 + 5 + 7); // vocab.json's 7 bytes came from HEAD
    EXPECT_DOUBLE_EQ(entry->progress, 1.0);
    EXPECT_TRUE(storedText().contains(u"\"ready\""_s));
    EXPECT_EQ(TestUtil::await(store().totalDiskBytes()), 4012);

    // A restart keeps it ready while its folder is there, and demotes it once the folder is gone.
    restartStore();
    TestUtil::await(store().init());
    EXPECT_EQ(store().entryById(u"test-bundle"_s)->status, LocalSdAssetStatus::ready);
    QDir(folder).removeRecursively();
    restartStore();
    TestUtil::await(store().init());
    EXPECT_EQ(store().entryById(u"test-bundle"_s)->status, LocalSdAssetStatus::notDownloaded);
    EXPECT_EQ(TestUtil::await(store().totalDiskBytes()), 0);
}

// What a failed attempt left is resumed with a Range request; a wrong digest, a
// bundle without weights, a dropped connection and a listing that points out of
// the folder fail the download with the entry in "failed", and nothing is
// written outside the assets folder.
TEST_F(SdAssetStore, ResumesAndFailsCleanly)
{
    const QByteArray weights = blob(6000, 'k');
    routeBundle(weights, sha(weights));
    const QString folder = bundleFolder();
    writeFile(folder + u"/Unet.mlmodelc/weights/weight.bin.part"_s, weights.left(2500));
    TestUtil::await(store().download(bundleSpec()));
    ASSERT_EQ(store().entryById(u"test-bundle"_s)->status, LocalSdAssetStatus::ready);
    EXPECT_EQ(readFile(folder + u"/Unet.mlmodelc/weights/weight.bin"_s), weights);
    bool ranged = false;
    for (const FakeHttpServer::Request &request : server.requests())
        if (request.path.endsWith(u"weight.bin"_s) && request.header("range") == "bytes=2500-") ranged = true;
    EXPECT_TRUE(ranged);

    struct Case {
        const char *name;
        std::function<void()> route;
    };
    const QList<Case> cases{
        {"wrong digest", [&] { routeBundle(weights, QByteArray(64, '0')); }},
        {"no weights",
         [&] {
             routeBundle(weights, sha(weights));
             server.route("GET", u"/api/models/org/bundle/tree/main/compiled/Unet.mlmodelc/weights"_s,
                          FakeHttpServer::Response::json("[]"));
         }},
        {"dropped connection",
         [&] {
             routeBundle(weights, sha(weights));
             FakeHttpServer::Response dropped;
             dropped.dropConnection = true;
             server.route("GET", u"/org/bundle/resolve/main/compiled/Unet.mlmodelc/weights/weight.bin"_s, dropped);
         }},
        {"escaping path",
         [&] {
             routeBundle(weights, sha(weights));
             server.route("GET", u"/api/models/org/bundle/tree/main/compiled"_s, FakeHttpServer::Response::json(R"([
                {"type":"file","path":"compiled/../../../../escape.safetensors","size":2}])"));
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.clearRoutes();
        QDir(folder).removeRecursively();
        c.route();
        TestUtil::await(store().download(bundleSpec()));
        const std::optional<LocalSdAssetEntry> entry = store().entryById(u"test-bundle"_s);
        EXPECT_EQ(entry->status, LocalSdAssetStatus::failed);
        EXPECT_FALSE(entry->errorMessage.value_or(QString()).isEmpty());
        EXPECT_FALSE(QFileInfo::exists(folder + u"/Unet.mlmodelc/weights/weight.bin"_s));
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(u"escape.safetensors"_s)));
        EXPECT_FALSE(QFileInfo::exists(AppPaths::documentsDir() + u"/escape.safetensors"_s));
    }
}

// A cancel puts the entry back at once, removes the unfinished files and is
// stored, so the next start does not take the download up again; a download
// that a quit interrupted is.
TEST_F(SdAssetStore, ACancelIsStoredAndAnInterruptedDownloadRestarts)
{
    const QByteArray weights = blob(200000, 'q');
    routeBundle(weights, sha(weights));
    QList<QByteArray> pieces;
    for (int i = 0; i < 200; ++i)
        pieces.append(weights.mid(i * 1000, 1000));
    server.route("GET", u"/org/bundle/resolve/main/compiled/Unet.mlmodelc/weights/weight.bin"_s,
                 FakeHttpServer::Response::stream(pieces, 20, "application/octet-stream"));
    auto ended = std::make_shared<bool>(false);
    [](std::shared_ptr<bool> done) -> QCoro::Task<void> {
        co_await store().download(bundleSpec());
        *done = true;
    }(ended);
    const QString part = bundleFolder() + u"/Unet.mlmodelc/weights/weight.bin.part"_s;
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(part).size() > 0; }, 10000));
    EXPECT_TRUE(storedText().contains(u"\"downloading\""_s));
    TestUtil::await(store().cancel(u"test-bundle"_s));
    EXPECT_EQ(store().entryById(u"test-bundle"_s)->status, LocalSdAssetStatus::notDownloaded);
    ASSERT_TRUE(QTest::qWaitFor([&] { return *ended; }, 10000));
    EXPECT_EQ(store().entryById(u"test-bundle"_s)->status, LocalSdAssetStatus::notDownloaded);
    EXPECT_FALSE(QFileInfo::exists(bundleFolder()));
    EXPECT_TRUE(storedText().contains(u"\"notDownloaded\""_s));

    restartStore();
    TestUtil::await(store().init());
    EXPECT_EQ(store().entryById(u"test-bundle"_s)->status, LocalSdAssetStatus::notDownloaded);
    EXPECT_FALSE(ModelDownloadService::instance().isTransferActive(u"test-bundle"_s));

    // Stored as downloading (a quit part-way): the start takes it up and finishes it.
    server.clearRoutes();
    routeBundle(weights, sha(weights));
    preferences->setString(QString::fromLatin1(LocalSdAssetDownloadService::kPreferenceKey),
                           storedText().replace(u"\"notDownloaded\""_s, u"\"downloading\""_s));
    restartStore();
    TestUtil::await(store().init());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return store().entryById(u"test-bundle"_s)->status == LocalSdAssetStatus::ready; }, 20000));
}

// One unreadable stored entry hides neither those after it nor itself: the
// rest are read (also an entry stored under the other asset key), and the next download
// writes every one back, the unreadable one as it was.
TEST_F(SdAssetStore, AnUnreadableStoredEntryLosesNothing)
{
    const QByteArray weights = blob(3000, 'w');
    routeBundle(weights, sha(weights));
    const QString unreadable = u"{\"asset\":{\"id\":\"broken\",\"hfRepo\":\"x/y\",\"engine\":\"quantum\"},"
                               u"\"status\":\"ready\"}"_s;
    // An unreadable entry between two that read.
    const QString stored = u"[{\"asset\":"_s + QString::fromStdString(bundleSpec(u"first"_s).toJson().dump()) +
                           u",\"status\":\"notDownloaded\"},"_s + unreadable + u",{\"asset\":"_s +
                           QString::fromStdString(bundleSpec(u"third"_s).toJson().dump()) +
                           u",\"status\":\"failed\"}]"_s;
    preferences->setString(QString::fromLatin1(LocalSdAssetDownloadService::kPreferenceKey), stored);
    restartStore();
    TestUtil::await(store().init());
    ASSERT_TRUE(store().entryById(u"first"_s).has_value());
    ASSERT_TRUE(store().entryById(u"third"_s).has_value()) << "the entries after an unreadable one were dropped";
    EXPECT_EQ(store().entryById(u"third"_s)->status, LocalSdAssetStatus::failed);
    EXPECT_FALSE(store().entryById(u"broken"_s).has_value());
    EXPECT_EQ(storedText(), stored) << "the start rewrote a list it could not wholly read";

    TestUtil::await(store().download(bundleSpec()));
    ASSERT_EQ(store().entryById(u"test-bundle"_s)->status, LocalSdAssetStatus::ready);
    const auto written = nlohmann::ordered_json::parse(storedText().toStdString());
    ASSERT_TRUE(written.is_array());
    QStringList ids;
    bool keptAsItWas = false;
    for (const auto &element : written) {
        const auto &asset = element["asset"];
        ids.append(QString::fromStdString(asset.value("id", std::string())));
        const bool unread = element == nlohmann::ordered_json::parse(unreadable.toStdString());
        keptAsItWas = keptAsItWas || unread;
        // What was read is written as this version stores it.
        if (!unread) EXPECT_TRUE(element.contains("asset")) << element.dump();
    }
    ids.sort();
    EXPECT_EQ(ids, (QStringList{u"broken"_s, u"first"_s, u"test-bundle"_s, u"third"_s}));
    EXPECT_TRUE(keptAsItWas) << storedText().toStdString();
}

// A one-file asset fetches that file only, with no listing of the repository,
// into the asset's folder under its own name.
TEST_F(SdAssetStore, AOneFileAssetFetchesOnlyItsFile)
{
    const QByteArray weights = blob(3000, 'l');
    routeBundle(weights, sha(weights));
    server.route("*", u"/org/bundle/resolve/main/loras/detail.safetensors"_s, fileWithRanges(weights, "\"d\""));
    LocalSdAssetSpec lora = bundleSpec(u"one-lora"_s);
    lora.hfSubfolder.reset();
    lora.hfFile = u"loras/detail.safetensors"_s;
    lora.kind = SdAssetKind::lora;
    server.clearRequests();
    TestUtil::await(store().download(lora));
    const std::optional<LocalSdAssetEntry> entry = store().entryById(u"one-lora"_s);
    ASSERT_TRUE(entry);
    ASSERT_EQ(entry->status, LocalSdAssetStatus::ready) << entry->errorMessage.value_or(QString()).toStdString();
    // root / kind / disk slug (the file's path, as no folder is named) / the file's name.
    const QString folder = store().assetsRoot() + u"/lora/org_bundle__loras/detail.safetensors"_s;
    EXPECT_EQ(entry->localPath, folder + u"/detail.safetensors"_s) << "a one-file asset is its file";
    EXPECT_EQ(readFile(folder + u"/detail.safetensors"_s), weights);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{u"detail.safetensors"_s});
    restartStore();
    TestUtil::await(store().init());
    EXPECT_EQ(store().entryById(u"one-lora"_s)->status, LocalSdAssetStatus::ready);
    EXPECT_EQ(store().entryById(u"one-lora"_s)->localPath, folder + u"/detail.safetensors"_s);
    for (const FakeHttpServer::Request &r : server.requests())
        EXPECT_FALSE(r.path.startsWith(u"/api/models/"_s)) << "the repository was listed: " << r.path.toStdString();
    // The asset's file is stored with it and read back.
    EXPECT_EQ(LocalSdAssetSpec::fromJson(lora.toJson()).hfFile, lora.hfFile);

    LocalSdAssetSpec climbing = lora;
    climbing.id = u"climbing"_s;
    climbing.hfFile = u"../../etc/passwd"_s;
    TestUtil::await(store().download(climbing));
    EXPECT_EQ(store().entryById(u"climbing"_s)->status, LocalSdAssetStatus::failed);

    // Deleting takes the file and the folders it alone was in.
    TestUtil::await(store().remove(u"one-lora"_s));
    EXPECT_FALSE(QFileInfo::exists(store().assetsRoot() + u"/lora/org_bundle__loras"_s));
}

// Where assets lie: the kind's folder, then the disk slug of the repository
// and its folder or file.
TEST(SdAssetPaths, DiskSlugs)
{
    struct Case {
        const char *name;
        QString repo;
        std::optional<QString> subfolder;
        std::optional<QString> file;
        QString slug;
    };
    const Case cases[] = {
        {"whole repository", u"owner/name"_s, std::nullopt, std::nullopt, u"owner_name__all"_s},
        {"a folder", u"apple/coreml-sd"_s, u"split_einsum/compiled"_s, std::nullopt,
         u"apple_coreml-sd__split_einsum_compiled"_s},
        {"one file", u"org/loras"_s, std::nullopt, u"detail.safetensors"_s, u"org_loras__detail.safetensors"_s},
        {"a file in a folder", u"org/loras"_s, u"sdxl"_s, u"sdxl/detail.safetensors"_s, u"org_loras__sdxl"_s},
    };
    for (const Case &c : cases) {
        LocalSdAssetSpec spec;
        spec.hfRepo = c.repo;
        spec.hfSubfolder = c.subfolder;
        spec.hfFile = c.file;
        EXPECT_EQ(spec.diskSlug(), c.slug) << c.name;
    }
}

// What an earlier version stored (its asset under "asset", each asset in a
// folder named by its id, a one-file asset's path being that folder) reads
// back ready where its files still are; a stored path outside the assets
// folder is not taken, and the document is written again as this version stores it.
TEST_F(SdAssetStore, WhatAnEarlierVersionStoredStaysReady)
{
    LocalSdAssetSpec folderAsset = bundleSpec(u"old-bundle"_s);
    LocalSdAssetSpec oneFile = bundleSpec(u"old-lora"_s);
    oneFile.hfSubfolder.reset();
    oneFile.hfFile = u"loras/detail.safetensors"_s;
    oneFile.kind = SdAssetKind::lora;
    LocalSdAssetSpec elsewhere = bundleSpec(u"old-elsewhere"_s);
    const QString root = store().assetsRoot();
    writeFile(root + u"/old-bundle/Unet.mlmodelc/weights/weight.bin"_s, "w");
    writeFile(root + u"/old-lora/detail.safetensors"_s, "l");
    writeFile(dir.filePath(u"outside/weight.bin"_s), "o");
    struct Case {
        LocalSdAssetSpec spec;
        QString storedPath;
        LocalSdAssetStatus status;
        std::optional<QString> localPath;
    };
    const QList<Case> cases{
        {folderAsset, root + u"/old-bundle"_s, LocalSdAssetStatus::ready, root + u"/old-bundle"_s},
        {oneFile, root + u"/old-lora"_s, LocalSdAssetStatus::ready, root + u"/old-lora/detail.safetensors"_s},
        {elsewhere, dir.filePath(u"outside"_s), LocalSdAssetStatus::notDownloaded, std::nullopt},
    };
    nlohmann::ordered_json stored = nlohmann::ordered_json::array();
    for (const Case &c : cases)
        stored.push_back({{"asset", c.spec.toJson()}, {"status", "ready"}, {"localPath", c.storedPath.toStdString()}});
    preferences->setString(QString::fromLatin1(LocalSdAssetDownloadService::kPreferenceKey),
                           QString::fromStdString(stored.dump()));
    restartStore();
    TestUtil::await(store().init());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.spec.id.toStdString());
        const std::optional<LocalSdAssetEntry> entry = store().entryById(c.spec.id);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->status, c.status);
        EXPECT_EQ(entry->localPath, c.localPath);
    }
    const auto written = nlohmann::ordered_json::parse(storedText().toStdString());
    ASSERT_EQ(written.size(), 3u);
    for (const auto &element : written)
        EXPECT_TRUE(element.contains("asset")) << element.dump();
    EXPECT_EQ(readFile(dir.filePath(u"outside/weight.bin"_s)), "o");
}

// A Core ML pipeline that lacks a part fails its download, and one stored as
// ready whose folder has since lost a part shows as failed at the next start.
TEST_F(SdAssetStore, AnIncompleteCoreMlPipelineIsNotReady)
{
    const QByteArray weights = blob(2000, 'c');
    routeBundle(weights, sha(weights));
    LocalSdAssetSpec pipeline = bundleSpec(u"coreml-pipe"_s);
    pipeline.engine = SdEngine::coreml;
    TestUtil::await(store().download(pipeline));
    const std::optional<LocalSdAssetEntry> failed = store().entryById(u"coreml-pipe"_s);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->status, LocalSdAssetStatus::failed);
    EXPECT_TRUE(failed->errorMessage.value_or(QString()).contains(u"Unet.mlmodelc"_s))
        << failed->errorMessage.value_or(QString()).toStdString();

    preferences->setString(QString::fromLatin1(LocalSdAssetDownloadService::kPreferenceKey),
                           u"[{\"asset\":"_s + QString::fromStdString(pipeline.toJson().dump()) +
                               u",\"status\":\"ready\"}]"_s);
    restartStore();
    TestUtil::await(store().init());
    EXPECT_EQ(store().entryById(u"coreml-pipe"_s)->status, LocalSdAssetStatus::failed);
}

// Deleting removes the asset's folder and its entry; a stored path outside the
// assets folder is never followed; an unknown id changes nothing and writes
// nothing; a damaged stored list keeps what was read and writes nothing.
TEST_F(SdAssetStore, DeletesOnlyInsideTheAssetsFolder)
{
    const QByteArray weights = blob(3000);
    routeBundle(weights, sha(weights));
    TestUtil::await(store().download(bundleSpec()));
    const QString folder = bundleFolder();
    ASSERT_TRUE(QFileInfo(folder).isDir());

    const QString before = storedText();
    TestUtil::await(store().remove(u"no-such-asset"_s));
    EXPECT_EQ(storedText(), before);
    EXPECT_EQ(store().entries().size(), 1);

    TestUtil::await(store().remove(u"test-bundle"_s));
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_FALSE(store().entryById(u"test-bundle"_s));
    EXPECT_EQ(storedText(), u"[]"_s);

    // An entry whose stored path names a folder elsewhere, or a link out of the assets folder.
    const QString outside = dir.filePath(u"precious"_s);
    writeFile(outside + u"/keep.bin"_s, "keep");
    ASSERT_TRUE(QFile::link(outside, store().assetsRoot() + u"/linked"_s));
    for (const QString &path : QStringList{outside, store().assetsRoot() + u"/linked"_s}) {
        LocalSdAssetEntry entry;
        entry.sdAsset = bundleSpec(u"linked"_s);
        entry.status = LocalSdAssetStatus::ready;
        entry.localPath = path;
        store().setEntriesForTesting({entry});
        TestUtil::await(store().remove(u"linked"_s));
        EXPECT_EQ(readFile(outside + u"/keep.bin"_s), "keep") << path.toStdString();
    }

    // A stored list with an unreadable entry: the readable entry stays and the start writes nothing.
    const QString damaged = u"[{\"asset\":{\"id\":\"lcm-lora-sdxl\",\"hfRepo\":\"x\",\"engine\":\"stableDiffusionCpp\","
                            "\"kind\":\"lora\"},\"status\":\"failed\"}, {\"asset\": 5}]"_s;
    preferences->setString(QString::fromLatin1(LocalSdAssetDownloadService::kPreferenceKey), damaged);
    restartStore();
    TestUtil::await(store().init());
    ASSERT_TRUE(store().entryById(u"lcm-lora-sdxl"_s));
    EXPECT_EQ(store().entryById(u"lcm-lora-sdxl"_s)->status, LocalSdAssetStatus::failed);
    EXPECT_EQ(store().entryById(u"lcm-lora-sdxl"_s)->sdAsset.hfRepo, u"latent-consistency/lcm-lora-sdxl"_s);
    EXPECT_EQ(storedText(), damaged);
}

// With the UNet split in two chunks, the one-piece UNet bundles (plain and
// controlled) are dropped from a listing; without both chunks nothing is.
TEST(SdAssetBundles, TheSplitUnetDropsTheOnePieceOnes)
{
    const QStringList split{u"c/UnetChunk1.mlmodelc/weights/weight.bin"_s,
                            u"c/UnetChunk2.mlmodelc/model.mil"_s,
                            u"c/Unet.mlmodelc/weights/weight.bin"_s,
                            u"c/ControlledUnet.mlmodelc/model.mil"_s,
                            u"c/ControlledUnetChunk1.mlmodelc/model.mil"_s,
                            u"c/TextEncoder.mlmodelc/model.mil"_s,
                            u"c/merges.txt"_s};
    EXPECT_EQ(LocalSdAssetDownloadService::withoutRedundantUnetBundles(split),
              (QStringList{u"c/UnetChunk1.mlmodelc/weights/weight.bin"_s, u"c/UnetChunk2.mlmodelc/model.mil"_s,
                           u"c/ControlledUnetChunk1.mlmodelc/model.mil"_s, u"c/TextEncoder.mlmodelc/model.mil"_s,
                           u"c/merges.txt"_s}));
    const QStringList whole{u"c/UnetChunk1.mlmodelc/model.mil"_s, u"c/Unet.mlmodelc/model.mil"_s};
    EXPECT_EQ(LocalSdAssetDownloadService::withoutRedundantUnetBundles(whole), whole);
}

// The completeness of a Core ML pipeline folder: each bundle whole, the text
// encoder, the decoder and the UNet (whole or both chunks) present.
TEST(SdAssetCoreMl, CompletenessNamesWhatIsMissing)
{
    const auto bundle = [](const QString &root, const QString &name, bool withWeights = true) {
        QDir(root).mkpath(name + u"/weights"_s);
        for (const QString &file : {u"model.mil"_s, u"coremldata.bin"_s}) {
            QFile f(root + u'/' + name + u'/' + file);
            if (f.open(QIODevice::WriteOnly)) f.write("x");
        }
        if (withWeights) {
            QFile w(root + u'/' + name + u"/weights/weight.bin"_s);
            if (w.open(QIODevice::WriteOnly)) w.write("w");
        }
    };
    struct Case {
        const char *name;
        QStringList bundles;
        QString brokenBundle; // made without weights
        QString problem;      // expected start of the problem, empty: whole
    };
    const Case cases[] = {
        {"whole", {u"TextEncoder.mlmodelc"_s, u"VAEDecoder.mlmodelc"_s, u"Unet.mlmodelc"_s}, {}, {}},
        {"chunked",
         {u"TextEncoder.mlmodelc"_s, u"VAEDecoder.mlmodelc"_s, u"UnetChunk1.mlmodelc"_s, u"UnetChunk2.mlmodelc"_s},
         {},
         {}},
        {"no bundles", {}, {}, u"Download incomplete: no .mlmodelc bundles in "_s},
        {"no decoder",
         {u"TextEncoder.mlmodelc"_s, u"Unet.mlmodelc"_s},
         {},
         u"Download incomplete: missing vaedecoder.mlmodelc under "_s},
        {"weights missing",
         {u"TextEncoder.mlmodelc"_s, u"VAEDecoder.mlmodelc"_s},
         u"Unet.mlmodelc"_s,
         u"Incomplete Core ML bundle \"Unet.mlmodelc\". Missing weight binaries — delete and re-download."_s},
    };
    for (const Case &c : cases) {
        QTemporaryDir dir;
        for (const QString &name : c.bundles)
            bundle(dir.path(), name);
        if (!c.brokenBundle.isEmpty()) bundle(dir.path(), c.brokenBundle, false);
        const std::optional<QString> problem = LocalSdAssetDownloadService::coreMlProblem(dir.path());
        if (c.problem.isEmpty())
            EXPECT_FALSE(problem.has_value()) << c.name << ": " << problem.value_or(QString()).toStdString();
        else
            EXPECT_TRUE(problem && problem->startsWith(c.problem))
                << c.name << ": " << problem.value_or(u"(whole)"_s).toStdString();
    }
}

// The catalogue: nine assets, the four checkpoints first in their order, then
// LoRAs and VAEs; every id is found and stays a plain folder name.
TEST(SdAssetCatalogue, NineAssetsCheckpointsFirst)
{
    const QList<LocalSdAssetSpec> &assets = LocalSdAssetCatalog::assets();
    ASSERT_EQ(assets.size(), 9);
    const QStringList checkpoints{u"Stable Diffusion 2.1 Base (Apple)"_s, u"SDXL Base 1.0 (Apple)"_s,
                                  u"SDXL Turbo (Apple)"_s, u"Stable Diffusion 1.5 (Apple)"_s};
    for (qsizetype i = 0; i < assets.size(); ++i) {
        if (i < 4) {
            EXPECT_EQ(assets[i].displayName, checkpoints[i]);
            EXPECT_EQ(assets[i].kind, SdAssetKind::checkpoint);
            EXPECT_EQ(assets[i].engine, SdEngine::coreml);
        } else {
            EXPECT_NE(assets[i].kind, SdAssetKind::checkpoint);
        }
        EXPECT_EQ(LocalSdAssetCatalog::findById(assets[i].id), assets[i]);
        EXPECT_FALSE(assets[i].id.contains(u'/') || assets[i].id.contains(u".."_s));
    }
    EXPECT_FALSE(LocalSdAssetCatalog::findById(u"coreml-sd-2-1"_s));
    // A row that does not read is left out, the others stay.
    EXPECT_EQ(LocalSdAssetCatalog::parse(R"([{"id":"a","hfRepo":"r","engine":"coreml","kind":"vae"},
        {"id":"b","hfRepo":"r","engine":"onnx","kind":"vae"}, 7])")
                  .size(),
              1);
}

// The fit rule's edges: everything runs before the machine is known; Core ML
// off Apple silicon is tight; both memory comparisons are strict.
TEST(SdAssetFit, TightAndRunsAtTheEdges)
{
    const auto sdAsset = [](const QString &id) { return *LocalSdAssetCatalog::findById(id); };
    const auto machine = [](double ram, bool apple) {
        DeviceCapability device;
        device.ramGb = ram;
        device.isAppleSilicon = apple;
        return std::optional<DeviceCapability>(device);
    };
    LocalSdAssetSpec edge;
    edge.engine = SdEngine::stableDiffusionCpp;
    edge.minRamGb = 6.8; // exactly 8 × 0.85
    edge.sizeMb = 3755;  // 3755 × 1.2 = 4506 > 4505.6
    LocalSdAssetSpec under = edge;
    under.sizeMb = 3754; // 4504.8 ≤ 4505.6
    struct Row {
        const char *name;
        LocalSdAssetSpec sdAsset;
        std::optional<DeviceCapability> device;
        ModelFit fit;
    };
    const QList<Row> rows{
        {"unknown machine", sdAsset(u"coreml-sdxl-base-1-0"_s), std::nullopt, ModelFit::runs},
        {"coreml off Apple silicon", sdAsset(u"coreml-sd-1-5"_s), machine(64, false), ModelFit::tight},
        {"SDXL base on 8 GB", sdAsset(u"coreml-sdxl-base-1-0"_s), machine(8, true), ModelFit::tight},
        {"SD 2.1 on 8 GB", sdAsset(u"coreml-sd-2-1-base"_s), machine(8, true), ModelFit::runs},
        {"SDXL base on 16 GB", sdAsset(u"coreml-sdxl-base-1-0"_s), machine(16, true), ModelFit::runs},
        {"SD 2.1 on 16 GB", sdAsset(u"coreml-sd-2-1-base"_s), machine(16, true), ModelFit::runs},
        {"memory equal to the limit", under, machine(8, false), ModelFit::runs},
        {"weights just over", edge, machine(8, false), ModelFit::tight},
    };
    for (const Row &row : rows)
        EXPECT_EQ(localSdAssetFit(row.sdAsset, row.device), row.fit) << row.name;
}

TEST(SdAssetBytes, FormatsAsThePageShowsThem)
{
    const QList<std::pair<qint64, QString>> rows{
        {0, u"0 MB"_s},
        {524288, u"512 KB"_s},
        {1048576, u"1 MB"_s},
        {1073741824, u"1.00 GB"_s},
        {2726297600, u"2.54 GB"_s},
        {-5, u"0 MB"_s},
    };
    for (const auto &[bytes, text] : rows)
        EXPECT_EQ(formatSdAssetBytes(bytes), text) << bytes;
    EXPECT_EQ(sdAssetSizeText(2600), u"2.5 GB"_s);
    EXPECT_EQ(sdAssetSizeText(850), u"850 MB"_s);
}
