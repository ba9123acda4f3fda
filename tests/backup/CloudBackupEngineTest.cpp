// Encrypted cloud backups end to end on the embedded cloud store: make, list,
// restore, delete, and what every damaged or refused backup leaves in place.
#include "services/backup/CloudBackupEngine.h"
#include "models/ChatConversation.h"
#include "models/ChatMessage.h"
#include "services/backup/BackupCrypto.h"
#include "services/backup/BackupDocumentReader.h"
#include "services/cloud/CloudDocument.h"
#include "services/cloud/CloudRules.h"
#include "services/cloud/LocalCloudBackend.h"
#include "services/storage/AppPaths.h"
#include "services/storage/DatabaseService.h"
#include "services/storage/SqliteDatabase.h"
#include "support/TestUtil.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>

using json = nlohmann::ordered_json;

namespace
{

// The content follows from the name, so "Ada" gives "You are Ada" and two personas with different
// names also differ in content.
SystemPrompt backupPersona(const QString &id, const QString &name)
{
    SystemPrompt persona;
    persona.id = id;
    persona.name = name;
    persona.content = QStringLiteral("You are ") + name;
    return persona;
}

// message_ids, settings and conversation_ids are JSON text inside JSON, as the columns hold them,
// hence the escaped quotes. Tests count on two conversations, two messages and one folder. There
// is no format_version here; tests that need one add it.
const char *const kTables = R"({
  "conversations":[{"id":"c1","title":"Secret plans","created_at":1,"updated_at":2,"message_ids":"[\"m1\",\"m2\"]","settings":"{}"},
                   {"id":"c2","title":"Other","created_at":3,"updated_at":4,"message_ids":"[]","settings":"{}"}],
  "messages":[{"id":"m1","content":"hello there","role":"user","timestamp":5,"conversation_id":"c1"},
              {"id":"m2","content":"hi","role":"assistant","timestamp":6,"conversation_id":"c1"}],
  "folders":[{"id":"f1","name":"Work","created_at":1,"updated_at":2,"conversation_ids":"[\"c1\"]"}]})";

