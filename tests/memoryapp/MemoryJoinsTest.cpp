// Memory in the app as `parvel` composes it: the store over memory.db is
// installed at start, its facts go with every request to the server, a
// memory.db that is not a database leaves memory off while chats go on, and a
// chat with a model of this machine is learned from every fourth user message.
#include "app/ComposedApp.h"

#include "services/memory/MemoryService.h"
#include "services/memory/PersonaMemoryService.h"
#include "services/ondevice/engine/LocalInferenceEngine.h"
#include "services/ondevice/engine/OnDeviceModelFiles.h"
#include "services/runtime/DesktopRuntimeManager.h"
#include "support/LlamaServerPeer.h"

#include <QCryptographicHash>
#include <QMutex>

#include <algorithm>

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

// Quitting while the turn is still being learned from, against a server
// that takes the request and does not answer: the quit cuts the request and
// waits for the job, which stores nothing and leaves nothing behind (the
// sanitizers' leak check at the program's end holds it to that).
TEST_F(MemoryJoinsTest, QuittingWhileATurnIsLearnedFromStoresNothingAndLeavesNothingBehind)
{
    server.route("POST", QStringLiteral("/v1/chat/completions"), [](const FakeHttpServer::Request &request) {
        FakeHttpServer::Response answer = ComposedAppSupport::streamedReply({"Bergen", " in June."});
        if (request.body.contains("memory extraction assistant")) answer.hang = true;
        return answer;
    });
    startApp();
    MemoryService &store = MemoryService::instance();
    ASSERT_TRUE(QTest::qWaitFor([&] { return store.isLoaded(); }, 10000));
    const qsizetype before = store.items().size();
    connectJan(true);
    pressNewChat();
    typeAndSend(QStringLiteral("I live in Bergen and I hike every weekend"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sawExtraction(); }, 30000)) << bannerText();
    EXPECT_FALSE(chat()->backgroundJobs().idle()) << "the job waits on the server";

    // Quit, as the app's quit runs it.
    root->shutDown();
    EXPECT_TRUE(chat()->backgroundJobs().idle()) << "the quit left the job waiting";
    EXPECT_EQ(store.items().size(), before) << "a cut request stored facts";
    // Every request the server got is whole: none was cut half-way.
    for (const FakeHttpServer::Request &r : server.requests())
        if (r.method == "POST") EXPECT_FALSE(json::parse(r.body.toStdString(), nullptr, false).is_discarded());
    // A turn after the quit began is not learned from.
    const int extractions = int(std::count_if(server.requests().cbegin(), server.requests().cend(), [](const auto &r) {
        return r.body.contains("memory extraction assistant");
    }));
    EXPECT_EQ(extractions, 1);
}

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
    EXPECT_TRUE(QTest::qWaitFor([&] { return sawExtraction() && chat()->backgroundJobs().idle(); }, 30000));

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

// Read before any test points HOME (where the peers' cache is found) at its temporary folder.
const QString g_tinyModelPath = LlamaServerPeer::modelPath();

// The app's log lines while a test runs (passed on to the previous handler too).
class MemoryLogCapture
{
public:
    MemoryLogCapture() { s_previous = qInstallMessageHandler(&MemoryLogCapture::handle); }
    ~MemoryLogCapture()
    {
        qInstallMessageHandler(s_previous);
        QMutexLocker lock(&s_mutex);
        s_lines.clear();
    }
    static QStringList linesWith(const QString &part)
    {
        QMutexLocker lock(&s_mutex);
        return s_lines.filter(part);
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        {
            QMutexLocker lock(&s_mutex);
            s_lines.append(message);
        }
        if (s_previous) s_previous(type, context, message);
    }
    static inline QtMessageHandler s_previous = nullptr;
    static inline QMutex s_mutex;
    static inline QStringList s_lines;
};

