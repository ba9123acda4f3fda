// Which addresses count as this local network, and the pinning helpers.
#include "utils/LanAddress.h"
#include "utils/CertificateFingerprint.h"

#include <gtest/gtest.h>

TEST(LanAddress, ParsesIPv4Strictly)
{
    EXPECT_EQ(parseIPv4(QStringLiteral("192.168.001.1")), (std::array<int, 4>{192, 168, 1, 1}));
    for (const char *bad : {"1.2.3", "1.2.3.4.5", "1.2.3.256", "1.2.3.0004", "1.2.3.-1", "a.b.c.d", "1..2.3", ""})
        EXPECT_FALSE(parseIPv4(QString::fromUtf8(bad))) << bad;
}

TEST(LanAddress, PrivateRangesAndPeers)
{
    const struct {
        const char *address;
        bool isPrivate;
        bool isPeer;
    } cases[] = {
        {"172.15.0.1", false, false},         {"172.32.0.1", false, false}, {"172.16.0.1", true, true},
        {"172.31.255.255", true, true},       {"10.0.0.5", true, true},     {"192.168.1.20", true, true},
        {"127.0.0.1", false, true},           {"127.9.9.9", false, true},   {"::FFFF:10.0.0.5", false, true},
        {"::ffff:192.168.1.20", false, true}, {"::1", false, false},        {"fe80::1", false, false},
        {"169.254.1.1", false, false},        {"8.8.8.8", false, false},    {"", false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(isPrivateIPv4(QString::fromUtf8(c.address)), c.isPrivate);
        EXPECT_EQ(isLanPeerAddress(QString::fromUtf8(c.address)), c.isPeer);
    }
}

TEST(LanAddress, AdvertisesShareableInterfacesEthernetAndWifiFirst)
{
    const QList<LanInterfaceAddress> interfaces{
        {QStringLiteral("bridge100"), QStringLiteral("10.0.0.2")},
        {QStringLiteral("eth1"), QStringLiteral("10.0.0.3")},
        {QStringLiteral("docker0"), QStringLiteral("172.17.0.1")},
        {QStringLiteral("br-5f2a"), QStringLiteral("172.18.0.1")},
        {QStringLiteral("virbr0"), QStringLiteral("192.168.122.1")},
        {QStringLiteral("lo"), QStringLiteral("127.0.0.1")},
        {QStringLiteral("tailscale0"), QStringLiteral("100.64.0.1")},
        {QStringLiteral("vpn0"), QStringLiteral("10.8.0.1")},
        {QStringLiteral("en0"), QStringLiteral(" 192.168.1.5 ")},
        {QStringLiteral("wlp2s0"), QStringLiteral("192.168.1.6")},
        {QStringLiteral("en0"), QStringLiteral("fe80::1")},
        {QStringLiteral("en1"), QStringLiteral("192.168.1.5")},
        {QString(), QStringLiteral("10.1.1.1")},
    };
    EXPECT_EQ(advertisableLanAddresses(interfaces),
              (QStringList{QStringLiteral("10.0.0.3"), QStringLiteral("192.168.1.5"), QStringLiteral("192.168.1.6"),
                           QStringLiteral("10.8.0.1"), QStringLiteral("10.1.1.1")}));
    EXPECT_EQ(lanUrlsFor({QStringLiteral("10.0.0.3")}, 8743), QStringList{QStringLiteral("https://10.0.0.3:8743")});
}

TEST(LanAddress, ParsesEndpointsAndLists)
{
    EXPECT_EQ(parseLanEndpoint(QStringLiteral(" https://192.168.1.5:8743/ ")),
              QUrl(QStringLiteral("https://192.168.1.5:8743")));
    for (const char *bad : {"https://192.168.1.5", "http://192.168.1.5:8743", "https://8.8.8.8:8743",
                            "https://192.168.1.5:8743/x", "https://u@192.168.1.5:8743", "https://192.168.1.5:8743/?q",
                            "https://192.168.1.5:8743/#f", "https://192.168.1.5:0"})
        EXPECT_FALSE(parseLanEndpoint(QString::fromUtf8(bad))) << bad;
    EXPECT_EQ(parseLanUrls(QStringLiteral("https://10.0.0.2:8743, junk,https://10.0.0.2:8743/")),
              QStringList{QStringLiteral("https://10.0.0.2:8743")});
    EXPECT_EQ(parseLanUrls(QVariantList{QStringLiteral("https://10.0.0.2:8743"), 5}),
              QStringList{QStringLiteral("https://10.0.0.2:8743")});
    EXPECT_TRUE(parseLanUrls(QVariant(5)).isEmpty());
}

TEST(LanAddress, RedirectsRelayRequestsToTheLanEndpoint)
{
    const QUrl endpoint(QStringLiteral("https://192.168.1.5:8743"));
    const std::optional<QString> base = QStringLiteral("https://relay.example/s/abc/");
    EXPECT_EQ(lanUriForRelayRequest(QUrl(QStringLiteral("https://relay.example/s/abc/v1/models?x=1")), base, endpoint),
              QUrl(QStringLiteral("https://192.168.1.5:8743/v1/models?x=1")));
    EXPECT_EQ(lanUriForRelayRequest(QUrl(QStringLiteral("https://relay.example:443/s/abc")), base, endpoint),
              QUrl(QStringLiteral("https://192.168.1.5:8743/")));
    EXPECT_FALSE(lanUriForRelayRequest(QUrl(QStringLiteral("https://relay.example/s/abcd/v1/models")), base, endpoint));
    EXPECT_FALSE(lanUriForRelayRequest(QUrl(QStringLiteral("http://relay.example/s/abc/x")), base, endpoint));
    EXPECT_FALSE(lanUriForRelayRequest(QUrl(QStringLiteral("https://relay.example:8443/s/abc/x")), base, endpoint));
    EXPECT_FALSE(lanUriForRelayRequest(QUrl(QStringLiteral("https://relay.example/s/abc/x")), std::nullopt, endpoint));
    EXPECT_EQ(lanUriForRelayRequest(QUrl(QStringLiteral("https://relay.example/v1")),
                                    QStringLiteral("https://relay.example"), endpoint),
              QUrl(QStringLiteral("https://192.168.1.5:8743/v1")));
}

TEST(CertificateFingerprint, NormalisesComparesAndMatchesPins)
{
    const QString plain = certificateFingerprint("der bytes");
    EXPECT_EQ(plain.size(), 64);
    QString shown;
    for (int i = 0; i < plain.size(); i += 2)
        shown += (i ? QStringLiteral(": ") : QString()) + plain.mid(i, 2).toUpper();
    EXPECT_EQ(normalizeFingerprint(shown), plain);
    EXPECT_FALSE(normalizeFingerprint(plain.left(63)));
    EXPECT_FALSE(normalizeFingerprint(plain.left(63) + QLatin1Char('g')));
    EXPECT_FALSE(normalizeFingerprint(std::nullopt));
    EXPECT_TRUE(constantTimeEquals(plain, plain));
    EXPECT_FALSE(constantTimeEquals(plain, plain.left(10)));
    EXPECT_FALSE(constantTimeEquals(QString(), plain));
    EXPECT_TRUE(constantTimeEquals(QString(), QString()));
    EXPECT_TRUE(certificateMatchesPin("der bytes", shown));
    EXPECT_FALSE(certificateMatchesPin("der bytes", QString()));
    EXPECT_FALSE(certificateMatchesPin(QByteArray(), plain));
    EXPECT_FALSE(certificateMatchesPin("other", plain));
}
