/*
 * Brings models into the store from a picked .gguf file, from an MLX folder and from a Hugging
 * Face reference, and checks what each leaves behind. A local import is awaited until its copy is
 * ready, whereas a hub reference returns its spec first and finishes downloading later. The
 * fixture's local HTTP server plays the hub, so routes must be set before a reference is added.
 * Refused input has to leave the entry list empty, and for unsafe paths the server must not see a
 * request at all.
 */
#include "OnDeviceFixture.h"
#include "support/TestUtil.h"

#include "services/ondevice/models/LocalModelDownloadService.h"

#include <QFileInfo>
#include <QTest>

using namespace Qt::StringLiterals;

namespace
{

// The store is a shared instance rather than a member, so the tests reach it through this accessor
// and read its state back by model id.
class ModelImports : public OnDeviceFixture
{
protected:
    LocalModelDownloadService &store() { return LocalModelDownloadService::instance(); }
};

TEST_F(ModelImports, ImportsAGgufFileAsAReadyModel)
{
    const QString source = dir.filePath(u"picked/My_Model-Q5_K_S.gguf"_s);
    writeFile(source, blob(3 * 1024 * 1024));
    const LocalModelSpec modelInfo = TestUtil::await(store().importFromFile(source));
    EXPECT_EQ(modelInfo.id, u"imported/My_Model-Q5_K_S"_s);
    // The display name turns underscores into spaces but keeps the hyphen, while the quantization
    // is taken from the file name with its underscores intact.
    EXPECT_EQ(modelInfo.displayName, u"My Model-Q5 K S"_s);
    EXPECT_EQ(modelInfo.quantization, u"Q5_K_S"_s);
    EXPECT_EQ(modelInfo.sizeMb, 3);
    EXPECT_TRUE(modelInfo.isImported);
    const QString copy = store().modelsRoot() + u"/imported__My_Model-Q5_K_S/My_Model-Q5_K_S.gguf"_s;
    EXPECT_EQ(store().readyModelPath(modelInfo.id), copy);
    // The source is still readable after the import, so the file was copied, not moved.
    EXPECT_EQ(readFile(copy), readFile(source));
}

TEST_F(ModelImports, TwoFilesOfTheSameNameGetSeparateCopies)
{
    // The same base name in two folders would lead to the same id and target folder. Different
    // contents make it visible if the second import overwrote the first.
    writeFile(dir.filePath(u"one/model.gguf"_s), "first");
    writeFile(dir.filePath(u"two/model.gguf"_s), "second");
    const LocalModelSpec a = TestUtil::await(store().importFromFile(dir.filePath(u"one/model.gguf"_s)));
    const LocalModelSpec b = TestUtil::await(store().importFromFile(dir.filePath(u"two/model.gguf"_s)));
    EXPECT_EQ(a.id, u"imported/model"_s);
    // Just the prefix is checked, because the part that makes the second id unique is up to the
    // store.
    EXPECT_TRUE(b.id.startsWith(u"imported/model_"_s));
    const QString pathA = *store().readyModelPath(a.id);
    const QString pathB = *store().readyModelPath(b.id);
    EXPECT_NE(pathA, pathB);
    EXPECT_EQ(readFile(pathA), "first");
    EXPECT_EQ(readFile(pathB), "second");
    // Deleting one leaves the other's file alone.
    TestUtil::await(store().deleteModel(a.id));
    EXPECT_EQ(readFile(pathB), "second");
}

TEST_F(ModelImports, RefusesMissingAndNonGgufFiles)
{
    // Each input breaks one rule: this file exists but has the wrong extension, while gone.gguf
    // has the right extension but is not written.
    writeFile(dir.filePath(u"notes.txt"_s), "x");
    EXPECT_EQ(TestUtil::await(TestUtil::catchFailure(store().importFromFile(dir.filePath(u"gone.gguf"_s)))),
              u"Selected file no longer exists."_s);
    EXPECT_EQ(TestUtil::await(TestUtil::catchFailure(store().importFromFile(dir.filePath(u"notes.txt"_s)))),
              u"Only .gguf files can be imported here."_s);
    EXPECT_TRUE(store().entries().isEmpty());
}

TEST_F(ModelImports, HubReferencesNameTheRepositoryAndFile)
{
    // The method wildcard lets this route answer a size probe as well as the download itself, for
    // whatever file a case asks for.
    server.route("*", u"/owner/repo/resolve/main/*"_s, fileWithRanges(blob(2048), "\"x\""));
    server.route(
        "GET", u"/api/models/owner/repo/tree/main"_s,
        FakeHttpServer::Response::json(
            R"([{"type":"file","path":"README.md"},{"type":"file","path":"m-Q8_0.gguf"},{"type":"file","path":"m-q4_k_m.GGUF"}])"));
    const QString hub = server.baseUrlString();
    struct Case {
        QString reference;
        QString id;
    };
    // The three accepted forms are a path with a file, a full URL whose blob/main part is dropped
    // from the id, and a bare repository with stray spaces. The bare one needs the listing: the
    // Q4_K_M file wins although Q8_0 comes first and the winner's name mixes letter cases.
    const QList<Case> cases{
        {u"owner/repo/model-Q8_0.gguf"_s, u"owner/repo/model-Q8_0.gguf"_s},
        {hub + u"/owner/repo/blob/main/sub/model-Q4_K_M.gguf"_s, u"owner/repo/sub/model-Q4_K_M.gguf"_s},
        {u"  owner/repo  "_s, u"owner/repo/m-q4_k_m.GGUF"_s},
    };
    for (const Case &c : cases) {
        const LocalModelSpec modelInfo = TestUtil::await(store().addCustomFromHuggingFace(c.reference));
        EXPECT_EQ(modelInfo.id, c.id) << c.reference.toStdString();
        EXPECT_EQ(modelInfo.hfRepo, u"owner/repo"_s);
        EXPECT_FALSE(modelInfo.isImported);
        // Adding returns before the transfer is done, so the test waits up to ten seconds for the
        // entry to become ready before it moves on to the next reference.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return store().entryById(modelInfo.id)->status == LocalModelStatus::ready; }, 10000))
            << c.reference.toStdString();
    }
    EXPECT_EQ(store().entryById(u"owner/repo/sub/model-Q4_K_M.gguf"_s)->info.quantization, u"Q4_K_M"_s);
}

TEST_F(ModelImports, RefusesHubReferencesThatWouldLeaveTheModelsFolder)
{
    const QString hub = server.baseUrlString();
    // The climbing segments appear in the file part, in the owner and in the repository name. In
    // the URL they are percent-encoded, so a check made before decoding would let them pass. The
    // double slash would otherwise yield an absolute-looking file path.
    const QStringList refused{
        u"owner/repo/../../../escape.gguf"_s,
        u"owner/repo/sub/../../x.gguf"_s,
        u"../repo/x.gguf"_s,
        u"owner/../x.gguf"_s,
        hub + u"/owner/repo/resolve/main/%2e%2e/%2e%2e/x.gguf"_s,
        u"owner/repo//etc/passwd.gguf"_s,
    };
    for (const QString &reference : refused) {
        const QString failure = TestUtil::await(TestUtil::catchFailure(store().addCustomFromHuggingFace(reference)));
        // The message itself is left open here; what matters is that the call failed and did not
        // return a model.
        EXPECT_NE(failure, u"<no failure>"_s) << reference.toStdString();
    }
    EXPECT_TRUE(store().entries().isEmpty());
    // No request means that the reference was turned down on its text alone, before the hub was
    // asked.
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_EQ(TestUtil::await(TestUtil::catchFailure(store().addCustomFromHuggingFace(u"no-slash"_s))),
              u"Use \"owner/repo\" or a full Hugging Face URL."_s);
    EXPECT_EQ(TestUtil::await(TestUtil::catchFailure(store().addCustomFromHuggingFace(u" "_s))),
              u"Empty Hugging Face reference."_s);
}

TEST_F(ModelImports, ARepositoryWithoutTopLevelGgufFilesIsRefused)
{
    // The repository holds a folder and a config file, so the refusal rests on the top level
    // alone. The folder is not listed, as no route exists for it.
    server.route(
        "GET", u"/api/models/owner/mlx/tree/main"_s,
        FakeHttpServer::Response::json(R"([{"type":"directory","path":"sub"},{"type":"file","path":"config.json"}])"));
    EXPECT_EQ(TestUtil::await(TestUtil::catchFailure(store().addCustomFromHuggingFace(u"owner/mlx"_s))),
              u"No .gguf files found in owner/mlx. MLX repos are not supported yet."_s);
}

TEST_F(ModelImports, ImportsAnMlxFolderWithoutItsExtras)
{
    const QString source = dir.filePath(u"My_MLX"_s);
    writeFile(source + u"/config.json"_s, "{}");
    writeFile(source + u"/weights/model.safetensors"_s, blob(300 * 1024));
    writeFile(source + u"/README.md"_s, "readme");
    // A GGUF file inside the folder is bait: it is a model file, but of a format the MLX engine's
    // copy must leave out.
    writeFile(source + u"/model.gguf"_s, "other format");
    const LocalModelSpec modelInfo = TestUtil::await(store().importMlxFromDirectory(source));
    EXPECT_EQ(modelInfo.id, u"imported/My_MLX"_s);
    EXPECT_EQ(modelInfo.displayName, u"My MLX"_s);
    EXPECT_EQ(modelInfo.engine, LocalEngine::mlx);
    // About 300 KiB of weights still count as 1 MB, so a small model does not show up with size
    // zero.
    EXPECT_EQ(modelInfo.sizeMb, 1);
    // For an MLX model the ready path is the folder rather than a file, and subfolders such as
    // weights keep their place in it.
    const QString folder = *store().readyModelPath(modelInfo.id);
    EXPECT_TRUE(QFileInfo::exists(folder + u"/weights/model.safetensors"_s));
    EXPECT_FALSE(QFileInfo::exists(folder + u"/README.md"_s));
    EXPECT_FALSE(QFileInfo::exists(folder + u"/model.gguf"_s));

    writeFile(dir.filePath(u"bad/readme.md"_s), "x");
    EXPECT_EQ(TestUtil::await(TestUtil::catchFailure(store().importMlxFromDirectory(dir.filePath(u"bad"_s)))),
              u"Folder must contain config.json and at least one *.safetensors file."_s);
}

} // namespace
