/*
 * Drives the models behind the analytics, diagnostics and legal screens without showing any QML,
 * and checks the texts and rows they hand out. Two fixtures replace the real services: one
 * installs an analytics service as the shared instance, the other builds a desktop host from parts
 * kept in a temporary folder. Changes are made on the service or host, and the tests then read the
 * model again, often with a signal spy to see that it was told. Port checks go through a coroutine
 * held back by a timer, so a test decides when a probe may finish.
 */
#include "desktop/DesktopTrayService.h"
#include "desktop/NerdsShellModel.h"
#include "desktop/homehost/DesktopHostService.h"
#include "desktop/homehost/lan/DesktopLanServer.h"
#include "providers/settings/SettingsProvider.h"
#include "screens/analytics/AnalyticsScreenModel.h"
#include "screens/legal/LegalDocumentModel.h"
#include "screens/settings/SettingsHubModel.h"
#include "services/analytics/AnalyticsService.h"
#include "services/channels/ChannelMessenger.h"
#include "services/cloud/LocalCloudBackend.h"
#include "services/runtime/DesktopRuntimeManager.h"
#include "services/storage/InMemorySecureStore.h"
#include "services/storage/Preferences.h"
#include "services/storage/SecretStore.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVariantMap>

#include <chrono>
#include <memory>

#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

using namespace Qt::StringLiterals;

namespace
{

// An index past the end gives an empty map, so a missing row shows up as a failed comparison and
// not as a crash.
QVariantMap rowAt(const QVariantList &rows, qsizetype i)
{
    return rows.value(i).toMap();
}

// The analytics screen over a service of its own (memory only: nobody is signed in).
class AnalyticsScreen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The screen model takes no service in its constructor and finds this one through the
        // shared instance, so a test must build its model after this point.
        AnalyticsService::setInstanceForTests(service.get());
    }
    // The service dies with the fixture, so the shared pointer is cleared first and cannot dangle
    // into the next test.
    void TearDown() override { AnalyticsService::setInstanceForTests(nullptr); }

    // The order matters: the cloud folder lies inside the temporary one, and the service is given
    // the address of the cloud. Destruction runs the other way round.
    QTemporaryDir dir;
    LocalCloudBackend cloud{dir.path() + QStringLiteral("/cloud")};
    std::unique_ptr<AnalyticsService> service = AnalyticsService::createForTesting(&cloud);
};

TEST(AnalyticsFormat, NumbersShortenToThousandsAndMillions)
{
    // Halves round up, so 1,250 is 1.25 thousand and reads "1.3K". The unit is chosen before
    // rounding: 999,999 is still below a million and therefore reads "1000.0K".
    const std::pair<qint64, const char *> cases[] = {
        {0, "0"}, {999, "999"}, {1000, "1.0K"}, {1250, "1.3K"}, {999999, "1000.0K"}, {1250000, "1.3M"},
    };
    for (const auto &[n, text] : cases)
        EXPECT_EQ(AnalyticsScreenModel::_formatNumber(n), QString::fromLatin1(text)) << n;
}

TEST(AnalyticsFormat, ModelNamesKeepThePartAfterTheLastSlash)
{
    EXPECT_EQ(AnalyticsScreenModel::_shortenModelName(QStringLiteral("lmstudio-community/qwen/qwen3-4b")),
              QStringLiteral("qwen3-4b"));
    EXPECT_EQ(AnalyticsScreenModel::_shortenModelName(QStringLiteral("gemma-3")), QStringLiteral("gemma-3"));
    EXPECT_EQ(AnalyticsScreenModel::countWithShare(3, 12), QStringLiteral("3  (25.0%)"));
    // With a total of zero there is no share to compute, so the text is a plain "0%" without a
    // decimal and nothing is divided by zero.
    EXPECT_EQ(AnalyticsScreenModel::countWithShare(0, 0), QStringLiteral("0  (0%)"));
}

TEST_F(AnalyticsScreen, WithNoDataEveryFigureIsZeroOrADash)
{
    AnalyticsScreenModel model;
    // Loading ends later, through the event loop, so the figures are read after it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.loading(); }, 10000));
    EXPECT_EQ(model.messagesText(), QStringLiteral("0"));
    EXPECT_EQ(model.conversationsText(), QStringLiteral("0"));
    EXPECT_EQ(model.totalTokensText(), QStringLiteral("0"));
    // Totals are a true zero without data, but an average over nothing has no value and is shown
    // as a dash.
    const QString dash = QStringLiteral("—");
    EXPECT_EQ(model.avgResponseText(), dash);
    EXPECT_EQ(model.tokensPerChatText(), dash);
    EXPECT_EQ(model.msgsPerChatText(), dash);
    EXPECT_EQ(model.tokensPerMsgText(), dash);
    EXPECT_EQ(model._topModelName(), dash);
    EXPECT_TRUE(model.modelRows().isEmpty());
    EXPECT_TRUE(model.toolRows().isEmpty());
}

