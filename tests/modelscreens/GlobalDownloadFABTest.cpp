// The floating download pill: what it shows from which source, its throttled
// label (which catches up by itself), speed memory, formats and detail views.
#include "ModelScreensFixture.h"

#include "screens/models/GlobalDownloadFABModel.h"
#include "services/downloads/ModelDownloadService.h"
#include "services/ondevice/models/LocalModelDownloadService.h"
#include "support/FakeHttpServer.h"
#include "support/QuickItems.h"
#include "support/SettingsProviderTestPeer.h"
#include "support/ShownQmlView.h"
#include "support/TestUtil.h"
#include "widgets/GlassToast.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace
{

// The pill model runs on a clock the tests move by hand, so throttle periods and speed ages are
// exact. The lambda given to the model reads the member `clock` through `this`. `clock` is
// declared before `fab` and is therefore destroyed after it.
class DownloadPill : public ModelScreensFixture
{
protected:
    void SetUp() override
    {
        // The base goes first because `screenServices` belongs to the fixture. The clock is set
        // before the services, so whatever the model works out on receiving them already uses test
        // time.
        ModelScreensFixture::SetUp();
        fab.setClock([this] { return clock; });
        fab.setServices(screenServices.get());
    }

    // Builds one running download. `progress` is a fraction from 0 to 1 and `speed` is in bytes
    // per second. The predicate accepts every catalogue model because no test here depends on
    // which one is picked.
    LocalModelEntry downloading(double progress, qint64 speed)
    {
        LocalModelEntry e =
            entryOf(catalogueModel([](const LocalModelSpec &) { return true; }), LocalModelStatus::downloading);
        e.progress = progress;
        e.bytesPerSecond = speed;
        return e;
    }

    // Moves only the injected clock. Real timers and the event loop do not notice, so a test that
    // expects a delayed update must also wait with `qWaitFor`.
    void advance(int ms) { clock = clock.addMSecs(ms); }

    QDateTime clock = QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC);
    GlobalDownloadFABModel fab;
};

} // namespace

TEST(DownloadPillFormats, SpeedsBytesAndTimes)
{
    struct SpeedCase {
        std::optional<qint64> bps;
        QString compact;
    };
    // An absent speed and a speed of 0 both give no text, so the label can drop the speed
    // altogether. Units are powers of 1024: 512000 / 1024 = 500 KB/s and 2621440 / 1048576 = 2.5
    // MB/s.
    for (const SpeedCase &c : QList<SpeedCase>{
             {std::nullopt, u""_s}, {0, u""_s}, {900, u"900 B/s"_s}, {512000, u"500 KB/s"_s}, {2621440, u"2.5 MB/s"_s}})
        EXPECT_EQ(GlobalDownloadFABModel::_compactSpeed(c.bps), c.compact) << c.bps.value_or(-1);

    // The unit is chosen from the raw byte count before rounding. 1048575 is one byte short of a
    // megabyte, so it stays in KB and 1023.999 is rounded to "1024.0 KB".
    EXPECT_EQ(GlobalDownloadFABModel::_fmt(std::nullopt), u"—"_s);
    EXPECT_EQ(GlobalDownloadFABModel::_fmt(1023), u"1023 B"_s);
    EXPECT_EQ(GlobalDownloadFABModel::_fmt(1048575), u"1024.0 KB"_s);
    EXPECT_EQ(GlobalDownloadFABModel::_fmt(5 * 1048576), u"5.0 MB"_s);
    EXPECT_EQ(GlobalDownloadFABModel::_fmt(1073741824), u"1.00 GB"_s);

    // The detail view's speed keeps one decimal and says "Calculating…" where the compact form is
    // empty.
    EXPECT_EQ(GlobalDownloadFABModel::_formatSpeed(std::nullopt), u"Calculating…"_s);
    EXPECT_EQ(GlobalDownloadFABModel::_formatSpeed(512.0), u"512 B/s"_s);
    EXPECT_EQ(GlobalDownloadFABModel::_formatSpeed(1536.0), u"1.5 KB/s"_s);
    EXPECT_EQ(GlobalDownloadFABModel::_formatSpeed(3145728.0), u"3.0 MB/s"_s);

    // Zero seconds counts as unknown, just like a missing value. Minutes are rounded to whole
    // numbers, so 150 s = 2.5 min gives "3m", while hours keep one decimal: 5400 / 3600 = 1.5.
    EXPECT_EQ(GlobalDownloadFABModel::_formatTime(std::nullopt), u"Calculating…"_s);
    EXPECT_EQ(GlobalDownloadFABModel::_formatTime(0), u"Calculating…"_s);
    EXPECT_EQ(GlobalDownloadFABModel::_formatTime(59), u"59s"_s);
    EXPECT_EQ(GlobalDownloadFABModel::_formatTime(150), u"3m"_s);
    EXPECT_EQ(GlobalDownloadFABModel::_formatTime(5400), u"1.5h"_s);

    // `now` is passed in, which keeps the result independent of the real date. A time in the past
    // is clamped to 0 instead of going negative, and text that is not a date gives no value.
    // Timestamps with and without milliseconds are both accepted.
    const QDateTime now = QDateTime::fromString(u"2026-01-01T10:00:00.000Z"_s, Qt::ISODateWithMs);
    EXPECT_EQ(GlobalDownloadFABModel::secondsUntil(u"2026-01-01T10:01:30.000Z"_s, now), 90);
    EXPECT_EQ(GlobalDownloadFABModel::secondsUntil(u"2025-12-31T10:00:00Z"_s, now), 0);
    EXPECT_EQ(GlobalDownloadFABModel::secondsUntil(u"soon"_s, now), std::nullopt);
}

