// The curators' voice-pack import against a server on 127.0.0.1 and the
// shared catalogue on the embedded store with its rules on.
#include "community/CommunityTestSupport.h"
#include "screens/voicesettings/AdminVoiceImportModel.h"
#include "services/community/CommunityAdmin.h"
#include "services/speech/VoiceCatalog.h"
#include "services/speech/VoicePackImportService.h"
#include "support/FakeHttpServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <archive.h>
#include <archive_entry.h>

namespace
{

// Builds small voice packs in memory, serves them from a local HTTP server and runs them through
// VoicePackImportService, directly and behind AdminVoiceImportModel. packArchive() makes the
// bytes, VoiceImportRig puts them on routes and installs its importer and the admin's backend in
// the model's static hooks. An import leaves an unpacked and inspected pack in a staging folder,
// from which a catalogue entry is built and published. Further tests cover link and name parsing,
// which need neither server nor store, and who may write to the catalogue.
struct PackFile {
    QByteArray path;
    QByteArray data;
};

enum class PackKind { tarBz2, tarGz, zip };

// Writes a real archive with libarchive into a temporary folder and returns its bytes, or an empty
// array if the file cannot be opened for reading. The folder vanishes on return, so the content
// has to be read before that.
QByteArray packArchive(const QList<PackFile> &files, PackKind kind = PackKind::tarBz2)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("p.archive"));
    archive *out = archive_write_new();
    // Zip brings its own compression, while a tar needs a format plus a separate gzip or bzip2
    // filter. Both must be chosen before the archive is opened for writing.
    if (kind == PackKind::zip) {
        archive_write_set_format_zip(out);
    } else {
        if (kind == PackKind::tarGz)
            archive_write_add_filter_gzip(out);
        else
            archive_write_add_filter_bzip2(out);
        archive_write_set_format_pax_restricted(out);
    }
    archive_write_open_filename(out, QFile::encodeName(file).constData());
    for (const PackFile &f : files) {
        archive_entry *entry = archive_entry_new();
        archive_entry_set_pathname(entry, f.path.constData());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        // The size goes into the entry's header, so it has to be set before the header is written,
        // and the data that follows must match it.
        archive_entry_set_size(entry, f.data.size());
        archive_write_header(out, entry);
        archive_write_data(out, f.data.constData(), size_t(f.data.size()));
        archive_entry_free(entry);
    }
    // Closing writes out what is still buffered and ends the archive; read any earlier, the file
    // would be cut short.
    archive_write_close(out);
    archive_write_free(out);
    QFile in(file);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

