#include "desktop/homehost/DesktopHostBackends.h"

#include "desktop/homehost/DesktopHostSupport.h"
#include "services/ondevice/engine/OnDeviceLLMService.h"
#include "services/ondevice/models/LocalModelDownloadService.h"
#include "services/speech/DesktopKokoroServer.h"
#include "services/storage/Preferences.h"

#include <QDir>
#include <QFileInfo>

#include <stdexcept>

namespace
{

// The endpoint a typed address names, or an empty host with the default port.
HostPort endpointOf(const QString &text, int defaultPort)
{
    return parseHostPort(text, defaultPort).value_or(HostPort{QString(), defaultPort});
}

} // namespace

DesktopHostBackends::DesktopHostBackends(Preferences &prefs, LocalModelDownloadService &models,
                                         DesktopKokoroServer &kokoro)
    : m_prefs(prefs), m_models(models), m_kokoro(kokoro)
{
}

void DesktopHostBackends::load()
{
    const auto text = [this](const char *suffix, const QString &fallback) {
        return m_prefs.getString(QStringLiteral("desktop_host_") + QLatin1String(suffix)).value_or(fallback);
    };
    const auto number = [this](const char *suffix, int fallback) {
        return int(m_prefs.getInt(QStringLiteral("desktop_host_") + QLatin1String(suffix)).value_or(fallback));
    };
    m_kokoroEnabled = loadHostFlag(m_prefs, "kokoro_enabled", true);
    m_advertiseBuiltin = loadHostFlag(m_prefs, "adv_builtin", true);
    m_advertiseLmStudio = loadHostFlag(m_prefs, "adv_lmstudio", true);
    m_advertiseOllama = loadHostFlag(m_prefs, "adv_ollama", false);
    m_advertiseOmlx = loadHostFlag(m_prefs, "adv_omlx", false);
    m_advertiseJan = loadHostFlag(m_prefs, "adv_jan", false);
    m_advertiseUnsloth = loadHostFlag(m_prefs, "adv_unsloth", false);
    m_a1111Host = text("a1111_host", QString());
    m_a1111Port = number("a1111_port", 7860);
    m_comfyUiHost = text("comfy_host", QString());
    m_comfyUiPort = number("comfy_port", 8188);
    m_kokoroHost = text("kokoro_host", QStringLiteral("127.0.0.1"));
    m_kokoroPort = number("kokoro_port", 9998);
}

void DesktopHostBackends::_setAdvertise(bool *flag, const char *suffix, bool value)
{
    *flag = value;
    saveHostFlag(m_prefs, suffix, value);
}

void DesktopHostBackends::_persistImageTts()
{
    try {
        m_prefs.setString(QStringLiteral("desktop_host_a1111_host"), m_a1111Host);
        m_prefs.setInt(QStringLiteral("desktop_host_a1111_port"), m_a1111Port);
        m_prefs.setString(QStringLiteral("desktop_host_comfy_host"), m_comfyUiHost);
        m_prefs.setInt(QStringLiteral("desktop_host_comfy_port"), m_comfyUiPort);
        m_prefs.setString(QStringLiteral("desktop_host_kokoro_host"), m_kokoroHost);
        m_prefs.setInt(QStringLiteral("desktop_host_kokoro_port"), m_kokoroPort);
    } catch (const std::exception &error) {
        desktopHostLog(QStringLiteral("could not save the server addresses: ") + QString::fromUtf8(error.what()));
    }
}

void DesktopHostBackends::setA1111Url(const QString &text)
{
    const HostPort endpoint = endpointOf(text, 7860);
    m_a1111Host = endpoint.host;
    m_a1111Port = endpoint.port;
    _persistImageTts();
}

void DesktopHostBackends::setComfyUiUrl(const QString &text)
{
    const HostPort endpoint = endpointOf(text, 8188);
    m_comfyUiHost = endpoint.host;
    m_comfyUiPort = endpoint.port;
    _persistImageTts();
}

void DesktopHostBackends::setKokoroEnabled(bool value)
{
    m_kokoroEnabled = value;
    saveHostFlag(m_prefs, "kokoro_enabled", value);
}

