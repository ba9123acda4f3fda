/*
 * Checks the persona profile's model without any QML: how figures and colours are worked out,
 * which chips appear, how a chat starts, and what is written back to the stored persona. The
 * fixture builds a memory service over its own database file and an analytics object, and open()
 * joins them with the settings provider in a fresh profile model. A test stores personas, opens
 * one, acts on the model, and compares its answers and signals or the persona read back with
 * stored(). Chats leave through the shared PersonaChatRequests instance, so a handler has to be
 * registered before a chat can start. The last test covers the list's card import, which decides
 * whether a profile is asked for.
 */
#include "PersonaScreenFixture.h"

#include "screens/personas/PersonaChatRequests.h"
#include "screens/personas/PersonaListModel.h"
#include "screens/personas/PersonaProfileModel.h"
#include "services/analytics/PersonaAnalyticsService.h"
#include "services/memory/MemoryService.h"
#include "services/personas/PersonaPalette.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace
{

// Registers itself as the handler for chat requests and keeps them in order as pairs of persona id
// and message. The handler captures this, so the log has to stay in place while requests can
// arrive; its QObject member already rules out copying.
struct ChatRequestLog {
    QObject owner;
    QList<std::pair<QString, QString>> requests;
    ChatRequestLog()
    {
        PersonaChatRequests::instance().serveWith(&owner, [this](const QString &id, const QString &message) {
            requests.append({id, message});
        });
    }
};

// The raw pointers handed around here set the order of work. The profile model points to the
// analytics and the settings provider, and MemoryService's global instance points to the memory
// member, so each user goes before the object it uses.
struct PersonaProfile : PersonaScreenFixture {
    std::unique_ptr<MemoryService> memory;
    std::unique_ptr<PersonaAnalyticsService> analytics;
    std::unique_ptr<PersonaProfileModel> profile;

    void SetUp() override
    {
        PersonaScreenFixture::SetUp();
        MemoryService::setInstanceForTests(nullptr);
        memory = std::make_unique<MemoryService>(personaTestRoot() + QStringLiteral("/profile-memory.db"),
                                                 &Preferences::instance());
        MemoryService::setInstanceForTests(memory.get());
        // The service is loaded before a test adds items to it or opens a profile that counts
        // them.
        TestUtil::await(memory->load());
        analytics = PersonaAnalyticsService::createForTesting(Preferences::instance());
    }
    void TearDown() override
    {
        profile.reset();
        // The global pointer is cleared before the service behind it is freed. The database file
        // goes after that, once the service no longer holds it; left behind, its memories would be
        // read by the next test, which uses the same path.
        MemoryService::setInstanceForTests(nullptr);
        memory.reset();
        QFile::remove(personaTestRoot() + QStringLiteral("/profile-memory.db"));
        analytics.reset();
        PersonaScreenFixture::TearDown();
    }
    // Replaces the model of an earlier call, so a reference from a previous open() is dangling
    // afterwards. The id is set last, when the sources the profile reads from are in place.
    PersonaProfileModel &open(const QString &id)
    {
        profile = std::make_unique<PersonaProfileModel>();
        profile->setAnalytics(analytics.get());
        profile->setSettingsProvider(provider.get());
        profile->setPersonaId(id);
        return *profile;
    }
    static QStringList chipKinds(const QVariantList &chips)
    {
        QStringList out;
        for (const QVariant &c : chips)
            out.append(c.toMap().value(QStringLiteral("kind")).toString());
        return out;
    }
    // An unknown key gives an empty map. A comparison of its value then fails with a readable
    // message and nothing is dereferenced.
    static QVariantMap statCell(const PersonaProfileModel &model, const QString &key)
    {
        for (const QVariant &c : model.stats())
            if (c.toMap().value(QStringLiteral("key")) == key) return c.toMap();
        return {};
    }
};

TEST(PersonaProfileFormat, CountsReadAsTheStripShowsThem)
{
    // The edges of each unit: 999 stays plain and 1000 is the first with "k". 999949 is 999.949
    // thousand and still rounds down to "999.9k", and 2345678 is 2.345678 million, shown as
    // "2.3M".
    const std::pair<qint64, const char *> cases[] = {{0, "0"},         {999, "999"},       {1000, "1.0k"},
                                                     {1500, "1.5k"},   {999949, "999.9k"}, {1000000, "1.0M"},
                                                     {2345678, "2.3M"}};
    for (const auto &[count, text] : cases)
        EXPECT_EQ(PersonaProfileModel::formatCount(count), QString::fromLatin1(text)) << count;
}

TEST(PersonaProfileFormat, TheGlassColoursComeFromThePalette)
{
    // Black and white: base is 40 % white, light 73 %; the rest follows from those.
    const ProfileGlassTheme glass = ProfileGlassTheme::fromPalette(AvatarPalette::defaults(0xFF000000, 0xFFFFFFFF));
    // The expected values are written as the mix that produces them. The sheen goes 12 % of the
    // way from the light tone to white, 0.73 + 0.27 * 0.12 = 0.762, and the edge 70 % of the way
    // from the base, 0.4 + 0.6 * 0.7 = 0.82. The tolerance covers rounding to 8-bit channels,
    // where one step is about 0.004.
    EXPECT_NEAR(glass.fill.redF(), 0.73, 0.01);
    EXPECT_NEAR(glass.fill.alphaF(), 0.38, 0.01);
    EXPECT_NEAR(glass.sheen.redF(), 0.73 + 0.27 * 0.12, 0.01);
    EXPECT_NEAR(glass.sheen.alphaF(), 0.48, 0.01);
    EXPECT_NEAR(glass.edge.redF(), 0.4 + 0.6 * 0.7, 0.01);
    EXPECT_NEAR(glass.edge.alphaF(), 0.62, 0.01);
    EXPECT_NEAR(glass.glow.redF(), 1.0, 0.01);
    EXPECT_NEAR(glass.glow.alphaF(), 0.32, 0.01);
}

TEST_F(PersonaProfile, TheChipsFollowWhatThePersonaHasInOrder)
{
    SystemPrompt full{.id = QStringLiteral("full"),
                      .name = QStringLiteral("Full"),
                      .content = QStringLiteral("text"),
                      .color = qint64(0xFF3366FF),
                      .defaultModelId = QStringLiteral("org/models/tiny-7b"),
                      .defaultProviderKind = QStringLiteral("ollama"),
                      .kokoroSpeakerId = 3,
                      .memoryWriteScope = MemoryScope::lore};
    SystemPrompt bare{.id = QStringLiteral("bare"), .name = QStringLiteral("Bare"), .color = qint64(0xFF3366FF)};
    store({full, bare});
    // The memories are added under the persona's own id and in the lore scope, the same scope the
    // persona writes to; the chip is expected to count both.
    ASSERT_TRUE(TestUtil::await(
        memory->addItem(QStringLiteral("likes tea"), QStringLiteral("personal"), full.id, MemoryScope::lore)));
    ASSERT_TRUE(TestUtil::await(
        memory->addItem(QStringLiteral("lives by the sea"), QStringLiteral("personal"), full.id, MemoryScope::lore)));

    const QVariantList chips = open(full.id).chips();
    EXPECT_EQ(chipKinds(chips), (QStringList{QStringLiteral("color"), QStringLiteral("voice"), QStringLiteral("model"),
                                             QStringLiteral("provider"), QStringLiteral("memory")}));
    // The label is only the part after the last slash of "org/models/tiny-7b".
    EXPECT_EQ(chips.at(2).toMap().value(QStringLiteral("label")), QStringLiteral("tiny-7b"));
    const QVariantMap memoryChip = chips.at(4).toMap();
    EXPECT_EQ(memoryChip.value(QStringLiteral("label")), QStringLiteral("2 memories"));
    EXPECT_EQ(memoryChip.value(QStringLiteral("icon")), QStringLiteral("menu_book"));
    EXPECT_TRUE(memoryChip.value(QStringLiteral("tappable")).toBool());
    // Only the presence of a voice name is required, so the names of the speakers can change
    // without breaking this.
    EXPECT_FALSE(chips.at(1).toMap().value(QStringLiteral("label")).toString().isEmpty());

    // Without memories there is no memory chip; the colour chip is always there.
    EXPECT_EQ(chipKinds(open(bare.id).chips()), QStringList{QStringLiteral("color")});
    // The open() just above replaced the profile, so this reads the bare persona, whose content is
    // empty.
    EXPECT_EQ(profile->promptText(), QStringLiteral("No prompt yet"));
}

TEST_F(PersonaProfile, TheStripShowsTheRecordedFiguresAndFollowsNewTurns)
{
    store({SystemPrompt{.id = QStringLiteral("p"), .name = QStringLiteral("P"), .color = qint64(0xFF3366FF)}});
    PersonaProfileModel &model = open(QStringLiteral("p"));
    // With nothing recorded a count reads "0", but the speed shows a dash: no measurement is not
    // the same as a speed of zero.
    EXPECT_EQ(statCell(model, QStringLiteral("replies")).value(QStringLiteral("value")), QStringLiteral("0"));
    const QVariantMap speed = statCell(model, QStringLiteral("speed"));
    EXPECT_EQ(speed.value(QStringLiteral("value")), QString(QChar(0x2014)));
    EXPECT_EQ(speed.value(QStringLiteral("unit")), QStringLiteral("t/s"));

    QSignalSpy changed(&model, &PersonaProfileModel::statsChanged);
    // One turn of 6000 characters at 12.34 tokens a second. The strip shows "6.0k" characters, a
    // quarter of that as tokens (6000 / 4 = 1500, "1.5k"), and the speed with one decimal.
    TestUtil::await(analytics->recordAssistantTurn(QString(6000, QLatin1Char('x')), QStringLiteral("p"), 12.34));
    // More than one signal for a turn is fine; what matters is that the view is told at least
    // once.
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(statCell(model, QStringLiteral("replies")).value(QStringLiteral("value")), QStringLiteral("1"));
    EXPECT_EQ(statCell(model, QStringLiteral("characters")).value(QStringLiteral("value")), QStringLiteral("6.0k"));
    EXPECT_EQ(statCell(model, QStringLiteral("tokens")).value(QStringLiteral("value")), QStringLiteral("1.5k"));
    EXPECT_EQ(statCell(model, QStringLiteral("speed")).value(QStringLiteral("value")), QStringLiteral("12.3"));
}

TEST_F(PersonaProfile, AChatStartsOnceWithTheTrimmedTextAndNeverForBlankText)
{
    store({SystemPrompt{.id = QStringLiteral("p"), .name = QStringLiteral("P"), .color = qint64(0xFF3366FF)}});
    PersonaProfileModel &model = open(QStringLiteral("p"));
    ChatRequestLog log;
    QSignalSpy started(&model, &PersonaProfileModel::chatStarted);
    // Blank text is refused before the model enters the sending state. Otherwise the real message
    // that follows would be refused too.
    EXPECT_FALSE(model.startChat(QStringLiteral("   \n ")));
    EXPECT_FALSE(model.sending());
    EXPECT_TRUE(model.startChat(QStringLiteral("  Hello there ")));
    // The first chat is still marked as sending, so a second tap is turned down and the log keeps
    // a single request.
    EXPECT_TRUE(model.startChat(QStringLiteral("again")) == false);
    ASSERT_EQ(log.requests.size(), 1);
    EXPECT_EQ(log.requests.first(), std::make_pair(QStringLiteral("p"), QStringLiteral("Hello there")));
    EXPECT_EQ(started.count(), 1);
    EXPECT_TRUE(model.sending());
}

TEST_F(PersonaProfile, WithNobodyServingChatsTheProfileStaysUsable)
{
    store({SystemPrompt{.id = QStringLiteral("p"), .name = QStringLiteral("P"), .color = qint64(0xFF3366FF)}});
    PersonaProfileModel &model = open(QStringLiteral("p"));
    // A precondition of the test: a handler still registered from elsewhere would take the message
    // and hide the case being checked.
    ASSERT_FALSE(PersonaChatRequests::instance().served());
    QSignalSpy unavailable(&model, &PersonaProfileModel::chatUnavailable);
    EXPECT_FALSE(model.startChat(QStringLiteral("Hi")));
    EXPECT_EQ(unavailable.count(), 1);
    // The refusal leaves no sending state behind, so the user can try again.
    EXPECT_FALSE(model.sending());
}

TEST_F(PersonaProfile, ItFollowsEditsAndKeepsADeletedPersonaShown)
{
    SystemPrompt p{.id = QStringLiteral("p"), .name = QStringLiteral("Before"), .color = qint64(0xFF3366FF)};
    store({p});
    PersonaProfileModel &model = open(p.id);
    QSignalSpy changed(&model, &PersonaProfileModel::personaChanged);
    provider->updateSavedSystemPrompt(p.copyWith({.name = QStringLiteral("After")}));
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(model.name(), QStringLiteral("After"));
    provider->deleteSystemPrompt(p.id);
    // After the deletion the name is "Before" again and not "After": the model falls back to the
    // persona as it was when the profile was opened.
    EXPECT_EQ(model.name(), QStringLiteral("Before"));
    // A face focus for a deleted persona saves nothing.
    model.saveFocus(0.5, 0.5, 2.0);
    // Saving must not bring the deleted persona back into the list.
    EXPECT_FALSE(stored(p.id).has_value());
}

TEST_F(PersonaProfile, AMissingPaletteIsWorkedOutOnceAndSavedSoTheNextOpenHasIt)
{
    // The picture is there but no palette, which is the case in which one has to be worked out.
    SystemPrompt p{.id = QStringLiteral("p"),
                   .name = QStringLiteral("P"),
                   .avatarPath = picture(QStringLiteral("red.png"), QColor(200, 30, 30))};
    store({p});
    PersonaProfileModel &model = open(p.id);
    // Before the check: the default accent.
    EXPECT_EQ(model.palettePrimary().rgba(), QColor::fromRgba(0xFF5CE1FF).rgba());
    TestUtil::await(model.ensurePaletteAsync());
    const std::optional<SystemPrompt> saved = stored(p.id);
    // The order inside the condition matters, as the optional is only dereferenced once it is
    // known to hold a persona.
    ASSERT_TRUE(saved && PersonaPalette::cachedOf(*saved));
    EXPECT_EQ(model.palettePrimary().rgba(),
              QColor::fromRgba(PersonaPalette::cachedOf(*saved)->primary.toArgb()).rgba());
    // Without this check the test would also pass if the default accent itself had been stored as
    // the palette.
    EXPECT_NE(model.palettePrimary().rgba(), QColor::fromRgba(0xFF5CE1FF).rgba());
    // The second open paints it from the start.
    const QRgb computed = model.palettePrimary().rgba();
    EXPECT_EQ(open(p.id).palettePrimary().rgba(), computed);
}

TEST_F(PersonaProfile, WithoutAnAvatarThePaletteStaysTheFallbackAndNothingIsStored)
{
    SystemPrompt p{.id = QStringLiteral("p"), .name = QStringLiteral("P"), .color = qint64(0xFF00AA00)};
    store({p});
    PersonaProfileModel &model = open(p.id);
    EXPECT_FALSE(model.hasAvatar());
    // With no picture to take colours from, the accent is the persona's own colour.
    EXPECT_EQ(model.accent().rgba(), QColor::fromRgba(0xFF00AA00).rgba());
    TestUtil::await(model.ensurePaletteAsync());
    EXPECT_FALSE(stored(p.id)->palettePrimary.has_value());
}

TEST_F(PersonaProfile, ANewFaceFocusIsSavedOnTheLivePersona)
{
    SystemPrompt p{.id = QStringLiteral("p"),
                   .name = QStringLiteral("P"),
                   .avatarPath = picture(QStringLiteral("face.png"), QColor(10, 120, 200))};
    store({p});
    PersonaProfileModel &model = open(p.id);
    EXPECT_TRUE(model.hasAvatar());
    // The scale used while the persona has no focus of its own.
    EXPECT_DOUBLE_EQ(model.focusScale(), 1.35);
    // The values pass through unchanged, the negative one included, and reach both the stored
    // persona and the open model.
    model.saveFocus(0.25, -0.5, 2.0);
    const std::optional<SystemPrompt> saved = stored(p.id);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->avatarFocusX, 0.25);
    EXPECT_EQ(saved->avatarFocusY, -0.5);
    EXPECT_EQ(saved->avatarFocusScale, 2.0);
    EXPECT_DOUBLE_EQ(model.focusX(), 0.25);
}

