// The model parameters screen and form: which rows a provider and model take,
// the rules of the context slider, number fields and reasoning row, and where
// each edit goes (global values or the selected model's preset).
#include "support/FakeSettingsServices.h"

#include "models/ParamPresetResolver.h"
#include "models/ProviderKind.h"
#include "screens/models/ModelParametersFormRules.h"
#include "screens/models/ModelParametersScreenModel.h"
#include "screens/models/ModelParametersVisibility.h"
#include "services/lmstudio/ModelLoadConfigHelper.h"
#include "support/SettingsProviderTestPeer.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using Rules = ModelParametersFormRules;

namespace
{

// Tests the parameters form from its pure rules up to the screen model. The first tests call the
// visibility and form rules directly, with tables of inputs and expected rows or texts. The
// fixture tests then put a ModelParametersScreenModel on a real SettingsProvider backed by fake
// services, change the provider's record through a test peer, and check where an edit lands. A
// chosen tab takes effect only after events are processed, and which tab is shown also depends on
// whether a model is selected.
struct VisibilityCase {
    const char *name;
    QString kind;
    std::optional<CloudApiType> type;
    QString model;
    // topK minP repeat freq presence context load resize reasoning verbosity effort onOff hide
    QList<bool> expected;
};

// Flattens the flags so that a row compares as one list. The order must stay that of the legend in
// VisibilityCase; a new flag needs a place here, in the legend and in each row.
QList<bool> flagsOf(const ModelParametersVisibility &v)
{
    return {v.showTopK,
            v.showMinP,
            v.showRepeatPenalty,
            v.showFrequencyPenalty,
            v.showPresencePenalty,
            v.showContextLength,
            v.showLoadOptions,
            v.showResizeImages,
            v.showReasoning,
            v.showVerbosity,
            v.reasoningEffortLevels,
            v.reasoningOnOffOnly,
            v.hideSampling};
}

// Members are destroyed in reverse order: the screen model goes before the provider it points to,
// and the provider before the fake services. Reordering them would break that.
struct ParamsScreenFixture : ::testing::Test {
    FakeSettingsServices fake;
    std::unique_ptr<SettingsProvider> provider;
    std::unique_ptr<ModelParametersScreenModel> model;

    void SetUp() override
    {
        provider = std::make_unique<SettingsProvider>(fake.make());
        provider->setSaveDelay(1);
        // Writes straight into the provider's record, so that each test starts from a known
        // back-end kind without going through a settings edit.
        SettingsProviderTestPeer::record(*provider).activeProviderKind = u"lmStudio"_s;
        model = std::make_unique<ModelParametersScreenModel>();
        model->setSettingsProvider(provider.get());
    }

    void choose(const QString &tab)
    {
        model->chooseTab(tab);
        // chooseTab only schedules the change of the form; without this the checks would still see
        // the old tab.
        QCoreApplication::processEvents();
    }
};

} // namespace

