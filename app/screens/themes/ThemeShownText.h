#pragma once

#include <QString>

struct AppTheme;

// How a theme is named and described on screen: the built-in themes keep
// their English name and description in the stored theme, and every screen
// words them in the app's language; other themes show what they hold.
namespace ThemeShownText
{
QString name(const AppTheme &theme);
QString description(const AppTheme &theme);
} // namespace ThemeShownText