TEST_F(DownloadPill, NoProgressShowsTheWaitingTextAndNeverZeroPercent)
{
    EXPECT_FALSE(fab.isActive());
    // A speed of 5000 is supplied on purpose: with no progress yet the label must leave it out,
    // and `progress()` reports -1 for "unknown" instead of 0.
    LocalModelDownloadService::instance().setEntriesForTesting({downloading(0, 5000)});
    EXPECT_TRUE(fab.isActive());
    EXPECT_EQ(fab.source(), u"local"_s);
    EXPECT_EQ(fab.statusLabel(), u"Starting…"_s);
    EXPECT_EQ(fab.progress(), -1);
    // The test clock has not moved since "Starting…", yet the label must change at once: the first
    // percentage is not held back by the throttle. 0.456 is rounded to 46% in the label, while
    // `progress()` keeps the exact fraction.
    LocalModelDownloadService::instance().setEntriesForTesting({downloading(0.456, 2621440)});
    EXPECT_EQ(fab.statusLabel(), u"46% · 2.5 MB/s"_s);
    EXPECT_DOUBLE_EQ(fab.progress(), 0.456);
    LocalModelDownloadService::instance().setEntriesForTesting({});
    EXPECT_FALSE(fab.isActive());
    EXPECT_EQ(fab.statusLabel(), u""_s);
}

TEST_F(DownloadPill, AHeldBackLabelCatchesUpWithinOneThrottlePeriod)
{
    LocalModelDownloadService::instance().setEntriesForTesting({downloading(0.10, 2048)});
    EXPECT_EQ(fab.statusLabel(), u"10% · 2 KB/s"_s);
    // 100 ms is inside the throttle period. With the 200 ms added below, 300 ms have passed since
    // the label last changed, which is past its end.
    advance(100);
    LocalModelDownloadService::instance().setEntriesForTesting({downloading(0.20, 2048)});
    EXPECT_EQ(fab.statusLabel(), u"10% · 2 KB/s"_s); // held back: only 100 ms since the last change
    // No further notification comes; once the period is over the latest state shows.
    advance(200);
    // The store is not touched again, so only the model's own delayed update can bring the label
    // to 20%. The wait runs the event loop to let that happen.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fab.statusLabel() == u"20% · 2 KB/s"_s; }, 3000));
}

