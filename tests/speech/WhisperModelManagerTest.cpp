/*
 * Checks which files make a Whisper model usable, how the selected model falls back, and which
 * downloads are accepted. The tests build small archives with tarBz2, serve them with serveArchive
 * and let WhisperModelManager fetch and unpack them. They then look at the error, the ready state
 * and the folders on disk, above all to see that a failed download leaves the installed model
 * whole. The model manager and the download service are shared instances, so the fixture sets the
 * selection anew for each test, and tests that retry a model download reset the download service
 * in between.
 */
#include "support/SpeechHome.h"
#include "support/SpeechRuntime.h"

#include "support/FakeHttpServer.h"
#include "support/TestUtil.h"

#include "services/downloads/ModelDownloadService.h"
#include "services/downloads/SpeechDownloads.h"
#include "services/speech/WhisperModelManager.h"
#include "services/storage/AppPaths.h"
#include "services/storage/Preferences.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <archive.h>
#include <archive_entry.h>

#include <gtest/gtest.h>

#include <memory>

namespace
{

// Creates missing parent folders, so nested names work. It returns void because ASSERT_TRUE needs
// that, and a failure ends only this helper, not the calling test. The file is closed on return,
// so its bytes can be read back at once.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A file that cannot be opened reads as empty, so a comparison with expected contents fails when
// the file is missing.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

// One file for tarBz2. When zeros is above 0 it decides the size and data is ignored.
struct Entry {
    QByteArray path;
    QByteArray data;
    qint64 zeros = 0; // a regular file of this many zero bytes instead of data
};

// Builds the archive in a temporary file and returns its bytes. Errors from libarchive are not
// looked at here.
QByteArray tarBz2(const QList<Entry> &entries)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("a.tar.bz2"));
    archive *out = archive_write_new();
    archive_write_add_filter_bzip2(out);
    archive_write_set_format_pax_restricted(out);
    archive_write_open_filename(out, QFile::encodeName(file).constData());
    for (const Entry &e : entries) {
        archive_entry *entry = archive_entry_new();
        // The path is handed over as given, which lets a test ask for names with ".." or a leading
        // slash.
        archive_entry_set_pathname(entry, e.path.constData());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        // The header written next carries this size, so it must equal the number of bytes written
        // after it.
        archive_entry_set_size(entry, e.zeros > 0 ? e.zeros : e.data.size());
        archive_write_header(out, entry);
        if (e.zeros > 0) {
            const QByteArray block(1 << 20, '\0');
            // Writes at most 1 MiB per pass, so 80 MiB of zeros take 80 passes over one small
            // buffer instead of one large allocation.
            for (qint64 left = e.zeros; left > 0; left -= block.size())
                archive_write_data(out, block.constData(), size_t(std::min<qint64>(left, block.size())));
        } else {
            archive_write_data(out, e.data.constData(), size_t(e.data.size()));
        }
        archive_entry_free(entry);
    }
    // The compressed stream is complete only after closing, so the file is read back after this
    // and before the temporary folder disappears.
    archive_write_close(out);
    archive_write_free(out);
    return readFile(file);
}

