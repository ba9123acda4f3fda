// The download pill also follows the on-device image assets: a downloading
// asset shows when no engine job or model download does, and its detail view
// cancels through the asset store.
#include "ModelScreensFixture.h"

#include "screens/models/GlobalDownloadFABModel.h"
#include "services/imagegen/LocalSdAssetCatalog.h"
#include "services/imagegen/LocalSdAssetDownloadService.h"
#include "services/ondevice/models/LocalModelDownloadService.h"
#include "services/storage/Preferences.h"
#include "support/TestUtil.h"

#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace
{

// Sets up the pill beside an image asset store that writes to a temporary folder. That store is a
// process-wide instance holding a pointer to this test's preferences, so it has to be detached
// before they are destroyed.
class SdAssetPill : public ModelScreensFixture
{
protected:
    void SetUp() override
    {
        // The base goes first, because it creates the screen services that the pill is given
        // below.
        ModelScreensFixture::SetUp();
        ASSERT_TRUE(folder.isValid());
        assetPrefs = std::make_unique<Preferences>(folder.filePath(u"assets.json"_s));
        LocalSdAssetDownloadService::instance().resetForTesting(assetPrefs.get());
        fab = std::make_unique<GlobalDownloadFABModel>();
        fab->setServices(screenServices.get());
    }
    void TearDown() override
    {
        // The pill goes first, while the store and the screen services it uses still exist. The
        // preferences outlive both steps, being a member.
        fab.reset();
        LocalSdAssetDownloadService::instance().resetForTesting(nullptr);
        ModelScreensFixture::TearDown();
    }

    QTemporaryDir folder;
    std::unique_ptr<Preferences> assetPrefs;
    std::unique_ptr<GlobalDownloadFABModel> fab;
};

} // namespace

TEST_F(SdAssetPill, ShowsTheAssetAfterModelsAndCancelsIt)
{
    LocalSdAssetEntry asset;
    // The result is dereferenced unchecked, so the id has to stay in the catalogue.
    asset.sdAsset = *LocalSdAssetCatalog::findById(u"lcm-lora-sdxl"_s);
    asset.status = LocalSdAssetStatus::downloading;
    asset.progress = 0.25;
    // The numbers agree with each other: 256 KB of 1024 KB is the progress of 0.25 set above, and
    // the detail line below shows it as 25.0%.
    asset.bytesDownloaded = 256 * 1024;
    asset.bytesTotal = 1024 * 1024;
    LocalSdAssetDownloadService::instance().setEntriesForTesting({asset});
    EXPECT_EQ(fab->source(), u"sdAsset"_s);
    EXPECT_EQ(fab->title(), u"LCM LoRA (SDXL)"_s);
    EXPECT_DOUBLE_EQ(fab->progress(), 0.25);

    // A model of the on-device store goes first.
    LocalModelEntry model =
        entryOf(catalogueModel([](const LocalModelSpec &) { return true; }), LocalModelStatus::downloading);
    // Both stores now have a download running, which tests the precedence; emptying the model
    // store must bring the asset back.
    LocalModelDownloadService::instance().setEntriesForTesting({model});
    EXPECT_EQ(fab->source(), u"local"_s);
    LocalModelDownloadService::instance().setEntriesForTesting({});
    EXPECT_EQ(fab->source(), u"sdAsset"_s);

    fab->openDetail();
    const QVariantMap detail = fab->detail();
    EXPECT_EQ(detail.value(u"kind"_s).toString(), u"sdAsset"_s);
    EXPECT_EQ(detail.value(u"line"_s).toString(), u"25.0%  ·  256.0 KB / 1.0 MB"_s);
    EXPECT_TRUE(detail.value(u"canCancel"_s).toBool());
    fab->cancelDetail();
    // The cancel takes effect in the store later, so its status is polled. With nothing left
    // downloading, the pill's source is empty.
    ASSERT_TRUE(QTest::qWaitFor(
        [] {
            return LocalSdAssetDownloadService::instance().entryById(u"lcm-lora-sdxl"_s)->status ==
                   LocalSdAssetStatus::notDownloaded;
        },
        5000));
    EXPECT_EQ(fab->source(), QString());
}
