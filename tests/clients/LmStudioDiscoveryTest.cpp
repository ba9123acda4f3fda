// LAN discovery: the scan plan (own address, bridges left out, the bounded
// sweep), host names, and the probes against servers on 127.0.0.1.
#include "services/discovery/LmStudioDiscoveryService.h"
#include "support/FakeHttpServer.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using Response = FakeHttpServer::Response;

namespace
{

// One row for the scan planner: the interfaces it is given and the plan expected. A row without an
// own address expects no sweep, and its first and last host are then not looked at.
struct PlanCase {
    const char *name;
    QList<LanInterfaceAddress> interfaces;
    std::optional<QString> ownAddress;
    // Counts the hosts to probe with the machine's own address already taken out.
    qsizetype sweepCount;
    QString firstSweep;
    QString lastSweep;
};

// The discovery service is a single shared instance, so a test that swaps its environment would
// affect later ones. TearDown puts back the default environment, not whatever was set before the
// test.
class DiscoveryScanTest : public ::testing::Test
{
protected:
    void SetUp() override { m_saved = LmStudioDiscoveryService::defaultEnvironment(); }
    void TearDown() override { LmStudioDiscoveryService::instance().setEnvironment(m_saved); }

    // Only 127.0.0.1 is ever probed: no interfaces, the test's own ports.
    static LmStudioDiscoveryService::Environment loopbackOnly(QList<int> ports)
    {
        // Fields not set here keep the defaults of the type, and tests change single ones, such as
        // the sweep deadline, on the returned copy.
        LmStudioDiscoveryService::Environment env;
        env.interfaces = [] { return QList<LanInterfaceAddress>{}; };
        env.localHostName = [] { return u"studio.local."_s; };
        // Returns the reversed-address form that sanitizePtrName rejects, so the name the tests
        // see has to come from localHostName. The lambda captures nothing, and its parameter is
        // taken by value, so the coroutine holds no reference to anything that may be gone when it
        // resumes.
        env.reverseLookup = [](QString) -> QCoro::Task<std::optional<QString>> {
            co_return u"1.0.0.127.in-addr.arpa"_s;
        };
        env.ports = std::move(ports);
        return env;
    }

    LmStudioDiscoveryService::Environment m_saved;
};

} // namespace

// planScan works on the list it is handed, so these rows give the same result on any machine and
// need no fixture.
TEST(LmStudioDiscoveryPlan, OwnAddressAndSweepStayOnTheUsersSubnet)
{
    const QList<PlanCase> cases = {
        {"no private address", {{u"lo"_s, u"127.0.0.1"_s, 8}, {u"eth0"_s, u"8.8.4.4"_s, 24}}, std::nullopt, 0, {}, {}},
        {"wifi beats vpn",
         {{u"utun3"_s, u"10.8.0.2"_s, 24}, {u"en0"_s, u"192.168.1.5"_s, 24}},
         u"192.168.1.5"_s,
         253,
         u"192.168.1.1"_s,
         u"192.168.1.254"_s},
        {"docker bridge is not the network",
         {{u"docker0"_s, u"172.17.0.1"_s, 16}, {u"wlp2s0"_s, u"192.168.0.20"_s, 24}},
         u"192.168.0.20"_s,
         253,
         u"192.168.0.1"_s,
         u"192.168.0.254"_s},
        {"only bridges",
         {{u"docker0"_s, u"172.17.0.1"_s, 16},
          {u"virbr0"_s, u"192.168.122.1"_s, 24},
          {u"br-4f2a9c"_s, u"172.18.0.1"_s, 16}},
         std::nullopt,
         0,
         {},
         {}},
        {"wide subnet still sweeps one /24",
         {{u"eth0"_s, u"10.1.2.3"_s, 16}},
         u"10.1.2.3"_s,
         253,
         u"10.1.2.1"_s,
         u"10.1.2.254"_s},
        {"narrow subnet narrows the sweep",
         {{u"eth0"_s, u"192.168.1.18"_s, 28}},
         u"192.168.1.18"_s,
         13,
         u"192.168.1.17"_s,
         u"192.168.1.30"_s},
        {"wlan1 ranks before eth0",
         {{u"eth0"_s, u"10.0.0.4"_s, 24}, {u"wlan1"_s, u"172.20.1.9"_s, 24}},
         u"172.20.1.9"_s,
         253,
         u"172.20.1.1"_s,
         u"172.20.1.254"_s},
    };
    for (const PlanCase &c : cases) {
        SCOPED_TRACE(c.name);
        const LanScanPlan plan = LmStudioDiscoveryService::planScan(c.interfaces);
        EXPECT_EQ(plan.ownAddress, c.ownAddress);
        // This has to stop the test on a mismatch, because first() and last() below must not be
        // called on an empty list.
        ASSERT_EQ(plan.sweepHosts.size(), c.sweepCount);
        if (c.sweepCount > 0) {
            EXPECT_EQ(plan.sweepHosts.first(), c.firstSweep);
            EXPECT_EQ(plan.sweepHosts.last(), c.lastSweep);
            // Reading the optional is valid here, since each row that expects a sweep also names
            // an own address. This machine is left out of the sweep because the scan probes it
            // over loopback.
            EXPECT_FALSE(plan.sweepHosts.contains(*c.ownAddress));
        }
    }
}

