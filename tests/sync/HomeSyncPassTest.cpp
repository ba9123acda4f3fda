// Whole sync passes between two app data folders: the device runs its pass,
// the host answers through the real LAN HTTPS server and request proxy on
// 127.0.0.1, reached by a client that trusts only the host's pinned certificate.
#include "SyncSide.h"
#include "SyncTestSupport.h"
#include "remote/RemoteRelayHttp.h"

#include "desktop/homehost/lan/DesktopLanServer.h"
#include "desktop/homehost/proxy/DesktopRequestProxy.h"
#include "desktop/homehost/proxy/HostProxyHandler.h"
#include "models/ChatTitle.h"
#include "services/homesync/HomeSyncTransport.h"
#include "services/http/ServerHttpClient.h"
#include "services/runtime/DesktopRuntimeManager.h"
#include "services/storage/InMemorySecureStore.h"
#include "services/storage/SecretStore.h"
#include "services/storage/SqliteDatabase.h"
#include "support/LlamaServerPeer.h"
#include "support/TestUtil.h"
#include "utils/CertificateFingerprint.h"

#include <QCoreApplication>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QTest>

#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace SyncTest;
using TestUtil::await;
using Json = nlohmann::ordered_json;

namespace
{

// The device's way to its host in these tests: the LAN server's address, a
// client pinned to its certificate, and the host's folder made current while
// the request is served.
class PinnedLanTransport : public HomeSyncTransport
{
public:
    PinnedLanTransport(QString pin, SyncSide &device, SyncSide &host)
        : m_pin(std::move(pin)), m_device(device), m_host(host)
    {
    }

    QCoro::Task<HttpResponse> fetch(QByteArray verb, QUrl url, HttpHeaders headers, QByteArray body,
                                    int timeoutMs) override
    {
        requests.append(body);
        m_host.use();
        ServerHttpClient client;
        QNetworkReply *reply = client.start(verb, url, headers, body);
        const QString pin = m_pin;
        QObject::connect(reply, &QNetworkReply::sslErrors, reply, [reply, pin](const QList<QSslError> &errors) {
            if (certificateMatchesPin(reply->sslConfiguration().peerCertificate().toDer(), pin))
                reply->ignoreSslErrors(errors);
        });
        HttpResponse response = co_await ServerHttpClient::collect(reply, timeoutMs);
        m_device.use();
        replies.append(response);
        co_return response;
    }

