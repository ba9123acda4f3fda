// Commits that reach the multi-user host at the same moment: each is sent on
// a connection of its own under a token of its own (so the host's workers run
// them side by side), and the stored result must hold every acknowledged
// write.
#include "cloud/CloudHostFixture.h"
#include "cloud/RawHostClient.h"
#include "services/cloud/CloudDocument.h"
#include "services/cloud/CloudWire.h"
#include "utils/AppAdminConfig.h"

#include "CloudHostStore.h"
#include "PgConnection.h"

#include <QTest>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <vector>

using json = nlohmann::ordered_json;

namespace
{

// Tokens of one account, made in the host's database as a sign-in would.
QStringList parallelTokens(const CloudHostFixture &host, const QString &uid, int count)
{
    // Opens a connection of its own from the fixture's conninfo, so tokens are issued without a
    // sign-in request to the host.
    PgConnection database(host.conninfo);
    CloudHostStore store(database);
    QStringList tokens;
    for (int i = 0; i < count; ++i)
        tokens.append(store.issueToken(uid));
    return tokens;
}

// Creates the account straight in the database. The returned uid both owns the tokens and forms
// the users/ paths the tests write to.
QString parallelGuest(const CloudHostFixture &host)
{
    PgConnection database(host.conninfo);
    return CloudHostStore(database).createGuest();
}

// One call makes the body of one commit. The tests build all bodies before the first send, so no
// serialising falls between two requests.
QByteArray parallelCommitBody(const QList<CloudBatchWrite> &writes)
{
    json list = json::array();
    for (const CloudBatchWrite &write : writes)
        list.push_back(CloudWire::writeToJson(write));
    return QByteArray::fromStdString(json{{"writes", list}}.dump());
}

// Sends every commit at once (each from one of a few loopback addresses, so
// no address holds many handshakes) and gives the statuses in order.
std::vector<int> commitAtOnce(const CloudHostFixture &host, const QStringList &tokens, const QList<QByteArray> &bodies)
{
    // Held by pointer until the function returns, so all requests are in flight together.
    std::vector<std::unique_ptr<RawHostClient::Request>> requests;
    for (qsizetype i = 0; i < bodies.size(); ++i) {
        const QHostAddress from(QStringLiteral("127.0.0.%1").arg(2 + i % 8));
        // Token and body are paired by index, so tokens must be at least as long as bodies.
        requests.push_back(std::make_unique<RawHostClient::Request>(host.host->port(), "POST", "/v1/docs/commit",
                                                                    RawHostClient::bearer(tokens[i]), bodies[i], from));
    }
    // Waiting starts after the last request is created; a wait inside the loop above would run the
    // commits one after another. Answers are collected by index, not by arrival, so statuses[i]
    // belongs to bodies[i].
    std::vector<int> statuses;
    for (const auto &request : requests)
        statuses.push_back(request->wait(120000).status);
    return statuses;
}

// Reads the database directly rather than asking the host. A missing document comes back as a null
// json, on which value() throws instead of giving its default.
json storedDocument(const CloudHostFixture &host, const QString &collection, const QString &id)
{
    PgConnection database(host.conninfo);
    return CloudHostStore(database).readDocument(collection, id).value_or(json());
}

// All 50 commits race to create the same document. The statuses show that each was acknowledged; n
// shows that none was lost, since two writers starting from the same earlier state would leave it
// below 50.
TEST(CloudParallelWrites, IncrementsOfANewDocumentAllCount)
{
    CloudHostFixture host;
    const QString uid = parallelGuest(host);
    constexpr int kWriters = 50;
    const QStringList tokens = parallelTokens(host, uid, kWriters);
    const QString counters = QStringLiteral("users/") + uid + QStringLiteral("/counters");
    QList<QByteArray> bodies;
    for (int i = 0; i < kWriters; ++i) {
        bodies.append(parallelCommitBody({CloudBatchWrite{.collection = counters,
                                                          .id = QStringLiteral("new"),
                                                          .data = json{{"n", CloudFieldValue::increment(1)}},
                                                          .merge = true}}));
    }
    const std::vector<int> statuses = commitAtOnce(host, tokens, bodies);
    EXPECT_EQ(std::count(statuses.cbegin(), statuses.cend(), 200), kWriters);
    EXPECT_EQ(storedDocument(host, counters, QStringLiteral("new")).value("n", 0), kWriters);
}

// Bodies 2 * pair and 2 * pair + 1 go to the same new document, each with one field. If the later
// create replaced the earlier one, a field would be gone although both commits answered 200.
TEST(CloudParallelWrites, MergesIntoOneNewDocumentKeepEveryField)
{
    CloudHostFixture host;
    const QString uid = parallelGuest(host);
    constexpr int kPairs = 30;
    const QStringList tokens = parallelTokens(host, uid, 2 * kPairs);
    const QString notes = QStringLiteral("users/") + uid + QStringLiteral("/notes");
    QList<QByteArray> bodies;
    QStringList writers;
    for (int pair = 0; pair < kPairs; ++pair) {
        for (const char *field : {"left", "right"}) {
            bodies.append(parallelCommitBody({CloudBatchWrite{.collection = notes,
                                                              .id = QStringLiteral("pair-%1").arg(pair),
                                                              .data = json{{field, pair}},
                                                              .merge = true}}));
            // The size is read before the append, so it is the index of the body just added.
            writers.append(tokens[writers.size()]);
        }
    }
    const std::vector<int> statuses = commitAtOnce(host, writers, bodies);
    EXPECT_EQ(std::count(statuses.cbegin(), statuses.cend(), 200), 2 * kPairs);
    int whole = 0;
    for (int pair = 0; pair < kPairs; ++pair) {
        const json stored = storedDocument(host, notes, QStringLiteral("pair-%1").arg(pair));
        // The default of -1 lies outside the pair numbers, so a missing field can't pass for pair
        // 0, whose stored value is 0.
        whole += stored.value("left", -1) == pair && stored.value("right", -1) == pair ? 1 : 0;
    }
    EXPECT_EQ(whole, kPairs);
}

// A place where only the first write may create a document: of two publishers
// adding one entry at once, exactly one is stored and the other is refused.
TEST(CloudParallelWrites, OnlyOneOfTwoCreatesOfOneEntryPassesARuleOnTheEarlierState)
{
    CloudHostFixture host;
    const QString first = parallelGuest(host);
    const QString second = parallelGuest(host);
    // Set through a static call, not through the fixture, so the list is emptied again as soon as
    // the commits are answered.
    AppAdminConfig::setChangelogPublisherIds({first, second});
    constexpr int kRounds = 10;
    const QStringList firstTokens = parallelTokens(host, first, kRounds);
    const QStringList secondTokens = parallelTokens(host, second, kRounds);
    QList<QByteArray> bodies;
    QStringList writers;
    for (int round = 0; round < kRounds; ++round) {
        // This order puts the first account's commit at 2 * round and the second's at 2 * round +
        // 1, which the checks below rely on.
        for (const QString &uid : {first, second}) {
            bodies.append(parallelCommitBody({CloudBatchWrite{.collection = QStringLiteral("changelog"),
                                                              .id = QStringLiteral("v%1").arg(round),
                                                              .data = json{{"by", uid.toStdString()}}}}));
            writers.append(uid == first ? firstTokens[round] : secondTokens[round]);
        }
    }
    const std::vector<int> statuses = commitAtOnce(host, writers, bodies);
    AppAdminConfig::setChangelogPublisherIds({});
    for (int round = 0; round < kRounds; ++round) {
        const int a = statuses[std::size_t(2 * round)];
        const int b = statuses[std::size_t(2 * round + 1)];
        // Either account may win the race, so both orders pass; two 200s or two 403s fail.
        EXPECT_TRUE((a == 200 && b == 403) || (a == 403 && b == 200)) << round << ": " << a << ", " << b;
        const json stored = storedDocument(host, QStringLiteral("changelog"), QStringLiteral("v%1").arg(round));
        // The stored author must be the one who got 200: for round 3, statuses[6] = 403 and
        // statuses[7] = 200 mean v3 must name the second account.
        EXPECT_EQ(stored.value("by", std::string()), (a == 200 ? first : second).toStdString()) << round;
    }
}

} // namespace
