// Images inside card archives: a damaged asset is passed over instead of
// failing the card, one image named by many labels cannot write more than a
// card may, and a sprite zip's refusals speak of the sprite archive.
#include "services/personas/CharacterCardImportService.h"
#include "services/storage/AppPaths.h"
#include "utils/CharacterCard.h"
#include "utils/ExpressionTags.h"

#include "PersonaTestHome.h"
#include "composer/ComposerTestFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace
{

using Json = nlohmann::ordered_json;

class CardArchiveImages : public ::testing::Test
{
protected:
    void SetUp() override { resetPersonaTestHome(); }

    QByteArray zipOf(const QList<QPair<QString, QByteArray>> &entries)
    {
        const QString path = QDir(m_root.path()).filePath(QStringLiteral("card.zip"));
        EXPECT_TRUE(ComposerTestFiles::writeZip(path, entries));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }
    // Bytes that deflate cannot shrink, so the archive is as large as its images.
    static QByteArray noise(qsizetype size, quint32 seed)
    {
        QByteArray bytes(size, Qt::Uninitialized);
        for (char &c : bytes) {
            seed = seed * 1664525u + 1013904223u;
            c = char(seed >> 24);
        }
        return bytes;
    }
    static qint64 imagesWritten()
    {
        qint64 total = 0;
        QDirIterator it(AppPaths::documentsDir() + QStringLiteral("/images"), QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            total += it.fileInfo().size();
        }
        return total;
    }

    QTemporaryDir m_root;
};

QByteArray cardWithAssets(const Json &assets)
{
    return QByteArray::fromStdString(
        Json{{kCharacterCardFormatField, "chara_card_v3"}, {"data", {{"name", "Mia"}, {"assets", assets}}}}.dump());
}

// Flips a byte in the middle of the named entry's stored data, as a damaged
// download would.
QByteArray damagedEntry(QByteArray zip, const QByteArray &name)
{
    const auto u16 = [&zip](qsizetype at) { return int(quint8(zip[at])) | int(quint8(zip[at + 1])) << 8; };
    const auto u32 = [&zip](qsizetype at) {
        return quint32(quint8(zip[at])) | quint32(quint8(zip[at + 1])) << 8 | quint32(quint8(zip[at + 2])) << 16 |
               quint32(quint8(zip[at + 3])) << 24;
    };
    for (qsizetype at = zip.indexOf("PK\x03\x04"); at >= 0; at = zip.indexOf("PK\x03\x04", at + 4)) {
        const int nameLength = u16(at + 26);
        if (zip.mid(at + 30, nameLength) != name) continue;
        const qsizetype data = at + 30 + nameLength + u16(at + 28);
        const quint32 compressed = u32(at + 18);
        const qsizetype middle = data + (compressed > 0 ? qsizetype(compressed) / 2 : 8);
        zip[middle] = char(zip[middle] ^ 0x5a);
        return zip;
    }
    ADD_FAILURE() << "no entry " << name.constData();
    return zip;
}

TEST_F(CardArchiveImages, ADamagedAssetIsPassedOverAndTheRestIsRead)
{
    const QByteArray card = cardWithAssets({{{"type", "icon"}, {"uri", "embedded://a.png"}},
                                            {{"type", "emotion"}, {"uri", "embedded://joy.png"}, {"name", "joy"}},
                                            {{"type", "emotion"}, {"uri", "embedded://anger.png"}, {"name", "anger"}}});
    const QByteArray avatar = noise(20000, 1);
    const QByteArray anger = noise(20000, 3);
    const QByteArray whole =
        zipOf({{"card.json", card}, {"a.png", avatar}, {"joy.png", noise(20000, 2)}, {"anger.png", anger}});

    const CharacterCard parsed = parseCharacterCardFile(QStringLiteral("mia.charx"), damagedEntry(whole, "joy.png"));
    EXPECT_EQ(parsed.name, QStringLiteral("Mia"));
    ASSERT_TRUE(parsed.avatar);
    EXPECT_TRUE(parsed.avatar->bytes == avatar);
    ASSERT_EQ(parsed.expressionSprites.size(), 1);
    EXPECT_EQ(parsed.expressionSprites.at(0).first, QStringLiteral("anger"));
    EXPECT_TRUE(parsed.expressionSprites.at(0).second.bytes == anger);

    // Without its card.json the file is still no card.
    try {
        parseCharacterCardFile(QStringLiteral("mia.charx"),
                               damagedEntry(zipOf({{"card.json", noise(5000, 4)}}), "card.json"));
        ADD_FAILURE() << "a damaged card.json was read";
    } catch (const CharacterCardException &error) {
        EXPECT_EQ(error.message, QStringLiteral("The .charx file is not a valid zip."));
    }
}

// Every label gets its own file, so one image named by many labels is counted
// once per label: past what a card may write, nothing is written.
TEST_F(CardArchiveImages, OneImageNamedByManyLabelsIsCountedPerLabel)
{
    const QStringList labels = ExpressionTags::labels().mid(0, 9);
    const auto sharing = [&labels](const char *uri) {
        Json assets = Json::array();
        for (const QString &label : labels)
            assets.push_back({{"type", "emotion"}, {"uri", uri}, {"name", label.toStdString()}});
        return cardWithAssets(assets);
    };
    // Nine labels on one 30 MB image would write 270 MB.
    const QByteArray big = noise(30 * 1024 * 1024, 5);
    ASSERT_GT(big.size() * labels.size(), CharacterCardLimits::kMaxWrittenBytes);
    const QByteArray heavy = zipOf({{"card.json", sharing("embedded://one.png")}, {"one.png", big}});
    const CharacterCardImportResult refused =
        CharacterCardImportService::importCards({PickedFile{.name = "heavy.charx", .path = {}, .bytes = heavy}}, "Sam");
    EXPECT_TRUE(refused.personas.isEmpty());
    ASSERT_EQ(refused.failures.size(), 1);
    EXPECT_EQ(refused.failures.at(0).second,
              QStringLiteral("The card's images are too large to import (over 256 MB together)."));
    EXPECT_EQ(imagesWritten(), 0);

    // A small shared image is written once for each label that names it.
    const QByteArray light = zipOf({{"card.json", sharing("embedded://one.png")}, {"one.png", "PNG"}});
    const CharacterCardImportResult imported =
        CharacterCardImportService::importCards({PickedFile{.name = "light.charx", .path = {}, .bytes = light}}, "Sam");
    ASSERT_EQ(imported.personas.size(), 1);
    ASSERT_TRUE(imported.personas.at(0).expressionSprites);
    EXPECT_EQ(imported.personas.at(0).expressionSprites->size(), labels.size());
    EXPECT_EQ(imagesWritten(), 3 * labels.size());
}

// Each card of a pick fits its own cap, but together they would write more
// than one pick may: the cards that fit are imported, the rest are refused
// and write nothing.
TEST_F(CardArchiveImages, TheCardsOfOnePickHaveATotalCap)
{
    // One 30 MB picture as the avatar and two sprites: 90 MB a card.
    const QByteArray card = cardWithAssets({{{"type", "icon"}, {"uri", "embedded://a.png"}},
                                            {{"type", "emotion"}, {"uri", "embedded://a.png"}, {"name", "joy"}},
                                            {{"type", "emotion"}, {"uri", "embedded://a.png"}, {"name", "anger"}}});
    const QByteArray image = noise(30 * 1024 * 1024, 7);
    const qint64 perCard = 3 * image.size();
    const QByteArray charx = zipOf({{"card.json", card}, {"a.png", image}});
    ASSERT_LE(perCard, CharacterCardLimits::kMaxWrittenBytes);
    QList<PickedFile> picked;
    for (int i = 0; i < 4; ++i)
        picked.append(PickedFile{.name = QStringLiteral("mia%1.charx").arg(i), .path = {}, .bytes = charx});
    const qint64 fitting = CharacterCardLimits::kMaxPickWrittenBytes / perCard;
    ASSERT_LT(fitting, picked.size());

    const CharacterCardImportResult result = CharacterCardImportService::importCards(picked, "Sam");
    EXPECT_EQ(result.personas.size(), fitting);
    EXPECT_EQ(result.failures.size(), picked.size() - fitting);
    for (const auto &failure : result.failures)
        EXPECT_EQ(failure.second,
                  QStringLiteral("The picked cards' images are too large to import together (over 256 MB)."));
    EXPECT_EQ(imagesWritten(), fitting * perCard);
    EXPECT_LE(imagesWritten(), CharacterCardLimits::kMaxPickWrittenBytes);
}

TEST_F(CardArchiveImages, SpriteZipRefusalsNameTheSpriteArchive)
{
    QList<QPair<QString, QByteArray>> many;
    for (int i = 0; i <= CharacterCardLimits::kMaxZipEntries; ++i)
        many.append({QStringLiteral("f%1.png").arg(i), "x"});
    const struct {
        const char *name;
        QByteArray zip;
        QString message;
    } cases[] = {
        {"an entry past the entry cap",
         zipOf({{"joy.png", QByteArray(CharacterCardLimits::kMaxZipEntryBytes + 1, 'a')}}),
         QStringLiteral("A file inside the sprite archive is too large to import (over 32 MB).")},
        {"past the expansion cap", zipOf({{"joy.png", QByteArray(8 * 1024 * 1024, 'a')}}),
         QStringLiteral("The unpacked sprite archive is too large to import")},
        {"too many files", zipOf(many), QStringLiteral("The sprite archive holds too many files (over 2000).")},
        {"a damaged image", damagedEntry(zipOf({{"joy.png", noise(20000, 6)}}), "joy.png"),
         QStringLiteral("The sprite archive is not a valid zip.")},
    };
    for (const auto &c : cases) {
        try {
            readSpriteArchive(c.zip);
            ADD_FAILURE() << c.name << ": read";
        } catch (const CharacterCardException &error) {
            EXPECT_TRUE(error.message.startsWith(c.message)) << c.name << ": " << error.message.toStdString();
            EXPECT_FALSE(error.message.contains(QStringLiteral(".charx"))) << c.name;
        }
    }
}

} // namespace