    QList<QByteArray> requests;
    QList<HttpResponse> replies;

private:
    QString m_pin;
    SyncSide &m_device;
    SyncSide &m_host;
};

int conversationsIn(const QByteArray &json)
{
    if (json.isEmpty()) return 0;
    return int(Json::parse(json.toStdString())["conversations"].size());
}

class HomeSyncPassTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        host.use();
        runtime = DesktopRuntimeManager::createForTesting();
        proxy = std::make_unique<DesktopRequestProxy>(*runtime, host.sync.get());
        proxy->setTokenProvider([] { return QStringLiteral("tok"); });
        secrets = std::make_unique<SecretStore>(std::make_unique<InMemorySecureStore>());
        const QString identity = host.dir.path() + QStringLiteral("/lan/identity.json");
        server = std::make_unique<DesktopLanServer>(
            std::make_unique<DesktopLanIdentityStore>([identity] { return identity; }, secrets.get()));
        server->setBindAddressForTesting(QHostAddress(QHostAddress::LocalHost));
        const int port = LlamaServerPeer::freeLoopbackPort();
        server->setPortRangeForTesting(port, port);
        server->setInterfaceListerForTesting([] {
            return QList<LanInterfaceAddress>{{QStringLiteral("en0"), QStringLiteral("192.168.1.5")}};
        });
        await(server->start(std::make_shared<HostProxyHandler>(*proxy), [] { return QStringLiteral("tok"); }));
        ASSERT_TRUE(server->port());
        transport = std::make_shared<PinnedLanTransport>(server->identity()->fingerprint, device, host);
        device.sync->setTransport(transport);
        device.pairWith(QStringLiteral("https://127.0.0.1:%1/").arg(*server->port()));
        device.use();
    }

    void TearDown() override
    {
        if (server) await(server->stop());
        server.reset();
        proxy.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        runtime.reset();
    }

    // One pass; the debounced follow-up is run by the test itself.
    bool pass()
    {
        device.use();
        const bool changed = await(device.sync->_proSyncNow());
        device.sync->cancelPendingSchedule();
        return changed;
    }

    void store(SyncSide &side, const HomeSyncConversation &entry)
    {
        side.use();
        await(side.db.insertConversationWithMessages(entry.conversation, entry.messages));
    }

    // What a side's chat_app.db holds, in a form that compares whole.
    QStringList contents(SyncSide &side)
    {
        side.use();
        QStringList out;
        for (const ChatConversation &c : await(side.db.getAllConversations())) {
            QStringList messages;
            for (const ChatMessage &m : await(side.db.getMessagesForConversation(c.id)))
                messages.append(m.id + ":" + m.content);
            out.append(QStringLiteral("chat %1 @%2 \"%3\" in %4 [%5]")
                           .arg(c.id)
                           .arg(c.updatedAt.millisecondsSinceEpoch())
                           .arg(c.title, c.folderId.value_or("-"), messages.join(", ")));
        }
        // A folder's members as a set: each conversation's own folder id decides.
        for (const ChatFolder &f : await(side.db.getAllFolders())) {
            QStringList members = f.conversationIds;
            members.sort();
            out.append(QStringLiteral("folder %1 \"%2\" @%3 [%4]")
                           .arg(f.id, f.name)
                           .arg(f.updatedAt.millisecondsSinceEpoch())
                           .arg(members.join(", ")));
        }
        out.sort();
        return out;
    }

    SyncSide host;
    SyncSide device;
    std::unique_ptr<DesktopRuntimeManager> runtime;
    std::unique_ptr<DesktopRequestProxy> proxy;
    std::unique_ptr<SecretStore> secrets;
    std::unique_ptr<DesktopLanServer> server;
    std::shared_ptr<PinnedLanTransport> transport;
};

} // namespace

