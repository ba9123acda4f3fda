/*
 * Hands a local file to the desktop through QDesktopServices, unless setInstanceForTests has
 * installed another opener. instance() looks for that override on each call, so a replacement
 * takes effect with the next call.
 */
#include "services/files/FileOpener.h"

#include <QDesktopServices>
#include <QUrl>

namespace
{

class DesktopFileOpener final : public FileOpener
{
public:
    FileOpenResult open(const QString &path, const QString &) override
    {
        // The desktop picks the application by the file's own type.
        if (QDesktopServices::openUrl(QUrl::fromLocalFile(path))) return {.done = true};
        return {.done = false, .message = QStringLiteral("No application is set up to open this file.")};
    }
};

FileOpener *&fileOpenerOverride()
{
    static FileOpener *opener = nullptr;
    return opener;
}

} // namespace

FileOpener &FileOpener::instance()
{
    if (FileOpener *custom = fileOpenerOverride()) return *custom;
    static DesktopFileOpener system;
    return system;
}

void FileOpener::setInstanceForTests(FileOpener *opener)
{
    // Only the pointer is kept: the caller must keep the opener alive until it is replaced.
    fileOpenerOverride() = opener;
}