// Each row joins a provider kind, an API type and a model id with the full set of flags expected
// for them.
TEST(ModelParametersVisibilityRule, ProvidersAndModels)
{
    const bool Y = true, N = false;
    // Some neighbouring rows differ in one flag to isolate a model rule: gpt-5 hides the sampling
    // rows and gpt-4o does not; qwen3:8b shows the reasoning row on Ollama and llama3.2 does not.
    const QList<VisibilityCase> cases = {
        {"lmStudio", u"lmStudio"_s, std::nullopt, u"m"_s, {Y, Y, Y, Y, Y, Y, Y, Y, Y, N, N, N, N}},
        {"parvelDesktop", u"parvelDesktop"_s, std::nullopt, u"m"_s, {Y, Y, Y, Y, Y, Y, Y, Y, Y, N, N, Y, N}},
        {"appleIntelligence", u"appleIntelligence"_s, std::nullopt, u"m"_s, {Y, Y, Y, Y, Y, Y, Y, N, Y, N, N, N, N}},
        {"onDeviceGguf", u"onDeviceGguf"_s, std::nullopt, u"m"_s, {N, N, Y, Y, N, Y, N, Y, N, N, N, N, N}},
        {"onDeviceMlx", u"onDeviceMlx"_s, std::nullopt, u"m"_s, {N, N, Y, N, N, N, N, Y, N, N, N, N, N}},
        {"openai gpt-5", u"cloud"_s, CloudApiType::openai, u"gpt-5"_s, {N, N, N, Y, Y, N, N, N, Y, Y, Y, N, Y}},
        {"openai gpt-4o", u"cloud"_s, CloudApiType::openai, u"gpt-4o"_s, {N, N, N, Y, Y, N, N, N, Y, Y, Y, N, N}},
        {"mistral", u"cloud"_s, CloudApiType::mistral, u"m"_s, {N, N, N, Y, Y, N, N, N, N, N, N, N, N}},
        {"gemini", u"cloud"_s, CloudApiType::gemini, u"m"_s, {N, N, N, N, N, N, N, N, N, N, N, N, N}},
        {"ollama reasoning model",
         u"ollama"_s,
         CloudApiType::ollama,
         u"qwen3:8b"_s,
         {Y, Y, Y, Y, Y, Y, N, Y, Y, N, N, Y, N}},
        {"ollama plain model",
         u"ollama"_s,
         CloudApiType::ollama,
         u"llama3.2"_s,
         {Y, Y, Y, Y, Y, Y, N, Y, N, N, N, Y, N}},
        {"ollama no model", u"ollama"_s, CloudApiType::ollama, QString(), {Y, Y, Y, Y, Y, Y, N, Y, Y, N, N, Y, N}},
        {"unsloth", u"unsloth"_s, CloudApiType::unsloth, QString(), {Y, Y, Y, Y, Y, Y, N, Y, Y, N, N, Y, N}},
        {"jan", u"jan"_s, CloudApiType::jan, QString(), {Y, Y, Y, Y, Y, N, N, Y, Y, N, N, Y, N}},
        {"vercel", u"cloud"_s, CloudApiType::vercelAiGateway, u"m"_s, {Y, Y, Y, Y, Y, N, N, N, Y, Y, Y, N, N}},
        {"no provider resolved", u"cloud"_s, std::nullopt, u"m"_s, {Y, Y, Y, Y, Y, N, N, N, N, N, N, N, N}},
    };
    for (const VisibilityCase &c : cases) {
        const bool cloud = ProviderKinds::isCloudProviderKindName(c.kind);
        // An empty model id is passed as no model. That is a case of its own: Ollama without a
        // model still shows the reasoning row, unlike Ollama with a model that does not reason.
        const auto v = ModelParametersVisibility::resolve(
            cloud, c.model.isEmpty() ? std::nullopt : std::optional<QString>(c.model), c.kind, c.type);
        EXPECT_EQ(flagsOf(v), c.expected) << c.name;
    }
}

// Slider positions snap to steps of 512 and stay between 512 and the model's limit. A limit of 0
// means unknown: the upper bound is then 131072 and the description gets no suffix.
TEST(ModelParametersFormRulesTest, ContextSlider)
{
    EXPECT_EQ(Rules::contextShownValue(100, 0), 512);
    EXPECT_EQ(Rules::contextUpperBound(0), 131072);
    EXPECT_EQ(Rules::contextDescriptionSuffix(0), QString());
    EXPECT_EQ(Rules::contextDescriptionSuffix(32768), u" · model up to 32K"_s);
    // 4200.4 / 512 is about 8.2, so the position snaps to 8 steps, which is 4096.
    EXPECT_EQ(Rules::contextFromPosition(4200.4, 0), 4096);
    // 40000 / 512 is about 78.1, and 78 steps make 39936: a limit that is not a multiple of 512
    // cannot itself be reached by the slider.
    EXPECT_EQ(Rules::contextFromPosition(40000, 40000), 39936);
    EXPECT_EQ(Rules::contextFromPosition(99999, 32768), 32768);
    EXPECT_EQ(Rules::contextFromPosition(3, 0), 512);
    EXPECT_EQ(Rules::sectionLabel(u"GENERATION PARAMETERS"_s), u"Generation Parameters"_s);
    EXPECT_EQ(Rules::sectionLabel(u"MODEL LOADING CONFIG"_s), u"Model Loading Config"_s);
}

