// The jobs' table on a real database in a temporary app folder.
#include "services/transcription/TranscriptionRepository.h"
#include "services/storage/AppPaths.h"
#include "services/storage/DatabaseService.h"
#include "services/storage/SqliteDatabase.h"
#include "services/storage/SqliteStatement.h"
#include "support/TestUtil.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{
// Checks how transcription jobs are written to and read from their SQLite table, including rows
// the repository would not write itself. Each test gets a new database in its own temporary
// folder, while the repository is one shared instance. The app root and the open database are
// shared state too, so SetUp redirects the root and closes the old database before anything is
// read, and TearDown closes it again before the root is put back. Tests go through the repository
// where they can, and use the raw connection to plant odd rows or to see the exact stored text.
class TranscriptionTable : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        AppPaths::setRootForTesting(dir.path());
        // A database left open by an earlier test would still belong to that test's folder.
        // Closing it makes the next access open one under the new root.
        DatabaseService::closeForTesting();
    }
    void TearDown() override
    {
        // Closed while the folder still exists: dir removes it in its destructor, which runs after
        // TearDown, and some systems cannot delete a file that is open.
        DatabaseService::closeForTesting();
        AppPaths::setRootForTesting(QString());
    }
    // The update time is 5 ms after the creation time, so a mix-up of the two columns shows in a
    // round trip.
    static TranscriptionJob tableJob(const QString &id, qint64 createdMs)
    {
        TranscriptionJob job;
        job.id = id;
        job.title = QStringLiteral("talk ") + id;
        job.sourceAudioPath = QStringLiteral("/music/talk.mp3");
        job.storedAudioPath = QStringLiteral("/support/transcriptions/audio/1_talk.mp3");
        job.createdAt = QDateTime::fromMSecsSinceEpoch(createdMs);
        job.updatedAt = QDateTime::fromMSecsSinceEpoch(createdMs + 5);
        return job;
    }
    // The service object is a temporary, but the connection is not tied to it. Callers borrow the
    // pointer and must not delete it.
    SqliteDatabase *db() { return TestUtil::await(DatabaseService().database()); }
    // A row written by hand, for shapes the repository never writes itself.
    void insertRaw(const char *sql)
    {
        // The database is new for each test, so a raw insert cannot rely on the table being there.
        TestUtil::await(TranscriptionRepository::instance().ensureTable());
        db()->exec(sql);
    }

    QTemporaryDir dir;
    TranscriptionRepository &repo = TranscriptionRepository::instance();
};
} // namespace

TEST_F(TranscriptionTable, RowsRoundTripAndListNewestFirst)
{
    // Written first although it is the middle one by time. The order of writing is 2000, 1000,
    // 3000, so neither that order nor its reverse can pass for newest first.
    TranscriptionJob full = tableJob(QStringLiteral("2000"), 2000);
    full.conversationId = QStringLiteral("c1");
    full.options.language = QStringLiteral("de");
    full.options.trimEndMs = 4500;
    full.status = TranscriptionJobStatus::complete;
    full.progress = 1.0;
    full.progressLabel = QStringLiteral("Complete");
    full.plainText = QStringLiteral("Hallo");
    full.srtText = QStringLiteral("1\n00:00:00,000 --> 00:00:01,000\nHallo");
    full.segments = {{0, 1000, QStringLiteral("Hallo")}};
    full.durationMs = 4500;
    TestUtil::await(repo.upsert(full));
    TestUtil::await(repo.upsert(tableJob(QStringLiteral("1000"), 1000)));
    TestUtil::await(repo.upsert(tableJob(QStringLiteral("3000"), 3000)));

    const QList<TranscriptionJob> jobs = TestUtil::await(repo.listAll());
    ASSERT_EQ(jobs.size(), 3);
    EXPECT_EQ(jobs[0].id, QStringLiteral("3000"));
    EXPECT_EQ(jobs[1].id, QStringLiteral("2000"));
    EXPECT_EQ(jobs[2].id, QStringLiteral("1000"));
    const TranscriptionJob &back = jobs[1];
    EXPECT_EQ(back.title, full.title);
    EXPECT_EQ(back.storedAudioPath, full.storedAudioPath);
    EXPECT_EQ(back.conversationId, QStringLiteral("c1"));
    EXPECT_EQ(back.options, full.options);
    EXPECT_EQ(back.status, TranscriptionJobStatus::complete);
    EXPECT_EQ(back.progressLabel, QStringLiteral("Complete"));
    EXPECT_EQ(back.srtText, full.srtText);
    EXPECT_EQ(back.segments, full.segments);
    EXPECT_EQ(back.durationMs, 4500);
    EXPECT_EQ(back.createdAt.toMSecsSinceEpoch(), 2000);
    EXPECT_EQ(back.updatedAt.toMSecsSinceEpoch(), 2005);

    // The whole row is replaced.
    TestUtil::await(repo.upsert(full.copyWith({.status = TranscriptionJobStatus::failed})));
    EXPECT_EQ(TestUtil::await(repo.getById(QStringLiteral("2000")))->status, TranscriptionJobStatus::failed);
    // Still three rows: a second write with a known id replaces the row and does not add one.
    EXPECT_EQ(TestUtil::await(repo.listAll()).size(), 3);

    TestUtil::await(repo.remove(QStringLiteral("2000")));
    // Removing an unknown id is no error and leaves the other rows as they are.
    TestUtil::await(repo.remove(QStringLiteral("no-such-job")));
    EXPECT_FALSE(TestUtil::await(repo.getById(QStringLiteral("2000"))));
    EXPECT_EQ(TestUtil::await(repo.listAll()).size(), 2);
}

