#pragma once

#include "models/HttpHeaders.h"
#include "services/speech/SentenceStreamSpeech.h"

#include <QPointer>
#include <QString>

#include <optional>

class ServerHttpClient;

// The "kokoro_remote" engine: the on-device voices of a desktop's speech
// server, reached through the paired home host or on the local network. WAV
// clips played through the sentence-streaming machine.
class RemoteKokoroTtsService : public SentenceStreamSpeech
{
    Q_OBJECT
public:
    static RemoteKokoroTtsService &instance();
    RemoteKokoroTtsService(AudioClipPlayer *player, QString folder, QObject *parent = nullptr);
    ~RemoteKokoroTtsService() override;

    QString engineId() const override { return QString::fromLatin1(TtsEngine::kokoroRemote); }
    bool isInitialized() const override { return m_initialized; }
    // Checks the server's health; the language is applied in any case.
    QCoro::Task<bool> initialize(SpeechEngineSetup setup) override;
    void applyVoice(const SpeechVoiceSetup &voice) override;

    // Blank gives none; else the part before the first "-" or "_", lower-cased.
    void setLanguage(const QString &language);
    std::optional<QString> language() const { return m_language; }
    int speakerId = 0;
    double speed = 1.0;

    // True when the server at url answers its health route; touches no state.
    static QCoro::Task<bool> testConnection(QString url, std::optional<QString> token);
    static QString routeUrl(const QString &serverUrl, const QString &route);

protected:
    QCoro::Task<std::optional<QByteArray>> generate(QString text) override;
    void abortGeneration() override;

private:
    HttpHeaders headers() const;

    bool m_initialized = false;
    std::optional<QString> m_serverUrl;
    std::optional<QString> m_token;
    std::optional<QString> m_language;
    QPointer<ServerHttpClient> m_client;
};