TEST(LmStudioDiscoveryPlan, PrivateAddressesAndScores)
{
    // The middle range runs from 172.16 to 172.31, hence the pair of rows on either side of
    // 172.32. Loopback is not private in this sense, and an address with three parts is refused.
    for (const auto &[ip, expected] : QList<QPair<QString, bool>>{{u"10.0.0.1"_s, true},
                                                                  {u"172.16.0.1"_s, true},
                                                                  {u"172.31.255.1"_s, true},
                                                                  {u"172.32.0.1"_s, false},
                                                                  {u"192.168.1.1"_s, true},
                                                                  {u"192.169.1.1"_s, false},
                                                                  {u"127.0.0.1"_s, false},
                                                                  {u"10.0.0"_s, false}})
        EXPECT_EQ(LmStudioDiscoveryService::_isPrivateIpv4(ip), expected) << ip.toStdString();
    // A lower score ranks earlier. Letter case is ignored, "vpn" is found in the middle of a name
    // too, and a name that fits no pattern, such as bond0, lands between the wired and the tunnel
    // interfaces.
    EXPECT_EQ(LmStudioDiscoveryService::interfaceScanScore(u"WiFi2"_s), 0);
    EXPECT_EQ(LmStudioDiscoveryService::interfaceScanScore(u"enp3s0"_s), 1);
    EXPECT_EQ(LmStudioDiscoveryService::interfaceScanScore(u"eth1"_s), 2);
    EXPECT_EQ(LmStudioDiscoveryService::interfaceScanScore(u"myvpn0"_s), 9);
    EXPECT_EQ(LmStudioDiscoveryService::interfaceScanScore(u"wg0"_s), 9);
    EXPECT_EQ(LmStudioDiscoveryService::interfaceScanScore(u"bond0"_s), 5);
}

TEST(LmStudioDiscoveryNames, PtrNamesAndListTexts)
{
    const QString ip = u"192.168.1.5"_s;
    // A reverse lookup that only repeats the address tells the user nothing, so the reversed form,
    // the plain address and the address with a final dot all count as no name.
    EXPECT_EQ(LmStudioDiscoveryService::sanitizePtrName(ip, u"5.1.168.192.in-addr.arpa"_s), std::nullopt);
    EXPECT_EQ(LmStudioDiscoveryService::sanitizePtrName(ip, u"192.168.1.5"_s), std::nullopt);
    EXPECT_EQ(LmStudioDiscoveryService::sanitizePtrName(ip, u"192.168.1.5."_s), std::nullopt);
    EXPECT_EQ(LmStudioDiscoveryService::sanitizePtrName(ip, u"  "_s), std::nullopt);
    // Blanks and the final dot are removed, but the letter case stays.
    EXPECT_EQ(LmStudioDiscoveryService::sanitizePtrName(ip, u" Studio.local. "_s), u"Studio.local"_s);

    // Without a host name the title has to be the address, and the subtitle is then free to show
    // the kind.
    DiscoveredLmStudioServer server{.host = ip, .port = 1234, .kind = DiscoveredServerKind::ollama, .hostname = {}};
    EXPECT_EQ(server.listTitle(), u"http://192.168.1.5:1234"_s);
    EXPECT_EQ(server.listSubtitle(), u"Ollama"_s);
    // With a name in the title the address moves to the end of the subtitle, after the two notes,
    // and the kind is no longer shown.
    server.thisMachine = true;
    server.needsKey = true;
    server.hostname = u"studio.local"_s;
    EXPECT_EQ(server.listTitle(), u"studio.local"_s);
    EXPECT_EQ(server.listSubtitle(), u"This computer \u00B7 Needs API key \u00B7 http://192.168.1.5:1234"_s);
    // A host name equal to the address counts as none, which keeps the list from showing the same
    // text twice.
    server.hostname = u"192.168.1.5"_s;
    EXPECT_FALSE(server.hasHostname());
}