TEST(VoicePackLinks, LinksAreTrimmedAndFilePagesBecomeRawFiles)
{
    // An empty second text means the link is refused. Only the blob part of a GitHub page address
    // changes, to raw, because the page itself would deliver HTML instead of the archive.
    const struct {
        const char *link;
        const char *fetched;
    } cases[] = {
        {"  https://h.example/a.tar.bz2 \n", "https://h.example/a.tar.bz2"},
        {"https://github.com/o/r/blob/main/packs/v.tar.bz2", "https://github.com/o/r/raw/main/packs/v.tar.bz2"},
        {"ftp://h/a.tar.bz2", ""},
        {"   ", ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(VoicePackImportService::normalizedLink(QString::fromUtf8(c.link)), QString::fromUtf8(c.fetched))
            << c.link;
    }
    // The unit changes exactly at 1024 * 1024 bytes. One byte less is still shown in KB and rounds
    // up to 1024, and 512 bytes, half a KB, round up to 1.
    const struct {
        qint64 bytes;
        const char *text;
    } sizes[] = {{1'048'575, "1024 KB"}, {1'048'576, "1.0 MB"}, {512, "1 KB"}};
    for (const auto &s : sizes) {
        EXPECT_EQ(AdminVoiceImportModel::formatBytes(s.bytes), QString::fromLatin1(s.text));
    }
}

// Gives each test its own server, an importer that works below the rig's temporary folder, and a
// model wired to both through static hooks. The admin's backend is the default; a test may install
// another one before it creates its model.
class VoiceImportRig : public CommunityBoardRig
{
protected:
    void SetUp() override
    {
        CommunityBoardRig::SetUp();
        // A failed assertion here ends SetUp and keeps the test body from running, so no test
        // works with links to a server that is not listening.
        ASSERT_TRUE(server.listen());
        importer.setRootForTests(dir.filePath(QStringLiteral("support")));
        AdminVoiceImportModel::setImporterForTests(&importer);
        AdminVoiceImportModel::setBackendForTests(admin.get());
        server.route("GET", QStringLiteral("/empty.tar.bz2"),
                     FakeHttpServer::Response::text(packArchive({{"pack/tokens.txt", "a 1\n"}})));
        server.route("GET", QStringLiteral("/vits-piper-de_DE-thorsten-low.tar.bz2"),
                     FakeHttpServer::Response::text(packArchive({
                         {"vits-piper-de_DE-thorsten-low/de_DE-thorsten-low.onnx", QByteArray(3000, 'm')},
                         {"vits-piper-de_DE-thorsten-low/tokens.txt", "a 1\n"},
                     })));
        const QList<PackFile> amy{
            {"vits-piper-en_US-amy-low/en_US-amy-low.onnx", QByteArray(2000, 'm')},
            {"vits-piper-en_US-amy-low/tokens.txt", "a 1\n"},
            {"vits-piper-en_US-amy-low/espeak-ng-data/phontab", "p"},
        };
        server.route("GET", QStringLiteral("/vits-piper-en_US-amy-low.tar.gz"),
                     FakeHttpServer::Response::text(packArchive(amy, PackKind::tarGz)));
        server.route("GET", QStringLiteral("/vits-piper-en_US-amy-low.zip"),
                     FakeHttpServer::Response::text(packArchive(amy, PackKind::zip)));
        // Named as a zip, but only text: the extractor goes by the content.
        server.route("GET", QStringLiteral("/named.zip"), FakeHttpServer::Response::text(QByteArray(300, 'x')));
        server.route("GET", QStringLiteral("/notokens.tar.bz2"),
                     FakeHttpServer::Response::text(packArchive({{"x/model.onnx", "m"}})));
    }
    void TearDown() override
    {
        // The hooks are static and outlive the fixture, so they are cleared before the importer
        // and the rig's backends go away. Otherwise the next test's model could reach a destroyed
        // object.
        AdminVoiceImportModel::setImporterForTests(nullptr);
        AdminVoiceImportModel::setBackendForTests(nullptr);
        CommunityBoardRig::TearDown();
    }
    QString link(const char *path) const { return server.url(QString::fromLatin1(path)).toString(); }

    FakeHttpServer server;
    VoicePackImportService importer;
};

TEST_F(VoiceImportRig, PacksAreDownloadedUnpackedAndInspected)
{
    // The error is compared as a beginning, so "Cannot " leaves the extractor's own wording open.
    // No route exists for /pack.rar: its refusal has to come from the ending of the link, not from
    // anything downloaded.
    const struct {
        QString link;
        const char *error;
    } refused[] = {
        {link("/empty.tar.bz2"), "No .onnx model found in archive"},
        {link("/notokens.tar.bz2"), "tokens.txt missing — not a sherpa-onnx TTS pack"},
        {QStringLiteral("not a link"), "Paste a valid http(s) download URL"},
        {link("/pack.rar"), "Only .tar.bz2, .tar.gz and .zip voice packs can be imported"},
        {link("/named.zip"), "Cannot "},
    };
    for (const auto &r : refused) {
        EXPECT_TRUE(TestUtil::await(TestUtil::catchFailure(importer.importFromUrl(r.link, {})))
                        .startsWith(QString::fromUtf8(r.error)))
            << r.link.toStdString();
        // A refused import must not leave a pack behind that could then be published.
        EXPECT_FALSE(importer.inspected());
    }
    EXPECT_NE(TestUtil::await(TestUtil::catchFailure(importer.importFromUrl(link("/missing.tar.bz2"), {}))),
              QStringLiteral("<no failure>"));

    QList<double> fractions;
    const VoicePackInspectResult pack = TestUtil::await(
        importer.importFromUrl(link("/vits-piper-de_DE-thorsten-low.tar.bz2"), [&](double f) { fractions << f; }));
    EXPECT_EQ(pack.engine, QStringLiteral("vits"));
    EXPECT_EQ(pack.suggestedId, QStringLiteral("vits-piper-de_de-thorsten-low"));
    EXPECT_EQ(pack.detectedLanguage, QStringLiteral("de"));
    EXPECT_EQ(pack.locale, QStringLiteral("de_DE"));
    // The model's 3000 bytes and the 4 bytes of tokens.txt, so this is the unpacked size and not
    // that of the download.
    EXPECT_EQ(pack.totalSizeBytes, 3004);
    ASSERT_FALSE(fractions.isEmpty());
    EXPECT_DOUBLE_EQ(fractions.last(), 1.0);
    EXPECT_TRUE(QDir(importer.stagingDir()).exists());

    // The language is given, the name is blank and so falls back, and the locale comes from the
    // inspected pack. The entry also keeps the link the pack was downloaded from.
    const VoiceCatalogEntry entry = importer.buildCatalogEntry(QStringLiteral("de"), std::nullopt, QStringLiteral(" "));
    EXPECT_EQ(entry.name, pack.suggestedDisplayName) << "a blank name takes the pack's own";
    EXPECT_EQ(entry.downloadUrl, link("/vits-piper-de_DE-thorsten-low.tar.bz2"));
    EXPECT_EQ(entry.locale, QStringLiteral("de_DE"));

    TestUtil::await(importer.discardStaging());
    EXPECT_FALSE(QDir(importer.stagingDir()).exists());
    // Discarding forgets the pack as well as deleting its folder, so a preview afterwards is
    // refused with a plain message.
    EXPECT_EQ(TestUtil::await(TestUtil::catchFailure(importer.preview(QStringLiteral("hi")))),
              QStringLiteral("Import a pack first"));
}

TEST_F(VoiceImportRig, GzipAndZipPacksUnpackByContent)
{
    for (const char *path : {"/vits-piper-en_US-amy-low.tar.gz", "/vits-piper-en_US-amy-low.zip"}) {
        const QString error = TestUtil::await(TestUtil::catchFailure(importer.importFromUrl(link(path), {})));
        // Has to stop the test on an error, because the next line dereferences the inspected pack,
        // which is not there after a failed import.
        ASSERT_EQ(error, QStringLiteral("<no failure>")) << path;
        const VoicePackInspectResult &pack = *importer.inspected();
        EXPECT_EQ(pack.suggestedDisplayName, QStringLiteral("Amy")) << path;
        EXPECT_EQ(pack.detectedLanguage, QStringLiteral("en"));
        EXPECT_EQ(pack.locale, QStringLiteral("en_US"));
        EXPECT_EQ(pack.engine, QStringLiteral("vits"));
        EXPECT_TRUE(pack.modelPath.endsWith(QLatin1String("en_US-amy-low.onnx")));
        // The folder is recognised from the espeak-ng-data entry, which only this pack contains.
        ASSERT_TRUE(pack.dataDir);
        EXPECT_TRUE(QFileInfo(*pack.dataDir).isDir()) << "the pack's own phoneme data";
    }
}

TEST(VoicePackNames, NamesGiveIdTitleLanguageAndLocale)
{
    // The id is the name in lower case, with other characters turned into hyphens: in "Stimme
    // Ärger!" the blank and the Ä together give one hyphen, and none is left at the end. The title
    // drops the engine prefix, the locale, "low" and "fp16", but keeps "Medium". A language
    // without a region, as in "fr", gives no locale, and a name without a language counts as
    // English.
    const struct {
        const char *name;
        const char *id;
        const char *title;
        const char *language;
        const char *locale;
    } cases[] = {
        {"vits-piper-en_US-amy-low", "vits-piper-en_us-amy-low", "Amy", "en", "en_US"},
        {"vits-piper-de_DE-thorsten-medium-fp16", "vits-piper-de_de-thorsten-medium-fp16", "Thorsten Medium", "de",
         "de_DE"},
        {"kokoro-multi-lang-v1_0", "kokoro-multi-lang-v1_0", "Multi Lang V1 0", "en", ""},
        {"vits-coqui-fr-css10", "vits-coqui-fr-css10", "Fr Css10", "fr", ""},
        {"sherpa-onnx-pt-BR-faber", "sherpa-onnx-pt-br-faber", "Faber", "pt", "pt_BR"},
        {"Stimme Ärger!", "stimme-rger", "Stimme Ärger!", "en", ""},
        {"--x--", "x", "X", "en", ""},
    };
    for (const auto &c : cases) {
        const VoicePackNameMeta meta = VoicePackImportService::guessMetaFromName(QString::fromUtf8(c.name));
        EXPECT_EQ(meta.id, QString::fromUtf8(c.id)) << c.name;
        EXPECT_EQ(meta.displayName, QString::fromUtf8(c.title)) << c.name;
        EXPECT_EQ(meta.language, QString::fromUtf8(c.language)) << c.name;
        EXPECT_EQ(meta.locale.value_or(QString()), QString::fromUtf8(c.locale)) << c.name;
    }
    // Nothing in this name can be used in an id, so one starting with "voice-" is made up instead
    // of leaving it empty.
    const VoicePackNameMeta blank = VoicePackImportService::guessMetaFromName(QStringLiteral("ÄÖÜ"));
    EXPECT_TRUE(blank.id.startsWith(QStringLiteral("voice-"))) << blank.id.toStdString();
}

TEST_F(VoiceImportRig, OnlyCuratorsWriteTheCatalogue)
{
    VoiceCatalogEntry entry;
    entry.id = QStringLiteral("amy");
    entry.name = QStringLiteral("Amy");
    entry.engine = QStringLiteral("vits");
    entry.language = QStringLiteral("en");
    entry.downloadUrl = QStringLiteral("https://h.example/amy.tar.bz2");
    VoiceCatalogService asBob(bob.get());
    EXPECT_EQ(TestUtil::await(TestUtil::catchFailure(asBob.publish(entry))), QStringLiteral("Admin or moderator only"));
    TestUtil::await(VoiceCatalogService(admin.get()).publish(entry));
    EXPECT_EQ(TestUtil::await(TestUtil::catchFailure(asBob.remove(QStringLiteral("amy")))),
              QStringLiteral("Admin or moderator only"));
    // A moderator by profile flag curates too.
    TestUtil::await(CommunityAdminWrites(*admin).setModerator(bobId, true));
    entry.id = QStringLiteral("bea");
    entry.name = QStringLiteral("Bea");
    // Keeps the two publishing times apart, since the list is expected newest first and equal
    // times would leave the order open.
    QTest::qWait(5);
    TestUtil::await(asBob.publish(entry));
    const QList<VoiceCatalogEntry> all = TestUtil::await(asBob.fetchAll());
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all.first().name, QStringLiteral("Bea")) << "newest first";
    const auto stored = TestUtil::await(seed->getDocument(QStringLiteral("voice_catalog"), QStringLiteral("bea")));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->data["createdBy"], bobId.toStdString());
    EXPECT_EQ(stored->data["published"], true);
    TestUtil::await(asBob.remove(QStringLiteral("amy")));
    EXPECT_EQ(TestUtil::await(asBob.fetchAll()).size(), 1);

    // Every reader downloads from the entry's link: plain http is refused by
    // the client and, written past it, by the store.
    entry.id = QStringLiteral("cleartext");
    entry.downloadUrl = QStringLiteral("http://h.example/c.tar.bz2");
    EXPECT_EQ(TestUtil::await(TestUtil::catchFailure(VoiceCatalogService(admin.get()).publish(entry))),
              QStringLiteral("Speech downloads must use https"));
    // The admin may write to the catalogue, as the first publish showed, so it is not the role
    // that stands in the way here. Only the fact of a failure is checked, then that nothing was
    // stored.
    const QString storeAnswer = TestUtil::await(
        TestUtil::catchFailure(admin->setDocument(QStringLiteral("voice_catalog"), entry.id, entry.toJson(), false)));
    EXPECT_NE(storeAnswer, QStringLiteral("<no failure>"));
    EXPECT_FALSE(TestUtil::await(seed->getDocument(QStringLiteral("voice_catalog"), entry.id)));
}