// Fixture that starts with the tiny model selected and none installed by itself; tests add models
// with installModel or serve archives for download.
class WhisperModels : public SpeechHomeTest
{
protected:
    void SetUp() override
    {
        SpeechHomeTest::SetUp();
        // A fatal assertion in the base SetUp returns only from there, so it is checked before the
        // next step relies on it.
        if (HasFatalFailure()) return;
        serveReleases();
        if (HasFatalFailure()) return;
        // The manager outlives each test, so the selection is set here instead of relying on what
        // an earlier test left.
        manager().setSelectedModelId(QStringLiteral("tiny"));
    }
    WhisperModelManager &manager() { return WhisperModelManager::instance(); }
    QString modelDir(const QString &folder) { return QDir(WhisperModelManager::modelsRoot()).filePath(folder); }
    // One-byte files are enough, because the ready check goes by names and not by loading the
    // model. The "m-" prefix marks the installed model, so tests can tell it from a downloaded
    // one.
    void installModel(const QString &folder)
    {
        for (const char *name : {"m-encoder.onnx", "m-decoder.onnx", "tokens.txt"})
            writeFile(QDir(modelDir(folder)).filePath(QString::fromLatin1(name)), "x");
    }
    // Serves the bytes at the folder's archive path; a later call replaces them.
    void serveArchive(const QString &folder, const QByteArray &bytes)
    {
        const QString path = QStringLiteral("/asr-models/") + folder + QStringLiteral(".tar.bz2");
        // The reference points into the hash and is used only within this call, before another
        // insertion could move the entry.
        auto &slot = served[path];
        const bool routed = slot != nullptr;
        if (!routed) slot = std::make_shared<QByteArray>();
        *slot = bytes;
        // The path already has a handler that shares this byte array, so the assignment above is
        // all it takes to change what is served.
        if (routed) return;
        // The handler copies the shared pointer, not the reference into the hash, so it stays
        // valid when the hash grows.
        server.route("GET", path, [body = slot](const FakeHttpServer::Request &) {
            FakeHttpServer::Response response;
            response.body = *body;
            return response;
        });
    }
    // The archive bytes by URL path, shared with the route handlers.
    QHash<QString, std::shared_ptr<QByteArray>> served;
};

} // namespace

TEST(WhisperModelPaths, ResolveOnnxPathsPrefersInt8AndNeedsAllThreeFiles)
{
    // The int8 preference is decided file by file: the first case pairs an int8 encoder with a
    // plain decoder. It also holds across subfolders, as a/ against b/ shows. Names match at any
    // depth and regardless of case, and tokens.txt.bak does not pass for a tokens file.
    const struct {
        QStringList files;
        const char *encoder; // empty: not ready
        const char *tokens;
    } cases[] = {
        {{"tiny-encoder.onnx", "tiny-encoder.int8.onnx", "tiny-decoder.onnx", "tiny-tokens.txt"},
         "tiny-encoder.int8.onnx",
         "tiny-tokens.txt"},
        {{"a/tiny-encoder.int8.onnx", "b/tiny-encoder.onnx", "tiny-decoder.onnx", "tokens.txt"},
         "a/tiny-encoder.int8.onnx",
         "tokens.txt"},
        {{"deep/er/base-Encoder.onnx", "base-decoder.onnx", "x_tokens.txt"},
         "deep/er/base-Encoder.onnx",
         "x_tokens.txt"},
        {{"tiny-encoder.onnx", "tiny-decoder.onnx"}, "", ""},
        {{"tiny-encoder.onnx", "tiny-tokens.txt"}, "", ""},
        {{"tiny-encoder.onnx", "tiny-decoder.onnx", "tokens.txt.bak"}, "", ""},
    };
    for (const auto &c : cases) {
        // A fresh folder for each case, so files of an earlier case cannot complete a later one.
        QTemporaryDir dir;
        for (const QString &f : c.files)
            writeFile(dir.filePath(f), "x");
        const auto paths = WhisperModelManager::resolveOnnxPaths(dir.path());
        if (QByteArray(c.encoder).isEmpty()) {
            EXPECT_FALSE(paths.has_value()) << c.files.join(u',').toStdString();
            continue;
        }
        ASSERT_TRUE(paths.has_value()) << c.files.join(u',').toStdString();
        EXPECT_EQ(paths->encoder, dir.filePath(QString::fromLatin1(c.encoder)));
        EXPECT_EQ(paths->tokens, dir.filePath(QString::fromLatin1(c.tokens)));
    }
}