// Plays the device around the engine. The memory, personas and passphrase fields are the device's
// state, which the engine reaches through the callbacks from sources() and the tests change
// directly. Chats live in a real database and backups in a real embedded cloud store, both under
// the temporary directory.
class CloudBackupEngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Close, then move the root: a database still open from an earlier test would otherwise be
        // the one the import below fills.
        DatabaseService::closeForTesting();
        AppPaths::setRootForTesting(dir.path() + QStringLiteral("/app"));
        cloud = std::make_unique<LocalCloudBackend>(dir.path() + QStringLiteral("/cloud"));
        cloud->initializeApp();
        cloud->setEnforcesRules(true);
        // The tests build storage paths and collection names from this id, so signing in has to
        // come before any helper that stores a blob.
        uid = cloud->signInAnonymously();
        TestUtil::await(database.importAllData(json::parse(kTables)));
        memory = json::array({{{"id", 1}, {"content", "likes tea"}, {"category", "general"}}});
        personas = {backupPersona(QStringLiteral("p1"), QStringLiteral("Ada"))};
        // Made last, since it is given the cloud store and the database prepared above.
        engine = std::make_unique<CloudBackupEngine>(*cloud, database, sources());
    }
    void TearDown() override
    {
        // The temporary directory is a member and is removed only after this, when the database
        // inside it is already closed.
        DatabaseService::closeForTesting();
        AppPaths::setRootForTesting({});
    }

    // The callbacks capture the fixture and read its fields when called, so a test can change them
    // after the engine exists. Each call builds a new set, which lets a second engine share the
    // same device state.
    CloudBackupEngine::Sources sources()
    {
        CloudBackupEngine::Sources s;
        s.cloudReady = [this] { return ready; };
        // Copies: `co_return member;` would move out of the fixture.
        s.exportMemory = [this]() -> QCoro::Task<json> { co_return json(memory); };
        // Replaces the device's rows outright. The assignment copies, so the count returned
        // afterwards is still that of the incoming rows.
        s.importMemory = [this](json rows) -> QCoro::Task<int> {
            memory = rows;
            co_return int(rows.size());
        };
        s.loadPersonas = [this]() -> QCoro::Task<QList<SystemPrompt>> { co_return QList<SystemPrompt>(personas); };
        s.savePersonas = [this](QList<SystemPrompt> list) -> QCoro::Task<void> {
            personas = list;
            co_return;
        };
        s.loadPassphrase = [this]() -> QCoro::Task<std::optional<QString>> {
            co_return std::optional<QString>(passphrase);
        };
        s.savePassphrase = [this](QString value) -> QCoro::Task<void> {
            passphrase = value;
            co_return;
        };
        return s;
    }

    json tables() { return TestUtil::await(database.exportAllData()); }

    // The backup document the library would write for `stored`, with the
    // creation time the backup itself wrote in `text`.
    json expectedDocument(const QByteArray &text, const json &stored) const
    {
        // ordered_json keeps keys in the order they are inserted, so the assignments below fix the
        // key order the engine has to write. Moving one breaks the byte comparisons.
        json tree = json::object();
        tree["format_version"] = 3;
        tree["app_version"] = CloudBackupEngine::appVersion().toStdString();
        // The one value the test cannot know beforehand. It is taken from the backup itself, so
        // the comparison says nothing about whether the time is right.
        tree["created_at"] = json::parse(text.toStdString()).at("created_at");
        tree["device"] = CloudBackupEngine::kDeviceName;
        tree["conversations"] = stored["conversations"];
        tree["messages"] = stored["messages"];
        tree["folders"] = stored["folders"];
        tree["memory_items"] = memory;
        // Takes only the first persona, which fits the tests that call this because they keep the
        // single one from SetUp. first() needs a list that is not empty.
        tree["system_prompts"] = json::array({personas.first().toJson()});
        return tree;
    }
    QStringList personaIds() const
    {
        QStringList ids;
        for (const SystemPrompt &p : personas) {
            ids << p.id;
        }
        return ids;
    }
    // Gives the failure's text, or "<no failure>" when the restore succeeds, so a test can compare
    // either outcome as a string. No progress callback is passed, and the engine must cope with
    // that.
    QString restoreFailure(const QString &id, const QString &pass)
    {
        return TestUtil::await(TestUtil::catchFailure(engine->restoreBackup(id, {}, pass)));
    }
    // Puts a blob and its metadata document in place as a back-up would.
    void storeBlob(const QString &id, const QByteArray &blob, bool legacy = false, std::optional<qint64> size = {})
    {
        // The suffix has to match the isEncrypted flag written below: .json.gz for a plain legacy
        // backup and .enc.gz for a sealed one.
        const QString path = QStringLiteral("backups/") + uid + QLatin1Char('/') + id +
                             (legacy ? QStringLiteral(".json.gz") : QStringLiteral(".enc.gz"));
        TestUtil::await(cloud->uploadBytes(path, blob, QStringLiteral("application/octet-stream"), {}));
        // The id must be a number because it also serves as the creation time: "1001" gives 1001,
        // while a word would give 0. The size is the blob's own unless a test passes another,
        // which is how a record that disagrees with its blob is made.
        TestUtil::await(cloud->setDocument(QStringLiteral("users/") + uid + QStringLiteral("/backups"), id,
                                           {{"createdAt", CloudTimestamp::make(id.toLongLong())},
                                            {"sizeBytes", size.value_or(blob.size())},
                                            {"isEncrypted", !legacy}},
                                           false));
    }
    // Compresses first and encrypts second. Reading a backup undoes this in reverse, decrypting
    // and then inflating.
    static QByteArray sealDocument(const json &document, const QString &pass)
    {
        return BackupCrypto::encrypt(BackupCrypto::gzip(QByteArray::fromStdString(document.dump())), pass);
    }

    // Members are destroyed in reverse order, so the engine goes before the cloud store and
    // database it was given, and the directory goes last.
    QTemporaryDir dir;
    DatabaseService database;
    std::unique_ptr<LocalCloudBackend> cloud;
    std::unique_ptr<CloudBackupEngine> engine;
    QString uid;
    bool ready = true;
    json memory;
    QList<SystemPrompt> personas;
    // Empty means that no passphrase is remembered, which differs from remembering an empty one.
    std::optional<QString> passphrase;
};

