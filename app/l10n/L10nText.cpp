/*
 * Looks up and fills through the shared AppLocalizations; an unknown key gives empty text.
 */
#include "l10n/L10nText.h"

#include "l10n/AppLocalizations.h"

QString l10nText(const char *key, const QVariantMap &args)
{
    return AppLocalizations::instance().format(QString::fromLatin1(key), args);
}
