#include "services/storage/AppPaths.h"

#include "services/storage/FilePrivacy.h"

#include <QDir>
#include <QMutex>
#include <QSet>
#include <QStandardPaths>

namespace
{

QString &testRoot()
{
    static QString root;
    return root;
}

QString ensured(const QString &path)
{
    QDir().mkpath(path);
    return path;
}

// A base folder of the app: made owner-only, with what an older version left
// readable tightened, the first time this run uses it.
QString securedBase(const QString &path)
{
    // Never destroyed: singletons that end at exit (the runtime manager
    // forgetting its server's pid) still ask for their folders.
    static QMutex &mutex = *new QMutex;
    static QSet<QString> &secured = *new QSet<QString>;
    QMutexLocker lock(&mutex);
    if (secured.contains(path)) return ensured(path);
    if (FilePrivacy::secureFolder(path)) secured.insert(path);
    return path;
}

QString standard(QStandardPaths::StandardLocation location, const char *testName)
{
    if (!testRoot().isEmpty()) return securedBase(testRoot() + u'/' + QLatin1String(testName));
    return securedBase(QStandardPaths::writableLocation(location));
}

} // namespace

QString AppPaths::dataDir()
{
    return standard(QStandardPaths::AppDataLocation, "data");
}

QString AppPaths::documentsDir()
{
    // Inside the data folder rather than the user's ~/Documents: these are the
    // app's own files. The folder keeps the name "Documents" because stored paths
    // are made relative at their "/Documents/" segment.
    return ensured(dataDir() + QStringLiteral("/Documents"));
}

QString AppPaths::supportDir()
{
    return ensured(dataDir() + QStringLiteral("/support"));
}

QString AppPaths::cacheDir()
{
    return standard(QStandardPaths::CacheLocation, "cache");
}

QString AppPaths::databasesDir()
{
    return dataDir();
}

QString AppPaths::generatedImagesDir()
{
    return ensured(documentsDir() + QStringLiteral("/generated_images"));
}

QString AppPaths::preferencesFile()
{
    return dataDir() + QStringLiteral("/preferences.json");
}

void AppPaths::setRootForTesting(const QString &root)
{
    testRoot() = root;
}
