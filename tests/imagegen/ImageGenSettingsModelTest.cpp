/*
 * Tests the model behind the image generation settings page without any QML. Input goes in through
 * the same calls the page makes, such as setText, chooseModel and chooseWorkflow, and the results
 * are read from two sides: what was stored in the settings provider, and the texts, views and
 * status the model offers for display. Fake AUTOMATIC1111 and ComfyUI servers answer the requests.
 * Direct writes through the test peer set up a state, mostly before open() creates the model, so
 * that it starts from it. Connection tests, list refreshes and workflow loads are asynchronous and
 * have to be awaited or polled before their results are checked.
 */
#include "models/AppSettings.h"
#include "providers/settings/SettingsProvider.h"
#include "screens/imagegen/ImageGenerationSettingsModel.h"
#include "services/imagegen/ComfyUIService.h"
#include "services/imagegen/ImageGenerationService.h"
#include "services/storage/AppPaths.h"
#include "utils/ComfyUiWorkflowNames.h"

#include "support/FakeA1111.h"
#include "support/FakeComfyUi.h"
#include "support/SettingsProviderTestPeer.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace
{

// Gives each test its own temporary data folder, a settings provider and, once open() is called,
// the page model.
class ImageGenSettingsPage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        // The root is moved before the provider is created, so paths it asks for lie in the
        // temporary folder and not in the user's data.
        AppPaths::setRootForTesting(home.path());
        owner = std::make_unique<SettingsProvider>();
        SettingsProviderTestPeer::record(*owner).aiExperienceLevel = u"expert"_s;
    }
    void TearDown() override
    {
        // The page was given a bare pointer to the provider, so it has to go first. Objects queued
        // with deleteLater are then destroyed while the temporary root still applies, and only
        // after that is the root put back.
        page.reset();
        owner.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        AppPaths::setRootForTesting(QString());
    }
    // Creates the model and connects it to the provider. The reference is valid until the next
    // open() or TearDown, since both destroy the page it refers to.
    ImageGenerationSettingsModel &open()
    {
        page = std::make_unique<ImageGenerationSettingsModel>();
        page->setSettingsProvider(owner.get());
        return *page;
    }
    // Runs the event loop until the test has ended, and gives false if it is still running after
    // 20 seconds.
    bool waitTested() const
    {
        return QTest::qWaitFor([this] { return !page->testing(); }, 20000);
    }
    // This is the provider's live record, not a snapshot; a test that compares before and after
    // has to copy it.
    const AppSettings &stored() const { return owner->settings(); }

    QTemporaryDir home;
    std::unique_ptr<SettingsProvider> owner;
    std::unique_ptr<ImageGenerationSettingsModel> page;
};

} // namespace

