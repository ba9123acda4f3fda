// A query's answer is one page of documents at most: the host sends the rest
// in further pages (HTTP: the app asks again from "next"; live: the host
// sends them in turn), and the app gets the whole result as one list. A
// client that sends queries without reading the answers holds one answer on
// the host, not one per query.
#include "cloud/CloudHostFixture.h"
#include "cloud/CloudTestSupport.h"
#include "cloud/RawHostClient.h"
#include "services/cloud/CloudDocument.h"
#include "services/cloud/CloudQueryEval.h"
#include "services/cloud/CloudWire.h"
#include "support/TestUtil.h"

#include "CloudHostStore.h"
#include "PgConnection.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>

using json = nlohmann::ordered_json;
using CloudTestSupport::codeOf;

namespace
{

constexpr qint64 kPageBytes = 16 * 1024;

struct PagedHost {
    PagedHost()
        : host(json::object(), [](CloudHostServer::Config &config) { config.maxAnswerBytes = kPageBytes; }),
          client(host.client())
    {
        uid = client->signInAnonymously();
        items = QStringLiteral("users/") + uid + QStringLiteral("/items");
        // 60 documents of about 1 kB: a result of about four pages.
        QList<CloudBatchWrite> writes;
        for (int i = 0; i < 60; ++i) {
            json data = {{"rank", (i * 37) % 20},
                         {"kind", i % 3 == 0 ? "odd" : "even"},
                         {"body", std::string(1000, char('a' + i % 26))}};
            const QString id = QStringLiteral("item%1").arg(i, 3, 10, QLatin1Char('0'));
            writes.append(CloudBatchWrite{.collection = items, .id = id, .data = data});
            stored.append(CloudDocument{.id = id, .data = data});
        }
        if (codeOf(client->commitBatch(writes)) != u"ok") throw std::runtime_error("no documents");
    }
    QStringList expectedIds(const CloudQuery &query) const
    {
        QList<CloudDocument> matching;
        for (const CloudDocument &document : stored)
            if (CloudQueryEval::matches(query, document.data)) matching.append(document);
        QStringList ids;
        for (const CloudDocument &document : CloudQueryEval::arrange(query, matching))
            ids.append(document.id);
        return ids;
    }

    CloudHostFixture host;
    std::unique_ptr<RemoteCloudBackend> client;
    QString uid;
    QString items;
    QList<CloudDocument> stored;
};

QStringList pagedIds(const QList<CloudDocument> &documents)
{
    QStringList ids;
    for (const CloudDocument &document : documents)
        ids.append(document.id);
    return ids;
}

TEST(CloudAnswerPages, AQueryLargerThanAPageReachesTheAppWholeInItsOrder)
{
    PagedHost paged;
    const QString rank = QStringLiteral("rank");
    const struct {
        const char *what;
        CloudQuery query;
    } cases[] = {
        {"by id", CloudQuery{.collection = paged.items}},
        {"by a field, descending", CloudQuery{.collection = paged.items, .orderBy = rank, .descending = true}},
        {"by a field with a limit past one page", CloudQuery{.collection = paged.items, .orderBy = rank, .limit = 35}},
        {"a limit within the first page", CloudQuery{.collection = paged.items, .limit = 5}},
        {"filtered", CloudQuery{.collection = paged.items,
                                .whereEqual = {{QStringLiteral("kind"), json("even")}},
                                .orderBy = rank}},
    };
    for (const auto &c : cases) {
        const QStringList expected = paged.expectedIds(c.query);
        ASSERT_FALSE(expected.isEmpty()) << c.what;
        const QList<CloudDocument> got = TestUtil::await(paged.client->queryDocuments(c.query));
        EXPECT_EQ(pagedIds(got).join(u' ').toStdString(), expected.join(u' ').toStdString()) << c.what;
        for (const CloudDocument &document : got)
            EXPECT_EQ(document.data.value("body", std::string()).size(), 1000u) << c.what;
    }

    // One answer of the host holds a page, and says where the next starts.
    const QByteArray body = QByteArray::fromStdString(
        json{{"query", CloudWire::queryToJson(CloudQuery{.collection = paged.items})}}.dump());
    const RawHostClient::Answer first =
        RawHostClient::request(paged.host.host->port(), "POST", "/v1/docs/query",
                               RawHostClient::bearer(paged.client->currentIdToken().value_or(QString())), body);
    ASSERT_EQ(first.status, 200);
    EXPECT_LE(first.body.size(), kPageBytes + 2048);
    const json answer = first.json();
    EXPECT_GT(answer["documents"].size(), 1u);
    EXPECT_LT(answer["documents"].size(), 60u);
    EXPECT_EQ(answer["next"]["id"], answer["documents"].back()["id"]);
}

TEST(CloudAnswerPages, ALiveResultLargerThanAPageArrivesAsOneList)
{
    PagedHost paged;
    const CloudQuery ranked{.collection = paged.items, .orderBy = QStringLiteral("rank"), .descending = true};
    std::unique_ptr<CloudLiveQuery> live(paged.client->watchQuery(ranked, nullptr));
    QSignalSpy changed(live.get(), &CloudLiveQuery::changed);
    ASSERT_TRUE(changed.wait(20000));
    const QStringList expected = paged.expectedIds(ranked);
    EXPECT_EQ(pagedIds(changed.first().at(0).value<QList<CloudDocument>>()).join(u' ').toStdString(),
              expected.join(u' ').toStdString());
    // A change is a whole new list again, never a page of it.
    ASSERT_EQ(codeOf(paged.client->setDocument(paged.items, QStringLiteral("item999"), {{"rank", 100}}, false)), u"ok");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QList<CloudDocument> latest = changed.last().at(0).value<QList<CloudDocument>>();
            return !latest.isEmpty() && latest.first().id == u"item999";
        },
        20000));
    for (const QList<QVariant> &emitted : std::as_const(changed))
        EXPECT_GE(emitted.at(0).value<QList<CloudDocument>>().size(), 60);
}

