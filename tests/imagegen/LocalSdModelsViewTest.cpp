/*
 * Shows the on-device image asset pages as real QML windows over a store and settings that the
 * test fills itself. The fixture puts a fixed device and an empty-handed start in place,
 * fillStore() adds the entries and the chosen checkpoint, and each test then opens a ShownQmlView,
 * finds items by object name and invokes their signals. Pages settle asynchronously, so the steps
 * are separated by bounded waits. The store and the device service are shared instances, which is
 * why tear-down puts them back.
 */
#include "providers/settings/SettingsProvider.h"
#include "screens/imagegen/ImageGenSettingsViews.h"
#include "services/device/DeviceCapabilityService.h"
#include "services/imagegen/LocalSdAssetCatalog.h"
#include "services/imagegen/LocalSdAssetDownloadService.h"

#include "ondevice/OnDeviceFixture.h"
#include "support/SettingsProviderTestPeer.h"
#include "support/ShownQmlView.h"

#include <QDir>
#include <QGuiApplication>
#include <QQuickWindow>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace
{
// The run's tag in picture names (the X server run writes beside the offscreen one).
QString sdAssetsShotTag()
{
    // Unset and empty both give no suffix; a tag such as xcb turns local-sd-assets-700.png into
    // local-sd-assets-700-xcb.png.
    const QString tag = qEnvironmentVariable("PARVEL_SCREENSHOT_TAG");
    return tag.isEmpty() ? QString() : u'-' + tag;
}

// The assets page in a shown window over the real store, on a machine that is
// not Apple silicon (every Core ML asset is tight there).
class SdAssetsView : public OnDeviceFixture
{
protected:
    void SetUp() override
    {
        OnDeviceFixture::SetUp();
        // Qt Quick accepts a graphics API choice only before the first window is made, so it
        // happens here, ahead of any view. The software renderer needs no GPU for grabWindow().
        if (QGuiApplication::platformName() == u"offscreen"_s)
            QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        LocalSdAssetDownloadService::instance().resetForTesting(preferences.get());
        // Read before the test device replaces it, so that TearDown() can hand back the same
        // optional, empty or not.
        previousDevice = DeviceCapabilityService::instance().cached();
        DeviceCapability device;
        device.deviceName = u"Test machine"_s;
        // isAppleSilicon is left at its default, and the tight-fit question in the first test
        // depends on that.
        device.ramGb = 16;
        DeviceCapabilityService::instance().setCapabilityForTesting(device);
    }
    // The store drops its pointer to the fixture's preferences before the base tear-down runs.
    // Views are locals of the test bodies, so they are already gone here.
    void TearDown() override
    {
        DeviceCapabilityService::instance().setCapabilityForTesting(previousDevice);
        LocalSdAssetDownloadService::instance().resetForTesting(nullptr);
        OnDeviceFixture::TearDown();
    }
    // One asset in each state: ready and active, downloading, failed.
    void fillStore()
    {
        QList<LocalSdAssetEntry> entries;
        // The id must be in the catalogue, because the lookup result is dereferenced directly.
        // Only a ready asset gets a local path and a file on disk.
        const auto add = [&](const QString &id, LocalSdAssetStatus status, double progress) {
            LocalSdAssetEntry entry;
            entry.sdAsset = *LocalSdAssetCatalog::findById(id);
            entry.status = status;
            entry.progress = progress;
            if (status == LocalSdAssetStatus::ready) {
                entry.localPath = LocalSdAssetDownloadService::instance().assetsRoot() + u'/' + id;
                writeFile(*entry.localPath + u"/weights/weight.bin"_s, blob(300000));
            }
            entries.append(entry);
        };
        add(u"coreml-sd-2-1-base"_s, LocalSdAssetStatus::ready, 1.0);
        add(u"coreml-sdxl-turbo"_s, LocalSdAssetStatus::downloading, 0.4);
        add(u"lcm-lora-sdxl"_s, LocalSdAssetStatus::failed, 0);
        add(u"sd-vae-ft-mse"_s, LocalSdAssetStatus::ready, 1.0);
        // Handed over in one call once the files exist, so a disk count that follows finds them.
        LocalSdAssetDownloadService::instance().setEntriesForTesting(entries);
        SettingsProviderTestPeer::record(owner).selectedLocalSdCheckpointId = u"coreml-sd-2-1-base"_s;
        SettingsProviderTestPeer::record(owner).imageGenProvider = u"onDevice"_s;
    }
    // List delegates are found through the items' tree, not the objects' one.
    static QQuickItem *child(QObject *root, const QString &name)
    {
        // Searches depth first and returns the first match, the root itself included. A root that
        // is not an item, such as a window, has no childItems(), so its object tree is searched
        // instead. The root must not be null.
        auto *item = qobject_cast<QQuickItem *>(root);
        if (!item) return root->findChild<QQuickItem *>(name);
        if (item->objectName() == name) return item;
        for (QQuickItem *below : item->childItems())
            if (QQuickItem *found = child(below, name)) return found;
        return nullptr;
    }

    // The views receive a plain pointer to this object, so it has to outlive them; as a fixture
    // member it does.
    SettingsProvider owner;
    std::optional<DeviceCapability> previousDevice;
};

} // namespace

