/*
 * Tests the persona editor from opening a stored prompt to the record that a save leaves behind.
 * The editor works on a draft, and saving applies it to the newest stored record; which fields are
 * written, cleared or kept depends on persona mode, memory sharing and the other switches. A newly
 * picked avatar adds background work on the global thread pool, so a save is awaited and can be
 * abandoned by closing the editor. Most checks read the stored JSON rather than the editor,
 * because a missing value and an empty list mean different things there.
 */
#include "PersonaScreenFixture.h"

#include "screens/personas/PersonaEditorModel.h"
#include "services/personas/PersonaPalette.h"
#include "support/SettingsProviderTestPeer.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QThreadPool>

namespace
{

using json = nlohmann::ordered_json;

// Left out, or written as null.
bool noValue(const json &record, const char *key)
{
    // `contains` has to come first, since `at` throws when the key is missing.
    return !record.contains(key) || record.at(key).is_null();
}

// Fills the optional fields of many editor sections, so a test can see which of them a save clears
// and which it keeps. The palette values are arbitrary and not computed from the avatar, which
// makes any recomputation visible.
SystemPrompt fullPersona(const QString &avatar)
{
    const Timestamp t = *Timestamp::fromIso8601(QStringLiteral("2024-01-01T00:00:00.000"));
    return SystemPrompt{
        .id = QStringLiteral("p1"),
        .name = QStringLiteral("Captain"),
        .content = QStringLiteral("Arr."),
        .boundModelIds = QStringList{QStringLiteral("org/m1")},
        .createdAt = t,
        .updatedAt = t,
        .avatarPath = avatar,
        .avatarFocusX = 0.2,
        .avatarFocusY = -0.1,
        .avatarFocusScale = 1.8,
        .palettePrimary = qint64(0xFF112233),
        .paletteSecondary = qint64(0xFF445566),
        .color = qint64(0xFFF44336),
        .defaultModelId = QStringLiteral("m1"),
        .defaultProviderKind = QStringLiteral("lmStudio"),
        .imageGenSeed = 7,
        .comfyUiWorkflowPath = QStringLiteral("flows/a.json"),
        .comfyUiWorkflowJson = QStringLiteral("{}"),
        .kokoroSpeakerId = 3,
        .kokoroSpeed = 1.2,
        .shareMemories = false,
        .memoryWriteScope = MemoryScope::lore,
        .useCustomParams = true,
        .customParams = ParamPreset(),
        .greeting = QStringLiteral("Ahoy"),
        .alternateGreetings = QStringList{QStringLiteral("Yo ho")},
        .expressionSprites = SystemPrompt::SpriteMap{{QStringLiteral("joy"), QStringLiteral("images/j.png")}},
    };
}

struct PersonaEditor : PersonaScreenFixture {
    std::unique_ptr<PersonaEditorModel> editor;
    // A new editor reads the record again, so calling this after a save shows what was really
    // stored. An empty id opens a new prompt.
    void open(const QString &id)
    {
        editor = std::make_unique<PersonaEditorModel>();
        editor->setSettingsProvider(provider.get());
        editor->setPromptId(id);
    }
    bool save() { return TestUtil::await(editor->saveAwaited()); }
};

TEST_F(PersonaEditor, ANewPlainPromptGetsATimeIdAndNoPersonaFields)
{
    store({});
    open(QString());
    editor->setName(QStringLiteral("  Coder "));
    editor->setContent(QStringLiteral(" Write code. "));
    // A greeting of spaces only must count as none; a real one would make the record a persona.
    editor->setGreeting(QStringLiteral("   "));
    ASSERT_TRUE(save());
    const auto list = *provider->settings().savedSystemPrompts;
    ASSERT_EQ(list.size(), 1);
    const SystemPrompt &p = list.front();
    EXPECT_TRUE(p.id.startsWith(QStringLiteral("sp_")));
    // The id is `sp_` followed by the creation time in milliseconds; `mid(3)` skips the prefix.
    // The id and `createdAt` must therefore come from the same clock reading.
    EXPECT_EQ(p.id.mid(3).toLongLong(), p.createdAt.millisecondsSinceEpoch());
    EXPECT_EQ(p.createdAt, p.updatedAt);
    EXPECT_EQ(p.name, QStringLiteral("Coder"));
    EXPECT_EQ(p.content, QStringLiteral("Write code."));
    EXPECT_FALSE(p.isPersona());
    // Creating a prompt does not select it.
    EXPECT_FALSE(provider->settings().selectedSystemPromptId == p.id);
    const json stored = storedJson(p.id);
    for (const char *key : {"greeting", "avatarPath", "color", "boundModelIds", "sharedMemoryCategories",
                            "customParams", "kokoroSpeakerId"})
        EXPECT_TRUE(noValue(stored, key)) << key;
}

TEST_F(PersonaEditor, PersonaModeOffClearsPersonaFieldsButKeepsGreetingsSpritesAndMemory)
{
    store({fullPersona(picture(QStringLiteral("cap.png"), QColor(20, 160, 90)))});
    open(QStringLiteral("p1"));
    EXPECT_TRUE(editor->personaMode());
    editor->setPersonaMode(false);
    // The model binding has its own switch, so it is turned off separately to have `boundModelIds`
    // cleared too.
    editor->setBindToModels(false);
    ASSERT_TRUE(save());
    const json s = storedJson(QStringLiteral("p1"));
    for (const char *key :
         {"avatarPath", "avatarFocusX", "avatarFocusY", "avatarFocusScale", "palettePrimary", "paletteSecondary",
          "color", "defaultModelId", "defaultProviderKind", "imageGenSeed", "comfyUiWorkflowPath",
          "comfyUiWorkflowJson", "kokoroSpeakerId", "kokoroSpeed", "customParams", "boundModelIds"})
        EXPECT_TRUE(noValue(s, key)) << key;
    // The fallback passed to `value` is the opposite of what is expected, so a missing key fails
    // the check instead of passing by accident.
    EXPECT_EQ(s.value("useCustomParams", true), false);
    EXPECT_EQ(s.value("greeting", ""), "Ahoy");
    EXPECT_EQ(s.value("shareMemories", true), false);
    EXPECT_EQ(s.value("memoryWriteScope", ""), "lore");
    const SystemPrompt after = *stored(QStringLiteral("p1"));
    // Persona mode does not own these lists, so switching it off must leave them alone.
    EXPECT_EQ(after.alternateGreetings, QStringList{QStringLiteral("Yo ho")});
    EXPECT_TRUE(after.hasExpressionSprites());
    // With a greeting it is still a persona by the record's own rule.
    open(QStringLiteral("p1"));
    EXPECT_TRUE(editor->personaMode());
}

TEST_F(PersonaEditor, BindingCategoriesAndParametersFollowTheSaveTable)
{
    // `edit` changes a fresh prompt and `check` receives the JSON it was saved as, so a row covers
    // one rule from input to storage.
    struct Case {
        const char *what;
        std::function<void(PersonaEditorModel &)> edit;
        std::function<void(const json &)> check;
    };
    // No value and an empty array are distinct: all seven categories on is stored as no value, all
    // off as `[]`. In the same way, binding with nothing ticked stores `[]`, not a missing key.
    const std::vector<Case> cases = {
        {"bind on, nothing ticked", [](auto &e) { e.setBindToModels(true); },
         [](const json &s) { EXPECT_EQ(s.at("boundModelIds"), json::array()); }},
        {"all seven categories", [](auto &) {},
         [](const json &s) { EXPECT_TRUE(noValue(s, "sharedMemoryCategories")); }},
        {"every category off",
         [](auto &e) {
             // Every category starts ticked, so toggling each one once turns them all off.
             for (const QString &k : PersonaEditorDraft::memoryCategories())
                 e.toggleCategory(k);
         },
         [](const json &s) { EXPECT_EQ(s.at("sharedMemoryCategories"), json::array()); }},
        {"two off, in fixed order",
         [](auto &e) {
             // The five that remain are written in the fixed category order.
             e.toggleCategory(QStringLiteral("work"));
             e.toggleCategory(QStringLiteral("personal"));
         },
         [](const json &s) {
             EXPECT_EQ(s.at("sharedMemoryCategories"),
                       (json{"preference", "lifestyle", "emotional", "technical", "general"}));
         }},
        {"sharing off drops the choice",
         [](auto &e) {
             // With sharing off, even a partial choice is stored as no value.
             e.toggleCategory(QStringLiteral("work"));
             e.setShareMemories(false);
         },
         [](const json &s) { EXPECT_TRUE(noValue(s, "sharedMemoryCategories")); }},
        {"custom params without a preferred model",
         [](auto &e) {
             e.setPersonaMode(true);
             e.setColor(QColor(0xFF2196F3));
             // Custom parameters need a preferred model, so the switch is saved as off although it
             // was just turned on. The parameters themselves are still written.
             e.setUseCustomParams(true);
         },
         [](const json &s) {
             EXPECT_EQ(s.value("useCustomParams", true), false);
             EXPECT_TRUE(s.contains("customParams")); // kept while persona mode is on
             // The colour is stored as an unsigned number with its alpha byte, 4280391411 here,
             // which is too large for a signed 32-bit integer.
             EXPECT_EQ(s.value("color", json()), json(0xFF2196F3u));
         }},
        {"seed typed as 0042",
         [](auto &e) {
             e.setPersonaMode(true);
             e.setColor(QColor(0xFF2196F3));
             // Outer spaces and leading zeros are dropped: ` 0042 ` is saved as the number 42.
             e.setSeedText(QStringLiteral(" 0042 "));
         },
         [](const json &s) { EXPECT_EQ(s.value("imageGenSeed", 0), 42); }},
        {"seed too large for 64 bits",
         [](auto &e) {
             e.setPersonaMode(true);
             e.setColor(QColor(0xFF2196F3));
             // Twenty nines exceed the signed 64-bit maximum of 9223372036854775807, so no seed is
             // stored instead of a clipped or wrapped one.
             e.setSeedText(QStringLiteral("99999999999999999999"));
         },
         [](const json &s) { EXPECT_TRUE(noValue(s, "imageGenSeed")); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        store({});
        open(QString());
        editor->setName(QStringLiteral("N"));
        editor->setContent(QStringLiteral("C"));
        c.edit(*editor);
        ASSERT_TRUE(save());
        // The list was empty before, so its last record is the one just saved.
        c.check(storedJson(provider->settings().savedSystemPrompts->back().id));
    }
}

TEST_F(PersonaEditor, EmptyNameOrTextIsRefusedNameFirst)
{
    store({});
    open(QString());
    QSignalSpy messages(editor.get(), &PersonaEditorModel::message);
    // Text is given but no name, so the first refusal is about the name.
    editor->setContent(QStringLiteral("x"));
    EXPECT_FALSE(save());
    editor->setName(QStringLiteral("  "));
    editor->setContent(QStringLiteral("  "));
    // Both are blank now, and the message must again be the one about the name, because that is
    // checked first.
    EXPECT_FALSE(save());
    editor->setName(QStringLiteral("n"));
    // With the name valid, the refusal is about the text, so the third message differs from the
    // first two.
    EXPECT_FALSE(save());
    ASSERT_EQ(messages.size(), 3);
    EXPECT_EQ(messages.at(0).at(0).toString(), messages.at(1).at(0).toString());
    EXPECT_NE(messages.at(1).at(0).toString(), messages.at(2).at(0).toString());
    EXPECT_TRUE(provider->settings().savedSystemPrompts->isEmpty());
}

TEST_F(PersonaEditor, EditingTheSelectedPromptMovesTheActiveText)
{
    SystemPrompt a{.id = QStringLiteral("a"), .name = QStringLiteral("A"), .content = QStringLiteral("old a")};
    SystemPrompt b{.id = QStringLiteral("b"), .name = QStringLiteral("B"), .content = QStringLiteral("old b")};
    store({a, b}, QStringLiteral("a"));
    // The active text is held in the settings apart from the prompt records, so it has to be set
    // to match the selected prompt `a`.
    SettingsProviderTestPeer::record(*provider).systemPrompt = QStringLiteral("old a");
    open(QStringLiteral("b"));
    editor->setContent(QStringLiteral("new b"));
    ASSERT_TRUE(save());
    // `b` is not selected, so its new text must not replace the active one.
    EXPECT_EQ(provider->settings().systemPrompt, QStringLiteral("old a"));
    open(QStringLiteral("a"));
    editor->setContent(QStringLiteral("new a"));
    ASSERT_TRUE(save());
    EXPECT_EQ(provider->settings().systemPrompt, QStringLiteral("new a"));
}

TEST_F(PersonaEditor, PaletteIsKeptForTheSameAvatarAndComputedForANewOne)
{
    const QString first = picture(QStringLiteral("one.png"), QColor(20, 160, 90));
    store({fullPersona(first)});
    open(QStringLiteral("p1"));
    // The avatar stays the same, so the stored palette must too. `0xFF112233` does not come from
    // this green picture, so computing it again would give another value.
    editor->setColor(QColor(0xFF9C27B0)); // only the accent changes
    ASSERT_TRUE(save());
    EXPECT_EQ(stored(QStringLiteral("p1"))->palettePrimary, qint64(0xFF112233));

    // A newly picked picture is copied under a new name and gets its own palette.
    const QString blue = personaTestRoot() + QStringLiteral("/blue.png");
    // One solid colour makes the expected palette predictable: pure blue has a hue of 240 degrees.
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(QColor(0, 0, 255));
    ASSERT_TRUE(image.save(blue));
    open(QStringLiteral("p1"));
    ASSERT_TRUE(editor->takePickedAvatar(QUrl::fromLocalFile(blue)));
    ASSERT_TRUE(save());
    const SystemPrompt after = *stored(QStringLiteral("p1"));
    EXPECT_NE(after.avatarPath, first);
    EXPECT_TRUE(after.avatarPath->startsWith(QStringLiteral("images/")));
    EXPECT_NE(after.palettePrimary, qint64(0xFF112233));
    // `cachedOf` takes the palette from the saved record, so this also shows that the new colours
    // were stored.
    EXPECT_NEAR(AvatarPalette::toHsl(PersonaPalette::cachedOf(after)->primary).h, 240.0, 1.0);
}

TEST_F(PersonaEditor, SaveWritesOntoTheLatestStoredRecord)
{
    store({fullPersona(picture(QStringLiteral("cap.png"), QColor(20, 160, 90)))});
    open(QStringLiteral("p1"));
    editor->setName(QStringLiteral("Captain Two"));
    // Meanwhile the sprite screen (or sync) wrote sprites and greetings.
    SystemPrompt meanwhile = *stored(QStringLiteral("p1"));
    // The open editor loaded one sprite and one greeting; the stored record now has two of each.
    meanwhile.expressionSprites = SystemPrompt::SpriteMap{{QStringLiteral("joy"), QStringLiteral("images/j.png")},
                                                          {QStringLiteral("anger"), QStringLiteral("images/a.png")}};
    meanwhile.alternateGreetings = QStringList{QStringLiteral("Yo ho"), QStringLiteral("Avast")};
    provider->updateSavedSystemPrompt(meanwhile);
    ASSERT_TRUE(save());
    const SystemPrompt after = *stored(QStringLiteral("p1"));
    EXPECT_EQ(after.name, QStringLiteral("Captain Two"));
    // Two of each shows that the save kept the newer lists, while the name still comes from the
    // editor. Writing back the whole loaded record would have undone the change made in between.
    EXPECT_EQ(after.expressionSprites->size(), 2);
    EXPECT_EQ(after.alternateGreetings->size(), 2);
}

TEST_F(PersonaEditor, AClosedEditorStoresNothingAndOnlyAChangedOneIsDirty)
{
    store({fullPersona(picture(QStringLiteral("cap.png"), QColor(20, 160, 90)))});
    open(QStringLiteral("p1"));
    EXPECT_FALSE(editor->dirty());
    editor->setName(QStringLiteral("Other"));
    EXPECT_TRUE(editor->dirty());
    // Dirty means different from the opened record, not touched, so typing the old name again
    // makes the editor unchanged.
    editor->setName(QStringLiteral("Captain"));
    EXPECT_FALSE(editor->dirty());

    // A new picture means the palette is computed on a pool thread; the
    // editor closes before it returns. The pool is held busy so the palette
    // cannot finish before the close, however the threads are scheduled.
    store({fullPersona(picture(QStringLiteral("cap.png"), QColor(20, 160, 90)))});
    open(QStringLiteral("p1"));
    editor->setName(QStringLiteral("Changed"));
    // Even the file already in use counts as newly picked, which is what brings in the palette
    // step.
    ASSERT_TRUE(
        editor->takePickedAvatar(QUrl::fromLocalFile(AppPaths::documentsDir() + QStringLiteral("/images/cap.png"))));
    QThreadPool *pool = QThreadPool::globalInstance();
    // The pool is shared by the whole process, so its size is remembered and set back at the end.
    const int threads = pool->maxThreadCount();
    // Running work has to finish first; a task still on another thread could otherwise leave room
    // for the palette despite the limit of one.
    pool->waitForDone();
    pool->setMaxThreadCount(1);
    QSemaphore gate;
    // The semaphore starts at zero, so this task occupies the only thread until the gate is
    // released.
    pool->start([&gate] { gate.acquire(); });
    auto pending = editor->saveAwaited();
    // The close has to fall between starting the save and releasing the gate. Releasing must in
    // turn come before the await, or the palette would never run and the save would never end.
    editor->close();
    gate.release();
    EXPECT_FALSE(TestUtil::await(std::move(pending)));
    // Waits until no task can still use `gate`, which the blocking task captured by reference,
    // before the size is restored.
    pool->waitForDone();
    pool->setMaxThreadCount(threads);
    EXPECT_EQ(stored(QStringLiteral("p1"))->name, QStringLiteral("Captain"));
}

TEST_F(PersonaEditor, TwoCloudVoicesOpenAsElevenLabsAndTheXaiVoiceIsDropped)
{
    SystemPrompt p = fullPersona(picture(QStringLiteral("cap.png"), QColor(20, 160, 90)));
    p.elevenLabsVoiceId = QStringLiteral("el-1");
    p.grokVoiceId = QStringLiteral("grok-1");
    store({p});
    open(QStringLiteral("p1"));
    // The record holds three voices: the two ids set above and the speaker from `fullPersona`. The
    // editor can show one, and `elevenlabs` wins.
    EXPECT_EQ(editor->draft().voiceProvider, QStringLiteral("elevenlabs"));
    ASSERT_TRUE(save());
    const json s = storedJson(QStringLiteral("p1"));
    EXPECT_EQ(s.value("elevenLabsVoiceId", ""), "el-1");
    // Saving writes the chosen voice alone, so an untouched save already removes the other two.
    for (const char *key : {"grokVoiceId", "kokoroSpeakerId", "kokoroSpeed"})
        EXPECT_TRUE(noValue(s, key)) << key;
}

TEST_F(PersonaEditor, TemplatesFillNameAndText)
{
    store({});
    open(QString());
    ASSERT_EQ(editor->templates().size(), 6);
    // Index 4 is the tutor, so this depends on the order of the template list.
    editor->applyTemplate(4);
    EXPECT_FALSE(editor->name().isEmpty());
    EXPECT_TRUE(editor->content().startsWith(QStringLiteral("You are a patient")));
}

} // namespace
