#pragma once

#include "services/speech/SentenceStreamSpeech.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <optional>

class ServerHttpClient;

struct GrokVoice {
    QString id;
    QString name;
    std::optional<QString> description{};
    bool custom = false;
    // The trimmed description, or the id without one.
    QString subtitle() const;
};

struct GrokKeyCheck {
    bool success = false;
    std::optional<QString> reason{}; // "invalid_key", "quota", "network" or "unknown"
    QList<GrokVoice> voices{};
};

// The built-in xAI voices, known before any key is entered.
class GrokVoices
{
public:
    static const QList<GrokVoice> &builtIn();
    static std::optional<GrokVoice> byId(const QString &id);
    static QString pickDefaultId(const QList<GrokVoice> &voices);
};

// The "grok" engine: the xAI text-to-speech API with the user's key, MP3
// clips played through the sentence-streaming machine.
class GrokTtsService : public SentenceStreamSpeech
{
    Q_OBJECT
public:
    static GrokTtsService &instance();
    GrokTtsService(AudioClipPlayer *player, QString folder, QObject *parent = nullptr);
    ~GrokTtsService() override;

    QString engineId() const override { return QString::fromLatin1(TtsEngine::grok); }
    bool isInitialized() const override { return m_initialized; }
    QCoro::Task<bool> initialize(SpeechEngineSetup setup) override;
    void applyVoice(const SpeechVoiceSetup &voice) override;

    void setApiKey(const std::optional<QString> &key);
    void setVoiceId(const QString &voiceId);
    void setLanguage(const QString &locale);
    void setSpeed(double speed);
    QString voiceId() const { return m_voiceId; }
    QString language() const { return m_language; }
    // https, or http to this machine (tests' fakes); false and unchanged otherwise.
    bool setBaseUrl(const QString &url);

    const QList<GrokVoice> &voices() const { return m_voices; }
    QCoro::Task<QList<GrokVoice>> listVoices();
    QCoro::Task<GrokKeyCheck> validateKey(QString key);
    std::optional<QString> displayNameFor(const std::optional<QString> &voiceId) const;

    static double mapUiSpeedToApi(double speed);
    static QString languageCodeFor(const QString &locale);

protected:
    QCoro::Task<std::optional<QByteArray>> generate(QString text) override;
    void abortGeneration() override;

private:
    void parseAndStoreVoices(const QByteArray &body);
    QCoro::Task<void> mergeCustomVoices(QString key);

    bool m_initialized = false;
    std::optional<QString> m_apiKey;
    QString m_voiceId = QStringLiteral("eve");
    QString m_language = QStringLiteral("auto");
    double m_speed = 1.0;
    QString m_baseUrl = QStringLiteral("https://api.x.ai");
    QList<GrokVoice> m_voices;
    QPointer<ServerHttpClient> m_client;
};
