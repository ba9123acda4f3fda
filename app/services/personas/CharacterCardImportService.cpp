/*
 * Turns picked character cards into personas and picked images or zip archives into expression
 * sprites, storing the pictures under the documents folder. Both imports read a file under a size
 * cap, parse or match it in memory, and write images through one shared routine that returns a
 * relative path. Cards fail one by one and are listed in the result, whereas sprite import and
 * deletion throw to the caller. The personas and sprite maps are only returned: saving them, and
 * deleting files that are no longer used, is up to the caller.
 */
#include "CharacterCardImportService.h"

#include "services/storage/AppPaths.h"
#include "utils/ExpressionTags.h"
#include "utils/Timestamp.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace
{

// Lower case and without the dot; the comparison is exact, so a name has to be lowered before it
// is looked up here.
const QStringList &cardImageExtensions()
{
    static const QStringList list{QStringLiteral("png"), QStringLiteral("webp"), QStringLiteral("jpg"),
                                  QStringLiteral("jpeg"), QStringLiteral("gif")};
    return list;
}

qint64 cardImportMicrosNow()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

// Without a slash lastIndexOf gives -1 and the cut starts at 0, so "joy.png" comes back whole and
// "faces/joy.png" becomes "joy.png".
QString cardImportLastSegment(const QString &path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// Keeps one entry per file name: a later failure under the same name replaces the reason and keeps
// the place in the list.
void recordCardFailure(CharacterCardImportResult &result, const QString &name, const QString &reason)
{
    for (auto &failure : result.failures) {
        if (failure.first == name) {
            failure.second = reason;
            return;
        }
    }
    result.failures.append({name, reason});
}

// The bytes importing the card writes: its avatar and a sprite per label.
qint64 cardImageBytes(const CharacterCard &card)
{
    // Counts what is written, not what the card holds: a 2 MB image used for three labels counts
    // as 6 MB.
    qint64 writing = card.avatar ? card.avatar->bytes.size() : 0;
    for (const auto &sprite : card.expressionSprites)
        writing += sprite.second.bytes.size();
    return writing;
}

QString personaSpriteFolder(const QString &personaId)
{
    return QStringLiteral("images/sprites/") + CharacterCardImportService::safePersonaId(personaId);
}

} // namespace

// An extension outside the list becomes "png"; only the file name changes, the bytes are stored as
// they are.
QString CharacterCardImportService::allowedExtension(const QString &extension)
{
    return cardImageExtensions().contains(extension) ? extension : QStringLiteral("png");
}

// Turns an id into a single folder name: "a/b.c" becomes "a_b_c", and ".." becomes "__". Ids made
// by personaFromCard consist of allowed characters and pass unchanged.
QString CharacterCardImportService::safePersonaId(const QString &personaId)
{
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9_\\-]"));
    QString safe = personaId;
    return safe.replace(unsafe, QStringLiteral("_"));
}

// Writes one image and returns its path, or throws with a reason; there is no empty result to
// check for.
QString CharacterCardImportService::_saveImage(const QByteArray &bytes, const QString &extension, const QString &folder,
                                               const QString &baseName)
{
    const QString documents = AppPaths::documentsDir();
    if (documents.isEmpty()) throw std::runtime_error("No documents folder");
    const QString ext = allowedExtension(extension);
    // A new name per write, so a replaced image never overwrites the old file.
    qint64 time = cardImportMicrosNow();
    QString relative;
    // Counts the time up until the name is free. If joy_1000.png exists, the next try is
    // joy_1001.png, so two images saved within one microsecond still get their own files.
    do {
        relative =
            folder + QLatin1Char('/') + baseName + QLatin1Char('_') + QString::number(time++) + QLatin1Char('.') + ext;
    } while (QFileInfo::exists(QDir(documents).filePath(relative)));
    const QString absolute = QDir(documents).filePath(relative);
    if (!QDir().mkpath(QFileInfo(absolute).absolutePath()))
        throw std::runtime_error(QString(QStringLiteral("Could not create the folder for ") + relative).toStdString());
    // Nothing appears under the final name until commit succeeds, so a full disk leaves no cut-off
    // image behind.
    QSaveFile file(absolute);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw std::runtime_error(
            QString(QStringLiteral("Could not write ") + relative + QStringLiteral(": ") + file.errorString())
                .toStdString());
    // Relative to the documents folder and with forward slashes, the form that deleteSpriteFiles
    // expects back.
    return relative;
}

QString CharacterCardImportService::_saveSprite(const QString &personaId, const QString &label, const CardImage &image)
{
    return _saveImage(image.bytes, image.extension, personaSpriteFolder(personaId), label);
}

QString CharacterCardImportService::saveSpriteBytes(const QString &personaId, const QString &label,
                                                    const QByteArray &bytes, const QString &extension)
{
    return _saveSprite(personaId, label, CardImage{.bytes = bytes, .extension = extension});
}

