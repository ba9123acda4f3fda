/*
 * Turns a theme mode into its stored name; a value outside the enumeration also reads as "system".
 */
#include "models/ThemeModeName.h"

#include "models/AppSettings.h"

QString themeModeName(ThemeMode mode)
{
    switch (mode) {
    case ThemeMode::light:
        return QStringLiteral("light");
    case ThemeMode::dark:
        return QStringLiteral("dark");
    case ThemeMode::system:
        break;
    }
    return QStringLiteral("system");
}
