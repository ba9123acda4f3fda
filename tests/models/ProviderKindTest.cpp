/*
 * Ties the wire names of provider kinds to the enum, its predicates, the cloud API types and the
 * stored settings. One table drives the first test, which also proves that the table covers the
 * whole enum. The second test walks the API types and checks the mapping in both directions. The
 * last one shows that settings hold the raw text and derive the kind from it on demand, so a name
 * this build does not know survives a save.
 */
#include "models/ProviderKind.h"
#include "models/AppSettings.h"
#include "models/CloudApiType.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <set>

namespace
{

using namespace Qt::StringLiterals;
using K = ProviderKind;

// One row per wire text: the kind it reads as and every predicate's answer.
struct KindRow {
    QString text;
    // Empty when the text is not a known kind; the predicates are then called with an empty
    // optional and must still answer.
    std::optional<ProviderKind> kind;
    bool onDevice;
    // Wider than onDevice: appleIntelligence needs no server yet does not count as on-device.
    bool noServer;
    bool localOpenAi;
    // Covers cloud as well as the local OpenAI-style servers, so it is not the opposite of
    // localOpenAi.
    bool cloudProvider;
    bool lmStudioHttp;
    bool remoteChat;
    std::optional<CloudApiType> localType;
};

TEST(ProviderKind, WireNamesAndPredicates)
{
    const QList<KindRow> rows = {
        {u"lmStudio"_s, K::lmStudio, false, false, false, false, true, true, std::nullopt},
        {u"parvelDesktop"_s, K::parvelDesktop, false, false, false, false, true, true, std::nullopt},
        {u"cloud"_s, K::cloud, false, false, false, true, false, false, std::nullopt},
        {u"ollama"_s, K::ollama, false, false, true, true, false, true, CloudApiType::ollama},
        {u"omlx"_s, K::omlx, false, false, true, true, false, true, CloudApiType::omlx},
        {u"jan"_s, K::jan, false, false, true, true, false, true, CloudApiType::jan},
        {u"unsloth"_s, K::unsloth, false, false, true, true, false, true, CloudApiType::unsloth},
        {u"onDeviceGguf"_s, K::onDeviceGguf, true, true, false, false, false, false, std::nullopt},
        {u"onDeviceMlx"_s, K::onDeviceMlx, true, true, false, false, false, false, std::nullopt},
        {u"appleIntelligence"_s, K::appleIntelligence, false, true, false, false, false, false, std::nullopt},
        // Texts that are not kinds: exact, case-sensitive names only.
        {QString(), std::nullopt, false, false, false, false, false, false, std::nullopt},
        {u"LMStudio"_s, std::nullopt, false, false, false, false, false, false, std::nullopt},
        {u" ollama"_s, std::nullopt, false, false, false, false, false, false, std::nullopt},
        {u"a1111"_s, std::nullopt, false, false, false, false, false, false, std::nullopt},
        {u"openai"_s, std::nullopt, false, false, false, false, false, false, std::nullopt},
    };
    // Collects the kinds reached through the table, so that a kind added to the enum without a row
    // makes the count below fail.
    std::set<ProviderKind> seen;
    for (const KindRow &r : rows) {
        SCOPED_TRACE(r.text.toStdString());
        const std::optional<ProviderKind> kind = ProviderKinds::fromName(r.text);
        // A fatal check, because the remaining answers in the row mean nothing once the kind is
        // wrong.
        ASSERT_EQ(kind, r.kind);
        if (kind) {
            EXPECT_EQ(ProviderKinds::name(*kind), r.text);
            seen.insert(*kind);
        }
        EXPECT_EQ(ProviderKinds::isOnDevice(kind), r.onDevice);
        EXPECT_EQ(ProviderKinds::needsNoServer(kind), r.noServer);
        // Network is the plain negation of needing no server, so an unknown name counts as
        // network: its noServer is false.
        EXPECT_EQ(ProviderKinds::isNetwork(kind), !r.noServer);
        EXPECT_EQ(ProviderKinds::isLocalOpenAiServer(kind), r.localOpenAi);
        EXPECT_EQ(ProviderKinds::isCloudProviderKind(kind), r.cloudProvider);
        EXPECT_EQ(ProviderKinds::usesLmStudioHttp(kind), r.lmStudioHttp);
        EXPECT_EQ(ProviderKinds::isRemoteChatBackend(kind), r.remoteChat);
        EXPECT_EQ(ProviderKinds::localServerType(kind), r.localType);
        // The text forms kept for callers that hold a wire name agree with the enum.
        EXPECT_EQ(CloudApiTypes::isFreeLocalKind(r.text), r.localOpenAi);
        EXPECT_EQ(CloudApiTypes::forProviderKind(r.text), r.localType);
    }
    EXPECT_EQ(qsizetype(seen.size()), ProviderKinds::all().size()) << "every kind has a row";

    QStringList order;
    for (ProviderKind k : ProviderKinds::remoteChatBackends())
        order.append(ProviderKinds::name(k));
    // The order matters here, not just the membership: parvelDesktop comes before lmStudio,
    // although the table above lists them the other way round. Cloud is left out.
    EXPECT_EQ(order, (QStringList{u"parvelDesktop"_s, u"lmStudio"_s, u"ollama"_s, u"omlx"_s, u"jan"_s, u"unsloth"_s}));
}

TEST(ProviderKind, CloudTypesMapToTheKindTheyServe)
{
    for (CloudApiType type : CloudApiTypes::all()) {
        SCOPED_TRACE(CloudApiTypes::name(type).toStdString());
        const ProviderKind kind = ProviderKinds::forCloudType(type);
        const bool local = CloudApiTypes::isFreeLocalServer(type);
        // The dereference relies on each free local server type sharing its wire name with a
        // provider kind. Hosted types have no kind of their own and fall back to cloud.
        EXPECT_EQ(kind, local ? *ProviderKinds::fromName(CloudApiTypes::name(type)) : K::cloud);
        if (local) {
            // For local servers the mapping runs both ways: type to kind and back gives the same
            // type.
            EXPECT_EQ(ProviderKinds::localServerType(kind), type);
        }
        // A hosted type serves "cloud" only; a local server type its own kind only.
        for (ProviderKind other : ProviderKinds::all())
            EXPECT_EQ(ProviderKinds::isServedByType(other, type), other == kind)
                << ProviderKinds::name(other).toStdString();
        EXPECT_FALSE(ProviderKinds::isServedByType(std::nullopt, type));
    }
}

TEST(ProviderKind, SettingsKeepTheStoredTextOfAnyKind)
{
    // One known name, one unknown name and one empty text; the unknown one shows that reading must
    // not replace what it cannot interpret.
    for (const QString &stored : {u"ollama"_s, u"futureBackend"_s, u""_s}) {
        SCOPED_TRACE(stored.toStdString());
        nlohmann::ordered_json doc = AppSettings{}.toJson();
        doc["activeProviderKind"] = stored.toStdString();
        const AppSettings read = AppSettings::fromJson(doc);
        EXPECT_EQ(read.activeProviderKind, stored);
        // The kind is worked out from the stored text, so futureBackend gives no kind while its
        // text is still written back unchanged.
        EXPECT_EQ(read.providerKind(), ProviderKinds::fromName(stored));
        EXPECT_EQ(read.toJson()["activeProviderKind"], stored.toStdString());
    }
    EXPECT_EQ(AppSettings{}.providerKind(), K::lmStudio);
}

} // namespace
