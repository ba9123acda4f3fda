/*
 * Feeds hand-built PNG, zip and JSON input to the card parser and compares the parsed fields, the
 * failure sentences and the finished persona prompt. The helpers assemble a PNG chunk by chunk and
 * pack archives through a temporary folder, so a case can damage one part and leave the rest well
 * formed. Raw bytes enter through parseCharacterCardFile(), while field rules are checked on
 * decoded JSON. Macro replacement and prompt building are then tested on plain strings and cards
 * filled in by hand.
 */
#include "utils/CharacterCard.h"

#include "composer/ComposerTestFiles.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <zlib.h>

namespace
{

using Json = nlohmann::ordered_json;

// Makes a complete zlib stream, the form that compressed PNG text uses. compressBound() gives the
// worst-case size for the buffer, and compress() then overwrites size with the real one.
QByteArray deflated(const QByteArray &data)
{
    uLongf size = compressBound(uLong(data.size()));
    QByteArray out(qsizetype(size), '\0');
    compress(reinterpret_cast<Bytef *>(out.data()), &size, reinterpret_cast<const Bytef *>(data.constData()),
             uLong(data.size()));
    // Without this cut the unused zero bytes of the buffer would become part of the chunk.
    out.resize(qsizetype(size));
    return out;
}

// A negative claimedLength writes the true data size. Any other value goes into the length field
// as it is while the data stays unchanged, which gives a chunk that lies about its size but still
// has a matching CRC.
QByteArray pngChunk(const QByteArray &type, const QByteArray &data, qint64 claimedLength = -1)
{
    const quint32 length = claimedLength < 0 ? quint32(data.size()) : quint32(claimedLength);
    QByteArray chunk;
    // PNG integers are big-endian: a length of 13 is written as 00 00 00 0D.
    chunk.append(char(length >> 24)).append(char(length >> 16)).append(char(length >> 8)).append(char(length));
    chunk.append(type).append(data);
    // The CRC covers the type and the data but not the length, so the first four bytes are
    // skipped. The inner call with a null buffer returns zlib's starting value.
    const uLong crc =
        crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef *>(chunk.constData() + 4), uInt(chunk.size() - 4));
    chunk.append(char(crc >> 24)).append(char(crc >> 16)).append(char(crc >> 8)).append(char(crc));
    return chunk;
}

QByteArray pngWith(const QList<QByteArray> &chunks)
{
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    // The header has the right length of 13 but filler content; the file only has to survive a
    // walk over its chunks, not be decoded as a picture.
    png += pngChunk("IHDR", QByteArray(13, '\1'));
    for (const QByteArray &chunk : chunks)
        png += chunk;
    png += pngChunk("IEND", {});
    return png;
}

QByteArray tEXt(const QByteArray &keyword, const QByteArray &text)
{
    return pngChunk("tEXt", keyword + '\0' + text);
}

// The first zero ends the keyword; the second is the compression method, where 0 means deflate.
QByteArray zTXt(const QByteArray &keyword, const QByteArray &text)
{
    return pngChunk("zTXt", keyword + '\0' + '\0' + deflated(text));
}

// After the keyword come the compression flag, the method byte, the language tag with its zero and
// an empty translated keyword with its zero. A reader has to step over all of these before it
// reaches the text, even when the text is not compressed.
QByteArray iTXt(const QByteArray &keyword, const QByteArray &text, bool compressed)
{
    return pngChunk("iTXt", keyword + '\0' + char(compressed ? 1 : 0) + '\0' + "en" + '\0' + '\0' +
                                (compressed ? deflated(text) : text));
}

QByteArray cardJson(const char *name, const char *format = "chara_card_v2")
{
    return QByteArray::fromStdString(
        Json{{kCharacterCardFormatField, format}, {"data", {{"name", name}, {"description", "d"}}}}.dump());
}

// The bytes are read before the function returns, and locals are destroyed in reverse order: the
// file closes first, then the folder is removed with the archive in it.
QByteArray charx(const QList<QPair<QString, QByteArray>> &entries)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("card.charx"));
    EXPECT_TRUE(ComposerTestFiles::writeZip(path, entries));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