void DesktopHostBackends::syncFromAppSettings(const AppSettings &settings)
{
    m_settings = settings;
    if (m_a1111Host.isEmpty() && !settings.imageGenServerUrl.trimmed().isEmpty()) {
        const bool comfy = settings.imageGenProvider == QLatin1String("comfyui");
        if (const std::optional<HostPort> endpoint = parseHostPort(settings.imageGenServerUrl, comfy ? 8188 : 7860)) {
            if (comfy) {
                m_comfyUiHost = endpoint->host;
                m_comfyUiPort = endpoint->port;
            } else {
                m_a1111Host = endpoint->host;
                m_a1111Port = endpoint->port;
            }
        }
    }
    const QString speech = settings.voiceRemoteKokoroUrl.value_or(QString());
    if (!speech.trimmed().isEmpty()) {
        if (const std::optional<HostPort> endpoint = parseHostPort(speech, 9998)) {
            m_kokoroHost = endpoint->host;
            m_kokoroPort = endpoint->port;
        }
    }
}

QCoro::Task<bool> DesktopHostBackends::ensureSpeechServer()
{
    const int port = m_kokoroPort;
    const bool ok = co_await m_kokoro.start(quint16(port));
    if (ok) m_kokoroHost = QStringLiteral("127.0.0.1");
    co_return ok;
}

void DesktopHostBackends::fill(DesktopRelayBackends &record) const
{
    record.a1111Host = m_a1111Host;
    record.a1111Port = m_a1111Port;
    record.comfyUiHost = m_comfyUiHost;
    record.comfyUiPort = m_comfyUiPort;
    record.kokoroHost = m_kokoroHost;
    record.kokoroPort = m_kokoroPort;
    record.kokoroReady = m_kokoroEnabled;
    record.advertiseBuiltin = m_advertiseBuiltin;
    record.advertiseLmStudio = m_advertiseLmStudio;
    record.advertiseOllama = m_advertiseOllama;
    record.advertiseOmlx = m_advertiseOmlx;
    record.advertiseJan = m_advertiseJan;
    record.advertiseUnsloth = m_advertiseUnsloth;
}

// ---- built-in model

std::optional<QString> DesktopHostBackends::ggufPathFromEntry(const std::optional<QString> &localPath)
{
    if (!localPath || localPath->isEmpty()) return std::nullopt;
    if (localPath->toLower().endsWith(QLatin1String(".gguf"))) return localPath;
    const QFileInfo info(*localPath);
    if (!info.isDir()) return std::nullopt;
    const QStringList children = QDir(*localPath).entryList(QDir::Files | QDir::NoDotAndDotDot);
    for (const QString &child : children) {
        const QString path = QDir(*localPath).filePath(child);
        if (!path.toLower().endsWith(QLatin1String(".gguf"))) continue;
        if (child.toLower().contains(QLatin1String("mmproj"))) continue;
        return path;
    }
    return std::nullopt;
}

QCoro::Task<std::optional<QString>> DesktopHostBackends::resolveBuiltinModelPath()
{
    try {
        co_await m_models.init();
        std::optional<LocalModelEntry> chosen;
        if (m_settings) {
            const std::optional<OnDeviceModel> current = OnDeviceLLMService::specForSettings(*m_settings);
            if (current && current->engine == QLatin1String("fllama")) {
                chosen = m_models.entryById(current->id);
                if (chosen && chosen->status != LocalModelStatus::ready) chosen.reset();
            }
        }
        if (!chosen) {
            for (const LocalModelEntry &entry : m_models.readyEntries()) {
                if (entry.info.engine == LocalEngine::fllama && entry.localPath) {
                    chosen = entry;
                    break;
                }
            }
        }
        if (!chosen) co_return std::nullopt;
        co_return ggufPathFromEntry(chosen->localPath);
    } catch (const std::exception &error) {
        desktopHostLog(QStringLiteral("model lookup failed: ") + QString::fromUtf8(error.what()));
    }
    co_return std::nullopt;
}

QCoro::Task<QStringList> DesktopHostBackends::listBuiltinModelPaths()
{
    QStringList paths;
    try {
        const std::optional<QString> resolved = co_await resolveBuiltinModelPath();
        if (resolved) paths.append(*resolved);
        for (const LocalModelEntry &entry : m_models.readyEntries()) {
            if (entry.info.engine != LocalEngine::fllama || !entry.localPath) continue;
            const std::optional<QString> file = ggufPathFromEntry(entry.localPath);
            if (file && !paths.contains(*file)) paths.append(*file);
        }
    } catch (const std::exception &error) {
        desktopHostLog(QStringLiteral("model list failed: ") + QString::fromUtf8(error.what()));
        paths.clear();
    }
    co_return paths;
}
