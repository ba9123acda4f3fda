// Reading pairing codes and links, the user sentences of relay failures and
// the version rules between this app and a host.
#include "models/LanServerError.h"
#include "remote/ConnectCompatibility.h"
#include "remote/RemoteAccessService.h"
#include "remote/RemoteRelayHttp.h"
#include "utils/LogRedaction.h"

#include <gtest/gtest.h>

namespace
{

// Sixty-four lowercase hex digits, the form the parsers are expected to return. The tests below
// feed it in upper case, with colons or one digit short.
const QString kPin = QStringLiteral("ab").repeated(32);

// A row whose url is none leaves token empty, since the loop moves on before it would compare it.
struct LinkCase {
    const char *link;
    std::optional<QString> url; // none: the link is refused
    QString token;
};

} // namespace

TEST(PairingLink, ReadsOrRefusesLinks)
{
    // The accepted address is rebuilt from scheme, host, port and session. In the 8443 row the
    // leading /pre, the trailing /suffix and the query all drop out, and the long key "token"
    // serves as well as "t".
    const LinkCase cases[] = {
        {"https://relay.example/s/abc_1-2#t=frag&ek=k", QStringLiteral("https://relay.example/s/abc_1-2"), "frag"},
        // Fragment pairs win over the query's.
        {"https://relay.example/s/abc?t=query#t=frag", QStringLiteral("https://relay.example/s/abc"), "frag"},
        // No token: the session segment is the token.
        {"https://relay.example/s/abc", QStringLiteral("https://relay.example/s/abc"), "abc"},
        {"https://relay.example:8443/pre/s/abc/suffix?x=1#token=tk", QStringLiteral("https://relay.example:8443/s/abc"),
         "tk"},
        // A plain-http link carries the token in clear: only to this machine.
        {"http://127.0.0.1:9000/s/abc#t=x", QStringLiteral("http://127.0.0.1:9000/s/abc"), "x"},
        {"http://relay.example/s/abc#t=x", std::nullopt, ""},
        {"http://192.168.1.4/s/abc#t=x", std::nullopt, ""},
        {"https://relay.example/s/", std::nullopt, ""},
        {"ftp://relay.example/s/abc", std::nullopt, ""},
        {"not a link at all", std::nullopt, ""},
        {"", std::nullopt, ""},
    };
    for (const LinkCase &c : cases) {
        const auto info = RemoteAccessService::parseQrCode(QString::fromUtf8(c.link));
        // Compares only whether both sides hold a value, so a link wrongly accepted fails just
        // like one wrongly refused. Being an ASSERT, it also guards the dereference of c.url
        // below.
        ASSERT_EQ(info.has_value(), c.url.has_value()) << c.link;
        if (!info) continue;
        EXPECT_EQ(info->url, *c.url) << c.link;
        EXPECT_EQ(info->token, c.token) << c.link;
        // None of these links states a version, so this is the value a plain link gets.
        EXPECT_EQ(info->version, 5);
    }
}

TEST(PairingLink, ReadsTheHostDetails)
{
    // Each field arrives in an awkward form. The key has encoded spaces around it, the backend
    // list decodes to "parvelDesktop, ,lmStudio" with a blank middle entry that must vanish, and
    // the fingerprint is 32 upper-case pairs joined by colons, 95 characters that must shrink to
    // 64.
    const QString link = QStringLiteral("https://relay.example/s/abc#t=tok&ek=%20key%20&b=parvelDesktop%2C+%2ClmStudio"
                                        "&kokoro=yes&platform=macos&hv=2.1.0&lan=&lfp=") +
                         QStringLiteral("AB:").repeated(31) + QStringLiteral("AB");
    const auto info = RemoteRelayHttp::parseRelayUrl(link);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->ek, QStringLiteral("key"));
    EXPECT_EQ(info->backends, (QStringList{"parvelDesktop", "lmStudio"}));
    EXPECT_FALSE(info->kokoroReady); // only "1" or "true"
    EXPECT_EQ(info->platform, QStringLiteral("macos"));
    EXPECT_EQ(info->connectVersion, QStringLiteral("2.1.0"));
    // An empty "lan=" still yields a list, though one with no entries, so the optional must be set
    // here. Code that reads lanUrls has to tell this from a link without the key.
    ASSERT_TRUE(info->lanUrls);
    EXPECT_TRUE(info->lanUrls->isEmpty());
    EXPECT_EQ(info->lanFingerprint, kPin);

    // One bad detail must not cost the whole pairing. A 63-digit fingerprint is dropped on its own
    // and "junk" falls out of the address list, while the link and its good address stay.
    const auto shortPin = RemoteRelayHttp::parseRelayUrl(
        QStringLiteral("https://relay.example/s/abc#kokoro=1&lan=https%3A%2F%2F192.168.1.5%3A8743%2Cjunk&lfp=") +
        kPin.left(63));
    ASSERT_TRUE(shortPin);
    EXPECT_TRUE(shortPin->kokoroReady);
    EXPECT_FALSE(shortPin->lanFingerprint);
    EXPECT_EQ(shortPin->lanUrls, QStringList{QStringLiteral("https://192.168.1.5:8743")});
}

