#pragma once

#include "services/analytics/PersonaAnalytics.h"

#include <QHash>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class Preferences;

// Per-persona figures (turns, characters, average speed), kept in the local
// preferences under "persona_analytics_v1" and written after every turn.
class PersonaAnalyticsService : public QObject
{
    Q_OBJECT
public:
    static inline const QString kPreferenceKey = QStringLiteral("persona_analytics_v1");

    static PersonaAnalyticsService &instance();
    // A service of its own over the given preferences.
    static std::unique_ptr<PersonaAnalyticsService> createForTesting(Preferences &preferences);
    ~PersonaAnalyticsService() override;

    QCoro::Task<void> recordAssistantTurn(QString reply, QString personaId, std::optional<double> tokensPerSecond);
    PersonaAnalytics statsFor(const QString &personaId) const;
    QCoro::Task<void> load();
    QCoro::Task<void> _persist();

    bool loaded() const { return m_loaded; }

Q_SIGNALS:
    void changed();

private:
    explicit PersonaAnalyticsService(Preferences *preferences);
    Preferences &preferences() const;

    Preferences *m_preferences = nullptr;
    QHash<QString, PersonaAnalytics> m_stats;
    bool m_loaded = false;
};
