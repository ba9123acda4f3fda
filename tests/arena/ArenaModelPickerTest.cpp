// Where arena contestants come from: the two-step picker and the suggested mix.
#include "screens/arena/ArenaModelPicker.h"
#include "providers/settings/SettingsProvider.h"
#include "screens/arena/ArenaSetupModel.h"
#include "support/SettingsProviderTestPeer.h"
#include "support/TestUtil.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

namespace
{

// A model as a server lists it. The type matters: the picker offers "llm" entries and leaves out
// "embeddings".
LMStudioModel serverModel(const QString &id, const QString &type = QStringLiteral("llm"))
{
    LMStudioModel m;
    m.id = id;
    m.type = type;
    m.arch = QStringLiteral("qwen3");
    m.quantization = QStringLiteral("Q4_K_M");
    return m;
}

// A finished download. The "Local " prefix keeps the display name different from the id, so a test
// can tell which of the two a row shows.
LocalModelEntry readyModel(const QString &id)
{
    LocalModelEntry e;
    e.info.id = id;
    e.info.displayName = QStringLiteral("Local ") + id;
    e.info.paramsB = 1.5;
    e.info.quantization = QStringLiteral("Q4_K_M");
    e.info.sizeMb = 900;
    e.status = LocalModelStatus::ready;
    return e;
}

// Leaving out the last argument means that the user has chosen no model for this provider, which
// is not the same as an empty name.
CloudApiProvider provider(const QString &id, CloudApiType type, const QString &name,
                          std::optional<QString> selected = std::nullopt)
{
    CloudApiProvider p;
    p.id = id;
    p.type = type;
    p.name = name;
    p.selectedModel = selected;
    return p;
}

// Flattens each row to "place|label|subtitle|count", so one comparison covers the order and the
// whole content, and a mismatch prints readable text.
QStringList rowTexts(const QList<ArenaModelPicker::Option> &options)
{
    QStringList out;
    for (const auto &o : options)
        out << ArenaModelPicker::placeName(o.id) + u'|' + o.label + u'|' + o.subtitle + u'|' + QString::number(o.count);
    return out;
}

TEST(ArenaModelPicker, PlacesOfAMachineWithoutRemoteAccess)
{
    ArenaModelPicker::Sources s;
    s.ready = {readyModel(QStringLiteral("qwen-1.5b"))};
    s.availableModels = {serverModel(QStringLiteral("org/qwen3-8b")),
                         serverModel(QStringLiteral("nomic-embed"), QStringLiteral("embeddings"))};
    s.providers = {provider(QStringLiteral("o1"), CloudApiType::ollama, QString()),
                   provider(QStringLiteral("c1"), CloudApiType::openaiCompatible, QStringLiteral("My gateway")),
                   provider(QStringLiteral("c2"), CloudApiType::deepSeek, QStringLiteral("DeepSeek"),
                            QStringLiteral("deepseek-chat"))};
    // The embedding model isn't counted, which leaves one for LM Studio. The unnamed Ollama
    // provider takes its type's name and six suggestions. The gateway has neither a chosen model
    // nor suggestions, so it shows 0. DeepSeek's chosen model is itself one of its two
    // suggestions, so the count is 2 and not 3.
    EXPECT_EQ(
        rowTexts(ArenaModelPicker::providersFor(s)),
        QStringList({QStringLiteral("onDevice|This computer|1 model ready|1"),
                     QStringLiteral("lmStudio|LM Studio|1 model|1"), QStringLiteral("ollama|Ollama|6 models|6"),
                     QStringLiteral("cloud|My gateway|No models|0"), QStringLiteral("cloud|DeepSeek|2 models|2")}));
    s.ready.clear();
    s.availableModels.clear();
    // The first two rows stay in place with nothing to offer, and their subtitles tell the user
    // what to do. Row numbers used to open a place don't shift.
    const auto empty = ArenaModelPicker::providersFor(s);
    EXPECT_EQ(empty.at(0).subtitle, QStringLiteral("No downloads yet"));
    EXPECT_EQ(empty.at(1).subtitle, QStringLiteral("Connect in Settings"));
    // The chosen model leads and is not repeated among the suggestions.
    EXPECT_EQ(ArenaModelPicker::cloudModelIds(provider(QStringLiteral("x"), CloudApiType::deepSeek, QString(),
                                                       QStringLiteral("deepseek-reasoner"))),
              QStringList({QStringLiteral("deepseek-reasoner"), QStringLiteral("deepseek-chat")}));
}

TEST(ArenaModelPicker, RemoteAccessListsTheHostsBackendsInsteadOfLocalServers)
{
    ArenaModelPicker::Sources s;
    s.settings.isRemoteActive = true;
    s.visibleRemoteBackends = {QStringLiteral("parvelDesktop"), QStringLiteral("lmStudio"), QStringLiteral("ollama"),
                               QStringLiteral("jan")};
    s.availableModels = {serverModel(QStringLiteral("a")), serverModel(QStringLiteral("b"))};
    s.providers = {
        provider(QStringLiteral("o1"), CloudApiType::ollama, QStringLiteral("Home Ollama"), QStringLiteral("llama3.2")),
        provider(QStringLiteral("c1"), CloudApiType::deepSeek, QStringLiteral("DeepSeek"))};
    const auto options = ArenaModelPicker::providersFor(s);
    // The on-device row, the four backends of the host in the order given, and one cloud provider.
    ASSERT_EQ(options.size(), 6);
    EXPECT_EQ(options.at(1).id, ArenaModelPicker::Place::parvelHome);
    EXPECT_EQ(options.at(1).subtitle, QStringLiteral("Models on this computer"));
    // Both listed models belong to the host's own backend here, so this row counts them.
    EXPECT_EQ(options.at(1).count, 2);
    EXPECT_EQ(options.at(2).id, ArenaModelPicker::Place::lmStudio);
    EXPECT_TRUE(options.at(2).label.startsWith(QStringLiteral("LM Studio via "))) << options.at(2).label.toStdString();
    EXPECT_EQ(options.at(3).id, ArenaModelPicker::Place::ollama);
    // Stops the test before the optional is read. The row carries the configured provider, since
    // the host's backend name alone doesn't say which one to use.
    ASSERT_TRUE(options.at(3).provider.has_value());
    EXPECT_EQ(options.at(3).provider->id, QStringLiteral("o1"));
    // No JAN provider configured: the row is there but cannot be opened.
    EXPECT_EQ(options.at(4).id, ArenaModelPicker::Place::jan);
    EXPECT_EQ(options.at(4).subtitle, QStringLiteral("No models listed"));
    EXPECT_EQ(options.at(4).count, 0);
    // The Ollama provider is not listed a second time; the cloud one is.
    EXPECT_EQ(options.at(5).id, ArenaModelPicker::Place::cloud);
}

TEST(ArenaModelPicker, ModelsOfAPlaceBecomeContestantsWithThePickColour)
{
    ArenaModelPicker::Sources s;
    s.ready = {readyModel(QStringLiteral("m1")), readyModel(QStringLiteral("m2"))};
    s.availableModels = {serverModel(QStringLiteral("org/qwen3-8b"))};
    s.providers = {provider(QStringLiteral("o1"), CloudApiType::ollama, QStringLiteral("Ollama box"),
                            QStringLiteral("library/llama3.2"))};
    // The colour becomes part of the contestant's id as a decimal number: 0xFF00B894 gives
    // "pick_onDevice_1_4278237332" for the second local model.
    const quint32 color = 0xFF00B894u;
    const auto options = ArenaModelPicker::providersFor(s);
    const auto local = ArenaModelPicker::modelsFor(options.at(0), s, color);
    ASSERT_EQ(local.size(), 2);
    EXPECT_EQ(local.at(1).contestant.id, QStringLiteral("pick_onDevice_1_") + QString::number(color));
    EXPECT_EQ(local.at(1).contestant.color, color);
    EXPECT_EQ(local.at(1).title, QStringLiteral("Local m2"));
    const auto ollama = ArenaModelPicker::modelsFor(options.at(2), s, color);
    // "library/llama3.2" and the suggestion "llama3.2" are different ids, so the chosen model
    // isn't merged with it: 1 + 6 = 7.
    ASSERT_EQ(ollama.size(), 7); // the chosen model, then the six suggestions
    EXPECT_EQ(ollama.at(0).contestant.providerKind, QStringLiteral("ollama"));
    EXPECT_EQ(ollama.at(0).contestant.cloudProviderId, QStringLiteral("o1"));
    EXPECT_EQ(ollama.at(0).contestant.modelId, QStringLiteral("library/llama3.2"));
    // Only the title drops the part before the slash. The model id above keeps it, as that is the
    // name the server knows.
    EXPECT_EQ(ollama.at(0).title, QStringLiteral("llama3.2"));
    const auto live = ArenaModelPicker::liveModels(
        {serverModel(QStringLiteral("x/y")), serverModel(QStringLiteral("e"), QStringLiteral("embeddings"))},
        QStringLiteral("parvelDesktop"), color);
    // The embedding model is filtered out of a live list too.
    ASSERT_EQ(live.size(), 1);
    EXPECT_EQ(live.at(0).contestant.id, QStringLiteral("pick_lm_0_") + QString::number(color));
    // The provider kind is the one the caller passed in, although the id still starts with
    // "pick_lm". Code that needs the backend must read the kind, not the id.
    EXPECT_EQ(live.at(0).contestant.providerKind, QStringLiteral("parvelDesktop"));
    EXPECT_TRUE(live.at(0).subtitle.endsWith(QStringLiteral(" · x/y"))) << live.at(0).subtitle.toStdString();
}

TEST(ArenaModelPicker, SuggestedMixPrefersALocalModelThenADesktopOne)
{
    ArenaModelPicker::Sources s;
    s.ready = {readyModel(QStringLiteral("m1")), readyModel(QStringLiteral("m2"))};
    s.availableModels = {serverModel(QStringLiteral("embed"), QStringLiteral("embeddings")),
                         serverModel(QStringLiteral("org/qwen3-8b"))};
    auto mix = ArenaModelPicker::suggestedContestants(s);
    ASSERT_EQ(mix.size(), 2);
    // The number at the end is the slot in the race. Slot 0 goes to the first download, and slot 1
    // to the first server model that isn't for embeddings.
    EXPECT_EQ(mix.at(0).id, QStringLiteral("sug_m1_0"));
    EXPECT_EQ(mix.at(1).id, QStringLiteral("sug_lm_org/qwen3-8b_1"));
    // The slot also selects the colour from the palette, so two suggested contestants don't look
    // alike.
    EXPECT_EQ(mix.at(1).color, ArenaSetupModel::palette().at(1));

    // No server model: a local server's chosen model, else a second download.
    s.availableModels.clear();
    // The Jan provider comes first but has no chosen model, so it is passed over. Ollama has none
    // either, yet its type's first suggestion, "llama3.2", can fill the slot.
    s.providers = {provider(QStringLiteral("j"), CloudApiType::jan, QString()),
                   provider(QStringLiteral("o"), CloudApiType::ollama, QString())};
    mix = ArenaModelPicker::suggestedContestants(s);
    ASSERT_EQ(mix.size(), 2);
    EXPECT_EQ(mix.at(1).id, QStringLiteral("sug_ollama_llama3.2_1"));
    EXPECT_EQ(mix.at(1).providerKind, QStringLiteral("ollama"));
    s.providers.clear();
    mix = ArenaModelPicker::suggestedContestants(s);
    ASSERT_EQ(mix.size(), 2);
    // The last resort for the second slot is another download, recognisable by the "sug2" prefix.
    EXPECT_EQ(mix.at(1).id, QStringLiteral("sug2_m2_1"));
    s.ready.clear();
    EXPECT_TRUE(ArenaModelPicker::suggestedContestants(s).isEmpty());
}

TEST(ArenaModelPicker, StepsPickIntoTheRaceAndAFailedLiveListFallsBack)
{
    ArenaSetupModel setup;
    ArenaModelPicker picker;
    picker.setSetupModel(&setup);
    ArenaModelPicker::Sources s;
    s.availableModels = {serverModel(QStringLiteral("cached/one"))};
    // The lambda holds s by reference, so later changes to s reach the picker without setting the
    // sources again. The end of this test depends on that.
    picker.setSourcesForTesting([&] { return s; });
    bool fail = true;
    picker.setLiveFetchForTesting([&](QString) -> QCoro::Task<QList<LMStudioModel>> {
        // The lambda is a coroutine because of its co_return, so this exception comes out when the
        // picker awaits the list. Since fail is captured by reference, the second opening can
        // succeed.
        if (fail) throw std::runtime_error("offline");
        co_return QList<LMStudioModel>{serverModel(QStringLiteral("live/one")),
                                       serverModel(QStringLiteral("live/two"))};
    });
    picker.start();
    EXPECT_EQ(picker.step(), 1);
    // The on-device row has nothing and cannot be opened.
    TestUtil::await(picker.chooseOptionAwaited(0));
    EXPECT_EQ(picker.step(), 1);
    TestUtil::await(picker.chooseOptionAwaited(1));
    EXPECT_EQ(picker.step(), 2);
    EXPECT_EQ(picker.chosenLabel(), QStringLiteral("LM Studio"));
    ASSERT_EQ(picker.modelRows().size(), 1);
    // The live list failed, so the row shows the model that was already known from the sources.
    EXPECT_EQ(picker.modelRows().at(0).toMap().value(QStringLiteral("title")).toString(), QStringLiteral("cached/one"));
    // Returning to the first step lets the same row be opened again, this time with a live list
    // that replaces the cached one.
    picker.back();
    fail = false;
    TestUtil::await(picker.chooseOptionAwaited(1));
    ASSERT_EQ(picker.modelRows().size(), 2);
    EXPECT_TRUE(picker.pick(1));
    ASSERT_EQ(setup.contestants().size(), 1);
    EXPECT_EQ(setup.contestants().at(0).modelId, QStringLiteral("live/two"));
    // The same model again is refused by the race.
    QSignalSpy said(&setup, &ArenaSetupModel::message);
    EXPECT_TRUE(picker.pick(1));
    EXPECT_EQ(setup.contestants().size(), 1);
    ASSERT_EQ(said.size(), 1);
    EXPECT_EQ(said.at(0).at(0).toString(), QStringLiteral("Already in this race."));

    // The suggestions replace the race; with none the user is told why.
    s.ready = {readyModel(QStringLiteral("m1"))};
    // Replaces "live/two" with the download and the cached server model, hence two contestants
    // again.
    picker.suggestMix();
    ASSERT_EQ(setup.contestants().size(), 2);
    EXPECT_EQ(setup.contestants().at(0).id, QStringLiteral("sug_m1_0"));
    // With every source empty there is nothing to suggest. The picker reports it through its own
    // signal and leaves the existing two contestants alone.
    s = {};
    QSignalSpy told(&picker, &ArenaModelPicker::message);
    picker.suggestMix();
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(setup.contestants().size(), 2);
}

// The settings holder lists the active server's models. With another server
// active they are not LM Studio's: no LM Studio row to open, no LM Studio
// contestant suggested (its requests would go to LM Studio's port).
TEST(ArenaModelPicker, AnotherActiveServersModelsAreNotOfferedAsLmStudios)
{
    // Each kind gets the same single model, so the only difference between the rounds is which
    // server is active.
    for (const char *kind : {"jan", "ollama", "cloud", "lmStudio"}) {
        SCOPED_TRACE(kind);
        SettingsProvider settings;
        // The test peer writes the provider's state directly, so no server has to answer. It is
        // done before the picker is connected to the settings.
        SettingsProviderTestPeer::record(settings).activeProviderKind = QString::fromLatin1(kind);
        SettingsProviderTestPeer::availableModels(settings) = {serverModel(QStringLiteral("test-model"))};
        ArenaSetupModel setup;
        ArenaModelPicker picker;
        picker.setSettingsProvider(&settings);
        picker.setSetupModel(&setup);
        picker.start();
        const bool lmStudio = QLatin1String(kind) == QLatin1String("lmStudio");
        // Starts at -1 so that a missing row can be told from a row with count 0. For the other
        // servers the row must be there and show 0.
        int lmStudioCount = -1;
        for (const QVariant &row : picker.providerRows())
            if (row.toMap().value(QStringLiteral("label")).toString() == QLatin1String("LM Studio"))
                lmStudioCount = row.toMap().value(QStringLiteral("count")).toInt();
        EXPECT_EQ(lmStudioCount, lmStudio ? 1 : 0);
        // The race is new and empty, so the suggestions go straight into it. The loop below then
        // looks for a contestant that would send its requests to LM Studio.
        picker.prefillEmptyRace();
        bool suggestedLmStudio = false;
        for (const ArenaContestant &c : setup.contestants())
            suggestedLmStudio = suggestedLmStudio || c.providerKind == QLatin1String("lmStudio");
        EXPECT_EQ(suggestedLmStudio, lmStudio);
    }
}

} // namespace

