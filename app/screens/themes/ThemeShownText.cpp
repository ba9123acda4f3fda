/*
 * Picks a theme's shown name and description from its built-in flag and id, asking
 * AppLocalizations on each call instead of keeping the text.
 */
#include "screens/themes/ThemeShownText.h"

#include "l10n/AppLocalizations.h"
#include "models/AppTheme.h"

namespace ThemeShownText
{

QString name(const AppTheme &theme)
{
    // Both tests matter: a theme that isn't built in keeps its own name even under the id
    // "default".
    if (theme.isBuiltIn && theme.id == QLatin1String("default"))
        return AppLocalizations::instance().text(QStringLiteral("defaultLabel"));
    return theme.name;
}

QString description(const AppTheme &theme)
{
    if (!theme.isBuiltIn) return theme.description;
    if (theme.id == QLatin1String("default"))
        return AppLocalizations::instance().text(QStringLiteral("builtinThemeDefaultDescription"));
    if (theme.id == QLatin1String("messenger"))
        return AppLocalizations::instance().text(QStringLiteral("builtinThemeMessengerDescription"));
    // A built-in theme with any other id shows its stored description.
    return theme.description;
}

} // namespace ThemeShownText