// The address is tested and stored without its trailing slashes, before the test
// runs; a working AUTOMATIC1111 server fills the lists and the status names its
// checkpoint; the model choice shows the server's current one without storing it.
TEST_F(ImageGenSettingsPage, TestStoresTheAddressAndFillsTheLists)
{
    FakeA1111 server;
    ASSERT_TRUE(server.listen());
    ImageGenerationSettingsModel &model = open();
    EXPECT_EQ(model.statusKind(), ImageGenerationSettingsModel::StatusKind::Untested);

    struct Blank {
        bool remote;
        QString typed;
        QString status;
    };
    // Neither case needs a server: three spaces count as no address, and a remote host that is
    // active but not connected gives its own text.
    for (const Blank &c :
         {Blank{false, u"   "_s, u"Enter a server URL"_s}, Blank{true, u""_s, u"Connect is not active"_s}}) {
        SettingsProviderTestPeer::record(*owner).isRemoteActive = c.remote;
        model.setText(u"serverUrl"_s, c.typed);
        TestUtil::await(model.testConnection());
        EXPECT_EQ(model.statusText(), c.status);
        EXPECT_EQ(model.statusKind(), ImageGenerationSettingsModel::StatusKind::Problem);
    }
    SettingsProviderTestPeer::record(*owner).isRemoteActive = false;

    // The three added slashes must be gone both from the stored address and from the text in the
    // field.
    model.setText(u"serverUrl"_s, server.baseUrl() + u"///"_s);
    model.startTest();
    // Checked before the event loop runs again, so the flag and the stored address must already be
    // set when startTest returns.
    EXPECT_TRUE(model.testing());
    EXPECT_EQ(stored().imageGenServerUrl, server.baseUrl()) << "stored before the test answers";
    ASSERT_TRUE(waitTested());
    EXPECT_EQ(model.texts().value(u"serverUrl"_s).toString(), server.baseUrl());
    EXPECT_EQ(model.statusKind(), ImageGenerationSettingsModel::StatusKind::Ok);
    EXPECT_EQ(model.statusText(), u"Connected — v1-5.safetensors [abc]"_s);
    const ImageGenPageView view = model.view();
    EXPECT_TRUE(view.showModelSection);
    EXPECT_EQ(view.modelValue, u"v1-5.safetensors [abc]"_s);
    EXPECT_FALSE(stored().imageGenSelectedModel.has_value()) << "nothing stored until the user chooses";
    EXPECT_EQ(model.sampling().samplerEntries.size(), 2);
    // The note names the two back-ends the picker offers here, no third.
    EXPECT_EQ(view.backendNote, u"AUTOMATIC1111 or ComfyUI"_s);

    // A server that fails the test: its text is the status, the address stays stored.
    // The image server moved: the offer to move the chat server names it AUTOMATIC1111.
    QSignalSpy offered(&model, &ImageGenerationSettingsModel::sharedHostOfferRequested);
    FakeHttpServer broken;
    ASSERT_TRUE(broken.listen());
    model.setText(u"serverUrl"_s, broken.baseUrlString() + u"/"_s);
    TestUtil::await(model.testConnection());
    EXPECT_EQ(model.statusKind(), ImageGenerationSettingsModel::StatusKind::Problem);
    EXPECT_FALSE(model.statusText().isEmpty());
    // A failed test does not bring back the earlier address; the new one stays, again without its
    // slash.
    EXPECT_EQ(stored().imageGenServerUrl, broken.baseUrlString());
    ASSERT_EQ(offered.size(), 1);
    EXPECT_EQ(offered.first().at(0).toString(), u"AUTOMATIC1111"_s);
    // Argument 5 carries the address the image server had before the move.
    EXPECT_EQ(offered.first().at(5).toString(), server.baseUrl());
    model.chooseBackend(u"comfyui"_s);
    EXPECT_EQ(model.statusKind(), ImageGenerationSettingsModel::StatusKind::Untested)
        << "another back-end is not tested yet";
}

// Reached through a remote host, the card names how: a paired home host is
// "Zudu", a Connect host (or one that advertises nothing yet) "Connect".
TEST_F(ImageGenSettingsPage, TheRemoteCardNamesItsTransport)
{
    ImageGenerationSettingsModel &model = open();
    struct Host {
        QStringList advertised;
        QString label;
    };
    // What decides is "parvelDesktop" among the advertised back-ends: with it the label is "Zudu";
    // with only "a1111", or with an empty list, it is "Connect".
    for (const Host &c : {Host{{u"parvelDesktop"_s, u"a1111"_s}, u"Zudu"_s}, Host{{u"a1111"_s}, u"Connect"_s},
                          Host{{}, u"Connect"_s}}) {
        SettingsProviderTestPeer::record(*owner).isRemoteActive = true;
        SettingsProviderTestPeer::record(*owner).remoteBackends = c.advertised;
        // The record was changed directly, so the listeners are told by hand before the view is
        // read.
        owner->notifyListeners();
        const ImageGenPageView view = model.view();
        EXPECT_EQ(view.transportLabel, c.label) << c.advertised.join(u',').toStdString();
        EXPECT_TRUE(view.backendNote.startsWith(u"Reached through "_s + c.label)) << view.backendNote.toStdString();
    }
}

// A checkpoint the AUTOMATIC1111 server refuses to load says so in the status line.
TEST_F(ImageGenSettingsPage, FailedModelSwitchIsShown)
{
    FakeA1111 server;
    ASSERT_TRUE(server.listen());
    // Only the POST that switches the checkpoint fails with 500; the lists still load, so there is
    // a model to choose.
    server.http.route("POST", u"/sdapi/v1/options"_s,
                      [](const FakeHttpServer::Request &) { return FakeHttpServer::Response::withStatus(500); });
    SettingsProviderTestPeer::record(*owner).imageGenServerUrl = server.baseUrl();
    ImageGenerationSettingsModel &model = open();
    // No connection test is started here: the address was stored before open(), and opening the
    // page is enough to fetch the models.
    ASSERT_TRUE(QTest::qWaitFor([] { return !ImageGenerationService::instance().models.isEmpty(); }, 10000));
    model.chooseModel(u"v1-5.safetensors [abc]"_s);
    // The choice is stored at once, before the server has answered, and the refusal that follows
    // changes only the status.
    EXPECT_EQ(stored().imageGenSelectedModel, u"v1-5.safetensors [abc]"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.statusKind() == ImageGenerationSettingsModel::StatusKind::Problem; },
                                10000));
    EXPECT_EQ(model.statusText(), u"Failed to switch model: HTTP 500"_s);
}