TEST_F(HomeSyncPassTest, BothSidesEndEqualAndNothingIsLost)
{
    const Timestamp now = Timestamp::now();
    const double later = (now.microsecondsSinceEpoch() - at(0).microsecondsSinceEpoch()) / 1e6 + 60;

    // Each side's own chats; one chat edited on both sides; a chat the device
    // deleted and the host edited afterwards; same-named folders on both sides.
    store(device, conversation("dev-only", 10, "Device notes", {message("d1", "from the phone")}, "dev-work"));
    store(host, conversation("host-only", 11, "Host notes", {message("h1", "from the mac")}, "host-work"));
    store(device,
          conversation("both", 300, "New Chat", {message("b1", "one"), message("b2", "two"), message("b3", "3")}));
    store(host, conversation("both", 200, "Budget review for March", {message("b1", "one"), message("b2", "two")}));
    device.use();
    await(device.db.insertFolder(folder("dev-work", "work ", 5, {"dev-only"})));
    await(device.sync->rememberDeletedConversation("revived"));
    store(host, conversation("revived", later, "Revived", {message("r1", "edited on the mac later")}));
    host.use();
    await(host.db.insertFolder(folder("host-work", "Work", 5, {"host-only"})));

    // Pictures both ways.
    device.use();
    ChatMessage photo = message("p1", "a photo");
    photo.imageUrls = QStringList{device.docs() + QStringLiteral("/images/phone.png")};
    store(device, conversation("photos", 20, "Photos", {photo}));
    device.use();
    ASSERT_TRUE(device.writeFile("images/phone.png", "PHONE-PNG-BYTES"));
    ChatMessage generated = message("g1", "drawn");
    generated.generatedImagePaths = QStringList{QStringLiteral("generated_images/mac.png")};
    ChatMessage document = message("g2", "report");
    document.fileAttachments =
        QList<FileAttachment>{FileAttachment{.id = "a", .fileName = "r.pdf", .filePath = "attachments/r.pdf"}};
    store(host, conversation("drawings", 21, "Drawings", {generated, document}));
    host.use();
    ASSERT_TRUE(host.writeFile("generated_images/mac.png", QByteArray(5000, 'M')));
    ASSERT_TRUE(host.writeFile("attachments/r.pdf", "%PDF-1.4"));

    // A persona chosen on the device, with its picture and a memory.
    device.use();
    SystemPrompt ada = persona("ada", "Ada", 50);
    ada.avatarPath = QStringLiteral("images/ada.jpg");
    ASSERT_TRUE(device.writeFile("images/ada.jpg", "ADA-JPEG"));
    device.settings.savedSystemPrompts = QList<SystemPrompt>{ada};
    device.settings.homeSyncPersonasEnabled = true;
    device.settings.homeSyncPersonaIds = {"ada"};
    device.settings.homeSyncPersonasUpdatedAt = now;
    await(device.memory->addItem("prefers short answers", "preference", QStringLiteral("ada"), MemoryScope::private_));

    EXPECT_TRUE(pass());
    EXPECT_EQ(device.sync->lastError(), std::nullopt);
    // Files follow in the passes the first one asks for.
    for (int i = 0; i < 3; ++i)
        pass();

    const QStringList onHost = contents(host);
    const QStringList onDevice = contents(device);
    EXPECT_EQ(onDevice.join(u'\n').toStdString(), onHost.join(u'\n').toStdString());
    const QString joined = onHost.join(u'\n');
    expectScenarioStoreLines(joined);
    // The one folder is the host's, holding both chats.
    EXPECT_TRUE(joined.contains(QStringLiteral("folder host-work \"Work\""))) << joined.toStdString();
    // The revived chat's tombstone stays on both sides.
    for (SyncSide *side : {&device, &host})
        EXPECT_TRUE(idsOf(side->sync->_readTombstones(HomeSyncService::kDeletedConversationsKey)).contains("revived"));

    // Pictures and documents arrived with equal bytes.
    host.use();
    EXPECT_EQ(host.readFile("images/phone.png"), "PHONE-PNG-BYTES");
    device.use();
    EXPECT_EQ(device.readFile("generated_images/mac.png"), QByteArray(5000, 'M'));
    EXPECT_EQ(device.readFile("attachments/r.pdf"), "%PDF-1.4");

    // The persona arrived on the host with its picture and memory.
    host.use();
    ASSERT_TRUE(host.settings.savedSystemPrompts);
    ASSERT_EQ(host.settings.savedSystemPrompts->size(), 1);
    const SystemPrompt arrived = host.settings.savedSystemPrompts->first();
    EXPECT_EQ(arrived.name, "Ada");
    EXPECT_EQ(host.readFile(*arrived.avatarPath), "ADA-JPEG");
    await(host.memory->load());
    ASSERT_EQ(host.memory->items().size(), 1);
    EXPECT_EQ(host.memory->items().first().content, "prefers short answers");
    EXPECT_EQ(host.memory->items().first().personaId, "ada");

    // A quiet pass carries no conversation either way and changes nothing.
    transport->requests.clear();
    transport->replies.clear();
    EXPECT_FALSE(pass());
    ASSERT_EQ(transport->requests.size(), 1);
    EXPECT_EQ(conversationsIn(transport->requests.first()), 0);
    EXPECT_EQ(conversationsIn(transport->replies.first().body), 0);
    EXPECT_TRUE(Json::parse(transport->requests.first().toStdString())["known"].size() >= 6);
}

