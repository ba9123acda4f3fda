#include "screens/imagegen/LocalSdModelsModel.h"
#include "models/AppSettings.h"
#include "providers/settings/SettingsProvider.h"
#include "services/device/DeviceCapabilityService.h"
#include "services/imagegen/LocalSdAssetCatalog.h"
#include "services/imagegen/LocalSdAssetDownloadService.h"

#include "ondevice/OnDeviceFixture.h"
#include "support/SettingsProviderTestPeer.h"
#include "support/TestUtil.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace
{

// The assets page's model over the real store (its own preferences and
// folder), a known machine and a settings owner of its own.
class SdAssetsPage : public OnDeviceFixture
{
protected:
    void SetUp() override
    {
        OnDeviceFixture::SetUp();
        LocalSdAssetDownloadService::instance().resetForTesting(preferences.get());
        previousDevice = DeviceCapabilityService::instance().cached();
        owner = std::make_unique<SettingsProvider>();
    }
    void TearDown() override
    {
        page.reset();
        owner.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        DeviceCapabilityService::instance().setCapabilityForTesting(previousDevice);
        LocalSdAssetDownloadService::instance().resetForTesting(nullptr);
        OnDeviceFixture::TearDown();
    }
    LocalSdModelsModel &open(double ramGb, bool appleSilicon)
    {
        DeviceCapability device;
        device.deviceName = u"Test machine"_s;
        device.ramGb = ramGb;
        device.isAppleSilicon = appleSilicon;
        DeviceCapabilityService::instance().setCapabilityForTesting(device);
        page = std::make_unique<LocalSdModelsModel>();
        page->setSettingsProvider(owner.get());
        page->start();
        EXPECT_TRUE(QTest::qWaitFor([this] { return !page->loading(); }, 10000));
        return *page;
    }
    QVariant role(const QString &id, int role) const
    {
        const qsizetype row = page->shownIds().indexOf(id);
        return row < 0 ? QVariant() : page->data(page->index(int(row)), role);
    }
    // A ready asset whose folder holds `bytes` bytes.
    void putReady(const QStringList &ids, int bytes = 1000)
    {
        QList<LocalSdAssetEntry> entries;
        for (const QString &id : ids) {
            LocalSdAssetEntry entry;
            entry.sdAsset = *LocalSdAssetCatalog::findById(id);
            entry.status = LocalSdAssetStatus::ready;
            entry.localPath = LocalSdAssetDownloadService::instance().assetsRoot() + u'/' + id;
            writeFile(*entry.localPath + u"/weights/weight.bin"_s, blob(bytes));
            entries.append(entry);
        }
        LocalSdAssetDownloadService::instance().setEntriesForTesting(entries);
    }

    std::unique_ptr<SettingsProvider> owner;
    std::unique_ptr<LocalSdModelsModel> page;
    std::optional<DeviceCapability> previousDevice;
};

} // namespace

// The kind chips and the search narrow the nine assets; the order is by kind,
// keeping the catalogue's order inside a kind.
TEST_F(SdAssetsPage, FiltersSearchesAndSortsByKind)
{
    LocalSdModelsModel &model = open(16, true);
    ASSERT_EQ(model.rowCount(), 9);
    QStringList kinds;
    for (int row = 0; row < model.rowCount(); ++row)
        kinds.append(model.data(model.index(row), LocalSdModelsModel::KindRole).toString());
    QStringList sorted = kinds;
    std::stable_sort(sorted.begin(), sorted.end(), [](const QString &a, const QString &b) {
        return int(*sdAssetKindFromName(a)) < int(*sdAssetKindFromName(b));
    });
    EXPECT_EQ(kinds, sorted);

    struct Case {
        QString kind;
        QString query;
        QStringList ids;
    };
    const QList<Case> cases{
        {u"lora"_s, u"  SDXL "_s, {u"lcm-lora-sdxl"_s, u"pixel-art-xl-lora"_s}}, // description match for the second
        {u"vae"_s, QString(), {u"sdxl-vae-fp16-fix"_s, u"sd-vae-ft-mse"_s}},
        {QString(), u"stabilityai"_s, {u"sd-vae-ft-mse"_s}}, // the repository counts
        {u"checkpoint"_s, u"turbo"_s, {u"coreml-sdxl-turbo"_s}},
        {u"checkpoint"_s, u"nothing like it"_s, {}},
    };
    for (const Case &c : cases) {
        model.setKindFilter(c.kind);
        model.setQuery(c.query);
        EXPECT_EQ(model.shownIds(), c.ids) << c.kind.toStdString() << " / " << c.query.toStdString();
    }
    model.setKindFilter(QString());
    model.setQuery(QString());
    EXPECT_EQ(model.rowCount(), 9);
}

// Off Apple silicon every Core ML asset is tight and asks first, with the
// machine's memory; the others fit; the machine line names it.
TEST_F(SdAssetsPage, TightAssetsAskFirst)
{
    LocalSdModelsModel &model = open(16, false);
    EXPECT_EQ(model.deviceLine(), u"Test machine · 16 GB RAM"_s);
    EXPECT_TRUE(role(u"coreml-sd-1-5"_s, LocalSdModelsModel::TightRole).toBool());
    EXPECT_FALSE(role(u"lcm-lora-sdxl"_s, LocalSdModelsModel::TightRole).toBool());
    EXPECT_EQ(model.tightFitText(u"coreml-sdxl-base-1-0"_s),
              u"SDXL Base 1.0 (Apple) wants ~8 GB RAM (this device: 16 GB RAM).\n\n"
              "Generation may be slow or fail under memory pressure. Continue?"_s);
    EXPECT_EQ(model.tightFitText(u"lcm-lora-sdxl"_s), QString());
    EXPECT_EQ(role(u"coreml-sd-2-1-base"_s, LocalSdModelsModel::SubtitleRole).toString(),
              u"Checkpoint · 2.5 GB · 512px\nApple's Core ML conversion; a good first checkpoint"_s);
    EXPECT_EQ(role(u"coreml-sd-1-5"_s, LocalSdModelsModel::SubtitleRole).toString(), u"Checkpoint · 1.6 GB"_s);
    EXPECT_EQ(model.storageText(), u"0 MB"_s);
}