// Committing a field yields two things: what to report to the settings, if anything, and the text
// the field shows afterwards.
TEST(ModelParametersFormRulesTest, NumberCommits)
{
    struct Case {
        const char *name;
        bool optional;
        QString text;
        std::optional<int> current;
        // The outer optional says whether there is anything to report; the inner one is the new
        // value, where empty means the setting is cleared.
        std::optional<std::optional<int>> report;
        QString shown;
    };
    // Built in place to get a filled outer optional around an empty inner one. A plain nullopt
    // would mean that nothing is reported.
    const std::optional<std::optional<int>> cleared{std::in_place};
    // Text that is no number restores the current value and reports nothing. Emptying an optional
    // field clears it only if it held a value, and a negative number passes without a range check.
    const QList<Case> cases = {
        {"letters go back", false, u"abc"_s, 2048, std::nullopt, u"2048"_s},
        {"same number reports nothing", false, u"2048"_s, 2048, std::nullopt, u"2048"_s},
        {"blanks around", false, u"  300 "_s, 2048, std::optional<int>(300), u"300"_s},
        {"negative passes", false, u"-5"_s, 2048, std::optional<int>(-5), u"-5"_s},
        {"optional emptied clears", true, u" "_s, 512, cleared, QString()},
        {"optional empty stays", true, QString(), std::nullopt, std::nullopt, QString()},
        {"optional x7 unset empties", true, u"x7"_s, std::nullopt, std::nullopt, QString()},
        {"optional x7 set returns", true, u"x7"_s, 64, std::nullopt, u"64"_s},
        {"optional new value", true, u"512"_s, std::nullopt, std::optional<int>(512), u"512"_s},
    };
    for (const Case &c : cases) {
        const auto commit = c.optional ? Rules::commitOptionalNumber(c.text, c.current)
                                       : Rules::commitRequiredNumber(c.text, c.current.value_or(0));
        EXPECT_EQ(commit.report, c.report) << c.name;
        EXPECT_EQ(commit.text, c.shown) << c.name;
    }
}

// Stored values may not be among the options a row offers, so each rule maps them to something the
// row can show.
TEST(ModelParametersFormRulesTest, ReasoningVerbosityAndFitRows)
{
    ParamPreset preset;
    ModelParametersVisibility onOff;
    // Both flags are set on purpose: on/off takes precedence over effort levels, and the stored
    // "high" then shows as "on".
    onOff.reasoningOnOffOnly = true;
    onOff.reasoningEffortLevels = true;
    preset.reasoning = u"high"_s;
    auto row = Rules::reasoningRow(preset, u"m"_s, onOff, {}, false);
    EXPECT_EQ(row.options, (QStringList{u"off"_s, u"on"_s}));
    EXPECT_EQ(row.value, u"on"_s);
    EXPECT_TRUE(row.description.startsWith(u"Controls reasoning effort"_s));

    const ModelParametersVisibility plain;
    // Neither call offers options; the key of the explanation is what differs between them.
    row = Rules::reasoningRow(preset, u"llama3"_s, plain, {}, false);
    EXPECT_TRUE(row.options.isEmpty());
    EXPECT_EQ(row.descriptionKey, u"reasoningNotExposedChatHint"_s);
    row = Rules::reasoningRow(preset, u"qwq"_s, plain, {}, true);
    EXPECT_TRUE(row.options.isEmpty());
    EXPECT_EQ(row.descriptionKey, u"reasoningHelpShort"_s);

    // An unrecognised verbosity shows as medium, and an unrecognised context fit, below, as off.
    EXPECT_EQ(Rules::verbosityShown(u"verbose"_s), u"medium"_s);
    EXPECT_EQ(Rules::verbosityShown(u"high"_s), u"high"_s);
    EXPECT_EQ(Rules::contextFitShown(u"other"_s), u"off"_s);
    EXPECT_EQ(Rules::contextFitShown(u"cutMiddle"_s), u"cutMiddle"_s);

    // One field per edit; a Top K position is rounded; wrong kinds are refused.
    const auto topK = Rules::withField(preset, u"topK"_s, 39.6);
    ASSERT_TRUE(topK);
    EXPECT_EQ(topK->topK, 40);
    // An empty result means that the edit was refused, either for a value of the wrong kind or for
    // an unknown field name.
    EXPECT_EQ(Rules::withField(preset, u"topK"_s, u"x"_s), std::nullopt);
    EXPECT_EQ(Rules::withField(preset, u"nope"_s, 1), std::nullopt);
    preset.loadEvalBatchSize = 512;
    // An invalid QVariant clears an optional field. The result is still a preset, which sets
    // clearing apart from a refused edit.
    const auto cleared = Rules::withField(preset, u"loadEvalBatchSize"_s, QVariant());
    ASSERT_TRUE(cleared);
    EXPECT_EQ(cleared->loadEvalBatchSize, std::nullopt);
}