TEST_F(ImageGenSettingsPage, OnlyValuesInsideTheirBoundsAreStored)
{
    ImageGenerationSettingsModel &model = open();
    struct Case {
        const char *field;
        const char *text;
        bool stored;
    };
    // The rows build on each other, because a value counts as stored only if it changes the
    // record. The seed starts at -1, so "5" comes first and makes the following "-1" a visible
    // change. The pairs mark the limits: 63 is refused and 64 accepted for the width, 0 is refused
    // for steps, batch size and CFG, and "nan" is refused although it can be read as a
    // floating-point number.
    const Case cases[] = {
        {"width", "63", false},
        {"width", "64", true},
        {"height", "63", false},
        {"height", "1024", true},
        {"steps", "0", false},
        {"steps", "30", true},
        {"batchSize", "0", false},
        {"batchSize", "2", true},
        {"seed", "5", true},
        {"seed", "-1", true},
        {"seed", "x", false},
        {"cfgScale", "0", false},
        {"cfgScale", "0.5", true},
        {"cfgScale", "nan", false},
        {"steps", "1.5", false},
        {"denoisingStrength", "1.5", false},
        {"denoisingStrength", "0.4", true},
    };
    for (const Case &c : cases) {
        // A copy is needed here: stored() returns a reference, which would change together with
        // the record and make the comparison always equal.
        const AppSettings before = stored();
        model.setText(QString::fromLatin1(c.field), QString::fromLatin1(c.text));
        const bool changed = !(stored() == before);
        EXPECT_EQ(changed, c.stored) << c.field << "=" << c.text;
        EXPECT_EQ(model.texts().value(QString::fromLatin1(c.field)).toString(), QString::fromLatin1(c.text))
            << "the field keeps what was typed";
    }
    // The refused texts that came later or earlier left no trace: the record holds the last
    // accepted value of each field.
    EXPECT_EQ(stored().imageGenWidth, 64);
    EXPECT_EQ(stored().imageGenSeed, -1);
    EXPECT_DOUBLE_EQ(stored().imageGenCfgScale, 0.5);

    // These are set away from their defaults so that the reset has something to undo; the provider
    // is set too, to show that it is left alone.
    SettingsProviderTestPeer::record(*owner).imageGenScheduler = u"karras"_s;
    SettingsProviderTestPeer::record(*owner).imageGenHrUpscaler = u"Latent"_s;
    SettingsProviderTestPeer::record(*owner).imageGenTiling = true;
    SettingsProviderTestPeer::record(*owner).imageGenProvider = u"comfyui"_s;
    model.resetToDefaults();
    const AppSettings defaults;
    // Optional settings go back to having no value at all, not to an empty text.
    EXPECT_FALSE(stored().imageGenScheduler.has_value());
    EXPECT_FALSE(stored().imageGenHrUpscaler.has_value());
    EXPECT_EQ(stored().imageGenWidth, defaults.imageGenWidth);
    EXPECT_FALSE(stored().imageGenTiling);
    EXPECT_EQ(stored().imageGenProvider, u"comfyui"_s) << "the back-end is not reset";
    QStringList shown;
    // The reset must also replace the texts typed above, or the fields would go on showing "0.5"
    // or "1.5" beside default settings. Whole numbers appear as "20", fractional ones with a
    // decimal, as "7.0".
    for (const char *f : {"negativePrompt", "steps", "cfgScale", "width", "height", "seed", "batchSize", "hrScale",
                          "denoisingStrength"})
        shown.append(model.texts().value(QString::fromLatin1(f)).toString());
    EXPECT_EQ(shown, (QStringList{u"blurry, bad quality, worst quality, low quality"_s, u"20"_s, u"7.0"_s, u"512"_s,
                                  u"512"_s, u"-1"_s, u"1"_s, u"2.0"_s, u"0.7"_s}));

    SettingsProviderTestPeer::record(*owner).aiExperienceLevel = u"beginner"_s;
    // Nothing is notified after this direct write, so view() has to work from the current record
    // and not from an earlier result.
    EXPECT_FALSE(model.view().showParameters);
}

