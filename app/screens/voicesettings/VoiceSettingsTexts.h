/*
 * Wraps the AppLocalizations singleton so that the voice settings sources can fetch a text by key,
 * and builds the map that describes one entry of an option list.
 */
#pragma once

#include "l10n/AppLocalizations.h"

#include <QString>
#include <QVariantMap>

// Catalogue texts of the voice settings screen.
namespace VoiceSettingsText
{
inline QString text(const char *key)
{
    return AppLocalizations::instance().text(QString::fromLatin1(key));
}
// The args are passed by name, as in {"ready", 2}, so their names must match those the catalogue
// text uses.
inline QString format(const char *key, const QVariantMap &args)
{
    return AppLocalizations::instance().format(QString::fromLatin1(key), args);
}
// An option card of a picker sheet.
inline QVariantMap option(const QString &id, const QString &title, const QString &subtitle, const QString &icon,
                          bool selected, const QString &accent = {})
{
    return {
        {QStringLiteral("id"), id},     {QStringLiteral("title"), title},       {QStringLiteral("subtitle"), subtitle},
        {QStringLiteral("icon"), icon}, {QStringLiteral("selected"), selected}, {QStringLiteral("accent"), accent}};
}
} // namespace VoiceSettingsText