TEST_F(AnalyticsScreen, FiguresAveragesAndUsageFollowTheRecordsLive)
{
    // Built before anything is recorded, so each figure below got there by a live update and not
    // by the first load.
    AnalyticsScreenModel model;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.loading(); }, 10000));
    // Attached after loading has ended, so that signals from the load do not disturb the exact
    // count below.
    QSignalSpy updated(&model, &AnalyticsScreenModel::changed);
    for (int i = 0; i < 4; ++i)
        service->recordConversation();
    // 12 replies: 9 of one model, 3 of another; 1,350 tokens; one timed reply of 2,345 ms.
    for (int i = 0; i < 9; ++i)
        service->recordMessage(100, QStringLiteral("publisher/big-model"), 0);
    // The first and third arguments both count as tokens: 9 x 100 + 200 + 50 + 50 makes 1,200, and
    // 100 + 50 adds the other 150.
    service->recordMessage(200, QStringLiteral("small"), 100, 2345.0);
    service->recordMessage(50, QStringLiteral("small"), 50);
    service->recordMessage(50, QStringLiteral("small"), 0);
    service->recordToolUse(QStringLiteral("web_search"));
    service->recordToolUse(QStringLiteral("my_custom_tool"));
    service->recordToolUse(QStringLiteral("web_search"));
    // 4 conversations, 12 messages and 3 tool uses make 19 signals, one for each record with none
    // merged.
    EXPECT_EQ(updated.count(), 19) << "every record reaches the open screen";

    EXPECT_EQ(model.messagesText(), QStringLiteral("12"));
    EXPECT_EQ(model.totalTokensText(), QStringLiteral("1.4K"));
    // The average covers timed replies alone: 2,345 ms over one reply, not over twelve.
    EXPECT_EQ(model.avgResponseText(), QStringLiteral("2.3s"));
    EXPECT_EQ(model.tokensPerChatText(), QStringLiteral("337")) << "1,350 tokens over 4 chats, integer division";
    EXPECT_EQ(model.msgsPerChatText(), QStringLiteral("3.0"));
    // 1,350 over 12 messages is 112.5, and the half is cut off, not rounded.
    EXPECT_EQ(model.tokensPerMsgText(), QStringLiteral("112"));
    EXPECT_EQ(model._topModelName(), QStringLiteral("big-model"));

    const QVariantList models = model.modelRows();
    // Stops here on a wrong count, as the checks below address the rows by position.
    ASSERT_EQ(models.size(), 2);
    EXPECT_EQ(rowAt(models, 0).value(QStringLiteral("name")).toString(), QStringLiteral("big-model"));
    EXPECT_EQ(rowAt(models, 0).value(QStringLiteral("colorKey")).toString(), QStringLiteral("primary"));
    EXPECT_EQ(rowAt(models, 1).value(QStringLiteral("countText")).toString(), QStringLiteral("3  (25.0%)"));
    EXPECT_EQ(rowAt(models, 1).value(QStringLiteral("colorKey")).toString(), QStringLiteral("tertiary"));
    // 9 of 12 replies. The fraction runs from 0 to 1, unlike the percentage in the row's text.
    EXPECT_DOUBLE_EQ(rowAt(models, 0).value(QStringLiteral("fraction")).toDouble(), 0.75);

    // Shares are taken over the three tool uses, so two searches are 66.7%. The row keeps the
    // tool's raw name.
    const QVariantList tools = model.toolRows();
    ASSERT_EQ(tools.size(), 2);
    EXPECT_EQ(rowAt(tools, 0).value(QStringLiteral("name")).toString(), QStringLiteral("web_search"));
    EXPECT_EQ(rowAt(tools, 0).value(QStringLiteral("icon")).toString(), QStringLiteral("search"));
    EXPECT_EQ(rowAt(tools, 0).value(QStringLiteral("colorKey")).toString(), QStringLiteral("blue"));
    EXPECT_EQ(rowAt(tools, 0).value(QStringLiteral("countText")).toString(), QStringLiteral("2  (66.7%)"));
    EXPECT_EQ(rowAt(tools, 1).value(QStringLiteral("icon")).toString(), QStringLiteral("build"))
        << "an unknown tool gets the wrench";
    EXPECT_EQ(rowAt(tools, 1).value(QStringLiteral("colorKey")).toString(), QStringLiteral("primary"));
}

