/*
 * Pins the host helpers for servers on the local network: taking the host out of a typed address,
 * swapping it, and judging whether it is a local or a loopback one. sharedHostUpdate brings these
 * together: when one server's address moves to a new host, a second address on the same old host
 * is offered the same move.
 */
#include "utils/LanHostUtils.h"
#include "utils/LocalhostConnectionError.h"

#include <gtest/gtest.h>

namespace
{

TEST(LanHostUtils, UrlHost)
{
    // An address without a scheme is still read, and the host comes back trimmed and in lower
    // case. IPv6 brackets are dropped.
    EXPECT_EQ(urlHost(u"  Studio.LAN:1234  "_qs), u"studio.lan");
    EXPECT_EQ(urlHost(u"https://Example.COM/path?q=1"_qs), u"example.com");
    EXPECT_EQ(urlHost(u"http://[::1]:8080"_qs), u"::1");
    EXPECT_FALSE(urlHost(u""_qs));
    EXPECT_FALSE(urlHost(u"   "_qs));
    EXPECT_FALSE(urlHost(u"file:///tmp/x"_qs));
}

TEST(LanHostUtils, ReplaceUrlHostChangesOnlyTheHost)
{
    const std::pair<std::pair<const char16_t *, const char16_t *>, std::optional<QString>> cases[] = {
        {{u"192.168.1.5:1234", u"192.168.1.9"}, u"http://192.168.1.9:1234"_qs},
        {{u"http://10.0.0.5:7860/sdapi/v1?x=1#top", u" 10.0.0.9 "}, u"http://10.0.0.9:7860/sdapi/v1?x=1#top"_qs},
        {{u"http://10.0.0.5:7860/", u"10.0.0.9"}, u"http://10.0.0.9:7860/"_qs},
        {{u"https://nas.lan", u"studio.lan"}, u"https://studio.lan"_qs},
        {{u"http://10.0.0.5", u"  "}, std::nullopt},
        {{u"", u"10.0.0.9"}, std::nullopt},
    };
    for (const auto &[input, expected] : cases) {
        EXPECT_EQ(replaceUrlHost(QString::fromUtf16(input.first), QString::fromUtf16(input.second)), expected)
            << QString::fromUtf16(input.first).toStdString();
    }
}

TEST(LanHostUtils, OfferableLanHosts)
{
    for (const char16_t *host : {u"studio.local", u"nas.lan", u"box.home", u"desktop", u"100.101.102.103",
                                 u"172.20.1.1", u"10.1.2.3", u"192.168.0.20", u"Studio.Local"})
        EXPECT_TRUE(isOfferableLanHost(QString::fromUtf16(host))) << QString::fromUtf16(host).toStdString();
    // 172.15, 172.32, 100.63 and 100.128 sit just outside those two blocks and pin both edges.
    for (const char16_t *host :
         {u"", u"8.8.8.8", u"172.32.0.1", u"172.15.0.1", u"100.128.0.1", u"100.63.0.1", u"localhost", u"0.0.0.0",
          u"[::1]", u"1.2.3", u"192.168.1.x", u"example.com", u"relay.parvel.app", u"my-service.run.app"})
        EXPECT_FALSE(isOfferableLanHost(QString::fromUtf16(host))) << QString::fromUtf16(host).toStdString();
}

TEST(LanHostUtils, LoopbackHosts)
{
    for (const char16_t *host : {u"localhost", u" LOCALHOST ", u"127.0.0.1", u"::1", u"[::1]", u"0.0.0.0", u"::"})
        EXPECT_TRUE(LocalhostConnectionError::isLoopbackHost(QString::fromUtf16(host)));
    EXPECT_FALSE(LocalhostConnectionError::isLoopbackHost(std::nullopt));
    EXPECT_FALSE(LocalhostConnectionError::isLoopbackHost(u""_qs));
    // The match is on listed addresses, not on the whole 127 block.
    EXPECT_FALSE(LocalhostConnectionError::isLoopbackHost(u"127.0.0.2"_qs));
}

TEST(LanHostUtils, SharedHostUpdate)
{
    const auto change = sharedHostUpdate(u"http://192.168.1.9:1234"_qs, u"http://192.168.1.5:7860/sdapi"_qs,
                                         u"http://192.168.1.5:1234"_qs);
    ASSERT_TRUE(change);
    EXPECT_EQ(change->updatedUrl, u"http://192.168.1.9:7860/sdapi");
    EXPECT_EQ(change->previousHost, u"192.168.1.5");

    struct Case {
        const char16_t *newUrl, *otherUrl, *previousUrl;
    };
    // Each row breaks one condition: the other address must still be on the previous host, the
    // host must really have changed, and both old and new host must be local.
    for (const Case &c : {
             Case{u"http://192.168.1.9:1234", u"http://192.168.1.9:7860", u"http://192.168.1.5:1234"}, // already moved
             Case{u"http://192.168.1.9:1234", u"http://192.168.1.7:7860", u"http://192.168.1.5:1234"}, // third host
             Case{u"http://8.8.8.8:1234", u"http://192.168.1.5:7860", u"http://192.168.1.5:1234"},     // public new
             Case{u"http://192.168.1.9:1234", u"http://8.8.4.4:7860", u"http://8.8.4.4:1234"},         // public old
             Case{u"http://192.168.1.5:1234", u"http://192.168.1.5:7860", u"http://192.168.1.5:1234"}, // unchanged
             Case{u"", u"http://192.168.1.5:7860", u"http://192.168.1.5:1234"},
         }) {
        EXPECT_FALSE(sharedHostUpdate(QString::fromUtf16(c.newUrl), QString::fromUtf16(c.otherUrl),
                                      QString::fromUtf16(c.previousUrl)))
            << QString::fromUtf16(c.newUrl).toStdString() << " " << QString::fromUtf16(c.otherUrl).toStdString();
    }
}

} // namespace