// Only CharacterCardException is turned into text. Any other exception leaves this function and
// fails the test, so a case also checks the type of the error. The fallback text equals none of
// the expected sentences.
QString failureOf(const QString &name, const QByteArray &bytes)
{
    try {
        parseCharacterCardFile(name, bytes);
    } catch (const CharacterCardException &error) {
        return error.message;
    }
    return QStringLiteral("(no failure)");
}

TEST(CharacterCard, PngChunksInEveryLayout)
{
    const QByteArray v2 = cardJson("Ann");
    struct Case {
        const char *what;
        QByteArray png;
        QString name;
    };
    // The last three cases fix the precedence: ccv3 wins even though it comes second, an
    // unreadable ccv3 gives way to chara even though it comes first, and between two chunks with
    // the same keyword the later one counts.
    const Case cases[] = {
        {"tEXt base64", pngWith({tEXt("chara", v2.toBase64())}), "Ann"},
        {"keyword in any case", pngWith({tEXt("ChArA", v2.toBase64())}), "Ann"},
        {"base64 with line feeds, no padding",
         pngWith({tEXt("chara", v2.toBase64().insert(8, "\n").insert(20, "\r\n").replace("=", ""))}), "Ann"},
        {"plain JSON text", pngWith({tEXt("chara", v2)}), "Ann"},
        {"zTXt", pngWith({zTXt("chara", v2.toBase64())}), "Ann"},
        {"iTXt compressed", pngWith({iTXt("chara", v2.toBase64(), true)}), "Ann"},
        {"iTXt plain", pngWith({iTXt("chara", v2.toBase64(), false)}), "Ann"},
        {"ccv3 wins over chara",
         pngWith({tEXt("chara", v2.toBase64()), tEXt("ccv3", cardJson("Three", "chara_card_v3").toBase64())}), "Three"},
        {"broken ccv3 falls back", pngWith({tEXt("ccv3", "@@@not json"), tEXt("chara", v2.toBase64())}), "Ann"},
        {"later chunk replaces", pngWith({tEXt("chara", cardJson("Old").toBase64()), tEXt("chara", v2.toBase64())}),
         "Ann"},
    };
    for (const Case &c : cases) {
        const CharacterCard card = parseCharacterCardFile(QStringLiteral("a.png"), c.png);
        EXPECT_EQ(card.name, c.name) << c.what;
        ASSERT_TRUE(card.avatar) << c.what;
        // The avatar is the picked file byte for byte, with its text chunks still in it.
        EXPECT_EQ(card.avatar->bytes, c.png) << c.what;
        EXPECT_EQ(card.avatar->extension, QStringLiteral("png"));
        EXPECT_TRUE(card.expressionSprites.isEmpty());
    }
}

