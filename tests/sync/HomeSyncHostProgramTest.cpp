// A device syncs with the host program itself: the host is a `parvel` process
// with sharing on and a chat_app.db of its own, reached through a relay on
// 127.0.0.1; the device is this process, with its own store and the real pass
// over the process-wide HTTP client. Both stores are read back and compared.
#include "SyncSide.h"
#include "SyncTestSupport.h"

#include "models/ChatTitle.h"
#include "services/homesync/HomeSyncTransport.h"
#include "services/storage/SqliteDatabase.h"
#include "services/storage/SqliteTransaction.h"
#include "support/FakeRelay.h"
#include "support/HostProcess.h"
#include "support/TestPaths.h"
#include "support/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

using namespace SyncTest;
using TestUtil::await;
using Json = nlohmann::ordered_json;

namespace
{

// The default way to the host, with what went each way kept for the test.
class ProgramRecordingTransport : public HomeSyncTransport
{
public:
    QCoro::Task<HttpResponse> fetch(QByteArray verb, QUrl url, HttpHeaders headers, QByteArray body,
                                    int timeoutMs) override
    {
        requests.append(body);
        HttpResponse response = co_await HomeSyncTransport::fetch(verb, url, headers, body, timeoutMs);
        replies.append(response);
        co_return response;
    }

    QList<QByteArray> requests;
    QList<HttpResponse> replies;
};

int programConversationsIn(const QByteArray &json)
{
    if (json.isEmpty()) return 0;
    return int(Json::parse(json.toStdString())["conversations"].size());
}

// A chat_app.db's conversations, messages and folders in a form that compares whole.
QStringList programStoreContents(const QString &path)
{
    const std::unique_ptr<SqliteDatabase> db = DatabaseService::openWorkerConnection(path);
    SqliteTransaction read(*db, SqliteTransaction::Mode::Deferred);
    QStringList out;
    for (const ChatConversation &c : DatabaseService::readAllConversations(*db)) {
        QStringList messages;
        for (const ChatMessage &m : DatabaseService::readMessagesForConversation(*db, c.id))
            messages.append(m.id + ":" + m.content);
        out.append(QStringLiteral("chat %1 @%2 \"%3\" in %4 [%5]")
                       .arg(c.id)
                       .arg(c.updatedAt.millisecondsSinceEpoch())
                       .arg(c.title, c.folderId.value_or("-"), messages.join(", ")));
    }
    for (const ChatFolder &f : DatabaseService::readAllFolders(*db)) {
        QStringList members = f.conversationIds;
        members.sort();
        out.append(QStringLiteral("folder %1 \"%2\" @%3 [%4]")
                       .arg(f.id, f.name)
                       .arg(f.updatedAt.millisecondsSinceEpoch())
                       .arg(members.join(", ")));
    }
    read.commit();
    out.sort();
    return out;
}

bool programWriteFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray programReadFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void programStore(SyncSide &side, const HomeSyncConversation &entry)
{
    side.use();
    await(side.db.insertConversationWithMessages(entry.conversation, entry.messages));
}

} // namespace