TEST(LmStudioDiscoveryNames, UnslothHealthBody)
{
    // The service field only has to contain the word, in any letter case. Valid JSON that is not
    // an object, such as an array holding the word, gives false, and so does a body that does not
    // parse.
    EXPECT_TRUE(LmStudioDiscoveryService::isUnslothHealthBody(R"({"service":"UNSLOTH Studio"})"));
    EXPECT_FALSE(LmStudioDiscoveryService::isUnslothHealthBody(R"({"service":"llama"})"));
    EXPECT_FALSE(LmStudioDiscoveryService::isUnslothHealthBody(R"(["unsloth"])"));
    EXPECT_FALSE(LmStudioDiscoveryService::isUnslothHealthBody("not json"));
}

// A test run never sweeps the machine's network: screens that scan at once
// (the welcome wizard) probe 127.0.0.1 only, unless a test gives interfaces.
TEST(LmStudioDiscoveryDefaults, ATestRunSeesNoInterfacesToSweep)
{
    // The variable has to be set by whatever starts the tests. The check comes first and ends the
    // test, so the real network interfaces are not read without it.
    ASSERT_TRUE(qEnvironmentVariableIsSet("PARVEL_TEST"));
    EXPECT_TRUE(LmStudioDiscoveryService::defaultEnvironment().interfaces().isEmpty());
    // An empty interface list is valid input: the plan simply has no own address.
    EXPECT_FALSE(LmStudioDiscoveryService::planScan({}).ownAddress.has_value());
}

