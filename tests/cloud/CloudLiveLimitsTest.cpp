// Live watches of the multi-user host end with their token: a sign-out, a
// token that ran out or expires while the watch is open sends no document
// more. One token cannot open watches without end, and a client that stops
// reading its results is cut off instead of being buffered for. The app's
// own channel waits for a sign-in and goes on with the next token.
#include "cloud/CloudHostFixture.h"
#include "cloud/CloudTestSupport.h"
#include "cloud/RawHostClient.h"
#include "providers/ThemeProvider.h"
#include "services/cloud/CloudDocument.h"
#include "support/TestUtil.h"
#include "utils/JsonInput.h"

#include "CloudLiveHub.h"
#include "PgConnection.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QWebSocket>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>

using json = nlohmann::ordered_json;
using CloudTestSupport::codeOf;

namespace
{

// How the host keeps a token: its SHA-256 only.
QByteArray digestOf(const QString &token)
{
    return QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex();
}

json watchMessage(qint64 id, const QString &token, const QString &collection)
{
    return {{"op", "watch"},
            {"id", id},
            {"token", token.toStdString()},
            {"query", {{"collection", collection.toStdString()}, {"filters", json::array()}}}};
}

// A WebSocket of the test's own on the host's live channel, keeping every
// message it gets.
class LiveSocket
{
public:
    explicit LiveSocket(const CloudHostFixture &host)
    {
        m_socket.setSslConfiguration(RawHostClient::trustingTheTestHost());
        QObject::connect(&m_socket, &QWebSocket::textMessageReceived, &m_socket,
                         [this](const QString &text) { keep(text.toUtf8()); });
        QObject::connect(&m_socket, &QWebSocket::binaryMessageReceived, &m_socket,
                         [this](const QByteArray &bytes) { keep(bytes); });
        QSignalSpy connected(&m_socket, &QWebSocket::connected);
        m_socket.open(QUrl(QStringLiteral("wss://127.0.0.1:%1/v1/live").arg(host.host->port())));
        m_open = connected.wait(15000);
    }
    bool isOpen() const { return m_open; }
    void send(const json &message) { m_socket.sendTextMessage(QString::fromStdString(message.dump())); }
    // Messages so far: results have "documents", refusals "code".
    const QList<json> &messages() const { return m_messages; }
    int results() const
    {
        int count = 0;
        for (const json &message : m_messages)
            count += message.contains("documents") ? 1 : 0;
        return count;
    }
    QString lastCode() const
    {
        for (qsizetype i = m_messages.size() - 1; i >= 0; --i)
            if (m_messages[i].contains("code")) return QString::fromStdString(m_messages[i].value("code", ""));
        return {};
    }

private:
    void keep(const QByteArray &bytes) { m_messages.append(JsonInput::parse<json>(bytes.toStdString(), false)); }
    QWebSocket m_socket;
    QList<json> m_messages;
    bool m_open = false;
};

TEST(CloudLiveLimits, AWatchEndsWithItsTokenAndSendsNothingAfter)
{
    CloudHostFixture host;
    std::unique_ptr<RemoteCloudBackend> writer = host.client();
    const QString uid = writer->signInAnonymously();
    TestUtil::await(writer->createAccountWithEmail(QStringLiteral("ada@example.org"), QStringLiteral("secret1")));
    const QString items = QStringLiteral("users/") + uid + QStringLiteral("/items");
    ASSERT_EQ(codeOf(writer->setDocument(items, QStringLiteral("a"), {{"n", 1}}, false)), u"ok");
    PgConnection database(host.conninfo);

    const struct {
        const char *what;
        // Ends the token of a second sign-in of the account.
        std::function<void(const QString &token)> end;
    } cases[] = {
        {"signed out",
         [&](const QString &token) {
             EXPECT_EQ(RawHostClient::request(host.host->port(), "POST", "/v1/auth/signout",
                                              RawHostClient::bearer(token), "{}")
                           .status,
                       200);
         }},
        {"refreshed (the old token is revoked)",
         [&](const QString &token) {
             EXPECT_EQ(RawHostClient::request(host.host->port(), "POST", "/v1/auth/refresh",
                                              RawHostClient::bearer(token), "{}")
                           .status,
                       200);
         }},
        {"ran out while the watch was open",
         [&](const QString &token) {
             database.exec("UPDATE tokens SET expires_at = $2 WHERE digest = $1",
                           {digestOf(token), QByteArray::number(QDateTime::currentMSecsSinceEpoch() - 1)});
         }},
        {"runs out on its own clock", [&](const QString &) {}},
    };
    int round = 0;
    for (const auto &c : cases) {
        std::unique_ptr<RemoteCloudBackend> reader = host.client();
        TestUtil::await(reader->signInWithEmail(QStringLiteral("ada@example.org"), QStringLiteral("secret1")));
        const QString token = reader->currentIdToken().value_or(QString());
        const bool ownClock = QLatin1String(c.what) == QLatin1String("runs out on its own clock");
        if (ownClock) {
            // A token that ends in a moment, before the watch starts.
            database.exec("UPDATE tokens SET expires_at = $2 WHERE digest = $1",
                          {digestOf(token), QByteArray::number(QDateTime::currentMSecsSinceEpoch() + 5000)});
        }
        LiveSocket live(host);
        ASSERT_TRUE(live.isOpen()) << c.what;
        live.send(watchMessage(1, token, items));
        ASSERT_TRUE(QTest::qWaitFor([&] { return live.results() == 1; }, 15000)) << c.what;

        c.end(token);
        if (!ownClock) {
            // The change that would be delivered next.
            ASSERT_EQ(codeOf(writer->setDocument(items, QStringLiteral("b%1").arg(++round), {{"n", 2}}, false)), u"ok");
        }
        EXPECT_TRUE(QTest::qWaitFor([&] { return live.lastCode() == u"unauthenticated"; }, 15000))
            << c.what << ": the watch is ended";
        // The writer's own live copy sees later changes; the ended watch not.
        std::unique_ptr<CloudLiveQuery> own(writer->watchQuery(CloudQuery{.collection = items}, nullptr));
        QSignalSpy ownChanged(own.get(), &CloudLiveQuery::changed);
        ASSERT_TRUE(ownChanged.wait(15000));
        ASSERT_EQ(codeOf(writer->setDocument(items, QStringLiteral("c%1").arg(round), {{"n", 3}}, false)), u"ok");
        ASSERT_TRUE(QTest::qWaitFor([&] { return ownChanged.size() >= 2; }, 15000));
        QTest::qWait(300);
        EXPECT_EQ(live.results(), 1) << c.what << ": documents went out after the token ended";
        EXPECT_EQ(host.host->liveWatchCount(), 1) << c.what << ": only the writer's own watch is left";
    }
}

TEST(CloudLiveLimits, OneTokenHoldsABoundedNumberOfWatches)
{
    CloudHostFixture host;
    std::unique_ptr<RemoteCloudBackend> guest = host.client();
    const QString uid = guest->signInAnonymously();
    const QString token = guest->currentIdToken().value_or(QString());
    const QString items = QStringLiteral("users/") + uid + QStringLiteral("/items");
    LiveSocket first(host);
    LiveSocket second(host);
    ASSERT_TRUE(first.isOpen() && second.isOpen());
    // Over two sockets, as a client that opens more connections would.
    for (int i = 0; i < CloudLiveHub::kMaxWatchesPerToken; ++i)
        (i % 2 ? second : first).send(watchMessage(i, token, items));
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.results() + second.results() == CloudLiveHub::kMaxWatchesPerToken; },
                                30000));
    first.send(watchMessage(1000, token, items));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !first.lastCode().isEmpty(); }, 15000));
    EXPECT_EQ(first.lastCode(), u"resource-exhausted");
    EXPECT_EQ(host.host->liveWatchCount(), CloudLiveHub::kMaxWatchesPerToken);
    // A watch under an id in use replaces it and counts once.
    second.send(watchMessage(1, token, items));
    QTest::qWait(300);
    EXPECT_EQ(host.host->liveWatchCount(), CloudLiveHub::kMaxWatchesPerToken);
}

