/*
 * Moves settings between the typed record, a JSON document and the secret store, which works over
 * the preferences. The typed load and save are layers over the document-level pair, and each layer
 * catches its own exceptions, so callers get defaults, an empty optional or a log line instead of
 * a throw. The first launch date takes a separate path: it is plain text in the preferences,
 * written the first time it is asked for, and the usage check is computed from it.
 */
#include "services/storage/SettingsService.h"

#include "services/storage/Preferences.h"
#include "services/storage/SecretStore.h"

#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTimeZone>

#include <nlohmann/json.hpp>

// The settings record comes from the settings subsystem; until it is in the tree
// only the document-level operations exist.
#if __has_include("models/AppSettings.h")
#include "models/AppSettings.h"
#define PARVEL_HAS_APP_SETTINGS 1
#endif

Q_LOGGING_CATEGORY(lcSettingsStore, "parvel.settings.store")

namespace
{

const QString kFirstLaunchKey = QStringLiteral("first_launch_date");

// ISO-8601 with or without fraction and zone; no zone means local time.
std::optional<QDateTime> parseIsoDateTime(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    QDateTime parsed = QDateTime::fromString(trimmed, Qt::ISODateWithMs);
    // The second format is tried only when the first one rejects the text.
    if (!parsed.isValid()) parsed = QDateTime::fromString(trimmed, Qt::ISODate);
    if (!parsed.isValid()) {
        // Microsecond fractions: keep the first three digits.
        static const QRegularExpression micro(QStringLiteral("^(.*\\.\\d{3})\\d+(.*)$"));
        // Reached only when both direct parses failed. For a text ending in "30.123456Z" the first
        // group ends in "30.123", the digits 456 are dropped and "Z" is the second group, so the
        // zone survives.
        const auto match = micro.match(trimmed);
        if (match.hasMatch()) parsed = QDateTime::fromString(match.captured(1) + match.captured(2), Qt::ISODateWithMs);
    }
    if (!parsed.isValid()) return std::nullopt;
    return parsed.toLocalTime();
}

QString isoLocal(const QDateTime &time)
{
    // Milliseconds are written but no zone, so parseIsoDateTime reads the text back as local time.
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

} // namespace

SettingsService::SettingsService() : SettingsService(Preferences::instance(), SecretStore::instance()) {}

SettingsService::SettingsService(Preferences &prefs, SecretStore &secrets) : m_prefs(prefs), m_secrets(secrets) {}

QCoro::Task<std::optional<nlohmann::ordered_json>> SettingsService::loadSettingsDocument()
{
    try {
        // An exception from the store's coroutine is rethrown at this co_await, so it has to stay
        // inside the try block.
        co_return co_await m_secrets.loadObject(m_prefs);
    } catch (const std::exception &error) {
        qCWarning(lcSettingsStore).noquote() << "Error loading settings: " + QString::fromUtf8(error.what());
    }
    co_return std::nullopt;
}

QCoro::Task<void> SettingsService::saveSettingsDocument(const nlohmann::ordered_json &document)
{
    try {
        co_await m_secrets.saveObject(m_prefs, document);
    } catch (const std::exception &error) {
        qCWarning(lcSettingsStore).noquote() << "Error saving settings: " + QString::fromUtf8(error.what());
    }
}

#ifdef PARVEL_HAS_APP_SETTINGS
QCoro::Task<AppSettings> SettingsService::loadSettings()
{
    const std::optional<nlohmann::ordered_json> document = co_await loadSettingsDocument();
    // Nothing saved and a failed read look the same here; both give the defaults.
    if (!document) co_return AppSettings();
    try {
        co_return AppSettings::fromJson(*document);
    } catch (const std::exception &error) {
        qCWarning(lcSettingsStore).noquote() << "Error loading settings: " + QString::fromUtf8(error.what());
    }
    co_return AppSettings();
}

QCoro::Task<void> SettingsService::saveSettings(const AppSettings &settings)
{
    nlohmann::ordered_json document;
    try {
        // Through text and back, so the document holds plain JSON values only.
        document = nlohmann::ordered_json::parse(settings.toJson().dump());
    } catch (const std::exception &error) {
        qCWarning(lcSettingsStore).noquote() << "Error saving settings: " + QString::fromUtf8(error.what());
        // Leaves before anything is written, so a record that cannot be serialized does not
        // replace the stored document.
        co_return;
    }
    // The document lives in this coroutine's frame, so the reference passed on stays valid while
    // the save is suspended.
    co_await saveSettingsDocument(document);
}
#endif

QCoro::Task<QDateTime> SettingsService::getFirstLaunchDate()
{
    if (const std::optional<QString> stored = m_prefs.getString(kFirstLaunchKey)) {
        if (const std::optional<QDateTime> parsed = parseIsoDateTime(*stored)) co_return *parsed;
        qCWarning(lcSettingsStore) << "Unreadable first launch date replaced";
    }
    const QDateTime now = QDateTime::currentDateTime();
    try {
        m_prefs.setString(kFirstLaunchKey, isoLocal(now));
    } catch (const std::exception &error) {
        // A failed write is only logged; the caller still gets the current time.
        qCWarning(lcSettingsStore) << "Cannot store the first launch date:" << error.what();
    }
    co_return now;
}

QCoro::Task<bool> SettingsService::hasUsedAppForDays()
{
    const QDateTime first = co_await getFirstLaunchDate();
    co_return hasUsedAppForDays(first, QDateTime::currentDateTime());
}

bool SettingsService::hasUsedAppForDays(const QDateTime &firstLaunch, const QDateTime &now)
{
    // Integer division drops the started day: 6 days 23 hours is 601200000 ms, and divided by
    // 86400000 that gives 6, so the answer is false. A first launch later than now gives zero or
    // less, also false.
    const qint64 days = firstLaunch.msecsTo(now) / (24LL * 60 * 60 * 1000);
    return days >= 7;
}
