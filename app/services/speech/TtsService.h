#pragma once

#include "services/speech/EspeakSynthesizer.h"
#include "services/speech/PcmPlayer.h"
#include "services/speech/SpeechWakeLock.h"
#include "services/speech/TtsEngine.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QThread>
#include <QTimer>

#include <memory>
#include <optional>

// The system voices ("native"): espeak-ng synthesises on its worker thread
// while the PCM player plays what has arrived; word events become `progress`
// as the player reaches them. The default engine and every other's fallback.
class TtsService : public SpeechEngine
{
    Q_OBJECT
public:
    using VoiceMap = QMap<QString, QString>; // "name", "locale"

    static TtsService &instance();
    // Tests pass a player on a virtual clock.
    explicit TtsService(std::unique_ptr<PcmPlayer> player, QObject *parent = nullptr);
    ~TtsService() override;

    QString engineId() const override { return QString::fromLatin1(TtsEngine::native); }
    bool isInitialized() const override { return m_initialized; }
    bool isSpeaking() const override { return m_current != 0; }
    // Starts the synthesiser once on its thread (no setup fields are read); the
    // caller's thread goes on meanwhile. speak() before it has ended speaks once
    // it has, or fails the utterance.
    QCoro::Task<bool> initialize(SpeechEngineSetup setup = {}) override;
    void applyVoice(const SpeechVoiceSetup &voice) override;
    UtteranceToken speak(const QString &text) override;
    void stop() override;

    void setVoice(const std::optional<QString> &name);
    void setLanguage(const QString &tag);
    void setPitch(double pitch);
    void setSpeechRate(double rate);
    double speechRate() const { return m_rate; }
    double pitch() const { return m_pitch; }
    QString language() const { return m_language; }
    std::optional<QString> voiceName() const { return m_voiceName; }

    const QList<VoiceMap> &voices() const { return m_voices; }
    QList<VoiceMap> getVoicesForLanguage(const QString &language) const;
    std::optional<VoiceMap> getBestVoiceForLanguage(const QString &language) const;
    void autoSelectBestVoice();

    static int voiceQuality(const QString &voiceName);
    static QString getVoiceQualityLabel(const QString &voiceName);
    // Higher quality first, then by locale, then by name.
    static QList<VoiceMap> sortedVoices(QList<VoiceMap> voices);
    static QString stripMarkdown(const QString &text);

Q_SIGNALS:
    // A start of the synthesiser has ended (ok: the voices are listed).
    void initializationEnded(bool ok);

private:
    void startInitialization();
    void onInitialized(bool ok, int rate, const QList<EspeakVoice> &listed, const QString &error);
    void synthesize(UtteranceToken token, const QString &spoken);
    void onAudio(UtteranceToken token, const QByteArray &samples, const QList<EspeakWord> &words);
    void onSynthesisFinished(UtteranceToken token, bool cancelled);
    void onSynthesisFailed(UtteranceToken token, const QString &message);
    void onDrained();
    void onPlayerFailed(const QString &message);
    void reportProgress();
    void endCurrent();
    EspeakParams currentParams() const;

    std::unique_ptr<PcmPlayer> m_player;
    QThread m_thread;
    EspeakSynthesizer *m_synth = nullptr; // lives on m_thread
    QTimer m_progressTimer;
    bool m_initialized = false;
    bool m_initializing = false;
    int m_sampleRate = 22050;
    double m_rate = 0.45;
    double m_pitch = 1.0;
    QString m_language = QStringLiteral("en-US");
    std::optional<QString> m_voiceName;
    std::optional<QString> m_appliedVoice; // the espeak voice in use
    QList<VoiceMap> m_voices;

    UtteranceToken m_nextToken = 0;
    UtteranceToken m_current = 0;
    // The current utterance's text while the synthesiser is still starting.
    std::optional<QString> m_waitingText;
    bool m_playing = false;
    QList<EspeakWord> m_pendingWords;
    // Held from the utterance's first sound until it ends, stops or fails.
    SpeechWakeLock m_wake{QStringLiteral("TTS")};
};