TEST_F(ImageGenSettingsPage, WorkflowFieldTextsParseByTheStoredKind)
{
    // An empty parsed value means the text is refused for that kind of field.
    struct Case {
        QVariant current;
        const char *text;
        std::optional<QVariant> parsed;
    };
    // The type of the current value decides how the text is read. With the integer 20, "25" gives
    // the integer 25 and "1.5" is refused; with the fraction 0.5, "0.75" is accepted and "abc" is
    // not; with a text, anything is taken as it is.
    const Case cases[] = {
        {QVariant::fromValue(qint64(20)), "25", QVariant::fromValue(qint64(25))},
        {QVariant::fromValue(qint64(20)), "1.5", std::nullopt},
        {QVariant(0.5), "0.75", QVariant(0.75)},
        {QVariant(0.5), "abc", std::nullopt},
        {QVariant(u"euler"_s), "any text", QVariant(u"any text"_s)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ImageGenerationSettingsModel::parseExtraFieldValue(c.current, QString::fromLatin1(c.text)), c.parsed)
            << c.text;

    SettingsProviderTestPeer::record(*owner).imageGenProvider = u"comfyui"_s;
    // Two fields of the same KSampler node followed by one of another class: enough to check the
    // text, the switch and the grouping under headings.
    SettingsProviderTestPeer::record(*owner).comfyUiWorkflowFields = {
        {.nodeId = u"3"_s, .classType = u"KSampler"_s, .name = u"denoise"_s, .value = 1.0},
        {.nodeId = u"3"_s, .classType = u"KSampler"_s, .name = u"add_noise"_s, .value = true},
        {.nodeId = u"9"_s, .classType = u"CLIPLoader"_s, .name = u"clip_name"_s, .value = u"a.safetensors"_s}};
    ImageGenerationSettingsModel &model = open();
    // A field's key is its node id and its name joined by a bar, so "3|denoise" is the denoise
    // input of node 3.
    EXPECT_EQ(model.extraTexts().value(u"3|denoise"_s).toString(), u"1.0"_s);
    EXPECT_FALSE(model.extraTexts().contains(u"3|add_noise"_s)) << "a yes/no value is a switch";
    // "x" is no number, so the stored 1.0 must stay; the valid "0.6" after it replaces it.
    model.setExtraFieldText(u"3|denoise"_s, u"x"_s);
    EXPECT_DOUBLE_EQ(stored().comfyUiWorkflowFields.at(0).value.toDouble(), 1.0);
    model.setExtraFieldText(u"3|denoise"_s, u"0.6"_s);
    EXPECT_DOUBLE_EQ(stored().comfyUiWorkflowFields.at(0).value.toDouble(), 0.6);
    model.setExtraFieldBool(u"3|add_noise"_s, false);
    EXPECT_FALSE(stored().comfyUiWorkflowFields.at(1).value.toBool());
    const QVariantList rows = model.comfySection().extraFields;
    // Three rows come back for three fields. A heading is carried by the first row of a class
    // only: row 0 has KSampler, row 1 has none, and row 2 starts CLIPLoader.
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].toMap().value(u"heading"_s).toString(), u"KSampler"_s);
    EXPECT_FALSE(rows[1].toMap().contains(u"heading"_s)) << "one sub-heading per node class in a row";
    EXPECT_EQ(rows[2].toMap().value(u"heading"_s).toString(), u"CLIPLoader"_s);
    // The label shows the input name clip_name with a space in place of the underscore.
    EXPECT_EQ(rows[2].toMap().value(u"label"_s).toString(), u"clip name"_s);
}

