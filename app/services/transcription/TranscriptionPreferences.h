#pragma once

#include <QString>

class Preferences;

// The transcribe dialog's three remembered choices in the preferences store.
// The store defaults to the application's; tests pass their own.
namespace TranscriptionPreferences
{
inline constexpr const char *kLanguage = "transcription_language";
inline constexpr const char *kGranularity = "transcription_timestamp_granularity";
inline constexpr const char *kIncludeTimestamps = "transcription_include_timestamps";

QString language(Preferences *store = nullptr);
void setLanguage(const QString &value, Preferences *store = nullptr);
QString timestampGranularity(Preferences *store = nullptr);
void setTimestampGranularity(const QString &value, Preferences *store = nullptr);
bool includeTimestamps(Preferences *store = nullptr);
void setIncludeTimestamps(bool value, Preferences *store = nullptr);
} // namespace TranscriptionPreferences