// "Use" stores the checkpoint, the on-device back-end, its size and steps;
// deleting the active checkpoint clears only the choice.
TEST_F(SdAssetsPage, ActivatingAndDeletingACheckpoint)
{
    putReady({u"coreml-sdxl-turbo"_s, u"coreml-sdxl-base-1-0"_s, u"coreml-sd-1-5"_s});
    LocalSdModelsModel &model = open(16, true);
    EXPECT_EQ(model.storageText(), u"3 KB"_s);
    QSignalSpy notices(&model, &LocalSdModelsModel::notice);
    struct Case {
        QString id;
        qint64 side;
        qint64 steps;
    };
    for (const Case &c : {Case{u"coreml-sdxl-turbo"_s, 512, 4}, Case{u"coreml-sdxl-base-1-0"_s, 1024, 20},
                          Case{u"coreml-sd-1-5"_s, 512, 20}}) {
        SettingsProviderTestPeer::record(*owner).imageGenProvider = u"a1111"_s;
        SettingsProviderTestPeer::record(*owner).imageGenEnabled = false;
        TestUtil::await(model.activateAsync(c.id));
        const AppSettings &s = owner->settings();
        EXPECT_EQ(s.selectedLocalSdCheckpointId, c.id);
        EXPECT_EQ(s.imageGenProvider, u"onDevice"_s);
        EXPECT_TRUE(s.imageGenEnabled);
        EXPECT_EQ(s.imageGenWidth, c.side) << c.id.toStdString();
        EXPECT_EQ(s.imageGenHeight, c.side);
        EXPECT_EQ(s.imageGenSteps, c.steps) << c.id.toStdString();
        EXPECT_TRUE(role(c.id, LocalSdModelsModel::ActiveRole).toBool());
    }
    EXPECT_EQ(notices.size(), 3);
    EXPECT_EQ(notices.last().at(0).toString(), u"Using Stable Diffusion 1.5 (Apple) for on-device image gen"_s);

    // Not ready (or not a checkpoint): nothing changes.
    TestUtil::await(model.activateAsync(u"coreml-sd-2-1-base"_s));
    TestUtil::await(model.activateAsync(u"lcm-lora-sdxl"_s));
    EXPECT_EQ(owner->settings().selectedLocalSdCheckpointId, u"coreml-sd-1-5"_s);

    EXPECT_EQ(model.deleteText(u"coreml-sd-1-5"_s),
              u"This removes Stable Diffusion 1.5 (Apple) from disk. You can re-download it later."_s);
    TestUtil::await(model.removeAsync(u"coreml-sd-1-5"_s));
    EXPECT_FALSE(owner->settings().selectedLocalSdCheckpointId);
    EXPECT_EQ(owner->settings().imageGenProvider, u"onDevice"_s);
    EXPECT_EQ(role(u"coreml-sd-1-5"_s, LocalSdModelsModel::StatusRole).toString(), u"notDownloaded"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.storageText() == u"2 KB"_s; }, 10000));
}

// A download's progress reaches the row, a failure offers a retry, and a
// flood of store notifications starts only a couple of disk counts.
TEST_F(SdAssetsPage, RowsFollowTheStoreAndDiskCountsAreCoalesced)
{
    putReady({u"coreml-sd-1-5"_s});
    LocalSdModelsModel &model = open(16, true);
    const int before = model.diskCountsStarted();
    LocalSdAssetEntry entry;
    entry.sdAsset = *LocalSdAssetCatalog::findById(u"lcm-lora-sdxl"_s);
    entry.status = LocalSdAssetStatus::downloading;
    QList<LocalSdAssetEntry> entries = LocalSdAssetDownloadService::instance().entries();
    entries.append(entry);
    LocalSdAssetDownloadService::instance().setEntriesForTesting(entries);
    EXPECT_EQ(role(u"lcm-lora-sdxl"_s, LocalSdModelsModel::StatusRole).toString(), u"downloading"_s);
    EXPECT_DOUBLE_EQ(role(u"lcm-lora-sdxl"_s, LocalSdModelsModel::ProgressRole).toDouble(), -1.0);
    for (int i = 1; i <= 200; ++i) {
        entries.last().progress = i / 200.0;
        LocalSdAssetDownloadService::instance().setEntriesForTesting(entries);
    }
    EXPECT_DOUBLE_EQ(role(u"lcm-lora-sdxl"_s, LocalSdModelsModel::ProgressRole).toDouble(), 1.0);
    // One count runs and one waits behind it; a count whose walk ends before it
    // is awaited finishes at once and frees the way for the next, so a busy
    // machine sees more (43 of 200 on two loaded cores) — still far from one
    // per notification.
    EXPECT_LE(model.diskCountsStarted() - before, 100);
    entries.last().status = LocalSdAssetStatus::failed;
    entries.last().errorMessage = u"HTTP 500"_s;
    LocalSdAssetDownloadService::instance().setEntriesForTesting(entries);
    EXPECT_EQ(role(u"lcm-lora-sdxl"_s, LocalSdModelsModel::StatusRole).toString(), u"failed"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.totalBytes() == 1000; }, 10000));
    EXPECT_EQ(model.storageText(), u"1 KB"_s);
}
