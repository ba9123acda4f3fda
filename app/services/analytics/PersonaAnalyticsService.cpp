/*
 * Keeps each persona's figures in a hash and mirrors the whole hash as one JSON object in a single
 * preference string. A recorded turn loads the stored figures if that has not happened yet,
 * replaces the persona's entry, signals the change and writes everything back. Standard exceptions
 * from reading or writing are logged and do not reach the caller, so counting goes on in memory.
 */
#include "services/analytics/PersonaAnalyticsService.h"

#include "services/logging/DebugLogBuffer.h"
#include "services/storage/Preferences.h"
#include "utils/JsonInput.h"

#include <nlohmann/json.hpp>

#include <exception>

using json = nlohmann::ordered_json;

PersonaAnalyticsService::PersonaAnalyticsService(Preferences *preferences) : m_preferences(preferences) {}

PersonaAnalyticsService::~PersonaAnalyticsService() = default;

PersonaAnalyticsService &PersonaAnalyticsService::instance()
{
    // Allocated once and never deleted, so it is not torn down among other statics at exit.
    static auto *service = new PersonaAnalyticsService(nullptr);
    return *service;
}

std::unique_ptr<PersonaAnalyticsService> PersonaAnalyticsService::createForTesting(Preferences &preferences)
{
    return std::unique_ptr<PersonaAnalyticsService>(new PersonaAnalyticsService(&preferences));
}

Preferences &PersonaAnalyticsService::preferences() const
{
    // The shared instance holds null and looks the preferences up on each call; a service made for
    // testing uses the object it was given, which must outlive it.
    return m_preferences ? *m_preferences : Preferences::instance();
}

PersonaAnalytics PersonaAnalyticsService::statsFor(const QString &personaId) const
{
    // An unknown persona gives default figures, so its first turn starts from zero without a
    // special case.
    return m_stats.value(personaId);
}

// The arguments are taken by value because the coroutine can suspend in load, after which a
// reference to the caller's text could dangle.
QCoro::Task<void> PersonaAnalyticsService::recordAssistantTurn(QString reply, QString personaId,
                                                               std::optional<double> tokensPerSecond)
{
    const QString id = personaId.trimmed();
    if (id.isEmpty()) co_return;
    // Has to come before the insert and the write: _persist stores the whole hash, so without the
    // loaded entries the other personas' figures would be lost.
    if (!m_loaded) co_await load();
    m_stats.insert(id, statsFor(id).recordTurn(reply.size(), tokensPerSecond));
    Q_EMIT changed();
    co_await _persist();
}

QCoro::Task<void> PersonaAnalyticsService::load()
{
    // A repeated call neither reads again nor signals.
    if (m_loaded) co_return;
    try {
        const std::optional<QString> stored = preferences().getString(kPreferenceKey);
        if (stored && !stored->isEmpty()) {
            const QByteArray utf8 = stored->toUtf8();
            const json decoded = JsonInput::parse<json>(utf8.constData(), utf8.constData() + utf8.size(), true);
            if (decoded.is_object()) {
                for (const auto &[key, value] : decoded.items()) {
                    // An entry that is not an object is passed over without giving up the others.
                    if (value.is_object())
                        m_stats.insert(QString::fromStdString(key), PersonaAnalytics::fromJson(value));
                }
            }
        }
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("PersonaAnalyticsService: load failed: ") + QString::fromUtf8(e.what()));
    }
    m_loaded = true;
    Q_EMIT changed();
    co_return;
}

QCoro::Task<void> PersonaAnalyticsService::_persist()
{
    json all = json::object();
    for (auto it = m_stats.cbegin(); it != m_stats.cend(); ++it)
        all[it.key().toStdString()] = it.value().toJson();
    try {
        preferences().setString(kPreferenceKey, QString::fromStdString(all.dump()));
    } catch (const std::exception &e) {
        debugPrint(QStringLiteral("PersonaAnalyticsService: persist failed: ") + QString::fromUtf8(e.what()));
    }
    co_return;
}