// Sends its requests on one connection from a thread of its own, then stops
// reading (the thread waits), as a stalled or hostile client does.
class StalledHttpClient : public QThread
{
public:
    StalledHttpClient(quint16 port, QByteArray requests) : m_port(port), m_requests(std::move(requests)) {}
    ~StalledHttpClient() override
    {
        m_resume.release();
        wait();
    }
    QSemaphore sent;
    void resume() { m_resume.release(); }

protected:
    void run() override
    {
        QSslSocket socket;
        socket.setSslConfiguration(RawHostClient::trustingTheTestHost());
        socket.setPeerVerifyName(QStringLiteral("127.0.0.1"));
        socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), m_port);
        if (socket.waitForEncrypted(20000)) {
            socket.write(m_requests);
            while (socket.bytesToWrite() > 0 && socket.waitForBytesWritten(20000)) {
            }
        }
        sent.release();
        m_resume.acquire();
    }

private:
    quint16 m_port;
    QByteArray m_requests;
    QSemaphore m_resume;
};

TEST(CloudAnswerPages, AClientThatDoesNotReadItsAnswersHoldsOneOfThem)
{
    // Pages of 1 MB, and documents enough for several.
    CloudHostFixture host(json::object(), [](CloudHostServer::Config &config) { config.maxAnswerBytes = 1024 * 1024; });
    std::unique_ptr<RemoteCloudBackend> client = host.client();
    const QString uid = client->signInAnonymously();
    const QString items = QStringLiteral("users/") + uid + QStringLiteral("/items");
    for (int i = 0; i < 6; ++i) {
        ASSERT_EQ(codeOf(client->setDocument(items, QStringLiteral("big%1").arg(i),
                                             {{"blob", std::string(500 * 1024, char('a' + i))}}, false)),
                  u"ok");
    }
    const QByteArray body =
        QByteArray::fromStdString(json{{"query", CloudWire::queryToJson(CloudQuery{.collection = items})}}.dump());
    QByteArray requests;
    for (int i = 0; i < 20; ++i) {
        requests += "POST /v1/docs/query HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                    "Authorization: Bearer " +
                    client->currentIdToken().value_or(QString()).toLatin1() +
                    "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    }
    StalledHttpClient stalled(host.host->port(), requests);
    stalled.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return stalled.sent.tryAcquire(); }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return host.host->peakQueuedBytes() > 0; }, 30000));
    // Checks that nothing more piles up within a span: the twenty answers
    // would be built one after another in well under this.
    QTest::qWait(3000); // nothing-happens wait
    EXPECT_LE(host.host->peakQueuedBytes(), 1024 * 1024 + 64 * 1024);
    stalled.resume();
    stalled.wait();
    // Others are served meanwhile and after.
    EXPECT_EQ(TestUtil::await(client->queryDocuments(CloudQuery{.collection = items})).size(), 6);
}

TEST(CloudAnswerPages, APageIsFilledByTheTextItSendsHoweverWellTheDocumentsCompress)
{
    CloudHostFixture host;
    std::unique_ptr<RemoteCloudBackend> client = host.client();
    const QString uid = client->signInAnonymously();
    const QString items = QStringLiteral("users/") + uid + QStringLiteral("/items");
    // Documents of 900 kB of one letter, which PostgreSQL keeps in a few kB
    // each: written through the store, as the host writes them.
    PgConnection database(host.conninfo);
    CloudHostStore store(database);
    constexpr int kDocuments = 30;
    QList<CloudBatchWrite> writes;
    for (int i = 0; i < kDocuments; ++i)
        writes.append(CloudBatchWrite{.collection = items,
                                      .id = QStringLiteral("doc%1").arg(i, 2, 10, QLatin1Char('0')),
                                      .data = {{"blob", std::string(900 * 1024, 'a')}}});
    store.commit(uid, writes, {});
    ASSERT_LT(database.exec("SELECT sum(pg_column_size(data)) FROM documents").int64(0, 0), 1024 * 1024)
        << "the documents compress";

    const struct {
        const char *what;
        const char *before;
    } cases[] = {
        {"measured when written", nullptr},
        {"written before their text was measured", "UPDATE documents SET text_bytes = NULL"},
    };
    for (const auto &c : cases) {
        if (c.before) database.execScript(c.before);
        const CloudHostStore::QueryPage page =
            store.queryText(uid, CloudQuery{.collection = items}, CloudHostServer::kMaxAnswerBytes);
        EXPECT_EQ(page.count, 1) << c.what;
        EXPECT_TRUE(page.next.has_value()) << c.what;
        // One page's documents came out of the database, not the collection.
        EXPECT_LE(page.rowsRead, 2) << c.what;
    }
    // A database of an older host gets the sizes once, at the next start.
    database.execScript("ALTER TABLE documents DROP COLUMN text_bytes");
    host.restartHost();
    EXPECT_EQ(database.exec("SELECT count(*) FROM documents WHERE text_bytes IS DISTINCT FROM octet_length(data::text)")
                  .int64(0, 0),
              0);
    // The app still gets the whole collection, a page at a time.
    std::unique_ptr<RemoteCloudBackend> reader = host.resumedClient(uid, client->currentIdToken().value_or(QString()));
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(TestUtil::await(reader->queryDocuments(CloudQuery{.collection = items})).size(), kDocuments);
}

} // namespace
