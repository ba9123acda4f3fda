/*
 * Checks the app's shell services through their public calls: error reports, network status, deep
 * links, LAN address detection and the on-disk cloud account. Several of these are process-wide
 * singletons, so the tests that depend on their state reset it first and often again at the end,
 * which keeps one test's leftovers out of the next. Network changes come from a fake source whose
 * callback the test keeps and calls by hand, while reachability probes go to a real socket on the
 * loopback address. The report and account tests work on real files and check their permission
 * bits too.
 */
#include "services/cloud/LocalCloudBackend.h"
#include "services/deeplink/DeepLinkService.h"
#include "services/logging/ClientPlatform.h"
#include "services/logging/DebugLogBuffer.h"
#include "services/logging/ErrorReportService.h"
#include "services/network/NetworkStatusService.h"
#include "support/TestUtil.h"
#include "utils/LocalNetworkUrl.h"
#include "utils/ServerReachability.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <sys/stat.h>

namespace
{

TEST(ErrorReportService, FingerprintsIgnoreVolatileParts)
{
    // The two inputs differ in letter case, spacing, address, port, errno, hex value, user name
    // and second line. Both must reduce to one lower-case first line without its "error:" prefix,
    // so that repeats of a fault group together.
    const QString a = ErrorReportService::errorFingerprint(
        QStringLiteral("Error: connect failed 192.168.1.2:1234 port=55 errno=-111 0xdeadbeef /Users/anna/x\nstack"));
    const QString b = ErrorReportService::errorFingerprint(
        QStringLiteral("error:   connect failed 10.0.0.9:8080 port=1 errno=61 0x1f /Users/bob/x\nother"));
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, QStringLiteral("connect failed <ip>:<port> port=<n> errno=<n> <hex> /users/<u>/x"));
}

TEST(ErrorReportService, TitlesAndDuplicates)
{
    // Only the first line counts, and the "Exception:" prefix becomes "Error:". A text without
    // such a colon prefix, like the next one, passes through unchanged.
    EXPECT_EQ(ErrorReportService::suggestedTitle(QStringLiteral("Exception: boom\nat x")),
              QStringLiteral("Error: boom"));
    EXPECT_EQ(ErrorReportService::suggestedTitle(QStringLiteral("ERROR bad thing")), QStringLiteral("ERROR bad thing"));
    // 150 characters are cut to 100 in total: the ellipsis takes one place, leaving 99 before it.
    const QString title = ErrorReportService::suggestedTitle(QString(150, QLatin1Char('x')));
    EXPECT_EQ(title.size(), 100);
    EXPECT_TRUE(title.endsWith(QStringLiteral("…")));
    // A title cut short with an ellipsis still matches the longer title it begins.
    EXPECT_TRUE(ErrorReportService::titlesLookLikeSameError(QStringLiteral("Error: the model server went away badly"),
                                                            QStringLiteral("Error: the model server went…")));
    EXPECT_FALSE(ErrorReportService::titlesLookLikeSameError(QStringLiteral("Error: a"), QStringLiteral("Error: b")));
    // The titles are equal here, but that alone does not make two bugs the same when the first and
    // third arguments differ.
    EXPECT_FALSE(ErrorReportService::looksLikeSameOpenBug(QStringLiteral("fp"), QStringLiteral("Error: x"),
                                                          QStringLiteral("other"), QStringLiteral("Error: x")));
}

TEST(ErrorReportService, CaptureSkipsIgnorableErrors)
{
    auto &service = ErrorReportService::instance();
    service.resetForTests();
    // The predicate receives the error text; returning true makes capture drop the error, so
    // lastError stays unset below.
    ErrorReportService::registerIgnorable(QStringLiteral("TestLocalhost"), [](const QString &e) {
        return e.contains(QLatin1String("localhost refused"));
    });
    service.capture(QStringLiteral("connection to localhost refused"), QStringLiteral("stack"));
    EXPECT_FALSE(service.lastError().has_value());
    service.capture(QStringLiteral("null dereference"), QStringLiteral("at main"));
    EXPECT_EQ(service.lastError(), QStringLiteral("null dereference"));
    EXPECT_EQ(service.lastStack(), QStringLiteral("at main"));
}