// Bytes already in memory are preferred and the path is then not opened. A file of exactly
// `maxBytes` is still accepted on both ways.
QByteArray CharacterCardImportService::_bytesOf(const PickedFile &file, qint64 maxBytes)
{
    if (file.bytes) {
        if (file.bytes->size() > maxBytes)
            throw std::runtime_error(QStringLiteral("%1 is too large to import.").arg(file.name).toStdString());
        return *file.bytes;
    }
    QFile in(file.path);
    if (!in.open(QIODevice::ReadOnly))
        throw std::runtime_error(
            QStringLiteral("Could not read %1: %2").arg(file.name, in.errorString()).toStdString());
    // The size is checked before reading, so a huge pick is never loaded.
    if (in.size() > maxBytes)
        throw std::runtime_error(QStringLiteral("%1 is too large to import.").arg(file.name).toStdString());
    return in.readAll();
}

// Builds the persona and writes its images as it goes. `index` keeps ids apart when several cards
// are imported in the same millisecond: 0 and 1 at time 1000 give sp_1000_0 and sp_1000_1.
SystemPrompt CharacterCardImportService::personaFromCard(const CharacterCard &card, int index, const QString &userName)
{
    const Timestamp now = Timestamp::now();
    const QString id = QStringLiteral("sp_") + QString::number(now.millisecondsSinceEpoch()) + QLatin1Char('_') +
                       QString::number(index);

    SystemPrompt persona;
    persona.id = id;
    persona.name = card.name;
    persona.content = buildPersonaPromptFromCard(card, userName);
    persona.createdAt = now;
    persona.updatedAt = now;
    // Counted before anything is written: one image named by many labels is
    // written once per label.
    const qint64 writing = cardImageBytes(card);
    // Thrown before the first write, so a card over the limit leaves no files behind.
    if (writing > CharacterCardLimits::kMaxWrittenBytes)
        throw CharacterCardException(QStringLiteral("The card's images are too large to import (over %1 MB together).")
                                         .arg(CharacterCardLimits::kMaxWrittenBytes / (1024 * 1024)));
    if (card.avatar)
        persona.avatarPath = _saveImage(card.avatar->bytes, card.avatar->extension, QStringLiteral("images"),
                                        QStringLiteral("card_") + id);
    SystemPrompt::SpriteMap sprites;
    for (const auto &[label, image] : card.expressionSprites)
        sprites.append({label, _saveImage(image.bytes, image.extension, personaSpriteFolder(id), label)});
    // A card without sprites leaves the field unset rather than storing an empty map.
    if (!sprites.isEmpty()) persona.expressionSprites = sprites;

    // Macros are replaced before trimming, so a greeting that turns out blank only after the
    // replacement is dropped too.
    const QString greeting = substituteCardMacros(card.firstMes, card.name, userName).trimmed();
    if (!greeting.isEmpty()) persona.greeting = greeting;
    QStringList alternates;
    for (const QString &text : card.alternateGreetings) {
        // Blank alternates are left out and the others keep the card's order.
        const QString alternate = substituteCardMacros(text, card.name, userName).trimmed();
        if (!alternate.isEmpty()) alternates.append(alternate);
    }
    if (!alternates.isEmpty()) persona.alternateGreetings = alternates;
    // The same for every imported card; nothing in the card can change these three.
    persona.shareMemories = false;
    persona.memoryWriteScope = MemoryScope::global;
    persona.useCustomParams = false;
    return persona;
}

CharacterCardImportResult CharacterCardImportService::importCards(const QList<PickedFile> &files,
                                                                  const QString &userName)
{
    CharacterCardImportResult result;
    // Each card is capped, and so are all of one pick together: many cards
    // must not fill the disk either.
    qint64 written = 0;
    // The position in the pick goes into the persona id, so a failed card leaves a gap in the
    // numbers but never causes a repeat.
    for (int i = 0; i < files.size(); ++i) {
        const PickedFile &file = files.at(i);
        try {
            const CharacterCard card =
                parseCharacterCardFile(file.name, _bytesOf(file, CharacterCardLimits::kMaxFileBytes));
            const qint64 writing = cardImageBytes(card);
            // A card too large on its own is let through here, because personaFromCard refuses it
            // with the message that fits. Suppose the limits were 100 per card and 200 per pick,
            // with 150 written: a card of 60 fails here, and a following one of 40 still passes at
            // 190.
            if (writing <= CharacterCardLimits::kMaxWrittenBytes &&
                written + writing > CharacterCardLimits::kMaxPickWrittenBytes)
                throw CharacterCardException(
                    QStringLiteral("The picked cards' images are too large to import together (over %1 MB).")
                        .arg(CharacterCardLimits::kMaxPickWrittenBytes / (1024 * 1024)));
            result.personas.append(personaFromCard(card, i, userName));
            // Added only once the persona is built, so a card that failed does not use up the
            // allowance of those after it.
            written += writing;
            result.skippedLoreEntries += card.skippedLoreCount;
        } catch (const CharacterCardException &error) {
            // Card errors carry a text meant for the user and are not logged; other exceptions are
            // logged as well as listed.
            recordCardFailure(result, file.name, error.message);
        } catch (const std::exception &error) {
            const QString text = QString::fromUtf8(error.what());
            qDebug().noquote() << QStringLiteral("Character card import failed for ") + file.name +
                                      QStringLiteral(": ") + text;
            recordCardFailure(result, file.name, text);
        }
    }
    return result;
}