TEST_F(DownloadPill, ALostSpeedStaysUnderTwoSecondsThenGoes)
{
    LocalModelDownloadService::instance().setEntriesForTesting({downloading(0.30, 900)});
    EXPECT_EQ(fab.statusLabel(), u"30% · 900 B/s"_s);
    advance(1000);
    // A speed of 0 means there is no current reading. The last one, 900 B/s, is 1 s old and is
    // still shown, while the percentage moves on to 31% because the throttle period has long
    // passed.
    LocalModelDownloadService::instance().setEntriesForTesting({downloading(0.31, 0)});
    EXPECT_EQ(fab.statusLabel(), u"31% · 900 B/s"_s);
    // The limit is exclusive: at exactly 2 s the remembered speed is already dropped. No new entry
    // arrives, so the label has to lose it by itself.
    advance(1000); // the reading is now 2 s old
    ASSERT_TRUE(QTest::qWaitFor([&] { return fab.statusLabel() == u"31%"_s; }, 3000));
}

TEST_F(DownloadPill, AnEngineJobComesFirstAndLmStudioLast)
{
    auto &settings = settingsOwner();
    fab.setSettingsProvider(&settings);
    SettingsProviderTestPeer::isLmStudioDownloading(settings) = true;
    SettingsProviderTestPeer::lmStudioDownloadJobId(settings) = u"job-7"_s;
    SettingsProviderTestPeer::lmStudioDownloadLabel(settings) = u"gemma · Q4_K_M"_s;
    // The peer writes the provider's fields directly, so nothing is announced until
    // `notifyListeners()`. The numbers give 250 / 1000 = 25% and 1024.4 B/s, which is rounded to
    // "1 KB/s". The completion time lies in the past, which the detail rows below show as
    // "Calculating…".
    SettingsProviderTestPeer::lmStudioDownloadStatus(settings) =
        QVariantMap{{u"status"_s, u"downloading"_s},
                    {u"downloaded_bytes"_s, 250},
                    {u"total_size_bytes"_s, 1000},
                    {u"bytes_per_second"_s, 1024.4},
                    {u"estimated_completion"_s, u"2000-01-01T00:00:00Z"_s}};
    settings.notifyListeners();
    EXPECT_EQ(fab.source(), u"lmStudio"_s);
    EXPECT_EQ(fab.title(), u"gemma · Q4_K_M"_s);
    EXPECT_EQ(fab.statusLabel(), u"25% · 1 KB/s"_s);
    EXPECT_TRUE(fab.showCancel());

    // The LM Studio job is still running, but a local download takes over the pill, and the cancel
    // button goes with the source that offered it.
    LocalModelDownloadService::instance().setEntriesForTesting({downloading(0.5, 0)});
    EXPECT_EQ(fab.source(), u"local"_s);
    EXPECT_FALSE(fab.showCancel());

    // An engine job that never gets an answer stays active until cancelled.
    server.route("GET", u"/stall.bin"_s, [](const FakeHttpServer::Request &) {
        FakeHttpServer::Response r;
        // The server accepts the request and never replies, so the job stays active for as long as
        // the checks need it.
        r.hang = true;
        return r;
    });
    // The task is kept in `run` because it is still unfinished here. It is awaited after the
    // cancel, so it does not outlive the objects it uses.
    auto run = ModelDownloadService::instance().runSingleFile(
        u"stall"_s, u"Speech voice"_s, server.baseUrlString() + u"/stall.bin"_s, dir.filePath(u"stall.bin"_s));
    ASSERT_TRUE(QTest::qWaitFor([&] { return fab.source() == u"job"_s; }, 5000));
    EXPECT_EQ(fab.title(), u"Speech voice"_s);
    EXPECT_EQ(fab.statusLabel(), u"Starting…"_s);
    fab.openDetail();
    EXPECT_EQ(fab.detail().value(u"title"_s).toString(), u"Speech voice"_s);
    EXPECT_FALSE(fab.detail().value(u"canCancel"_s).toBool());
    TestUtil::await(ModelDownloadService::instance().cancel(u"stall"_s));
    // A cancelled run may end with an exception. `catchFailure` takes it, so it does not end the
    // test.
    TestUtil::await(TestUtil::catchFailure(std::move(run)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return fab.source() == u"local"_s; }, 5000));
    EXPECT_TRUE(fab.detail().value(u"finished"_s).toBool()); // the open job view says it ended
    fab.closeDetail();

    LocalModelDownloadService::instance().setEntriesForTesting({});
    EXPECT_EQ(fab.source(), u"lmStudio"_s);
    fab.openDetail();
    // The detail was closed and opened again, so it now belongs to LM Studio. It uses the longer
    // formats: 25.0% and 1.0 KB/s, where the pill says 25% and 1 KB/s. 1000 B stays in bytes
    // because it is below 1024.
    const QVariantMap detail = fab.detail();
    EXPECT_EQ(detail.value(u"line"_s).toString(), u"25.0%"_s);
    QStringList rows;
    for (const QVariant &row : detail.value(u"rows"_s).toList())
        rows.append(row.toMap().value(u"value"_s).toString());
    EXPECT_EQ(rows, QStringList({u"250 B / 1000 B"_s, u"1.0 KB/s"_s, u"Calculating…"_s, u"downloading"_s}));
    EXPECT_TRUE(detail.value(u"canCancel"_s).toBool());
}

