/*
 * Turns a theme's custom icon entry into the real path of a readable image, or into nothing. Each
 * check in turn may end the search.
 */
#include "providers/AppThemeContext.h"

#include "services/storage/AppPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>

namespace AppThemeContext
{

QString themeIconFolder()
{
    return AppPaths::documentsDir() + QStringLiteral("/theme_icons");
}

std::optional<QString> customIconFile(const AppTheme &theme, const QString &key, const QString &iconFolder)
{
    if (!theme.customIcons) return std::nullopt;
    const auto it = theme.customIcons->constFind(key);
    if (it == theme.customIcons->cend() || it->isEmpty()) return std::nullopt;
    // Resolved links and ".." segments, so a path cannot step out of the folder.
    const QString folder = QFileInfo(iconFolder).canonicalFilePath();
    const QFileInfo file(*it);
    const QString path = file.canonicalFilePath();
    // A missing file or folder has an empty canonical path. The added slash keeps
    // "/d/theme_icons2/a.png" from passing for "/d/theme_icons".
    if (folder.isEmpty() || path.isEmpty() || !file.isFile() || !path.startsWith(folder + u'/')) return std::nullopt;
    if (!QImageReader(path).canRead()) return std::nullopt;
    return path;
}

} // namespace AppThemeContext