// Runs a full scan against six servers that differ only in the paths they answer, plus one closed
// port. Five should be found; the unrelated server and the closed port should not.
TEST_F(DiscoveryScanTest, RecognisesEachKindOnLoopback)
{
    FakeHttpServer lmStudio, openAiOnly, tagsOnly, unsloth, guarded, unrelated;
    for (FakeHttpServer *s : {&lmStudio, &openAiOnly, &tagsOnly, &unsloth, &guarded, &unrelated})
        ASSERT_TRUE(s->listen());
    lmStudio.route("GET", u"/api/v1/models"_s, Response::json(R"({"models":[]})"));
    // A server that answers only the OpenAI-style list is reported as LM Studio, not as a kind of
    // its own.
    openAiOnly.route("GET", u"/v1/models"_s, Response::json(R"({"data":[]})"));
    tagsOnly.route("GET", u"/api/tags"_s, Response::json(R"({"models":[]})"));
    // Unsloth wins even where the LM Studio path would answer.
    unsloth.route("GET", u"/api/health"_s, Response::json(R"({"service":"Unsloth Studio"})"));
    unsloth.route("GET", u"/api/v1/models"_s, Response::json(R"({"data":[]})"));
    // The open path above answers 200, yet this 401 is enough to mark the server as needing a key.
    unsloth.route("GET", u"/v1/models"_s, Response::json(R"({"error":"key"})", 401));
    // A refusal still proves that a server is there, so a 403 gives a hit that needs a key instead
    // of no hit.
    guarded.route("GET", u"/api/v1/models"_s, Response::json(R"({"error":"no"})", 403));
    // 200 without "models" or "data" is no answer on any path.
    unrelated.route("GET", u"*"_s, Response::json(R"({"ok":true})"));
    const quint16 closed = TestUtil::closedPort();

    // The system hands out these ports, so their order here is arbitrary and the sorting check
    // further down tests the scan itself.
    QList<int> ports = {lmStudio.port(), openAiOnly.port(), tagsOnly.port(), unsloth.port(),
                        guarded.port(),  unrelated.port(),  closed};
    LmStudioDiscoveryService::instance().setEnvironment(loopbackOnly(ports));

    QList<QList<DiscoveredLmStudioServer>> reports;
    // The callback writes to a local list by reference, which works because the await returns only
    // after the scan has ended.
    const auto hits = TestUtil::await(LmStudioDiscoveryService::instance().scanLocalNetwork(
        [&](const QList<DiscoveredLmStudioServer> &list) { reports.append(list); }));

    ASSERT_EQ(hits.size(), 5);
    // A port without a hit yields a default server, so the size check above has to come first for
    // the comparisons below to mean anything.
    auto find = [&](int port) {
        for (const auto &hit : hits)
            if (hit.port == port) return hit;
        return DiscoveredLmStudioServer{};
    };
    EXPECT_EQ(find(lmStudio.port()).kind, DiscoveredServerKind::lmStudio);
    EXPECT_EQ(find(openAiOnly.port()).kind, DiscoveredServerKind::lmStudio);
    EXPECT_EQ(find(tagsOnly.port()).kind, DiscoveredServerKind::ollama);
    EXPECT_EQ(find(unsloth.port()).kind, DiscoveredServerKind::unsloth);
    EXPECT_TRUE(find(unsloth.port()).needsKey);
    EXPECT_TRUE(find(guarded.port()).needsKey);
    EXPECT_FALSE(find(lmStudio.port()).needsKey);
    for (const auto &hit : hits) {
        EXPECT_TRUE(hit.thisMachine);
        // The name came in as "studio.local." and has lost its final dot on the way.
        EXPECT_EQ(hit.hostname, u"studio.local"_s);
    }
    // Sorted by port on the one host.
    for (qsizetype i = 1; i < hits.size(); ++i)
        EXPECT_LT(hits[i - 1].port, hits[i].port);
    // A name arriving reports at once; the loopback report follows with every hit.
    ASSERT_GE(reports.size(), 2);
    // The first report comes from the host name arriving when only one hit is known. Listeners
    // therefore have to replace their list with each report and not take the first as complete.
    EXPECT_EQ(reports.first().size(), 1);
    EXPECT_EQ(reports.first().first().hostname, u"studio.local"_s);
    EXPECT_EQ(reports.last().size(), 5);
}

TEST_F(DiscoveryScanTest, MachineWithoutPrivateAddressReportsOnceAndProbesOnlyLoopback)
{
    // With no interfaces and one closed port there is nothing to find, but the caller still needs
    // one report to learn that the scan came up empty.
    LmStudioDiscoveryService::instance().setEnvironment(loopbackOnly({TestUtil::closedPort()}));
    int reports = 0;
    const auto hits = TestUtil::await(
        LmStudioDiscoveryService::instance().scanLocalNetwork([&](const QList<DiscoveredLmStudioServer> &list) {
            ++reports;
            EXPECT_TRUE(list.isEmpty());
        }));
    EXPECT_TRUE(hits.isEmpty());
    EXPECT_EQ(reports, 1);
}

// A refused port ends its probe at once: a scan of this machine's closed ports
// takes far less than one connect time-out per port.
TEST_F(DiscoveryScanTest, ClosedPortsOfThisMachineEndTheScanAtOnce)
{
    QList<int> ports;
    for (int i = 0; i < 6; ++i)
        ports.append(TestUtil::closedPort());
    LmStudioDiscoveryService::instance().setEnvironment(loopbackOnly(ports));
    QElapsedTimer clock;
    clock.start();
    // An empty callback is allowed: the caller then gets only the final list.
    const auto hits = TestUtil::await(LmStudioDiscoveryService::instance().scanLocalNetwork({}));
    EXPECT_TRUE(hits.isEmpty());
    // Works out to three connect time-outs, half of what six ports would cost if each one waited
    // its full time in turn.
    EXPECT_LT(clock.elapsed(), 6 * LmStudioDiscoveryService::kThisMachineConnectTimeoutMs / 2);
}