TEST_F(DownloadPill, TheModelDetailFollowsTheStoreAndCancels)
{
    // The figures agree with each other: 512 KB of a 1 MB model is the 50% given as progress.
    LocalModelEntry entry = downloading(0.5, 2048);
    entry.bytesDownloaded = 512 * 1024;
    entry.info.sizeMb = 1;
    LocalModelDownloadService::instance().setEntriesForTesting({entry});
    fab.openDetail();
    QVariantMap detail = fab.detail();
    EXPECT_EQ(detail.value(u"line"_s).toString(), u"50.0%  ·  512.0 KB / 1.0 MB  ·  2 KB/s"_s);
    EXPECT_TRUE(detail.value(u"canCancel"_s).toBool());

    // The same model is stored again as failed while the detail is open. The view must pick up the
    // error and withdraw the cancel action without being reopened.
    entry.status = LocalModelStatus::failed;
    entry.errorMessage = u"Disk full"_s;
    LocalModelDownloadService::instance().setEntriesForTesting({entry});
    detail = fab.detail();
    EXPECT_EQ(detail.value(u"error"_s).toString(), u"Disk full"_s);
    EXPECT_FALSE(detail.value(u"canCancel"_s).toBool());

    LocalModelDownloadService::instance().setEntriesForTesting({});
    EXPECT_TRUE(fab.detail().value(u"finished"_s).toBool());
    EXPECT_EQ(fab.detail().value(u"text"_s).toString(), u"Download finished."_s);
}

