/*
 * Each getter and setter picks its store through one helper and then reads or writes a single key.
 * Defaults are applied on reading and are not written back.
 */
#include "services/transcription/TranscriptionPreferences.h"

#include "services/storage/Preferences.h"

namespace
{
Preferences &transcriptionStore(Preferences *store)
{
    return store ? *store : Preferences::instance();
}
} // namespace

QString TranscriptionPreferences::language(Preferences *store)
{
    // With nothing stored this gives "auto", unlike the default of TranscriptionOptions, which is
    // "en".
    return transcriptionStore(store).getString(QLatin1String(kLanguage)).value_or(QStringLiteral("auto"));
}

void TranscriptionPreferences::setLanguage(const QString &value, Preferences *store)
{
    transcriptionStore(store).setString(QLatin1String(kLanguage), value);
}

QString TranscriptionPreferences::timestampGranularity(Preferences *store)
{
    return transcriptionStore(store).getString(QLatin1String(kGranularity)).value_or(QStringLiteral("phrase"));
}

void TranscriptionPreferences::setTimestampGranularity(const QString &value, Preferences *store)
{
    // Passed on unchecked; TranscriptionOptions::wantsWordTimestamps treats whatever is not "word"
    // as no request for word times.
    transcriptionStore(store).setString(QLatin1String(kGranularity), value);
}

bool TranscriptionPreferences::includeTimestamps(Preferences *store)
{
    return transcriptionStore(store).getBool(QLatin1String(kIncludeTimestamps)).value_or(true);
}

void TranscriptionPreferences::setIncludeTimestamps(bool value, Preferences *store)
{
    transcriptionStore(store).setBool(QLatin1String(kIncludeTimestamps), value);
}