TEST(PairingPayload, JsonPayloadOrFallbackToLink)
{
    // Both addresses are given with different sessions to show which one wins: tunnelUrl becomes
    // the address to use, and url is kept apart as payloadUrl. The fingerprint goes in as upper
    // case and must come out as kPin.
    const auto info = RemoteAccessService::parseQrCode(
        QStringLiteral(
            R"({"v":5,"url":"https://relay.example/s/a","tunnelUrl":"https://relay.example/s/b",)"
            R"("token":"tok","backends":[" lmStudio ",""],"kokoroReady":"yes","lan":["https://10.0.0.2:8743"],)"
            R"("lanFingerprint":"%1","minAppVersion":"1.8.0"})")
            .arg(kPin.toUpper()));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->url, QStringLiteral("https://relay.example/s/b"));
    EXPECT_EQ(info->payloadUrl, QStringLiteral("https://relay.example/s/a"));
    EXPECT_EQ(info->token, QStringLiteral("tok"));
    EXPECT_EQ(info->backends, QStringList{QStringLiteral("lmStudio")});
    EXPECT_FALSE(info->kokoroReady);
    EXPECT_EQ(info->lanFingerprint, kPin);
    EXPECT_EQ(info->minAppVersion, QStringLiteral("1.8.0"));
    EXPECT_TRUE(info->supportsBackend(QStringLiteral("lmStudio")));
    // Once a host lists its backends, only those count.
    EXPECT_FALSE(info->supportsBackend(QStringLiteral("ollama")));

    // Without a token the payload is tried as a link, which it is not.
    EXPECT_FALSE(RemoteAccessService::parseQrCode(QStringLiteral(R"({"url":"https://relay.example/s/a"})")));
    // Valid JSON, but an array rather than an object, so it is no payload, and as a link it fails
    // too.
    EXPECT_FALSE(RemoteAccessService::parseQrCode(QStringLiteral(R"(["https://relay.example/s/a"])")));
    // A payload over plain http to another machine is refused too.
    EXPECT_FALSE(RemoteAccessService::parseQrCode(QStringLiteral(R"({"url":"http://relay.example/s/a","token":"t"})")));
    // A host listing nothing offers LM Studio only.
    RemoteConnectionInfo bare;
    EXPECT_TRUE(bare.supportsBackend(QStringLiteral("lmStudio")));
    EXPECT_FALSE(bare.supportsBackend(QStringLiteral("parvelDesktop")));
}

TEST(RelayErrors, SentencesForHttpFailures)
{
    struct Case {
        int status;
        const char *body;
        const char *expected;
    };
    // A 401 gives the pairing sentence whatever its body says. For 502 and 503 the general
    // sentence applies unless "error" is a plain text, as in the fourth row; an object there does
    // not count. A blank "error" gives way to "message". The last rows show the old product name
    // being reworded, or cut out along with its "or".
    const Case cases[] = {
        {401, R"({"error":"Invalid or missing authentication token"})",
         "Your computer's pairing changed. Open Share with phone on your computer and scan the new QR code."},
        {503, "",
         "Can't reach your computer (503). Open Share with phone in Parvel Zudu and wait until it says Connected."},
        {502, R"({"error":{"message":"upstream gone"}})",
         "Can't reach your computer (502). Open Share with phone in Parvel Zudu and wait until it says Connected."},
        {503, R"({"error":"Parvel Connect is not connected"})", "Parvel Zudu is not connected"},
        {500, R"({"error":"  ","message":"Open Parvel Connect on your computer."})",
         "Open Share with phone in Parvel Zudu and wait until it says Connected."},
        {404, "not json", "Server returned 404"},
        {400, R"({"error":"Use LM Studio or Parvel Connect"})", "Use LM Studio"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RemoteRelayHttp::httpErrorMessage(c.status, QString::fromUtf8(c.body)), QString::fromUtf8(c.expected))
            << c.status << " " << c.body;
    // Only the timeout is swapped for a sentence of its own; the refused connection below passes
    // through unchanged.
    EXPECT_EQ(RemoteRelayHttp::friendlyConnectionError(QStringLiteral("Connection timed out")),
              QString::fromLatin1(RemoteRelayHttp::kTimedOutMessage));
    EXPECT_EQ(RemoteRelayHttp::friendlyConnectionError(QStringLiteral("Connection refused")),
              QStringLiteral("Connection refused"));
}

TEST(RelayErrors, ProbePaths)
{
    EXPECT_EQ(RemoteRelayHttp::probePathForBackend(QStringLiteral("ollama")), QStringLiteral("/api/tags"));
    // These kinds share one path, so a change for one of them must not move the others.
    for (const char *kind : {"omlx", "jan", "unsloth"})
        EXPECT_EQ(RemoteRelayHttp::probePathForBackend(QString::fromLatin1(kind)), QStringLiteral("/v1/models"));
    EXPECT_EQ(RemoteRelayHttp::probePathForBackend(QStringLiteral("parvelDesktop")),
              QStringLiteral("/parvel/host-status"));
    EXPECT_EQ(RemoteRelayHttp::probePathForBackend(QStringLiteral("lmStudio")), QStringLiteral("/api/v1/models"));
}

TEST(ConnectVersions, Rules)
{
    // The minor number decides, 0 against 1, so neither the higher patch number 9 nor the suffix
    // matters.
    EXPECT_LT(ConnectCompatibility::compareSemver(QStringLiteral("2.0.9-beta"), QStringLiteral("2.1.0")), 0);
    // A missing part counts as zero.
    EXPECT_EQ(ConnectCompatibility::compareSemver(QStringLiteral("2.1"), QStringLiteral("2.1.0")), 0);
    // An unknown version is not called outdated here, whereas connectNeedsUpgrade below treats an
    // empty one as too old.
    EXPECT_FALSE(ConnectCompatibility::homeHostOutdated(QString()));
    EXPECT_FALSE(ConnectCompatibility::homeHostOutdated(std::nullopt));
    EXPECT_TRUE(ConnectCompatibility::homeHostOutdated(QStringLiteral("2.0.5")));
    EXPECT_TRUE(ConnectCompatibility::connectNeedsUpgrade(QString()));
    EXPECT_TRUE(ConnectCompatibility::connectNeedsUpgrade(QStringLiteral("1.4.9")));
    // With 1.4.9 above, this pins the boundary: 1.5.0 itself is already enough.
    EXPECT_FALSE(ConnectCompatibility::connectNeedsUpgrade(QStringLiteral("1.5.0")));
    // The required minimum comes first and the app's own version second. Equal versions pass, and
    // an empty minimum asks nothing, even of 0.1.
    EXPECT_TRUE(ConnectCompatibility::appNeedsUpgrade(QStringLiteral("1.8.0"), QStringLiteral("1.7.3")));
    EXPECT_FALSE(ConnectCompatibility::appNeedsUpgrade(QStringLiteral("1.8.0"), QStringLiteral("1.8.0")));
    EXPECT_FALSE(ConnectCompatibility::appNeedsUpgrade(QString(), QStringLiteral("0.1")));
}

TEST(RelayLogs, PairingSecretsNeverReachTheLog)
{
    struct Case {
        const char *line;
        const char *expected;
    };
    // Only the secret values are replaced. The rest of the path, the key names and harmless pairs
    // such as b=lmStudio stay readable, so the log remains useful.
    const Case cases[] = {
        {"GET https://relay.example/s/abc123/v1/models", "GET https://relay.example/s/[redacted]/v1/models"},
        {"pair https://relay.example/s/abc#t=tok&ek=key&b=lmStudio",
         "pair https://relay.example/s/[redacted]#t=[redacted]&ek=[redacted]&b=lmStudio"},
        {"open ws?session=s3cr3t&x=1", "open ws?session=[redacted]&x=1"},
        {"nothing secret here", "nothing secret here"},
    };
    for (const Case &c : cases) {
        const QString once = redactLogSecrets(QString::fromUtf8(c.line));
        EXPECT_EQ(once, QString::fromUtf8(c.expected)) << c.line;
        // Redacting a line twice must change nothing more, so text that passes through the
        // function again keeps its shape.
        EXPECT_EQ(redactLogSecrets(once), once);
    }
}

TEST(LanServerHelp, LoopbackFailuresHaveTheirOwnHelp)
{
    const QString lan = QStringLiteral("http://192.168.1.5:1234");
    EXPECT_TRUE(LanServerError::shouldShowLmStudioLanHelp(
        QStringLiteral("Connection refused (OS Error: Connection refused, errno = 61)"), ProviderKind::lmStudio, lan));
    // The configured address is still the LAN one; the localhost in the error text alone turns the
    // help off.
    EXPECT_FALSE(LanServerError::shouldShowLmStudioLanHelp(
        QStringLiteral("Connection refused: can't connect to localhost:1234"), ProviderKind::lmStudio, lan));
    // With no server address there is nothing to show LAN help for, even though the connection was
    // refused.
    EXPECT_FALSE(LanServerError::shouldShowLmStudioLanHelp(QStringLiteral("Connection refused"), ProviderKind::lmStudio,
                                                           QString()));
}