TEST(ErrorReportService, LogBodyLayoutAndTruncation)
{
    // " same " and "same" differ only in outer spaces, so the Detail section would repeat the
    // error and is left out. The empty log list still gets its heading, with "(none)" under it.
    const QString empty =
        ErrorReportService::buildLogBody(QStringLiteral("1.0+1"), QStringLiteral(" same "), QStringLiteral("same"),
                                         QStringLiteral("other"), {}, std::nullopt, QStringLiteral("T"));
    EXPECT_TRUE(empty.endsWith(QStringLiteral("--- Recent logs ---\n(none)\n")));
    EXPECT_FALSE(empty.contains(QStringLiteral("--- Detail ---")));
    // 800 lines of 500 characters make 400,000, nearly five times the 81,920 limit, so truncation
    // is certain.
    QStringList many;
    for (int i = 0; i < 800; ++i)
        many.append(QString(500, QChar(u'a' + i % 26)));
    const QString big =
        ErrorReportService::buildLogBody(QStringLiteral("1"), std::nullopt, QStringLiteral("e"),
                                         QStringLiteral("other"), many, QStringLiteral("st"), QStringLiteral("T"));
    EXPECT_TRUE(big.contains(QStringLiteral("[truncated older logs]")));
    // The 64 extra characters allow the body to run slightly over the limit, for instance by the
    // truncation notice.
    EXPECT_LE(big.size(), 81920 + 64);
    // Truncation takes from the logs; the stack must survive it.
    EXPECT_TRUE(big.contains(QStringLiteral("--- Stack ---\nst")));
}

