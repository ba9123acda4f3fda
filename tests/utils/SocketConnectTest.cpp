// A connection attempt ends when it is answered, refused or out of time.
#include "utils/SocketConnect.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

namespace
{

using namespace std::chrono_literals;

TEST(SocketConnect, AnsweredConnectsAndRefusedEndsAtOnce)
{
    QTcpServer listening;
    // Port 0 lets the system pick a free port, which serverPort() then reports.
    ASSERT_TRUE(listening.listen(QHostAddress::LocalHost, 0));
    struct Case {
        const char *name;
        quint16 port;
        bool connects;
    };
    const Case cases[] = {{"listening", listening.serverPort(), true}, {"closed", TestUtil::closedPort(), false}};
    for (const Case &c : cases) {
        // Each case gets a new socket, so no state carries over from the attempt before.
        QTcpSocket socket;
        QElapsedTimer clock;
        clock.start();
        // A time far above any refusal: waiting it out means the refusal went unheard.
        const bool connected =
            TestUtil::await(SocketConnect::connectWithin(socket, QHostAddress::LocalHost, c.port, 20s));
        EXPECT_EQ(connected, c.connects) << c.name;
        // Ten seconds is half the allowed 20. A refused attempt and a timed-out one both return
        // false, so the clock is what tells them apart.
        EXPECT_LT(clock.elapsed(), 10000) << c.name;
    }
}

TEST(SocketConnect, AlreadyConnectedAndAlreadyFailedAnswerWithoutWaiting)
{
    QTcpServer listening;
    ASSERT_TRUE(listening.listen(QHostAddress::LocalHost, 0));
    QTcpSocket socket;
    ASSERT_TRUE(
        TestUtil::await(SocketConnect::connectWithin(socket, QHostAddress::LocalHost, listening.serverPort(), 20s)));
    // With a limit of zero there is no time for anything to arrive, so the answer has to come from
    // the state the socket is already in.
    EXPECT_TRUE(TestUtil::await(SocketConnect::waitConnected(socket, 0ms)));
    // abort() drops the connection at once and leaves the socket unconnected.
    socket.abort();
    EXPECT_FALSE(TestUtil::await(SocketConnect::waitConnected(socket, 20s)));
}

} // namespace