TEST_F(TranscriptionTable, NoSegmentsAreStoredAsAnEmptyArray)
{
    TestUtil::await(repo.upsert(tableJob(QStringLiteral("1"), 1)));
    // Reads the columns directly, because the repository reads an empty string and "[]" alike as
    // no segments and would hide the difference.
    SqliteStatement &s = db()->statement("SELECT segments_json, options_json, status FROM transcriptions");
    ASSERT_TRUE(s.step());
    EXPECT_EQ(s.text(0), QStringLiteral("[]"));
    // The text is compared whole, so the order of the keys counts, and the trims are written as
    // reals even when they are whole numbers.
    EXPECT_EQ(s.text(1), QStringLiteral(R"({"includeTimestamps":true,"timestampGranularity":"phrase",)"
                                        R"("language":"en","trimStartMs":0.0,"trimEndMs":0.0})"));
    EXPECT_EQ(s.text(2), QStringLiteral("pending"));
    // A statement that has been stepped keeps its read open in SQLite until it is reset.
    s.reset();
}

TEST_F(TranscriptionTable, OddRowsReadWithDefaults)
{
    // Row a has unreadable options, an unknown status and a fractional duration. Row b has broken
    // segments and no duration. Row c has options and segments that parse but hold wrong types.
    insertRaw("INSERT INTO transcriptions (id, title, source_audio_path, options_json, status, progress, "
              "segments_json, duration_ms, created_at, updated_at) VALUES "
              "('a', 't', '/a.wav', 'not json', 'cancelled', 0.4, '', 1234.9, 10, 11), "
              "('b', 't', '/b.wav', '{}', 'running', 0, '{broken', NULL, 20, 21), "
              "('c', 't', '/c.wav', '{\"language\":null,\"trimEndMs\":\"x\"}', 'complete', 1, "
              "'[{\"text\":\"hi\"},{\"startMs\":1200.7}, 5]', NULL, 30, 31)");
    const std::optional<TranscriptionJob> a = TestUtil::await(repo.getById(QStringLiteral("a")));
    ASSERT_TRUE(a);
    // "cancelled" is not among the known status names, and unknown names read as pending.
    EXPECT_EQ(a->status, TranscriptionJobStatus::pending);
    EXPECT_EQ(a->options, TranscriptionOptions());
    EXPECT_TRUE(a->segments.isEmpty());
    // The fraction is cut off, not rounded: 1234.9 becomes 1234.
    EXPECT_EQ(a->durationMs, 1234);
    const std::optional<TranscriptionJob> b = TestUtil::await(repo.getById(QStringLiteral("b")));
    EXPECT_TRUE(b->segments.isEmpty());
    // NULL stays unset and does not turn into 0, which would mean an empty recording.
    EXPECT_FALSE(b->durationMs);
    const std::optional<TranscriptionJob> c = TestUtil::await(repo.getById(QStringLiteral("c")));
    EXPECT_EQ(c->options.language, QStringLiteral("en"));
    EXPECT_EQ(c->options.trimEndMs, 0);
    // Missing numbers read as 0, a missing text as empty, and 1200.7 is cut to 1200. The bare 5 in
    // the list is not an object and is dropped.
    const QList<TranscriptionSegment> expected = {{0, 0, QStringLiteral("hi")}, {1200, 0, QString()}};
    EXPECT_EQ(c->segments, expected);
}

// The two ways of reading treat a bad row differently: the list leaves it out and goes on, while
// asking for it by id throws.
TEST_F(TranscriptionTable, AnUnreadableRowDoesNotHideTheOthers)
{
    TestUtil::await(repo.upsert(tableJob(QStringLiteral("good"), 100)));
    // The creation time is 12.5 and not a whole number of milliseconds, which no row written by
    // the repository has.
    insertRaw("INSERT INTO transcriptions (id, title, source_audio_path, options_json, status, created_at, "
              "updated_at) VALUES ('bad', 't', '/x.wav', '{}', 'complete', 12.5, 13)");
    const QList<TranscriptionJob> jobs = TestUtil::await(repo.listAll());
    ASSERT_EQ(jobs.size(), 1);
    EXPECT_EQ(jobs[0].id, QStringLiteral("good"));
    EXPECT_THROW(TestUtil::await(repo.getById(QStringLiteral("bad"))), TranscriptionRowError);
    // The table stays usable after the failed read.
    EXPECT_TRUE(TestUtil::await(repo.getById(QStringLiteral("good"))));
}

TEST_F(TranscriptionTable, ValuesAreBoundNotSpliced)
{
    // Put into the SQL text as it is, the quote in this id would end the literal and the rest
    // would drop the table. Bound as a value it is just an odd id, and the row is found by it
    // again.
    TranscriptionJob odd = tableJob(QStringLiteral("x'); DROP TABLE transcriptions; --"), 5);
    odd.title = QStringLiteral("it's \"quoted\"");
    TestUtil::await(repo.upsert(odd));
    const std::optional<TranscriptionJob> back = TestUtil::await(repo.getById(odd.id));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->title, odd.title);
    EXPECT_EQ(TestUtil::await(repo.listAll()).size(), 1);
}
