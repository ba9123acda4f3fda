/*
 * Checks when audio setup counts as complete, then takes voice packs through download, unpacking,
 * replacement and deletion. packArchive builds a pack in memory, VoicePacks::serve puts it on the
 * fake HTTP server, and KokoroModelManager fetches it from there and moves it under its models
 * root. The manager is a single shared instance, so a pack has to be served before the download
 * that asks for it, and the tests judge the outcome by the ready checks, the last error and the
 * folders left on disk.
 */
#include "support/SpeechHome.h"
#include "support/SpeechRuntime.h"

#include "support/FakeHttpServer.h"
#include "support/TestUtil.h"

#include "models/AppSettings.h"
#include "services/downloads/ModelDownloadService.h"
#include "services/downloads/SpeechDownloads.h"
#include "services/speech/AudioSetupService.h"
#include "services/speech/KokoroModelManager.h"
#include "services/speech/TtsLanguageCatalog.h"
#include "services/storage/AppPaths.h"
#include "services/storage/Preferences.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <archive.h>
#include <archive_entry.h>

#include <gtest/gtest.h>

#include <memory>

namespace
{

// The completed flag defaults to true, so the table of configured cases differs only in providers
// and facts; the needsSetupWith checks pass the flag explicitly.
AppSettings settingsWith(const char *stt, const char *tts, bool completed = true)
{
    AppSettings s;
    s.voiceSttProvider = QString::fromLatin1(stt);
    s.voiceTtsProvider = QString::fromLatin1(tts);
    s.hasCompletedAudioSetup = completed;
    return s;
}

// A tar.bz2 of a voice pack: sparse-sized files through libarchive (zeros
// compress to almost nothing).
QByteArray packArchive(const QString &top, const QList<QPair<QString, qint64>> &files, bool espeak = true)
{
    // The archive is written to a temporary file and read back before this folder is removed at
    // the end of the function.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("p.tar.bz2"));
    archive *out = archive_write_new();
    archive_write_add_filter_bzip2(out);
    archive_write_set_format_pax_restricted(out);
    archive_write_open_filename(out, QFile::encodeName(file).constData());
    auto entries = files;
    // With espeak false the pack lacks its espeak-ng-data folder, which is how the incomplete pack
    // further down is made.
    if (espeak) entries.append({QStringLiteral("espeak-ng-data/phontab"), 10});
    const QByteArray block(1 << 20, '\0');
    for (const auto &[name, size] : entries) {
        archive_entry *entry = archive_entry_new();
        archive_entry_set_pathname(entry, QFile::encodeName(top + u'/' + name).constData());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        // A tar header carries the size of its entry, so the size must be set before the header is
        // written and must match the bytes that follow.
        archive_entry_set_size(entry, size);
        archive_write_header(out, entry);
        // Each pass writes at most 1 MiB. The 52428800-byte model takes 50 full passes; the
        // 10-byte phontab takes one pass of 10 bytes, after which left is negative and the loop
        // ends.
        for (qint64 left = size; left > 0; left -= block.size())
            archive_write_data(out, block.constData(), size_t(std::min<qint64>(left, block.size())));
        archive_entry_free(entry);
    }
    // Closing flushes the bzip2 stream and writes the end of the archive, so the file may be read
    // only after this.
    archive_write_close(out);
    archive_write_free(out);
    QFile in(file);
    in.open(QIODevice::ReadOnly);
    return in.readAll();
}

// Fixture for the download tests: on top of the speech home it can serve a pack under its asset id
// and list the files a pack is made of.
class VoicePacks : public SpeechHomeTest
{
protected:
    void SetUp() override
    {
        SpeechHomeTest::SetUp();
        // A fatal assertion inside the base SetUp returns only from that function, so the failure
        // has to be checked here before going on.
        if (HasFatalFailure()) return;
        serveReleases();
        if (HasFatalFailure()) return;
    }
    void serve(const QString &assetId, const QByteArray &bytes)
    {
        // The handler holds its own QByteArray, because it answers requests after the caller's
        // argument is gone.
        server.route("GET", QStringLiteral("/tts-models/") + assetId + QStringLiteral(".tar.bz2"),
                     [bytes](const FakeHttpServer::Request &) {
                         FakeHttpServer::Response response;
                         response.body = bytes;
                         return response;
                     });
    }
    static QList<QPair<QString, qint64>> kokoroFiles(bool multilingual)
    {
        QList<QPair<QString, qint64>> files{{QStringLiteral("model.onnx"), 52428800},
                                            {QStringLiteral("voices.bin"), 524288},
                                            {QStringLiteral("tokens.txt"), 1}};
        if (multilingual)
            files << qMakePair(QStringLiteral("lexicon-us-en.txt"), qint64(1))
                  << qMakePair(QStringLiteral("lexicon-zh.txt"), qint64(1));
        return files;
    }
};

} // namespace

