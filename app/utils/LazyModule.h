#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <functional>
#include <mutex>

// Loads the libraries that only some features need (video and audio decoding,
// PDF text, code highlighting) on their first use, so that a start maps none
// of them. Each module is a shared object lib<name>.so beside the library that
// holds this loader; it exports one C function that returns its interface.
// Modules stay loaded until the process ends. Thread-safe.
class ModuleLoader
{
public:
    // Opens the file at `path`; null with *error on failure. The default is dlopen.
    using Opener = std::function<void *(const QByteArray &path, QString *error)>;

    explicit ModuleLoader(QString folder, Opener opener = {});

    // The loader the App uses, looking in defaultFolder().
    static ModuleLoader &shared();
    // The folder of the shared object this loader is compiled into.
    static QString defaultFolder();

    // The address of `symbol` in lib<name>.so, loading the module on the first
    // call; null with *error saying which file failed and why. A failed load is
    // remembered, so a missing module is not looked for again.
    void *symbol(const QString &name, const char *symbol, QString *error);

    // The interface that the module's entry `symbol` (a `const Interface *()`
    // function) returns; null with *error when the module cannot be loaded.
    template <typename Interface> const Interface *interface(const QString &name, const char *symbol, QString *error)
    {
        using Entry = const Interface *(*)();
        const auto entry = reinterpret_cast<Entry>(this->symbol(name, symbol, error));
        if (!entry) return nullptr;
        const Interface *found = entry();
        if (!found && error) *error = QStringLiteral("The module %1 offers no interface").arg(name);
        return found;
    }
    // The same for an interface that names its module (kModuleName, kModuleEntry).
    template <typename Interface> const Interface *interface(QString *error)
    {
        return interface<Interface>(QLatin1String(Interface::kModuleName), Interface::kModuleEntry, error);
    }

    QString folder() const;
    // Looks in `folder` from now on and forgets what was looked up before
    // (modules already loaded stay mapped). For tests.
    void setFolder(const QString &folder);

private:
    struct Module {
        void *handle = nullptr;
        QString error;
    };

    mutable std::mutex m_mutex;
    QString m_folder;
    Opener m_opener;
    QHash<QString, Module> m_modules;
};
