/*
 * Gives a test one complete device whose settings are a plain member that the test can set up and
 * read back. Construction switches the process-wide root and database to the temporary folder,
 * builds preferences, memory and the service in order of dependency, and then attaches callbacks
 * that act on this object. The persona callbacks edit the settings in place, while the other
 * bookkeeping only records that the service called. With two sides in a test, call use() each time
 * control passes from one to the other, before touching files or the database.
 */
#pragma once

// One side of home sync in a test: an app data folder of its own with its
// conversation database, preferences, memory store, documents folder and
// settings, and the real HomeSyncService over them. The process has one
// conversation database connection, so a side is made current (`use`) before
// anything of it runs; sides never run at the same moment.
#include "models/AppSettings.h"
#include "services/homesync/HomeSyncService.h"
#include "services/memory/MemoryService.h"
#include "services/storage/AppPaths.h"
#include "services/storage/DatabaseService.h"
#include "services/storage/Preferences.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

class SyncSide
{
public:
    SyncSide()
    {
        // Comes before the services are built, so that paths looked up from here on resolve inside
        // this side's folder.
        use();
        prefs = std::make_unique<Preferences>(dir.path() + QStringLiteral("/prefs.json"));
        memory = std::make_unique<MemoryService>(dir.path() + QStringLiteral("/memory.db"), prefs.get());
        sync = std::make_unique<HomeSyncService>(*prefs);
        sync->setMemoryService(memory.get());
        sync->setForgetConversation([](QString) -> QCoro::Task<void> { co_return; });
        // The callbacks capture this, so the side must stay at one address while sync lives. Each
        // lambda is a plain function returning a member coroutine's task, so no coroutine depends
        // on a lambda's captures.
        sync->attach(
            [this](QList<SystemPrompt> prompts, QStringList ids, bool enabled, std::optional<Timestamp> updatedAt) {
                return applyPersonas(prompts, ids, enabled, updatedAt);
            },
            [this]() { return onChanged(); }, [this](QSet<QString> ids) { return removePersonas(ids); },
            [this] { return std::optional(settings); }, [this] { return generating; });
    }
    ~SyncSide()
    {
        // The service holds a raw pointer to memory, so it goes first. Preferences outlive both,
        // as a member destroyed after this body.
        sync.reset();
        memory.reset();
        DatabaseService::closeForTesting();
        AppPaths::setRootForTesting(QString());
    }

    // Makes this side's folder the app's (database, documents).
    void use()
    {
        // Closed before the root moves, so the other side's connection does not outlive the
        // switch.
        DatabaseService::closeForTesting();
        AppPaths::setRootForTesting(dir.path());
    }
    // Follows the current root, not dir: on a side that is not current this is the other side's
    // folder. The same holds for writeFile and readFile.
    QString docs() const { return AppPaths::documentsDir(); }

    void pairWith(const QString &url, const QString &token = QStringLiteral("tok"))
    {
        settings.remoteServerUrl = url;
        settings.remoteAuthToken = token;
        settings.remoteBackends = QStringList{QStringLiteral("parvelDesktop")};
        settings.homeSyncEnabled = true;
    }

    // Creates missing parent folders and replaces existing content; false means the file could not
    // be opened or was written short.
    bool writeFile(const QString &relative, const QByteArray &bytes)
    {
        const QString path = docs() + u'/' + relative;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }
    // A missing file and an empty one both read as an empty array.
    QByteArray readFile(const QString &relative)
    {
        QFile file(docs() + u'/' + relative);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Declared first and so destroyed last, once everything that keeps files in it is gone.
    QTemporaryDir dir;
    std::unique_ptr<Preferences> prefs;
    std::unique_ptr<MemoryService> memory;
    std::unique_ptr<HomeSyncService> sync;
    DatabaseService db;
    AppSettings settings;
    // Read by the service's callback at call time, so a test can flip it between steps.
    bool generating = false;
    int reloads = 0;
    // One entry per removal call, including ids that matched no saved persona.
    QList<QSet<QString>> removedPersonas;

private:
    // Merges by id: with a and b saved, incoming b and c give a, the new b, c. Any incoming prompt
    // counts as a change, even an identical one, and so does a different order of ids; a new
    // updatedAt alone does not.
    QCoro::Task<std::optional<bool>> applyPersonas(QList<SystemPrompt> prompts, QStringList ids, bool enabled,
                                                   std::optional<Timestamp> updatedAt)
    {
        bool changed = enabled != settings.homeSyncPersonasEnabled || ids != settings.homeSyncPersonaIds;
        QList<SystemPrompt> saved = settings.savedSystemPrompts.value_or(QList<SystemPrompt>());
        for (const SystemPrompt &prompt : prompts) {
            bool replaced = false;
            for (SystemPrompt &mine : saved) {
                if (mine.id == prompt.id) {
                    mine = prompt;
                    replaced = true;
                }
            }
            if (!replaced) saved.append(prompt);
            changed = true;
        }
        settings.savedSystemPrompts = saved;
        settings.homeSyncPersonasEnabled = enabled;
        settings.homeSyncPersonaIds = ids;
        settings.homeSyncPersonasUpdatedAt = updatedAt;
        co_return changed;
    }
    QCoro::Task<void> onChanged()
    {
        ++reloads;
        co_return;
    }
    QCoro::Task<std::optional<bool>> removePersonas(QSet<QString> ids)
    {
        removedPersonas.append(ids);
        QList<SystemPrompt> saved = settings.savedSystemPrompts.value_or(QList<SystemPrompt>());
        // The size tells whether anything went: with a and b saved, removing b and x reports true,
        // removing x alone false.
        const qsizetype before = saved.size();
        saved.removeIf([&ids](const SystemPrompt &p) { return ids.contains(p.id); });
        settings.savedSystemPrompts = saved;
        co_return saved.size() != before;
    }
};