TEST_F(WhisperModels, SelectionFallsBackToTinyAndToTheFirstReadyModelInOrder)
{
    // An id that is not in the catalog is not stored; the selection becomes tiny.
    manager().setSelectedModelId(QStringLiteral("large"));
    EXPECT_EQ(manager().selectedModelId(), QStringLiteral("tiny"));

    // Turbo is installed before small, yet small must win, so the order of the model list decides
    // and not the order of installation.
    installModel(QStringLiteral("sherpa-onnx-whisper-turbo"));
    installModel(QStringLiteral("sherpa-onnx-whisper-small"));
    // Medium is a known model without files, so it can be selected but not used, and resolving has
    // to pick another.
    manager().setSelectedModelId(QStringLiteral("medium"));
    // The spy has to exist before the call below, since it records only signals sent after it was
    // made.
    QSignalSpy resolved(&manager(), &WhisperModelManager::selectionResolved);
    EXPECT_EQ(manager().resolveUsableModelId(), QStringLiteral("small"));
    EXPECT_EQ(manager().selectedModelId(), QStringLiteral("small"));
    ASSERT_EQ(resolved.size(), 1);
    EXPECT_EQ(resolved.first().first().toString(), QStringLiteral("small"));

    manager().deleteModel(QStringLiteral("small"));
    manager().deleteModel(QStringLiteral("turbo"));
    manager().setSelectedModelId(QStringLiteral("base"));
    // With no model ready there is nothing to fall back to, so the result is empty and the user's
    // choice stays as it was.
    EXPECT_FALSE(manager().resolveUsableModelId().has_value());
    EXPECT_EQ(manager().selectedModelId(), QStringLiteral("base"));
    EXPECT_FALSE(manager().hasAnyModelReady());
}

TEST_F(WhisperModels, DownloadsAndUnpacksTheTinyModelFromTheReleaseArchive)
{
    if (!SpeechAssets::present()) GTEST_SKIP() << SpeechAssets::kMissing;
    serveArchive(QStringLiteral("sherpa-onnx-whisper-tiny"),
                 readFile(SpeechAssets::file(QStringLiteral("sherpa-onnx-whisper-tiny.tar.bz2"))));
    QList<double> progress;
    // The manager outlives this test, and the connection ends with this context object. It is
    // declared after progress and so destroyed before it, which means the lambda cannot write to a
    // dead list.
    QObject listener;
    QObject::connect(&manager(), &WhisperModelManager::progressChanged, &listener, [&](double p) { progress << p; });
    ASSERT_TRUE(TestUtil::await(manager().downloadModel()))
        << manager().lastDownloadError().value_or(QString()).toStdString();
    EXPECT_TRUE(manager().isModelReady(QStringLiteral("tiny")));
    const auto paths = manager().resolveModelPaths();
    ASSERT_TRUE(paths);
    // The encoder sits directly in the model's folder, with no extra level left over from the
    // archive.
    EXPECT_EQ(QFileInfo(paths->encoder).absolutePath(), modelDir(QStringLiteral("sherpa-onnx-whisper-tiny")));
    // The downloaded archive and the staging folder are both gone after a success, so a model does
    // not take its space twice.
    EXPECT_FALSE(QFileInfo::exists(modelDir(QStringLiteral("sherpa-onnx-whisper-tiny")) + QStringLiteral(".tar.bz2")));
    EXPECT_FALSE(QFileInfo::exists(
        QDir(WhisperModelManager::modelsRoot()).filePath(QStringLiteral(".staging-sherpa-onnx-whisper-tiny"))));
    ASSERT_FALSE(progress.isEmpty());
    // Listeners can count on seeing both ends of the range, even if a download is too quick for
    // steps in between.
    EXPECT_EQ(progress.first(), 0.0);
    EXPECT_EQ(progress.last(), 1.0);
}