TEST_F(AnalyticsScreen, WorkedExamplesForAveragesHold)
{
    for (int i = 0; i < 4; ++i)
        service->recordConversation();
    for (int i = 0; i < 10; ++i)
        service->recordMessage(i == 0 ? 1500 : 0, QStringLiteral("m"), 0);
    // Built after the records this time, and read without waiting, so what the service already
    // holds must be there at once. 1,500 tokens over 4 chats give 375, and 10 messages over 4
    // chats give 2.5.
    AnalyticsScreenModel model;
    EXPECT_EQ(model.tokensPerChatText(), QStringLiteral("375"));
    EXPECT_EQ(model.msgsPerChatText(), QStringLiteral("2.5"));
}

class Diagnostics : public ::testing::Test
{
protected:
    void SetUp() override
    {
        runtime = DesktopRuntimeManager::createForTesting();
        prefs = std::make_unique<Preferences>(QDir(dir.path()).filePath(QStringLiteral("prefs.json")));
        secrets = std::make_unique<SecretStore>(std::make_unique<InMemorySecureStore>());
        tray = DesktopTrayService::createForTesting(&messenger);
        const QString identity = QDir(dir.path()).filePath(QStringLiteral("identity.json"));
        // The lambda holds its own copy of the path, because the store may ask for it after the
        // local string is gone.
        lan = std::make_unique<DesktopLanServer>(
            std::make_unique<DesktopLanIdentityStore>([identity] { return identity; }, secrets.get()));
        // The parts are raw pointers; the fixture keeps ownership and must outlive the host's use
        // of them.
        DesktopHostService::Components parts;
        parts.prefs = prefs.get();
        parts.secrets = secrets.get();
        parts.tray = tray.get();
        parts.lan = lan.get();
        parts.runtime = runtime.get();
        parts.supportDir = dir.path();
        host = DesktopHostService::create(parts);
        // Replaces the real port check, so the result does not depend on what runs on this
        // machine.
        host->setPortCheckForTesting([this](QString, int port) { return check(port); });
    }
    // A probe still under way would resume in check(), which uses this fixture, so it has to end
    // before anything is destroyed.
    void TearDown() override
    {
        if (host) {
            EXPECT_TRUE(QTest::qWaitFor([this] { return !host->isProbing(); }, 10000));
        }
        // Gives events already queued a chance to run while the host still exists.
        QTest::qWait(50);
        // The host goes before the server it points to. Doing it here also puts it ahead of the
        // gate and the counter, which are declared later and would otherwise be destroyed first.
        host.reset();
        lan.reset();
    }

    // Each check waits for the gate; LM Studio's port answers.
    QCoro::Task<bool> check(int port)
    {
        // Counts one port alone, so the number stands for rounds of probing and not for single
        // checks. It is raised before the wait, so a round shows up as soon as it starts.
        if (port == 1234) ++probes;
        co_await gate;
        co_return port == 1234;
    }

    // Declared so that what others point to comes first: the messenger before the tray, the
    // secrets before the server, and all of them before the host.
    QTemporaryDir dir;
    ChannelMessenger messenger;
    std::unique_ptr<DesktopRuntimeManager> runtime;
    std::unique_ptr<Preferences> prefs;
    std::unique_ptr<SecretStore> secrets;
    std::unique_ptr<DesktopTrayService> tray;
    std::unique_ptr<DesktopLanServer> lan;
    std::unique_ptr<DesktopHostService> host;
    QTimer gate;
    int probes = 0;
};

