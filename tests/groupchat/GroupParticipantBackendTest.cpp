// Which back-end a participant uses, the repair of stored kinds, the cloud
// provider lookup and the set-up messages.
#include "providers/chat/group/GroupParticipantBackend.h"
#include "models/CloudApiType.h"
#include "services/ondevice/models/LocalModelCatalog.h"

#include <gtest/gtest.h>

namespace
{

// Table-driven checks of the pure functions in GroupParticipantBackend, with lookups passed in as
// lambdas in place of a live service. resolve() picks a back-end kind from several hints,
// healKinds() applies such a resolver to stored participants without a usable kind, and
// configError() turns a kind and model into a set-up message or nothing. The helper here turns a
// table's nullptr into an absent value and keeps "" as a present but empty one, a difference the
// tables rely on.
std::optional<QString> opt(const char *text)
{
    return text ? std::optional<QString>(QString::fromUtf8(text)) : std::nullopt;
}

// Stands in for the model catalogue with one id per engine. Other ids give nullopt, meaning the
// model is not an on-device one.
std::optional<LocalModelSpec> fakeSpec(const QString &id)
{
    if (id == QLatin1String("gguf-1")) return LocalModelSpec{.id = id, .engine = LocalEngine::fllama};
    if (id == QLatin1String("mlx-1")) return LocalModelSpec{.id = id, .engine = LocalEngine::mlx};
    if (id == QLatin1String("moe-1")) return LocalModelSpec{.id = id, .engine = LocalEngine::moeStream};
    return std::nullopt;
}

TEST(GroupParticipantBackend, ResolvePrecedence)
{
    // LM Studio is said to have "qwen" without spaces, so the row with " qwen " finds it only if
    // resolve() trims the id first.
    const auto lmHas = [](const QString &id) { return id == QLatin1String("qwen"); };
    // The rows show which hint wins. A cloud kind beats an on-device model: "ollama" with "gguf-1"
    // stays "ollama". An on-device model or one LM Studio has beats the active back-end. A stored
    // kind beats the persona's, but an empty or unknown one such as "oldKind" gives way to it. An
    // unknown active back-end ends at "lmStudio", as does having no hint. The "moe-1" row falls
    // through to the active "ollama", because that engine has no on-device kind here.
    const struct {
        const char *cloud, *active, *model, *persona, *stored, *expected;
    } rows[] = {
        {nullptr, "ollama", "mlx-1", nullptr, nullptr, "onDeviceMlx"},
        {nullptr, "ollama", "gguf-1", nullptr, nullptr, "onDeviceGguf"},
        {nullptr, "ollama", "moe-1", nullptr, nullptr, "ollama"},
        {nullptr, "jan", "unknown", nullptr, nullptr, "jan"},
        {nullptr, "bogus", "unknown", nullptr, nullptr, "lmStudio"},
        {nullptr, "ollama", " qwen ", nullptr, nullptr, "lmStudio"},
        {nullptr, nullptr, "", nullptr, "", "lmStudio"},
        {nullptr, nullptr, "x", "ollama", "cloud", "cloud"},
        {nullptr, nullptr, "x", "ollama", "", "ollama"},
        {nullptr, nullptr, "x", "ollama", "oldKind", "ollama"},
        {"ollama", "lmStudio", "gguf-1", nullptr, nullptr, "ollama"},
        {"cloud", "lmStudio", "x", "nope", nullptr, "cloud"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(GroupParticipantBackend::resolve(opt(row.cloud), opt(row.active), lmHas, QString::fromUtf8(row.model),
                                                   opt(row.persona), opt(row.stored), fakeSpec),
                  QString::fromUtf8(row.expected))
            << row.model;
}

TEST(GroupParticipantBackend, CatalogueModelsResolveOnDevice)
{
    const QList<LocalModelSpec> &models = LocalModelCatalog::models();
    ASSERT_FALSE(models.isEmpty());
    const LocalModelSpec &first = models.first();
    // The expected kind is worked out from the first model's engine, so reordering the catalogue
    // does not break the test. An engine with no on-device kind falls to "lmStudio", as no other
    // hint is given.
    const QString expected = first.engine == LocalEngine::mlx      ? QStringLiteral("onDeviceMlx")
                             : first.engine == LocalEngine::fllama ? QStringLiteral("onDeviceGguf")
                                                                   : QStringLiteral("lmStudio");
    // The empty function means there is no LM Studio list to ask. Leaving out the last argument
    // makes resolve() use its default lookup instead of fakeSpec.
    EXPECT_EQ(GroupParticipantBackend::resolve(std::nullopt, std::nullopt, {}, first.id, std::nullopt, std::nullopt),
              expected);
}

TEST(GroupParticipantBackend, CloudProvidersAndHealing)
{
    CloudApiProvider ollama{.id = QStringLiteral("p-ollama"), .type = CloudApiType::ollama};
    CloudApiProvider router{.id = QStringLiteral("p-router"), .type = CloudApiType::openRouter};
    EXPECT_EQ(GroupParticipantBackend::kindOfCloudType(ollama.type), QStringLiteral("ollama"));
    EXPECT_EQ(GroupParticipantBackend::kindOfCloudType(router.type), QStringLiteral("cloud"));

    GroupChatParticipant p{
        .id = QStringLiteral("a"), .modelId = QStringLiteral("m"), .displayName = QStringLiteral("A")};
    // A participant without a cloud provider id matches none, even though providers exist. An id
    // that is no longer in the list, as with "deleted" below, gives the same empty result.
    EXPECT_FALSE(GroupParticipantBackend::findCloudProvider(p, {ollama, router}));
    p.cloudProviderId = QStringLiteral("p-router");
    ASSERT_TRUE(GroupParticipantBackend::findCloudProvider(p, {ollama, router}));
    EXPECT_EQ(GroupParticipantBackend::findCloudProvider(p, {ollama, router})->id, QStringLiteral("p-router"));
    p.cloudProviderId = QStringLiteral("deleted");
    EXPECT_FALSE(GroupParticipantBackend::findCloudProvider(p, {ollama, router}));

    // Both copies carry the deleted provider's id, so the one difference that matters to healing
    // is that only one of them has a kind.
    GroupChatParticipant known = p;
    known.providerKind = QStringLiteral("cloud");
    GroupChatParticipant missing = p;
    missing.id = QStringLiteral("b");
    // Gives back a known kind unchanged and falls to "ollama" otherwise, so a healed participant
    // is easy to pick out.
    const auto resolver = [](const GroupChatParticipant &x) {
        return GroupParticipantBackend::isKnown(x.providerKind) ? *x.providerKind : QStringLiteral("ollama");
    };
    // Starts as true so that the first call has to write false itself. Starting from false would
    // hide a healKinds() that leaves the flag untouched when nothing needs repair.
    bool changed = true;
    EXPECT_EQ(GroupParticipantBackend::healKinds({known}, resolver, &changed), QList<GroupChatParticipant>{known});
    EXPECT_FALSE(changed);
    const QList<GroupChatParticipant> healed = GroupParticipantBackend::healKinds({known, missing}, resolver, &changed);
    EXPECT_TRUE(changed);
    // Healing keeps the list's length and order and fills in only the kind: the second entry is
    // still "b".
    ASSERT_EQ(healed.size(), 2);
    EXPECT_EQ(healed[1].providerKind, QStringLiteral("ollama"));
    EXPECT_EQ(healed[1].id, QStringLiteral("b"));
}

TEST(GroupParticipantBackend, ConfigErrors)
{
    const auto has = [](const QString &id) { return id == QLatin1String("there"); };
    // Only "g" and "x" count as downloaded. An id without an engine leads to the "not downloaded"
    // message, and one with the other engine to the mismatch message.
    const auto engineOf = [](const QString &id) -> std::optional<LocalEngine> {
        if (id == QLatin1String("g")) return LocalEngine::fllama;
        if (id == QLatin1String("x")) return LocalEngine::mlx;
        return std::nullopt;
    };
    // The apple column has three states: true, false and not yet known. Only a definite false
    // gives an error, so a set-up is not refused while the answer is still open.
    const struct {
        std::optional<bool> apple;
        bool withTests;
        const char *kind, *model;
        std::optional<QString> expected;
    } rows[] = {
        {std::nullopt, true, "onDeviceGguf", "", QStringLiteral("Ann: pick an on-device model.")},
        {std::nullopt, true, "onDeviceGguf", "missing", QStringLiteral("Ann: on-device model is not downloaded.")},
        {std::nullopt, true, "onDeviceGguf", "x", QStringLiteral("Ann: model engine does not match provider.")},
        {std::nullopt, true, "onDeviceMlx", "g", QStringLiteral("Ann: model engine does not match provider.")},
        {std::nullopt, true, "onDeviceGguf", "g", std::nullopt},
        {std::nullopt, false, "lmStudio", "", QStringLiteral("Ann: pick an LM Studio model.")},
        {std::nullopt, false, "lmStudio", "gone", std::nullopt},
        {std::nullopt, true, "lmStudio", "gone", QStringLiteral("Ann: model not available on LM Studio.")},
        {std::nullopt, true, "lmStudio", "there", std::nullopt},
        {std::nullopt, true, "parvelDesktop", "", QStringLiteral("Ann: pick a model on Zudu.")},
        {std::nullopt, true, "parvelDesktop", "gone", QStringLiteral("Ann: model not available on Zudu.")},
        {std::nullopt, true, "appleIntelligence", "", std::nullopt},
        {true, true, "appleIntelligence", "", std::nullopt},
        {false, true, "appleIntelligence", "",
         QStringLiteral("Ann: Apple Intelligence is not available on this device.")},
        {std::nullopt, true, "telepathy", "m", QStringLiteral("Ann: unknown provider. Pick provider & model again.")},
    };
    for (const auto &row : rows) {
        // An empty ModelTest means the server's list cannot be asked. An LM Studio model named
        // "gone" then passes, while with a test it is reported as not available; an empty model is
        // an error in both cases.
        const GroupParticipantBackend::ModelTest test =
            row.withTests ? GroupParticipantBackend::ModelTest(has) : GroupParticipantBackend::ModelTest();
        // The same test serves as both the LM Studio and the desktop lookup, so the messages
        // differ by kind alone.
        EXPECT_EQ(GroupParticipantBackend::configError(row.apple, QStringLiteral("Ann"), test,
                                                       QString::fromUtf8(row.kind), test, QString::fromUtf8(row.model),
                                                       engineOf),
                  row.expected)
            << row.kind << " " << row.model;
    }
}

} // namespace