// The tiny random-weight GGUF in process as the chat's model, with learning on
// this machine switched on: the first three user messages are not learned from,
// the fourth is, through the on-device engine; its output is no fact list, so
// nothing is stored and nothing is listed under the reply.
TEST_F(MemoryJoinsTest, AnOnDeviceChatIsLearnedFromAtTheFourthUserMessage)
{
    if (g_tinyModelPath.isEmpty()) GTEST_SKIP() << "the tiny model is missing (scripts/test-peers.sh)";
    OnDeviceModel tiny;
    tiny.id = QStringLiteral("local/tiny/Q8_0");
    tiny.displayName = QStringLiteral("Tiny");
    tiny.ready = true;
    tiny.localPath = g_tinyModelPath;
    OnDeviceModelFiles::setLookup(
        [tiny](const QString &id) { return id == tiny.id ? std::optional<OnDeviceModel>(tiny) : std::nullopt; });
    // Without the server program, GGUF turns run in process.
    DesktopRuntimeManager::instance().setBinaryPathForTesting(std::nullopt);
    struct Restore {
        ~Restore()
        {
            TestUtil::await(LocalInferenceEngine::instance().unload());
            DesktopRuntimeManager::instance().useBundledBinaryForTesting();
            OnDeviceModelFiles::setLookup({});
        }
    } restore;
    MemoryLogCapture log;

    startApp();
    MemoryService &store = MemoryService::instance();
    ASSERT_TRUE(QTest::qWaitFor([&] { return store.isLoaded(); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([] { return PersonaMemoryService::instance().isLoaded(); }, 10000));
    ASSERT_TRUE(TestUtil::await(store.addItem(QStringLiteral("Lives in Bergen"), QStringLiteral("personal"),
                                              std::nullopt, MemoryScope::global)));
    TestUtil::await(PersonaMemoryService::instance().setOnDeviceExtractionEnabled(true));
    AppSettings onDevice = settings()->settings();
    onDevice.activeProviderKind = QStringLiteral("onDeviceGguf");
    onDevice.selectedLocalModelId = tiny.id;
    onDevice.maxTokens = 12;
    onDevice.temperature = 0.0;
    TestUtil::await(settings()->updateSettings(onDevice));
    // The turns go to the app's chat engine as the composer hands them over.
    TestUtil::await(chat()->createNewConversation());
    // A chat the user named: no title of the model's is asked for beside the
    // turns (512 tokens of a random-weight model cost minutes on a busy machine).
    TestUtil::await(
        chat()->titles().updateConversationTitle(chat()->currentConversationId(), QStringLiteral("Balcony")));

    const QStringList turns{QStringLiteral("I grow tomatoes on my balcony"),
                            QStringLiteral("My sister lives in Oslo now"), QStringLiteral("I play the cello badly"),
                            QStringLiteral("I am learning Norwegian for work")};
    const QString started = QStringLiteral("[Memory Extraction] Starting background extraction via on-device");
    for (qsizetype i = 0; i < turns.size(); ++i) {
        SCOPED_TRACE(i + 1);
        TestUtil::await(chat()->sendMessage(turns[i], settings()->settings(), settings(), nullptr));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return !chat()->isSendingMessage() && chat()->currentMessages().size() == (i + 1) * 2 &&
                       (i == 3 || chat()->backgroundJobs().idle());
            },
            180000))
            << bannerText();
        ASSERT_FALSE(chat()->error().has_value()) << bannerText();
        if (i < 3) {
            EXPECT_TRUE(MemoryLogCapture::linesWith(started).isEmpty());
        }
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !MemoryLogCapture::linesWith(started).isEmpty(); }, 60000));
    // The fourth turn's extraction asks the engine for up to 1024 tokens; on a
    // busy machine random weights may take minutes to write them, so after a
    // while it is stopped as the user's stop would, and what came is read.
    if (!QTest::qWaitFor([&] { return chat()->backgroundJobs().idle(); }, 60000))
        LocalInferenceEngine::instance().cancelActive();
    ASSERT_TRUE(QTest::qWaitFor([&] { return chat()->backgroundJobs().idle(); }, 60000));
    EXPECT_EQ(MemoryLogCapture::linesWith(started).size(), 1);
    // The engine answered: a failure would say so, an unreadable answer is the model's.
    for (const QString &line : MemoryLogCapture::linesWith(QStringLiteral("Memory extraction skipped")))
        EXPECT_TRUE(line.contains(QLatin1String("the answer is"))) << line.toStdString();
    ASSERT_EQ(store.items().size(), 1);
    EXPECT_EQ(store.items().first().content, QStringLiteral("Lives in Bergen"));
    for (const ChatMessage &m : chat()->currentMessages())
        EXPECT_TRUE(chat()->openChat().memoryEventsFor(m.id).isEmpty()) << m.id.toStdString();
}

} // namespace
