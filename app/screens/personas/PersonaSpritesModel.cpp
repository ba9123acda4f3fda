/*
 * Shows and edits a persona's expression images, one cell for each known label. The model keeps no
 * copy of the record: reads and edits look the persona up by id, and an edit writes a new sprite
 * map back through save(). The settings provider's change signal is passed on as the model's own,
 * which makes QML read the cells again. Where files are replaced or removed, the record is saved
 * first and the old files deleted afterwards, so that it does not name a missing file. Imports run
 * on the thread pool, one at a time.
 */
#include "screens/personas/PersonaSpritesModel.h"
#include "screens/personas/SavedPrompt.h"

#include "l10n/AppLocalizations.h"
#include "providers/settings/SettingsProvider.h"
#include "services/composer/ImagePickerHelper.h"
#include "services/personas/CharacterCardImportService.h"
#include "utils/ExpressionTags.h"

#include <QFile>
#include <QFileInfo>
#include <QVariantMap>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <exception>

namespace
{

// The sprite map is a list of pairs, searched in order, and the first match wins. An unset map and
// a missing label both give nullopt, while an entry with an empty path still counts as present.
std::optional<QString> spritePathFor(const std::optional<SystemPrompt::SpriteMap> &sprites, const QString &label)
{
    if (!sprites) return std::nullopt;
    for (const auto &[key, path] : *sprites)
        if (key == label) return path;
    return std::nullopt;
}

} // namespace

PersonaSpritesModel::PersonaSpritesModel(QObject *parent) : QObject(parent) {}

void PersonaSpritesModel::setSettingsProvider(SettingsProvider *provider)
{
    if (m_settings == provider) return;
    if (m_settings) disconnect(m_settings, nullptr, this, nullptr);
    m_settings = provider;
    // Signal to signal: no state is cached here, so a settings change needs no work beyond telling
    // QML to read again.
    if (m_settings) connect(m_settings, &SettingsProvider::changed, this, &PersonaSpritesModel::changed);
    Q_EMIT settingsProviderChanged();
    Q_EMIT changed();
}

SettingsProvider *PersonaSpritesModel::settingsProvider() const
{
    return m_settings;
}

void PersonaSpritesModel::setPersonaId(const QString &id)
{
    if (m_personaId == id) return;
    m_personaId = id;
    Q_EMIT changed();
}

// Unlike the profile there is no remembered record to fall back on, so a deleted persona gives
// nullopt and cells() an empty list.
std::optional<SystemPrompt> PersonaSpritesModel::persona() const
{
    if (!m_settings || m_personaId.isEmpty()) return std::nullopt;
    return savedPrompt(m_settings->settings(), m_personaId);
}

QString PersonaSpritesModel::personaName() const
{
    const std::optional<SystemPrompt> p = persona();
    return p ? p->name : QString();
}

bool PersonaSpritesModel::hasSprites() const
{
    const std::optional<SystemPrompt> p = persona();
    // An unset map and an empty one both count as having no sprites.
    return p && p->expressionSprites && !p->expressionSprites->isEmpty();
}

// Labels with an entry come first, and both groups keep the order of ExpressionTags::labels().
// With labels a, b, c, d and entries for d and b the result is b, d, a, c. An entry whose label is
// not in that list gets no cell.
QStringList PersonaSpritesModel::orderedLabels(const std::optional<SystemPrompt::SpriteMap> &sprites)
{
    QStringList withEntry;
    QStringList without;
    for (const QString &label : ExpressionTags::labels())
        (spritePathFor(sprites, label) ? withEntry : without).append(label);
    return withEntry + without;
}

QVariantList PersonaSpritesModel::cells() const
{
    QVariantList out;
    const std::optional<SystemPrompt> p = persona();
    if (!p) return out;
    for (const QString &label : orderedLabels(p->expressionSprites)) {
        const std::optional<QString> path = spritePathFor(p->expressionSprites, label);
        // An entry whose file cannot be resolved keeps hasEntry true with an empty source, so the
        // grid can tell it from a label without an entry.
        const std::optional<QString> file = path ? ImagePickerHelper::resolveImagePathSync(*path) : std::nullopt;
        out.append(QVariantMap{{QStringLiteral("label"), label},
                               {QStringLiteral("hasEntry"), path.has_value()},
                               {QStringLiteral("source"), file ? QUrl::fromLocalFile(*file).toString() : QString()}});
    }
    return out;
}

