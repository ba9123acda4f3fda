#include "services/storage/FilePrivacy.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Removes the group and other bits of one entry; a symlink is left alone.
bool ownerOnlyEntry(const QByteArray &path)
{
    struct stat st {
    };
    if (::lstat(path.constData(), &st) != 0) return false;
    if (S_ISLNK(st.st_mode)) return true;
    if ((st.st_mode & 0077) == 0) return true;
    return ::chmod(path.constData(), st.st_mode & 07700) == 0;
}

} // namespace

void FilePrivacy::restrictNewFiles()
{
    ::umask(077);
}

bool FilePrivacy::makeOwnerOnly(const QString &path)
{
    return ownerOnlyEntry(QFile::encodeName(path));
}

bool FilePrivacy::makePrivateFile(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st {
    };
    if (::lstat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return ::chmod(name.constData(), 0600) == 0;
}

bool FilePrivacy::secureFolder(const QString &path)
{
    restrictNewFiles();
    if (!QDir().mkpath(path)) return false;
    ownerOnlyEntry(QFile::encodeName(path));
    // Entries below are never reached through a symlink: the iterator does not follow them.
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        ownerOnlyEntry(QFile::encodeName(it.next()));
    return true;
}