TEST_F(Diagnostics, CategoriesComeInOrderAndTheRuntimeIsShownFirst)
{
    NerdsShellModel model;
    QStringList ids;
    for (const QVariant &c : model.categories())
        ids.append(c.toMap().value(QStringLiteral("id")).toString());
    EXPECT_EQ(ids, (QStringList{u"analytics"_s, u"runtime"_s, u"relay"_s, u"services"_s}));
    EXPECT_EQ(model.selectedCategory(), QStringLiteral("runtime"));
    // An unknown id leaves the selection alone and sends no signal, so the two calls below add up
    // to one.
    QSignalSpy changed(&model, &NerdsShellModel::selectedCategoryChanged);
    model.selectCategory(QStringLiteral("nonsense"));
    EXPECT_EQ(model.selectedCategory(), QStringLiteral("runtime"));
    model.selectCategory(QStringLiteral("relay"));
    EXPECT_EQ(model.selectedCategory(), QStringLiteral("relay"));
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(Diagnostics, AStoppedRuntimeShowsItsPortAndAFailedStartItsError)
{
    NerdsShellModel model;
    model.setRuntimeForTesting(runtime.get());
    QVariantList rows = model.runtimeRows();
    ASSERT_EQ(rows.size(), 3) << "no error row without an error";
    EXPECT_EQ(rowAt(rows, 0).value(QStringLiteral("value")).toString(), QStringLiteral("Stopped"));
    EXPECT_EQ(rowAt(rows, 0).value(QStringLiteral("tone")).toString(), QStringLiteral("muted"));
    // Compared with the runtime's own port, so the test does not depend on a fixed number.
    EXPECT_EQ(rowAt(rows, 1).value(QStringLiteral("value")).toString(), QString::number(runtime->port()));
    EXPECT_EQ(rowAt(rows, 2).value(QStringLiteral("value")).toString(), runtime->baseUrl());
    EXPECT_FALSE(model.runtimeRunning());

    // Without a model to serve, "Start" fails and says why.
    QSignalSpy updated(&model, &NerdsShellModel::runtimeChanged);
    model.startRuntime();
    // Starting returns before the failure is known. This check also guards the reading of the
    // error's value further down.
    ASSERT_TRUE(QTest::qWaitFor([&] { return runtime->lastError().has_value(); }, 10000));
    EXPECT_GE(updated.count(), 1);
    // The list is a copy made at the time of the call, so it has to be fetched again to see the
    // error row.
    rows = model.runtimeRows();
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rowAt(rows, 3).value(QStringLiteral("label")).toString(), QStringLiteral("Error"));
    EXPECT_EQ(rowAt(rows, 3).value(QStringLiteral("value")).toString(), *runtime->lastError());
    EXPECT_EQ(rowAt(rows, 3).value(QStringLiteral("tone")).toString(), QStringLiteral("error"));
    EXPECT_FALSE(model.runtimeRunning());
}

TEST_F(Diagnostics, TheRelayPaneReadsTheHostsLinks)
{
    NerdsShellModel model;
    model.setHostForTesting(host.get());
    // Joins value and tone with a bar, so "No|" means a row whose tone is empty or absent.
    const auto values = [&] {
        QStringList out;
        for (const QVariant &row : model.relayRows())
            out.append(row.toMap().value(QStringLiteral("value")).toString() + QLatin1Char('|') +
                       row.toMap().value(QStringLiteral("tone")).toString());
        return out;
    };
    EXPECT_EQ(values(), (QStringList{u"No|"_s, u"Not connected|"_s, u"Disconnected|"_s, u"None|"_s}));
    QSignalSpy updated(&model, &NerdsShellModel::hostChanged);
    // A new session while sharing is off: credentials, no connection.
    TestUtil::await(host->rotateSession());
    EXPECT_GE(updated.count(), 1);
    ASSERT_TRUE(host->sessionId());
    // Just the last row differs from before: "None" has become the session id, while the three
    // connection rows stay as they were.
    EXPECT_EQ(values(), (QStringList{u"No|"_s, u"Not connected|"_s, u"Disconnected|"_s, *host->sessionId() + u"|"_s}));
}