// Works in two phases: all files are read and matched first, then the images are written. A file
// that cannot be read or is too large therefore throws before anything is stored.
SpriteImportResult CharacterCardImportService::importSprites(const SystemPrompt &persona,
                                                             const QList<PickedFile> &files)
{
    QList<PickedFile> sorted = files;
    // Sorting by name makes the winner among files with the same label independent of the order
    // they were picked in.
    std::sort(sorted.begin(), sorted.end(), [](const PickedFile &a, const PickedFile &b) { return a.name < b.name; });

    // Label -> image, the first file in sort order winning.
    QList<std::pair<QString, CardImage>> found;
    SpriteImportResult result;
    // Takes one image, loose or from an archive. Folders inside an archive are ignored:
    // "set/joy.png" is judged as "joy.png".
    const auto consider = [&](const QString &path, const QByteArray &bytes) {
        const QString name = cardImportLastSegment(path);
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        // A dot at position 0 starts a hidden file, not an extension, so ".png" is passed over.
        const QString extension = dot > 0 ? name.mid(dot + 1).toLower() : QString();
        // Files that are no images are skipped silently, while an image whose name gives no label
        // is reported as unmatched.
        if (!cardImageExtensions().contains(extension)) return;
        const std::optional<QString> label = ExpressionTags::normalizeExpressionLabel(name.left(dot));
        if (!label) {
            result.unmatched.append(name);
            return;
        }
        // A later image for a label already found is dropped and not listed as unmatched.
        const bool taken =
            std::any_of(found.cbegin(), found.cend(), [&](const auto &entry) { return entry.first == *label; });
        if (!taken) found.append({*label, CardImage{.bytes = bytes, .extension = extension}});
    };
    for (const PickedFile &file : sorted) {
        // The ending decides, in any case of letters. An archive may be as large as a card file,
        // while a loose image has the same cap as a single archive entry.
        if (file.name.toLower().endsWith(QLatin1String(".zip"))) {
            for (const auto &[path, bytes] : readSpriteArchive(_bytesOf(file, CharacterCardLimits::kMaxFileBytes)))
                consider(path, bytes);
        } else {
            consider(file.name, _bytesOf(file, CharacterCardLimits::kMaxZipEntryBytes));
        }
    }

    // Starts from the persona's present sprites, so labels missing from this pick keep their
    // images.
    result.sprites = persona.expressionSprites.value_or(SystemPrompt::SpriteMap{});
    for (const auto &[label, image] : found) {
        const QString path = _saveSprite(persona.id, label, image);
        // With "joy" present and "joy" and "sad" found, "joy" is pointed at the new file and "sad"
        // is appended. The old file of "joy" stays on disk.
        const auto existing = std::find_if(result.sprites.begin(), result.sprites.end(),
                                           [&](const auto &entry) { return entry.first == label; });
        if (existing != result.sprites.end())
            existing->second = path;
        else
            result.sprites.append({label, path});
    }
    // Counts replaced labels as well as new ones, 2 in that example.
    result.addedCount = int(found.size());
    return result;
}

// Deletes only regular files that really lie below the sprites folder; other paths are skipped
// without an error.
void CharacterCardImportService::deleteSpriteFiles(const QStringList &relativePaths)
{
    const QString documents = AppPaths::documentsDir();
    if (documents.isEmpty()) throw std::runtime_error("No documents folder");
    // Resolved in the same way as each file below, so the two paths can be compared even when the
    // documents folder is reached through a link.
    const QString spritesRoot =
        QFileInfo(QDir(documents).filePath(QStringLiteral("images/sprites"))).canonicalFilePath();
    if (spritesRoot.isEmpty()) return; // no sprite was ever stored
    for (const QString &relative : relativePaths) {
        // Avatars lie directly under "images/" and fail this test, so they are not deleted here.
        if (!relative.startsWith(QLatin1String("images/sprites/"))) continue;
        const QFileInfo info(QDir(documents).filePath(relative));
        // "images/sprites/../../x" and links that lead out are left alone.
        const QString canonical = info.canonicalFilePath();
        // The canonical path is empty for a file that does not exist, so deleting the same sprite
        // twice does no harm.
        if (canonical.isEmpty() || info.isSymLink() || !info.isFile()) continue;
        // The added slash matters: without it a neighbouring folder such as "sprites_old" would
        // match the prefix too.
        if (!canonical.startsWith(spritesRoot + QLatin1Char('/'))) continue;
        // A file that cannot be removed is logged and the loop goes on with the rest.
        if (!QFile::remove(canonical)) qDebug().noquote() << QStringLiteral("Could not delete sprite ") + relative;
    }
}
