#pragma once

#include "desktop/homehost/proxy/DesktopRelayBackends.h"
#include "models/AppSettings.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

class DesktopKokoroServer;
class LocalModelDownloadService;
class Preferences;

// What the home host offers phones: which local back-ends it advertises,
// where the image and speech servers listen (kept in the preferences), and
// which downloaded model the built-in runtime serves.
class DesktopHostBackends
{
public:
    DesktopHostBackends(Preferences &prefs, LocalModelDownloadService &models, DesktopKokoroServer &kokoro);

    // Reads the switches and addresses from the preferences.
    void load();

    void setAdvertiseBuiltin(bool value) { _setAdvertise(&m_advertiseBuiltin, "adv_builtin", value); }
    void setAdvertiseLmStudio(bool value) { _setAdvertise(&m_advertiseLmStudio, "adv_lmstudio", value); }
    void setAdvertiseOllama(bool value) { _setAdvertise(&m_advertiseOllama, "adv_ollama", value); }
    void setAdvertiseOmlx(bool value) { _setAdvertise(&m_advertiseOmlx, "adv_omlx", value); }
    void setAdvertiseJan(bool value) { _setAdvertise(&m_advertiseJan, "adv_jan", value); }
    void setAdvertiseUnsloth(bool value) { _setAdvertise(&m_advertiseUnsloth, "adv_unsloth", value); }
    void setA1111Url(const QString &text);
    void setComfyUiUrl(const QString &text);
    void setKokoroEnabled(bool value);
    // Takes the image and speech servers the chat settings name while none is set here.
    void syncFromAppSettings(const AppSettings &settings);

    // Starts the speech server on kokoroPort; true when it listens.
    QCoro::Task<bool> ensureSpeechServer();

    bool advertiseBuiltin() const { return m_advertiseBuiltin; }
    bool advertiseLmStudio() const { return m_advertiseLmStudio; }
    bool advertiseOllama() const { return m_advertiseOllama; }
    bool advertiseOmlx() const { return m_advertiseOmlx; }
    bool advertiseJan() const { return m_advertiseJan; }
    bool advertiseUnsloth() const { return m_advertiseUnsloth; }
    QString a1111Host() const { return m_a1111Host; }
    int a1111Port() const { return m_a1111Port; }
    QString comfyUiHost() const { return m_comfyUiHost; }
    int comfyUiPort() const { return m_comfyUiPort; }
    bool kokoroEnabled() const { return m_kokoroEnabled; }
    QString kokoroHost() const { return m_kokoroHost; }
    int kokoroPort() const { return m_kokoroPort; }
    QString a1111Url() const { return formatHostPort(m_a1111Host, m_a1111Port); }
    QString comfyUiUrl() const { return formatHostPort(m_comfyUiHost, m_comfyUiPort); }
    QString kokoroUrl() const { return formatHostPort(m_kokoroHost, m_kokoroPort); }

    // Fills the advertised back-ends and the servers' addresses into a record.
    void fill(DesktopRelayBackends &record) const;

    // ---- built-in model
    QCoro::Task<std::optional<QString>> resolveBuiltinModelPath();
    QCoro::Task<QStringList> listBuiltinModelPaths();
    // A model entry's GGUF file: the path itself, or the first GGUF in its
    // folder that is not a vision projector.
    static std::optional<QString> ggufPathFromEntry(const std::optional<QString> &localPath);

private:
    void _setAdvertise(bool *flag, const char *suffix, bool value);
    void _persistImageTts();

    Preferences &m_prefs;
    LocalModelDownloadService &m_models;
    DesktopKokoroServer &m_kokoro;
    std::optional<AppSettings> m_settings;

    bool m_advertiseBuiltin = true;
    bool m_advertiseLmStudio = true;
    bool m_advertiseOllama = false;
    bool m_advertiseOmlx = false;
    bool m_advertiseJan = false;
    bool m_advertiseUnsloth = false;
    QString m_a1111Host;
    int m_a1111Port = 7860;
    QString m_comfyUiHost;
    int m_comfyUiPort = 8188;
    bool m_kokoroEnabled = true;
    QString m_kokoroHost = QStringLiteral("127.0.0.1");
    int m_kokoroPort = 9998;
};
