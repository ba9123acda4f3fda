#pragma once

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class Preferences;

// The two memory switches that concern personas and on-device models, and the
// persona-level memory operations: the one-time move of old persona
// assignments into the memory table, a persona's memory count, and what
// happens to a persona's memories when the persona is deleted.
class PersonaMemoryService : public QObject
{
    Q_OBJECT
public:
    // Switches in `preferences` (the application's preferences when null).
    explicit PersonaMemoryService(Preferences *preferences = nullptr);
    ~PersonaMemoryService() override;

    // The process-wide service, made at first use.
    static PersonaMemoryService &instance();
    // Makes `service` the process-wide one (the composition root's); nullptr restores the built-in one.
    static void setInstance(PersonaMemoryService *service);
    // Tests install another service; nullptr restores the built-in one.
    static void setInstanceForTests(PersonaMemoryService *service);

    // Once: reads both switches, then moves legacy persona assignments into the store.
    QCoro::Task<void> load();
    bool isLoaded() const { return m_loaded; }

    // Private memories stay with their persona ("persona_memory.enabled", absent means on).
    bool enabled() const { return m_enabled; }
    // Extraction also runs for on-device models ("persona_memory.on_device_extraction").
    bool onDeviceExtractionEnabled() const { return m_onDeviceExtractionEnabled; }
    QCoro::Task<void> setEnabled(bool value);
    QCoro::Task<void> setOnDeviceExtractionEnabled(bool value);

    // The loaded memories bound to the persona.
    int countForPersona(const QString &personaId) const;
    // Deletes the persona's memories, or moves them to `reassignTo` (shared when
    // absent or empty). The number of memories changed; none when the store failed,
    // so a caller can keep the persona rather than orphan its memories.
    QCoro::Task<std::optional<int>> reassignMemoriesForDeletedPersona(QString personaId, bool deleteItems = false,
                                                                      std::optional<QString> reassignTo = {});

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> _migrateLegacyAssignments();
    Preferences &_preferences() const;

    Preferences *m_preferences = nullptr;
    bool m_loaded = false;
    bool m_enabled = true;
    bool m_onDeviceExtractionEnabled = false;
};