// The chosen tab and the shown tab are separate: the choice is kept, while the shown tab falls
// back to Global as long as no model is selected.
TEST_F(ParamsScreenFixture, ModelTabNeedsASelectedModel)
{
    EXPECT_FALSE(model->modelSelected());
    choose(u"model"_s);
    EXPECT_EQ(model->shownTab(), u"global"_s);
    EXPECT_FALSE(model->modelTabLabel().isEmpty()); // "Selected model"

    SettingsProviderTestPeer::record(*provider).selectedModel = u"qwen/qwen3-8b"_s;
    choose(u"model"_s);
    EXPECT_EQ(model->shownTab(), u"model"_s);
    // The label drops the owner before the slash; an id without a slash, as further down, is shown
    // whole.
    EXPECT_EQ(model->modelTabLabel(), u"qwen3-8b"_s);
    EXPECT_EQ(model->storageKey(), u"params-model"_s);
    // Deselecting shows Global but keeps the choice.
    SettingsProviderTestPeer::record(*provider).selectedModel.reset();
    EXPECT_EQ(model->shownTab(), u"global"_s);
    EXPECT_EQ(model->chosenTab(), u"model"_s);
    SettingsProviderTestPeer::record(*provider).selectedModel = u"plain-id"_s;
    // Selecting a model again brings the model tab back without a new choice, because the earlier
    // one was kept.
    EXPECT_EQ(model->shownTab(), u"model"_s);
    EXPECT_EQ(model->modelTabLabel(), u"plain-id"_s);
}

// Edits in the model tab must go to that model's preset and edits in the Global tab to the shared
// settings, with neither changing the other.
TEST_F(ParamsScreenFixture, PresetsAndOverridesGoWhereTheTabSays)
{
    SettingsProviderTestPeer::record(*provider).selectedModel = u"org/m"_s;
    const ParamPreset globalBefore = ParamPresetResolver::fromSettings(provider->settings());
    // The key exists only once a model is selected, so the selection above has to come first.
    const QString key = *provider->currentModelParamKey();

    struct Step {
        const char *name;
        QString tab;
        QString field;
        QVariant value;
        bool presetStored;
        double modelTemperature; // what the model tab shows afterwards
        double globalTemperature;
    };
    // The steps build on each other and cannot be reordered. The first model edit copies the
    // global values into a preset and sets 0.3, the global edit then moves only the shared value
    // to 0.55, and the last edit must find 0.3 still in the preset.
    const QList<Step> steps = {
        {"model tab starts from the global values",
         u"model"_s,
         QString(),
         {},
         false,
         globalBefore.temperature,
         globalBefore.temperature},
        {"first model edit stores a whole preset", u"model"_s, u"temperature"_s, 0.3, true, 0.3,
         globalBefore.temperature},
        {"global edit leaves the preset alone", u"global"_s, u"temperature"_s, 0.55, true, 0.3, 0.55},
        {"model edit of another field keeps the first", u"model"_s, u"maxTokens"_s, 777, true, 0.3, 0.55},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        choose(s.tab);
        if (!s.field.isEmpty()) {
            EXPECT_TRUE(model->setField(s.field, s.value));
        }
        EXPECT_EQ(provider->settings().modelParamPresets.find(key) != nullptr, s.presetStored);
        EXPECT_DOUBLE_EQ(provider->settings().temperature, s.globalTemperature);
        // The model tab is opened whatever tab the step used, since editedPreset follows the shown
        // tab.
        choose(u"model"_s);
        EXPECT_DOUBLE_EQ(model->editedPreset().temperature, s.modelTemperature);
        EXPECT_EQ(model->statusKey(), s.presetStored ? u"paramPresetUsingCustom"_s : u"paramPresetUsingGlobal"_s);
    }
    EXPECT_EQ(model->editedPreset().maxTokens, 777);
    // This field was never edited, so its value shows that the first edit stored a full copy and
    // not just the temperature.
    EXPECT_EQ(model->editedPreset().contextWindow, globalBefore.contextWindow);

    // Another back-end kind with the same model id has its own key.
    SettingsProviderTestPeer::record(*provider).activeProviderKind = u"parvelDesktop"_s;
    // The preset is still stored; it is only looked up under a different key, and it is found
    // again once the kind is switched back.
    EXPECT_FALSE(model->hasModelPreset());
    SettingsProviderTestPeer::record(*provider).activeProviderKind = u"lmStudio"_s;

    // "Use Global params" removes the preset; the form shows the global values again.
    ASSERT_TRUE(model->hasModelPreset());
    model->useGlobalParams();
    EXPECT_FALSE(model->hasModelPreset());
    // The form returns to 0.55 from the third step, not to the temperature the test began with.
    EXPECT_DOUBLE_EQ(model->editedPreset().temperature, 0.55);
}

