#pragma once

#include <QDateTime>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include <optional>

struct AppSettings;
class Preferences;
class SecretStore;

// Loads and saves the settings record as the preferences document "app_settings"
// (its secrets through the secret store) and keeps the date of the first launch.
// It holds no state of its own: every owner makes its own instance.
class SettingsService
{
public:
    // Over the application's preferences and secret store.
    SettingsService();
    SettingsService(Preferences &prefs, SecretStore &secrets);

    // The stored settings; the constructor's defaults when nothing was saved yet or
    // the stored document cannot be read (logged as "Error loading settings: ...").
    QCoro::Task<AppSettings> loadSettings();
    // Never fails: an error is logged as "Error saving settings: ...".
    QCoro::Task<void> saveSettings(const AppSettings &settings);

    // The same two on the document itself. loadSettingsDocument gives nothing when
    // none was saved or it cannot be read (logged as above).
    QCoro::Task<std::optional<nlohmann::ordered_json>> loadSettingsDocument();
    QCoro::Task<void> saveSettingsDocument(const nlohmann::ordered_json &document);

    // The local date-time of the first launch, recorded on the first call. A stored
    // text that cannot be read counts as absent and is replaced.
    QCoro::Task<QDateTime> getFirstLaunchDate();
    // True once at least 7 whole days have passed since the first launch.
    QCoro::Task<bool> hasUsedAppForDays();
    // The same rule against a given clock (whole 24-hour days from first to now).
    static bool hasUsedAppForDays(const QDateTime &firstLaunch, const QDateTime &now);

private:
    Preferences &m_prefs;
    SecretStore &m_secrets;
};