// The pill over every screen is made only while something downloads, and goes
// with the last download.
TEST_F(DownloadPill, ThePillIsMadeOnlyWhileSomethingDownloads)
{
    ShownQmlView page(QStringLiteral("GlobalDownloadFAB"), {}, QSize(480, 200));
    ASSERT_TRUE(page.error.isEmpty()) << page.error.toStdString();
    // The pill is looked up afresh on each call because QML creates and destroys it. A pointer
    // kept from an earlier lookup could dangle.
    const auto pill = [&] { return QuickItems::findShown(page.view.contentItem(), "downloadPill"); };
    bool anyPill = false;
    // Walks all objects, not just the shown ones, so a pill that was created but hidden is caught
    // too.
    for (QObject *object : QuickItems::allObjects(page.root))
        anyPill = anyPill || object->objectName() == QLatin1String("downloadPill");
    EXPECT_FALSE(anyPill) << "made with nothing downloading";

    LocalModelDownloadService::instance().setEntriesForTesting({downloading(0.456, 2621440)});
    ASSERT_TRUE(QTest::qWaitFor([&] { return pill() != nullptr; }, 3000));
    EXPECT_GT(pill()->width(), 100);
    EXPECT_EQ(pill()->height(), 48);
    EXPECT_EQ(page.item()->height(), 48);
    EXPECT_NE(QuickItems::findShownWith(pill(), "text", u"46% · 2.5 MB/s"_s), nullptr);

    // With the last download gone the item must also give back its height, or an empty strip would
    // stay over the screen.
    LocalModelDownloadService::instance().setEntriesForTesting({});
    EXPECT_TRUE(QTest::qWaitFor([&] { return pill() == nullptr; }, 3000));
    EXPECT_EQ(page.item()->height(), 0);
    EXPECT_TRUE(page.warnings.isEmpty()) << page.warnings.join(u'\n').toStdString();
    // The toast is one shared instance for the whole process, so its state is put back for the
    // tests that follow.
    GlassToast::instance().dismiss();
    GlassToast::instance().setHasOverlay(false);
}

// An LM Studio download cancelled from the pill's ✕: the pill goes with the
// download, and "Download cancelled." is still seen (in the app's toast).
TEST_F(DownloadPill, ACancelledLmStudioDownloadSaysSoAfterThePillHasGone)
{
    FakeHttpServer lmStudio;
    ASSERT_TRUE(lmStudio.listen());
    // Answers any method on any path under /api/, so the cancel request succeeds whichever
    // endpoint it uses.
    lmStudio.route("*", u"/api/*"_s, FakeHttpServer::Response::json("{}"));
    SettingsProvider &owner = settingsOwner();
    SettingsProviderTestPeer::record(owner).serverUrl = lmStudio.baseUrlString();
    SettingsProviderTestPeer::isLmStudioDownloading(owner) = true;
    SettingsProviderTestPeer::lmStudioDownloadJobId(owner) = u"job-7"_s;
    SettingsProviderTestPeer::lmStudioDownloadLabel(owner) = u"Qwen3 4B"_s;
    owner.notifyListeners();
    // The window's toast layer, as the app's main window has one.
    GlassToast::instance().setHasOverlay(true);
    // Clears any toast left by an earlier test, so the one seen at the end can only come from this
    // cancel.
    GlassToast::instance().dismiss();

    ShownQmlView page(QStringLiteral("GlobalDownloadFAB"), {{u"settingsProvider"_s, QVariant::fromValue(&owner)}},
                      QSize(480, 200));
    ASSERT_TRUE(page.error.isEmpty()) << page.error.toStdString();
    QQuickItem *cancel = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (cancel = QuickItems::findShown(page.view.contentItem(), "downloadPillCancel")) != nullptr; },
        3000));
    QuickItems::click(page.view, cancel);
    // Waits for both halves of the cancel: the request has reached the server, and the provider no
    // longer counts the job as running.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return lmStudio.requestCount() > 0 && !owner.lmStudioDownloads().isDownloading(); }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return page.item()->height() == 0; }, 3000)) << "the pill stays";
    EXPECT_TRUE(QTest::qWaitFor([] { return GlassToast::instance().visible(); }, 3000));
    EXPECT_EQ(GlassToast::instance().message(), u"Download cancelled."_s);
    EXPECT_FALSE(GlassToast::instance().isError());
    EXPECT_TRUE(page.warnings.isEmpty()) << page.warnings.join(u'\n').toStdString();
    GlassToast::instance().dismiss();
    GlassToast::instance().setHasOverlay(false);
}