// Each bad archive fails with a clear error, keeps the installed model and
// writes nothing outside the staging folder.
TEST_F(WhisperModels, ABadArchiveFailsClearlyAndKeepsTheInstalledModel)
{
    // The gzip and zip data start with the real signatures of those formats and go on with filler,
    // so they reach the unpacker as the wrong kind of archive.
    const QByteArray gzip = QByteArray::fromHex("1f8b0800000000000003") + QByteArray(64, 'x');
    const QByteArray zip = QByteArray("PK\x03\x04", 4) + QByteArray(64, 'y');
    // The size bomb holds 80 * 1024 * 1024 = 83886080 zero bytes that compress to very little, so
    // the refusal has to come from the unpacked size and not from the size of the download.
    const struct {
        const char *name;
        QByteArray bytes;
        const char *error;
    } cases[] = {
        {"gzip", gzip, "Cannot"},
        {"zip", zip, "Cannot"},
        {"dot-dot", tarBz2({{"../escaped-encoder.onnx", "x"}}), "outside the destination"},
        {"absolute", tarBz2({{"/tmp/parvel-abs-encoder.onnx", "x"}}), "outside the destination"},
        {"no tokens", tarBz2({{"m/new-encoder.onnx", "x"}, {"m/new-decoder.onnx", "x"}}), ""},
        {"size bomb", tarBz2({{"m/bomb-encoder.onnx", {}, 80ll * 1024 * 1024}}), "more than expected"},
    };
    // Installed once, before the loop: each case must leave the model whole for the next one as
    // well.
    installModel(QStringLiteral("sherpa-onnx-whisper-tiny"));
    for (const auto &c : cases) {
        serveArchive(QStringLiteral("sherpa-onnx-whisper-tiny"), c.bytes);
        EXPECT_FALSE(TestUtil::await(manager().downloadModel())) << c.name;
        const QString error = manager().lastDownloadError().value_or(QString());
        EXPECT_FALSE(error.isEmpty()) << c.name;
        EXPECT_TRUE(error.contains(QString::fromLatin1(c.error))) << c.name << ": " << error.toStdString();
        // The installed model is untouched.
        EXPECT_EQ(
            readFile(
                QDir(modelDir(QStringLiteral("sherpa-onnx-whisper-tiny"))).filePath(QStringLiteral("m-encoder.onnx"))),
            "x")
            << c.name;
        // Intact files are not enough; the manager must also still regard the model as ready after
        // the failure.
        EXPECT_TRUE(manager().isModelReady(QStringLiteral("tiny"))) << c.name;
        EXPECT_FALSE(QFileInfo::exists(
            QDir(WhisperModelManager::modelsRoot()).filePath(QStringLiteral("../escaped-encoder.onnx"))));
        EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/parvel-abs-encoder.onnx")));
        // Nothing is left of the staging folder.
        EXPECT_FALSE(QFileInfo::exists(
            QDir(WhisperModelManager::modelsRoot()).filePath(QStringLiteral(".staging-sherpa-onnx-whisper-tiny"))))
            << c.name;
        // Each case starts with a reset download service, so the state of one failed attempt
        // cannot affect the next.
        ModelDownloadService::instance().resetForTesting(preferences.get());
    }
}

TEST_F(WhisperModels, OnlyHttpsOrTheLoopbackServesDownloads)
{
    const struct {
        const char *url;
        bool allowed;
    } cases[] = {
        {"https://models.example/x.tar.bz2", true},
        {"http://127.0.0.1:9/x", true},
        {"http://localhost/x", true},
        {"http://[::1]:8/x", true},
        {"http://example.com/x", false},
        {"http://10.0.0.5/x", false},
        {"ftp://127.0.0.1/x", false},
        {"file:///etc/passwd", false},
        {"not a url", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SpeechDownloads::isAllowedSource(QUrl(QString::fromLatin1(c.url))), c.allowed) << c.url;

    // Points the release address at a plain http host to show that downloadModel applies the same
    // rule, with its own message.
    SpeechDownloads::setReleaseBaseForTesting(QStringLiteral("http://example.com/"));
    EXPECT_FALSE(TestUtil::await(manager().downloadModel()));
    EXPECT_EQ(manager().lastDownloadError(), QString::fromLatin1(SpeechDownloads::kInsecureSourceMessage));
    // The refusal comes before any traffic: the local server has seen no request.
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(WhisperModels, AnArchiveThatDoesNotMatchItsChecksumIsRefused)
{
    const QByteArray bytes = tarBz2({{"m/x-encoder.onnx", "x"}});
    serveArchive(QStringLiteral("any"), bytes);
    const QString archive = dir.filePath(QStringLiteral("any.tar.bz2"));
    // The digest of other data is well formed, so the refusal comes from the mismatch and not from
    // a malformed value.
    const QString wrong = QString::fromLatin1(QCryptographicHash::hash("other", QCryptographicHash::Sha256).toHex());
    const QString right = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    const QString url = server.url(QStringLiteral("/asr-models/any.tar.bz2")).toString();
    EXPECT_FALSE(TestUtil::await(
        ModelDownloadService::instance().runArchive(archive, QStringLiteral("Any"), dir.filePath(QStringLiteral("out")),
                                                    QStringLiteral("a"), {}, url, {}, {}, wrong)));
    // The checksum has to be settled before unpacking, because no file of a refused archive may
    // reach the destination.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("out/m/x-encoder.onnx"))));
    // The second run uses the same archive path and destination, so it also shows that a refused
    // download does not block a later good one.
    EXPECT_TRUE(TestUtil::await(
        ModelDownloadService::instance().runArchive(archive, QStringLiteral("Any"), dir.filePath(QStringLiteral("out")),
                                                    QStringLiteral("b"), {}, url, {}, {}, right)));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("out/m/x-encoder.onnx"))));
}