// A client on a thread of its own that opens its watches and then stops
// reading anything (its thread waits), as a stalled or hostile peer does.
class StalledLiveClient : public QThread
{
public:
    StalledLiveClient(quint16 port, QString token, QString collection, int watches)
        : m_port(port), m_token(std::move(token)), m_collection(std::move(collection)), m_watches(watches)
    {
    }
    ~StalledLiveClient() override
    {
        m_resume.release();
        wait();
    }
    QSemaphore started;
    std::atomic<bool> opened{false};
    std::atomic<bool> cutOff{false};

    void resume() { m_resume.release(); }

protected:
    void run() override
    {
        // Before the socket, which may still signal while it goes.
        bool connected = false;
        bool closed = false;
        QWebSocket socket;
        socket.setSslConfiguration(RawHostClient::trustingTheTestHost());
        QObject::connect(&socket, &QWebSocket::connected, [&] { connected = true; });
        socket.open(QUrl(QStringLiteral("wss://127.0.0.1:%1/v1/live").arg(m_port)));
        (void)QTest::qWaitFor([&] { return connected; }, 15000);
        opened = connected;
        for (int i = 0; connected && i < m_watches; ++i)
            socket.sendTextMessage(QString::fromStdString(watchMessage(i, m_token, m_collection).dump()));
        socket.flush();
        started.release();
        m_resume.acquire();
        // Reading again: was the host still there?
        closed = socket.state() != QAbstractSocket::ConnectedState;
        QObject::connect(&socket, &QWebSocket::disconnected, [&] { closed = true; });
        (void)QTest::qWaitFor([&] { return closed; }, 15000);
        cutOff = closed;
    }

private:
    quint16 m_port;
    QString m_token;
    QString m_collection;
    int m_watches;
    QSemaphore m_resume;
};