TEST(HomeSyncHostProgram, ADeviceAndTheHostProgramEndEqualThroughTheRelay)
{
    FakeRelay relay;
    ASSERT_TRUE(relay.listen());
    HostProcess host(TestPaths::hostExecutable());
    ASSERT_TRUE(host.isValid());
    host.environment().insert(QStringLiteral("PARVEL_RELAY_URL"), relay.wsUrl());
    // Sharing only: nothing that reaches the system bus or starts a model.
    ASSERT_TRUE(host.shareOnly());
    const QString hostData = host.dataDir();
    const QString hostDocs = hostData + QStringLiteral("/Documents");

    const Timestamp now = Timestamp::now();
    const double later = (now.microsecondsSinceEpoch() - at(0).microsecondsSinceEpoch()) / 1e6 + 60;

    // The host's store, made here and handed to the program before it starts.
    {
        SyncSide seed;
        programStore(seed, conversation("host-only", 11, "Host notes", {message("h1", "from the mac")}, "host-work"));
        programStore(
            seed, conversation("both", 200, "Budget review for March", {message("b1", "one"), message("b2", "two")}));
        programStore(seed, conversation("revived", later, "Revived", {message("r1", "edited on the mac later")}));
        ChatMessage generated = message("g1", "drawn");
        generated.generatedImagePaths = QStringList{QStringLiteral("generated_images/mac.png")};
        ChatMessage document = message("g2", "report");
        document.fileAttachments =
            QList<FileAttachment>{FileAttachment{.id = "a", .fileName = "r.pdf", .filePath = "attachments/r.pdf"}};
        programStore(seed, conversation("drawings", 21, "Drawings", {generated, document}));
        seed.use();
        await(seed.db.insertFolder(folder("host-work", "Work", 5, {"host-only"})));
        const QString file = DatabaseService::databasePath();
        DatabaseService::closeForTesting();
        QDir().mkpath(hostData);
        ASSERT_TRUE(QFile::copy(file, hostData + QStringLiteral("/chat_app.db")));
    }
    ASSERT_TRUE(programWriteFile(hostDocs + QStringLiteral("/generated_images/mac.png"), QByteArray(5000, 'M')));
    ASSERT_TRUE(programWriteFile(hostDocs + QStringLiteral("/attachments/r.pdf"), "%PDF-1.4"));

    ASSERT_TRUE(host.start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return relay.hostConnected(); }, 120000)) << host.outputSoFar().toStdString();
    const QString session = relay.lastQuery().queryItemValue(QStringLiteral("session"));
    const QString token = relay.lastQuery().queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
    ASSERT_FALSE(session.isEmpty());

    // The device: its own chats, one edited on both sides, a deletion the host
    // outlives, a same-named folder, a photo and a persona with its picture and
    // a memory.
    SyncSide device;
    auto transport = std::make_shared<ProgramRecordingTransport>();
    device.sync->setTransport(transport);
    device.pairWith(relay.phoneBase() + QStringLiteral("/s/") + session, token);
    programStore(device, conversation("dev-only", 10, "Device notes", {message("d1", "from the phone")}, "dev-work"));
    programStore(device, conversation("both", 300, "New Chat",
                                      {message("b1", "one"), message("b2", "two"), message("b3", "3")}));
    device.use();
    await(device.db.insertFolder(folder("dev-work", "work ", 5, {"dev-only"})));
    await(device.sync->rememberDeletedConversation("revived"));
    device.sync->cancelPendingSchedule();
    ChatMessage photo = message("p1", "a photo");
    photo.imageUrls = QStringList{device.docs() + QStringLiteral("/images/phone.png")};
    programStore(device, conversation("photos", 20, "Photos", {photo}));
    device.use();
    ASSERT_TRUE(device.writeFile("images/phone.png", "PHONE-PNG-BYTES"));
    SystemPrompt ada = persona("ada", "Ada", 50);
    ada.avatarPath = QStringLiteral("images/ada.jpg");
    ASSERT_TRUE(device.writeFile("images/ada.jpg", "ADA-JPEG"));
    device.settings.savedSystemPrompts = QList<SystemPrompt>{ada};
    device.settings.homeSyncPersonasEnabled = true;
    device.settings.homeSyncPersonaIds = {"ada"};
    device.settings.homeSyncPersonasUpdatedAt = now;
    await(device.memory->addItem("prefers short answers", "preference", QStringLiteral("ada"), MemoryScope::private_));

    const auto pass = [&device] {
        device.use();
        const bool changed = await(device.sync->_proSyncNow());
        device.sync->cancelPendingSchedule();
        return changed;
    };
    EXPECT_TRUE(pass());
    EXPECT_EQ(device.sync->lastError(), std::nullopt) << host.outputSoFar().toStdString();
    // Files and the persona follow in the passes the first one asks for.
    for (int i = 0; i < 3; ++i)
        pass();
    EXPECT_EQ(device.sync->lastError(), std::nullopt);

    // The persona lives on the host now, with its picture and memory: the host's
    // own snapshot says so.
    const std::optional<HomeSyncSnapshot> hostSide = await(device.sync->_proFetchRemoteSnapshot());
    ASSERT_TRUE(hostSide);
    const auto arrived = std::find_if(hostSide->personas.cbegin(), hostSide->personas.cend(),
                                      [](const HomeSyncPersona &p) { return p.prompt.id == QLatin1String("ada"); });
    ASSERT_NE(arrived, hostSide->personas.cend());
    EXPECT_EQ(arrived->prompt.name, "Ada");
    ASSERT_TRUE(arrived->avatarBase64);
    EXPECT_EQ(QByteArray::fromBase64(arrived->avatarBase64->toLatin1()), "ADA-JPEG");
    ASSERT_EQ(arrived->memories.size(), 1);
    EXPECT_EQ(arrived->memories.first().json().value("content", std::string()), "prefers short answers");

    // A quiet pass carries no conversation either way and changes nothing.
    transport->requests.clear();
    transport->replies.clear();
    EXPECT_FALSE(pass());
    ASSERT_EQ(transport->requests.size(), 1);
    EXPECT_EQ(programConversationsIn(transport->requests.first()), 0);
    EXPECT_EQ(programConversationsIn(transport->replies.first().body), 0);

    ASSERT_TRUE(host.terminate(30000));

    // Both stores hold the same conversations, messages and folders.
    device.use();
    const QStringList onDevice = programStoreContents(DatabaseService::databasePath());
    const QStringList onHost = programStoreContents(hostData + QStringLiteral("/chat_app.db"));
    EXPECT_EQ(onDevice.join(u'\n').toStdString(), onHost.join(u'\n').toStdString());
    expectScenarioStoreLines(onHost.join(u'\n'));
    // The device's deletion marker stays while the later edit lives on.
    EXPECT_TRUE(idsOf(device.sync->_readTombstones(HomeSyncService::kDeletedConversationsKey))
                    .contains(QStringLiteral("revived")));

    // Pictures and documents went both ways with equal bytes.
    EXPECT_EQ(programReadFile(hostDocs + QStringLiteral("/images/phone.png")), "PHONE-PNG-BYTES");
    EXPECT_EQ(device.readFile("generated_images/mac.png"), QByteArray(5000, 'M'));
    EXPECT_EQ(device.readFile("attachments/r.pdf"), "%PDF-1.4");
}