TEST_F(WhisperModels, AZeroByteVoiceDetectorModelCountsAsMissingAndIsFetchedAgain)
{
    // A file of zero bytes can be left by an interrupted write, so its presence alone must not
    // count as ready.
    writeFile(QDir(WhisperModelManager::modelsRoot()).filePath(QStringLiteral("silero_vad.onnx")), QByteArray());
    EXPECT_FALSE(manager().isVadModelReady());
    server.route("GET", QStringLiteral("/asr-models/silero_vad.onnx"), [](const FakeHttpServer::Request &) {
        FakeHttpServer::Response response;
        // The bytes are not a real model; the ready check accepts the file without loading it.
        response.body = QByteArray(100, 'v');
        return response;
    });
    EXPECT_TRUE(TestUtil::await(manager().ensureVadModel()));
    EXPECT_TRUE(manager().isVadModelReady());
}

// A new model goes into place before the installed one is removed: when
// moving it in fails, the installed model is still there, whole.
TEST_F(WhisperModels, ANewModelThatCannotMoveInLeavesTheInstalledOne)
{
    const QString folder = QStringLiteral("sherpa-onnx-whisper-tiny");
    installModel(folder);
    // The new model has other file names than the installed one, so the checks below can tell
    // which of the two is in the folder.
    serveArchive(folder, tarBz2({{"m/new-encoder.onnx", "new"}, {"m/new-decoder.onnx", "new"}, {"m/tokens.txt", "t"}}));
    QStringList renames;
    // Only the move of the .incoming folder fails. Other renames are carried out, so the manager
    // can set the installed folder aside and put it back.
    WhisperModelManager::setFolderRenameForTesting([&](const QString &from, const QString &to) {
        renames << QFileInfo(from).fileName() + QStringLiteral(" -> ") + QFileInfo(to).fileName();
        if (from.endsWith(QStringLiteral(".incoming"))) return false; // the disk refuses the new model
        return QDir().rename(from, to);
    });
    EXPECT_FALSE(TestUtil::await(manager().downloadModel()));
    EXPECT_FALSE(renames.isEmpty());
    // The list of renames is printed on failure, because it shows at which step the installed
    // model was lost.
    EXPECT_TRUE(manager().isModelReady(QStringLiteral("tiny"))) << renames.join(u' ').toStdString();
    EXPECT_EQ(readFile(QDir(modelDir(folder)).filePath(QStringLiteral("m-encoder.onnx"))), "x");

    // Removes the hook, which refers to the local renames list, and lets the second attempt use
    // real renames.
    WhisperModelManager::setFolderRenameForTesting({});
    ModelDownloadService::instance().resetForTesting(preferences.get());
    ASSERT_TRUE(TestUtil::await(manager().downloadModel()))
        << manager().lastDownloadError().value_or(QString()).toStdString();
    EXPECT_EQ(readFile(QDir(modelDir(folder)).filePath(QStringLiteral("new-encoder.onnx"))), "new");
    // The old folder is replaced and not merged; an old encoder left beside the new one could be
    // picked up when the paths are resolved.
    EXPECT_FALSE(QFileInfo::exists(QDir(modelDir(folder)).filePath(QStringLiteral("m-encoder.onnx"))));
    // Neither the set-aside old model nor the incoming copy may remain after a success.
    for (const char *suffix : {".previous", ".incoming"})
        EXPECT_FALSE(QFileInfo::exists(modelDir(folder) + QString::fromLatin1(suffix))) << suffix;
}
