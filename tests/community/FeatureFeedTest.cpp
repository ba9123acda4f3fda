// The board's live lists: a long list's records, made off the calling
// thread, are the records of its documents in their order, and values and
// failures arrive in the order they came, however long each took to read.
#include "services/cloud/CloudDocument.h"
#include "services/community/FeatureRecords.h"
#include "services/community/FeatureRequestService.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;

namespace
{

// Well past the size from which a list is read off the calling thread, with a remainder of 7 so
// that it is not a whole multiple of that size.
constexpr qsizetype kLong = FeatureFeed::kOffThreadDocuments * 3 + 7;

// Every field follows from the index, so a record in the wrong place shows up as a mismatch. The
// prefix goes into the ids only and tells one list from another.
QList<CloudDocument> requestDocuments(qsizetype count, const QString &prefix = QStringLiteral("r"))
{
    QList<CloudDocument> out;
    for (qsizetype i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        out.append(CloudDocument{.id = prefix + QString::number(i),
                                 .data = {{"userId", "u" + n},
                                          {"title", "Request " + n},
                                          {"status", i % 2 ? "planned" : "pending"},
                                          {"voteCount", int(i % 13)},
                                          {"voterIds", {"u" + n}},
                                          {"createdAt", "2026-07-01T12:00:00.000"}}});
    }
    return out;
}

// The wait keeps the event loop running, which lets results from the pool reach the feed on this
// thread.
bool waitFor(const std::function<bool()> &done)
{
    return QTest::qWaitFor(done, 10000);
}

TEST(FeatureFeed, ALongListReadsAsItsDocumentsInTheirOrder)
{
    const QList<CloudDocument> documents = requestDocuments(kLong);
    FeatureFeed feed(FeatureFeed::Kind::requests);
    QSignalSpy updated(&feed, &FeatureFeed::updated);
    feed.deliver(documents);
    ASSERT_TRUE(waitFor([&] { return feed.hasValue(); }));
    // The whole list arrives as one update, not one for each piece.
    EXPECT_EQ(updated.size(), 1);
    ASSERT_EQ(feed.requests().size(), kLong);
    for (qsizetype i = 0; i < kLong; ++i) {
        // Reading the same document directly on this thread gives the record to compare with, so
        // the test pins down equal results and not particular values.
        const FeatureRequest expected = FeatureRequest::fromFirestore(documents[i]);
        const FeatureRequest &read = feed.requests()[i];
        EXPECT_EQ(read.id, expected.id);
        EXPECT_EQ(read.title, expected.title);
        EXPECT_EQ(read.status, expected.status);
        EXPECT_EQ(read.voteCount, expected.voteCount);
        EXPECT_EQ(read.voterIds, expected.voterIds);
        EXPECT_EQ(read.createdAt, expected.createdAt);
    }

    // Comments come oldest first, those of one moment in their list order.
    QList<CloudDocument> comments;
    // Ten comments share each moment, and later tens are older: 0 to 9 are at 1000000, 10 to 19 at
    // 999000. The feed has to turn the tens around and still keep 10 before 11 within them.
    for (qsizetype i = 0; i < kLong; ++i) {
        comments.append(CloudDocument{
            .id = QStringLiteral("c%1").arg(i),
            .data = {{"content", std::to_string(i)}, {"createdAt", CloudTimestamp::make(1000000 - (i / 10) * 1000)}}});
    }
    FeatureFeed thread(FeatureFeed::Kind::comments);
    thread.deliver(comments);
    ASSERT_TRUE(waitFor([&] { return thread.hasValue(); }));
    ASSERT_EQ(thread.comments().size(), kLong);
    for (qsizetype i = 1; i < kLong; ++i) {
        const FeatureComment &a = thread.comments()[i - 1];
        const FeatureComment &b = thread.comments()[i];
        ASSERT_LE(a.createdAt, b.createdAt) << i;
        if (a.createdAt == b.createdAt) {
            EXPECT_LT(a.content.toInt(), b.content.toInt()) << i;
        }
    }
}

// A two-core machine's global pool has two threads: two long lists read at
// once hold both, and their pieces still get read.
TEST(FeatureFeed, TwoLongListsReadAtOnceOnATwoThreadPoolBothArrive)
{
    QThreadPool &global = *QThreadPool::globalInstance();
    const int before = global.maxThreadCount();
    global.setMaxThreadCount(2);
    FeatureFeed first(FeatureFeed::Kind::requests);
    FeatureFeed second(FeatureFeed::Kind::requests);
    first.deliver(requestDocuments(kLong, QStringLiteral("a")));
    second.deliver(requestDocuments(kLong, QStringLiteral("b")));
    const bool arrived = waitFor([&] { return first.hasValue() && second.hasValue(); });
    // The old size is put back before the assertion, which returns on failure and would leave the
    // small pool to the tests that follow.
    global.setMaxThreadCount(before);
    ASSERT_TRUE(arrived) << "the reads wait on each other for the pool's threads";
    EXPECT_EQ(first.requests().size(), kLong);
    EXPECT_EQ(second.requests().size(), kLong);
}

TEST(FeatureFeed, ValuesAndFailuresArriveInTheOrderTheyCame)
{
    FeatureFeed feed(FeatureFeed::Kind::requests);
    QStringList events;
    QObject::connect(&feed, &FeatureFeed::updated, [&] {
        // The text is made while the signal is being handled, so it also shows that the new list
        // is already in place when updated is sent.
        events << QStringLiteral("list of %1, first %2").arg(feed.requests().size()).arg(feed.requests().value(0).id);
    });
    QObject::connect(&feed, &FeatureFeed::failed, [&](const QString &error) { events << error; });

    // A long list read off the thread, then a short one and a failure that
    // are ready at once: neither may overtake it.
    feed.deliver(requestDocuments(kLong, QStringLiteral("long")));
    feed.deliver(requestDocuments(2, QStringLiteral("short")));
    // The failure queues up behind both lists like any other delivery. It sets the error but
    // leaves the last list readable, as the checks below show.
    feed.fail(QStringLiteral("gone"));
    ASSERT_TRUE(waitFor([&] { return events.size() == 3; }));
    EXPECT_EQ(events, (QStringList{QStringLiteral("list of %1, first long0").arg(kLong),
                                   QStringLiteral("list of 2, first short0"), QStringLiteral("gone")}));
    EXPECT_TRUE(feed.hasValue());
    EXPECT_EQ(feed.error(), QStringLiteral("gone"));

    // A later list clears the failure.
    feed.deliver(requestDocuments(kLong, QStringLiteral("again")));
    ASSERT_TRUE(waitFor([&] { return events.size() == 4; }));
    EXPECT_FALSE(feed.error().has_value());
    EXPECT_EQ(feed.requests().size(), kLong);
}

TEST(FeatureFeed, ABrokenDocumentFailsTheListWithTheFirstFaultAndKeepsTheLastValue)
{
    FeatureFeed feed(FeatureFeed::Kind::requests);
    feed.deliver(requestDocuments(3));
    // No wait is needed: a short list is read during deliver() itself.
    ASSERT_TRUE(feed.hasValue());
    QList<CloudDocument> documents = requestDocuments(kLong);
    // Two faults far apart, so they fall in different pieces.
    documents[kLong - 5].data["title"] = 5;
    // This fault comes earlier in the list than the one at kLong - 5, so it must be the one
    // reported, whichever piece is finished first.
    documents[FeatureFeed::kOffThreadDocuments + 1].data["voteCount"] = "many";
    QString expected;
    try {
        FeatureRequest::fromFirestore(documents[FeatureFeed::kOffThreadDocuments + 1]);
    } catch (const std::exception &e) {
        expected = QString::fromUtf8(e.what());
    }
    // Guards the comparison below: if reading the broken document did not throw, there would be no
    // message to expect.
    ASSERT_FALSE(expected.isEmpty());
    QSignalSpy failed(&feed, &FeatureFeed::failed);
    feed.deliver(documents);
    ASSERT_TRUE(waitFor([&] { return !failed.isEmpty(); }));
    EXPECT_EQ(failed.first().at(0).toString(), expected);
    // The failed list is dropped as a whole, and the three records from before stay.
    EXPECT_EQ(feed.requests().size(), 3);
}

TEST(FeatureFeed, AFeedClosedWhileItsListIsReadHearsNothingMore)
{
    bool heard = false;
    // Deleting the feed right after deliver() races with the reads on the pool. Repeating it gives
    // the threads a chance to be at different points each time.
    for (int round = 0; round < 20; ++round) {
        auto *feed = new FeatureFeed(FeatureFeed::Kind::requests);
        QObject::connect(feed, &FeatureFeed::updated, [&heard] { heard = true; });
        feed->deliver(requestDocuments(kLong));
        delete feed;
    }
    // The reads under way finish on the pool and are dropped.
    QThreadPool::globalInstance()->waitForDone(10000);
    // The order matters: once the pool is done, any result still queued for this thread is handled
    // here, and only then does an unset flag prove anything.
    QCoreApplication::processEvents();
    EXPECT_FALSE(heard);
}

} // namespace