TEST_F(CloudBackupEngineTest, ABackupRestoresEverythingItHolds)
{
    // Read from the database after SetUp's import rather than taken from kTables, so it holds the
    // rows in the form the export gives them.
    const json before = tables();
    // The version the host gives the app; the backup records it and this platform.
    QCoreApplication::setApplicationVersion(QStringLiteral("0.1.0"));
    QList<double> progress;
    const BackupMetadata made =
        TestUtil::await(engine->createBackup([&](double v) { progress.append(v); }, QStringLiteral("correct horse")));
    EXPECT_EQ(made.conversationCount, 2);
    EXPECT_EQ(made.messageCount, 2);
    EXPECT_EQ(made.folderCount, 1);
    EXPECT_EQ(made.memoryItemCount, 1);
    EXPECT_TRUE(made.isEncrypted);
    EXPECT_EQ(made.deviceName, u"Linux");
    EXPECT_EQ(passphrase, u"correct horse");
    // A lower bound only: the engine may report more steps between the fixed points, as long as
    // they start at 0.05, end at 1.0 and never go back.
    ASSERT_GE(progress.size(), 7);
    EXPECT_EQ(progress.first(), 0.05);
    EXPECT_EQ(progress.last(), 1.0);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_TRUE(progress.contains(0.9));

    // Nothing readable is stored.
    const QByteArray blob = TestUtil::await(
        cloud->downloadBytes(QStringLiteral("backups/") + uid + QLatin1Char('/') + made.id + ".enc.gz", 1 << 20));
    // The recorded size has to be exact, since a restore refuses a blob that is larger than its
    // record.
    EXPECT_EQ(blob.size(), made.sizeBytes);
    // The first byte is the encryption version. A restore refuses a blob that has 2 here.
    EXPECT_EQ(blob.at(0), '\x01');
    EXPECT_FALSE(blob.contains("Secret plans"));

    const QList<BackupMetadata> listed = TestUtil::await(engine->listBackups());
    ASSERT_EQ(listed.size(), 1);
    EXPECT_EQ(listed.first().id, made.id);
    EXPECT_EQ(listed.first().sizeBytes, made.sizeBytes);
    EXPECT_EQ(listed.first().appVersion, u"0.1.0");
    EXPECT_EQ(listed.first().deviceName, u"Linux");

    // The device moves on; the restore brings the backup back.
    TestUtil::await(database.clearAllData());
    memory = json::array({{{"id", 9}, {"content", "new"}}});
    // Set up so that both merge rules show: the device has p2 before p1 and an edited p1, while
    // the backup holds only the original p1.
    personas = {backupPersona(QStringLiteral("p2"), QStringLiteral("Bo")),
                backupPersona(QStringLiteral("p1"), QStringLiteral("Ada (edited)"))};
    // Forgotten on purpose, so that finding it again below shows that the restore remembers it
    // too, not just the backup.
    passphrase.reset();
    TestUtil::await(engine->restoreBackup(made.id, {}, QStringLiteral("correct horse")));
    EXPECT_EQ(tables(), before);
    ASSERT_EQ(memory.size(), 1);
    EXPECT_EQ(memory[0]["content"], "likes tea");
    EXPECT_EQ(personaIds(), (QStringList{"p1", "p2"})) << "the backup's order, device-only ones after";
    EXPECT_EQ(personas.first().name, u"Ada (edited)") << "the device's version wins an id clash";
    EXPECT_EQ(passphrase, u"correct horse");

    TestUtil::await(engine->deleteBackup(made.id));
    EXPECT_TRUE(TestUtil::await(engine->listBackups()).isEmpty());
}

