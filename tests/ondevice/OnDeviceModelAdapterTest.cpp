/*
 * Maps LocalModelCatalog specs through mapOnDeviceModel and checks the picker row that comes out:
 * status line, flags, title and detail rows. The tests build each row with rowFor and read its
 * detail rows either through detail or by walking them. The first two tests mostly look up their
 * expected texts by localization key, so they hold in whatever language is set. The last one
 * compares literal German text and changes the language of the shared AppLocalizations instance,
 * which it has to put back for later tests.
 */
#include "services/ondevice/models/OnDeviceModelAdapter.h"
#include "l10n/AppLocalizations.h"
#include "l10n/L10nText.h"
#include "services/device/DeviceCapabilityService.h"
#include "services/ondevice/models/LocalModelCatalog.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace
{

// The default capability is a default-built DeviceCapability, not an absent one. With it the ready
// row of the 9B model carries the "tight" note; passing std::nullopt instead makes the fit detail
// read as modelFitRuns.
PickableModel rowFor(const LocalModelSpec &modelInfo, std::optional<LocalModelEntry> entry, bool pending = false,
                     bool activating = false, std::optional<QString> selected = std::nullopt,
                     std::optional<DeviceCapability> capability = DeviceCapability{})
{
    return mapOnDeviceModel(selected, capability, DeviceCapabilityService::instance(), entry, pending, activating,
                            false, modelInfo);
}

QString detail(const PickableModel &row, const char *labelKey)
{
    const QString label = l10nText(labelKey);
    for (const ModelDetailRow &d : row.details)
        if (d.label == label) return d.value;
    return u"<none>"_s;
}

QString withNote(const char *key, const char *noteKey)
{
    return l10nText(key) + u" · "_s + l10nText(noteKey);
}

TEST(OnDeviceModelAdapter, StatusLinesFollowTheEntryAndTheFit)
{
    const LocalModelSpec qwen = *LocalModelCatalog::byId(u"qwen/qwen3.5-9b/Q4_K_M"_s); // tight on 4 GB
    PickableModel row = rowFor(qwen, std::nullopt);
    EXPECT_EQ(row.statusText, withNote("modelRowNeedsDownload", "modelRowMayBeTight"));
    EXPECT_EQ(row.availability, u"catalog"_s);
    EXPECT_FALSE(row.downloadProgress);
    // Pending without an entry changes the wording to a selected model that still has to be
    // downloaded; the fit note stays.
    EXPECT_EQ(rowFor(qwen, std::nullopt, true).statusText,
              withNote("modelRowSelectedTapDownload", "modelRowMayBeTight"));

    LocalModelEntry entry;
    entry.info = qwen;
    entry.status = LocalModelStatus::downloading;
    entry.progress = 0.456;
    row = rowFor(qwen, entry);
    // 0.456 is 45.6 percent and shows as 46, so the text is rounded, not cut. downloadProgress
    // keeps the exact fraction.
    EXPECT_EQ(row.statusText, l10nText("modelRowDownloading", {{u"percent"_s, 46}}));
    EXPECT_EQ(row.downloadProgress, 0.456);
    // An entry is enough for "downloaded", even while its status is still downloading.
    EXPECT_EQ(row.availability, u"downloaded"_s);

    entry.status = LocalModelStatus::failed;
    EXPECT_EQ(rowFor(qwen, entry).statusText, l10nText("modelRowDownloadFailed"));

    entry.status = LocalModelStatus::ready;
    entry.localPath = u"/m/q.gguf"_s;
    EXPECT_EQ(rowFor(qwen, entry).statusText, withNote("modelRowOnThisComputer", "modelRowMayBeTight"));
    // Selected, ready and activating reads as loading and not yet as loaded. The next call differs
    // only in activating = false, and that alone turns the row to loaded.
    row = rowFor(qwen, entry, false, true, qwen.id, std::nullopt);
    EXPECT_EQ(row.statusText, l10nText("loadingLabel"));
    EXPECT_TRUE(row.isLoading);
    EXPECT_FALSE(row.isLoaded);
    EXPECT_TRUE(row.isSelected);
    row = rowFor(qwen, entry, false, false, qwen.id, std::nullopt);
    EXPECT_EQ(row.statusText, l10nText("loadedLabel"));
    EXPECT_TRUE(row.isLoaded);
    EXPECT_EQ(detail(row, "modelDetailFit"), l10nText("modelFitRuns"));
    EXPECT_EQ(detail(row, "modelDetailPath"), u"/m/q.gguf"_s);
}

TEST(OnDeviceModelAdapter, TitlesAndDetailRows)
{
    const LocalModelSpec mlx = *LocalModelCatalog::byId(u"mlx-community/smollm3-3b-4bit/mlx"_s);
    const PickableModel row = rowFor(mlx, std::nullopt);
    EXPECT_EQ(row.title, u"MLX · 4-bit"_s);
    // The MLX row leaves these two details out altogether; its "4-bit" appears in the title
    // instead.
    EXPECT_EQ(detail(row, "modelDetailQuantization"), u"<none>"_s);
    EXPECT_EQ(detail(row, "modelDetailFile"), u"<none>"_s);
    EXPECT_EQ(detail(row, "modelDetailParameters"), u"3.0B"_s);
    EXPECT_EQ(detail(row, "modelDetailMinRam"), l10nText("modelDetailGigabytes", {{u"size"_s, u"3.0"_s}}));
    EXPECT_EQ(row.group, u"SmolLM 3 3B"_s);
    EXPECT_EQ(row.providerKind, ModelProviderKind::onDevice);
    const LocalModelSpec stream = *LocalModelCatalog::byId(u"qwen/qwen3-30b-a3b/Q4_K_M/stream"_s);
    EXPECT_EQ(rowFor(stream, std::nullopt).title, l10nText("onDeviceEngineStreamLabel") + u" · Q4_K_M"_s);
    // The id says 30b but the row says 30.5B, so the number is not read from the id. Whole values
    // keep their decimal too, as in 3.0B above.
    EXPECT_EQ(detail(rowFor(stream, std::nullopt), "modelDetailParameters"), u"30.5B"_s);
}

// The row follows the chosen language: no English status, label or value is
// left in a German list.
TEST(OnDeviceModelAdapter, RowsSpeakTheChosenLanguage)
{
    // The destructor sets English again however the test ends, also when an exception leaves it
    // early. Without it, tests that run later in this process would see German.
    struct English {
        ~English() { AppLocalizations::instance().setLanguage(u"en"_s); }
    } restore;
    AppLocalizations::instance().setLanguage(u"de"_s);
    const auto qwen = *LocalModelCatalog::byId(u"qwen/qwen3.5-9b/Q4_K_M"_s);
    LocalModelEntry entry;
    entry.info = qwen;
    entry.status = LocalModelStatus::ready;
    entry.localPath = u"/m/q.gguf"_s;
    const PickableModel row = rowFor(qwen, entry);
    EXPECT_EQ(row.statusText, u"Auf diesem Computer · zum Laden klicken · Arbeitsspeicher könnte knapp werden"_s);
    QStringList lines;
    for (const ModelDetailRow &d : row.details)
        lines.append(d.label + u'=' + d.value);
    EXPECT_TRUE(lines.contains(u"Eignung=Knapp"_s)) << lines.join(u", "_s).toStdString();
    EXPECT_TRUE(lines.contains(u"Pfad=/m/q.gguf"_s)) << lines.join(u", "_s).toStdString();
    // Either answer passes: what counts is that label and value are translated, not whether this
    // model can call tools.
    EXPECT_TRUE(lines.contains(u"Tool-Aufrufe=Ja"_s) || lines.contains(u"Tool-Aufrufe=Nein"_s))
        << lines.join(u", "_s).toStdString();
    // contains compares whole strings, so this finds a label or value that is exactly one of these
    // words, not one inside a longer text.
    const QStringList english{u"Fit"_s, u"Path"_s, u"Size"_s,  u"Min RAM"_s,   u"Tool calls"_s,
                              u"Yes"_s, u"No"_s,   u"Tight"_s, u"Parameters"_s};
    for (const ModelDetailRow &d : row.details) {
        EXPECT_FALSE(english.contains(d.label)) << d.label.toStdString();
        EXPECT_FALSE(english.contains(d.value)) << d.value.toStdString();
    }
}

} // namespace