SystemPrompt PersonaSpritesModel::withSprites(const SystemPrompt &persona, const SystemPrompt::SpriteMap &sprites)
{
    // Clearing needs its own flag, because a field left out of copyWith() means "keep what is
    // there".
    if (sprites.isEmpty()) return persona.copyWith({.clearExpressionSprites = true});
    return persona.copyWith({.expressionSprites = sprites});
}

// The record passed in supplies every field but the sprites, so callers should hand over the
// latest one. Without a provider nothing is saved.
void PersonaSpritesModel::save(const SystemPrompt &persona, const SystemPrompt::SpriteMap &sprites)
{
    if (m_settings) m_settings->updateSavedSystemPrompt(withSprites(persona, sprites));
}

QString PersonaSpritesModel::importNotice(int addedCount, const QStringList &unmatched)
{
    const AppLocalizations &l10n = AppLocalizations::instance();
    QStringList lines{l10n.plural(QStringLiteral("personaExpressionsImported"), addedCount)};
    // At most five names are listed: of seven unmatched files the first five appear and the other
    // two are left out. mid() copes with a shorter list.
    if (!unmatched.isEmpty())
        lines.append(l10n.format(QStringLiteral("personaExpressionsUnmatched"),
                                 {{QStringLiteral("files"), unmatched.mid(0, 5).join(QStringLiteral(", "))}}));
    return lines.join(QLatin1Char('\n'));
}

QString PersonaSpritesModel::removeAllQuestion() const
{
    return AppLocalizations::instance().format(QStringLiteral("personaExpressionsRemoveAllConfirm"),
                                               {{QStringLiteral("name"), personaName()}});
}

// Stores one picked image for a label. A missing persona or an unknown label is ignored silently,
// while a read or write error is reported through failed() and leaves the record as it was.
void PersonaSpritesModel::replace(const QString &label, const QUrl &file)
{
    const std::optional<SystemPrompt> first = persona();
    if (!first || !ExpressionTags::labels().contains(label)) return;
    // A path that arrives without the file scheme is not a local file to QUrl, so its text is used
    // as it stands.
    const QString path = file.isLocalFile() ? file.toLocalFile() : file.toString();
    QFile in(path);
    if (path.isEmpty() || !in.open(QIODevice::ReadOnly)) {
        Q_EMIT failed(QStringLiteral("Could not read %1: %2").arg(QFileInfo(path).fileName(), in.errorString()));
        return;
    }
    const QByteArray bytes = in.readAll();
    const QString name = QFileInfo(path).fileName();
    // "Happy.PNG" gives "png". A name without a dot gives an empty extension.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot >= 0 ? name.mid(dot + 1).toLower() : QString();
    QString stored;
    try {
        stored = CharacterCardImportService::saveSpriteBytes(first->id, label, bytes, extension);
    } catch (const std::exception &error) {
        Q_EMIT failed(QString::fromUtf8(error.what()));
        return;
    }
    // Read again after the file is written, so the change is built on the current record.
    const SystemPrompt latest = persona().value_or(*first);
    SystemPrompt::SpriteMap sprites = latest.expressionSprites.value_or(SystemPrompt::SpriteMap());
    std::optional<QString> old;
    bool found = false;
    // An existing entry is changed in place and keeps its position; a new label goes to the end.
    for (auto &[key, value] : sprites)
        if (key == label) {
            old = value;
            value = stored;
            found = true;
        }
    if (!found) sprites.append({label, stored});
    save(latest, sprites);
    // If the new image was stored under the old path, deleting that path would remove the image
    // just saved.
    if (old && *old != stored) {
        try {
            CharacterCardImportService::deleteSpriteFiles({*old});
        } catch (const std::exception &) {
            // A file left behind is only disk space.
        }
    }
}

