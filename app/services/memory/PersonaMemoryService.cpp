/*
 * Holds the two memory switches and passes persona-level operations on to MemoryService. load()
 * fills the switches from Preferences and then moves old assignments into the memory store. The
 * setters and the deletion path await load() first, so they work from stored values, not from the
 * member defaults. changed() goes out after a switch flips or after the store reports at least one
 * altered memory.
 */
#include "services/memory/PersonaMemoryService.h"

#include "services/memory/MemoryService.h"
#include "services/storage/Preferences.h"
#include "utils/JsonInput.h"

#include <QDebug>
#include <QHash>

#include <nlohmann/json.hpp>

#include <exception>
#include <stdexcept>

namespace
{
PersonaMemoryService *g_personaMemoryOverride = nullptr;

const QString kPersonaMemoryEnabledKey = QStringLiteral("persona_memory.enabled");
const QString kOnDeviceExtractionKey = QStringLiteral("persona_memory.on_device_extraction");
const QString kLegacyAssignmentsKey = QStringLiteral("persona_memory.assignments");
const QString kLegacyMigratedKey = QStringLiteral("persona_memory.migrated_to_db_v2");
} // namespace

PersonaMemoryService::PersonaMemoryService(Preferences *preferences) : m_preferences(preferences) {}

PersonaMemoryService::~PersonaMemoryService() = default;

// The static is initialised before the override is tested, so the built-in service exists after
// the first call even when another one is installed.
PersonaMemoryService &PersonaMemoryService::instance()
{
    static PersonaMemoryService builtIn;
    return g_personaMemoryOverride ? *g_personaMemoryOverride : builtIn;
}

// Only the pointer is kept: the caller owns the service and must keep it alive until another one
// or nullptr is installed.
void PersonaMemoryService::setInstance(PersonaMemoryService *service)
{
    g_personaMemoryOverride = service;
}

void PersonaMemoryService::setInstanceForTests(PersonaMemoryService *service)
{
    setInstance(service);
}

// The fallback is looked up at each use, so constructing a service without preferences does not
// touch the Preferences singleton.
Preferences &PersonaMemoryService::_preferences() const
{
    return m_preferences ? *m_preferences : Preferences::instance();
}

QCoro::Task<void> PersonaMemoryService::load()
{
    if (m_loaded) co_return;
    m_enabled = _preferences().getBool(kPersonaMemoryEnabledKey).value_or(true);
    m_onDeviceExtractionEnabled = _preferences().getBool(kOnDeviceExtractionKey).value_or(false);
    // Set before the await, so a call that arrives while the migration is suspended returns at
    // once, with both switches already read, and does not start a second migration.
    m_loaded = true;
    co_await _migrateLegacyAssignments();
}

QCoro::Task<void> PersonaMemoryService::_migrateLegacyAssignments()
{
    try {
        if (_preferences().getBool(kLegacyMigratedKey).value_or(false)) co_return;
        QHash<QString, QString> assignments;
        const QString stored = _preferences().getString(kLegacyAssignmentsKey).value_or(QString());
        if (!stored.isEmpty()) {
            const auto decoded = JsonInput::parse<nlohmann::json>(stored.toStdString());
            // Throwing here reaches the handler below, which logs the problem and leaves the flag
            // unset, so load() still completes.
            if (!decoded.is_object()) throw std::invalid_argument("the stored assignments are not an object");
            for (auto it = decoded.begin(); it != decoded.end(); ++it) {
                // The type test comes first because get_ref throws on a value that is not a
                // string. For example, {"a":"p1","b":"","c":3} yields the single assignment a →
                // p1.
                if (!it.value().is_string() || it.value().get_ref<const std::string &>().empty()) continue;
                assignments.insert(QString::fromStdString(it.key()),
                                   QString::fromStdString(it.value().get<std::string>()));
            }
        }
        if (!assignments.isEmpty()) {
            const std::optional<int> changedRows =
                co_await MemoryService::instance().applyLegacyPersonaAssignments(assignments);
            if (!changedRows) throw std::runtime_error("the memory store could not take the assignments");
            qInfo().noquote()
                << QStringLiteral("🧠 Migrated %1 persona memory assignment(s) to DB").arg(*changedRows);
        }
        // Reached when the store took the assignments and also when there was nothing to move, so
        // an empty start is not examined again. It must stay after the store call: set earlier, a
        // failed move would count as done.
        _preferences().setBool(kLegacyMigratedKey, true);
    } catch (const std::exception &error) {
        // The flag stays unset so the next start tries again.
        qWarning().noquote() << QStringLiteral("⚠️ Legacy memory assignment migration skipped: ")
                             << QString::fromUtf8(error.what());
    }
}

QCoro::Task<void> PersonaMemoryService::setEnabled(bool value)
{
    // Without this, a stored false would be compared with the default true: setEnabled(true) would
    // return as unchanged, and a later load() would bring the false back.
    co_await load();
    if (m_enabled == value) co_return;
    m_enabled = value;
    try {
        // A failed write is only logged. The new value stays in force for this run and changed()
        // is still emitted.
        _preferences().setBool(kPersonaMemoryEnabledKey, value);
    } catch (const std::exception &error) {
        qWarning().noquote() << "⚠️ Failed to store the persona memory switch:" << QString::fromUtf8(error.what());
    }
    Q_EMIT changed();
}

QCoro::Task<void> PersonaMemoryService::setOnDeviceExtractionEnabled(bool value)
{
    co_await load();
    if (m_onDeviceExtractionEnabled == value) co_return;
    m_onDeviceExtractionEnabled = value;
    try {
        _preferences().setBool(kOnDeviceExtractionKey, value);
    } catch (const std::exception &error) {
        qWarning().noquote() << "⚠️ Failed to store the on-device memory switch:"
                             << QString::fromUtf8(error.what());
    }
    Q_EMIT changed();
}

int PersonaMemoryService::countForPersona(const QString &personaId) const
{
    return MemoryService::instance().countForPersona(personaId);
}

// The strings are taken by value because the coroutine can outlive the caller's arguments.
// `reassignTo` plays no part when `deleteItems` is set.
QCoro::Task<std::optional<int>>
PersonaMemoryService::reassignMemoriesForDeletedPersona(QString personaId, bool deleteItems,
                                                        std::optional<QString> reassignTo)
{
    co_await load();
    // An empty id counts as success with zero changes, and the store is not asked.
    if (personaId.isEmpty()) co_return 0;
    MemoryService &store = MemoryService::instance();
    // Awaited into the variable on each branch: GCC 12 frees a temporary of an await inside ?: early.
    std::optional<int> result;
    if (deleteItems)
        result = co_await store.removeItemsForPersona(personaId);
    else
        result = co_await store.reassignPersona(personaId, reassignTo);
    // A result of 3 emits changed(); 0 and an empty result do not. The empty result is still
    // returned as it is, so the caller can tell failure from nothing to do.
    if (result.value_or(0) > 0) Q_EMIT changed();
    co_return result;
}
