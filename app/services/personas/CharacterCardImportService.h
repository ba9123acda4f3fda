#pragma once

#include "models/SystemPrompt.h"
#include "utils/CharacterCard.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// One file the user picked: its bytes when the picker holds them, else its path.
struct PickedFile {
    QString name; // the file name shown to the user
    QString path;
    std::optional<QByteArray> bytes{};
};

struct CharacterCardImportResult {
    QList<SystemPrompt> personas;                  // in the order of the pick
    QList<std::pair<QString, QString>> failures{}; // file name -> reason, one per name
    int skippedLoreEntries = 0;
};

struct SpriteImportResult {
    SystemPrompt::SpriteMap sprites; // the persona's whole new map
    int addedCount = 0;
    QStringList unmatched; // image names that name no expression
};

// Turns picked files into persona records and keeps the image files personas
// use. Nothing here stores a persona; paths returned are relative to the
// documents folder. Blocking file work: callers run it on the thread pool.
class CharacterCardImportService
{
public:
    // Every file becomes a persona or a failure; one failing never stops the others.
    static CharacterCardImportResult importCards(const QList<PickedFile> &files, const QString &userName);
    // A new, unsaved persona from a card; its images are written under images/.
    static SystemPrompt personaFromCard(const CharacterCard &card, int index, const QString &userName);
    // Images (and zips of images) named after expressions, added to the persona's
    // sprites. Throws for an unreadable file or zip and a failed write.
    static SpriteImportResult importSprites(const SystemPrompt &persona, const QList<PickedFile> &files);
    static QString saveSpriteBytes(const QString &personaId, const QString &label, const QByteArray &bytes,
                                   const QString &extension);
    // Deletes only regular files that really lie inside images/sprites/.
    static void deleteSpriteFiles(const QStringList &relativePaths);

    // "png", "webp", "jpg", "jpeg" or "gif"; anything else is stored as "png".
    static QString allowedExtension(const QString &extension);
    // The persona id with anything but A-Z, a-z, 0-9, "_" and "-" made "_".
    static QString safePersonaId(const QString &personaId);

    static QString _saveSprite(const QString &personaId, const QString &label, const CardImage &image);
    static QString _saveImage(const QByteArray &bytes, const QString &extension, const QString &folder,
                              const QString &baseName);
    static QByteArray _bytesOf(const PickedFile &file, qint64 maxBytes);
};
