// The provider and model dialog: which providers it offers, what it lists and
// writes, and that "Cancel" puts the provider back.
#include "WelcomeFixture.h"

#include "l10n/AppLocalizations.h"

namespace
{

// Drives the provider and model dialog on the fixture's settings, with LM Studio's model lists
// served from stored replies. A test calls begin(), waits until loading() is false, and then
// chooses, confirms or cancels. What was written is read back from the settings. The finished
// signal carries true after a confirm and false after a cancel.
class ProviderModelSetup : public WelcomeFixture
{
protected:
    void SetUp() override
    {
        WelcomeFixture::SetUp();
        if (HasFatalFailure()) return;
        // Both of LM Studio's list paths are set here, before a test calls begin() and the loading
        // starts.
        quiet.route(
            "GET", QStringLiteral("/api/v1/models"),
            FakeHttpServer::Response::json(TestUtil::fixture(QStringLiteral("clients/lmstudio_v1_models.json"))));
        quiet.route(
            "GET", QStringLiteral("/api/v0/models"),
            FakeHttpServer::Response::json(TestUtil::fixture(QStringLiteral("clients/lmstudio_v0_models.json"))));
        dialog.setSettingsProvider(settings.get());
    }
    // Reads the chips anew on each call, so a test can compare them before and after a provider is
    // saved.
    QStringList chipKinds() const
    {
        QStringList kinds;
        for (const auto &chip : dialog.chips())
            kinds << chip.kind;
        return kinds;
    }
    ProviderModelSetupModel dialog;
};

TEST_F(ProviderModelSetup, OffersConfiguredProvidersOnly)
{
    dialog.begin();
    EXPECT_EQ(chipKinds(), (QStringList{"lmStudio", "onDeviceGguf"}));
    CloudApiProvider ollama;
    ollama.id = QStringLiteral("o1");
    ollama.name = QStringLiteral("Ollama");
    ollama.type = CloudApiType::ollama;
    CloudApiProvider openai;
    openai.id = QStringLiteral("c1");
    openai.name = QStringLiteral("OpenAI");
    openai.type = CloudApiType::openai;
    TestUtil::await(CloudApiService::instance().saveProvider(ollama));
    TestUtil::await(CloudApiService::instance().saveProvider(openai));
    // The chips follow the saved providers without another begin(). Ollama has a kind of its own,
    // while OpenAI comes under "cloud".
    EXPECT_EQ(chipKinds(), (QStringList{"lmStudio", "onDeviceGguf", "ollama", "cloud"}));
    // Only the part after the slash is shown.
    EXPECT_EQ(ProviderModelSetupModel::modelLabel(QStringLiteral("qwen/qwen3-8b")), QStringLiteral("qwen3-8b"));
    // The options read below are complete only when loading has ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.loading(); }, 10000));

    // In Spanish the chips and the models' states read in Spanish; brand names stay.
    AppLocalizations::instance().setLanguage(QStringLiteral("es"));
    QStringList labels;
    for (const auto &chip : dialog.chips())
        labels << chip.label;
    QStringList states;
    // Many models share a state, so each text is kept once.
    for (const auto &option : dialog.modelOptions())
        if (!states.contains(option.status)) states << option.status;
    // The language belongs to a shared instance. It is put back before the checks, so later tests
    // run in English whatever the result.
    AppLocalizations::instance().setLanguage(QStringLiteral("en"));
    EXPECT_EQ(labels, (QStringList{"LM Studio", "En el dispositivo", "Ollama", "Nube"}));
    // Sorted because the order of first appearance depends on the model list.
    states.sort();
    EXPECT_EQ(states, (QStringList{"Cargado", "Disponible"}));
}

TEST_F(ProviderModelSetup, CancelPutsBackTheProviderThatWasActive)
{
    LocalModelDownloadService::instance().setDownloaderForTesting(
        [](LocalModelSpec, std::function<void(double, qint64)>) -> QCoro::Task<QString> { co_return QString(); });
    TestUtil::await(LocalModelDownloadService::instance().download(
        LocalModelSpec{.id = QStringLiteral("tiny"), .displayName = QStringLiteral("Tiny")}));
    dialog.begin();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.loading(); }, 10000));
    // The choice of a provider is written at once, before any confirm, which is why a cancel has
    // something to put back.
    TestUtil::await(dialog.chooseProvider(QStringLiteral("onDeviceGguf")));
    EXPECT_EQ(settings->settings().activeProviderKind, QStringLiteral("onDeviceGguf"));
    ASSERT_EQ(dialog.modelOptions().size(), 1);
    // The only model is selected without a click.
    EXPECT_EQ(dialog.selection(), QStringLiteral("tiny"));

    QSignalSpy finished(&dialog, &ProviderModelSetupModel::finished);
    TestUtil::await(dialog.runCancel());
    ASSERT_EQ(finished.size(), 1);
    EXPECT_FALSE(finished.first().first().toBool());
    EXPECT_EQ(settings->settings().activeProviderKind, QStringLiteral("lmStudio"));
    // A second press does nothing more.
    TestUtil::await(dialog.runCancel());
    EXPECT_EQ(finished.size(), 1);
}

TEST_F(ProviderModelSetup, ContinueWritesTheChoiceOnce)
{
    dialog.begin();
    // Also waits for a model, since last() below needs a list that is not empty.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.loading() && !dialog.modelOptions().isEmpty(); }, 10000))
        << settings->connectionError().value_or(QString()).toStdString();
    const QString chosen = dialog.modelOptions().last().value;
    dialog.selectModel(chosen);
    QSignalSpy finished(&dialog, &ProviderModelSetupModel::finished);
    // Two presses in a row, with no event loop between them, as in a double click.
    dialog.confirm();
    dialog.confirm();
    // Waits for at least one signal, then a little longer for a late second one, and only then
    // checks that the count is exactly one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.size() >= 1; }, 5000));
    QTest::qWait(20);
    EXPECT_EQ(finished.size(), 1);
    EXPECT_TRUE(finished.first().first().toBool());
    EXPECT_EQ(settings->settings().selectedModel, chosen);
}

} // namespace
