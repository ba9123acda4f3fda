#pragma once

#include "utils/LazyModule.h"

#include <QString>

// Points the App's module loader at another folder (an empty one: every
// module is missing) for the life of the object, then back.
class ModuleFolderOverride
{
public:
    explicit ModuleFolderOverride(const QString &folder) : m_saved(ModuleLoader::shared().folder())
    {
        ModuleLoader::shared().setFolder(folder);
    }
    ~ModuleFolderOverride() { ModuleLoader::shared().setFolder(m_saved); }
    ModuleFolderOverride(const ModuleFolderOverride &) = delete;
    ModuleFolderOverride &operator=(const ModuleFolderOverride &) = delete;

private:
    QString m_saved;
};