TEST(CloudLiveLimits, AClientThatStopsReadingIsCutOff)
{
    CloudHostFixture host;
    std::unique_ptr<RemoteCloudBackend> guest = host.client();
    const QString uid = guest->signInAnonymously();
    const QString items = QStringLiteral("users/") + uid + QStringLiteral("/items");
    // Results of about 7 MB each.
    for (int i = 0; i < 8; ++i) {
        ASSERT_EQ(codeOf(guest->setDocument(items, QStringLiteral("big%1").arg(i),
                                            {{"blob", std::string(900 * 1024, char('a' + i))}}, false)),
                  u"ok");
    }
    StalledLiveClient stalled(host.host->port(), guest->currentIdToken().value_or(QString()), items, 8);
    stalled.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return stalled.started.tryAcquire(); }, 20000));
    ASSERT_TRUE(stalled.opened);
    // What it was sent stays unread until the host gives up on it.
    ASSERT_EQ(codeOf(guest->setDocument(items, QStringLiteral("small"), {{"n", 1}}, false)), u"ok");
    EXPECT_TRUE(QTest::qWaitFor([&] { return host.host->liveWatchCount() == 0; }, CloudLiveHub::kStalledMs + 60000))
        << "a socket that does not read is closed";
    stalled.resume();
    stalled.wait();
    EXPECT_TRUE(stalled.cutOff);
    // A client that reads is served as before.
    std::unique_ptr<CloudLiveQuery> live(guest->watchQuery(CloudQuery{.collection = items}, nullptr));
    QSignalSpy changed(live.get(), &CloudLiveQuery::changed);
    ASSERT_TRUE(changed.wait(30000));
    EXPECT_EQ(changed.first().at(0).value<QList<CloudDocument>>().size(), 9);
}