TEST(ErrorReportService, WritesOwnerOnlyReportsInAPerUserFolderAndPrunes)
{
    // Must come before the first reportDirectory call: test mode redirects QStandardPaths, and
    // without it the next line would delete the user's real reports.
    QStandardPaths::setTestModeEnabled(true);
    QDir(ErrorReportService::reportDirectory()).removeRecursively();
    // Asking for the path also creates the folder, which is why stat can succeed right after the
    // removal.
    const QString dir = ErrorReportService::reportDirectory();
    struct stat st {
    };
    ASSERT_EQ(::stat(QFile::encodeName(dir).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // The user's own data folder, never a folder shared with other users; HOME
    // itself may well lie under the temporary folder.
    const QString userData = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    ASSERT_FALSE(userData.isEmpty());
    EXPECT_EQ(dir, userData + QStringLiteral("/error-reports"));
    // absolutePath gives the parent of the report folder, so this rules out only a folder placed
    // directly in the temporary one.
    EXPECT_NE(QFileInfo(dir).absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
    // Fills the folder to three files over the limit, with two-digit numbers in the names (7
    // becomes 07). The report written below makes it four over, so pruning has to remove at least
    // four files.
    for (int i = 0; i < ErrorReportService::kMaxReports + 3; ++i) {
        QFile old(dir +
                  QStringLiteral("/parvel-error-2020-01-01T00-00-%1-000000Z.log").arg(i, 2, 10, QLatin1Char('0')));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    }
    // Plants a bearer token in the log buffer, and the error text below carries another secret in
    // a query string. Neither may reach the file.
    DebugLogBuffer::instance().addLine(QStringLiteral("key=abc Authorization: Bearer zzz"));
    const QString file =
        ErrorReportService::instance().writeLogFile(std::nullopt, QStringLiteral("boom ?token=secret1"), std::nullopt);
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.startsWith(QStringLiteral("Parvel error log\nTime: ")));
    EXPECT_FALSE(text.contains(QStringLiteral("secret1")));
    EXPECT_FALSE(text.contains(QStringLiteral("zzz")));
    EXPECT_LE(QDir(dir).entryList({QStringLiteral("*.log")}).size(), ErrorReportService::kMaxReports);

    // A symlink in place of the folder is refused.
    QDir(dir).removeRecursively();
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QFile::link(elsewhere.path(), dir));
    EXPECT_THROW(ErrorReportService::reportDirectory(), std::runtime_error);
    // Removes the link itself, not its target; if it stayed, later reportDirectory calls in test
    // mode would throw as well.
    QFile::remove(dir);
}

TEST(ClientPlatform, ParseStorageKey)
{
    EXPECT_EQ(ClientPlatform::parseStorageKey(QStringLiteral("macos")), ClientPlatformKind::macos);
    // Keys are case-sensitive, and an empty or absent key gives no value instead of a default.
    EXPECT_FALSE(ClientPlatform::parseStorageKey(QStringLiteral("MacOS")).has_value());
    EXPECT_FALSE(ClientPlatform::parseStorageKey(QString()).has_value());
    EXPECT_FALSE(ClientPlatform::parseStorageKey(std::nullopt).has_value());
}

TEST(NetworkSnapshot, EqualityAndQueries)
{
    using K = ConnectivityKind;
    // A snapshot compares as a set: order and duplicates do not matter, and equal snapshots must
    // hash alike.
    EXPECT_EQ((NetworkSnapshot{QList<K>{K::wifi, K::vpn}}), (NetworkSnapshot{QList<K>{K::vpn, K::wifi, K::wifi}}));
    EXPECT_EQ(qHash(NetworkSnapshot{QList<K>{K::wifi, K::vpn}}), qHash(NetworkSnapshot{QList<K>{K::vpn, K::wifi}}));
    // An empty list is neither offline nor without a local network. Offline needs "none" with no
    // other kind beside it, as the wifi case below shows.
    const NetworkSnapshot empty{QList<K>{}};
    EXPECT_FALSE(empty.isOffline());
    EXPECT_TRUE(empty.hasLocalNetwork());
    EXPECT_TRUE((NetworkSnapshot{QList<K>{K::none}}).isOffline());
    EXPECT_FALSE((NetworkSnapshot{QList<K>{K::none, K::wifi}}).isOffline());
    EXPECT_FALSE((NetworkSnapshot{QList<K>{K::vpn}}).hasLocalNetwork());
    // The kind "other" counts as a possible VPN.
    EXPECT_TRUE((NetworkSnapshot{QList<K>{K::other}}).hasVpn());
    EXPECT_EQ((NetworkSnapshot{QList<K>{K::wifi, K::vpn}}).toString(), QStringLiteral("NetworkSnapshot(wifi,vpn)"));
    EXPECT_EQ(NetworkSnapshot{}.toString(), QStringLiteral("NetworkSnapshot(unknown)"));
}

TEST(NetworkStatusService, AppliesOnlyRealChanges)
{
    DebugLogBuffer::instance().install();
    auto &service = NetworkStatusService::instance();
    service.resetForTests();
    EXPECT_FALSE(service.refresh().isKnown()) << "before initialise the platform is not asked";
    QList<ConnectivityKind> current{ConnectivityKind::wifi};
    std::function<void(QList<ConnectivityKind>)> push;
    // The lambdas hold current and push by reference, so the source must not be used once this
    // test has returned.
    service.setSourceFactory([&] {
        return NetworkStatusService::Source{
            [&] { return current; }, [&](std::function<void(QList<ConnectivityKind>)> changed) { push = changed; }};
    });
    // Attached before initialize so that it counts the first step, from unknown to wifi. The
    // second initialize must add nothing.
    QSignalSpy spy(&service, &NetworkStatusService::snapshotChanged);
    service.initialize();
    service.initialize();
    EXPECT_EQ(spy.count(), 1);
    push({ConnectivityKind::wifi, ConnectivityKind::wifi});
    EXPECT_EQ(spy.count(), 1) << "an equal report is no change";
    push({ConnectivityKind::none});
    EXPECT_EQ(spy.count(), 2);
    EXPECT_TRUE(service.offline());
    // Calling last() on an empty list is invalid, so this check has to stop the test first.
    ASSERT_FALSE(DebugLogBuffer::instance().lines().isEmpty());
    EXPECT_TRUE(
        DebugLogBuffer::instance().lines().last().startsWith(QStringLiteral("📶 Network: NetworkSnapshot(wifi) → ")));
    service.dismissBanner();
    EXPECT_TRUE(service.bannerDismissed());
    service.resetForTests();
}

TEST(NetworkStatusService, ANetworkChangeForgetsCachedProbes)
{
    auto &service = NetworkStatusService::instance();
    service.resetForTests();
    std::function<void(QList<ConnectivityKind>)> push;
    service.setSourceFactory([&] {
        return NetworkStatusService::Source{
            [] { return QList<ConnectivityKind>{ConnectivityKind::wifi}; },
            [&](std::function<void(QList<ConnectivityKind>)> changed) { push = changed; }};
    });
    service.initialize();
    // Initialising hands the change callback to the source; calling an empty std::function would
    // throw.
    ASSERT_TRUE(push);
    ServerReachability::clearCache();

    // A port nobody listens on: the refusal is remembered for a few seconds.
    QTcpServer server;
    // Listening without a port number lets the system pick a free one. Closing the server then
    // leaves a known port that refuses connections.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const quint16 port = server.serverPort();
    server.close();
    const QUrl url(QStringLiteral("http://127.0.0.1:%1").arg(port));
    EXPECT_EQ(TestUtil::await(ServerReachability::probe(url, 1000)), ProbeResult::refused);
    // The port now accepts connections, so a second "refused" can only come from the cache.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, port));
    EXPECT_EQ(TestUtil::await(ServerReachability::probe(url, 1000)), ProbeResult::refused) << "cached";
    // Going from wifi to ethernet is a real change and drops the cached refusal, so the probe
    // connects afresh.
    push({ConnectivityKind::ethernet});
    EXPECT_EQ(TestUtil::await(ServerReachability::probe(url, 1000)), ProbeResult::ok) << "the change cleared the cache";
    // A repeated ethernet report changes nothing. The server is closed next, so "ok" proves that
    // the cached answer was used.
    push({ConnectivityKind::ethernet});
    server.close();
    EXPECT_EQ(TestUtil::await(ServerReachability::probe(url, 1000)), ProbeResult::ok) << "no change, cache kept";
    ServerReachability::clearCache();
    service.resetForTests();
}

TEST(LocalNetworkService, LanUrls)
{
    const QPair<const char *, bool> cases[] = {{"http://192.168.1.20:1234", true}, {"http://172.16.0.9", true},
                                               {"http://studio.local:1234", true}, {"http://10.x.y.z", true},
                                               {"http://127.0.0.1:1234", false},   {"http://localhost", false},
                                               {"http://[::1]:80", false},         {"http://172.32.0.1", false},
                                               {"https://api.example.com", false}, {"not a url", false}};
    for (const auto &[url, lan] : cases)
        EXPECT_EQ(isLocalNetworkUrl(QLatin1String(url)), lan) << url;
}

TEST(DeepLinkService, ParsingAndDelivery)
{
    using A = DeepLinkAction;
    EXPECT_EQ(DeepLinkService::parseAction(QStringLiteral("openChat:42")),
              (DeepLinkActionEvent{A::openChat, QStringLiteral("42")}));
    EXPECT_EQ(DeepLinkService::parseAction(QStringLiteral("openChat")),
              (DeepLinkActionEvent{A::openChat, std::nullopt}));
    // Only the first colon separates the action from its argument; later ones stay in the
    // argument, so whole URLs can be passed.
    EXPECT_EQ(DeepLinkService::parseAction(QStringLiteral("shortcut:parvel://shortcut/ask?q=a:b"))->argument,
              QStringLiteral("parvel://shortcut/ask?q=a:b"));
    // A trailing colon gives an argument that is present, unlike the bare "openChat" above, which
    // has none.
    EXPECT_EQ(DeepLinkService::parseAction(QStringLiteral("newChat:"))->argument, QString(QLatin1String("")));
    EXPECT_FALSE(DeepLinkService::parseAction(QStringLiteral("NEWCHAT")).has_value());
    EXPECT_FALSE(DeepLinkService::parseAction(QString()).has_value());
    EXPECT_EQ((DeepLinkActionEvent{A::openChat, QStringLiteral("1")}).toString(), QStringLiteral("openChat:1"));
    EXPECT_EQ((DeepLinkActionEvent{A::newChat, std::nullopt}).toString(), QStringLiteral("DeepLinkAction.newChat"));

    auto &service = DeepLinkService::instance();
    service.resetForTests();
    // With no listener the action is kept as pending. It is cleared before listening starts, so
    // the later checks see only the second dispatch, which goes out as a signal and leaves nothing
    // pending.
    service.dispatch();
    ASSERT_TRUE(service.pendingAction().has_value());
    service.clearPendingAction();
    service.setListening(true);
    QSignalSpy spy(&service, &DeepLinkService::action);
    service.dispatch();
    EXPECT_EQ(spy.count(), 1);
    EXPECT_FALSE(service.pendingAction().has_value());
    service.resetForTests();
}

TEST(LocalCloudBackend, AnonymousSignInIsLocalAndRemembered)
{
    QTemporaryDir dir;
    {
        // The inner block destroys this backend before the second one opens the same folder, so
        // the remembered user has to come from disk.
        LocalCloudBackend cloud(dir.path());
        EXPECT_FALSE(cloud.hasApp());
        cloud.initializeApp();
        // Initialising twice is an error here, unlike the network service, where a repeat is
        // harmless.
        EXPECT_THROW(cloud.initializeApp(), std::runtime_error);
        EXPECT_FALSE(cloud.currentUserId().has_value());
        QSignalSpy spy(&cloud, &CloudBackend::authStateChanged);
        const QString uid = cloud.signInAnonymously();
        EXPECT_EQ(spy.count(), 1);
        EXPECT_EQ(uid.size(), 32);
    }
    LocalCloudBackend again(dir.path());
    again.initializeApp();
    // The user is back without another sign-in.
    EXPECT_TRUE(again.currentUserId().has_value());
    // The account file must not be readable by other users of the machine.
    EXPECT_EQ(QFile::permissions(dir.filePath(QStringLiteral("account.json"))) & QFileDevice::ReadOther, 0);
}

} // namespace
