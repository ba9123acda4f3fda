/*
 * Checks how BuiltinPersonaService puts its Default and assistant personas into the saved prompts,
 * through whole starts of SettingsProvider and through direct calls to ensureSeeded. Starts share
 * nothing but what is stored in the preferences and the documents folder, and the fixture resets
 * the test home before each test. The seeded flag decides about the assistant: while it is unset
 * the assistant is added, and once it is set a deleted one stays away. Default is put back whether
 * the flag is set or not.
 */
#include "PersonaTestHome.h"

#include "providers/settings/SettingsProvider.h"
#include "services/personas/BuiltinPersonaService.h"
#include "services/personas/PersonaPalette.h"
#include "support/TestUtil.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>

namespace
{

// Keeps the list's order, so the comparisons below check positions too. An absent list gives the
// same result as an empty one.
QStringList promptIds(const AppSettings &settings)
{
    QStringList ids;
    for (const SystemPrompt &p : settings.savedSystemPrompts.value_or(QList<SystemPrompt>()))
        ids.append(p.id);
    return ids;
}

struct BuiltinSeeding : ::testing::Test {
    void SetUp() override
    {
        resetPersonaTestHome();
        // The model list the start fetches goes to a local port where nothing listens.
        const nlohmann::ordered_json settings{
            {"serverUrl", QStringLiteral("http://127.0.0.1:%1").arg(TestUtil::closedPort()).toStdString()}};
        // Only the server address is stored, so the first load finds neither saved prompts nor a
        // selection.
        Preferences::instance().setString(QStringLiteral("app_settings"), QString::fromStdString(settings.dump()));
    }