TEST_F(VoiceImportRig, TheScreenModelDownloadsPublishesAndRefusesOthers)
{
    AdminVoiceImportModel::setBackendForTests(bob.get());
    AdminVoiceImportModel denied;
    TestUtil::await(denied.runCheckAccess());
    // Known and allowed are separate, so that a screen can tell a check still running from a
    // refusal.
    EXPECT_TRUE(denied.accessKnown());
    EXPECT_FALSE(denied.accessAllowed());

    AdminVoiceImportModel::setBackendForTests(admin.get());
    AdminVoiceImportModel model;
    TestUtil::await(model.runCheckAccess());
    ASSERT_TRUE(model.accessAllowed());
    // The status follows the progress: below 0.85 it counts as downloading, from 0.85 on as
    // extracting. The two calls sit on either side of that limit.
    model.reportProgress(0.84);
    EXPECT_EQ(model.status(), QStringLiteral("Downloading…"));
    model.reportProgress(0.85);
    EXPECT_EQ(model.status(), QStringLiteral("Extracting…"));

    // A failed download leaves its error and an empty status. The next one, which succeeds, must
    // clear that error again, so both run on the same model.
    TestUtil::await(model.runDownload(link("/empty.tar.bz2")));
    EXPECT_EQ(model.error(), QStringLiteral("No .onnx model found in archive"));
    EXPECT_TRUE(model.status().isEmpty());

    TestUtil::await(model.runDownload(link("/vits-piper-de_DE-thorsten-low.tar.bz2")));
    EXPECT_TRUE(model.error().isEmpty()) << model.error().toStdString();
    EXPECT_EQ(model.language(), QStringLiteral("de"));
    EXPECT_TRUE(model.status().startsWith(QStringLiteral("Ready · VITS · ")));
    EXPECT_DOUBLE_EQ(model.progress(), 1.0) << "the bar keeps the last progress";
    // "other" is a choice of the screen and not a language, so publishing has to replace it, here
    // with the "de" found in the pack.
    model.setLanguage(QStringLiteral("other"));
    model.setDisplayName(QStringLiteral("Thorsten"));
    TestUtil::await(model.runPublish());
    EXPECT_EQ(model.status(), QStringLiteral("Published"));
    ASSERT_EQ(model.catalog().size(), 1);
    const auto stored = TestUtil::await(
        seed->getDocument(QStringLiteral("voice_catalog"), QStringLiteral("vits-piper-de_de-thorsten-low")));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->data["language"], "de") << "\"Other\" publishes the pack's own language";
    EXPECT_EQ(stored->data["name"], "Thorsten");

    TestUtil::await(model.runDiscard());
    EXPECT_TRUE(model.pack().isEmpty());
    EXPECT_DOUBLE_EQ(model.progress(), 0.0);
    // Deleting works on the id in the catalogue and needs no imported pack, which is why it still
    // succeeds after the discard.
    TestUtil::await(model.runDelete(QStringLiteral("vits-piper-de_de-thorsten-low"), QStringLiteral("Thorsten")));
    EXPECT_TRUE(model.catalog().isEmpty());
}

} // namespace
