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
#include <QTest>

#include <archive.h>
#include <archive_entry.h>

namespace
{

struct PackFile {
    QByteArray path;
    QByteArray data;
};

QByteArray packArchive(const QList<PackFile> &files)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("p.tar.bz2"));
    archive *out = archive_write_new();
    archive_write_add_filter_bzip2(out);
    archive_write_set_format_pax_restricted(out);
    archive_write_open_filename(out, QFile::encodeName(file).constData());
    for (const PackFile &f : files) {
        archive_entry *entry = archive_entry_new();
        archive_entry_set_pathname(entry, f.path.constData());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        archive_entry_set_size(entry, f.data.size());
        archive_write_header(out, entry);
        archive_write_data(out, f.data.constData(), size_t(f.data.size()));
        archive_entry_free(entry);
    }
    archive_write_close(out);
    archive_write_free(out);
    QFile in(file);
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

TEST(VoicePackLinks, LinksAreTrimmedAndFilePagesBecomeRawFiles)
{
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
    const struct {
        qint64 bytes;
        const char *text;
    } sizes[] = {{1'048'575, "1024 KB"}, {1'048'576, "1.0 MB"}, {512, "1 KB"}};
    for (const auto &s : sizes) {
        EXPECT_EQ(AdminVoiceImportModel::formatBytes(s.bytes), QString::fromLatin1(s.text));
    }
}

class VoiceImportRig : public CommunityBoardRig
{
protected:
    void SetUp() override
    {
        CommunityBoardRig::SetUp();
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
        server.route("GET", QStringLiteral("/notokens.tar.bz2"),
                     FakeHttpServer::Response::text(packArchive({{"x/model.onnx", "m"}})));
    }
    void TearDown() override
    {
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
    const struct {
        QString link;
        const char *error;
    } refused[] = {
        {link("/empty.tar.bz2"), "No .onnx model found in archive"},
        {link("/notokens.tar.bz2"), "tokens.txt missing — not a sherpa-onnx TTS pack"},
        {QStringLiteral("not a link"), "Paste a valid http(s) download URL"},
        {link("/pack.zip"), "Only .tar.bz2 voice packs can be imported"},
    };
    for (const auto &r : refused) {
        EXPECT_EQ(TestUtil::await(TestUtil::catchFailure(importer.importFromUrl(r.link, {}))),
                  QString::fromUtf8(r.error))
            << r.link.toStdString();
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
    EXPECT_EQ(pack.totalSizeBytes, 3004);
    ASSERT_FALSE(fractions.isEmpty());
    EXPECT_DOUBLE_EQ(fractions.last(), 1.0);
    EXPECT_TRUE(QDir(importer.stagingDir()).exists());

    const VoiceCatalogEntry entry = importer.buildCatalogEntry(QStringLiteral("de"), std::nullopt, QStringLiteral(" "));
    EXPECT_EQ(entry.name, pack.suggestedDisplayName) << "a blank name takes the pack's own";
    EXPECT_EQ(entry.downloadUrl, link("/vits-piper-de_DE-thorsten-low.tar.bz2"));
    EXPECT_EQ(entry.locale, QStringLiteral("de_DE"));

    TestUtil::await(importer.discardStaging());
    EXPECT_FALSE(QDir(importer.stagingDir()).exists());
    EXPECT_EQ(TestUtil::await(TestUtil::catchFailure(importer.preview(QStringLiteral("hi")))),
              QStringLiteral("Import a pack first"));
}

TEST_F(VoiceImportRig, OnlyCuratorsWriteTheCatalogue)
{
    VoiceCatalogEntry entry;
    entry.id = QStringLiteral("amy");
    entry.name = QStringLiteral("Amy");
    entry.engine = QStringLiteral("vits");
    entry.language = QStringLiteral("en");
    VoiceCatalogService asBob(bob.get());
    EXPECT_EQ(TestUtil::await(TestUtil::catchFailure(asBob.publish(entry))), QStringLiteral("Admin or moderator only"));
    TestUtil::await(VoiceCatalogService(admin.get()).publish(entry));
    EXPECT_EQ(TestUtil::await(TestUtil::catchFailure(asBob.remove(QStringLiteral("amy")))),
              QStringLiteral("Admin or moderator only"));
    // A moderator by profile flag curates too.
    TestUtil::await(CommunityAdminWrites(*admin).setModerator(bobId, true));
    entry.id = QStringLiteral("bea");
    entry.name = QStringLiteral("Bea");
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
}

TEST_F(VoiceImportRig, TheScreenModelDownloadsPublishesAndRefusesOthers)
{
    AdminVoiceImportModel::setBackendForTests(bob.get());
    AdminVoiceImportModel denied;
    TestUtil::await(denied.runCheckAccess());
    EXPECT_TRUE(denied.accessKnown());
    EXPECT_FALSE(denied.accessAllowed());

    AdminVoiceImportModel::setBackendForTests(admin.get());
    AdminVoiceImportModel model;
    TestUtil::await(model.runCheckAccess());
    ASSERT_TRUE(model.accessAllowed());
    model.reportProgress(0.84);
    EXPECT_EQ(model.status(), QStringLiteral("Downloading…"));
    model.reportProgress(0.85);
    EXPECT_EQ(model.status(), QStringLiteral("Extracting…"));

    TestUtil::await(model.runDownload(link("/empty.tar.bz2")));
    EXPECT_EQ(model.error(), QStringLiteral("No .onnx model found in archive"));
    EXPECT_TRUE(model.status().isEmpty());

    TestUtil::await(model.runDownload(link("/vits-piper-de_DE-thorsten-low.tar.bz2")));
    EXPECT_TRUE(model.error().isEmpty()) << model.error().toStdString();
    EXPECT_EQ(model.language(), QStringLiteral("de"));
    EXPECT_TRUE(model.status().startsWith(QStringLiteral("Ready · VITS · ")));
    EXPECT_DOUBLE_EQ(model.progress(), 1.0) << "the bar keeps the last progress";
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
    TestUtil::await(model.runDelete(QStringLiteral("vits-piper-de_de-thorsten-low"), QStringLiteral("Thorsten")));
    EXPECT_TRUE(model.catalog().isEmpty());
}

} // namespace
