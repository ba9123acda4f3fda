// Memory in the app as `parvel` composes it: the store over memory.db is
// installed at start, its facts go with every request to the server, and a
// memory.db that is not a database leaves memory off while chats go on.
#include "app/ComposedApp.h"

#include "premium/MemoryService.h"
#include "premium/PersonaMemoryService.h"

#include <QCryptographicHash>

using json = nlohmann::ordered_json;

namespace
{

class MemoryJoinsTest : public ComposedApp
{
protected:
    void SetUp() override
    {
        ComposedApp::SetUp();
        Preferences::instance().remove(QStringLiteral("memory_enabled"));
    }

    // The system text of the first chat request that is not a background job.
    QString firstReplySystemText() const
    {
        for (const FakeHttpServer::Request &r : server.requests()) {
            if (!r.path.endsWith(QLatin1String("/chat/completions"))) continue;
            if (r.body.contains("memory extraction assistant") || r.body.contains("short chat titles")) continue;
            const json body = json::parse(r.body.toStdString(), nullptr, false);
            for (const json &m : body.value("messages", json::array()))
                if (m.value("role", "") == "system") return QString::fromStdString(m.value("content", ""));
            return QString();
        }
        return QStringLiteral("<no chat request>");
    }

    bool sawExtraction() const
    {
        for (const FakeHttpServer::Request &r : server.requests())
            if (r.body.contains("memory extraction assistant")) return true;
        return false;
    }
};

TEST_F(MemoryJoinsTest, TheStoredFactsGoWithTheRequestAndTheTurnIsLearnedFrom)
{
    startApp();
    MemoryService &store = MemoryService::instance();
    ASSERT_TRUE(QTest::qWaitFor([&] { return store.isLoaded(); }, 10000));
    EXPECT_EQ(store.defaultDatabasePath(), QDir(AppPaths::databasesDir()).filePath(QStringLiteral("memory.db")));
    ASSERT_TRUE(TestUtil::await(store.addItem(QStringLiteral("Lives in Bergen"), QStringLiteral("personal"),
                                              std::nullopt, MemoryScope::global)));
    connectJan(true);
    pressNewChat();
    server.clearRequests();
    typeAndSend(QStringLiteral("Where should I travel this summer"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !chat()->isSendingMessage() && server.requestCount() > 0; }, 30000))
        << bannerText();
    const QString system = firstReplySystemText();
    EXPECT_TRUE(system.contains(QStringLiteral("--- User Memory ---\n"))) << system.toStdString();
    EXPECT_TRUE(system.contains(QStringLiteral("[Personal]\n• Lives in Bergen\n--- End Memory ---")))
        << system.toStdString();
    // After the reply the turn goes to the same server to be learned from.
    EXPECT_TRUE(QTest::qWaitFor([&] { return sawExtraction() && chat()->exclusiveJobsIdle(); }, 30000));

    // Switched off: no memory text goes with the next turn.
    store.setEnabled(false);
    server.clearRequests();
    typeAndSend(QStringLiteral("And what about the autumn"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !chat()->isSendingMessage() && server.requestCount() > 0; }, 30000));
    EXPECT_FALSE(firstReplySystemText().contains(QStringLiteral("User Memory")));
    QTest::qWait(300);
    EXPECT_FALSE(sawExtraction());
}

TEST_F(MemoryJoinsTest, AMemoryFileThatIsNotADatabaseLeavesMemoryOffAndChatsGoing)
{
    const QString path = QDir(AppPaths::databasesDir()).filePath(QStringLiteral("memory.db"));
    QByteArray junk("this is not a database, but the user's file all the same\n");
    junk = junk.repeated(100);
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(junk);
    }
    startApp();
    MemoryService &store = MemoryService::instance();
    ASSERT_TRUE(QTest::qWaitFor([&] { return store.hasFailed(); }, 10000));
    EXPECT_FALSE(store.isEnabled());
    connectJan(true);
    pressNewChat();
    server.clearRequests();
    typeAndSend(QStringLiteral("Tell me about fjords please"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !chat()->isSendingMessage() && server.requestCount() > 0; }, 30000));
    EXPECT_FALSE(chat()->error().has_value()) << bannerText();
    EXPECT_FALSE(firstReplySystemText().contains(QStringLiteral("User Memory")));
    QTest::qWait(300);
    EXPECT_FALSE(sawExtraction());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), junk);
}

} // namespace