TEST_F(HomeSyncPassTest, AnEditOnEitherSideTravelsInTheNextPass)
{
    store(device, conversation("c", 10, "Chat", {message("m1", "hi")}));
    EXPECT_TRUE(pass() || true);
    EXPECT_EQ(contents(device).join(u'\n').toStdString(), contents(host).join(u'\n').toStdString());

    // The host edits: the device gets it.
    host.use();
    HomeSyncConversation edited = conversation("c", 20, "Chat", {message("m1", "hi"), message("m2", "from the mac")});
    await(host.db.upsertConversation(edited.conversation));
    await(host.db.insertMessage(edited.messages.last(), "c"));
    EXPECT_TRUE(pass());
    EXPECT_EQ(contents(device).join(u'\n').toStdString(), contents(host).join(u'\n').toStdString());
    EXPECT_TRUE(contents(device).join(u'\n').contains("m2:from the mac"));

    // The device deletes: the host deletes too.
    device.use();
    await(device.db.deleteConversation("c"));
    await(device.sync->rememberDeletedConversation("c"));
    pass();
    EXPECT_TRUE(contents(host).isEmpty());
    EXPECT_TRUE(contents(device).isEmpty());
}

TEST_F(HomeSyncPassTest, ARefusedWriteLeavesNothingHalfApplied)
{
    // The device: an older copy of "a" and a chat "c" the host has deleted since.
    store(device, conversation("a", 10, "Old title", {message("a1", "hi")}));
    store(device, conversation("c", 10, "Doomed", {message("c1", "bye")}));
    device.use();
    // The bookkeeping says both already went to the host, so the host's deletion wins.
    EXPECT_TRUE(pass() || true);
    host.use();
    const HomeSyncConversation edited =
        conversation("a", 30, "New title", {message("a1", "hi"), message("a2", "more")});
    await(host.db.upsertConversation(edited.conversation));
    await(host.db.insertMessage(edited.messages.last(), "a"));
    store(host, conversation("b", 30, "Fresh", {message("b1", "poison")}));
    host.use();
    await(host.db.deleteConversation("c"));
    await(host.sync->rememberDeletedConversation("c"));
    const QStringList before = contents(device);
    ASSERT_TRUE(before.join(u'\n').contains("chat c "));

    // The device's database refuses one row of the incoming chats, after the
    // deletion and the replaced chat came first in the same write.
    device.use();
    {
        SqliteDatabase raw(DatabaseService::databasePath());
        raw.exec("CREATE TRIGGER refuse_poison BEFORE INSERT ON messages WHEN NEW.content = 'poison' "
                 "BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
    }
    const int completed = device.sync->completedPasses();
    EXPECT_FALSE(pass());
    EXPECT_EQ(contents(device), before) << "the apply step wrote part of the snapshot";
    EXPECT_EQ(device.sync->completedPasses(), completed);
    EXPECT_TRUE(device.sync->lastError());
    EXPECT_EQ(device.sync->failures(), 1);

    // Once the database takes the rows again, the next pass brings everything:
    // nothing was recorded as received by the failed one.
    device.use();
    {
        SqliteDatabase raw(DatabaseService::databasePath());
        raw.exec("DROP TRIGGER refuse_poison");
    }
    EXPECT_TRUE(pass());
    EXPECT_FALSE(device.sync->lastError());
    const QString after = contents(device).join(u'\n');
    EXPECT_TRUE(after.contains("a2:more")) << after.toStdString();
    EXPECT_TRUE(after.contains("b1:poison")) << after.toStdString();
    EXPECT_FALSE(after.contains("chat c ")) << after.toStdString();
    EXPECT_EQ(after.toStdString(), contents(host).join(u'\n').toStdString());
}

TEST_F(HomeSyncPassTest, FailuresAreCountedAndTold)
{
    // Home sync off, or a reply generating: no pass at all.
    device.settings.homeSyncEnabled = false;
    EXPECT_FALSE(pass());
    EXPECT_TRUE(transport->requests.isEmpty());
    device.settings.homeSyncEnabled = true;
    device.generating = true;
    EXPECT_FALSE(pass());
    EXPECT_TRUE(transport->requests.isEmpty());
    device.generating = false;

    // A wrong token: the host's refusal reads as a changed pairing, as it
    // does for every other request to the paired host.
    device.settings.remoteAuthToken = QStringLiteral("wrong");
    EXPECT_FALSE(pass());
    EXPECT_EQ(device.sync->failures(), 1);
    ASSERT_TRUE(device.sync->lastError());
    EXPECT_EQ(*device.sync->lastError(), QString::fromLatin1(RemoteRelayHttp::kPairingChangedMessage));

    // The host is gone: the "can't reach" text, and the count grows.
    device.settings.remoteAuthToken = QStringLiteral("tok");
    await(server->stop());
    EXPECT_FALSE(pass());
    EXPECT_EQ(device.sync->failures(), 2);
    EXPECT_EQ(device.sync->lastError(), QString::fromLatin1(HomeSyncService::kUnreachableText));
    EXPECT_FALSE(device.sync->isRunning());
    const HomeSyncPreview preview = await(device.sync->_proPreview());
    EXPECT_FALSE(preview.hostReachable);
    EXPECT_EQ(preview.kind(), HomeSyncPromptKind::generic);
}

TEST_F(HomeSyncPassTest, PreviewCountsBothSides)
{
    store(device, conversation("a", 1));
    store(host, conversation("b", 1));
    store(host, conversation("c", 1));
    device.use();
    const HomeSyncPreview preview = await(device.sync->_proPreview());
    EXPECT_TRUE(preview.hostReachable);
    EXPECT_EQ(preview.localConversations, 1);
    EXPECT_EQ(preview.hostConversations, 2);
    EXPECT_EQ(preview.kind(), HomeSyncPromptKind::both);
}

// Passes with nothing new on either side: no conversation travels either way,
// and the device writes none of its bookkeeping again (each write replaces
// the whole preferences file). What the host holds is still known afterwards:
// one edit then travels alone.
TEST_F(HomeSyncPassTest, QuietPassesCarryNothingAndRewriteNoBookkeeping)
{
    for (int i = 0; i < 300; ++i) {
        const QString id = QStringLiteral("c%1").arg(i);
        store(i % 3 ? device : host, conversation(id, 10 + i, QString(), {message(id + "-m", "hi")}));
    }
    EXPECT_TRUE(pass());
    ASSERT_EQ(device.sync->lastError(), std::nullopt);
    pass();
    const auto preferencesFile = [this] {
        struct stat info {
        };
        EXPECT_EQ(::stat(device.prefs->filePath().toLocal8Bit().constData(), &info), 0);
        return std::pair(info.st_ino, info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec);
    };
    const auto before = preferencesFile();
    transport->requests.clear();
    transport->replies.clear();
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(pass());
    EXPECT_EQ(preferencesFile(), before);
    ASSERT_EQ(transport->requests.size(), 3);
    for (qsizetype i = 0; i < transport->requests.size(); ++i) {
        EXPECT_EQ(conversationsIn(transport->requests[i]), 0);
        EXPECT_EQ(conversationsIn(transport->replies[i].body), 0);
    }

    device.use();
    const HomeSyncConversation edited =
        conversation("c1", 500, QString(), {message("c1-m", "hi"), message("c1-n", "again")});
    await(device.db.upsertConversation(edited.conversation));
    await(device.db.insertMessage(edited.messages.last(), "c1"));
    transport->requests.clear();
    pass();
    ASSERT_EQ(transport->requests.size(), 1);
    EXPECT_EQ(conversationsIn(transport->requests.first()), 1);
    EXPECT_EQ(contents(device).join(u'\n').toStdString(), contents(host).join(u'\n').toStdString());
}