    // A start of the app's settings owner on the test folder, as `parvel` makes it.
    AppSettings start()
    {
        auto provider = std::make_unique<SettingsProvider>(SettingsProvider::defaultServices());
        TestUtil::await(provider->loadSettings());
        // The provider is destroyed on return, so the pending save has to be written before that
        // for the next start to see it.
        TestUtil::await(provider->flushPendingSave());
        return provider->settings();
    }
};

TEST_F(BuiltinSeeding, TheFirstStartSeedsDefaultAndTheAssistantWithItsPicture)
{
    const AppSettings first = start();
    EXPECT_EQ(promptIds(first), (QStringList{BuiltinPersonaService::kDefaultId, BuiltinPersonaService::kParvelId}));
    EXPECT_EQ(first.selectedSystemPromptId, BuiltinPersonaService::kDefaultId);
    EXPECT_EQ(first.systemPrompt, QString());
    // getBool returns an optional, so this fails on an unset flag as well as on false.
    EXPECT_EQ(Preferences::instance().getBool(BuiltinPersonaService::kSeededFlag), true);

    const SystemPrompt assistant = first.savedSystemPrompts->at(1);
    EXPECT_EQ(assistant.name, QStringLiteral("Parvel"));
    EXPECT_EQ(assistant.avatarPath, BuiltinPersonaService::kAvatarStoredPath);
    EXPECT_EQ(assistant.color, qint64(0xFF4A9BB5));
    EXPECT_EQ(assistant.kokoroSpeakerId, 5);
    const QString picture = AppPaths::documentsDir() + QStringLiteral("/images/builtin_parvel_persona.png");
    // Loading the file shows that it is a readable picture and not merely present.
    EXPECT_FALSE(QImage(picture).isNull());
    // The palette comes from the drawn picture, not the accent's fallback pair.
    ASSERT_TRUE(PersonaPalette::cachedOf(assistant));
    EXPECT_NE(PersonaPalette::cachedOf(assistant)->primary.toArgb(), quint32(0xFF4A9BB5));

    // The second start changes nothing.
    const AppSettings second = start();
    // Whole prompts are compared, not just ids, so a second start that rebuilt one with other
    // values would show.
    EXPECT_EQ(second.savedSystemPrompts, first.savedSystemPrompts);
    EXPECT_EQ(second.selectedSystemPromptId, first.selectedSystemPromptId);
}

TEST_F(BuiltinSeeding, ADeletedAssistantStaysDeletedAndAMissingDefaultComesBack)
{
    // Seeds both personas and sets the flag, which the rest of this test builds on.
    start();
    {
        // The block ends this provider before start() makes the next one, so only the saved
        // deletion carries over.
        SettingsProvider provider(SettingsProvider::defaultServices());
        TestUtil::await(provider.loadSettings());
        provider.deleteSystemPrompt(BuiltinPersonaService::kParvelId);
        TestUtil::await(provider.flushPendingSave());
    }
    EXPECT_EQ(promptIds(start()), QStringList{BuiltinPersonaService::kDefaultId});

    // A list without "Default" gets it back at the front; the selection stays.
    SystemPrompt mine{.id = QStringLiteral("sp_1"), .name = QStringLiteral("Mine"), .content = QStringLiteral("x")};
    AppSettings settings;
    settings.savedSystemPrompts = QList<SystemPrompt>{mine};
    settings.selectedSystemPromptId = QStringLiteral("sp_1");
    // The flag is still set from the first start, so Default is added here but the assistant is
    // not.
    const AppSettings mended = TestUtil::await(BuiltinPersonaService::ensureSeeded(settings));
    EXPECT_EQ(promptIds(mended), (QStringList{BuiltinPersonaService::kDefaultId, QStringLiteral("sp_1")}));
    EXPECT_EQ(mended.selectedSystemPromptId, QStringLiteral("sp_1"));
}

TEST_F(BuiltinSeeding, APictureThatCannotBeCopiedLeavesTheAssistantForTheNextStart)
{
    // The picture's source does not exist, so copying it must fail while the preferences and
    // folder are the real test ones.
    BuiltinPersonaService::Environment env{.preferences = &Preferences::instance(),
                                           .documentsDir = AppPaths::documentsDir(),
                                           .avatarAsset = QStringLiteral(":/no/such/picture.png")};
    const AppSettings seeded = TestUtil::await(BuiltinPersonaService::ensureSeeded(AppSettings(), env));
    EXPECT_EQ(promptIds(seeded), QStringList{BuiltinPersonaService::kDefaultId});
    // The flag must not be written at all, not even as false; a set flag would keep the assistant
    // from being added later.
    EXPECT_FALSE(Preferences::instance().getBool(BuiltinPersonaService::kSeededFlag).has_value());

    // The first result goes back in with the usual environment: the assistant is added, and
    // Default, already there, is not doubled.
    const AppSettings retried = TestUtil::await(BuiltinPersonaService::ensureSeeded(seeded));
    EXPECT_EQ(promptIds(retried), (QStringList{BuiltinPersonaService::kDefaultId, BuiltinPersonaService::kParvelId}));
    EXPECT_EQ(Preferences::instance().getBool(BuiltinPersonaService::kSeededFlag), true);
}

TEST_F(BuiltinSeeding, AListThatAlreadyHoldsTheAssistantOnlySetsTheFlag)
{
    AppSettings settings;
    // The flag is unset here, the state in which the assistant would normally be added. Finding
    // its id in the list has to prevent a second copy.
    settings.savedSystemPrompts = QList<SystemPrompt>{BuiltinPersonaService::buildDefault(Timestamp::now()),
                                                      BuiltinPersonaService::buildAssistant(Timestamp::now())};
    settings.selectedSystemPromptId = BuiltinPersonaService::kParvelId;
    const AppSettings same = TestUtil::await(BuiltinPersonaService::ensureSeeded(settings));
    EXPECT_EQ(same.savedSystemPrompts, settings.savedSystemPrompts);
    EXPECT_EQ(Preferences::instance().getBool(BuiltinPersonaService::kSeededFlag), true);
    // Having no id at all counts as Default.
    EXPECT_TRUE(BuiltinPersonaService::isDefaultId(std::nullopt));
    EXPECT_TRUE(BuiltinPersonaService::isDefaultId(BuiltinPersonaService::kDefaultId));
    EXPECT_FALSE(BuiltinPersonaService::isDefaultId(QString()));
}

} // namespace
