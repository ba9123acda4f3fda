/*
 * Drives the import service with in-memory picks and checks both the returned result and the files
 * it leaves under the documents directory. Small builders turn JSON or zip entries into PickedFile
 * values, the service handles them in one call, and the relative paths in its result are read back
 * from disk. Sprite deletion is checked the other way round: files are laid out first, then the
 * test looks at which ones survive. The last test is about names alone, so it runs without the
 * fixture.
 */
#include "services/personas/CharacterCardImportService.h"
#include "services/storage/AppPaths.h"
#include "utils/CharacterCard.h"

#include "PersonaTestHome.h"
#include "composer/ComposerTestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace
{

using Json = nlohmann::ordered_json;

class CardImport : public ::testing::Test
{
protected:
    void SetUp() override { resetPersonaTestHome(); }

    QString documents() const { return AppPaths::documentsDir(); }
    bool storedExists(const QString &relative) const { return QFile::exists(QDir(documents()).filePath(relative)); }
    // A file that cannot be opened gives an empty array, so a missing file fails any comparison
    // with non-empty bytes. It cannot be told from an empty file, which is what storedExists() is
    // for.
    QByteArray stored(const QString &relative) const
    {
        QFile file(QDir(documents()).filePath(relative));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // The archive goes through a real file in m_root and comes back as bytes, because the picks
    // carry bytes and no path. The checks are EXPECT_ rather than ASSERT_, since a fatal assertion
    // returns void and cannot be used in a function that returns a value.
    QByteArray zipOf(const QList<QPair<QString, QByteArray>> &entries)
    {
        const QString path = QDir(m_root.path()).filePath(QStringLiteral("pick.zip"));
        EXPECT_TRUE(ComposerTestFiles::writeZip(path, entries));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    QTemporaryDir m_root;
};

// The path stays empty, so the importer has only the name and the bytes to work from.
PickedFile picked(const char *name, const QByteArray &bytes)
{
    return PickedFile{.name = QString::fromUtf8(name), .path = {}, .bytes = bytes};
}

// Wraps the fields in the v2 envelope; a field passed here ends up under "data", not at the top
// level.
QByteArray jsonCard(const Json &data)
{
    return QByteArray::fromStdString(Json{{kCharacterCardFormatField, "chara_card_v2"}, {"data", data}}.dump());
}

TEST_F(CardImport, EachFileBecomesAPersonaOrAFailure)
{
    // None of the three entries is marked constant, so none goes into the prompt; each one adds to
    // skippedLoreEntries, which is how the 3 below comes about.
    const Json lore = {{"entries",
                        {{{"content", "a"}, {"keys", {"x"}}},
                         {{"content", "b"}, {"keys", {"y"}}},
                         {{"content", "c"}, {"keys", {"z"}}}}}};
    const CharacterCardImportResult result = CharacterCardImportService::importCards(
        {picked("ann.json", jsonCard({{"name", "Ann"},
                                      {"first_mes", "Hello {{user}}"},
                                      {"character_book", lore},
                                      // A card is text: none of these may reach the persona.
                                      {"model", "gpt-x"},
                                      {"voice", "v"},
                                      {"tools", {"web"}}})),
         picked("notes.json", "[\"no card\"]"), picked("notes.json", "{\"description\": \"nameless\"}"),
         picked("bob.json", jsonCard({{"name", "Bob"},
                                      {"first_mes", "{{original}}"},
                                      {"alternate_greetings", {"Hi {{user}}", "  ", "{{original}}"}}}))},
        QStringLiteral("Sam"));

    ASSERT_EQ(result.personas.size(), 2);
    const SystemPrompt &ann = result.personas.at(0);
    const SystemPrompt &bob = result.personas.at(1);
    EXPECT_TRUE(ann.id.startsWith(QStringLiteral("sp_")) && ann.id.endsWith(QStringLiteral("_0")));
    // The id suffix is the position in the pick, not in the result: Bob is the second persona but
    // the fourth file, hence _3.
    EXPECT_TRUE(bob.id.endsWith(QStringLiteral("_3")));
    EXPECT_EQ(ann.greeting, QStringLiteral("Hello Sam"));
    // "{{original}}" is replaced by nothing, and a greeting that ends up empty is stored as unset
    // rather than as an empty string. The alternates follow the same rule: of Bob's three, the
    // blank one and the "{{original}}" one drop out.
    EXPECT_EQ(bob.greeting, std::nullopt);
    EXPECT_EQ(bob.alternateGreetings, QStringList{"Hi Sam"});
    EXPECT_EQ(result.skippedLoreEntries, 3);
    // The later failure of the same name replaces the earlier one.
    ASSERT_EQ(result.failures.size(), 1);
    EXPECT_EQ(result.failures.at(0).first, QStringLiteral("notes.json"));
    EXPECT_EQ(result.failures.at(0).second, QStringLiteral("The card has no character name."));

    EXPECT_FALSE(ann.shareMemories);
    EXPECT_FALSE(ann.useCustomParams);
    EXPECT_FALSE(ann.defaultModelId || ann.defaultProviderKind || ann.defaultCloudProviderId || ann.kokoroSpeakerId ||
                 ann.elevenLabsVoiceId || ann.grokVoiceId || ann.color || ann.customParams);
}

TEST_F(CardImport, CharxImagesAreStoredUnderTheirOwnNames)
{
    const Json card = {{kCharacterCardFormatField, "chara_card_v3"},
                       {"data",
                        {{"name", "Mia"},
                         {"assets",
                          {{{"type", "icon"}, {"uri", "embedded://a.webp"}},
                           {{"type", "emotion"}, {"uri", "embedded://j.png"}, {"name", "joy"}},
                           {{"type", "emotion"}, {"uri", "embedded://s.bmp"}, {"name", "sadness"}}}}}}};
    const QByteArray bytes = zipOf({{"card.json", QByteArray::fromStdString(card.dump())},
                                    {"a.webp", "AVATAR"},
                                    {"j.png", "JOY"},
                                    {"s.bmp", "SAD"}});
    // The same bytes are picked twice, so nothing in the content can keep the two sets of stored
    // images apart; only the persona ids differ.
    const CharacterCardImportResult result = CharacterCardImportService::importCards(
        {picked("mia.charx", bytes), picked("mia2.charx", bytes)}, QStringLiteral("Sam"));
    ASSERT_EQ(result.personas.size(), 2);
    const SystemPrompt &mia = result.personas.at(0);
    ASSERT_TRUE(mia.avatarPath);
    EXPECT_TRUE(mia.avatarPath->startsWith(QStringLiteral("images/card_") + mia.id + QLatin1Char('_')));
    EXPECT_TRUE(mia.avatarPath->endsWith(QStringLiteral(".webp")));
    EXPECT_EQ(stored(*mia.avatarPath), QByteArray("AVATAR"));
    ASSERT_TRUE(mia.expressionSprites);
    // Of the three assets the icon becomes the avatar and is not counted here; the two emotions
    // keep their card order, so sadness is at index 1.
    ASSERT_EQ(mia.expressionSprites->size(), 2);
    const QString sad = mia.expressionSprites->at(1).second;
    EXPECT_TRUE(sad.startsWith(QStringLiteral("images/sprites/") + mia.id + QStringLiteral("/sadness_")));
    EXPECT_TRUE(sad.endsWith(QStringLiteral(".png"))) << "an extension off the list is stored as png";
    EXPECT_EQ(stored(sad), QByteArray("SAD"));
    // Each card of the pick has its own folder.
    EXPECT_NE(result.personas.at(1).expressionSprites->at(0).second.section(QLatin1Char('/'), 0, 2),
              mia.expressionSprites->at(0).second.section(QLatin1Char('/'), 0, 2));
}

TEST_F(CardImport, SpritesFromFilesAndZips)
{
    SystemPrompt persona;
    // The slash and the space each become an underscore in the folder name, which gives the p_1_x
    // of the paths below.
    persona.id = QStringLiteral("p/1 x");
    persona.expressionSprites =
        SystemPrompt::SpriteMap{{QStringLiteral("joy"), QStringLiteral("images/sprites/p_1_x/joy_1.png")},
                                {QStringLiteral("fear"), QStringLiteral("images/sprites/p_1_x/fear_1.png")}};
    // Only wave.gif is reported as unmatched: it is an image whose name fits no expression. The
    // text file, the __MACOSX entry and the dot file are passed over without a report, and so is
    // odd.bmp among the loose files.
    const QByteArray zip = zipOf({{"joy.png", "ZJOY"},
                                  {"anger.jpg", "ZANGER"},
                                  {"readme.txt", "text"},
                                  {"wave.gif", "WAVE"},
                                  {"__MACOSX/._surprise.png", "FORK"},
                                  {".DS_Store", "x"}});
    const SpriteImportResult result =
        CharacterCardImportService::importSprites(persona, {picked("pack.zip", zip), picked("Sadness.JPEG", "SAD"),
                                                            picked("happy.png", "HAPPY"), picked("odd.bmp", "BMP")});

    // "Sadness.JPEG" < "happy.png" < "pack.zip": happy.png wins joy over the zip's joy.png.
    EXPECT_EQ(result.addedCount, 3);
    EXPECT_EQ(result.unmatched, QStringList{"wave.gif"});
    QStringList labels;
    for (const auto &entry : result.sprites)
        labels.append(entry.first);
    // The new joy takes the place of the old one, fear is left as it was, and new labels are
    // appended in processing order: sadness from the loose file, then anger from the zip. The
    // added count of 3 covers joy, sadness and anger.
    EXPECT_EQ(labels, (QStringList{"joy", "fear", "sadness", "anger"}));
    EXPECT_EQ(result.sprites.at(1).second, QStringLiteral("images/sprites/p_1_x/fear_1.png"));
    EXPECT_TRUE(result.sprites.at(0).second.startsWith(QStringLiteral("images/sprites/p_1_x/joy_")));
    EXPECT_EQ(stored(result.sprites.at(0).second), QByteArray("HAPPY"));
    // The extension is lowercased but not rewritten to jpg.
    EXPECT_TRUE(result.sprites.at(2).second.endsWith(QStringLiteral(".jpeg")));

    EXPECT_THROW(CharacterCardImportService::importSprites(persona, {picked("bad.zip", "PK\x03\x04junk")}),
                 std::exception);
}

TEST_F(CardImport, DeletingSpritesStaysInsideTheSpriteFolder)
{
    const QString sprite = CharacterCardImportService::saveSpriteBytes(QStringLiteral("p"), QStringLiteral("joy"),
                                                                       "JOY", QStringLiteral("png"));
    const QString avatar = CharacterCardImportService::_saveImage("A", QStringLiteral("png"), QStringLiteral("images"),
                                                                  QStringLiteral("card_x"));
    // QFile::link() does not create missing folders, so the parent of the link has to exist first.
    QDir(documents()).mkpath(QStringLiteral("images/sprites/q"));
    QFile outside(QDir(m_root.path()).filePath(QStringLiteral("outside.txt")));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.write("keep");
    outside.close();
    ASSERT_TRUE(
        QFile::link(outside.fileName(), QDir(documents()).filePath(QStringLiteral("images/sprites/q/link.png"))));
    QFile victim(QDir(documents()).filePath(QStringLiteral("victim.png")));
    ASSERT_TRUE(victim.open(QIODevice::WriteOnly));
    victim.close();

    // Five paths that must delete nothing come before the real sprite, so a refused or missing
    // file must not end the loop. The third has the right prefix but climbs out:
    // images/sprites/../../victim.png resolves to victim.png directly under documents.
    CharacterCardImportService::deleteSpriteFiles(
        {avatar, outside.fileName(), QStringLiteral("images/sprites/../../victim.png"),
         QStringLiteral("images/sprites/q/link.png"), QStringLiteral("images/sprites/p/gone_1.png"), sprite});
    EXPECT_FALSE(storedExists(sprite));
    EXPECT_TRUE(storedExists(avatar));
    EXPECT_TRUE(outside.exists());
    EXPECT_TRUE(victim.exists());
    // exists() follows a link and would only prove that the target is still there; isSymLink()
    // proves that the link itself was left alone.
    EXPECT_TRUE(QFileInfo(QDir(documents()).filePath(QStringLiteral("images/sprites/q/link.png"))).isSymLink());
}

TEST(CardImportNames, SafeIdsAndExtensions)
{
    // Each character outside the kept set becomes one underscore and runs are not merged: "/../"
    // gives four, and "ü_" gives two. The hyphen stays.
    EXPECT_EQ(CharacterCardImportService::safePersonaId(QStringLiteral("a/../b c-ü_1")),
              QStringLiteral("a____b_c-__1"));
    EXPECT_EQ(CharacterCardImportService::allowedExtension(QStringLiteral("jpeg")), QStringLiteral("jpeg"));
    // Anything off the list falls back to png, so text with path separators cannot reach a file
    // name through the extension.
    EXPECT_EQ(CharacterCardImportService::allowedExtension(QStringLiteral("svg")), QStringLiteral("png"));
    EXPECT_EQ(CharacterCardImportService::allowedExtension(QStringLiteral("../x")), QStringLiteral("png"));
}

} // namespace
