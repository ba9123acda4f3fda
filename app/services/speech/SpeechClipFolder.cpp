/*
 * Provides the private folder for spoken clips and empties it on its first use in a run.
 */
#include "services/speech/SpeechClipFolder.h"

#include "services/storage/AppPaths.h"
#include "services/storage/FilePrivacy.h"

#include <QDir>
#include <QFile>
#include <QSet>

QString SpeechClipFolder::path()
{
    const QString folder = QDir(AppPaths::cacheDir()).filePath(QStringLiteral("speech_clips"));
    FilePrivacy::secureFolder(folder);
    // Per folder: tests point the cache at a new root for each test.
    static QSet<QString> swept;
    // Later calls must not sweep: the folder may by then hold clips of this run.
    if (!swept.contains(folder)) {
        swept.insert(folder);
        sweep(folder);
    }
    return folder;
}

void SpeechClipFolder::sweep(const QString &folder)
{
    const QDir dir(folder);
    // System also lists broken links; subfolders stay.
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
        QFile::remove(dir.filePath(name));
}