// A device and the host program edit the same chats between passes: every
// message either side added stays on both, one deleted on one side goes on
// both, and a chat that reuses another chat's message id never takes that
// message from it.
TEST(HomeSyncHostProgram, ChatsEditedOnBothSidesKeepEveryMessage)
{
    FakeRelay relay;
    ASSERT_TRUE(relay.listen());
    HostProcess host(TestPaths::hostExecutable());
    ASSERT_TRUE(host.isValid());
    host.environment().insert(QStringLiteral("PARVEL_RELAY_URL"), relay.wsUrl());
    ASSERT_TRUE(host.shareOnly());
    const QString hostData = host.dataDir();
    {
        SyncSide seed;
        // Both sides held b1 and b2; then each added a message, the host later.
        programStore(seed, conversation("older-here", 300, "Older here",
                                        {message("b1", "one", 1), message("b2", "two", 2),
                                         message("h3", "added on the mac", 3)}));
        programStore(seed, conversation("newer-here", 300, "Newer here",
                                        {message("n1", "first", 1), message("n2", "second", 2),
                                         message("h4", "added on the mac", 3)}));
        programStore(seed, conversation("victim", 50, "Victim", {message("v-1", "the mac's own", 1)}));
        programStore(seed, conversation("thief2", 60, "Thief on the mac", {message("w-1", "the mac's copy", 1)}));
        const QString file = DatabaseService::databasePath();
        DatabaseService::closeForTesting();
        QDir().mkpath(hostData);
        ASSERT_TRUE(QFile::copy(file, hostData + QStringLiteral("/chat_app.db")));
    }
    ASSERT_TRUE(host.start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return relay.hostConnected(); }, 120000)) << host.outputSoFar().toStdString();
    const QString session = relay.lastQuery().queryItemValue(QStringLiteral("session"));
    const QString token = relay.lastQuery().queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);

    SyncSide device;
    device.pairWith(relay.phoneBase() + QStringLiteral("/s/") + session, token);
    programStore(device, conversation("older-here", 200, "Older here",
                                      {message("b1", "one", 1), message("b2", "two", 2),
                                       message("d3", "added on the phone", 4)}));
    // Changed here after the mac: a message added and one deleted (the
    // deletion makes the chat the later one).
    programStore(device, conversation("newer-here", 100, "Newer here",
                                      {message("n1", "first", 1), message("n2", "second", 2),
                                       message("d4", "added on the phone", 4)}));
    device.use();
    await(device.db.deleteMessage(QStringLiteral("n1")));
    programStore(device, conversation("thief", 70, "Thief", {message("v-1", "the phone's copy", 1)}));
    programStore(device, conversation("victim2", 80, "Victim on the phone", {message("w-1", "the phone's own", 1)}));
    device.sync->cancelPendingSchedule();

    for (int i = 0; i < 3; ++i) {
        device.use();
        await(device.sync->_proSyncNow());
        device.sync->cancelPendingSchedule();
        ASSERT_EQ(device.sync->lastError(), std::nullopt) << host.outputSoFar().toStdString();
    }
    ASSERT_TRUE(host.terminate(30000));

    device.use();
    const QString onDevice = programStoreContents(DatabaseService::databasePath()).join(u'\n');
    const QString onHost = programStoreContents(hostData + QStringLiteral("/chat_app.db")).join(u'\n');
    for (const QString *side : {&onDevice, &onHost}) {
        const QString &store = *side;
        SCOPED_TRACE(side == &onHost ? "host" : "device");
        EXPECT_TRUE(store.contains(
            QStringLiteral("\"Older here\" in - [b1:one, b2:two, h3:added on the mac, d3:added on the phone]")))
            << store.toStdString();
        EXPECT_TRUE(store.contains(QStringLiteral("\"Newer here\" in - [n2:second, h4:added on the mac, "
                                                  "d4:added on the phone]")))
            << store.toStdString();
    }
    // Each side keeps its own message where a chat of the other reused its id.
    EXPECT_TRUE(onHost.contains(QStringLiteral("\"Victim\" in - [v-1:the mac's own]"))) << onHost.toStdString();
    EXPECT_TRUE(onHost.contains(QStringLiteral("\"Thief\" in - []"))) << onHost.toStdString();
    EXPECT_TRUE(onDevice.contains(QStringLiteral("\"Victim on the phone\" in - [w-1:the phone's own]")))
        << onDevice.toStdString();
    EXPECT_TRUE(onDevice.contains(QStringLiteral("\"Thief on the mac\" in - []"))) << onDevice.toStdString();
}
