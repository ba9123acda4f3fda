/*
 * Checks the model catalogue, the fit scoring built on it, and the device facts both depend on.
 * Catalogue rows are fetched by their position, so the expected slugs, sizes and scores are tied
 * to the order of the rows. Scoring takes a hand-made DeviceCapability holding just memory and
 * chip kind, which keeps those results independent of the computer running the tests. Device
 * detection is fed text in the style of Linux system files through a Facts record, and the two
 * checks that do read the real machine assert just what should hold on any host.
 */
#include "services/ondevice/models/LocalModelCatalog.h"
#include "services/device/DeviceCapabilityService.h"
#include "support/TestUtil.h"
#include "utils/JsonFormatError.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace
{

// Numbers are 1-based, so row 1 is index 0 and row 35 is index 34. QList::at requires a valid
// index, so 0 or 36 would break its precondition. Inserting a row in the catalogue shifts the
// later numbers and with them the expectations in these tests.
LocalModelSpec catalogueRow(int number)
{
    return LocalModelCatalog::models().at(number - 1);
}

// Fields other than memory and chip kind keep their defaults, so a score that starts to depend on
// another field sees that default here.
DeviceCapability machine(double ramGb, bool appleSilicon)
{
    DeviceCapability device;
    device.ramGb = ramGb;
    device.isAppleSilicon = appleSilicon;
    return device;
}

TEST(LocalModelCatalog, HoldsThirtyFiveRowsInTheirOrder)
{
    const QList<LocalModelSpec> &rows = LocalModelCatalog::models();
    ASSERT_EQ(rows.size(), 35);
    // The loops use 0-based indices: 0 to 22 are rows 1 to 23, 23 to 33 are rows 24 to 34, and
    // index 34 is row 35. Later tests rely on these blocks, for instance when they treat rows 24
    // to 34 as the MLX ones.
    for (int i = 0; i < 23; ++i)
        EXPECT_EQ(rows[i].engine, LocalEngine::fllama) << i;
    for (int i = 23; i < 34; ++i)
        EXPECT_EQ(rows[i].engine, LocalEngine::mlx) << i;
    EXPECT_EQ(rows[34].engine, LocalEngine::moeStream);
    EXPECT_EQ(catalogueRow(9).mmprojHfFile, u"mmproj-F16.gguf"_s);
    for (const LocalModelSpec &row : rows) {
        EXPECT_FALSE(row.isImported);
        // The round trip through JSON must give back an equal spec, so a field that takes part in
        // the comparison has to be both written and read.
        EXPECT_EQ(LocalModelSpec::fromJson(row.toJson()), row) << row.id.toStdString();
    }
    EXPECT_TRUE(LocalModelCatalog::byId(u"qwen/qwen3.5-2b/Q4_K_M"_s));
    // The lookup is case-sensitive: a capital Q in the owner is enough to miss the row.
    EXPECT_FALSE(LocalModelCatalog::byId(u"Qwen/qwen3.5-2b/Q4_K_M"_s));
    // Row 35 is in the catalogue yet does not count as listed, so being found there and being
    // listed are separate questions.
    EXPECT_FALSE(LocalModelCatalog::isListed(catalogueRow(35)));
    EXPECT_TRUE(LocalModelCatalog::isListed(catalogueRow(1)));
}

TEST(LocalModelCatalog, ReadsStoredRecordsWithDefaultsAndRefusesBrokenOnes)
{
    const nlohmann::ordered_json minimal = nlohmann::ordered_json::parse(
        R"({"id":"x","displayName":"X","hfRepo":"o/r","sizeMb":12.9,"paramsB":1,"engine":"gguf"})");
    // The record leaves out memory, template and quantization, so the checks below pin their
    // defaults. The stored engine name "gguf" maps to fllama, and the fractional size 12.9 is cut
    // to 12 rather than rounded to 13.
    const LocalModelSpec modelInfo = LocalModelSpec::fromJson(minimal);
    EXPECT_EQ(modelInfo.engine, LocalEngine::fllama);
    EXPECT_EQ(modelInfo.sizeMb, 12);
    EXPECT_EQ(modelInfo.minRamGb, 4.0);
    EXPECT_EQ(modelInfo.chatTemplate, u"auto"_s);
    EXPECT_EQ(modelInfo.quantization, QString());
    // With neither a file name nor a quantization in the record, the slug takes the MLX suffix
    // even though the engine was read as fllama.
    EXPECT_TRUE(modelInfo.diskSlug().endsWith(u"__mlx"_s));
    // The first record lacks required fields and the second has a number as its id. Both must
    // surface as JsonFormatError, not as an exception type of the JSON library.
    EXPECT_THROW(LocalModelSpec::fromJson(nlohmann::ordered_json::parse(R"({"id":"x","displayName":"X"})")),
                 JsonFormatError);
    EXPECT_THROW(LocalModelSpec::fromJson(nlohmann::ordered_json::parse(
                     R"({"id":1,"displayName":"X","hfRepo":"o/r","sizeMb":1,"paramsB":1})")),
                 JsonFormatError);
}

TEST(LocalModelCatalog, DerivesFolderNamesAndMemoryNeeds)
{
    // A slug is the repository with its slash turned into an underscore, then two underscores and
    // the quantization, or "mlx" for the MLX row. It names a folder on disk, so changing the
    // scheme would orphan models already downloaded.
    EXPECT_EQ(catalogueRow(1).diskSlug(), u"lmstudio-community_Qwen3.5-2B-GGUF__Q4_K_M"_s);
    EXPECT_EQ(catalogueRow(27).diskSlug(), u"mlx-community_SmolLM3-3B-4bit__mlx"_s);
    LocalModelSpec imported;
    // The id and the file name agree on the same folder name: in "My Model (2)" the space, the
    // pair " (" and the ")" each become one underscore, giving My_Model_2_. The slug of an import
    // has no repository part.
    imported.id = u"imported/My_Model_2_"_s;
    imported.hfFile = u"My Model (2).GGUF"_s;
    imported.isImported = true;
    EXPECT_EQ(imported.diskSlug(), u"imported__My_Model_2_"_s);
    EXPECT_EQ(catalogueRow(1).estimatedRuntimeMb(), 1576);
    EXPECT_EQ(catalogueRow(24).estimatedRuntimeMb(), 728);
    EXPECT_EQ(catalogueRow(35).estimatedRuntimeMb(), 3200);
}

TEST(LocalModelCatalog, LabelsAndGroupsModels)
{
    EXPECT_EQ(LocalModelCatalog::modelLine(catalogueRow(24)), u"LFM 2.5 1.2B"_s);
    EXPECT_EQ(LocalModelCatalog::quantLabel(catalogueRow(24)), u"4-bit"_s);
    EXPECT_EQ(LocalModelCatalog::quantLabel(catalogueRow(4)), u"Q1_0"_s);
    struct Case {
        QString id, name, repo;
        bool imported;
        QString family;
    };
    // The cases fix which rule wins when several match. A name with Bonsai beats a Qwen
    // repository, Qwen beats DeepSeek within one id, a superseded Qwen id goes to the older
    // models, and the import flag outranks whatever the name says.
    const QList<Case> cases{
        {u"huggingfacetb/smollm3-3b/Q4_K_M"_s, u"SmolLM 3 3B"_s, u"ggml-org/SmolLM3-3B-GGUF"_s, false,
         u"Hugging Face"_s},
        {u"x/qwen-deepseek"_s, u"Mix"_s, u"a/b"_s, false, u"Qwen"_s},
        {u"x/y"_s, u"Bonsai Fork"_s, u"qwen/Qwen-GGUF"_s, false, u"PrismML"_s},
        {u"qwen/qwen3-8b/Q4_K_M"_s, u"Qwen 3 8B"_s, u"qwen/x"_s, false, u"Older models"_s},
        {u"imported/qwen"_s, u"Qwen"_s, u"local/import"_s, true, u"Imported"_s},
        {u"x/y"_s, u"Something"_s, u"a/b"_s, false, u"Other"_s},
        {u"x/phi"_s, u"P"_s, u"a/b"_s, false, u"Microsoft"_s},
    };
    for (const Case &c : cases) {
        LocalModelSpec modelInfo;
        modelInfo.id = c.id;
        modelInfo.displayName = c.name;
        modelInfo.hfRepo = c.repo;
        modelInfo.isImported = c.imported;
        EXPECT_EQ(LocalModelCatalog::familyGroup(modelInfo), c.family) << c.id.toStdString();
    }
    EXPECT_EQ(LocalModelCatalog::familyLines(u"Qwen"_s), u"Qwen 3.5"_s);
    // A family without a separate company yields an empty string, while a family without a logo
    // yields no value at all, so callers test the two differently.
    EXPECT_EQ(LocalModelCatalog::familyCompany(u"Meta"_s), QString());
    EXPECT_EQ(LocalModelCatalog::familyLogo(u"Apple"_s), u"apple.svg"_s);
    EXPECT_FALSE(LocalModelCatalog::familyLogo(u"Other"_s));
}

TEST(ModelFitScoring, ScoresAndRecommendsForTheMachine)
{
    const DeviceCapability mac = machine(64, true);
    EXPECT_EQ(LocalModelCatalog::fitScore(catalogueRow(1), mac), 120);
    EXPECT_EQ(LocalModelCatalog::fitScore(catalogueRow(8), mac), 180);
    const DeviceCapability pc = machine(64, false);
    // MLX rows score -1000 on a machine without Apple silicon, even with 64 GB, so spare memory
    // cannot lift them back into the choice.
    for (int i = 24; i <= 34; ++i)
        EXPECT_EQ(LocalModelCatalog::fitScore(catalogueRow(i), pc), -1000) << i;
    EXPECT_EQ(LocalModelCatalog::fitScore(catalogueRow(35), mac), -100);
    EXPECT_EQ(LocalModelCatalog::fitScore(catalogueRow(8), machine(8, false)), -50); // tight
    // Two of these rows have their parameter count discounted: 8 × 0.35 = 2.8 and 8 × 0.4 = 3.2,
    // while row 15 keeps its full 3.0. Row 12 therefore ranks below row 15 although its raw count
    // is larger.
    EXPECT_DOUBLE_EQ(LocalModelCatalog::qualityParams(catalogueRow(12)), 8.0 * 0.35);
    EXPECT_DOUBLE_EQ(LocalModelCatalog::qualityParams(catalogueRow(34)), 8.0 * 0.4);
    EXPECT_DOUBLE_EQ(LocalModelCatalog::qualityParams(catalogueRow(15)), 3.0);

    ASSERT_EQ(LocalModelCatalog::recommendationsFor(pc).size(), 1);
    // With half a gigabyte nothing fits. The list comes back empty and the single pick has no
    // value, instead of falling back to the smallest model.
    EXPECT_TRUE(LocalModelCatalog::recommendationsFor(machine(0.5, false)).isEmpty());
    EXPECT_FALSE(LocalModelCatalog::_bestByScore(machine(0.5, false)));

    for (double ram : {8.0, 16.0, 32.0}) {
        // ASSERT_TRUE must come before the arrow accesses below, since reading through an empty
        // optional is undefined.
        const std::optional<LocalModelSpec> vram = LocalModelCatalog::recommendedForVram(machine(ram, false));
        ASSERT_TRUE(vram) << ram;
        EXPECT_GE(vram->paramsB, 3.0) << ram;
        EXPECT_NE(vram->engine, LocalEngine::mlx);
    }
}

TEST(ModelFitScoring, OnboardingPicksFasterBalancedAndBest)
{
    const std::optional<OnboardingModelPicks> picks = LocalModelCatalog::onboardingPicks(machine(16, false));
    ASSERT_TRUE(picks);
    // Best and faster must be different models, and faster may not outrank best in quality.
    // Balanced is not compared with either, so it may coincide with one of them.
    EXPECT_NE(picks->best.id, picks->faster.id);
    EXPECT_LE(LocalModelCatalog::qualityParams(picks->faster), LocalModelCatalog::qualityParams(picks->best));
    for (const LocalModelSpec &modelInfo : {picks->faster, picks->balanced, picks->best})
        EXPECT_NE(modelInfo.engine, LocalEngine::mlx);
    EXPECT_FALSE(LocalModelCatalog::onboardingPicks(machine(0.5, false)));
}

TEST(DeviceFit, JudgesModelsAgainstTheMachinesMemory)
{
    // The verdict gets the machine as an argument, so using the shared service here does not bring
    // in the host's own memory.
    DeviceCapabilityService &service = DeviceCapabilityService::instance();
    LocalModelSpec modelInfo;
    modelInfo.engine = LocalEngine::fllama;
    modelInfo.minRamGb = 1;
    // The running size is the file size × 1.3, and the limit is 16384 MB × 0.55 = 9011.2 MB. So
    // 6932 gives 9011.6 and is just over, while 6931 gives 9010.3 and is just under.
    modelInfo.sizeMb = 6932; // 9011.6 MB while running: above 16 GiB × 0.55
    EXPECT_EQ(service.verdict(modelInfo, machine(16, true)), ModelFit::tight);
    modelInfo.sizeMb = 6931; // 9010.3 MB
    EXPECT_EQ(service.verdict(modelInfo, machine(16, true)), ModelFit::runs);
    // The size still fits, so this verdict comes from the stated minimum alone. 13.7 is below the
    // machine's 16 GB and is tight all the same, which shows that the minimum is held against a
    // reduced share of memory.
    modelInfo.minRamGb = 13.7;
    EXPECT_EQ(service.verdict(modelInfo, machine(16, true)), ModelFit::tight);
    LocalModelSpec mlx;
    mlx.engine = LocalEngine::mlx;
    mlx.sizeMb = 1;
    mlx.minRamGb = 0;
    // Size and minimum are negligible here, so it is the engine on a non-Apple machine that makes
    // the model tight.
    EXPECT_EQ(service.verdict(mlx, machine(64, false)), ModelFit::tight);
    EXPECT_EQ(machine(15.6, false).ramDisplayLabel(), u"16 GB RAM"_s);
}

TEST(DeviceFit, RecognisesMacsAndReadsLinuxFacts)
{
    struct Case {
        QString id, name;
        std::optional<AppleChip> chip;
        QString label;
    };
    // A chip in the marketing name is matched in any letter case and the label keeps the spelling
    // it was found in. Without a name the identifier decides, as with Mac14,3. An unknown
    // generation such as M7 gives no result rather than a guess.
    const QList<Case> cases{
        {u"Mac15,3"_s, u"MacBook Pro (M3 Max)"_s, AppleChip::m3, u"M3 Max"_s},
        {u"Mac99,1"_s, u"an m2 pro machine"_s, AppleChip::m2, u"m2 pro"_s},
        {u"Mac17,9"_s, QString(), AppleChip::m5, u"M5"_s},
        {u"Mac14,3"_s, QString(), AppleChip::m2, u"M2"_s},
        {u"MacBookPro18,2"_s, QString(), AppleChip::m1, u"M1 Pro"_s},
        {u"iMac21,1"_s, QString(), std::nullopt, QString()},
        {u"Mac1,1"_s, u"M7 chip"_s, std::nullopt, QString()},
    };
    for (const Case &c : cases) {
        const auto modelInfo = DeviceCapabilityService::_macSpec(c.id, c.name);
        // Requiring both optionals to agree first makes the dereference of c.chip below valid
        // whenever a result exists.
        ASSERT_EQ(modelInfo.has_value(), c.chip.has_value()) << c.id.toStdString();
        if (modelInfo) {
            EXPECT_EQ(modelInfo->chip, *c.chip) << c.id.toStdString();
            EXPECT_EQ(modelInfo->label, c.label);
        }
    }

    DeviceCapabilityService::Facts pc;
    pc.hostName = u"box"_s;
    pc.architecture = u"x86_64"_s;
    // The two spaces inside the processor name are deliberate input: the label must come out with
    // a single one.
    pc.cpuInfo = u"processor\t: 0\nmodel name\t: AMD Ryzen 7  5800X\n"_s;
    pc.memInfo = u"MemTotal:       16303216 kB\nMemFree: 1 kB\n"_s;
    const DeviceCapability device = DeviceCapabilityService::fromFacts(pc);
    EXPECT_FALSE(device.isAppleSilicon);
    EXPECT_EQ(device.chip, AppleChip::unknown);
    EXPECT_EQ(device.chipLabel, u"AMD Ryzen 7 5800X"_s);
    // 16303216 kB divided by 1024 twice is about 15.548, so the kernel's kB are counted as 1024
    // bytes.
    EXPECT_NEAR(device.ramGb, 15.548, 0.01);
    EXPECT_EQ(device.deviceName, u"box"_s);

    DeviceCapabilityService::Facts pi = pc;
    pi.architecture = u"aarch64"_s;
    pi.cpuInfo = u"CPU implementer\t: 0x41\n"_s;
    // With no memory text to parse, the capability falls back to 8 GB instead of zero.
    pi.memInfo.clear();
    EXPECT_FALSE(DeviceCapabilityService::fromFacts(pi).isAppleSilicon);
    EXPECT_EQ(DeviceCapabilityService::fromFacts(pi).ramGb, 8.0);
    // Being ARM is not enough to count as Apple silicon. This copy differs from the board above in
    // its CPU implementer and its model name, and the chip generation is taken from the latter.
    DeviceCapabilityService::Facts asahi = pi;
    asahi.cpuInfo = u"CPU implementer\t: 0x61\n"_s;
    asahi.modelName = u"Apple MacBook Air (M2, 2022)"_s;
    const DeviceCapability apple = DeviceCapabilityService::fromFacts(asahi);
    EXPECT_TRUE(apple.isAppleSilicon);
    EXPECT_EQ(apple.chip, AppleChip::m2);
}

// The machine's facts are read once; every later caller (the arena's device
// line, the runtime, the welcome picks) gets them whole, name included.
TEST(DeviceFit, EveryCallerGetsTheWholeDevice)
{
    DeviceCapabilityService &service = DeviceCapabilityService::instance();
    const DeviceCapability first = TestUtil::await(service.get());
    const DeviceCapability second = TestUtil::await(service.get());
    const DeviceCapability third = TestUtil::await(service.get());
    EXPECT_FALSE(first.deviceName.isEmpty());
    EXPECT_FALSE(first.chipLabel.isEmpty());
    EXPECT_EQ(second.deviceName, first.deviceName);
    EXPECT_EQ(second.chipLabel, first.chipLabel);
    EXPECT_TRUE(third == first);
}

} // namespace