TEST_F(PersonaProfile, OneImportedCardOpensItsProfileAndTwoOpenNone)
{
    store({});
    PersonaListModel list;
    list.setSettingsProvider(provider.get());
    QTemporaryDir picks;
    // Writes a small card file and returns its URL. The QFile is closed when the lambda returns,
    // so the card is complete on disk before the import reads it. The name goes into the JSON
    // without escaping, so it must hold no quotes or backslashes.
    const auto card = [&](const QString &name) {
        const QString path = picks.filePath(name + QStringLiteral(".json"));
        QFile out(path);
        // EXPECT and not ASSERT: the lambda returns a value, and ASSERT can only be used where the
        // function returns void.
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(R"({"spec":"chara_card_v2","data":{"name":")" + name.toUtf8() +
                  R"(","description":"A sailor.","first_mes":"Ahoy."}})");
        return QUrl::fromLocalFile(path);
    };
    QSignalSpy profiles(&list, &PersonaListModel::profileRequested);
    const QStringList one = TestUtil::await(list.importCardsAwaited({card(QStringLiteral("Ann"))}));
    ASSERT_EQ(one.size(), 1);
    ASSERT_EQ(profiles.count(), 1);
    // The signal carries the id of the imported persona, the same one the import returns.
    EXPECT_EQ(profiles.first().first().toString(), one.first());
    // The spy keeps counting, so it is emptied before the second import is expected to add
    // nothing.
    profiles.clear();
    const QStringList two =
        TestUtil::await(list.importCardsAwaited({card(QStringLiteral("Bob")), card(QStringLiteral("Cy"))}));
    EXPECT_EQ(two.size(), 2);
    EXPECT_EQ(profiles.count(), 0);
}

} // namespace
