#pragma once

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

// Readable titles and subtitles of the system's voices for the voice picker,
// from the voice identifiers the synthesiser lists ("en-us-x-sfg-local",
// "com.apple.voice.Samantha", "foo#bar_baz").
namespace TtsVoiceDisplay
{

using VoiceMap = QMap<QString, QString>; // "name", "locale"

// `indexWithinLocale` numbers the voices of one locale ("· Voice 2"); without
// it a local voice is told apart by its variant ("· Voice G").
QString title(const QString &name, const QString &locale, std::optional<int> indexWithinLocale);
// The quality label, then "On-device" for a local voice or the locale's name,
// joined by " · "; the name itself when there is neither.
QString subtitle(const QString &locale, const QString &name, const QString &qualityLabel);
// Each voice's name to the number of voices of its locale (its name when it
// has none) listed before it.
QHash<QString, int> indexMapForVoices(const QList<VoiceMap> &voices);

} // namespace TtsVoiceDisplay
