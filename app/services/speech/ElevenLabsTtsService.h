#pragma once

#include "services/speech/SentenceStreamSpeech.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <optional>

class ServerHttpClient;

// One voice of the user's ElevenLabs account.
struct ElevenLabsVoice {
    QString voiceId;
    QString name = QStringLiteral("Voice");
    std::optional<QString> category{};
    std::optional<QString> description{};
    // The category and the description, " · " between them; the id without either.
    QString subtitle() const;
};

// The result of testing a key: reason is "invalid_key", "quota", "network" or
// "unknown" when it failed.
struct ElevenLabsKeyCheck {
    bool success = false;
    std::optional<QString> reason{};
    QList<ElevenLabsVoice> voices{};
};

// The "elevenlabs" engine: ElevenLabs text to speech with the user's key,
// MP3 clips played through the sentence-streaming machine. The key comes from
// the settings (kept in the secure store) and is sent only in its header.
class ElevenLabsTtsService : public SentenceStreamSpeech
{
    Q_OBJECT
public:
    static ElevenLabsTtsService &instance();
    ElevenLabsTtsService(AudioClipPlayer *player, QString folder, QObject *parent = nullptr);
    ~ElevenLabsTtsService() override;

    QString engineId() const override { return QString::fromLatin1(TtsEngine::elevenLabs); }
    bool isInitialized() const override { return m_initialized; }
    QCoro::Task<bool> initialize(SpeechEngineSetup setup) override;
    void applyVoice(const SpeechVoiceSetup &voice) override;

    void setApiKey(const std::optional<QString> &key);
    void setVoiceId(const std::optional<QString> &voiceId);
    void setModelId(const QString &modelId);
    void setSpeed(double speed);
    QString modelId() const { return m_modelId; }
    double speed() const { return m_speed; }
    std::optional<QString> voiceId() const { return m_voiceId; }
    // The API's address: https, or http to this machine (tests' fakes). False
    // and unchanged for anything else.
    bool setBaseUrl(const QString &url);
    QString baseUrl() const { return m_baseUrl; }

    const QList<ElevenLabsVoice> &voices() const { return m_voices; }
    QCoro::Task<QList<ElevenLabsVoice>> listVoices(std::optional<QString> apiKey = std::nullopt);
    QCoro::Task<ElevenLabsKeyCheck> validateKey(QString key);
    // The name of a voice the service holds; none for an unknown or empty id.
    std::optional<QString> displayNameFor(const std::optional<QString> &voiceId) const;

    static double mapUiSpeedToApi(double speed);
    static QString modelIdOrDefault(const QString &modelId);

protected:
    QCoro::Task<std::optional<QByteArray>> generate(QString text) override;
    void abortGeneration() override;

private:
    std::optional<QString> effectiveVoiceId() const;

    bool m_initialized = false;
    std::optional<QString> m_apiKey;
    std::optional<QString> m_voiceId;
    QString m_modelId = QStringLiteral("eleven_v3_conversational");
    double m_speed = 1.0;
    QString m_baseUrl = QStringLiteral("https://api.elevenlabs.io");
    QList<ElevenLabsVoice> m_voices;
    QPointer<ServerHttpClient> m_client; // the speech request in flight
};