TEST(CharacterCard, DamagedFilesFailWithTheirSentence)
{
    // A missing, cut off or unreadable text chunk all end in this one sentence; the parser does
    // not tell the user which of them it met.
    const QString pngMessage = QStringLiteral("This PNG has no character card data. Export it from SillyTavern or "
                                              "download the card PNG, not a plain image.");
    const QByteArray good = pngWith({tEXt("chara", cardJson("Ann").toBase64())});
    QByteArray chunkPastEnd = pngWith({});
    // Offset 33 is the 8-byte signature plus the 25-byte IHDR chunk (4 length, 4 type, 13 data, 4
    // CRC), so the false chunk sits right before IEND. The claimed length is passed as a 64-bit
    // value; it therefore stays positive and is not taken for the -1 default.
    chunkPastEnd.insert(33, pngChunk("tEXt", "chara\0x", 0xFFFFFFFFLL).left(20));
    struct Case {
        const char *what;
        QString name;
        QByteArray bytes;
        QString message;
    };
    // Content comes before the name: a PNG called a.charx gets the PNG sentence, and bytes that
    // begin with the zip signature get the zip one. Literals with zero bytes inside need an
    // explicit size, because QByteArray would otherwise stop at the first zero: "chara", three
    // control bytes and "en" make 10.
    const Case cases[] = {
        {"plain PNG", "a.png", pngWith({}), pngMessage},
        {"plain PNG named .charx", "a.charx", pngWith({}), pngMessage},
        {"other keyword", "a.png", pngWith({tEXt("comment", cardJson("Ann").toBase64())}), pngMessage},
        {"truncated PNG", "a.png", good.left(good.size() / 2), pngMessage},
        {"length 0xFFFFFFFF", "a.png", chunkPastEnd, pngMessage},
        {"iTXt without its zero bytes", "a.png", pngWith({pngChunk("iTXt", QByteArray("chara\0\1\0en", 10))}),
         pngMessage},
        {"broken zlib", "a.png", pngWith({pngChunk("zTXt", QByteArray("chara\0\0", 7) + "garbage")}), pngMessage},
        {"not a card", "notes.txt", "hello",
         QStringLiteral("Not a character card. Use a SillyTavern card PNG, a "
                        ".json card or a .charx file.")},
        {"JSON array file", "a.json", "[1,2]",
         QStringLiteral("Not a character card. Use a SillyTavern card PNG, a .json card or a .charx file.")},
        {"no name", "a.json", R"({"description": "x"})", QStringLiteral("The card has no character name.")},
        {"not a zip", "a.charx", "PK\x03\x04garbage", QStringLiteral("The .charx file is not a valid zip.")},
        {"charx without card", "a.charx", charx({{"x.txt", "x"}}), QStringLiteral("The .charx file has no card.json.")},
        {"charx card is array", "a.charx", charx({{"card.json", "[]"}}),
         QStringLiteral("The card JSON is not an object.")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(failureOf(c.name, c.bytes), c.message) << c.what;
    // Broken JSON syntax surfaces as the JSON library's own exception, not as a
    // CharacterCardException, so a caller has to handle both kinds.
    EXPECT_THROW(parseCharacterCardFile(QStringLiteral("a.json"), "{not json"), nlohmann::json::exception);
}

TEST(CharacterCard, FieldsOfEachVersion)
{
    // A card without a format field is read by its older key names. Among the alternate greetings
    // the blank ones are dropped and the number 5 is kept as text.
    const CharacterCard v1 = parseCharacterCardJson(Json::parse(
        R"({"char_name": "Old", "char_persona": "p", "world_scenario": "w", "char_greeting": "hi",
            "example_dialogue": "ex", "alternate_greetings": ["a", " ", "", 5]})"));
    EXPECT_EQ(v1.name, QStringLiteral("Old"));
    EXPECT_EQ(v1.description, QStringLiteral("p"));
    EXPECT_EQ(v1.scenario, QStringLiteral("w"));
    EXPECT_EQ(v1.firstMes, QStringLiteral("hi"));
    EXPECT_EQ(v1.mesExample, QStringLiteral("ex"));
    EXPECT_EQ(v1.alternateGreetings, (QStringList{"a", "5"}));

    // A v2 card without "data" reads from the top level; a numeric name is text.
    EXPECT_EQ(parseCharacterCardJson(Json::parse(R"({"spec": "chara_card_v2", "name": 42})")).name,
              QStringLiteral("42"));

    // Of the five entries only "always" is kept and only "keyed" is counted as skipped, because it
    // is enabled, has text and is not constant. The disabled entry, the blank one and the bare
    // number are neither kept nor counted.
    const CharacterCard lore = parseCharacterCardJson(Json::parse(R"({"spec": "chara_card_v3", "data": {
        "name": "  Lee  ", "character_book": {"entries": [
            {"content": "always", "constant": true}, {"content": "keyed", "keys": ["x"]},
            {"content": "off", "constant": true, "enabled": false}, {"content": "  ", "constant": true}, 7]}}})"));
    EXPECT_EQ(lore.name, QStringLiteral("Lee"));
    EXPECT_EQ(lore.constantLore, QStringList{"always"});
    EXPECT_EQ(lore.skippedLoreCount, 1);
}

TEST(CharacterCard, CharxTakesAvatarAndSprites)
{
    const Json card = {
        {kCharacterCardFormatField, "chara_card_v3"},
        {"data",
         {{"name", "Mia"},
          {"assets",
           {{{"type", "icon"}, {"uri", "embeded://assets/a.png"}, {"name", "first"}},
            {{"type", "ICON"}, {"uri", "embedded://assets/b.webp"}, {"name", "main"}},
            {{"type", "icon"}, {"uri", "embedded://assets/c.png"}, {"name", "other"}},
            {{"type", "emotion"}, {"uri", "embedded://assets/joy1.png"}, {"name", "joy"}},
            {{"type", "emotion"}, {"uri", "embedded://assets/joy2.png"}, {"name", "happy_2"}},
            {{"type", "emotion"}, {"uri", "embedded://assets/anger.png"}, {"name", "anger"}, {"ext", "JPG"}},
            {{"type", "emotion"}, {"uri", "embedded://assets/missing.png"}, {"name", "fear"}},
            {{"type", "emotion"}, {"uri", "https://x.test/remote.png"}, {"name", "sadness"}},
            {{"type", "emotion"}, {"uri", "embedded://assets/x.png"}, {"name", "???"}}}}}}};
    // The __MACOSX entry comes first and also ends in card.json, so taking the first match would
    // read junk. The real card is found inside a folder and in any letter case, while asset
    // addresses still count from the root of the archive.
    const QByteArray bytes = charx({{"__MACOSX/._card.json", "junk"},
                                    {"nested/Card.JSON", QByteArray::fromStdString(card.dump())},
                                    {"assets/a.png", "A"},
                                    {"assets/b.webp", "B"},
                                    {"assets/c.png", "C"},
                                    {"assets/joy1.png", "J1"},
                                    {"assets/joy2.png", "J2"},
                                    {"assets/anger.png", "AN"},
                                    {"assets/x.png", "X"}});
    // The zip signature decides, whatever the name says.
    const CharacterCard parsed = parseCharacterCardFile(QStringLiteral("card.json"), bytes);
    EXPECT_EQ(parsed.name, QStringLiteral("Mia"));
    ASSERT_TRUE(parsed.avatar);
    EXPECT_EQ(parsed.avatar->bytes, QByteArray("B"));
    EXPECT_EQ(parsed.avatar->extension, QStringLiteral("webp"));
    ASSERT_EQ(parsed.expressionSprites.size(), 2);
    EXPECT_EQ(parsed.expressionSprites.at(0).first, QStringLiteral("joy"));
    EXPECT_EQ(parsed.expressionSprites.at(0).second.bytes, QByteArray("J1"));
    EXPECT_EQ(parsed.expressionSprites.at(1).first, QStringLiteral("anger"));
    // The "ext" field beats the .png of the address and is lowercased.
    EXPECT_EQ(parsed.expressionSprites.at(1).second.extension, QStringLiteral("jpg"));
}

TEST(CharacterCard, ArchivesPastTheCapsAreRefused)
{
    // Highly compressible: a small file that would inflate far past its size.
    const QByteArray bomb = charx({{"card.json", cardJson("Bo")}, {"big.bin", QByteArray(40 * 1024 * 1024, 'a')}});
    // This card names big.bin as its icon, so here the 40 MiB entry has to be inflated and runs
    // into the size cap; the first archive holds the same entry but never asks for it.
    const Json withAsset = {
        {kCharacterCardFormatField, "chara_card_v2"},
        {"data", {{"name", "Bo"}, {"assets", {{{"type", "icon"}, {"uri", "embedded://big.bin"}}}}}}};
    const QByteArray bombAsset = charx(
        {{"card.json", QByteArray::fromStdString(withAsset.dump())}, {"big.bin", QByteArray(40 * 1024 * 1024, 'a')}});
    // The entry nobody names is never inflated.
    EXPECT_EQ(parseCharacterCardFile(QStringLiteral("a.charx"), bomb).name, QStringLiteral("Bo"));
    EXPECT_TRUE(failureOf(QStringLiteral("a.charx"), bombAsset).contains(QStringLiteral("too large")));

    QList<QPair<QString, QByteArray>> many{{"card.json", cardJson("Many")}};
    // Together with card.json this makes kMaxZipEntries + 2 entries.
    for (int i = 0; i < CharacterCardLimits::kMaxZipEntries + 1; ++i)
        many.append({QStringLiteral("f%1").arg(i), "x"});
    // card.json comes first, but the walk is bounded before any asset pass.
    const Json manyAssets = {
        {kCharacterCardFormatField, "chara_card_v2"},
        {"data", {{"name", "Many"}, {"assets", {{{"type", "icon"}, {"uri", "embedded://nope"}}}}}}};
    // The card is swapped for one that asks for an asset the archive does not have, so finding the
    // card alone does not finish the work.
    many[0].second = QByteArray::fromStdString(manyAssets.dump());
    EXPECT_TRUE(failureOf(QStringLiteral("a.charx"), charx(many)).contains(QStringLiteral("too many")));

    // One byte past the cap is enough. The size check has to come before JSON parsing: blanks
    // alone are not valid JSON, and the library's exception would pass straight through
    // failureOf().
    EXPECT_TRUE(failureOf(QStringLiteral("a.json"), QByteArray(CharacterCardLimits::kMaxFileBytes + 1, ' '))
                    .contains(QStringLiteral("too large")));
}

TEST(CharacterCard, MacrosAreReplacedLiterally)
{
    // Letter case and spaces inside the braces are ignored, the angle-bracket forms count as well,
    // and "{{original}}" disappears.
    EXPECT_EQ(substituteCardMacros(QStringLiteral("{{Char}} and {{ user }}, <bot> to <USER>{{original}}."),
                                   QStringLiteral("Ann"), QStringLiteral("Sam")),
              QStringLiteral("Ann and Sam, Ann to Sam."));
    // A name may hold text that looks like a capture reference. If it were used as a regular
    // expression replacement, \1 would be expanded instead of copied.
    EXPECT_EQ(substituteCardMacros(QStringLiteral("{{char}}"), QStringLiteral("A\\1$1"), QStringLiteral("u")),
              QStringLiteral("A\\1$1"));
    // The user steps run after the character steps.
    EXPECT_EQ(substituteCardMacros(QStringLiteral("{{char}}"), QStringLiteral("{{user}}'s pet"), QStringLiteral("Sam")),
              QStringLiteral("Sam's pet"));
    // An unknown macro stays in the text as it is.
    EXPECT_EQ(substituteCardMacros(QStringLiteral("{{persona}}"), QStringLiteral("A"), QStringLiteral("B")),
              QStringLiteral("{{persona}}"));
}

TEST(CharacterCard, PersonaPrompt)
{
    // With no system prompt the builder writes its own opening sentence, and empty fields leave no
    // headings behind.
    CharacterCard onlyName;
    onlyName.name = QStringLiteral("Ann");
    EXPECT_EQ(buildPersonaPromptFromCard(onlyName, QStringLiteral("Sam")),
              QStringLiteral("You are Ann. Stay in character as Ann in this conversation with Sam. Write Ann's "
                             "replies only."));

    CharacterCard full;
    full.name = QStringLiteral("Ann");
    // A system prompt from the card takes the place of the default opening.
    full.systemPrompt = QStringLiteral("Be {{char}}.");
    full.description = QStringLiteral("{{char}} likes <USER>.");
    full.personality = QStringLiteral("kind");
    // A field of blanks counts as empty, so the expected text has no scenario heading.
    full.scenario = QStringLiteral("  ");
    full.constantLore = {QStringLiteral("Lore one"), QStringLiteral("Lore two")};
    // The first <START> is dropped and each later one turns into a "---" line; the blank line in
    // front of it goes too.
    full.mesExample = QStringLiteral("<START>\n{{user}}: hi\n{{char}}: hello\n\n<START>\n{{user}}: bye");
    // These instructions close the prompt, after the examples and without a heading of their own.
    full.postHistoryInstructions = QStringLiteral("Stay brief, {{user}}.");
    EXPECT_EQ(
        buildPersonaPromptFromCard(full, QStringLiteral("Sam")),
        QStringLiteral("Be Ann.\n\n## Ann\nAnn likes Sam.\n\n## Personality\nkind\n\n## World info\nLore one\n\n"
                       "Lore two\n\n## Example dialogue\nSam: hi\nAnn: hello\n---\nSam: bye\n\nStay brief, Sam."));
}

} // namespace
