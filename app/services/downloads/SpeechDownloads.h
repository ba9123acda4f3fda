#pragma once

#include <QString>
#include <QUrl>

// Where speech models and voice packs come from, and which sources may be used.
namespace SpeechDownloads
{
// The speech toolkit's published releases; PARVEL_SPEECH_DOWNLOAD_BASE replaces
// the host part (the folder that holds "asr-models/" and "tts-models/").
QString releaseBase();
// Tests point downloads at a server on 127.0.0.1; empty restores the default.
void setReleaseBaseForTesting(const QString &base);
// The web page of the toolkit's text-to-speech model releases, where voice
// pack archives are listed for people to pick from.
QString ttsReleasePage();
// "asr-models/" or "tts-models/" + file under the release base.
QString releaseUrl(const QString &folder, const QString &fileName);
// https only; plain http only to this machine's loopback address.
bool isAllowedSource(const QUrl &url);
inline constexpr const char *kInsecureSourceMessage = "Speech downloads must use https";
} // namespace SpeechDownloads
