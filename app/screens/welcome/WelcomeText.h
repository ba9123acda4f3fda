/*
 * Short inline forwarders to the shared AppLocalizations instance.
 */
#pragma once

#include "l10n/AppLocalizations.h"

#include <QString>
#include <QVariantMap>

// Catalogue texts for the set-up screens' view models.
namespace WelcomeText
{
inline QString text(const QString &key)
{
    return AppLocalizations::instance().text(key);
}
inline QString format(const QString &key, const QVariantMap &args)
{
    return AppLocalizations::instance().format(key, args);
}
inline QString plural(const QString &key, qint64 count)
{
    // The count is passed twice: once as the quantity, once as the argument named "count" for the
    // text itself.
    return AppLocalizations::instance().plural(key, count, {{QStringLiteral("count"), count}});
}
} // namespace WelcomeText