// ComfyUI end to end against the fake server: test and refresh, the first weight
// file chosen, the server's own samplers offered, LoRA choices, and loading the
// settings of each built-in graph and of a saved workflow.
TEST_F(ImageGenSettingsPage, ComfyUiRefreshChooseAndLoad)
{
    FakeComfyUi server;
    ASSERT_TRUE(server.listen());
    // A saved workflow whose steps, CFG, width and scheduler all differ from the defaults, so the
    // later checks can tell a real load from values left over. The input ["4",0] is a link to
    // another node, not a value to load.
    server.userdata.insert(
        u"workflows/Portrait.json"_s,
        R"({"3":{"class_type":"KSampler","inputs":{"seed":5,"steps":31,"cfg":4.5,"sampler_name":"euler",)"
        R"("scheduler":"karras","denoise":0.9,"model":["4",0]}},"4":{"class_type":"CheckpointLoaderSimple",)"
        R"("inputs":{"ckpt_name":"sd15.safetensors"}},"5":{"class_type":"EmptyLatentImage","inputs":)"
        R"({"width":640,"height":832,"batch_size":1}}})");
    SettingsProviderTestPeer::record(*owner).imageGenProvider = u"comfyui"_s;
    // The server does not offer this LoRA, which sets up the check for an unavailable choice
    // below.
    SettingsProviderTestPeer::record(*owner).comfyUiLoraName = u"gone.safetensors"_s;
    ImageGenerationSettingsModel &model = open();
    model.setText(u"serverUrl"_s, server.baseUrl());
    TestUtil::await(model.testConnection());
    ASSERT_EQ(model.statusKind(), ImageGenerationSettingsModel::StatusKind::Ok) << model.statusText().toStdString();
    EXPECT_EQ(stored().imageGenSelectedModel, u"sd15.safetensors"_s) << "the first weight file is chosen";
    EXPECT_FALSE(stored().comfyUiWorkflowPath.has_value()) << "the server offers classic checkpoints";

    const ImageGenComfyView comfy = model.comfySection();
    QStringList samplers;
    for (const QVariant &e : model.sampling().samplerEntries)
        samplers.append(e.toMap().value(u"value"_s).toString());
    EXPECT_TRUE(samplers.contains(u"euler"_s)) << samplers.join(u',').toStdString();
    // No workflow path is stored, and the picker shows that state as the built-in checkpoint
    // graph.
    EXPECT_EQ(comfy.workflowValue, QString::fromUtf16(ComfyWorkflowIds::sdCheckpoint));
    const QVariantList loras = comfy.loraEntries;
    // The missing LoRA stays in the list as its last entry, marked as unavailable, instead of
    // silently disappearing.
    EXPECT_EQ(loras.last().toMap().value(u"text"_s).toString(), u"gone.safetensors (currently unavailable)"_s);
    // This id is the "none" entry of the picker; choosing it clears the setting and the id itself
    // is not stored.
    model.chooseLora(u"__parvel_none_comfyui_lora__"_s);
    EXPECT_FALSE(stored().comfyUiLoraName.has_value());
    // Weights are rounded to two decimals before they are stored: 0.8349 becomes 0.83.
    model.setLoraWeight(0.8349);
    EXPECT_DOUBLE_EQ(stored().comfyUiLoraWeight, 0.83);
    // A weight above the range can only get in by a direct write here. The value for the control
    // is held at 2.0, while the text still shows the stored 2.50.
    SettingsProviderTestPeer::record(*owner).comfyUiLoraWeight = 2.5;
    EXPECT_DOUBLE_EQ(model.comfySection().loraWeight, 2.0);
    EXPECT_EQ(model.comfySection().loraWeightText, u"2.50"_s);

    // Each built-in graph loads with its placeholders filled from the settings.
    QSignalSpy messages(&model, &ImageGenerationSettingsModel::message);
    model.chooseWorkflow(QString::fromUtf16(ComfyWorkflowIds::zImageTurbo));
    // chooseWorkflow only starts the load; the message and the settings are complete once the
    // loading flag falls. The same wait follows each choice below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.loadingWorkflow(); }, 10000));
    EXPECT_EQ(model.lastMessage(),
              u"Loaded Z-Image settings. This built-in graph stays at 8 steps, CFG 1, and res_multistep."_s);
    EXPECT_EQ(stored().imageGenSteps, 8);
    // The record keeps a key of the workflow its controls were loaded from, made from the path and
    // the JSON, so it must match the current pair.
    EXPECT_EQ(stored().comfyUiControlsLoadedFrom,
              comfyWorkflowSettingsKey(stored().comfyUiWorkflowPath, stored().comfyUiWorkflowJson));
    EXPECT_TRUE(model.comfySection().workflowSettingsNote.startsWith(u"Built-in Z-Image"_s));

    model.chooseWorkflow(QString::fromUtf16(ComfyWorkflowIds::sdCheckpoint));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.loadingWorkflow(); }, 10000));
    EXPECT_EQ(model.lastMessage(), u"Loaded settings from the workflow"_s);

    TestUtil::await(model.refreshLists());
    model.chooseWorkflow(u"workflows/Portrait.json"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.loadingWorkflow(); }, 10000));
    EXPECT_EQ(model.lastMessage(), u"Loaded settings from the workflow"_s);
    // These come from the saved file: steps 31, cfg 4.5, width 640 and scheduler karras, and the
    // CFG field on the page shows the new value as well.
    EXPECT_EQ(stored().imageGenSteps, 31);
    EXPECT_DOUBLE_EQ(stored().imageGenCfgScale, 4.5);
    EXPECT_EQ(stored().imageGenWidth, 640);
    EXPECT_EQ(stored().imageGenScheduler, u"karras"_s);
    EXPECT_EQ(model.texts().value(u"cfgScale"_s).toString(), u"4.5"_s);
    // The JSON field plays no part while a saved workflow is selected, so it is locked and a note
    // gives the reason.
    EXPECT_FALSE(model.comfySection().workflowJsonEditable);
    EXPECT_EQ(model.comfySection().workflowJsonNote, u"Ignored while a saved or last-run workflow is selected"_s);
    EXPECT_TRUE(model.comfySection().workflowSettingsNote.startsWith(u"Steps, CFG, sampler"_s));

    // A workflow the server no longer offers stays chosen and says so; loading it fails in one sentence.
    model.chooseWorkflow(u"workflows/Gone.json"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.loadingWorkflow(); }, 10000));
    EXPECT_TRUE(model.lastMessage().startsWith(u"Could not load workflow settings: Exception: "_s))
        << model.lastMessage().toStdString();
    bool unavailable = false;
    // Looks through the whole list, since the place of the missing workflow in it is not fixed by
    // this test.
    for (const QVariant &e : model.comfySection().workflowEntries)
        unavailable =
            unavailable || e.toMap().value(u"text"_s).toString() == u"workflows/Gone.json (currently unavailable)"_s;
    EXPECT_TRUE(unavailable);

    // Without an address a saved workflow cannot be fetched.
    model.setText(u"serverUrl"_s, u""_s);
    model.chooseWorkflow(u"workflows/Portrait.json"_s);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.loadingWorkflow(); }, 10000));
    EXPECT_EQ(model.lastMessage(), u"Could not load workflow settings: Exception: Set the ComfyUI server URL first."_s);
    // Five loads have been started so far, two of built-in graphs and three of saved ones, and
    // each must report its end, whether it worked or not.
    EXPECT_GE(messages.count(), 5);

    // The JSON field: typing the built-in graph back stores none.
    model.chooseWorkflow(QString::fromUtf16(ComfyWorkflowIds::sdCheckpoint));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.loadingWorkflow(); }, 10000));
    // This graph differs from the built-in one, so it is stored and the reset becomes available.
    model.setText(u"workflowJson"_s, u"{\"1\":{\"class_type\":\"X\",\"inputs\":{}}}"_s);
    EXPECT_TRUE(stored().comfyUiWorkflowJson.has_value());
    EXPECT_TRUE(model.comfySection().resetJsonEnabled);
    // The exact template text counts as no custom graph: the stored JSON is cleared, and with
    // nothing left to undo the reset is disabled.
    model.setText(u"workflowJson"_s, comfySdCheckpointTemplate());
    EXPECT_FALSE(stored().comfyUiWorkflowJson.has_value());
    EXPECT_FALSE(model.comfySection().resetJsonEnabled);
}

// A server without classic checkpoints gets the Z-Image Turbo graph on refresh.
TEST_F(ImageGenSettingsPage, RefreshPicksZImageWithoutCheckpoints)
{
    FakeComfyUi server;
    // Emptied before the server listens, so the first list the page fetches already has no
    // checkpoints.
    server.checkpoints.clear();
    ASSERT_TRUE(server.listen());
    SettingsProviderTestPeer::record(*owner).imageGenProvider = u"comfyui"_s;
    SettingsProviderTestPeer::record(*owner).imageGenServerUrl = server.baseUrl();
    ImageGenerationSettingsModel &model = open();
    // Provider and address are stored before open(), so opening the page starts the refresh by
    // itself; the stored workflow path shows that it has ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return stored().comfyUiWorkflowPath.has_value(); }, 10000));
    EXPECT_EQ(stored().comfyUiWorkflowPath, QString::fromUtf16(ComfyWorkflowIds::zImageTurbo));
    // The JSON field has to follow the automatic choice too; the UNETLoader node shows that it now
    // holds the Z-Image graph.
    EXPECT_TRUE(model.texts().value(u"workflowJson"_s).toString().contains(u"UNETLoader"_s));
}