TEST_F(CloudBackupEngineTest, TheDocumentIsWrittenAsTheWholeTreeWouldDumpIt)
{
    // Values of every stored kind, text that needs escaping, and an empty table.
    TestUtil::await(database.importAllData(json::parse(R"({
      "conversations":[{"id":"c3","title":"Naïve \"quoted\"\n日本 \u0001","created_at":7,"updated_at":8.5,
                        "message_ids":"[]","settings":"{}","folder_id":null}],
      "messages":[{"id":"m3","content":"tab\there","role":"user","timestamp":-9,"conversation_id":"c3"}],
      "folders":[]})")));
    // The expected rows are read back from the store, so any change the import makes to a value is
    // on both sides and only the writing of the document is tested.
    const json stored = tables();
    const BackupMetadata made = TestUtil::await(engine->createBackup({}, QStringLiteral("pass")));
    EXPECT_EQ(made.conversationCount, 1);
    EXPECT_EQ(made.messageCount, 1);
    EXPECT_EQ(made.folderCount, 0);
    const QByteArray blob = TestUtil::await(
        cloud->downloadBytes(QStringLiteral("backups/") + uid + QLatin1Char('/') + made.id + ".enc.gz", 1 << 20));
    // Opened with the crypto functions directly and not through a restore, so the test sees the
    // exact text the engine wrote.
    const QByteArray text = BackupCrypto::gunzip(BackupCrypto::decrypt(blob, QStringLiteral("pass")));

    const json tree = expectedDocument(text, stored);
    // Compares text, not parsed trees, so escapes, key order and the form of numbers such as 8.5
    // and -9 all have to match, as do the null folder and the empty folders list.
    EXPECT_EQ(text.toStdString(), tree.dump());
}

TEST_F(CloudBackupEngineTest, ALargeDocumentIsStillTheTreesDumpByteForByte)
{
    // Several megabytes: the text crosses many of the pieces that go to the
    // compressor, and the writer has to wait for it.
    json messages = json::array();
    // The filler runs from 600 to 899 characters, 749.5 on average, so 9000 rows hold 6745500
    // bytes of it. That alone passes the 6 MiB (6291456 bytes) required below. The changing
    // lengths shift where pieces end, so cuts can fall at different places, even inside a
    // multi-byte character.
    for (int i = 0; i < 9000; ++i) {
        std::string content = "reply " + std::to_string(i) + " caf\xC3\xA9 \xF0\x9F\x98\x80 \"q\"\n";
        content += std::string(std::size_t(600 + i % 300), char('a' + i % 26));
        json row = {{"id", "big" + std::to_string(i)},
                    {"content", content},
                    {"role", i % 2 ? "assistant" : "user"},
                    {"timestamp", 1700000000000LL + i},
                    {"conversation_id", "c1"}};
        // Every seventh row has an explicit null and the others lack the key, so the import meets
        // both forms.
        if (i % 7 == 0) row["model"] = nullptr;
        messages.push_back(std::move(row));
    }
    // The rows are moved into the import, so messages must not be used after this.
    TestUtil::await(database.importAllData(json{{"conversations", json::parse(kTables)["conversations"]},
                                                {"messages", std::move(messages)},
                                                {"folders", json::array()}}));
    const json stored = tables();
    const BackupMetadata made = TestUtil::await(engine->createBackup({}, QStringLiteral("pass")));
    EXPECT_EQ(made.messageCount, 9000);
    const QByteArray blob = TestUtil::await(cloud->downloadBytes(
        QStringLiteral("backups/") + uid + QLatin1Char('/') + made.id + ".enc.gz", qint64(64) << 20));
    const QByteArray text = BackupCrypto::gunzip(BackupCrypto::decrypt(blob, QStringLiteral("pass")));
    // Makes sure the document really is large; a short one would not exercise the handover between
    // writer and compressor.
    EXPECT_GT(text.size(), 6 << 20);

    const json tree = expectedDocument(text, stored);
    // Compared as a plain truth value, so a mismatch does not print two texts of several
    // megabytes.
    EXPECT_TRUE(text.toStdString() == tree.dump()) << "the document differs from the tree's dump";
}

TEST_F(CloudBackupEngineTest, StoredTextThatIsNotUtf8FailsTheBackupAndStoresNothing)
{
    // Megabytes of good rows first, so the compressor is at work when the
    // bad one comes.
    json messages = json::array();
    // Starting at 1000 keeps the ids at four digits, m1000 to m4999, so the last row made is also
    // last when ids are sorted as text. The content comes to 3600000 bytes.
    for (int i = 0; i < 4000; ++i) {
        messages.push_back({{"id", "m" + std::to_string(1000 + i)},
                            {"content", std::string(900, char('a' + i % 26))},
                            {"role", "user"},
                            {"timestamp", i},
                            {"conversation_id", "c1"}});
    }
    TestUtil::await(database.importAllData(json{{"conversations", json::parse(kTables)["conversations"]},
                                                {"messages", std::move(messages)},
                                                {"folders", json::array()}}));
    SqliteDatabase *db = TestUtil::await(database.database());
    // Written with SQL because the cast lets SQLite store the bytes as text without checking them.
    // C3 opens a two-byte UTF-8 sequence that 28 cannot complete. The row is the last one
    // generated.
    db->exec("UPDATE messages SET content = CAST(X'6F6BC328' AS TEXT) WHERE id = 'm4999'");
    // Any failure will do; the wording is left open.
    EXPECT_NE(TestUtil::await(TestUtil::catchFailure(engine->createBackup({}, QStringLiteral("pass")))),
              u"<no failure>");
    // The list is read from the metadata records, so this holds only if the failure comes before a
    // record is written.
    EXPECT_TRUE(TestUtil::await(engine->listBackups()).isEmpty());
}

// Each case breaks the backup at another stage: the envelope, the decryption, the gzip layer, the
// JSON or the version. After each one the tables, memory, personas and remembered passphrase must
// be as they were.
TEST_F(CloudBackupEngineTest, RefusedRestoresChangeNothingLocal)
{
    const QString pass = QStringLiteral("right");
    json document = json::object({{"format_version", 3}, {"conversations", json::array()}});
    json newer = document;
    // One above the version 3 that the engine writes, the smallest step that counts as newer.
    newer["format_version"] = 4;
    QByteArray flipped = sealDocument(document, pass);
    // XOR with 1 is sure to change the byte, whatever its value, and the length stays the same, so
    // only decryption can notice.
    flipped[flipped.size() / 2] = char(flipped[flipped.size() / 2] ^ 1);
    QByteArray versionTwo = sealDocument(document, pass);
    versionTwo[0] = '\x02';
    // Shared by the cut, the empty and the version 2 blob: all three are turned away before the
    // passphrase matters.
    const QString unknown = QStringLiteral("Unknown encryption version or corrupt backup.");
    // A wrong passphrase and a damaged blob give the same text, so the user is not told which of
    // the two it was.
    const QString failed = QStringLiteral("Decryption failed — wrong passphrase or corrupted backup.");
    // An empty message means that the restore has to fail but its wording is not fixed. That is
    // used for the cut-off JSON in case 1008. Case 1009 shows that a version given as the text "3"
    // is not converted.
    const struct {
        const char *id;
        QByteArray blob;
        QString passphrase;
        QString message;
    } cases[] = {
        {"1001", sealDocument(document, pass).left(44), pass, unknown},
        {"1002", QByteArray(), pass, unknown},
        {"1003", versionTwo, pass, unknown},
        {"1004", sealDocument(document, pass), QStringLiteral("wrong"), failed},
        {"1005", flipped, pass, failed},
        {"1006", sealDocument(newer, pass), pass,
         QStringLiteral("Exception: This backup was created with a newer version of Parvel. Please update the app "
                        "before restoring.")},
        {"1007", BackupCrypto::encrypt("not gzip at all", pass), pass,
         QStringLiteral("The backup data is not valid gzip.")},
        {"1008", BackupCrypto::encrypt(BackupCrypto::gzip("{\"format_version\":"), pass), pass, QString()},
        {"1009", sealDocument(json::object({{"format_version", "3"}}), pass), pass,
         QStringLiteral("format_version is not an integer")},
        // Rows first, the newer version after them: still refused whole.
        {"1010",
         sealDocument(json::object({{"conversations", json::parse(kTables)["conversations"]}, {"format_version", 4}}),
                      pass),
         pass,
         QStringLiteral("Exception: This backup was created with a newer version of Parvel. Please update the app "
                        "before restoring.")},
    };
    // Differs from the passphrases the cases use, so a restore that saved its own before finishing
    // would be caught.
    passphrase = QStringLiteral("remembered");
    const json before = tables();
    for (const auto &c : cases) {
        storeBlob(QString::fromLatin1(c.id), c.blob);
        const QString message = restoreFailure(QString::fromLatin1(c.id), c.passphrase);
        if (c.message.isEmpty()) {
            EXPECT_NE(message, u"<no failure>") << c.id;
        } else {
            EXPECT_EQ(message, c.message) << c.id;
        }
        EXPECT_EQ(tables(), before) << c.id;
        EXPECT_EQ(memory.size(), 1) << c.id;
        EXPECT_EQ(personaIds(), QStringList{"p1"}) << c.id;
        EXPECT_EQ(passphrase, u"remembered") << c.id;
    }
    // Nothing was stored under this id, neither blob nor record.
    EXPECT_EQ(restoreFailure(QStringLiteral("404"), pass), u"Exception: Backup data not found.");
}

// Sealed with the right passphrase, but holding rows SQLite takes and the
// app cannot read: restored, they would replace every chat and then fail the
// chat list. Each is refused before anything is replaced.
TEST_F(CloudBackupEngineTest, AnAuthenticBackupWithUnreadableRowsChangesNothing)
{
    const QString pass = QStringLiteral("right");
    const json good = json::parse(kTables);
    // Copies the good document and spoils one column of one row, so a refusal can only come from
    // that value. Indexing adds a column that is missing, which is how stats, file_attachments and
    // sort_order get in. format_version is appended after the tables, so the reader meets the rows
    // before the version.
    const auto withRow = [&good](const char *table, std::size_t index, const char *column, json value) {
        json document = good;
        document["format_version"] = 3;
        document[table][index][column] = std::move(value);
        return document;
    };
    // The last field is only a part of the message: the kind of row, its id in brackets or the
    // column at fault. The time in the fourth case still fits a signed 64-bit integer, so it is
    // refused for being no date and not for overflowing.
    const struct {
        const char *name;
        json document;
        const char *names; // what the failure names
    } cases[] = {
        {"settings that are no map", withRow("conversations", 0, "settings", "[]"), "conversation in the imported"},
        {"message ids that are no JSON", withRow("conversations", 1, "message_ids", "m1,m2"), "(c2)"},
        {"message ids that are no texts", withRow("conversations", 0, "message_ids", "[1, 2]"), "(c1)"},
        {"a time no date has", withRow("conversations", 0, "created_at", 9200000000000000000LL), "(c1)"},
        {"statistics that are no JSON", withRow("messages", 1, "stats", "{\"tokens_per_second\":"),
         "message in the imported data cannot be read (m2)"},
        {"attachments of the wrong shape", withRow("messages", 0, "file_attachments", "{\"name\": 1}"), "(m1)"},
        {"folder members that are no list", withRow("folders", 0, "conversation_ids", "{}"),
         "folder in the imported data cannot be read (f1)"},
        // SQLite keeps a word in a number's column and turns a number into
        // text in a text column; the readers would then take both.
        {"a time that is a word", withRow("messages", 0, "timestamp", "not a time"), "(m1): \"timestamp\""},
        {"a role that is a number", withRow("messages", 1, "role", 12345), "(m2): \"role\" is not text"},
        {"a title that is true", withRow("conversations", 0, "title", true), "(c1): \"title\""},
        {"a sort order that is text", withRow("folders", 0, "sort_order", "first"), "(f1): \"sort_order\""},
    };
    passphrase = QStringLiteral("remembered");
    TestUtil::await(database.importAllData(json::parse(kTables)));
    const json before = tables();
    // Raised before use, so the eleven cases take 5001 to 5011 and stay clear of 5999 below. Each
    // has its own blob and record.
    int id = 5000;
    for (const auto &c : cases) {
        const QString backupId = QString::number(++id);
        storeBlob(backupId, sealDocument(c.document, pass));
        const QString message = restoreFailure(backupId, pass);
        EXPECT_TRUE(message.contains(QString::fromLatin1(c.names))) << c.name << ": " << message.toStdString();
        EXPECT_EQ(tables(), before) << c.name;
        // What the chat list reads still reads.
        EXPECT_EQ(TestUtil::await(database.getAllConversations()).size(), 2) << c.name;
        EXPECT_EQ(memory.size(), 1) << c.name;
        EXPECT_EQ(personaIds(), QStringList{"p1"}) << c.name;
        EXPECT_EQ(passphrase, u"remembered") << c.name;
    }
    // The same document with its rows intact restores.
    storeBlob(QStringLiteral("5999"), sealDocument(good, pass));
    // Emptied first, so that equal tables afterwards can only have come from the backup. That
    // document has no format_version and no memory_items, so neither is needed for a restore.
    TestUtil::await(database.clearAllData());
    TestUtil::await(engine->restoreBackup(QStringLiteral("5999"), {}, pass));
    EXPECT_EQ(tables(), before);
}

// A small blob can inflate to a document of gigabytes; the restore reads it as
// it inflates and holds one value, one row and the kept lists at a time, each
// capped, instead of the whole document and copies of it. (Each cap at a
// smaller size: BackupDocumentReaderTest.)
TEST_F(CloudBackupEngineTest, ARestoreHoldsOnlyCappedPiecesOfTheDocument)
{
    const QString pass = QStringLiteral("right");
    // The document written a piece at a time, as a large backup would be.
    const auto sealPieces = [&pass](const std::string &head, const std::function<std::string(qint64)> &piece,
                                    qint64 count, const std::string &tail) {
        // Compresses piece by piece, so the test itself never holds the whole document as text.
        BackupCrypto::GzipWriter writer;
        writer.append(head);
        for (qint64 i = 0; i < count; ++i)
            writer.append(piece(i));
        writer.append(tail);
        return BackupCrypto::encrypt(writer.finish(), pass);
    };
    // Starts with a comma so that it can follow a field already written, and numbers the key so
    // that none repeats: 0 gives ,"k0":1 and 1 gives ,"k1":1.
    const auto field = [](qint64 i) { return ",\"k" + std::to_string(i) + "\":1"; };
    // Left open inside the messages array. The case below adds a row, and its tail "}]}" closes
    // the row, the array and the document.
    const std::string rows = R"({"format_version":3,"conversations":[{"id":"c9","title":"t","created_at":1,)"
                             R"("updated_at":2,"message_ids":"[]","settings":"{}"}],"messages":[)";
    // The first case makes kMaxHeldBytes / 32 + 1 rows of about 3 bytes of text each, under a
    // tenth of the cap, so it is refused only if the reader charges a row for what it costs in
    // memory. The second adds kMaxObjectKeys fields to a row that already has five, which puts it
    // five over. The third gives a memory row 5001 fields.
    const struct {
        const char *name;
        QByteArray blob;
        const char *message;
    } cases[] = {
        // Two million empty rows: a few megabytes of text, far more as a tree.
        {"countless memory rows",
         sealPieces(R"({"format_version":3,"memory_items":[{})", [](qint64) { return std::string(",{}"); },
                    BackupDocumentReader::kMaxHeldBytes / 32, "]}"),
         BackupDocumentReader::kKeptTooLarge},
        {"a row of countless columns",
         sealPieces(rows + R"({"id":"m9","role":"user","timestamp":1,"conversation_id":"c9","content":"x")", field,
                    BackupDocumentReader::kMaxObjectKeys, "}]}"),
         BackupDocumentReader::kObjectTooWide},
        {"a memory row of countless fields",
         sealPieces(R"({"format_version":3,"memory_items":[{"content":"x")", field, 5000, "}]}"),
         BackupDocumentReader::kObjectTooWide},
    };
    passphrase = QStringLiteral("remembered");
    const json before = tables();
    // The three cases take 6001 to 6003, below the 6100 used afterwards.
    int id = 6000;
    for (const auto &c : cases) {
        const QString backupId = QString::number(++id);
        storeBlob(backupId, c.blob);
        // Matches the exact constant, so being refused for another reason, such as a plain parse
        // error, does not pass.
        EXPECT_EQ(restoreFailure(backupId, pass), QString::fromLatin1(c.message)) << c.name;
        EXPECT_EQ(tables(), before) << c.name;
        EXPECT_EQ(memory.size(), 1) << c.name;
        EXPECT_EQ(passphrase, u"remembered") << c.name;
    }

    // Within the caps a text larger than the pieces the document is read in
    // is restored whole.
    const std::string text(8 * 1024 * 1024, 'b');
    json document = json::parse(kTables);
    document["messages"][0]["content"] = text;
    storeBlob(QStringLiteral("6100"), sealDocument(document, pass));
    TestUtil::await(engine->restoreBackup(QStringLiteral("6100"), {}, pass));
    // Read as a message and not as a table row, so the restored text also passes through the app's
    // own reader.
    const std::optional<ChatMessage> restored = TestUtil::await(database.getMessage(QStringLiteral("m1")));
    ASSERT_TRUE(restored.has_value());
    EXPECT_TRUE(restored->content.toStdString() == text);
}

TEST_F(CloudBackupEngineTest, LegacyBackupsRestoreWithoutAPassphraseAndKeepTheRememberedOne)
{
    json document = json::parse(kTables);
    document["memory_items"] = json::array();
    // With the tables emptied, the two conversations found later have to come from the legacy
    // backup.
    TestUtil::await(database.clearAllData());
    storeBlob(QStringLiteral("2000"), BackupCrypto::gzip(QByteArray::fromStdString(document.dump())), true);
    passphrase = QStringLiteral("remembered");
    // A null passphrase is enough, because the blob is plain gzip and its record says it is not
    // encrypted. It must not replace the remembered one either.
    TestUtil::await(engine->restoreBackup(QStringLiteral("2000"), {}, QString()));
    EXPECT_EQ(tables()["conversations"].size(), 2);
    EXPECT_EQ(memory.size(), 1) << "an empty memory list leaves the device's rows";
    EXPECT_EQ(passphrase, u"remembered");
}

TEST_F(CloudBackupEngineTest, LargeBackupsRestoreUpToTheirRecordedSize)
{
    // Above the 10 MiB every device takes: a blob of 11 MiB is read because its
    // metadata records that size, and then opened (here it is no real blob).
    QByteArray big(11 * 1024 * 1024, 'x');
    // Gives the blob a known encryption version, so it gets past that check and fails in
    // decryption. That message proves that the size check let it through.
    big[0] = '\x01';
    storeBlob(QStringLiteral("3000"), big);
    EXPECT_EQ(restoreFailure(QStringLiteral("3000"), QStringLiteral("p")),
              u"Decryption failed — wrong passphrase or corrupted backup.");
    // A blob larger than its record, or a record beyond what the store keeps.
    storeBlob(QStringLiteral("3001"), big, false, 100);
    EXPECT_EQ(restoreFailure(QStringLiteral("3001"), QStringLiteral("p")),
              u"Exception: Backup is too large to restore on this device.");
    // The reverse: a blob of one byte whose record is one byte over the limit. The record alone is
    // enough to refuse it.
    storeBlob(QStringLiteral("3002"), "x", false, CloudRules::kMaxBackupBytes + 1);
    EXPECT_EQ(restoreFailure(QStringLiteral("3002"), QStringLiteral("p")),
              u"Exception: Backup is too large to restore on this device.");
}

TEST_F(CloudBackupEngineTest, ListingReadsDefaultsAndFailsWhole)
{
    const QString backups = QStringLiteral("users/") + uid + QStringLiteral("/backups");
    // A plain number here and a timestamp in the next record: both forms of createdAt are read.
    // The other fields are left out, so the defaults checked below apply.
    TestUtil::await(cloud->setDocument(backups, QStringLiteral("1"), {{"createdAt", 1000}}, false));
    TestUtil::await(
        cloud->setDocument(backups, QStringLiteral("2"), {{"createdAt", CloudTimestamp::make(2000)}}, false));
    QList<BackupMetadata> listed = TestUtil::await(engine->listBackups());
    ASSERT_EQ(listed.size(), 2);
    EXPECT_EQ(listed[0].id, u"2") << "newest first";
    EXPECT_EQ(listed[1].deviceName, u"Unknown");
    EXPECT_EQ(listed[1].appVersion, u"?");
    EXPECT_FALSE(listed[1].isEncrypted);
    EXPECT_EQ(listed[1].createdAt.toMSecsSinceEpoch(), 1000);

    // One record whose time cannot be read empties the whole list, though the other two are good,
    // and listBackups still raises no failure.
    TestUtil::await(cloud->setDocument(backups, QStringLiteral("3"), {{"createdAt", "yesterday"}}, false));
    EXPECT_TRUE(TestUtil::await(engine->listBackups()).isEmpty());
}

TEST_F(CloudBackupEngineTest, DeletingWithoutStoredObjectsStillDeletesTheRecord)
{
    const QString backups = QStringLiteral("users/") + uid + QStringLiteral("/backups");
    // Only the record exists. Deleting must not stop at the missing blob, or such an entry could
    // never be removed from the list.
    TestUtil::await(cloud->setDocument(backups, QStringLiteral("5"), {{"createdAt", 5}}, false));
    TestUtil::await(engine->deleteBackup(QStringLiteral("5")));
    EXPECT_FALSE(TestUtil::await(cloud->getDocument(backups, QStringLiteral("5"))).has_value());
}

TEST_F(CloudBackupEngineTest, AnUnavailableCloudIsSaidPerOperation)
{
    // The engine asks through its callback at the time of each call, so changing the flag now
    // affects the engine made in SetUp. Create and restore add advice about the connection, delete
    // does not, and listing gives an empty list instead of failing.
    ready = false;
    EXPECT_EQ(TestUtil::await(TestUtil::catchFailure(engine->createBackup({}, QStringLiteral("pass")))),
              u"Exception: Firebase is not available. Check your internet connection.");
    EXPECT_EQ(restoreFailure(QStringLiteral("1"), QStringLiteral("pass")),
              u"Exception: Firebase is not available. Check your internet connection.");
    EXPECT_EQ(TestUtil::await(TestUtil::catchFailure(engine->deleteBackup(QStringLiteral("1")))),
              u"Exception: Firebase is not available.");
    EXPECT_TRUE(TestUtil::await(engine->listBackups()).isEmpty());
}

// A store whose uploads fail with the given code.
class RefusingUploads : public LocalCloudBackend
{
public:
    using LocalCloudBackend::LocalCloudBackend;
    // Set before each backup; the override reads it when the upload is attempted.
    QString code;
    QCoro::Task<void> uploadBytes(QString, QByteArray, QString, UploadProgress) override
    {
        throw CloudError(code, QStringLiteral("refused"));
        // Never reached, but its presence makes the function a coroutine. The error is then kept
        // in the task and raised where it is awaited, and not at the call itself.
        co_return;
    }
};

TEST_F(CloudBackupEngineTest, UploadRefusalsReadAsTheirCause)
{
    // Has a directory of its own, apart from the fixture's cloud store.
    RefusingUploads refusing(dir.path() + QStringLiteral("/refusing"));
    refusing.initializeApp();
    CloudBackupEngine withRefusals(refusing, database, sources());
    // Only the start of the message is fixed. Several codes share one text, and quota-exceeded
    // shows the fallback: a code without a text of its own comes through as the code in brackets
    // followed by the error's message.
    const struct {
        const char *code;
        const char *start;
    } cases[] = {
        {"object-not-found", "Exception: Cloud Storage is not set up yet."},
        {"unauthorized", "Exception: Storage permission denied."},
        {"permission-denied", "Exception: Storage permission denied."},
        {"canceled", "Exception: Upload failed due to network issues."},
        {"retry-limit-exceeded", "Exception: Upload failed due to network issues."},
        {"quota-exceeded", "[quota-exceeded] refused"},
    };
    for (const auto &c : cases) {
        refusing.code = QString::fromLatin1(c.code);
        const QString message =
            TestUtil::await(TestUtil::catchFailure(withRefusals.createBackup({}, QStringLiteral("pass"))));
        EXPECT_TRUE(message.startsWith(QString::fromUtf8(c.start))) << c.code << ": " << message.toStdString();
    }
    // All six backups ran with "pass" and the same fixture state, so a passphrase saved before the
    // upload would show up here.
    EXPECT_FALSE(passphrase.has_value()) << "only a finished backup remembers its passphrase";
}

TEST(BackupMetadataText, SizesReadInTheirUnit)
{
    // The unit is chosen from the byte count before rounding: 1048575 is one byte short of a
    // megabyte, so it stays in KB, and 1023.999 rounds to "1024.0 KB". Plain bytes have no
    // decimal, while 1536 / 1024 gives "1.5 KB".
    const struct {
        qint64 size;
        const char *text;
    } cases[] = {{0, "0 B"},       {1023, "1023 B"},       {1024, "1.0 KB"},
                 {1536, "1.5 KB"}, {1048575, "1024.0 KB"}, {1048576, "1.0 MB"}};
    for (const auto &c : cases) {
        BackupMetadata m;
        m.sizeBytes = c.size;
        EXPECT_EQ(m.formattedSize(), QString::fromLatin1(c.text)) << c.size;
    }
}

} // namespace