// Looks at the moment between choosing a tab and the form following it, when a field losing focus
// may still commit.
TEST_F(ParamsScreenFixture, TabChangeWaitsForTheFrameAndNumbersCommitToTheirTab)
{
    SettingsProviderTestPeer::record(*provider).selectedModel = u"org/m"_s;
    // Calls the model directly, because the fixture's choose would process events and skip that
    // moment.
    model->chooseTab(u"model"_s);
    EXPECT_EQ(model->segmentTab(), u"model"_s); // the segment shows it at once
    EXPECT_EQ(model->shownTab(), u"global"_s);  // the form still edits Global
    // A number typed in the Global form commits there before the tab changes.
    EXPECT_EQ(model->commitNumber(u"maxTokens"_s, u" 300 "_s), u"300"_s);
    EXPECT_EQ(provider->settings().maxTokens, 300);
    QCoreApplication::processEvents();
    EXPECT_EQ(model->shownTab(), u"model"_s);
    // The number went to the global settings, so changing to the model tab must not have created a
    // preset.
    EXPECT_FALSE(model->hasModelPreset());
}

// Dragging stores the value as it moves; the signal comes only at the end of the drag, and only
// for back ends where a reload can follow.
TEST_F(ParamsScreenFixture, ContextDragEndOffersReloadOnlyWhereLoadsHappen)
{
    SettingsProviderTestPeer::record(*provider).selectedModel = u"org/m"_s;
    LMStudioModel listed;
    listed.id = u"org/m"_s;
    listed.maxContextLength = 40000;
    // The model's limit of 40000 comes from this list, through the entry whose id is the selected
    // one.
    SettingsProviderTestPeer::availableModels(*provider) = {listed};
    QSignalSpy committed(model.get(), &ModelParametersScreenModel::contextLengthCommitted);
    model->contextDragged(40000);
    EXPECT_EQ(provider->settings().contextWindow, 39936);
    model->contextDragEnded(40000);
    EXPECT_EQ(committed.count(), 1);
    // The bound stays at the model's 40000 although the stored value stops at 39936.
    EXPECT_EQ(model->contextUpperBound(), 40000);
    EXPECT_EQ(model->contextPill(), ModelLoadConfigHelper::formatTokenCount(39936));
    EXPECT_TRUE(
        model->contextDescription().endsWith(u" · model up to "_s + ModelLoadConfigHelper::formatTokenCount(40000)));

    // Both the active provider and the kind in the record change, so that the two describe the
    // same back end.
    fake.providers = {fakeCloudProvider(u"p1"_s, CloudApiType::mistral, u"http://127.0.0.1:9"_s)};
    fake.activeProviderId = u"p1"_s;
    SettingsProviderTestPeer::record(*provider).activeProviderKind = u"cloud"_s;
    model->contextDragEnded(40000);
    // The count stays at 1: with a Mistral cloud provider the end of a drag emits nothing.
    EXPECT_EQ(committed.count(), 1);
    fake.providers = {fakeCloudProvider(u"p1"_s, CloudApiType::unsloth, u"http://127.0.0.1:9"_s)};
    SettingsProviderTestPeer::record(*provider).activeProviderKind = u"unsloth"_s;
    model->contextDragEnded(1024);
    // Unsloth takes part in reloads like LM Studio, so the signal comes again.
    EXPECT_EQ(committed.count(), 2);
}