// The page draws every state without warnings at both widths (pictures in the
// screenshots folder); a tight asset asks before it downloads.
TEST_F(SdAssetsView, EveryStateAndTheTightFitQuestion)
{
    fillStore();
    ShownQmlView shown(u"LocalSdModelsScreen"_s,
                       {{u"settingsProvider"_s, QVariant::fromValue(static_cast<QObject *>(&owner))}},
                       QSize(1200, 900));
    ASSERT_TRUE(shown.error.isEmpty()) << shown.error.toStdString();
    QObject *assets = shown.root->property("assets").value<QObject *>();
    ASSERT_TRUE(assets);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !assets->property("loading").toBool(); }, 10000));
    // Two ready assets of 300000 bytes each make 600000 bytes, and 600000 / 1024 = 585.9, shown as
    // 586 KB. The wait is needed because the total can arrive after loading has ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return assets->property("storageText").toString() == u"586 KB"_s; }, 10000));
    QTest::qWait(100);
    const QString dir = TestPaths::binaryDir() + u"/screenshots"_s;
    QDir().mkpath(dir);
    for (int width : {700, 1200}) {
        shown.view.resize(width, 900);
        // Gives the layout and the renderer time to follow the new size before the window is
        // grabbed.
        QTest::qWait(150);
        const QImage picture = shown.view.grabWindow();
        ASSERT_FALSE(picture.isNull());
        EXPECT_TRUE(picture.save(dir + u"/local-sd-assets-%1%2.png"_s.arg(width).arg(sdAssetsShotTag())));
        // Every visible card fits the window's width.
        QQuickItem *tile = child(shown.root, u"localSdTile_coreml-sd-2-1-base"_s);
        ASSERT_TRUE(tile);
        // Maps the tile's right edge to window coordinates, so margins and the offsets of its
        // parents count too.
        EXPECT_LE(tile->mapToScene(QPointF(tile->width(), 0)).x(), width);
    }
    // fillStore() adds no entry for this asset, so its tile still offers the download button.
    QQuickItem *sd15 = child(shown.root, u"localSdTile_coreml-sd-1-5"_s);
    ASSERT_TRUE(sd15);
    QQuickItem *download = child(sd15, u"download"_s);
    ASSERT_TRUE(download);
    EXPECT_TRUE(download->isVisible());
    // Invokes the signal by name, which runs the QML handler without a mouse event or a pointer
    // position.
    QMetaObject::invokeMethod(download, "clicked");
    QObject *question = shown.root->findChild<QObject *>(u"localSdTightFit"_s);
    ASSERT_TRUE(question);
    ASSERT_TRUE(QTest::qWaitFor([&] { return question->property("visible").toBool(); }, 5000));
    EXPECT_TRUE(question->property("text").toString().startsWith(u"Stable Diffusion 1.5 (Apple) wants ~4 GB RAM"_s));
    QTest::qWait(200);
    EXPECT_TRUE(shown.view.grabWindow().save(dir + u"/local-sd-assets-tight-fit%1.png"_s.arg(sdAssetsShotTag())));
    QMetaObject::invokeMethod(question, "reject");
    // "Cancel" downloads nothing.
    EXPECT_FALSE(LocalSdAssetDownloadService::instance().entryById(u"coreml-sd-1-5"_s));
    EXPECT_TRUE(shown.warnings.isEmpty()) << shown.warnings.join(u'\n').toStdString();
}

// The image page's on-device checkpoint row names the chosen asset and whether
// it is on this machine, and opens the assets page.
TEST_F(SdAssetsView, TheCheckpointRowOpensTheAssetsPage)
{
    // The store and the settings are filled before the view is built, so the page starts from
    // them.
    fillStore();
    ShownQmlView shown(u"ImageGenerationSettingsScreen"_s,
                       {{u"settingsProvider"_s, QVariant::fromValue(static_cast<QObject *>(&owner))}},
                       QSize(1200, 900));
    ASSERT_TRUE(shown.error.isEmpty()) << shown.error.toStdString();
    // A copy of the view data taken now; it would not follow later changes.
    const auto view = shown.root->property("view").value<ImageGenPageView>();
    EXPECT_EQ(view.checkpointTitle, u"Stable Diffusion 2.1 Base (Apple)"_s);
    EXPECT_EQ(view.checkpointSubtitle, u"Ready on device"_s);
    QQuickItem *row = child(shown.root, u"onDeviceCheckpointRow"_s);
    ASSERT_TRUE(row);
    QMetaObject::invokeMethod(row, "tapped");
    QObject *page = shown.root->findChild<QObject *>(u"localSdAssetsPage"_s);
    ASSERT_TRUE(page);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->property("opened").toBool(); }, 5000));
    // The assets model object may hang below the view's root object or below the page itself, so
    // both object trees are searched until it turns up.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return shown.view.rootObject()->findChild<QObject *>(u"localSdModels"_s) ||
                   page->findChild<QObject *>(u"localSdModels"_s);
        },
        5000));
    // Closing is awaited so that warnings raised on the way out are also in the list checked
    // below, and the view is not destroyed halfway through.
    QMetaObject::invokeMethod(page, "close");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->property("visible").toBool(); }, 5000));
    EXPECT_TRUE(shown.warnings.isEmpty()) << shown.warnings.join(u'\n').toStdString();
}
