/*
 * Checks how a reasoning setting is fitted to what a model accepts, and how models that refuse it
 * are remembered. The first test feeds plain values and server error texts to static functions.
 * The second drives the one shared service instance through a store, a model catalogue, marks and
 * a simulated restart, so its steps depend on their order. The instance outlives the test, which
 * is why the store is swapped at the end.
 */
#include "services/lmstudio/ReasoningSupportService.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QHash>

#include <nlohmann/json.hpp>

using json = nlohmann::ordered_json;
using namespace Qt::StringLiterals;
using R = ReasoningSupportService;

namespace
{

// A preferences stand-in that survives "restarts" of the service.
struct FakePrefs {
    QHash<QString, QStringList> data;
    // The callbacks hold a pointer to this object, so it must outlive their use by the service. A
    // key never written gives nullopt, which differs from a stored empty list.
    R::Store store()
    {
        return {[this](const QString &k) -> std::optional<QStringList> {
                    if (!data.contains(k)) return std::nullopt;
                    return data.value(k);
                },
                [this](const QString &k, const QStringList &v) { data.insert(k, v); }};
    }
};

LMStudioModel modelWith(const QString &id, std::optional<QStringList> options)
{
    LMStudioModel m;
    m.id = id;
    m.reasoningOptions = std::move(options);
    return m;
}

TEST(ReasoningSupport, CoercionTables)
{
    const QStringList offOn{u"off"_s, u"on"_s};
    EXPECT_EQ(R::coerceApiValue(u"medium"_s, offOn), u"on"_s);
    EXPECT_EQ(R::coerceApiValue(u"high"_s, QStringList{u"off"_s, u"low"_s}), u"low"_s);
    // "off" is not bent to the nearest level: where it isn't allowed no value results, since "low"
    // would turn reasoning on.
    EXPECT_EQ(R::coerceApiValue(u"off"_s, QStringList{u"low"_s, u"high"_s}), std::nullopt);
    // No list means the options are unknown, so a value still comes out; an empty list means none
    // are accepted.
    EXPECT_EQ(R::coerceApiValue(u"true"_s, std::nullopt), u"low"_s);
    EXPECT_EQ(R::coerceApiValue(u"high"_s, QStringList{}), std::nullopt);
    EXPECT_EQ(R::coerceApiValue(u"false"_s, offOn), u"off"_s);
    // Unlike the API value, the dropdown needs an entry to show, so it falls back to "low" or
    // "off".
    EXPECT_EQ(R::dropdownValue(u"off"_s, QStringList{u"low"_s, u"high"_s}), u"low"_s);
    EXPECT_EQ(R::dropdownValue(u"high"_s, QStringList{}), u"off"_s);

    // The rejected 'max' stands before the label and more text follows the line break; neither may
    // end up in the list.
    const json quoted("Invalid value 'max' for reasoning. Supported settings: 'off', 'on'\nmore");
    EXPECT_EQ(R::parseSupportedSettings(quoted), offOn);
    EXPECT_EQ(R::parseSupportedSettings(json("supported settings: Off, LOW or high.")),
              (QStringList{u"off"_s, u"low"_s, u"high"_s}));
    EXPECT_EQ(R::parseSupportedSettings(json("reasoning invalid")), QStringList{});
    EXPECT_EQ(R::retryApiValue(u"high"_s, quoted), u"on"_s);
    EXPECT_TRUE(R::isOnOffOnlyList(R::parseSupportedSettings(quoted)));
    EXPECT_FALSE(R::isOnOffOnlyList({}));

    EXPECT_TRUE(R::isReasoningConfigError(
        json::parse(R"({"error":{"message":"Model does not expose reasoning configuration."}})")));
    EXPECT_FALSE(R::isReasoningConfigError(json("invalid model")));
    EXPECT_TRUE(R::isReasoningConfigHttpBody(uR"({"message":"reasoning param invalid"})"_s));
    EXPECT_FALSE(R::isReasoningConfigHttpBody(u"reasoning param invalid"_s));
    EXPECT_EQ(R::extractMessage(json::parse(R"({"error":"plain"})")), u"plain"_s);
    EXPECT_EQ(R::extractMessage(json(nullptr)), std::nullopt);
}

TEST(ReasoningSupport, CatalogueLookupAndPersistentMarks)
{
    FakePrefs prefs;
    R &s = R::instance();
    s.setStore(prefs.store());
    s.ingestCatalog({modelWith(u"qwen/qwen3-8b"_s, QStringList{u"off"_s, u"on"_s}),
                     modelWith(u"gemma3"_s, std::nullopt), modelWith(u"qwen3-4b"_s, QStringList{u"low"_s})});
    EXPECT_EQ(s.allowedOptionsSync(u"qwen/qwen3-8b"_s), (QStringList{u"off"_s, u"on"_s}));
    EXPECT_EQ(s.allowedOptionsSync(u"qwen3-8b"_s), (QStringList{u"off"_s, u"on"_s}));
    EXPECT_EQ(s.allowedOptionsSync(u"community/qwen3-4b"_s), QStringList{u"low"_s});
    // A bare name matches an entry with a publisher and the reverse, but two different publishers
    // don't match.
    EXPECT_EQ(s.allowedOptionsSync(u"community/qwen3-8b"_s), std::nullopt);
    EXPECT_EQ(s.allowedOptionsSync(u"gemma3"_s), std::nullopt);
    EXPECT_EQ(s.dropdownOptionsSync(u"gemma3"_s).size(), 5);
    EXPECT_TRUE(TestUtil::await(s.isSupported(QString())));

    TestUtil::await(s.markUnsupported(u"qwen/qwen3-8b"_s));
    TestUtil::await(s.markOnOffOnly(u"llama"_s));
    EXPECT_EQ(prefs.data.value(u"models_without_reasoning"_s), QStringList{u"qwen/qwen3-8b"_s});
    // The new catalogue offers "high", yet the earlier mark wins and the list stays empty.
    s.ingestCatalog({modelWith(u"qwen/qwen3-8b"_s, QStringList{u"high"_s})});
    EXPECT_EQ(s.allowedOptionsSync(u"qwen/qwen3-8b"_s), QStringList{});
    EXPECT_FALSE(s.isSupportedSync(u"qwen/qwen3-8b"_s));
    EXPECT_FALSE(s.exposesReasoningApiSync(u"qwen/qwen3-8b"_s));

    // After a restart the marks come back once loaded; before that only the catalogue answers.
    s.setStore(prefs.store());
    EXPECT_EQ(s.allowedOptionsSync(u"qwen/qwen3-8b"_s), std::nullopt);
    // Awaiting this loads the stored marks, which the synchronous lookup of "llama" on the next
    // line needs.
    EXPECT_FALSE(TestUtil::await(s.isSupported(u"qwen/qwen3-8b"_s)));
    EXPECT_EQ(s.allowedOptionsSync(u"llama"_s), (QStringList{u"off"_s, u"on"_s}));
    TestUtil::await(s.markUnsupported(QString()));
    EXPECT_EQ(prefs.data.value(u"models_without_reasoning"_s).size(), 1);
    // Static because the service keeps these callbacks after the local prefs are destroyed.
    static FakePrefs empty;
    s.setStore(empty.store());
}

} // namespace