TEST(CloudLiveLimits, AClientThatStopsReadingHoldsOnePageOnTheHost)
{
    constexpr qint64 kPage = 1024 * 1024;
    CloudHostFixture host(json::object(), [](CloudHostServer::Config &config) { config.maxAnswerBytes = kPage; });
    std::unique_ptr<RemoteCloudBackend> guest = host.client();
    const QString uid = guest->signInAnonymously();
    const QString items = QStringLiteral("users/") + uid + QStringLiteral("/items");
    // Results of about 4 MB each, four pages.
    for (int i = 0; i < 6; ++i) {
        ASSERT_EQ(codeOf(guest->setDocument(items, QStringLiteral("big%1").arg(i),
                                            {{"blob", std::string(700 * 1024, char('a' + i))}}, false)),
                  u"ok");
    }
    StalledLiveClient stalled(host.host->port(), guest->currentIdToken().value_or(QString()), items, 8);
    stalled.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return stalled.started.tryAcquire(); }, 20000));
    ASSERT_TRUE(stalled.opened);
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.host->liveWatchCount() == 8; }, 20000));
    // Changes that every watch would be sent again for; a client that reads
    // sees the last of them.
    std::unique_ptr<CloudLiveQuery> live(guest->watchQuery(CloudQuery{.collection = items}, nullptr));
    QSignalSpy changed(live.get(), &CloudLiveQuery::changed);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(codeOf(guest->setDocument(items, QStringLiteral("small%1").arg(i), {{"n", i}}, false)), u"ok");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !changed.isEmpty() && changed.last().at(0).value<QList<CloudDocument>>().size() == 9; }, 60000));
    EXPECT_LE(host.host->peakQueuedBytes(), kPage + 64 * 1024);
    stalled.resume();
    stalled.wait();
}

json sharedTheme(const QString &uid, const QString &name)
{
    json theme = ThemeProvider::builtInThemes().at(1).toJson();
    theme["id"] = QString(uid + QStringLiteral("__") + name).toStdString();
    theme["uploadedBy"] = uid.toStdString();
    theme["downloadCount"] = 0;
    return theme;
}

TEST(CloudLiveLimits, TheAppsWatchWaitsForASignInAndGoesOnAfterASignOut)
{
    CloudHostFixture host;
    std::unique_ptr<RemoteCloudBackend> alice = host.client();
    const QString aliceId = alice->signInAnonymously();
    ASSERT_EQ(codeOf(alice->setDocument(QStringLiteral("themes"), aliceId + QStringLiteral("__dusk"),
                                        sharedTheme(aliceId, QStringLiteral("dusk")), false)),
              u"ok");

    // Watched before the app has signed in: it waits for the sign-in.
    std::unique_ptr<RemoteCloudBackend> bob = host.client();
    std::unique_ptr<CloudLiveQuery> gallery(
        bob->watchQuery(CloudQuery{.collection = QStringLiteral("themes")}, nullptr));
    QSignalSpy changed(gallery.get(), &CloudLiveQuery::changed);
    QSignalSpy failed(gallery.get(), &CloudLiveQuery::failed);
    QTest::qWait(500);
    EXPECT_TRUE(changed.isEmpty());
    const QString firstGuest = bob->signInAnonymously();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !changed.isEmpty(); }, 15000));
    EXPECT_EQ(changed.last().at(0).value<QList<CloudDocument>>().size(), 1);

    // Signed out (the host ends the old token's watch), the app's new guest
    // watches on.
    TestUtil::await(bob->signOutToGuest());
    ASSERT_NE(bob->currentUserId().value_or(QString()), firstGuest);
    ASSERT_EQ(codeOf(alice->setDocument(QStringLiteral("themes"), aliceId + QStringLiteral("__dawn"),
                                        sharedTheme(aliceId, QStringLiteral("dawn")), false)),
              u"ok");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !changed.isEmpty() && changed.last().at(0).value<QList<CloudDocument>>().size() == 2; }, 15000));
    EXPECT_TRUE(failed.isEmpty()) << failed.value(0).value(0).toString().toStdString();
}

} // namespace