void PersonaSpritesModel::remove(const QString &label)
{
    const std::optional<SystemPrompt> p = persona();
    if (!p) return;
    const std::optional<QString> old = spritePathFor(p->expressionSprites, label);
    if (!old) return;
    // Works on a copy, and the dereference is sound because a path was found in the map above.
    SystemPrompt::SpriteMap sprites = *p->expressionSprites;
    sprites.removeIf([&](const auto &entry) { return entry.first == label; });
    save(*p, sprites);
    try {
        CharacterCardImportService::deleteSpriteFiles({*old});
    } catch (const std::exception &) {
        // A file left behind is only disk space.
    }
}

void PersonaSpritesModel::removeAll()
{
    const std::optional<SystemPrompt> p = persona();
    if (!p || !p->expressionSprites || p->expressionSprites->isEmpty()) return;
    // The paths are gathered from the record before the save drops them.
    QStringList old;
    for (const auto &entry : *p->expressionSprites)
        old.append(entry.second);
    // The empty map takes the clearing branch of withSprites().
    save(*p, {});
    try {
        CharacterCardImportService::deleteSpriteFiles(old);
    } catch (const std::exception &) {
        // Files left behind are only disk space.
    }
}

// Signals real changes alone. The flag is also what makes importAwaited() refuse a second import.
void PersonaSpritesModel::setImporting(bool importing)
{
    if (m_importing == importing) return;
    m_importing = importing;
    Q_EMIT importingChanged();
}

void PersonaSpritesModel::importFiles(const QList<QUrl> &files)
{
    // The task is not kept; the coroutine runs on by itself and reports through signals.
    importAwaited(files);
}

// The list is taken by value because the coroutine outlives the call: a reference could dangle
// after the first suspension.
QCoro::Task<> PersonaSpritesModel::importAwaited(QList<QUrl> files)
{
    const std::optional<SystemPrompt> first = persona();
    if (!first || files.isEmpty() || m_importing) co_return;
    QPointer<PersonaSpritesModel> self(this);
    setImporting(true);
    QList<PickedFile> picked;
    for (const QUrl &url : files) {
        const QString path = url.isLocalFile() ? url.toLocalFile() : url.toString();
        picked.append(PickedFile{.name = QFileInfo(path).fileName(), .path = path});
    }
    const SystemPrompt target = *first;
    // The files are read, unpacked and written on the pool; the result or the error comes back.
    QFuture<std::pair<std::optional<SpriteImportResult>, QString>> work = QtConcurrent::run([target, picked] {
        // Exceptions are turned into a value here, so the waiting side gets either a result with
        // an empty text or no result with the message. The worker uses its own copies of the
        // persona and the files and touches no member of the model.
        try {
            return std::make_pair(
                std::optional<SpriteImportResult>(CharacterCardImportService::importSprites(target, picked)),
                QString());
        } catch (const std::exception &error) {
            return std::make_pair(std::optional<SpriteImportResult>(), QString::fromUtf8(error.what()));
        }
    });
    const std::pair<std::optional<SpriteImportResult>, QString> outcome = co_await work;
    // The model may have been destroyed while the pool was busy, so no member may be used before
    // this test.
    if (!self) co_return;
    if (!outcome.first) {
        Q_EMIT failed(outcome.second);
        setImporting(false);
        co_return;
    }
    const SpriteImportResult &result = *outcome.first;
    // The persona may have been edited during the import. Starting from the current record keeps
    // changes to its other fields, such as the name.
    const SystemPrompt latest = persona().value_or(target);
    // The files the import replaced go once the persona no longer names them.
    QStringList replaced;
    for (const auto &[label, path] : latest.expressionSprites.value_or(SystemPrompt::SpriteMap())) {
        const std::optional<QString> now = spritePathFor(result.sprites, label);
        // If a label moved from a.png to b.png, a.png is collected. A path that stayed the same,
        // or a label the result does not have, is left alone.
        if (now && *now != path) replaced.append(path);
    }
    save(latest, result.sprites);
    try {
        CharacterCardImportService::deleteSpriteFiles(replaced);
    } catch (const std::exception &) {
        // Files left behind are only disk space.
    }
    Q_EMIT notice(importNotice(result.addedCount, result.unmatched));
    // The flag falls after the notice, as it does after failed() above, so handlers of either
    // still see the import as running.
    setImporting(false);
}
