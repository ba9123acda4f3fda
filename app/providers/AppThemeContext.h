#pragma once

#include "models/AppTheme.h"

#include <QString>

#include <optional>

// Short answers about the current theme that screens ask for.
namespace AppThemeContext
{

// Where the theme editor keeps custom icon images: the documents folder's
// "theme_icons".
QString themeIconFolder();

// The image file of the theme's custom icon for `key`, when the theme names
// one that lies inside `iconFolder`, exists now and is an image. Paths from
// another machine (gallery themes) or outside the folder give nothing, and
// the screen shows its fallback icon.
std::optional<QString> customIconFile(const AppTheme &theme, const QString &key,
                                      const QString &iconFolder = themeIconFolder());

} // namespace AppThemeContext
