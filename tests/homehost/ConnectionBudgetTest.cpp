// The rules of the one connection budget both servers use, as a table of
// connections coming, moving and going at given times, and the shipped
// parameters of the two servers checked against what the rules promise.
#include "services/httpserver/ConnectionBudget.h"

#include <QHash>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace
{

using Rules = ConnectionBudget::Rules;
using Phase = ConnectionBudget::Phase;

// Small numbers, so that every rule shows in a few steps.
Rules smallRules()
{
    Rules rules;
    rules.handshakeMs = 1000;
    rules.handshakeMaxMs = 3000;
    rules.handshakeMinRate = 500;
    rules.headMs = 2000;
    rules.headMaxMs = 4000;
    rules.headMinRate = 500;
    rules.idleMs = 10000;
    rules.unprovenIdleMs = 1500;
    rules.answerBytes = 1000;
    rules.answerGraceMs = 100;
    rules.total = 4;
    rules.perAddress = 3;
    rules.reserve = 0;
    return rules;
}

Rules withPlaces(int total, int perAddress, int reserve)
{
    Rules rules = smallRules();
    rules.total = total;
    rules.perAddress = perAddress;
    rules.reserve = reserve;
    return rules;
}

enum class Op {
    admit,
    admitProxied, // from a balancer, its client not named yet
    name,         // the balancer's header names the client
    handshakeBytes,
    handshakeDone,
    headBytes,
    headDone,
    waitForHead,
    prove,
    answer,
    deadline,
    release
};

// One step: `who` is a connection's name; for admit and name, "name@address".
struct Step {
    Op op;
    const char *who;
    qint64 at = 0;
    qint64 value = 0;
    // admit: "" admitted, else the refusal (name: "refused"); admit, name and
    // answer: the names cut, comma-separated.
    const char *refused = "";
    const char *cut = "";
};

struct Case {
    const char *name;
    Rules rules;
    QList<Step> steps;
    int count = -1; // connections held at the end; -1: not checked
};

class BudgetRun
{
public:
    explicit BudgetRun(const Rules &rules) : budget(rules) {}

    void step(const Step &s)
    {
        const QString who = QString::fromLatin1(s.who);
        const std::string trace = std::string("step on ") + s.who + " at " + std::to_string(s.at);
        SCOPED_TRACE(trace);
        switch (s.op) {
        case Op::admit:
        case Op::admitProxied: {
            const QString name = who.section(QLatin1Char('@'), 0, 0);
            const QString address = who.section(QLatin1Char('@'), 1);
            const ConnectionBudget::Admission admission = budget.admit(address, s.at, s.op == Op::admitProxied);
            EXPECT_EQ(QString::fromLatin1(admission.refused ? admission.refused : ""), QString::fromLatin1(s.refused));
            if (admission.id) ids.insert(name, admission.id);
            EXPECT_EQ(names(admission.evicted), QString::fromLatin1(s.cut));
            break;
        }
        case Op::name: {
            const QString name = who.section(QLatin1Char('@'), 0, 0);
            QList<ConnectionBudget::Id> held;
            for (const ConnectionBudget::Id id : std::as_const(ids))
                if (id != ids.value(name) && budget.holds(id)) held.append(id);
            const bool named = budget.setAddress(ids.value(name), who.section(QLatin1Char('@'), 1));
            EXPECT_EQ(std::string(named ? "" : "refused"), std::string(s.refused));
            QList<ConnectionBudget::Id> gone;
            for (const ConnectionBudget::Id id : held)
                if (!budget.holds(id)) gone.append(id);
            std::sort(gone.begin(), gone.end());
            EXPECT_EQ(names(gone), QString::fromLatin1(s.cut));
            break;
        }
        case Op::handshakeBytes:
            budget.setHandshakeBytes(ids.value(who), s.value);
            break;
        case Op::handshakeDone:
            budget.handshakeDone(ids.value(who), s.at);
            break;
        case Op::headBytes:
            budget.setHeadBytes(ids.value(who), s.value, s.at);
            break;
        case Op::headDone:
            budget.headDone(ids.value(who));
            break;
        case Op::waitForHead:
            budget.waitForHead(ids.value(who), s.at);
            break;
        case Op::prove:
            budget.prove(ids.value(who));
            break;
        case Op::answer:
            EXPECT_EQ(names(budget.answerQueued(ids.value(who), s.value, s.at)), QString::fromLatin1(s.cut));
            break;
        case Op::deadline:
            EXPECT_EQ(budget.deadline(ids.value(who)), s.value);
            break;
        case Op::release:
            budget.release(ids.value(who));
            break;
        }
    }

    QString names(const QList<ConnectionBudget::Id> &list) const
    {
        QStringList out;
        for (const ConnectionBudget::Id id : list)
            out.append(ids.key(id));
        return out.join(QLatin1Char(','));
    }

    ConnectionBudget budget;
    QHash<QString, ConnectionBudget::Id> ids;
};

TEST(ConnectionBudget, DeadlinesCountFromTheAcceptAndGrowOnlyWithTheLeastRate)
{
    // start, base, most, least rate, bytes -> deadline
    const struct {
        qint64 start;
        int base;
        int most;
        qint64 rate;
        qint64 bytes;
        qint64 deadline;
    } cases[] = {
        {0, 20000, 40000, 500, 0, 20000},            // Apache's header=20-40,MinRate=500: 20 s for nothing
        {0, 20000, 40000, 500, 499, 20000},          // a second per whole 500 bytes only
        {0, 20000, 40000, 500, 500, 21000},          //
        {0, 20000, 40000, 500, 7000, 34000},         //
        {0, 20000, 40000, 500, 1000000, 40000},      // never past the most
        {1000, 5000, 10000, 500, 100, 6000},         // from the start given
        {0, 5000, 10000, 0, 1000000, 5000},          // no least rate: no extension
        {0, 5000, 2000, 500, 1000000, 5000},         // a most below the base is the base
        {0, 1000, 3000, 500, qint64(1) << 60, 3000}, // no overflow
    };
    for (const auto &c : cases)
        EXPECT_EQ(ConnectionBudget::extendedDeadline(c.start, c.base, c.most, c.rate, c.bytes), c.deadline)
            << c.start << " " << c.base << " " << c.most << " " << c.rate << " " << c.bytes;
}

TEST(ConnectionBudget, TheRulesHoldStepByStep)
{
    const QList<Case> cases{
        {"a newcomer takes the place of the oldest connection without a finished head, however recently it dripped",
         smallRules(),
         {{Op::admit, "a1@a", 0},
          {Op::admit, "a2@a", 10},
          {Op::admit, "b1@b", 20},
          {Op::admit, "c1@c", 30},
          // a1 ends its handshake and sends a byte a moment before the
          // newcomer: it is still the oldest.
          {Op::handshakeDone, "a1", 38},
          {Op::headBytes, "a1", 39, 1},
          {Op::admit, "d1@d", 40, 0, "", "a1"}},
         4},
        {"only an address holding more places than the newcomer's gives one up, the one holding most",
         smallRules(),
         {{Op::admit, "a1@a", 0},
          {Op::admit, "b1@b", 10},
          {Op::admit, "c1@c", 20},
          {Op::admit, "d1@d", 30},
          // Equal holders: the oldest connection among them.
          {Op::admit, "e1@e", 40, 0, "", "a1"},
          // e holds one as every other: none gives a place to e.
          {Op::admit, "e2@e", 50, 0, "too many connections"},
          // b holds two now, the most: c1 and e1 are older, b1 goes.
          {Op::release, "d1"},
          {Op::admit, "b2@b", 60},
          {Op::admit, "c2@c", 70, 0, "", "b1"}},
         4},
        {"a connection that showed the token or has a request in hand is never the one",
         smallRules(),
         {{Op::admit, "a1@a", 0},
          {Op::admit, "a2@a", 10},
          {Op::admit, "a3@a", 20},
          {Op::admit, "b1@b", 30},
          {Op::handshakeDone, "a1"},
          {Op::prove, "a1"},
          {Op::handshakeDone, "a2"},
          {Op::headDone, "a2"},
          // a holds the most places: its one unsettled place goes.
          {Op::admit, "c1@c", 40, 0, "", "a3"},
          // a holds no unsettled place now; b and c one each.
          {Op::admit, "d1@d", 50, 0, "", "b1"},
          {Op::admit, "e1@e", 60, 0, "", "c1"}},
         4},
        {"places with a request in hand count for their address: a lone client's handshake stays",
         withPlaces(4, 4, 0),
         {{Op::admit, "a1@a", 0},
          {Op::admit, "a2@a", 10},
          {Op::admit, "a3@a", 20},
          {Op::handshakeDone, "a1", 30},
          {Op::headDone, "a1"},
          {Op::handshakeDone, "a2", 30},
          {Op::headDone, "a2"},
          {Op::handshakeDone, "a3", 30},
          {Op::headDone, "a3"},
          {Op::admit, "h1@h", 40},
          // a holds three settled places and h one in its handshake: a pays
          // nothing for a's fourth, and h keeps its place.
          {Op::admit, "a4@a", 50, 0, "too many connections"},
          {Op::admit, "b1@b", 60, 0, "", "h1"}},
         4},
        {"one address holds its share at most",
         smallRules(),
         {{Op::admit, "a1@a", 0},
          {Op::admit, "a2@a", 10},
          {Op::admit, "a3@a", 20},
          {Op::admit, "a4@a", 30, 0, "too many from this address"},
          {Op::release, "a1"},
          {Op::admit, "a5@a", 40}},
         3},
        {"unsettled connections never take the reserve",
         withPlaces(4, 4, 2),
         {{Op::admit, "a1@a", 0},
          {Op::admit, "a2@a", 10},
          // Two unsettled places are all there are for them.
          {Op::admit, "b1@b", 20, 0, "", "a1"},
          {Op::handshakeDone, "a2"},
          {Op::headDone, "a2"},
          {Op::handshakeDone, "b1"},
          {Op::headDone, "b1"},
          {Op::admit, "c1@c", 30},
          {Op::admit, "d1@d", 40},
          // Full: an unsettled one goes, never one with its request in hand.
          {Op::admit, "e1@e", 50, 0, "", "c1"},
          // A settled one goes back to waiting for a head: unsettled again,
          // so the next newcomer brings the unsettled ones back under the
          // reserve, the oldest first, and the one after that takes a2's place.
          {Op::waitForHead, "a2", 60},
          {Op::admit, "f1@f", 70, 0, "", "d1,e1"},
          {Op::admit, "g1@g", 80, 0, "", "a2"}},
         3},
        {"deadlines: the handshake from the accept, a head from the handshake's end or its first byte",
         smallRules(),
         {{Op::admit, "a1@a", 0},
          {Op::deadline, "a1", 0, 1000},
          // Bytes of the handshake: a second for each whole 500, up to the most.
          {Op::handshakeBytes, "a1", 300, 700},
          {Op::deadline, "a1", 0, 2000},
          {Op::handshakeBytes, "a1", 600, 90000},
          {Op::deadline, "a1", 0, 3000},
          {Op::handshakeDone, "a1", 800},
          {Op::deadline, "a1", 0, 2800},
          // A byte moves nothing; bytes at the least rate do.
          {Op::headBytes, "a1", 900, 1},
          {Op::deadline, "a1", 0, 2800},
          {Op::headBytes, "a1", 1500, 900},
          {Op::deadline, "a1", 0, 3800},
          {Op::headBytes, "a1", 1800, 9000},
          {Op::deadline, "a1", 0, 4800},
          {Op::headDone, "a1"},
          {Op::deadline, "a1", 0, -1},
          // Kept alive: the idle wait, then a next head from its first byte.
          {Op::waitForHead, "a1", 5000},
          {Op::deadline, "a1", 0, 6500},
          {Op::headBytes, "a1", 6000, 10},
          {Op::deadline, "a1", 0, 8000},
          {Op::headDone, "a1"},
          {Op::prove, "a1"},
          {Op::waitForHead, "a1", 9000},
          {Op::deadline, "a1", 0, 19000}},
         1},
        {"answers that wait: past the budget the one stalled longest goes, never one within the grace",
         smallRules(),
         {{Op::admit, "a1@a", 0},
          {Op::admit, "b1@b", 0},
          {Op::admit, "c1@c", 0},
          {Op::answer, "a1", 0, 600},
          // Over the budget, but a1's answer is new: nobody is cut yet.
          {Op::answer, "b1", 50, 600},
          {Op::answer, "c1", 200, 300, "", "a1"},
          // b1's reader takes some: its clock starts again; c1 waits.
          {Op::answer, "b1", 300, 100},
          {Op::answer, "c1", 500, 400},
          {Op::answer, "b1", 700, 700, "", "c1"}},
         1},
        {"a stalled answer makes room for a newcomer when no unsettled place can",
         withPlaces(2, 2, 0),
         {{Op::admit, "a1@a", 0},
          {Op::admit, "b1@b", 0},
          {Op::handshakeDone, "a1"},
          {Op::headDone, "a1"},
          {Op::handshakeDone, "b1"},
          {Op::headDone, "b1"},
          {Op::answer, "a1", 0, 500},
          {Op::answer, "b1", 0, 500},
          {Op::answer, "b1", 90, 10},
          // a1's reader took nothing for the grace; b1's is moving.
          {Op::admit, "c1@c", 120, 0, "", "a1"},
          // An unsettled newcomer is the first to go again.
          {Op::admit, "d1@d", 130, 0, "", "c1"},
          {Op::headDone, "d1"},
          {Op::admit, "e1@e", 140, 0, "too many connections"}},
         2},
        {"behind a balancer, a newcomer is judged by the client its header names, not by the unnamed ones beside it",
         withPlaces(8, 4, 2),
         {{Op::admitProxied, "a1@proxy", 0},
          {Op::name, "a1@a", 1},
          {Op::admitProxied, "a2@proxy", 10},
          {Op::name, "a2@a", 11},
          {Op::admitProxied, "b1@proxy", 20},
          {Op::name, "b1@b", 21},
          {Op::admitProxied, "b2@proxy", 30},
          {Op::name, "b2@b", 31},
          // A burst comes back at once: no header read yet.
          {Op::admitProxied, "p1@proxy", 40},
          {Op::admitProxied, "p2@proxy", 40},
          // A client holding nothing among them is let in, though the
          // unnamed ones beside it are as many as a or b hold; once named, it
          // takes the place of the oldest of the addresses holding most.
          {Op::admitProxied, "h1@proxy", 40},
          {Op::name, "h1@h", 41, 0, "", "a1"},
          // Unsettled places are all taken again, outside the reserve: the
          // others named fit without anyone giving way.
          {Op::name, "p1@a", 42},
          {Op::name, "p2@b", 42},
          // b now holds more than anyone: its next gets nobody's place.
          {Op::admitProxied, "b3@proxy", 50},
          {Op::name, "b3@b", 51, 0, "refused"}},
         6},
        {"a connection whose client is not named yet is never the one to give way",
         withPlaces(8, 4, 2),
         {{Op::admit, "a1@a", 0},
          {Op::admit, "a2@a", 10},
          {Op::admitProxied, "h1@proxy", 20},
          {Op::admitProxied, "p1@proxy", 30},
          {Op::admitProxied, "p2@proxy", 30},
          {Op::admitProxied, "p3@proxy", 30},
          {Op::admitProxied, "p4@proxy", 30},
          // Seven unsettled: the first named makes room of a, which holds
          // most of the named addresses, not of the unnamed.
          {Op::name, "p1@c", 31, 0, "", "a1"},
          {Op::name, "h1@h", 32},
          // At the total, an unnamed newcomer takes a place as a client
          // holding none would: the oldest of the named ones.
          {Op::admitProxied, "p5@proxy", 40},
          {Op::admitProxied, "p6@proxy", 40},
          {Op::admitProxied, "p7@proxy", 40, 0, "", "a2"}},
         8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        BudgetRun run(c.rules);
        for (const Step &step : c.steps)
            run.step(step);
        if (c.count >= 0) EXPECT_EQ(run.budget.count(), c.count);
        EXPECT_GE(run.budget.unsettledCount(), 0);
        EXPECT_GE(run.budget.answerBytes(), 0);
    }
}

TEST(ConnectionBudget, ABalancersConnectionIsHeldToTheShareOfTheClientItNames)
{
    ConnectionBudget budget(smallRules());
    // Before their headers: the balancer's connections are not held to a share.
    QList<ConnectionBudget::Id> pending;
    for (int i = 0; i < 4; ++i) {
        const ConnectionBudget::Admission admission = budget.admit(QStringLiteral("proxy 10.0.0.1"), i, true);
        ASSERT_NE(admission.id, 0u) << i;
        pending.append(admission.id);
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(budget.setAddress(pending.at(i), QStringLiteral("192.0.2.7"))) << i;
    EXPECT_EQ(budget.countOf(QStringLiteral("192.0.2.7")), 3);
    // The client's fourth: past its share, the place goes back.
    EXPECT_FALSE(budget.setAddress(pending.at(3), QStringLiteral("192.0.2.7")));
    EXPECT_FALSE(budget.holds(pending.at(3)));
    EXPECT_EQ(budget.count(), 3);
    EXPECT_EQ(budget.countOf(QStringLiteral("proxy 10.0.0.1")), 0);
    for (const ConnectionBudget::Id id : pending)
        budget.release(id);
    EXPECT_EQ(budget.count(), 0);
    EXPECT_EQ(budget.unsettledCount(), 0);
}

// The parameters the two servers ship, kept here so that a change is a
// choice, and checked against what the rules promise: a share well below the
// total, a reserve, deadlines that can grow, and the LAN server (one user)
// stricter than the cloud host on every wait.
TEST(ConnectionBudget, TheShippedParametersKeepTheirPromises)
{
    const Rules lan = ConnectionBudget::lanServer();
    const Rules cloud = ConnectionBudget::cloudHost();
    const struct {
        const char *name;
        const Rules &rules;
        std::vector<qint64> values;
    } shipped[] = {
        {"LAN server",
         lan,
         {5000, 10000, 500, 10000, 20000, 500, 120000, 10000, 1024, 20000, 120000, 32 << 20, 5000, 512, 64, 64}},
        {"cloud host",
         cloud,
         {10000, 20000, 500, 20000, 40000, 500, 120000, 120000, 1024, 20000, 60000, 128 << 20, 2000, 4096, 128, 512}},
    };
    for (const auto &s : shipped) {
        SCOPED_TRACE(s.name);
        const Rules &r = s.rules;
        const std::vector<qint64> values{r.handshakeMs,   r.handshakeMaxMs, r.handshakeMinRate, r.headMs,
                                         r.headMaxMs,     r.headMinRate,    r.idleMs,           r.unprovenIdleMs,
                                         r.bodyMinRate,   r.bodyRateSpanMs, r.answerStallMs,    r.answerBytes,
                                         r.answerGraceMs, r.total,          r.perAddress,       r.reserve};
        EXPECT_EQ(values, s.values);
        EXPECT_LE(r.perAddress * 8, r.total) << "a share well below the total";
        EXPECT_GT(r.reserve, 0);
        EXPECT_LT(r.reserve + r.perAddress, r.total);
        EXPECT_GT(r.handshakeMaxMs, r.handshakeMs);
        EXPECT_GT(r.headMaxMs, r.headMs);
        EXPECT_GT(r.handshakeMinRate, 0);
        EXPECT_GT(r.headMinRate, 0);
        EXPECT_GT(r.answerStallMs, r.answerGraceMs);
    }
    // The cloud host's heads are Apache's default (header=20-40,MinRate=500).
    EXPECT_EQ(ConnectionBudget::extendedDeadline(0, cloud.headMs, cloud.headMaxMs, cloud.headMinRate, 5000), 30000);
    // One user: stricter on every wait that someone without the token can hold.
    EXPECT_LT(lan.handshakeMaxMs, cloud.handshakeMaxMs);
    EXPECT_LT(lan.headMaxMs, cloud.headMaxMs);
    EXPECT_LT(lan.unprovenIdleMs, cloud.unprovenIdleMs);
    // Fewer descriptors, fewer places: the shares follow (on the LAN, a phone's handful stays).
    const struct {
        Rules rules;
        int perAddress;
        int reserve;
    } scaled[] = {
        {ConnectionBudget::lanServer(16), 8, 2},         {ConnectionBudget::lanServer(256), 32, 32},
        {ConnectionBudget::cloudHost(896), 28, 112},     {ConnectionBudget::cloudHost(128), 4, 16},
        {ConnectionBudget::cloudHost(65536), 256, 8192},
    };
    for (const auto &s : scaled) {
        EXPECT_EQ(s.rules.perAddress, s.perAddress) << s.rules.total;
        EXPECT_EQ(s.rules.reserve, s.reserve) << s.rules.total;
    }
}

// Rules go by name into a test host's configuration and back.
TEST(ConnectionBudget, EveryRuleCanBeSetByItsName)
{
    Rules rules = ConnectionBudget::lanServer();
    QStringList names;
    for (const auto &[name, value] : ConnectionBudget::ruleValues(ConnectionBudget::cloudHost())) {
        names.append(name);
        EXPECT_TRUE(ConnectionBudget::setRule(rules, name, value)) << name.toStdString();
    }
    EXPECT_EQ(rules, ConnectionBudget::cloudHost());
    EXPECT_EQ(names.size(), 16);
    EXPECT_EQ(names.removeDuplicates(), 0);
    EXPECT_FALSE(ConnectionBudget::setRule(rules, QStringLiteral("handshake"), 1));
}

} // namespace