namespace
{

// /proc/cpuinfo blocks for `cores` physical cores with `threads` logical CPUs each.
QString cpuInfoFor(int cores, int threads)
{
    // Logical CPUs are numbered in sequence across cores: with 4 cores of 2 threads, core 3 holds
    // processors 6 and 7. The empty line after each block separates the processors, as in the real
    // file.
    QString text;
    for (int core = 0; core < cores; ++core)
        for (int t = 0; t < threads; ++t)
            text +=
                u"processor\t: %1\nphysical id\t: 0\ncore id\t\t: %2\nmodel name\t: CPU\n\n"_s.arg(core * threads + t)
                    .arg(core);
    return text;
}

} // namespace

TEST(DeviceCapabilityTest, PerformanceCoresCountPhysicalCoresThisProcessMayUse)
{
    const struct {
        QString cpuInfo;
        // CPU numbers of the performance cores in the kernel's range notation. Left empty, every
        // processor in cpuInfo is a candidate.
        QString coreCpus;
        // An upper bound on the result, so 8 cores with 6 allowed CPUs give 6. Zero sets no bound,
        // as the ARM case shows by still counting 2.
        int allowedCpus;
        int expected;
    } cases[] = {
        {cpuInfoFor(8, 1), {}, 8, 8},
        // Hyper-threads are not cores.
        {cpuInfoFor(8, 2), {}, 16, 8},
        // A hybrid processor: only the performance CPUs 0-7 (4 cores × 2) count.
        {cpuInfoFor(4, 2) +
             u"processor\t: 8\nphysical id\t: 0\ncore id\t\t: 20\n\nprocessor\t: 9\nphysical id\t: 0\ncore id\t\t: 21\n"_s,
         u"0-7\n"_s, 10, 4},
        // Pinned to fewer CPUs than there are cores.
        {cpuInfoFor(8, 1), {}, 6, 6},
        // An ARM board's cpuinfo names no cores: each processor is one.
        {u"processor\t: 0\nBogoMIPS\t: 48\n\nprocessor\t: 1\nBogoMIPS\t: 48\n"_s, {}, 0, 2},
        {QString(), {}, 4, 0},
    };
    for (const auto &c : cases) {
        // A fresh record for each case keeps one case's CPU list or limit from leaking into the
        // next.
        DeviceCapabilityService::Facts facts;
        facts.cpuInfo = c.cpuInfo;
        facts.coreCpus = c.coreCpus;
        facts.allowedCpus = c.allowedCpus;
        EXPECT_EQ(DeviceCapabilityService::performanceCoresFrom(facts), c.expected) << c.cpuInfo.toStdString();
    }
    // This machine has at least one.
    EXPECT_GE(DeviceCapabilityService::fromFacts(DeviceCapabilityService::readFacts()).performanceCores, 1);
}