TEST(AudioSetup, IsConfigured)
{
    // The flags are positional. linuxWhisper differs from linuxNothing only in the third and
    // linuxBoth adds the fourth, so reordering the fields of AudioSetupFacts would change what the
    // cases test without a compile error.
    const AudioSetupFacts linuxNothing{false, false, false, false};
    const AudioSetupFacts linuxWhisper{false, false, true, false};
    const AudioSetupFacts linuxBoth{false, false, true, true};
    const AudioSetupFacts macSystem{true, false, false, false};
    // Each chosen provider has to be usable by itself. A stored "system" recogniser counts only
    // where the first flag is set; without it, the case expects the Whisper model to be required.
    const struct {
        const char *name;
        AppSettings settings;
        AudioSetupFacts facts;
        bool configured;
    } cases[] = {
        {"linux, no model", settingsWith("whisper", "native"), linuxNothing, false},
        {"linux, whisper ready, system voices", settingsWith("whisper", "native"), linuxWhisper, true},
        {"linux, stored system still needs whisper", settingsWith("system", "native"), linuxNothing, false},
        {"linux, kokoro voice missing", settingsWith("whisper", "kokoro"), linuxWhisper, false},
        {"linux, both ready", settingsWith("whisper", "kokoro"), linuxBoth, true},
        {"system recogniser, system listening", settingsWith("system", "native"), macSystem, true},
        {"system recogniser, whisper chosen without model", settingsWith("whisper", "native"), macSystem, false},
        {"grok without a key", settingsWith("whisper", "grok"), linuxWhisper, false},
        {"elevenlabs without a key", settingsWith("whisper", "elevenlabs"), linuxWhisper, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AudioSetupService::isConfiguredWith(c.settings, c.facts), c.configured) << c.name;
    // Both calls use a working configuration, so only the completed flag differs: usable audio
    // still asks for setup until the user has been through it.
    EXPECT_TRUE(AudioSetupService::needsSetupWith(settingsWith("whisper", "native", false), linuxWhisper));
    EXPECT_FALSE(AudioSetupService::needsSetupWith(settingsWith("whisper", "native", true), linuxWhisper));
}

// The multilingual pack is installed; the legacy pack's archive unpacks into
// a folder whose name contains "kokoro". Only the legacy pack's own files may
// move into its folder: the installed pack stays where it is.
TEST_F(VoicePacks, AnArchiveMovesOnlyItsOwnPackIntoPlace)
{
    // This pack goes in first, so that the second download unpacks while another Kokoro folder is
    // already present.
    serve(QStringLiteral("kokoro-multi-lang-v1_0"),
          packArchive(QStringLiteral("kokoro-multi-lang-v1_0"), kokoroFiles(true)));
    KokoroModelManager &manager = KokoroModelManager::instance();
    ASSERT_TRUE(TestUtil::await(manager.downloadAsset(QStringLiteral("kokoro-multi-lang-v1_0"))))
        << manager.lastError().value_or(QString()).toStdString();
    EXPECT_TRUE(manager.isLanguageReady(QStringLiteral("es")));

    // The top folder in the archive is not the asset id, so the pack must be found by looking into
    // the unpacked files and then given its own folder name.
    serve(QStringLiteral("kokoro-en-v0_19"),
          packArchive(QStringLiteral("kokoro-en-v0_19-release"), kokoroFiles(false)));
    ASSERT_TRUE(TestUtil::await(manager.downloadAsset(QStringLiteral("kokoro-en-v0_19"))))
        << manager.lastError().value_or(QString()).toStdString();
    EXPECT_TRUE(manager.isAssetReady(QStringLiteral("kokoro-en-v0_19")));
    EXPECT_TRUE(manager.isAssetReady(QStringLiteral("kokoro-multi-lang-v1_0")));
    EXPECT_TRUE(manager.isLanguageReady(QStringLiteral("zh")));
    // Hidden folders are listed too, so a leftover staging folder whose name starts with a dot
    // would break the comparison. QDir sorts by name by default, which fixes the expected order.
    const QStringList left =
        QDir(KokoroModelManager::modelsRoot()).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    EXPECT_EQ(left, (QStringList{QStringLiteral("kokoro-en-v0_19"), QStringLiteral("kokoro-multi-lang-v1_0")}));

    // Deleting French takes the multilingual pack; English still has its legacy one.
    manager.deleteLanguage(QStringLiteral("fr"));
    EXPECT_TRUE(manager.isLanguageReady(QStringLiteral("en")));
    EXPECT_FALSE(manager.isLanguageReady(QStringLiteral("es")));
    // The model path must follow the pack that remains, not the deleted one.
    EXPECT_EQ(manager.getModelPath(), manager.getAssetPath(QStringLiteral("kokoro-en-v0_19")));
}

TEST_F(VoicePacks, AnIncompletePackFailsAndUnknownIdsSaySo)
{
    KokoroModelManager &manager = KokoroModelManager::instance();
    // The model, voices and tokens are all there; only the espeak data is absent, and that alone
    // must fail the download.
    serve(QStringLiteral("kokoro-en-v0_19"), packArchive(QStringLiteral("kokoro-en-v0_19"), kokoroFiles(false), false));
    EXPECT_FALSE(TestUtil::await(manager.downloadAsset(QStringLiteral("kokoro-en-v0_19"))));
    EXPECT_TRUE(manager.lastError().has_value());
    EXPECT_FALSE(manager.isAssetReady(QStringLiteral("kokoro-en-v0_19")));
    EXPECT_FALSE(TestUtil::await(manager.downloadAsset(QStringLiteral("nope"))));
    EXPECT_EQ(manager.lastError(), QStringLiteral("Unknown TTS asset: nope"));
    EXPECT_FALSE(TestUtil::await(manager.downloadLanguage(QStringLiteral("it"))));
    EXPECT_EQ(manager.lastError(), QStringLiteral("Unknown TTS language: it"));
}

// A pack that replaces a broken one: when the new pack cannot be moved into
// place, the old folder is still there, whole; once it can, the new one
// takes its place and nothing is left beside it.
TEST_F(VoicePacks, AFailedReplaceKeepsTheInstalledFolder)
{
    KokoroModelManager &manager = KokoroModelManager::instance();
    const QString installed = manager.getAssetPath(QStringLiteral("kokoro-en-v0_19"));
    ASSERT_TRUE(QDir().mkpath(installed));
    {
        // The inner scope closes the file, so its bytes are on disk before the manager looks at
        // the folder.
        QFile kept(installed + QStringLiteral("/voices.bin"));
        ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
        // These ten bytes identify the old pack, by content after the failed replace and by size
        // after the successful one.
        kept.write("old voices");
    }
    ASSERT_FALSE(manager.isAssetReady(QStringLiteral("kokoro-en-v0_19"))); // incomplete: it is fetched again
    serve(QStringLiteral("kokoro-en-v0_19"), packArchive(QStringLiteral("kokoro-en-v0_19"), kokoroFiles(false)));
    QStringList renames;
    // Only moves out of a staging folder are refused. Other renames really happen, so the manager
    // can set the old folder aside and bring it back.
    KokoroModelManager::setRenameForTesting([&](const QString &from, const QString &to) {
        renames << QFileInfo(from).fileName() + QStringLiteral(" -> ") + QFileInfo(to).fileName();
        // The new pack cannot be moved in (another disk, say); the rest works.
        if (from.contains(QStringLiteral(".staging-"))) return false;
        return QDir().rename(from, to);
    });
    EXPECT_FALSE(TestUtil::await(manager.downloadAsset(QStringLiteral("kokoro-en-v0_19"))));
    // The hook refers to the local renames list and must be removed before that list goes away;
    // removing it here also lets the second download succeed.
    KokoroModelManager::setRenameForTesting({});
    // Shows that the manager went through the hook, so the failure above came from the refused
    // move.
    ASSERT_FALSE(renames.isEmpty());
    QFile kept(installed + QStringLiteral("/voices.bin"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly)) << "the installed pack was lost";
    EXPECT_EQ(kept.readAll(), QByteArray("old voices"));
    kept.close();
    // One folder in the listing means that neither a staging folder nor a set-aside copy remains.
    EXPECT_EQ(QDir(KokoroModelManager::modelsRoot()).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("kokoro-en-v0_19")});

    EXPECT_TRUE(TestUtil::await(manager.downloadAsset(QStringLiteral("kokoro-en-v0_19"))))
        << manager.lastError().value_or(QString()).toStdString();
    EXPECT_TRUE(manager.isAssetReady(QStringLiteral("kokoro-en-v0_19")));
    // A voices.bin of 10 bytes would be the old one; the ready check above already covers a
    // missing file.
    EXPECT_FALSE(QFile::exists(installed + QStringLiteral("/voices.bin")) &&
                 QFile(installed + QStringLiteral("/voices.bin")).size() == 10);
    EXPECT_EQ(QDir(KokoroModelManager::modelsRoot()).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{QStringLiteral("kokoro-en-v0_19")});
}
