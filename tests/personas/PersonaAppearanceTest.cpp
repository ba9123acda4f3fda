/*
 * Covers how a persona is presented: which one a conversation shows, whether its avatar file may
 * be displayed, and which words name it and its back end. The lookup takes a chat's JSON map and
 * the settings; a missing map falls back to the selected persona, while a present map decides
 * alone. The view step then turns the result into values for the screen and drops avatar files
 * that lie outside the documents folder. The label tests switch a language held by a shared
 * instance, so they must put it back to English.
 */
#include "PersonaTestHome.h"

#include "l10n/AppLocalizations.h"
#include "models/AppSettings.h"
#include "models/PersonaAppearance.h"
#include "screens/personas/PersonaAppearanceView.h"
#include "services/personas/PersonaLabels.h"
#include "utils/JsonObject.h"

#include <QFile>
#include <QImage>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace
{

// The id doubles as the name, so a case can be told apart by its id alone.
SystemPrompt appearancePersona(const QString &id, std::optional<QString> avatar, std::optional<qint64> color)
{
    return SystemPrompt{.id = id, .name = id, .avatarPath = avatar, .color = color};
}

AppSettings appearanceSettings(std::optional<QString> selected)
{
    AppSettings s;
    // The built-in default has an avatar, so when it is not shown the reason is its id and not a
    // lack of looks. `plain` has neither avatar nor colour, and `7` is there to be matched by a
    // numeric id.
    s.savedSystemPrompts = QList<SystemPrompt>{
        appearancePersona(QStringLiteral("builtin_persona_default"), QStringLiteral("images/d.png"), {}),
        appearancePersona(QStringLiteral("pic"), QStringLiteral("images/p.png"), {}),
        appearancePersona(QStringLiteral("tint"), {}, qint64(0xFF00FF00)),
        appearancePersona(QStringLiteral("plain"), {}, {}),
        appearancePersona(QStringLiteral("7"), {}, qint64(0xFF0000FF)),
    };
    s.selectedSystemPromptId = selected;
    return s;
}

TEST(PersonaAppearance, WhichPersonaAConversationShows)
{
    struct Case {
        const char *what;
        std::optional<nlohmann::ordered_json> chat; // none: no chat yet
        std::optional<QString> selected;
        // Being bound and having a look are separate results: `plain` is bound but resolves to no
        // appearance.
        std::optional<QString> wantBound;
        bool wantAppearance;
    };
    using json = nlohmann::ordered_json;
    // A map without the key and a map with an empty id both mean that this chat has no persona, so
    // the selected `pic` must not step in. Only the lack of a map allows that. The number 7 is
    // compared by its text and finds the persona with id `7`.
    const Case cases[] = {
        {"no map: the selected persona", std::nullopt, QStringLiteral("pic"), QStringLiteral("pic"), true},
        {"a map without the key ignores the selection", json::object(), QStringLiteral("pic"), std::nullopt, false},
        {"the chat's persona", json{{"systemPromptId", "tint"}}, QStringLiteral("pic"), QStringLiteral("tint"), true},
        {"the built-in default never shows",
         json{{"systemPromptId", "builtin_persona_default"}},
         {},
         std::nullopt,
         false},
        {"the default selected never shows", std::nullopt, QStringLiteral("builtin_persona_default"), std::nullopt,
         false},
        {"a deleted persona", json{{"systemPromptId", "gone"}}, {}, std::nullopt, false},
        {"neither avatar nor colour: bound, no look",
         json{{"systemPromptId", "plain"}},
         {},
         QStringLiteral("plain"),
         false},
        {"an id of another type by its text", json{{"systemPromptId", 7}}, {}, QStringLiteral("7"), true},
        {"an empty id", json{{"systemPromptId", ""}}, QStringLiteral("pic"), std::nullopt, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const AppSettings s = appearanceSettings(c.selected);
        const std::optional<JsonObject> chat = c.chat ? std::optional<JsonObject>(JsonObject(*c.chat)) : std::nullopt;
        // The pointer looks into `chat`, which therefore has to live until both calls below are
        // done. Null stands for no chat at all.
        const JsonObject *map = chat ? &*chat : nullptr;
        const auto bound = PersonaAppearance::boundPersona(map, s);
        EXPECT_EQ(bound ? std::optional<QString>(bound->id) : std::nullopt, c.wantBound);
        EXPECT_EQ(PersonaAppearance::resolve(map, s).has_value(), c.wantAppearance);
    }
    // A colour alone is enough for an appearance; the avatar path then stays empty.
    const auto tint = PersonaAppearance::resolve(nullptr, appearanceSettings(QStringLiteral("tint")));
    ASSERT_TRUE(tint);
    EXPECT_FALSE(tint->avatarPath);
    EXPECT_EQ(tint->color, qint64(0xFF00FF00));
    EXPECT_FALSE(PersonaAppearance::resolve(nullptr, AppSettings()));
}

TEST(PersonaAppearance, AvatarPathsLeadingOutOfTheDocumentsFolderShowTheFallback)
{
    // Starts from a reset home, since this test writes real files into the documents folder.
    resetPersonaTestHome();
    const QString docs = AppPaths::documentsDir();
    QDir().mkpath(docs + QStringLiteral("/images"));
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(docs + QStringLiteral("/images/in.png")));
    const QString outside = personaTestRoot() + QStringLiteral("/outside.png");
    // The outside picture really exists, so it is refused for where it lies and not because the
    // file is missing.
    ASSERT_TRUE(image.save(outside));
    // `QFile::link` does not overwrite, so a link left by an earlier run would make the next step
    // fail.
    QFile::remove(docs + QStringLiteral("/images/link.png"));
    ASSERT_TRUE(QFile::link(outside, docs + QStringLiteral("/images/link.png")));

    // The link's own path lies inside `images/`, so comparing path text would accept it; its
    // target has to be resolved to see that it leads out.
    const std::pair<QString, bool> cases[] = {
        {QStringLiteral("images/in.png"), true},
        {outside, false},                                       // absolute, elsewhere
        {QStringLiteral("images/../../../outside.png"), false}, // climbs out
        {QStringLiteral("images/link.png"), false},             // a link out
        {QStringLiteral("images/missing.png"), false},
    };
    for (const auto &[path, shown] : cases) {
        AppSettings s;
        s.savedSystemPrompts = QList<SystemPrompt>{appearancePersona(QStringLiteral("p"), path, {})};
        s.selectedSystemPromptId = QStringLiteral("p");
        const QVariantMap view = PersonaAppearanceView::forChat(nullptr, s);
        // A refused avatar must not make the persona disappear: the view stays filled and only its
        // `source` is empty, which leaves room for the fallback.
        ASSERT_FALSE(view.isEmpty()) << path.toStdString();
        EXPECT_EQ(!view.value(QStringLiteral("source")).toString().isEmpty(), shown) << path.toStdString();
    }
}

TEST(PersonaLabels, BackEndAndModelLabels)
{
    // The one configured provider, used to show when a user-given name replaces the general name
    // of the back-end kind.
    CloudApiProvider ollama;
    ollama.id = QStringLiteral("o1");
    ollama.name = QStringLiteral("Home Ollama");
    ollama.type = CloudApiType::ollama;
    const QList<CloudApiProvider> providers{ollama};
    using L = PersonaLabels;
    EXPECT_EQ(L::personaProviderDisplayName(std::nullopt, {}, providers), QStringLiteral("Default"));
    // An empty kind counts as none given.
    EXPECT_EQ(L::personaProviderDisplayName(QString(), {}, providers), QStringLiteral("Default"));
    // An id that matches no provider falls back to the name of the kind, here `Cloud`.
    EXPECT_EQ(L::personaProviderDisplayName(QStringLiteral("cloud"), QStringLiteral("nope"), providers),
              QStringLiteral("Cloud"));
    EXPECT_EQ(L::personaProviderDisplayName(QStringLiteral("ollama"), QStringLiteral("o1"), providers),
              QStringLiteral("Home Ollama"));
    EXPECT_EQ(L::personaProviderDisplayName(QStringLiteral("ollama"), {}, providers), QStringLiteral("Ollama"));
    EXPECT_EQ(L::personaProviderDisplayName(QStringLiteral("lmStudio"), {}, providers), QStringLiteral("LM Studio"));
    EXPECT_EQ(L::personaProviderDisplayName(QStringLiteral("onDeviceGguf"), {}, providers),
              QStringLiteral("On-Device (GGUF)"));
    // Without a back-end kind there are no parts at all, even though a model label was passed.
    EXPECT_FALSE(L::personaPreferredBackendParts(QStringLiteral("Any"), {}, {}, {}, providers));
    const auto mlx =
        L::personaPreferredBackendParts(QStringLiteral("Any"), {}, {}, QStringLiteral("onDeviceMlx"), providers);
    ASSERT_TRUE(mlx);
    EXPECT_EQ(*mlx, std::pair(QStringLiteral("Any"), QStringLiteral("On-Device (MLX)")));
    // The label puts the back end first, the reverse of the pair's order: (`Any`, `On-Device
    // (MLX)`) is shown as `On-Device (MLX) • Any`.
    EXPECT_EQ(L::personaPreferredBackendLabel(QStringLiteral("Any"), {}, {}, QStringLiteral("onDeviceMlx"), providers),
              QStringLiteral("On-Device (MLX) \u2022 Any"));
}

// In German the built-in persona's stored name and the back-end words read in
// German; names the user gave stay as they are.
TEST(PersonaLabels, StoredDefaultsReadInTheUsersLanguage)
{
    // The language belongs to a shared instance, so it affects every label lookup until it is set
    // again.
    AppLocalizations::instance().setLanguage(QStringLiteral("de"));
    struct Case {
        const char *id;
        const char *name;
        const char *shown;
    };
    // Translation needs both the built-in id and the untouched name `Default`. The same id renamed
    // to `Mein Chat` keeps its name, and so does a user's own persona that happens to be called
    // `Default`.
    for (const Case &c : {Case{"builtin_persona_default", "Default", "Standard"},
                          Case{"builtin_persona_default", "Mein Chat", "Mein Chat"}, Case{"mine", "Default", "Default"},
                          Case{"mine", "Ava", "Ava"}}) {
        const SystemPrompt persona{.id = QString::fromLatin1(c.id), .name = QString::fromUtf8(c.name)};
        EXPECT_EQ(PersonaLabels::shownName(persona), QString::fromUtf8(c.shown)) << c.id << " " << c.name;
    }
    EXPECT_EQ(PersonaLabels::personaProviderDisplayName(std::nullopt, {}, {}), QStringLiteral("Standard"));
    AppLocalizations::instance().setLanguage(QStringLiteral("es"));
    EXPECT_EQ(PersonaLabels::personaProviderDisplayName(QStringLiteral("cloud"), {}, {}), QStringLiteral("Nube"));
    // Label tests that run later in this process compare against English text.
    AppLocalizations::instance().setLanguage(QStringLiteral("en"));
}

} // namespace
