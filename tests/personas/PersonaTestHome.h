#pragma once

#include "services/composer/ImagePickerHelper.h"
#include "services/storage/AppPaths.h"
#include "services/storage/Preferences.h"

#include <QDir>
#include <QTemporaryDir>

// One temporary application folder for the whole test program (the
// preferences store is fixed at its first use), emptied before each test.
inline QString personaTestRoot()
{
    static QTemporaryDir dir;
    return dir.path();
}

inline void resetPersonaTestHome()
{
    AppPaths::setRootForTesting(personaTestRoot() + QStringLiteral("/app"));
    ImagePickerHelper::cacheDocsDir();
    Preferences &prefs = Preferences::instance();
    for (const QString &key : prefs.keys())
        prefs.remove(key);
    QDir(AppPaths::documentsDir() + QStringLiteral("/images")).removeRecursively();
}
