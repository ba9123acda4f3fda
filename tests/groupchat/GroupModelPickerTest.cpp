// The participant's provider-and-model picker: which provider chips show,
// where a participant starts, and the live model lists from servers on
// 127.0.0.1, with the choice returned in the participant record's words.
#include "providers/settings/SettingsProvider.h"
#include "remote/RemoteHostBackends.h"
#include "screens/groupchat/GroupModelPickerModel.h"
#include "services/cloudapi/CloudApiService.h"
#include "services/ondevice/models/LocalModelDownloadService.h"
#include "support/FakeHttpServer.h"
#include "support/SettingsProviderTestPeer.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QTest>

using json = nlohmann::ordered_json;

namespace
{

// Checks the picker at two levels: static functions that turn settings and ids into chips, a
// starting provider and model entries, and then a live GroupModelPickerModel that fetches its
// lists over HTTP. In the live tests the fixture connects two fake servers, an in-memory provider
// store and a stubbed Apple check before the picker is opened. Opening or choosing a chip loads a
// list, the list settles the selected model, and result() or resultMap() turns the selection into
// a provider kind, model id and cloud provider id. The cloud and download services are shared
// singletons, so what a test puts into them is taken out again in TearDown.
CloudApiProvider pickerProvider(const QString &id, const QString &name, CloudApiType type, const QString &baseUrl = {})
{
    CloudApiProvider p;
    p.id = id;
    p.name = name;
    p.type = type;
    p.baseUrl = baseUrl;
    p.isEnabled = true;
    return p;
}

// Flattens each choice to "label=id" so that a whole chip row can be compared in order as one
// string list. A choice without an id prints as "none", which is how the LM Studio chip appears.
QStringList labelsOf(const QList<GroupModelPickerModel::Choice> &choices)
{
    QStringList out;
    for (const GroupModelPickerModel::Choice &c : choices)
        out << c.label + QLatin1Char('=') + c.id.value_or(QStringLiteral("none"));
    return out;
}

QByteArray lmStudioModelList()
{
    // Three models, one of them an embedding model in the middle, so a test can tell filtering
    // from merely cutting the list short.
    const json list = {{"models",
                        {{{"key", "org/qwen-7b"}, {"type", "llm"}, {"display_name", "Qwen 7B"}},
                         {{"key", "text-embedding-nomic"}, {"type", "embedding"}},
                         {{"key", "mistral-small"}, {"type", "llm"}, {"display_name", "Mistral Small"}}}}};
    return QByteArray::fromStdString(list.dump());
}

TEST(GroupModelPickerChoices, ChipsFollowRemoteAccessAppleAndTheConfiguredProviders)
{
    // One provider of each sort that matters here: the OpenAI one stays under remote access, while
    // the Ollama one gives way to the host's own Ollama chip.
    const QList<CloudApiProvider> providers = {pickerProvider("c1", "OpenAI", CloudApiType::openai),
                                               pickerProvider("o1", "Home Ollama", CloudApiType::ollama)};
    AppSettings local;
    AppSettings remote;
    remote.isRemoteActive = true;
    const QStringList hostKinds = {QStringLiteral("lmStudio"), QStringLiteral("parvelDesktop"),
                                   QStringLiteral("ollama")};
    // The expected labels are built from the same transport label as the real ones, so the test
    // checks the chip order and ids without fixing that wording.
    const QString via = RemoteHostBackends::transportLabel(RemoteHostSettings::of(remote));
    struct Case {
        const char *what;
        AppSettings settings;
        bool apple;
        std::optional<QString> selected;
        QStringList expected;
    };
    // Apple's chip shows for either of two reasons: the device has it, or the participant already
    // uses it. The third case passes false for availability and still expects the chip, so an
    // existing choice does not vanish from the row.
    const QList<Case> cases = {
        {"remote access off",
         local,
         false,
         std::nullopt,
         {"LM Studio=none", "On-device=__on_device__", "OpenAI=c1", "Home Ollama=o1"}},
        {"apple available",
         local,
         true,
         std::nullopt,
         {"LM Studio=none", "On-device=__on_device__", "Apple Intelligence=__apple__", "OpenAI=c1", "Home Ollama=o1"}},
        {"apple already chosen",
         local,
         false,
         GroupModelPickerModel::kApple,
         {"LM Studio=none", "On-device=__on_device__", "Apple Intelligence=__apple__", "OpenAI=c1", "Home Ollama=o1"}},
        // The host's back-ends stand in for the local servers.
        {"remote access on",
         remote,
         false,
         std::nullopt,
         {"LM Studio via " + via + "=none", RemoteHostBackends::displayName("parvelDesktop") + "=parvelDesktop",
          "Ollama via " + via + "=ollama", "On-device=__on_device__", "OpenAI=c1"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(
            labelsOf(GroupModelPickerModel::providerChoices(c.settings, hostKinds, providers, c.apple, c.selected)),
            c.expected)
            << c.what;
}

TEST(GroupModelPickerChoices, AParticipantStartsOnTheChipOfItsKind)
{
    struct Case {
        QString kind;
        QString cloudId;
        std::optional<QString> expected;
    };
    // The kind decides first, and the cloud id counts only for "cloud" and "ollama". So
    // "onDeviceMlx" with "c1" starts on the on-device chip, and "lmStudio" with "c1" starts on LM
    // Studio, written as no provider. Empty and unknown kinds end there too.
    const QList<Case> cases = {
        {"onDeviceGguf", "", GroupModelPickerModel::kOnDevice},
        {"onDeviceMlx", "c1", GroupModelPickerModel::kOnDevice},
        {"appleIntelligence", "", GroupModelPickerModel::kApple},
        {"parvelDesktop", "", QStringLiteral("parvelDesktop")},
        {"cloud", "c1", QStringLiteral("c1")},
        {"ollama", "o1", QStringLiteral("o1")},
        {"jan", "", std::nullopt},
        {"lmStudio", "c1", std::nullopt},
        {"", "", std::nullopt},
        {"somethingElse", "c1", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(GroupModelPickerModel::initialProvider(c.kind, c.cloudId), c.expected) << c.kind.toStdString();
}

TEST(GroupModelPickerChoices, CloudIdsLeaveOutEmbeddingsAndAreLabelledByTheirLastSegment)
{
    // Four ids go in and two come out: "bge-m3" and "text-embedding-3-small" are dropped as
    // embeddings. The remaining two share the label "gpt-4o", so the id, not the label, is what
    // tells entries apart.
    const QList<GroupModelPickerModel::Entry> entries =
        GroupModelPickerModel::cloudEntries({"bge-m3", "gpt-4o", "openai/gpt-4o", "text-embedding-3-small"});
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries.at(0).id, QStringLiteral("gpt-4o"));
    EXPECT_EQ(entries.at(0).label, QStringLiteral("gpt-4o"));
    EXPECT_EQ(entries.at(1).id, QStringLiteral("openai/gpt-4o"));
    EXPECT_EQ(entries.at(1).label, QStringLiteral("gpt-4o"));
}

// Holds the servers, the settings and the picker for one test. The picker is declared last and is
// therefore destroyed first, while the settings object it was given still exists.
class GroupModelPickerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Both servers must be listening before their base URLs are read, here for the LM Studio
        // address and in the tests for the cloud providers.
        ASSERT_TRUE(lms.listen());
        ASSERT_TRUE(cloudServer.listen());
        SettingsProviderTestPeer::record(settings).serverUrl = lms.baseUrlString();
        // Keeps the provider list in cloudList instead of real storage. The list starts as
        // nullopt, so each test begins with nothing stored, and the last two callbacks read
        // nothing and drop what they are given.
        CloudApiService::instance().setStorage({
            [this]() -> QCoro::Task<std::optional<json>> { co_return cloudList; },
            [this](json list) -> QCoro::Task<void> {
                cloudList = list;
                co_return;
            },
            [] { return std::optional<QString>(); },
            [](const std::optional<QString> &) {},
        });
        // The load has to follow setStorage, since it is what makes the shared service take up
        // this test's empty store.
        TestUtil::await(CloudApiService::instance().load(true));
        picker.setProperty("settingsProvider", QVariant::fromValue(&settings));
        // Answers the Apple check with no, so the chips do not depend on the machine running the
        // tests. A test that wants the chip replaces this before opening the picker.
        picker.setAppleStatusForTesting([]() -> QCoro::Task<bool> { co_return false; });
    }
    void TearDown() override
    {
        // The service outlives the fixture, so providers left in it would show up as chips in the
        // next test.
        for (const CloudApiProvider &p : CloudApiService::instance().providers())
            TestUtil::await(CloudApiService::instance().removeProvider(p.id));
        LocalModelDownloadService::instance().setEntriesForTesting({});
    }

    void addCloud(const CloudApiProvider &p) { TestUtil::await(CloudApiService::instance().saveProvider(p)); }

    QStringList modelIds() const
    {
        QStringList out;
        for (const GroupModelPickerModel::Entry &e : picker.models())
            out << e.id;
        return out;
    }

    // Finds a chip's position by its key, because chooseProviderAwaited takes an index and the
    // positions shift with the configured providers. Returns -1 when no chip has the key.
    int chipIndex(const QString &key) const
    {
        const QVariantList rows = picker.providerRows();
        for (int i = 0; i < rows.size(); ++i)
            if (rows.at(i).toMap().value(QStringLiteral("key")).toString() == key) return i;
        return -1;
    }

    // Builds a downloaded model entry with its status set to ready. The path points at no real
    // file, as these tests list models and never run one.
    static LocalModelEntry readyModel(const QString &id, const QString &name, LocalEngine engine)
    {
        LocalModelEntry e;
        e.info.id = id;
        e.info.displayName = name;
        e.info.engine = engine;
        e.status = LocalModelStatus::ready;
        e.localPath = QStringLiteral("/nonexistent/") + id;
        return e;
    }

    FakeHttpServer lms;
    FakeHttpServer cloudServer;
    std::optional<json> cloudList;
    SettingsProvider settings;
    GroupModelPickerModel picker;
};

TEST_F(GroupModelPickerTest, LmStudiosLiveListGivesAChoiceWithItsFirstModel)
{
    lms.route("GET", QStringLiteral("/api/v1/models"), FakeHttpServer::Response::json(lmStudioModelList()));
    // Three empty strings stand for a participant with nothing chosen yet, which opens on LM
    // Studio.
    TestUtil::await(picker.openAwaited(QString(), QString(), QString()));
    EXPECT_FALSE(picker.loading());
    // LM Studio is the provider without an id, so an empty optional here means it is selected, not
    // that a choice is still due.
    EXPECT_FALSE(picker.selectedProvider().has_value());
    // The embedding model is not offered; with no model given the first is chosen.
    EXPECT_EQ(modelIds(), (QStringList{"org/qwen-7b", "mistral-small"}));
    EXPECT_EQ(picker.models().at(0).label, QStringLiteral("Qwen 7B"));
    ASSERT_TRUE(picker.canConfirm());
    // The map always has the same three keys in this form, and a missing cloud provider becomes an
    // empty string.
    EXPECT_EQ(picker.resultMap(),
              (QVariantMap{{"cloudProviderId", ""}, {"modelId", "org/qwen-7b"}, {"providerKind", "lmStudio"}}));
    picker.chooseModel(1);
    EXPECT_EQ(picker.result()->modelId, QStringLiteral("mistral-small"));
    EXPECT_TRUE(picker.modelRows().at(1).toMap().value(QStringLiteral("checked")).toBool());
    // The caller's model is kept when the list has it.
    TestUtil::await(picker.openAwaited(QString(), QStringLiteral("lmStudio"), QStringLiteral("mistral-small")));
    EXPECT_EQ(picker.selectedModel(), QStringLiteral("mistral-small"));
}

TEST_F(GroupModelPickerTest, AProviderChipLoadsItsModelsAndReturnsItsKind)
{
    cloudServer.route(
        "GET", QStringLiteral("/v1/models"),
        FakeHttpServer::Response::json(
            R"({"object":"list","data":[{"id":"nomic-embed-text"},{"id":"meta/llama3:8b"},{"id":"qwen3"}]})"));
    // With the Ollama-style list refused, the models of the Ollama provider have to come from the
    // /v1/models route above, which is why both chips expect the same ids.
    cloudServer.route("GET", QStringLiteral("/api/tags"), FakeHttpServer::Response::text("no", 404));
    // The compatible provider's base URL already ends in /v1 and the Ollama one's does not, yet
    // both must reach the same /v1/models route.
    addCloud(pickerProvider("c1", "Fake OpenAI", CloudApiType::openaiCompatible, cloudServer.baseUrlString() + "/v1"));
    addCloud(pickerProvider("o1", "Home Ollama", CloudApiType::ollama, cloudServer.baseUrlString()));
    lms.route("GET", QStringLiteral("/api/v1/models"), FakeHttpServer::Response::json(lmStudioModelList()));

    // Starts with an LM Studio model selected, so the loop also shows that changing chip does not
    // carry the old model over.
    TestUtil::await(picker.openAwaited(QString(), QStringLiteral("lmStudio"), QStringLiteral("org/qwen-7b")));
    ASSERT_EQ(picker.selectedModel(), QStringLiteral("org/qwen-7b"));
    struct Case {
        QString chip;
        QString firstModel;
        QString label;
        QString kind;
    };
    for (const Case &c :
         {Case{"c1", "meta/llama3:8b", "llama3:8b", "cloud"}, Case{"o1", "meta/llama3:8b", "llama3:8b", "ollama"}}) {
        // The index is looked up anew for each chip and checked, since -1 would not name a chip.
        const int index = chipIndex(c.chip);
        ASSERT_GE(index, 0) << c.chip.toStdString();
        TestUtil::await(picker.chooseProviderAwaited(index));
        // Choosing a chip clears the model; the new list's first is chosen.
        EXPECT_EQ(modelIds(), (QStringList{"meta/llama3:8b", "qwen3"})) << c.chip.toStdString();
        EXPECT_EQ(picker.models().at(0).label, c.label);
        const std::optional<GroupModelPickerModel::Result> r = picker.result();
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->modelId, c.firstModel);
        EXPECT_EQ(r->cloudProviderId, c.chip);
        // The same server and the same model give two different kinds: the provider's type decides
        // between "cloud" and "ollama".
        EXPECT_EQ(r->providerKind, c.kind);
        EXPECT_TRUE(picker.providerRows().at(index).toMap().value(QStringLiteral("selected")).toBool());
    }
}

TEST_F(GroupModelPickerTest, AFailedListKeepsTheCallersModelAndAMissingProviderClearsIt)
{
    // The body is HTML as well as the status being 502, so there is no model list to be read from
    // the reply.
    lms.route("GET", QStringLiteral("/api/v1/models"),
              FakeHttpServer::Response::text("<html>gateway down</html>", 502));
    TestUtil::await(picker.openAwaited(QString(), QStringLiteral("lmStudio"), QStringLiteral("org/qwen-7b")));
    EXPECT_TRUE(picker.models().isEmpty());
    // An empty list does not block confirming here: the caller's model is kept, so a server that
    // is down for a moment does not cost the participant its model.
    EXPECT_TRUE(picker.canConfirm());
    EXPECT_EQ(picker.result()->modelId, QStringLiteral("org/qwen-7b"));

    // A participant whose provider was deleted: nothing listed, nothing to confirm.
    TestUtil::await(picker.openAwaited(QStringLiteral("gone"), QStringLiteral("cloud"), QStringLiteral("gpt-4o")));
    // The deleted provider's id stays selected, but its model is dropped, which leaves result()
    // with nothing to return and resultMap() empty.
    EXPECT_EQ(picker.selectedProvider(), QStringLiteral("gone"));
    EXPECT_TRUE(picker.models().isEmpty());
    EXPECT_FALSE(picker.canConfirm());
    EXPECT_TRUE(picker.resultMap().isEmpty());
}

TEST_F(GroupModelPickerTest, OnDeviceModelsReturnTheirEngineKind)
{
    // The entries are put into the shared service before opening, as the on-device list is read
    // from there and no server route is set up.
    LocalModelDownloadService::instance().setEntriesForTesting(
        {readyModel("gemma-gguf", "Gemma 3 1B", LocalEngine::fllama),
         readyModel("qwen-mlx", "Qwen 3 MLX", LocalEngine::mlx)});
    TestUtil::await(picker.openAwaited(QString(), QStringLiteral("onDeviceMlx"), QStringLiteral("qwen-mlx")));
    EXPECT_EQ(picker.selectedProvider(), GroupModelPickerModel::kOnDevice);
    EXPECT_EQ(modelIds(), (QStringList{"gemma-gguf", "qwen-mlx"}));
    EXPECT_EQ(picker.models().at(1).label, QStringLiteral("Qwen 3 MLX"));
    // The kind follows the selected model's engine, not the kind passed to openAwaited: choosing
    // the GGUF model next turns "onDeviceMlx" into "onDeviceGguf" while the chip stays the same.
    EXPECT_EQ(picker.result()->providerKind, QStringLiteral("onDeviceMlx"));
    picker.chooseModel(0);
    EXPECT_EQ(picker.result()->providerKind, QStringLiteral("onDeviceGguf"));
    EXPECT_FALSE(picker.result()->cloudProviderId.has_value());
}

TEST_F(GroupModelPickerTest, AppleShowsOnceTheCheckSaysItIsAvailable)
{
    picker.setAppleStatusForTesting([]() -> QCoro::Task<bool> { co_return true; });
    lms.route("GET", QStringLiteral("/api/v1/models"), FakeHttpServer::Response::json(lmStudioModelList()));
    TestUtil::await(picker.openAwaited(QString(), QString(), QString()));
    const int apple = chipIndex(GroupModelPickerModel::kApple);
    ASSERT_GE(apple, 0);
    TestUtil::await(picker.chooseProviderAwaited(apple));
    // Apple's chip lists a single model whose id is its display name, so choosing the chip is
    // enough to confirm.
    EXPECT_EQ(modelIds(), QStringList{"Apple Intelligence"});
    EXPECT_EQ(picker.resultMap(),
              (QVariantMap{
                  {"cloudProviderId", ""}, {"modelId", "Apple Intelligence"}, {"providerKind", "appleIntelligence"}}));
}

TEST_F(GroupModelPickerTest, WithRemoteAccessALocalServerParticipantMovesToTheHostsBackend)
{
    addCloud(pickerProvider("o1", "Home Ollama", CloudApiType::ollama, cloudServer.baseUrlString()));
    SettingsProviderTestPeer::record(settings).isRemoteActive = true;
    // Sets which back-ends the host offers, without asking a real host. The stored provider "o1"
    // is of a type in this list, and so its own chip is replaced.
    picker.setRemoteBackendsForTesting([] { return QStringList{"lmStudio", "ollama"}; });
    const QByteArray models = R"({"object":"list","data":[{"id":"qwen3"},{"id":"llama3:8b"}]})";
    // The host's back-end answers at the host's address, not at the provider's own.
    lms.route("GET", QStringLiteral("/api/tags"), FakeHttpServer::Response::text("no", 404));
    lms.route("GET", QStringLiteral("/v1/models"), FakeHttpServer::Response::json(models));
    // The caller still names "o1", the provider's own id, and the picker has to move that to the
    // host's "ollama" chip.
    TestUtil::await(picker.openAwaited(QStringLiteral("o1"), QStringLiteral("ollama"), QStringLiteral("llama3:8b")));
    EXPECT_EQ(picker.selectedProvider(), QStringLiteral("ollama"));
    // The server sends "qwen3" first, so this also checks that the picker sorts the ids.
    EXPECT_EQ(modelIds(), (QStringList{"llama3:8b", "qwen3"}));
    // No request may reach the provider's own server, which proves the list came through the host.
    EXPECT_TRUE(cloudServer.requests().isEmpty());
    EXPECT_EQ(chipIndex(QStringLiteral("o1")), -1);
    const std::optional<GroupModelPickerModel::Result> r = picker.result();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->providerKind, QStringLiteral("ollama"));
    EXPECT_EQ(r->cloudProviderId, QStringLiteral("o1")); // the first provider of that type
    EXPECT_EQ(r->modelId, QStringLiteral("llama3:8b"));
}

TEST_F(GroupModelPickerTest, AListThatAnswersAfterTheSheetClosedChangesNothing)
{
    lms.route("GET", QStringLiteral("/api/v1/models"),
              FakeHttpServer::Response::stream({lmStudioModelList()}, 300, "application/json"));
    EXPECT_FALSE(picker.loading()); // a sheet never opened is not busy (its spinner would turn unseen)
    // Uses open(), not the awaited form, so the request is still under way when the sheet is
    // closed.
    picker.open(QString(), QString(), QString());
    EXPECT_TRUE(picker.loading());
    picker.close();
    EXPECT_FALSE(picker.loading());
    // Waits long enough for the slow reply to arrive. Checking at once would pass even if a late
    // list could still fill the closed picker.
    QTest::qWait(800);
    EXPECT_TRUE(picker.models().isEmpty());
    EXPECT_FALSE(picker.canConfirm());
    EXPECT_FALSE(picker.loading());
}

} // namespace