namespace
{
// The list is taken by value, so the coroutine keeps its own copy until it is awaited. Being a
// free function, it also doesn't depend on the lifetime of a lambda's captures.
QCoro::Task<QStringList> listingOf(QStringList ids, bool fails)
{
    if (fails) throw std::runtime_error("Connection refused");
    co_return ids;
}
} // namespace

// A local server that says what it has is raced with those models only; one
// that cannot say keeps the chosen model and its type's suggestions.
TEST(ArenaModelPicker, ALocalServerOffersWhatItListsWithItsSuggestionsMarked)
{
    ArenaModelPicker::Sources s;
    s.providers = {provider(QStringLiteral("o1"), CloudApiType::ollama, QStringLiteral("Home Ollama"),
                            QStringLiteral("llama3.2"))};
    struct Case {
        const char *name;
        QStringList listed;
        bool fails;
        QStringList offered; // id, "*" after a suggestion
        // The expected first-step row as "Home Ollama|label|subtitle|count", in the form that the
        // wait below puts together.
        QString subtitle;
    };
    // In the first case the server lists four models and the embedding one is dropped, leaving 3.
    // "llama3.2" leads because it is the chosen model, and is marked because it is also a
    // suggestion; the others keep the server's order. An empty answer is treated like a failed
    // one: both fall back to the six suggestions.
    const QList<Case> cases{
        {"listing",
         {"qwen2.5:7b", "llama3.2", "nomic-embed-text", "mine:latest"},
         false,
         {"llama3.2*", "qwen2.5:7b", "mine:latest"},
         QStringLiteral("Home Ollama|Home Ollama|3 models|3")},
        {"server down",
         {},
         true,
         {"llama3.2*", "qwen2.5*", "gemma3*", "deepseek-r1*", "mistral*", "llava*"},
         QStringLiteral("Home Ollama|Home Ollama|6 models|6")},
        {"empty answer",
         {},
         false,
         {"llama3.2*", "qwen2.5*", "gemma3*", "deepseek-r1*", "mistral*", "llava*"},
         QStringLiteral("Home Ollama|Home Ollama|6 models|6")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ArenaSetupModel setup;
        ArenaModelPicker picker;
        picker.setSetupModel(&setup);
        picker.setSourcesForTesting([&] { return s; });
        // Counts the requests, so the test can wait until the picker has really asked the server.
        int asked = 0;
        picker.setProviderListingForTesting([&](CloudApiProvider p) {
            ++asked;
            EXPECT_EQ(p.id, QStringLiteral("o1"));
            return listingOf(c.listed, c.fails);
        });
        picker.start();
        // Waiting this way runs the event loop, which lets the picker's background work go on, and
        // gives up after 2 seconds.
        ASSERT_TRUE(QTest::qWaitFor([&] { return asked == 1; }, 2000));
        // Step 1's count follows the answer.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                // Row 2 is the Ollama provider, after the on-device and LM Studio rows. value()
                // gives an empty entry if the row doesn't exist yet, so the comparison fails and
                // the wait goes on instead of crashing.
                const QVariantMap row = picker.providerRows().value(2).toMap();
                return QStringLiteral("Home Ollama|") + row.value(QStringLiteral("label")).toString() + u'|' +
                           row.value(QStringLiteral("subtitle")).toString() + u'|' +
                           row.value(QStringLiteral("count")).toString() ==
                       c.subtitle;
            },
            2000))
            << picker.providerRows().value(2).toMap().value(QStringLiteral("subtitle")).toString().toStdString();
        TestUtil::await(picker.chooseOptionAwaited(2));
        QStringList offered;
        for (const QVariant &row : picker.modelRows()) {
            const QVariantMap m = row.toMap();
            // The suggestion mark is visible only at the end of the subtitle, so it is turned into
            // the "*" that the expected lists use.
            offered << m.value(QStringLiteral("title")).toString() +
                           (m.value(QStringLiteral("subtitle")).toString().endsWith(QStringLiteral(" · Suggested"))
                                ? QStringLiteral("*")
                                : QString());
        }
        EXPECT_EQ(offered, c.offered);
        // The pick races the model the server has.
        ASSERT_TRUE(picker.pick(1));
        ASSERT_EQ(setup.contestants().size(), 1);
        // The "*" belongs to the test's notation and not to the model id, so it is removed from a
        // copy before comparing.
        EXPECT_EQ(setup.contestants().front().modelId, QString(c.offered.value(1)).remove(u'*'));
        EXPECT_EQ(setup.contestants().front().providerKind, QStringLiteral("ollama"));
    }
}
