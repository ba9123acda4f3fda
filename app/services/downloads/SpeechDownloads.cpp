/*
 * Builds the download addresses for speech files from a replaceable base and decides which URLs
 * may serve as a source.
 */
#include "services/downloads/SpeechDownloads.h"

#include <QHostAddress>

namespace
{
QString g_baseOverride;
}

namespace SpeechDownloads
{

QString releaseBase()
{
    // The test override wins over the environment variable, which wins over the built-in address.
    if (!g_baseOverride.isEmpty()) return g_baseOverride;
    const QString configured = qEnvironmentVariable("PARVEL_SPEECH_DOWNLOAD_BASE").trimmed();
    if (!configured.isEmpty()) return configured;
    return QStringLiteral("https://github.com/k2-fsa/sherpa-onnx/releases/download/");
}

QString ttsReleasePage()
{
    return QStringLiteral("https://github.com/k2-fsa/sherpa-onnx/releases/tag/tts-models");
}

void setReleaseBaseForTesting(const QString &base)
{
    g_baseOverride = base;
}

QString releaseUrl(const QString &folder, const QString &fileName)
{
    QString base = releaseBase();
    // Bases with and without a final slash give the same URL.
    if (!base.endsWith(u'/')) base.append(u'/');
    return base + folder + u'/' + fileName;
}

bool isAllowedSource(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty()) return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == u"https") return true;
    if (scheme != u"http") return false;
    const QString host = url.host().toLower();
    if (host == u"localhost") return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

} // namespace SpeechDownloads
