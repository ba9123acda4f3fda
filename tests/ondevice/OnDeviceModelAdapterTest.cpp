#include "services/ondevice/OnDeviceModelAdapter.h"
#include "services/ondevice/DeviceCapabilityService.h"
#include "services/ondevice/LocalModelCatalog.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace
{

PickableModel rowFor(const LocalModelSpec &modelInfo, std::optional<LocalModelEntry> entry, bool pending = false,
                     bool activating = false, std::optional<QString> selected = std::nullopt,
                     std::optional<DeviceCapability> capability = DeviceCapability{})
{
    return mapOnDeviceModel(selected, capability, DeviceCapabilityService::instance(), entry, pending, activating,
                            false, modelInfo);
}

QString detail(const PickableModel &row, const QString &label)
{
    for (const ModelDetailRow &d : row.details)
        if (d.label == label) return d.value;
    return u"<none>"_s;
}

TEST(OnDeviceModelAdapter, StatusLinesFollowTheEntryAndTheFit)
{
    const LocalModelSpec qwen = *LocalModelCatalog::byId(u"qwen/qwen3.5-9b/Q4_K_M"_s); // tight on 4 GB
    PickableModel row = rowFor(qwen, std::nullopt);
    EXPECT_EQ(row.statusText, u"Needs download · May be tight on RAM"_s);
    EXPECT_EQ(row.availability, u"catalog"_s);
    EXPECT_FALSE(row.downloadProgress);
    EXPECT_EQ(rowFor(qwen, std::nullopt, true).statusText, u"Selected · tap Download below · May be tight on RAM"_s);

    LocalModelEntry entry;
    entry.info = qwen;
    entry.status = LocalModelStatus::downloading;
    entry.progress = 0.456;
    row = rowFor(qwen, entry);
    EXPECT_EQ(row.statusText, u"Downloading… 46%"_s);
    EXPECT_EQ(row.downloadProgress, 0.456);
    EXPECT_EQ(row.availability, u"downloaded"_s);

    entry.status = LocalModelStatus::failed;
    EXPECT_EQ(rowFor(qwen, entry).statusText, u"Download failed"_s);

    entry.status = LocalModelStatus::ready;
    entry.localPath = u"/m/q.gguf"_s;
    row = rowFor(qwen, entry, false, true, qwen.id, std::nullopt);
    EXPECT_EQ(row.statusText, u"Loading…"_s);
    EXPECT_TRUE(row.isLoading);
    EXPECT_FALSE(row.isLoaded);
    EXPECT_TRUE(row.isSelected);
    row = rowFor(qwen, entry, false, false, qwen.id, std::nullopt);
    EXPECT_EQ(row.statusText, u"Loaded"_s);
    EXPECT_TRUE(row.isLoaded);
    EXPECT_EQ(detail(row, u"Fit"_s), u"Runs comfortably"_s);
    EXPECT_EQ(detail(row, u"Path"_s), u"/m/q.gguf"_s);
}

TEST(OnDeviceModelAdapter, TitlesAndDetailRows)
{
    const LocalModelSpec mlx = *LocalModelCatalog::byId(u"mlx-community/smollm3-3b-4bit/mlx"_s);
    const PickableModel row = rowFor(mlx, std::nullopt);
    EXPECT_EQ(row.title, u"MLX · 4-bit"_s);
    EXPECT_EQ(detail(row, u"Quantization"_s), u"<none>"_s);
    EXPECT_EQ(detail(row, u"File"_s), u"<none>"_s);
    EXPECT_EQ(detail(row, u"Parameters"_s), u"3.0B"_s);
    EXPECT_EQ(detail(row, u"Min RAM"_s), u"3.0 GB"_s);
    EXPECT_EQ(row.group, u"SmolLM 3 3B"_s);
    EXPECT_EQ(row.providerKind, ModelProviderKind::onDevice);
    const LocalModelSpec stream = *LocalModelCatalog::byId(u"qwen/qwen3-30b-a3b/Q4_K_M/stream"_s);
    EXPECT_EQ(rowFor(stream, std::nullopt).title, u"GGUF stream · Q4_K_M"_s);
    EXPECT_EQ(detail(rowFor(stream, std::nullopt), u"Parameters"_s), u"30.5B"_s);
}

} // namespace
