// Live queries of the multi-user host, read as the account whose token the
// watch carries: a token that expired or was replaced (or none) is refused
// before any document goes out, in places everyone may read and in an
// owner's own. And
// a result far larger than one piece of reading reaches the app whole.
#include "cloud/CloudHostFixture.h"
#include "cloud/CloudTestSupport.h"
#include "providers/ThemeProvider.h"
#include "services/cloud/CloudDocument.h"
#include "services/cloud/RemoteLiveChannel.h"
#include "support/TestUtil.h"
#include "utils/JsonInput.h"

#include <QSignalSpy>
#include <QSslCertificate>
#include <QTest>
#include <QWebSocket>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>

using json = nlohmann::ordered_json;
using CloudTestSupport::codeOf;

namespace
{

// What the host answered one watch sent on a WebSocket of the test's own:
// the number of documents, or the refusal's code.
struct WatchAnswer {
    std::optional<int> documents;
    QString code;
};

WatchAnswer watchOnce(const CloudHostFixture &host, const std::optional<QByteArray> &token, const QString &collection)
{
    QWebSocket socket;
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setCaCertificates(QSslCertificate::fromPath(PgCluster::shared().certificateFile()));
    socket.setSslConfiguration(tls);
    QSignalSpy connected(&socket, &QWebSocket::connected);
    QSignalSpy text(&socket, &QWebSocket::textMessageReceived);
    QSignalSpy binary(&socket, &QWebSocket::binaryMessageReceived);
    socket.open(QUrl(QStringLiteral("wss://127.0.0.1:%1/v1/live").arg(host.host->port())));
    if (!connected.wait(10000)) return {};
    json watch = {
        {"op", "watch"}, {"id", 1}, {"query", {{"collection", collection.toStdString()}, {"filters", json::array()}}}};
    if (token) watch["token"] = token->toStdString();
    socket.sendTextMessage(QString::fromStdString(watch.dump()));
    for (int i = 0; i < 100 && text.isEmpty() && binary.isEmpty(); ++i)
        QTest::qWait(100);
    const QByteArray bytes = !binary.isEmpty() ? binary.first().at(0).toByteArray()
                             : !text.isEmpty() ? text.first().at(0).toString().toUtf8()
                                               : QByteArray();
    const json answer = JsonInput::parse<json>(bytes.toStdString(), false);
    WatchAnswer out;
    if (!answer.is_object()) return out;
    if (const auto documents = answer.find("documents"); documents != answer.end() && documents->is_array())
        out.documents = int(documents->size());
    out.code = QString::fromStdString(answer.value("code", std::string()));
    return out;
}

TEST(CloudLiveWatch, AWatchIsReadAsTheAccountOfItsTokenWhileTheTokenHolds)
{
    CloudHostFixture host;
    std::unique_ptr<RemoteCloudBackend> alice = host.client();
    std::unique_ptr<RemoteCloudBackend> bob = host.client();
    const QString aliceId = alice->signInAnonymously();
    bob->signInAnonymously();
    const QString items = QStringLiteral("users/") + aliceId + QStringLiteral("/items");
    ASSERT_EQ(codeOf(alice->setDocument(items, QStringLiteral("a"), {{"n", 1}}, false)), u"ok");
    json theme = ThemeProvider::builtInThemes().at(1).toJson();
    theme["id"] = QString(aliceId + QStringLiteral("__t")).toStdString();
    theme["uploadedBy"] = aliceId.toStdString();
    ASSERT_EQ(codeOf(alice->setDocument(QStringLiteral("themes"), aliceId + QStringLiteral("__t"), theme, false)),
              u"ok");

    // A forced refresh replaces Alice's token: the old one is revoked.
    const QByteArray replaced = alice->currentIdToken().value_or(QString()).toLatin1();
    TestUtil::await(alice->fetchIdToken(true));
    const QByteArray current = alice->currentIdToken().value_or(QString()).toLatin1();
    const QByteArray bobs = bob->currentIdToken().value_or(QString()).toLatin1();
    ASSERT_NE(replaced, current);

    struct Case {
        const char *what;
        std::optional<QByteArray> token;
        QString collection;
        std::optional<int> documents;
        const char *code;
    };
    const QString themes = QStringLiteral("themes");
    const Case cases[] = {
        {"current token, open place", current, themes, 1, ""},
        {"current token, own place", current, items, 1, ""},
        {"replaced token, open place", replaced, themes, std::nullopt, "unauthenticated"},
        {"replaced token, own place", replaced, items, std::nullopt, "unauthenticated"},
        {"never issued, open place", QByteArray(64, 'a'), themes, std::nullopt, "unauthenticated"},
        // As over HTTP, nothing is read without a sign-in.
        {"no token, open place", std::nullopt, themes, std::nullopt, "unauthenticated"},
        {"no token, own place", std::nullopt, items, std::nullopt, "unauthenticated"},
        {"another account, own place", bobs, items, std::nullopt, "permission-denied"},
    };
    for (const Case &c : cases) {
        const WatchAnswer answer = watchOnce(host, c.token, c.collection);
        EXPECT_EQ(answer.documents, c.documents) << c.what;
        EXPECT_EQ(answer.code, QString::fromLatin1(c.code)) << c.what;
    }
}

TEST(CloudLiveWatch, AResultOfManyPiecesReachesTheAppWholeAndAChangeFollowsIt)
{
    CloudHostFixture host;
    std::unique_ptr<RemoteCloudBackend> alice = host.client();
    const QString aliceId = alice->signInAnonymously();
    const QString items = QStringLiteral("users/") + aliceId + QStringLiteral("/items");
    // 100 documents of some 4 kB, with text that needs care: a result of
    // several hundred kB.
    QList<CloudBatchWrite> writes;
    for (int i = 0; i < 100; ++i) {
        json item = {{"rank", (i * 37) % 100},
                     {"title", "Item, [" + std::to_string(i) + "] {\"caf\u00e9\"} \\ \U0001F600"},
                     {"real", 0.25 * i},
                     {"body", std::string(4000, char('a' + i % 26))}};
        writes.append(CloudBatchWrite{.collection = items, .id = QStringLiteral("item%1").arg(i), .data = item});
    }
    ASSERT_EQ(codeOf(alice->commitBatch(writes)), u"ok");

    CloudQuery ranked{.collection = items, .orderBy = QStringLiteral("rank")};
    ranked.descending = true;
    const QList<CloudDocument> expected = TestUtil::await(alice->queryDocuments(ranked));
    ASSERT_EQ(expected.size(), 100);
    std::unique_ptr<CloudLiveQuery> live(alice->watchQuery(ranked, nullptr));
    QSignalSpy changed(live.get(), &CloudLiveQuery::changed);
    ASSERT_TRUE(changed.wait(20000));
    const QList<CloudDocument> first = changed.first().at(0).value<QList<CloudDocument>>();
    ASSERT_EQ(first.size(), expected.size());
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < first.size(); ++i) {
        EXPECT_EQ(first[i].id, expected[i].id) << i;
        EXPECT_EQ(first[i].data, expected[i].data) << i;
        bytes += qsizetype(first[i].data.dump().size());
    }
    EXPECT_GT(bytes, 4 * RemoteLiveChannel::kOffThreadBytes) << "read off the thread, in pieces";

    const QString last = expected.last().id;
    ASSERT_EQ(codeOf(alice->incrementField(items, last, QStringLiteral("rank"), 1000)), u"ok");
    // Results read before the change may still come first (the batch's own
    // change notice can arrive after the watch began): wait for one after it.
    const auto latest = [&changed] { return changed.last().at(0).value<QList<CloudDocument>>(); };
    EXPECT_TRUE(QTest::qWaitFor([&] { return !latest().isEmpty() && latest().first().id == last; }, 20000));
    EXPECT_EQ(latest().size(), 100);
}

} // namespace
