#include "services/composer/ImagePickerHelper.h"

#include "services/storage/AppPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace
{

// The canonical documents folder with a trailing separator, or "" when it is missing.
QString canonicalDocumentsPrefix()
{
    const QString root = QFileInfo(AppPaths::documentsDir()).canonicalFilePath();
    return root.isEmpty() ? QString() : root + QLatin1Char('/');
}

} // namespace

namespace ImagePickerHelper
{

std::optional<QString> resolveImagePathSync(const QString &path)
{
    QString trimmed = path.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    if (trimmed.startsWith(QLatin1String("file://"))) trimmed = QUrl(trimmed).toLocalFile();
    const QString prefix = canonicalDocumentsPrefix();
    if (prefix.isEmpty()) return std::nullopt;
    QString candidate = trimmed;
    if (QDir::isAbsolutePath(trimmed)) {
        // A path written on another installation is re-based at its documents segment.
        const qsizetype at = trimmed.lastIndexOf(QLatin1String("/Documents/"));
        if (!QFileInfo(trimmed).canonicalFilePath().startsWith(prefix) && at >= 0)
            candidate = QDir(AppPaths::documentsDir()).filePath(trimmed.mid(at + 11));
    } else {
        candidate = QDir(AppPaths::documentsDir()).filePath(trimmed);
    }
    // Canonical form follows ".." and symbolic links, so neither can lead out.
    const QFileInfo info(candidate);
    const QString canonical = info.canonicalFilePath();
    if (canonical.isEmpty() || !info.isFile() || !canonical.startsWith(prefix)) return std::nullopt;
    return canonical;
}

QString toRelativePath(const QString &path)
{
    const QString prefix = canonicalDocumentsPrefix();
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (prefix.isEmpty() || !canonical.startsWith(prefix)) return {};
    return canonical.mid(prefix.size());
}

} // namespace ImagePickerHelper
