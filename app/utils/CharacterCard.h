#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <stdexcept>
#include <utility>

// Character cards, the role-play community's exchange format: a PNG carrying
// the card JSON in a text chunk, a bare .json card, or a .charx zip holding
// card.json and its images. Pure functions: bytes in, card out, nothing on disk.

// An image taken from a card's container, bytes unchanged.
struct CardImage {
    QByteArray bytes;
    QString extension; // lower case, no dot ("png"), from the container

    bool operator==(const CardImage &) const = default;
};

// The card files' own name for the field that says which card version they follow.
inline constexpr char kCharacterCardFormatField[] = "spec";

struct CharacterCard {
    // Expression label ("joy") to its image, first asset of a label first.
    using SpriteMap = QList<std::pair<QString, CardImage>>;

    QString name; // never empty
    QString description;
    QString personality;
    QString scenario;
    QString firstMes;
    QStringList alternateGreetings;
    QString mesExample;
    QString systemPrompt;
    QString postHistoryInstructions;
    QStringList constantLore; // the always-on lorebook entries
    int skippedLoreCount = 0; // keyword-triggered entries, not imported
    std::optional<CardImage> avatar;
    SpriteMap expressionSprites;

    // The given images replace the card's; absent ones keep the card's.
    CharacterCard withImages(std::optional<CardImage> newAvatar,
                             std::optional<SpriteMap> newSprites = std::nullopt) const;
};

// A card that cannot be read; message is a sentence for the user.
class CharacterCardException : public std::runtime_error
{
public:
    explicit CharacterCardException(const QString &message);
    QString message;
};

// Bounds on what a picked file may make us read or inflate.
namespace CharacterCardLimits
{
inline constexpr qint64 kMaxFileBytes = 64LL * 1024 * 1024;
inline constexpr qint64 kMaxTextChunkBytes = 16LL * 1024 * 1024;
inline constexpr qint64 kMaxCardJsonBytes = 16LL * 1024 * 1024;
inline constexpr int kMaxZipEntries = 2000;
inline constexpr qint64 kMaxZipEntryBytes = 32LL * 1024 * 1024;
inline constexpr qint64 kMaxZipTotalBytes = 256LL * 1024 * 1024;
inline constexpr qint64 kMaxZipExpansion = 100;
// What importing one card may write: its avatar and every label's sprite, a
// copy per label even when several labels name the same image.
inline constexpr qint64 kMaxWrittenBytes = kMaxZipTotalBytes;
// What all the cards of one pick may write together.
inline constexpr qint64 kMaxPickWrittenBytes = kMaxWrittenBytes;
} // namespace CharacterCardLimits

// PNG, CHARX (by name or zip signature) or JSON text, in that order. Throws
// CharacterCardException, or the JSON parser's error for malformed JSON.
CharacterCard parseCharacterCardFile(const QString &fileName, const QByteArray &bytes);
// The card JSON of a PNG ("ccv3" before "chara"), none for other bytes or a
// PNG without a readable card chunk.
std::optional<nlohmann::ordered_json> readPngCardJson(const QByteArray &bytes);
// The fields of a version 1, 2 or 3 card object; no images.
CharacterCard parseCharacterCardJson(const nlohmann::ordered_json &card);
// The persona prompt: instructions, description, personality, scenario, world
// info, example dialogue and the post-history note, blank lines between.
QString buildPersonaPromptFromCard(const CharacterCard &card, const QString &userName);
// The image files of a sprite zip with their full paths, sorted by path in
// code-unit order; entries with a hidden path segment ("__MACOSX/._joy.png",
// ".DS_Store") are left out. Throws CharacterCardException for an unreadable
// zip or one past the archive caps.
QList<std::pair<QString, QByteArray>> readSpriteArchive(const QByteArray &zipBytes);
// {{char}}, <BOT>, {{user}}, <USER> replaced (names inserted literally) and
// {{original}} removed, case-insensitively.
QString substituteCardMacros(const QString &text, const QString &characterName, const QString &userName);
