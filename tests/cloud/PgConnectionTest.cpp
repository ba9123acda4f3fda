// Statements sent to the host's database in one round trip: their results in
// order, the first failure as the error, and a connection that goes on
// working afterwards whichever statement failed.
#include "cloud/PgCluster.h"

#include "PgConnection.h"

#include <gtest/gtest.h>

namespace
{

TEST(PgConnection, PipelinedStatementsGiveTheirResultsAndFailWithoutBreakingTheConnection)
{
    PgConnection db(PgCluster::shared().createDatabase());
    db.execScript("CREATE TABLE t (n int PRIMARY KEY)");
    const PgConnection::Params none;
    const PgConnection::Params two{QByteArray("2")};
    const PgConnection::Params notANumber{QByteArray("x")};

    std::vector<PgResult> results =
        db.execPipelined({{"INSERT INTO t VALUES (1)", none}, {"SELECT n + $1::int FROM t", two}});
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results.at(1).rows(), 1);
    EXPECT_EQ(results.at(1).int64(0, 0), 3);

    // A failure in either place: its error, nothing after it written, and the
    // connection as good as before.
    struct Case {
        const char *first;
        const PgConnection::Params &firstParams;
        const char *second;
        const PgConnection::Params &secondParams;
        const char *sqlState;
    };
    const Case cases[] = {
        {"SELECT $1::int", notANumber, "INSERT INTO t VALUES (5)", none, "22P02"},
        {"INSERT INTO t VALUES (6)", none, "INSERT INTO t VALUES (1)", none, "23505"},
    };
    for (const Case &c : cases) {
        try {
            db.execPipelined({{c.first, c.firstParams}, {c.second, c.secondParams}});
            ADD_FAILURE() << c.first << " / " << c.second << " did not fail";
        } catch (const PgError &e) {
            EXPECT_EQ(e.sqlState(), QByteArray(c.sqlState)) << e.what();
        }
        // One implicit transaction: the statement before a failing one is gone too.
        EXPECT_EQ(db.exec("SELECT count(*) FROM t").int64(0, 0), 1) << c.first;
        EXPECT_EQ(db.execPipelined({{"SELECT 7", none}}).at(0).int64(0, 0), 7);
    }
}

} // namespace