// Runs the same plan twice, first with no time for the sweep and then with plenty, and tells the
// two apart by the number of requests.
TEST_F(DiscoveryScanTest, SweepTakesNoHostAfterItsDeadline)
{
    FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    server.route("GET", u"/api/v1/models"_s, Response::json(R"({"models":[]})"));
    const LanScanPlan plan{.ownAddress = std::nullopt, .sweepHosts = {u"127.0.0.1"_s}};

    auto env = loopbackOnly({server.port()});
    env.sweepDeadlineMs = 0;
    LmStudioDiscoveryService::instance().setEnvironment(env);
    auto hits = TestUtil::await(LmStudioDiscoveryService::instance().scanPlan(plan));
    // With a deadline of zero only the loopback probe has run, so this is the cost of probing one
    // host and the base for the comparison below.
    const int loopbackRequests = server.requestCount();
    ASSERT_EQ(hits.size(), 1);
    EXPECT_TRUE(hits.first().thisMachine);

    // With time left the sweep probes its host (as another machine) too.
    server.clearRequests();
    env.sweepDeadlineMs = 60000;
    LmStudioDiscoveryService::instance().setEnvironment(env);
    hits = TestUtil::await(LmStudioDiscoveryService::instance().scanPlan(plan));
    // One round from loopback and one from the sweep, each with the same number of requests.
    EXPECT_EQ(server.requestCount(), 2 * loopbackRequests);
    // Both rounds found the same host and port, and they are merged into one entry. The sweep's
    // hit is the one kept, which is why thisMachine is now false.
    ASSERT_EQ(hits.size(), 1);
    EXPECT_FALSE(hits.first().thisMachine);
    // The host's name was looked up once, for the loopback probe; the sweep's hit takes it too.
    EXPECT_EQ(hits.first().hostname, u"studio.local"_s);
}

// Quitting stops a running scan: no further host is probed, and the scan ends
// while the event loop still runs, so nothing is left suspended at exit.
TEST_F(DiscoveryScanTest, StopScansEndsARunningSweep)
{
    FakeHttpServer server;
    ASSERT_TRUE(server.listen());
    server.route("GET", u"/api/v1/models"_s, Response::json(R"({"models":[]})"));
    LanScanPlan plan{.ownAddress = std::nullopt, .sweepHosts = {}};
    // The same host is repeated to get a long sweep without touching the network. This relies on
    // scanPlan probing the list as given, without removing duplicates.
    for (int i = 0; i < 2000; ++i)
        plan.sweepHosts.append(u"127.0.0.1"_s);
    auto env = loopbackOnly({server.port()});
    // A single worker takes the hosts one after another, and the long deadline cannot run out
    // first, so the stop below is what ends the sweep.
    env.sweepWorkers = 1;
    env.sweepDeadlineMs = 600000;
    LmStudioDiscoveryService::instance().setEnvironment(env);

    // The task is kept instead of awaited. It starts running at once, and the wait below drives it
    // through the event loop.
    auto scan = LmStudioDiscoveryService::instance().scanPlan(plan);
    // Stopping makes sense only once probes are really under way, so the test waits for some
    // requests first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requestCount() > 6; }, 60000));
    ASSERT_TRUE(LmStudioDiscoveryService::instance().stopScans(60000));
    // Checked without running the event loop again: stopScans itself has to see the scan through
    // to its end before it returns true.
    EXPECT_TRUE(scan.isReady());
    const int afterStop = server.requestCount();
    // Probing all 2000 entries would take at least one request each, so a lower count shows that
    // the sweep was cut short.
    EXPECT_LT(afterStop, 2000);
    QTest::qWait(200);
    // The pause before this gives a late probe time to arrive; an unchanged count means that
    // nothing was still queued.
    EXPECT_EQ(server.requestCount(), afterStop);
}
