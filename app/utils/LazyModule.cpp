/*
 * Opens shared objects on demand and resolves entry points in them, with one record per module
 * name for failures as well as successes. symbol() calls the opener only when a name has no
 * record, then looks the symbol up on each call. One mutex guards the folder and the records, and
 * setFolder replaces the first and empties the second under it.
 */
#include "utils/LazyModule.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

#include <utility>

using namespace Qt::StringLiterals;

namespace
{

void *openWithDl(const QByteArray &path, QString *error)
{
    // RTLD_LOCAL: a module's libraries serve only that module.
    void *handle = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
    // dlerror() describes the latest failure and clears it, so it has to be read right after
    // dlopen.
    if (!handle && error) *error = QString::fromLocal8Bit(dlerror());
    return handle;
}

} // namespace

ModuleLoader::ModuleLoader(QString folder, Opener opener)
    : m_folder(std::move(folder)), m_opener(opener ? std::move(opener) : Opener(openWithDl))
{
}

ModuleLoader &ModuleLoader::shared()
{
    static ModuleLoader loader(defaultFolder());
    return loader;
}

QString ModuleLoader::defaultFolder()
{
    // dladdr tells which file an address was loaded from, so this function's own address leads to
    // the library that holds it. On failure the folder is empty.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&ModuleLoader::defaultFolder), &info) == 0 || !info.dli_fname) return {};
    return QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath();
}

void *ModuleLoader::symbol(const QString &name, const char *symbol, QString *error)
{
    // Held while the opener runs, so two threads asking for one module load it once. The opener
    // must not call back into this loader, as the mutex is not recursive.
    const std::lock_guard lock(m_mutex);
    auto found = m_modules.find(name);
    if (found == m_modules.end()) {
        Module module;
        const QString path = QDir(m_folder).filePath(u"lib"_s + name + u".so"_s);
        QString why;
        module.handle = m_opener(QFile::encodeName(path), &why);
        if (!module.handle) {
            // dlerror() starts with the path when the file itself is the trouble.
            if (why.startsWith(path + u": "_s)) why = why.mid(path.size() + 2);
            module.error = u"Cannot load %1: %2"_s.arg(path, why.isEmpty() ? u"unknown error"_s : why);
        }
        found = m_modules.insert(name, module);
    }
    if (!found->handle) {
        if (error) *error = found->error;
        return nullptr;
    }
    // Clears any older error, so the text read after a failed dlsym belongs to this lookup.
    dlerror();
    void *address = dlsym(found->handle, symbol);
    if (!address && error) {
        const char *why = dlerror();
        *error = u"The module %1 has no entry %2%3"_s.arg(
            name, QString::fromLatin1(symbol), why ? u" ("_s + QString::fromLocal8Bit(why) + u')' : QString());
    }
    return address;
}

QString ModuleLoader::folder() const
{
    const std::lock_guard lock(m_mutex);
    return m_folder;
}

void ModuleLoader::setFolder(const QString &folder)
{
    const std::lock_guard lock(m_mutex);
    m_folder = folder;
    // Handles are not closed, because addresses handed out earlier may still be in use.
    m_modules.clear();
}