TEST_F(Diagnostics, RefreshDuringAProbeRunsOneMoreProbeAfterItNotTwoAtOnce)
{
    NerdsShellModel model;
    model.setHostForTesting(host.get());
    // Nothing is listed until the first refresh; opening the model does not probe by itself.
    EXPECT_TRUE(model.serviceRows().isEmpty());
    gate.setSingleShot(true);
    // A day is far longer than the test, which keeps the gate shut and the first probe unfinished
    // for as long as needed.
    gate.start(std::chrono::hours(24));

    model.refreshServices();
    // Read without returning to the event loop, so the "Checking..." state must be set as soon as
    // the refresh is asked for.
    const QVariantList checking = model.serviceRows();
    ASSERT_EQ(checking.size(), 8);
    EXPECT_EQ(rowAt(checking, 1).value(QStringLiteral("label")).toString(), QStringLiteral("LM Studio"));
    EXPECT_EQ(rowAt(checking, 1).value(QStringLiteral("value")).toString(), QStringLiteral("Checking..."));
    EXPECT_EQ(rowAt(checking, 1).value(QStringLiteral("tone")).toString(), QStringLiteral("warning"));
    EXPECT_EQ(rowAt(checking, 2).value(QStringLiteral("value")).toString(), QStringLiteral("Disabled"))
        << "a service that is not shared is not checked";
    // Both presses fall into the running probe. They must be remembered as one request, and the
    // count below shows that neither started a probe at once.
    model.refreshServices();
    model.refreshServices();
    EXPECT_EQ(probes, 1);

    // The gate opens at every turn of the event loop now.
    gate.setSingleShot(false);
    gate.start(1);
    // The wait ends when it first sees the host idle. The count of 2 therefore also needs the host
    // to stay busy from the first probe into the second.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !host->isProbing(); }, 10000));
    gate.stop();
    EXPECT_EQ(probes, 2) << "two presses during the probe give one more probe";
    EXPECT_EQ(rowAt(model.serviceRows(), 1).value(QStringLiteral("value")).toString(), QStringLiteral("Online"));
    EXPECT_EQ(rowAt(model.serviceRows(), 1).value(QStringLiteral("tone")).toString(), QStringLiteral("success"));
}

TEST(LegalPages, SectionsComeInOrderAndTheSettingsOpenThem)
{
    QStringList privacy;
    for (const auto &s : LegalDocumentModel::privacyPolicySections())
        privacy.append(s.heading);
    EXPECT_EQ(privacy, (QStringList{u"Overview"_s, u"What stays on your device"_s, u"How chat works"_s,
                                    u"Chat sync with Parvel Zudu"_s, u"Optional iCloud"_s, u"Other network use"_s,
                                    u"What we do not do in this build"_s, u"Contact"_s}));
    QStringList terms;
    for (const auto &s : LegalDocumentModel::termsOfServiceSections())
        terms.append(s.heading);
    // For the terms, the number of sections and the two ends are checked, not each heading.
    EXPECT_EQ(terms.size(), 10);
    EXPECT_EQ(terms.first(), QStringLiteral("Acceptance of Terms"));
    EXPECT_EQ(terms.last(), QStringLiteral("Contact Information"));

    LegalDocumentModel model;
    QSignalSpy changed(&model, &LegalDocumentModel::documentChanged);
    model.setDocument(QStringLiteral("terms"));
    // Choosing a document sends one signal, although sections and date both change with it.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(model.sections().size(), 10);
    EXPECT_FALSE(model.lastUpdated().isEmpty());

    // These ids are what the settings navigation passes on, so renaming one on either side would
    // break the link to its page.
    EXPECT_EQ(SettingsHubModel::pageForNavId(u"legal.privacy"_s), SettingsHubModel::Page::PrivacyPolicy);
    EXPECT_EQ(SettingsHubModel::pageForNavId(u"legal.terms"_s), SettingsHubModel::Page::TermsOfService);
    EXPECT_EQ(SettingsHubModel::pageForNavId(u"data.analytics"_s), SettingsHubModel::Page::Analytics);
}

// What the privacy policy says about storage and traffic must match the app:
// chats in SQLite, keys in the keyring, statistics only in the local store.
TEST(LegalPages, ThePrivacyPolicyDescribesWhatThisBuildKeepsAndSends)
{
    QString all;
    // The line breaks keep a phrase from being matched across the end of one section and the start
    // of the next.
    for (const auto &s : LegalDocumentModel::privacyPolicySections())
        all += s.heading + QLatin1Char('\n') + s.body + QLatin1Char('\n');
    const char *mustSay[] = {"SQLite",           "secure keyring",    "never written in clear text",
                             "usage statistics", "not sent anywhere", "cloud AI provider",
                             "model hub",        "search server"};
    // Upper and lower case count here, so "SQLite" must be spelled exactly so, while the forbidden
    // phrase below is looked for in any case.
    for (const char *phrase : mustSay)
        EXPECT_TRUE(all.contains(QLatin1String(phrase))) << phrase;
    // Nothing claims deletion on uninstall, which a Linux package does not do.
    EXPECT_FALSE(all.contains(QLatin1String("uninstalling removes"), Qt::CaseInsensitive));
}

} // namespace
