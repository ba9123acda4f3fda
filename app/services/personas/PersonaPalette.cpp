/*
 * Computes an avatar's two colours on a pool thread and keeps them on the persona as ARGB numbers,
 * so reading them back needs no image. ensureCached resolves the avatar, picks the default pair
 * and awaits fromFileAsync; it returns a changed copy, which the caller has to store. cachedOf and
 * fallbackFor then read only what the record holds.
 */
#include "services/personas/PersonaPalette.h"

#include "services/composer/ImagePickerHelper.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

QCoro::Task<AvatarPalette> PersonaPalette::fromFileAsync(QString path, quint32 defaultPrimary, quint32 defaultSecondary)
{
    // The lambda copies the path and both colours, so the pool thread does not depend on this
    // coroutine's frame.
    QFuture<AvatarPalette> work = QtConcurrent::run(
        QThreadPool::globalInstance(), [=] { return AvatarPalette::fromFile(path, defaultPrimary, defaultSecondary); });
    co_return co_await work;
}

QCoro::Task<SystemPrompt> PersonaPalette::ensureCached(SystemPrompt persona)
{
    const std::optional<QString> file =
        persona.avatarPath ? ImagePickerHelper::resolveImagePathSync(*persona.avatarPath) : std::nullopt;
    if (!file) {
        if (!persona.palettePrimary && !persona.paletteSecondary) co_return persona;
        // The old updatedAt is handed on, so that a palette change alone does not make the record
        // look edited.
        co_return persona.copyWith({.updatedAt = persona.updatedAt, .clearPalette = true});
    }
    quint32 primary = AvatarPalette::kDefaultPrimary;
    quint32 secondary = AvatarPalette::kDefaultSecondary;
    if (persona.color) {
        primary = quint32(*persona.color);
        secondary = AvatarPalette::towardDefaultSecondary(primary);
    }
    const AvatarPalette palette = co_await fromFileAsync(*file, primary, secondary);
    co_return persona.copyWith({.updatedAt = persona.updatedAt,
                                .palettePrimary = qint64(palette.primary.toArgb()),
                                .paletteSecondary = qint64(palette.secondary.toArgb())});
}

std::optional<AvatarPalette> PersonaPalette::cachedOf(const SystemPrompt &persona)
{
    if (!persona.palettePrimary || !persona.paletteSecondary) return std::nullopt;
    return AvatarPalette{PaletteColor::fromArgb(quint32(*persona.palettePrimary)),
                         PaletteColor::fromArgb(quint32(*persona.paletteSecondary))};
}

AvatarPalette PersonaPalette::fallbackFor(const SystemPrompt &persona, quint32 color)
{
    if (const auto cached = cachedOf(persona)) return *cached;
    return AvatarPalette::defaults(color, AvatarPalette::towardDefaultSecondary(color));
}
